// The file parameters: the file selector, Previous / Next stepping through the slot's folder, and
// the links that turn two neighbouring slots into a stereo pair sharing one file. Each control
// they move is pushed like a user gesture, so the host hears of it and the nested change runs on
// this thread inside the same mutex hold.

#include "shell/Vorlane.h"

#include "editor/IKnobMultiControlText.h"

#include <algorithm>
#include <string>

namespace {

// A slot names a file once its name is longer than two characters.
bool HasFile(const std::string& name)
{
  return name.size() > 2;
}

// One half of a link: slot to takes its partner from's file and volume, both slots are switched
// on, the lower one goes to the left input and hard left, the higher one to the right input and
// hard right. Each control moves as a user gesture would; tellHostOn pushes both switches again
// even when they were on already.
void ShareFile(Vorlane& plug, int from, int to, bool tellHostOn)
{
  const int a = std::min(from, to);
  const int b = a + 1;
  plug.mFolder[to] = plug.mFolder[from];
  plug.mFileName[to] = plug.mFileName[from];
  plug.mFileSelector[from]->GetLastSelectedFileForPlug(&plug.mFilePath);
  plug.ReadFile(to + 1, plug.mFilePath);
  plug.mBypassSwitch[a]->SetValueFromUserInput(1.0);
  plug.mBypassSwitch[b]->SetValueFromUserInput(1.0);
  if (tellHostOn)
  {
    plug.mBypassSwitch[a]->SetDirty(true);
    plug.mBypassSwitch[b]->SetDirty(true);
  }
  plug.mChannelSwitch[a]->SetValueFromUserInput(0.0);
  plug.mChannelSwitch[b]->SetValueFromUserInput(1.0);
  plug.mVolumeKnob[to]->SetValueFromUserInput(plug.GetParam(kVolume1 + from)->GetNormalized());
  plug.mPanKnob[a]->SetValueFromUserInput(0.0);
  plug.mPanKnob[b]->SetValueFromUserInput(1.0);
  const std::string shared = plug.mFolder[from] + plug.mFileName[from];
  plug.mFileSelector[to]->SetLastSelectedFileFromPlug(shared.c_str());
}

} // namespace

void Vorlane::OnFileSelectorChange(int slot)
{
  if (!GetGUI())
    return;
  const int s = slot - 1;
  // Every dialog ends here, chosen or cancelled: a cancelled one leaves an empty path.
  mFileSelector[s]->GetLastSelectedFileForPlug(&mFilePath);
  ReadFile(slot, mFilePath);
  EntryList(slot, mFolder[s], mFileName[s]);
  // Choosing a file switches the slot on, even when the file then fails to load.
  if (!mFilePath.empty())
    mBypassSwitch[s]->SetValueFromUserInput(1.0);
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
  std::string path = mFolder[s] + mFileName[s];
  ReadFile(slot, path);
  // The selector follows the stepped file, the same path the state saves, so a latency or rate
  // reload and a later link use the file the user stepped to.
  mFileSelector[s]->SetLastSelectedFileFromPlug(path.c_str());

  const int pair = s / 2;
  if (mLink[pair] != 0)
  {
    const int partner = s ^ 1;
    ReadFile(partner + 1, path);
    mFileIndex[partner] = mFileIndex[s];
    mFileSelector[partner]->SetLastSelectedFileFromPlug(path.c_str());
  }
}

void Vorlane::OnLinkChange(int link, float value)
{
  const int k = link - 1;
  if (value < 0.5f)
  {
    // Unlinking undoes nothing: both slots keep their files and settings.
    mLink[k] = 0;
    return;
  }
  const int a = 2 * k;
  const int b = a + 1;

  // The slot without a file takes the other's; with both named, the higher slot follows the
  // lower one, which then reloads what it had. The first pair tells the host "on" for both
  // slots even when nothing changed.
  if (HasFile(mFileName[a]))
    ShareFile(*this, a, b, k == 0);
  if (HasFile(mFileName[b]))
    ShareFile(*this, b, a, false);

  mLink[k] = 1;
}
