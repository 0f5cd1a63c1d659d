#pragma once
// What the dialog tests share: environment variables set for one test, the UI's delegate and
// editor with its file dialog as the UI module builds them, and a bounded wait on Idle.

#include "editor/EditorLayout.h"
#include "framework/IGraphics.h"
#include "lv2ui/FileDialog.h"
#include "lv2ui/SinkLog.h"
#include "lv2ui/UiDelegate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace dialogtest {

// Polls a dialog (anything with Poll(std::string*) -> DialogState) until it has decided, for up
// to 20 s; Running if it never does.
template <typename Dialog>
DialogState PollUntilDone(Dialog& d, std::string* path)
{
  for (int i = 0; i < 4000; ++i)
  {
    const DialogState s = d.Poll(path);
    if (s != DialogState::Running)
      return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return DialogState::Running;
}

// Sets (or, with null, unsets) a variable for the fixture's life.
class EnvVar
{
public:
  EnvVar(const char* name, const char* value) : mName(name)
  {
    const char* old = std::getenv(name);
    mHad = old != nullptr;
    if (mHad)
      mOld = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  EnvVar(const char* name, const std::string& value) : EnvVar(name, value.c_str()) {}
  ~EnvVar()
  {
    if (mHad)
      setenv(mName.c_str(), mOld.c_str(), 1);
    else
      unsetenv(mName.c_str());
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

private:
  std::string mName, mOld;
  bool mHad = false;
};

using uitest::SinkLog;

// The UI's editor and its dialog; the host's window is 0x2a.
struct UiWithDialog
{
  UiWithDialog() : delegate(&sink, 48000.0), gui(BuildEditor(&delegate))
  {
    gui->mRedrawHook = [this] { ++redraws; };
    dialog = std::make_unique<FileDialog>(gui.get(), [] { return 0x2aUL; });
    delegate.Attach(gui.get());
  }
  ~UiWithDialog()
  {
    dialog.reset();
    delegate.Attach(nullptr);
  }

  void Click(int x, int y)
  {
    gui->OnMouseDown(x, y, IMouseMod(true, false));
    gui->OnMouseUp(x, y, IMouseMod(true, false));
  }
  void ClickControl(int paramIdx)
  {
    const IRECT r = gui->FindControlForParam(paramIdx)->GetRECT();
    Click((r.L + r.R) / 2, (r.T + r.B) / 2);
  }
  void ClickRect(const IRECT& r) { Click((r.L + r.R) / 2, (r.T + r.B) / 2); }
  // Idle as the UI's loop calls it, until the dialog has closed (at most 20 s).
  bool IdleUntilClosed()
  {
    for (int i = 0; i < 4000; ++i)
    {
      dialog->Idle();
      if (!dialog->Open())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  SinkLog sink;
  UiDelegate delegate;
  std::unique_ptr<IGraphics> gui;
  std::unique_ptr<FileDialog> dialog;
  int redraws = 0;
};

} // namespace dialogtest
