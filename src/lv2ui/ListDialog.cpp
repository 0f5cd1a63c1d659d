// SPDX-License-Identifier: GPL-3.0-or-later
#include "lv2ui/ListDialog.h"

#include "irfiles/NaturalOrder.h"

#include "framework/IGraphics.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The heights depend on each other: the rows start 62 below the panel's top and take 14 * 20 =
// 280, so they end at 342, and Cancel starts at 400 - 38 = 362. More or taller rows need a taller
// panel.
constexpr int kPanelW = 500;
constexpr int kPanelH = 400;
constexpr int kRowH = 20;
constexpr int kRows = 14;
constexpr int kWheelRows = 3;

const IColor kShade(150, 0, 0, 0);
const IColor kPanel(255, 38, 40, 44);
const IColor kFrame(255, 90, 94, 102);
const IColor kSelection(255, 64, 86, 128);
const IColor kButton(255, 62, 66, 74);

IText Style(int size, const IColor& color, IText::EAlign align, IText::EStyle style = IText::kStyleNormal)
{
  return IText(size, color, "Arial", style, align, 0, IText::kQualityDefault);
}

// At least one character must stand before the extension, so a bare ".wav" is refused. Case does
// not matter: "Kick.WAV" passes.
bool EndsInWav(const std::string& name)
{
  if (name.size() < 5)
    return false;
  std::string ext = name.substr(name.size() - 4);
  // tolower is undefined for negative values other than EOF, which bytes of UTF-8 names can be as
  // plain char; hence the unsigned parameter.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".wav";
}

// A frame one pixel wide inside r.
void Outline(IGraphics* g, const IColor& c, const IRECT& r)
{
  g->FillIRect(c, IRECT(r.L, r.T, r.R, r.T + 1));
  g->FillIRect(c, IRECT(r.L, r.B - 1, r.R, r.B));
  g->FillIRect(c, IRECT(r.L, r.T, r.L + 1, r.B));
  g->FillIRect(c, IRECT(r.R - 1, r.T, r.R, r.B));
}

} // namespace

ListDialog::ListDialog(int width, int height) : IControl(nullptr, IRECT(0, 0, width, height))
{
  // Visibility is the open state itself: IsOpen just asks whether the control is hidden.
  Hide(true);
}

IRECT ListDialog::Panel() const
{
  const int l = (mRECT.W() - kPanelW) / 2, t = (mRECT.H() - kPanelH) / 2;
  return IRECT(l, t, l + kPanelW, t + kPanelH);
}

IRECT ListDialog::ListArea() const
{
  const IRECT p = Panel();
  return IRECT(p.L + 10, p.T + 62, p.R - 10, p.T + 62 + kRows * kRowH);
}

IRECT ListDialog::CancelRect() const
{
  const IRECT p = Panel();
  return IRECT(p.R - 100, p.B - 38, p.R - 12, p.B - 12);
}

int ListDialog::RowsShown() const
{
  return kRows;
}

// i counts entries, not rows on screen. With mTop 5, entry 7 is drawn 2 * 20 = 40 below the top of
// the list area.
IRECT ListDialog::RowRect(int i) const
{
  if (i < mTop || i >= mTop + kRows || i >= static_cast<int>(mEntries.size()))
    return IRECT();
  const IRECT a = ListArea();
  const int t = a.T + (i - mTop) * kRowH;
  // Short of the scroll bar at the right.
  return IRECT(a.L, t, a.R - 8, t + kRowH);
}

void ListDialog::Open(const std::string& folder)
{
  // An answer nobody collected from an earlier opening is dropped, so Decided cannot report it for
  // this one.
  mDecided = false;
  mChosen.clear();
  mTyped.clear();
  mTypedBad = false;
  Read(folder);
  Hide(false);
}

void ListDialog::Close()
{
  Hide(true);
}

bool ListDialog::Decided(DialogState* state, std::string* path)
{
  if (!mDecided)
    return false;
  // Clearing the flag hands each answer out once, though FileDialog::Idle asks again on every pass
  // while the list is its open dialog.
  mDecided = false;
  *state = mState;
  *path = mChosen;
  return true;
}

