// SPDX-License-Identifier: GPL-3.0-or-later
#include "lv2ui/FileDialog.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string Home()
{
  const char* home = std::getenv("HOME");
  // A HOME that is unset, empty or relative falls back to "/", so every path built on this starts
  // at the root.
  return home && *home == '/' ? std::string(home) : std::string("/");
}

// Works on the text alone: no link is followed and the path need not exist. "/home/u/Music/../IR/"
// becomes "/home/u/IR/", then the loop drops the last slash; its size test keeps "/" itself.
std::string Normal(const std::string& path)
{
  std::string p = fs::path(path).lexically_normal().string();
  while (p.size() > 1 && p.back() == '/')
    p.pop_back();
  return p;
}

bool IsFolder(const std::string& path)
{
  // The error_code overload does not throw, so a folder that is missing or cannot be examined
  // simply counts as none.
  std::error_code ec;
  return fs::is_directory(path, ec);
}

} // namespace

// Every order ends with the drawn list, which needs no other program. A value that is not one of
// the four names gets the full order, as if unset.
std::vector<DialogKind> DialogOrder(const char* forced)
{
  const std::string f = forced ? forced : "";
  if (f == "portal")
    return {DialogKind::Portal, DialogKind::List};
  if (f == "zenity")
    return {DialogKind::Zenity, DialogKind::List};
  if (f == "kdialog")
    return {DialogKind::Kdialog, DialogKind::List};
  if (f == "list")
    return {DialogKind::List};
  return {DialogKind::Portal, DialogKind::Zenity, DialogKind::Kdialog, DialogKind::List};
}

namespace {

std::string Expanded(const std::string& dir)
{
  std::string d = dir;
  if (d == "~" || d.compare(0, 2, "~/") == 0)
    d = Home() + d.substr(1);
  // A relative path, or a form like "~name" that was not expanded above, gives an empty string,
  // which StartFolder passes over.
  return d.empty() || d[0] != '/' ? std::string() : Normal(d);
}

// The desktop's music folder: XDG_MUSIC_DIR in user-dirs.dirs ("$HOME/Music" or an absolute
// path), else ~/Music.
std::string MusicFolder()
{
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string dirs = (config && *config == '/' ? std::string(config) : Home() + "/.config") +
                           "/user-dirs.dirs";
  std::ifstream f(dirs);
  for (std::string line; std::getline(f, line);)
  {
    const std::string key = "XDG_MUSIC_DIR=\"";
    // The prefix test comes first: an empty line fails it, so back() is not reached on an empty
    // string.
    if (line.compare(0, key.size(), key) != 0 || line.back() != '"')
      continue;
    // With HOME=/home/u, the line XDG_MUSIC_DIR="$HOME/Music" loses its key and closing quote here
    // and ends as /home/u/Music.
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    if (value.compare(0, 5, "$HOME") == 0)
      value = Home() + value.substr(5);
    // The first matching line decides. If its value is not absolute the result is empty, and
    // StartFolder goes on to the home folder, not to ~/Music.
    return Expanded(value);
  }
  return Normal(Home() + "/Music");
}

} // namespace

std::string StartFolder(const std::string& dir, const std::string& lastUsed)
{
  // The selector's stand-in for "no folder yet" names no folder of the slot's.
  const std::string own = dir.empty() || dir == kNoFolderYet ? std::string() : Expanded(dir);
  for (const std::string& d : {own, Expanded(lastUsed), MusicFolder(), Normal(Home())})
    if (!d.empty() && IsFolder(d))
      return d;
  return "/";
}

FileDialog::FileDialog(IGraphics* gui, std::function<unsigned long()> topLevel)
  : mGui(gui), mTopLevel(std::move(topLevel)), mList(new ListDialog(gui->Width(), gui->Height()))
{
  // Last, so that it is drawn over every control and hit before any.
  mGui->AttachControl(mList);
  // The hook captures this object, so it must not outlast it; the destructor takes it out again.
  mGui->mFileDialogStartHook = [this](const std::string& dir, const std::string&,
                                      IGraphics::FileDialogDone done) {
    // The slots take WAV files only, whatever else the layout's list of extensions names.
    Begin(dir, std::move(done));
  };
}

