#pragma once
// The plug-in's UI module (vorlane_ui.so from the bundle in the build tree) opened in this
// process as a host opens it, on a private X server, wired to a Host running the plug-in: what
// the UI writes goes to the host's ports and control port, the host's port changes and the
// notify port's messages go to the UI. So the UI's own code runs here, where a sanitizer build
// watches it.
//
//   lv2test::VirtualDisplay display;        // Xvfb on a free display number; DISPLAY names it
//   lv2test::Host host(lv2test::Plugin(lv2ports::kStereoURI), 44100);
//   lv2test::UiSession ui(&host, 44100);
//   ui.Open();
//   host.Run(in, out, 256);
//   ui.AfterRun();                          // notify and port changes to the UI, then its idle

#include "lv2/Lv2Host.h"

#include <lv2/log/log.h>
#include <lv2/ui/ui.h>

#include <sys/socket.h>
#include <sys/types.h>

#include <atomic>
#include <cstdarg>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

typedef struct _XDisplay Display;

namespace lv2test {

// A private Xvfb on a display number it picks itself (-displayfd); DISPLAY names it while the
// object lives. Missing() when there is no Xvfb to run.
class VirtualDisplay
{
public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  static bool Missing();
  bool Ok() const { return !mName.empty(); }
  const std::string& Name() const { return mName; }
  const std::string& Error() const { return mError; }

private:
  pid_t mPid = -1;
  Display* mKeep = nullptr; // open while the server runs, which then never starts over
  std::string mName, mError, mOldDisplay;
  bool mHadDisplay = false;
};

// A loaded X server as a client meets it, where a request sent on one connection can reach the
// server after a later one sent on another: connections to Name() (DISPLAY=127.0.0.1:N) reach
// display through this process, and the requests of each one after the first `prompt` are held
// back `delay` on their way. The server's answers come at once.
class SlowConnections
{
public:
  SlowConnections(const std::string& display, int prompt, std::chrono::milliseconds delay);
  ~SlowConnections();
  SlowConnections(const SlowConnections&) = delete;
  SlowConnections& operator=(const SlowConnections&) = delete;

  bool Ok() const { return !mName.empty(); }
  const std::string& Name() const { return mName; }
  const std::string& Error() const { return mError; }

private:
  void Run();

  int mPrompt;
  std::chrono::milliseconds mDelay;
  Display* mKeep = nullptr;
  sockaddr_storage mServer = {};
  socklen_t mServerLength = 0;
  int mListener = -1;
  std::string mName, mError;
  std::atomic<bool> mStop{false};
  std::thread mThread;
};

class UiSession
{
public:
  UiSession(Host* host, double rate);
  ~UiSession();
  UiSession(const UiSession&) = delete;
  UiSession& operator=(const UiSession&) = delete;

  // Instantiates the UI in a parent window of its own and sends it every control port's value,
  // as hosts do when they show a UI. False when the module or the UI cannot be opened.
  bool Open();
  // cleanup; the parent window stays.
  void Close();
  bool IsOpen() const { return mHandle != nullptr; }

  // After a host cycle: the notify port's objects and the ports that changed go to the UI, then
  // the UI idles (handles its window's events, draws).
  int AfterRun();
  // What the UI's idle returned (non-zero: it is closed); -1 with no UI open.
  int Idle();
  // The host destroys the window it gave the UI to sit in, as a host closing its window does; a
  // UI opened after it gets the window that is no more.
  void DestroyParent();

  // The UI's own window and the parent's children (the UI's window while it is open).
  unsigned long UiWindow() const { return mWidget; }
  int ParentChildren() const;
  Display* Connection() const { return mDisplay; }
  // Events sent to the UI's window at x, y in it, each followed by an idle: a left press, a
  // drag, the release; a press, a drag to y2 in steps and the release (steps 0: a click); wheel
  // steps (up when positive).
  void Down(int x, int y);
  void DragTo(int x, int y);
  void Up(int x, int y);
  void Press(int x, int y, int y2 = -1, int steps = 0);
  // A quick click: the press and the release both before the UI's next idle.
  void Click(int x, int y);
  void Wheel(int x, int y, int steps);

  // What the UI sent, in order: port writes (port, value), touches (port, grabbed), and both as
  // lines ("write P", "grab P", "release P").
  std::vector<std::pair<int, float>> writes;
  std::vector<std::pair<int, bool>> touches;
  std::vector<std::string> order;
  // The lines the UI wrote to the host's log.
  std::vector<std::string> logged;

private:
  static void Write(void* controller, uint32_t port, uint32_t size, uint32_t format,
                    const void* buffer);
  static void Touch(void* handle, uint32_t port, bool grabbed);
  static int Log(void* handle, LV2_URID type, const char* format, va_list args);
  static int LogF(void* handle, LV2_URID type, const char* format, ...);
  void SendPorts(bool all);
  void SendEvent(int type, int x, int y, unsigned button, unsigned state, bool idle = true);

  Host* mHost;
  double mRate;
  Display* mDisplay = nullptr;
  unsigned long mParent = 0;
  bool mParentGone = false;
  unsigned long mWidget = 0;
  void* mHandle = nullptr;
  std::vector<float> mSent; // the port values the UI was last told, by parameter
  unsigned long mTime = 1000;
  LV2UI_Touch mTouch = {};
  LV2_Log_Log mLog = {};
};

} // namespace lv2test