// Replaces the whole list and puts selection and scroll back to the top. The parent line is added
// before the folder is read, so a folder that cannot be read still offers a way out.
void ListDialog::Read(const std::string& folder)
{
  mFolder = fs::path(folder).lexically_normal().string();
  // Normalising keeps a trailing slash, and the parent_path of "/a/b/" is "/a/b": without this,
  // going up would stay in the same folder.
  if (mFolder.size() > 1 && mFolder.back() == '/')
    mFolder.pop_back();
  mEntries.clear();
  mSelected = 0;
  mTop = 0;
  if (mFolder != "/")
    mEntries.push_back({Entry::Parent, ".."});
  std::vector<Entry> folders, files;
  std::error_code ec;
  fs::directory_iterator it(mFolder, ec);
  // Taken before the loop, so it tells only that the folder could not be opened. An error while
  // stepping through it ends the loop and keeps the entries found so far.
  mUnreadable = static_cast<bool>(ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec))
  {
    const std::string name = it->path().filename().string();
    // Hidden entries stay hidden, as in every desktop's dialog.
    if (name.empty() || name[0] == '.')
      continue;
    // A separate error code, so that one entry that cannot be examined does not end the walk
    // through the rest. is_directory follows links, so a link to a folder is listed as a folder.
    std::error_code kind;
    if (it->is_directory(kind))
      folders.push_back({Entry::Folder, name});
    else if (EndsInWav(name))
      files.push_back({Entry::File, name});
  }
  // Both in natural name order; the files' is the order Previous and Next step through.
  const auto natural = [](const Entry& a, const Entry& b) { return NaturalLess(a.name, b.name); };
  // Sorted apart and then joined, so folders come before files whatever their names.
  std::sort(folders.begin(), folders.end(), natural);
  std::sort(files.begin(), files.end(), natural);
  mEntries.insert(mEntries.end(), folders.begin(), folders.end());
  mEntries.insert(mEntries.end(), files.begin(), files.end());
  SetDirty(false);
}

// Only records the answer and hides the list. The editor's callback runs later, when
// FileDialog::Idle asks Decided, and so not inside the mouse or key event that made the choice.
void ListDialog::Finish(DialogState state, const std::string& path)
{
  mState = state;
  mChosen = path;
  mDecided = true;
  Hide(true);
}

void ListDialog::Activate(int i)
{
  // Also covers Enter on an empty list, where mSelected is 0 but there is no entry 0.
  if (i < 0 || i >= static_cast<int>(mEntries.size()))
    return;
  // A copy, because Read clears mEntries, and a reference into it would dangle from then on.
  const Entry e = mEntries[static_cast<size_t>(i)];
  const fs::path here(mFolder);
  switch (e.kind)
  {
    case Entry::Parent:
      Read(here.parent_path().string());
      break;
    case Entry::Folder:
      Read((here / e.name).string());
      break;
    case Entry::File:
      Finish(DialogState::Chosen, (here / e.name).string());
      break;
  }
}

void ListDialog::Select(int i)
{
  const int n = static_cast<int>(mEntries.size());
  if (n == 0)
    return;
  // Callers may pass positions beyond either end: PageUp from entry 3 asks for -11 and gets 0. The
  // view then moves just far enough: with mTop 0, selecting entry 14 makes mTop 1, which shows
  // entries 1 to 14.
  mSelected = std::clamp(i, 0, n - 1);
  if (mSelected < mTop)
    mTop = mSelected;
  else if (mSelected >= mTop + kRows)
    mTop = mSelected - kRows + 1;
  SetDirty(false);
}

void ListDialog::Scroll(int rows)
{
  const int n = static_cast<int>(mEntries.size());
  // With 20 entries mTop stops at 6, so the last row stays filled. The inner max keeps the upper
  // bound from falling below 0 for short lists, which clamp does not allow. The selection does not
  // follow and may scroll out of sight.
  mTop = std::clamp(mTop + rows, 0, std::max(0, n - kRows));
  SetDirty(false);
}