FileDialog::~FileDialog()
{
  // The hook goes first, so that no press can start a dialog during the teardown. Both this and
  // closing the list need the editor still alive, so it has to outlive this object.
  mGui->mFileDialogStartHook = nullptr;
  mChild.Close();
  mPortal.Close();
  mList->Close();
}

void FileDialog::Begin(const std::string& dir, IGraphics::FileDialogDone done)
{
  if (mOpen)
  {
    // One dialog at a time: the second press is answered as cancelled on the next Idle.
    mRefused.push_back(std::move(done));
    return;
  }
  mDone = std::move(done);
  // Folder, parent window and remaining kinds are kept as members because StartNext may run again
  // from Idle, long after this call, when a dialog fails to show.
  mFolder = StartFolder(dir, mLastFolder);
  mParent = mTopLevel ? mTopLevel() : 0;
  mLeft = DialogOrder(std::getenv("VORLANE_FILE_DIALOG"));
  mOpen = true;
  StartNext();
}

void FileDialog::StartNext()
{
  while (!mLeft.empty())
  {
    const DialogKind kind = mLeft.front();
    // Taken off before the attempt, so a later call after a failure goes on with the next kind and
    // does not repeat this one.
    mLeft.erase(mLeft.begin());
    bool started = false;
    switch (kind)
    {
      case DialogKind::Portal:
        started = mPortal.Start(mFolder, mParent);
        break;
      case DialogKind::Zenity:
        started = mChild.Start(DialogProgram::Zenity, mFolder, mParent);
        break;
      case DialogKind::Kdialog:
        started = mChild.Start(DialogProgram::Kdialog, mFolder, mParent);
        break;
      case DialogKind::List:
        mList->Open(mFolder);
        started = true;
        break;
    }
    if (started)
    {
      mKind = kind;
      return;
    }
  }
  mKind = DialogKind::List;
  mList->Open(mFolder);
}

bool FileDialog::Idle()
{
  bool changed = false;
  for (auto& done : mRefused)
  {
    done(false, std::string());
    changed = true;
  }
  mRefused.clear();
  if (!mOpen)
    return changed;

  std::string path;
  DialogState state = DialogState::Running;
  switch (mKind)
  {
    case DialogKind::Portal:
      state = mPortal.Poll(&path);
      break;
    case DialogKind::Zenity:
    case DialogKind::Kdialog:
      state = mChild.Poll(&path);
      break;
    case DialogKind::List:
      // Its events come through the editor, which draws what they change.
      if (!mList->Decided(&state, &path))
        state = DialogState::Running;
      break;
  }
  // Only the portal can report this here: ChildDialog::Poll and the list answer with other states.
  // mOpen and mDone stay as they are, so the caller's request goes on waiting for the next dialog.
  if (state == DialogState::Failed)
  {
    // The desktop's dialog did not come up: the next one in line does.
    StartNext();
    return true;
  }
  if (state != DialogState::Running)
  {
    End(state == DialogState::Chosen, path);
    changed = true;
  }
  return changed;
}

// The state is reset before the callback runs: if the callback asks for another dialog, Begin
// finds mOpen false and mDone free, and accepts it. A cancelled dialog leaves mLastFolder alone.
void FileDialog::End(bool chosen, const std::string& path)
{
  mOpen = false;
  if (chosen && !path.empty())
    mLastFolder = fs::path(path).parent_path().string();
  IGraphics::FileDialogDone done = std::move(mDone);
  mDone = nullptr;
  if (done)
    done(chosen && !path.empty(), chosen ? path : std::string());
}

// A key that decides the dialog only records the answer in the list; the next Idle collects it and
// calls the editor back.
bool FileDialog::Key(ListKey key)
{
  return mList->IsOpen() && mList->Key(key);
}
