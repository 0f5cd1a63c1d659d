// The file parameters: the file selector, Previous / Next stepping through the slot's folder, and
// the links that turn two neighbouring slots into a stereo pair sharing one file. Each control
// they move is moved as a user gesture would move it, so the host hears of it and the nested
// change runs on this thread inside the same mutex hold.

#include "shell/Vorlane.h"

#include <algorithm>
#include <string>

namespace {

// A slot names a file once its name is longer than two characters: shorter names are what a
// cleared or damaged slot leaves behind, never a file a user chose.
constexpr size_t kShortestName = 2;

bool HasFile(const std::string& name)
{
  return name.size() > kShortestName;
}

} // namespace

// Slot to takes its partner from's file and volume, both slots are switched on, the lower one
// goes to the left input and hard left, the higher one to the right input and hard right.
// tellHostOn pushes both switches again even when they were on already.
void Vorlane::ShareFile(int from, int to, bool tellHostOn)
{
  const int a = std::min(from, to);
  const int b = a + 1;
  mFolder[to] = mFolder[from];
  mFileName[to] = mFileName[from];
  const std::string path = mSelectedFile[from];
  ReadFile(to + 1, path);
  SetControlFromUserInput(kBypass1 + a, 1.0);
  SetControlFromUserInput(kBypass1 + b, 1.0);
  if (tellHostOn)
  {
    PushControl(kBypass1 + a);
    PushControl(kBypass1 + b);
  }
  SetControlFromUserInput(kChannel1 + a, 0.0);
  SetControlFromUserInput(kChannel1 + b, 1.0);
  SetControlFromUserInput(kVolume1 + to, GetParam(kVolume1 + from)->GetNormalized());
  SetControlFromUserInput(kPan1 + a, 0.0);
  SetControlFromUserInput(kPan1 + b, 1.0);
  mSelectedFile[to] = mFolder[from] + mFileName[from];
}

void Vorlane::OnFileSelectorChange(int slot)
{
  const int s = slot - 1;
  // Every dialog ends here, chosen or cancelled: a cancelled one leaves an empty path.
  const std::string path = mSelectedFile[s];
  ReadFile(slot, path);
  EntryList(slot, mFolder[s], mFileName[s]);
  if (path.empty())
    return;
  // A file that loads switches the slot on. One that does not leaves the slot as it was, its
  // switch too, and the selector names the slot's own file again, which a reload then takes.
  if (mLastLoad[s].status == FileStatus::Loaded)
    SetControlFromUserInput(kBypass1 + s, 1.0);
  else if (mFolder[s] + mFileName[s] != path)
    mSelectedFile[s] = mFolder[s] + mFileName[s];
}

void Vorlane::StepFile(int slot, int direction)
{
  const int s = slot - 1;
  const int count = static_cast<int>(mFileList[s].size());
  if (count == 0)
    return;

  // A slot whose loaded file is not itself listed may keep an index from an older listing; from
  // outside the list Next starts at the first file and Previous at the last.
  int i = mFileIndex[s] + direction;
  if (direction > 0 && (i >= count || i < 0))
    i = 0;
  if (direction < 0 && (i < 0 || i >= count))
    i = count - 1;

  mFileIndex[s] = i;
  mFileName[s] = mFileList[s][static_cast<size_t>(i)];
  const std::string path = mFolder[s] + mFileName[s];
  ReadFile(slot, path);
  // The selector follows the stepped file, the same path the state saves, so a latency or rate
  // reload and a later link use the file the user stepped to.
  mSelectedFile[s] = path;

  const int pair = s / 2;
  if (mLink[pair])
  {
    const int partner = s ^ 1;
    ReadFile(partner + 1, path);
    mFileIndex[partner] = mFileIndex[s];
    mSelectedFile[partner] = path;
  }
}

std::string Vorlane::EditorChosenFile(int paramIdx) const
{
  const int s = paramIdx - kFileSelector1;
  if (s < 0 || s >= kNumSlots || !HasFile(mFileName[s]))
    return std::string();
  return mFolder[s] + mFileName[s];
}

void Vorlane::OnLinkChange(int link, float value)
{
  const int k = link - 1;
  if (value < 0.5f)
  {
    // Unlinking undoes nothing: both slots keep their files and settings.
    mLink[k] = false;
    return;
  }
  const int a = 2 * k;
  const int b = a + 1;

  // The slot without a file takes the other's; with both named, the higher slot follows the
  // lower one, which then reloads what it had. The first pair tells the host "on" for both
  // slots even when nothing changed.
  if (HasFile(mFileName[a]))
    ShareFile(a, b, k == 0);
  if (HasFile(mFileName[b]))
    ShareFile(b, a, false);

  mLink[k] = true;
}