bool ListDialog::Type(const std::string& text)
{
  if (!IsOpen())
    return false;
  bool any = false;
  // Control bytes such as tab or newline are dropped. The cast lets UTF-8 bytes from 0x80 up
  // through, which would compare as negative where char is signed.
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
    {
      mTyped += c;
      any = true;
    }
  if (any)
  {
    mTypedBad = false;
    SetDirty(false);
  }
  return any;
}

void ListDialog::GoToTyped()
{
  std::string path = mTyped;
  const char* home = std::getenv("HOME");
  // Without an absolute HOME the "~" stays as typed and is looked up as a name in the folder
  // shown.
  if ((path == "~" || path.compare(0, 2, "~/") == 0) && home && *home == '/')
    path = std::string(home) + path.substr(1);
  fs::path p(path);
  // Typing "../IR" while /home/u/Music is shown gives /home/u/IR once normalised.
  if (p.is_relative())
    p = fs::path(mFolder) / p;
  p = p.lexically_normal();
  std::error_code ec;
  std::string target = p.string();
  while (target.size() > 1 && target.back() == '/')
    target.pop_back();
  // Folders are tested first, so a folder whose name ends in .wav is opened, not chosen as a file.
  if (fs::is_directory(target, ec))
  {
    mTyped.clear();
    Read(target);
    return;
  }
  if (fs::is_regular_file(target, ec) && EndsInWav(target))
  {
    Finish(DialogState::Chosen, target);
    return;
  }
  // The text is kept so that it can be corrected; the next typed character takes the mark away
  // again.
  mTypedBad = true;
}

bool ListDialog::Key(ListKey key)
{
  // A hidden list leaves the key to others. While open, it reports every key as handled, even Up
  // on the first entry.
  if (!IsOpen())
    return false;
  switch (key)
  {
    case ListKey::Up: Select(mSelected - 1); break;
    case ListKey::Down: Select(mSelected + 1); break;
    case ListKey::PageUp: Select(mSelected - kRows); break;
    case ListKey::PageDown: Select(mSelected + kRows); break;
    case ListKey::Home: Select(0); break;
    case ListKey::End: Select(static_cast<int>(mEntries.size()) - 1); break;
    case ListKey::Enter:
      if (!mTyped.empty())
        GoToTyped();
      else
        Activate(mSelected);
      break;
    case ListKey::Back:
      if (!mTyped.empty())
      {
        // A whole UTF-8 character.
        do
          mTyped.pop_back();
        while (!mTyped.empty() && (static_cast<unsigned char>(mTyped.back()) & 0xC0) == 0x80);
        mTypedBad = false;
      }
      else if (mFolder != "/")
        Read(fs::path(mFolder).parent_path().string());
      break;
    case ListKey::Escape: Finish(DialogState::Cancelled, std::string()); break;
  }
  return true;
}

void ListDialog::OnMouseDown(int x, int y, const IMouseMod& mod)
{
  // Other buttons do nothing, and neither does a left press beside the panel: it ends here without
  // closing the dialog.
  if (!mod.L)
    return;
  if (CancelRect().Contains(x, y))
  {
    Finish(DialogState::Cancelled, std::string());
    return;
  }
  for (int i = mTop; i < mTop + kRows && i < static_cast<int>(mEntries.size()); ++i)
    if (RowRect(i).Contains(x, y))
    {
      mSelected = i;
      // Activating a folder swaps mEntries for the new folder's, so the loop must stop here; going
      // on would test the same press against rows the user has not seen yet.
      Activate(i);
      return;
    }
}

void ListDialog::OnMouseWheel(int, int, const IMouseMod&, int d)
{
  // A positive d moves towards the start: one step from mTop 5 leads to 2.
  Scroll(-d * kWheelRows);
}

// Later fills cover earlier ones, so the order matters: shade, panel, then the rows, each with its
// selection bar under its text.
bool ListDialog::Draw(IGraphics* g)
{
  g->FillIRect(kShade, mRECT);
  const IRECT p = Panel();
  g->FillIRect(kPanel, p);
  Outline(g, kFrame, p);
  g->DrawIText(Style(15, IColor(255, 235, 235, 235), IText::kAlignNear, IText::kStyleBold),
               "Open an impulse response", IRECT(p.L + 12, p.T + 8, p.R - 12, p.T + 32));
  // The end of a long folder path says more than its start; a path being typed shows instead.
  std::string where = mTyped.empty() ? mFolder : "Go to: " + mTyped + (mTypedBad ? "  (not found)" : "");
  const size_t fits = 64;
  // A text of 80 bytes is cut from position 80 - 64 + 3 = 19, which leaves 61 and, with the three
  // dots, 64 again.
  if (where.size() > fits)
    where = "..." + where.substr(where.size() - fits + 3);
  const IColor whereColour = mTypedBad ? IColor(255, 240, 150, 140) : mTyped.empty()
                                                                        ? IColor(255, 170, 176, 186)
                                                                        : IColor(255, 235, 235, 235);
  g->DrawIText(Style(12, whereColour, IText::kAlignNear), where.c_str(),
               IRECT(p.L + 12, p.T + 34, p.R - 12, p.T + 54));

  const IRECT area = ListArea();
  // One pixel outside the area, so that the frame does not run over the rows.
  Outline(g, kFrame, IRECT(area.L - 1, area.T - 1, area.R + 1, area.B + 1));
  const IText fileStyle = Style(13, IColor(255, 225, 225, 225), IText::kAlignNear);
  const IText folderStyle = Style(13, IColor(255, 150, 190, 250), IText::kAlignNear);
  const int n = static_cast<int>(mEntries.size());
  for (int i = mTop; i < mTop + kRows && i < n; ++i)
  {
    const IRECT r = RowRect(i);
    if (i == mSelected)
      g->FillIRect(kSelection, r);
    const Entry& e = mEntries[static_cast<size_t>(i)];
    const std::string text = e.kind == Entry::Parent   ? std::string(".. (parent folder)")
                             : e.kind == Entry::Folder ? e.name + "/"
                                                       : e.name;
    g->DrawIText(e.kind == Entry::File ? fileStyle : folderStyle, text.c_str(),
                 IRECT(r.L + 6, r.T, r.R - 4, r.B));
  }
  const bool anyFile = std::any_of(mEntries.begin(), mEntries.end(),
                                   [](const Entry& e) { return e.kind == Entry::File; });
  // The message takes the twelfth of the 14 rows. With at most 11 entries that row is free; a
  // longer list without files goes without the message, which would cover an entry.
  if (mUnreadable || (!anyFile && n <= kRows - 3))
    g->DrawIText(Style(13, IColor(255, 150, 150, 150), IText::kAlignCenter),
                 mUnreadable ? "This folder cannot be read" : "No WAV files here",
                 IRECT(area.L, area.B - 3 * kRowH, area.R, area.B - 2 * kRowH));
  // Where the rows shown stand among all of them.
  if (n > kRows)
  {
    // Multiplying before dividing keeps the integer maths exact enough: 28 entries with mTop 7
    // give a bar from 70 to 210 of 280. In very long lists the bar would shrink to nothing, so it
    // is kept at least 4 high.
    const int h = area.H();
    const int t = area.T + h * mTop / n;
    const int b = area.T + h * std::min(n, mTop + kRows) / n;
    g->FillIRect(kFrame, IRECT(area.R - 6, t, area.R - 1, std::max(b, t + 4)));
  }

  // The same rectangle that OnMouseDown tests, so the button drawn and the area that reacts stay
  // together.
  const IRECT cancel = CancelRect();
  g->FillIRect(kButton, cancel);
  Outline(g, kFrame, cancel);
  g->DrawIText(Style(13, IColor(255, 235, 235, 235), IText::kAlignCenter), "Cancel", cancel);
  g->DrawIText(Style(11, IColor(255, 140, 146, 156), IText::kAlignNear),
               "Click a file to open it; Esc cancels",
               IRECT(p.L + 12, cancel.T, cancel.L - 8, cancel.B));
  return true;
}
