/*
 * Opens the plug-in's LV2 UI inside the test process and plays the host to it on an X server the
 * tests start themselves. VirtualDisplay runs Xvfb and points DISPLAY at it; UiSession connects
 * through DISPLAY, so the server has to be up before a session is made. What the UI sends comes
 * back through the static callbacks, which record it and pass port values and control atoms to the
 * Host; AfterRun carries the Host's messages and changed ports the other way and then idles the
 * UI. SlowConnections stands between clients and a server as a proxy on a thread of its own,
 * delaying the requests of later connections.
 */
#include "lv2/Lv2UiHost.h"

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>

#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

// Last: Xlib's macros (Bool, Status) would clash with names in the headers above.
#include <X11/Xlib.h>

namespace lv2test {
namespace {

// A failed load is kept as well: the static is set once, so after a null result each later call
// returns null without trying again.
const LV2UI_Descriptor* UiDescriptor()
{
  // Opened once and kept, as hosts keep a module they loaded.
  static const LV2UI_Descriptor* descriptor = [] {
    void* module = dlopen(VORLANE_LV2_BUNDLE "/vorlane_ui.so", RTLD_NOW | RTLD_LOCAL);
    if (!module)
      return static_cast<const LV2UI_Descriptor*>(nullptr);
    auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(module, "lv2ui_descriptor"));
    return entry ? entry(0) : nullptr;
  }();
  return descriptor;
}

// Walks PATH as a shell would, except that empty entries are skipped: "/a::/b" tries /a and /b
// only. The last entry has no colon after it, so the search ends there.
bool OnPath(const char* program)
{
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size())
  {
    const size_t end = dirs.find(':', start);
    const std::string dir =
      dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
      return true;
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  return false;
}

} // namespace

// ---- VirtualDisplay -------------------------------------------------------------------------

bool VirtualDisplay::Missing()
{
  return !OnPath("Xvfb");
}

VirtualDisplay::VirtualDisplay()
{
  if (const char* old = std::getenv("DISPLAY"))
  {
    mHadDisplay = true;
    mOldDisplay = old;
  }
  // Xvfb picks its own display number and writes it into this pipe; the parent reads it from the
  // other end.
  int fds[2];
  if (pipe(fds) != 0)
  {
    mError = "no pipe";
    return;
  }
  mPid = fork();
  if (mPid == 0)
  {
    // A test that crashes takes its server with it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr))
      _exit(127);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x900x24", "-nolisten",
           "tcp", static_cast<char*>(nullptr));
    // Reached only when exec fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent by fork, which would otherwise run or be written twice.
    _exit(127);
  }
  // With the parent's copy of the write end closed, a server that dies early gives end of file on
  // the read below, rather than a wait for the whole deadline.
  close(fds[1]);
  if (mPid < 0)
  {
    close(fds[0]);
    mError = "cannot fork";
    return;
  }
  // Xvfb writes the number once it listens.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline)
  {
    // Waiting in steps of 100 ms lets the loop look at its deadline even if Xvfb never writes
    // anything.
    pollfd p = {fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0)
      continue;
    char c = 0;
    if (read(fds[0], &c, 1) != 1)
      break;
    // The newline ends the number: "57\n" gives display ":57". Digits cut off by end of file or
    // the deadline are still tried.
    if (c == '\n')
      break;
    number += c;
  }
  close(fds[0]);
  if (number.empty())
  {
    mError = "Xvfb did not come up";
    return;
  }
  const std::string name = ":" + number;
  for (int attempt = 0; attempt < 100; ++attempt)
  {
    // A server whose last client left starts over, taking no connection for a moment: this one
    // stays open.
    if ((mKeep = XOpenDisplay(name.c_str())))
    {
      mName = name;
      setenv("DISPLAY", mName.c_str(), 1);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  mError = "cannot open display " + name;
}

// The connection is closed before the server is killed, since Xlib ends the process when a
// connection it uses breaks. waitpid then reaps the child, and DISPLAY goes back to its old value,
// or is removed if there was none.
VirtualDisplay::~VirtualDisplay()
{
  if (mKeep)
    XCloseDisplay(mKeep);
  if (mPid > 0)
  {
    kill(mPid, SIGTERM);
    waitpid(mPid, nullptr, 0);
  }
  if (mHadDisplay)
    setenv("DISPLAY", mOldDisplay.c_str(), 1);
  else
    unsetenv("DISPLAY");
}

// ---- SlowConnections ------------------------------------------------------------------------

namespace {

// send may take only part of the data, so this repeats until all of it is gone. MSG_NOSIGNAL turns
// a write to a closed peer into an error return; without it SIGPIPE would end the test process.
bool SendAll(int fd, const char* data, size_t size)
{
  while (size > 0)
  {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

} // namespace

SlowConnections::SlowConnections(const std::string& display, int prompt,
                                 std::chrono::milliseconds delay)
  : mPrompt(prompt), mDelay(delay)
{
  // The server's own address, whatever its transport, from a connection to it, which stays open:
  // a server whose last client left starts over and takes no connection for a moment.
  for (int attempt = 0; attempt < 100 && !mKeep; ++attempt)
    if (!(mKeep = XOpenDisplay(display.c_str())))
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!mKeep)
  {
    mError = "cannot open " + display;
    return;
  }
  // getpeername reads this as the size of the buffer and replaces it with the length of the
  // address, which Run passes to connect.
  mServerLength = sizeof mServer;
  if (getpeername(ConnectionNumber(mKeep), reinterpret_cast<sockaddr*>(&mServer), &mServerLength) != 0)
  {
    mError = "no address for " + display;
    return;
  }
  // Display N listens on TCP port 6000 + N.
  mListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A port in use makes bind fail and the next number is tried, from display 40 (port 6040) up to
  // 999. The name is set only once listening has begun, and Ok() rests on it.
  for (int n = 40; mListener >= 0 && n < 1000 && mName.empty(); ++n)
  {
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(6000 + n));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(mListener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(mListener, 8) == 0)
      mName = "127.0.0.1:" + std::to_string(n);
  }
  if (mName.empty())
  {
    mError = "no free port to listen on";
    return;
  }
  // Started last: Run reads the server's address and the listener without a lock, so both must be
  // final by now.
  mThread = std::thread([this] { Run(); });
}

SlowConnections::~SlowConnections()
{
  // Run waits in poll for at most 20 ms at a time and then sees the flag. The listener may be
  // closed only after the join, as the thread still polls it until then.
  mStop = true;
  if (mThread.joinable())
    mThread.join();
  if (mListener >= 0)
    close(mListener);
  if (mKeep)
    XCloseDisplay(mKeep);
}

void SlowConnections::Run()
{
  using Clock = std::chrono::steady_clock;
  struct Held
  {
    Clock::time_point due;
    std::vector<char> bytes;
  };
  // One client's connection paired with its own connection to the real server. On a slow link,
  // held keeps the requests still waiting, oldest first.
  struct Link
  {
    int client, server;
    bool slow;
    std::deque<Held> held;
  };
  std::vector<Link> links;
  int accepted = 0;
  const auto closeLink = [](Link& l) {
    close(l.client);
    close(l.server);
    // The -1 marks the link for removal after the loop over the links; erasing it at once would
    // shift the later ones against their entries in fds.
    l.client = l.server = -1;
  };
  while (!mStop)
  {
    // Entry 0 is the listener; link i has its client at 1 + 2i and its server at 2 + 2i. The list
    // is rebuilt each round because links come and go.
    std::vector<pollfd> fds = {{mListener, POLLIN, 0}};
    int timeout = 20;
    for (const Link& l : links)
    {
      fds.push_back({l.client, POLLIN, 0});
      fds.push_back({l.server, POLLIN, 0});
      if (!l.held.empty())
      {
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(l.held.front().due -
                                                                                Clock::now());
        // Wakes in time for the next held request: one due in 5 ms cuts the wait from 20 to 5, and
        // an overdue one makes it 0.
        timeout = std::max(0, std::min(timeout, int(wait.count())));
      }
    }
    if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
      break;
    char buffer[65536];
    for (size_t i = 0; i < links.size(); ++i)
    {
      Link& l = links[i];
      if (fds[1 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR))
      {
        const ssize_t n = read(l.client, buffer, sizeof buffer);
        if (n <= 0)
        {
          closeLink(l);
          continue;
        }
        // Each block is due one delay after its own arrival, so due times never decrease and
        // looking at the front of the queue is enough.
        if (l.slow)
          l.held.push_back({Clock::now() + mDelay, std::vector<char>(buffer, buffer + n)});
        else if (!SendAll(l.server, buffer, size_t(n)))
        {
          closeLink(l);
          continue;
        }
      }
      if (fds[2 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR))
      {
        const ssize_t n = read(l.server, buffer, sizeof buffer);
        if (n <= 0 || !SendAll(l.client, buffer, size_t(n)))
        {
          closeLink(l);
          continue;
        }
      }
      // Held blocks go out in the order they came, as the X protocol is one byte stream per
      // connection; only their timing changes.
      while (!l.held.empty() && l.held.front().due <= Clock::now())
      {
        const Held h = std::move(l.held.front());
        l.held.pop_front();
        if (!SendAll(l.server, h.bytes.data(), h.bytes.size()))
        {
          closeLink(l);
          break;
        }
      }
    }
    links.erase(std::remove_if(links.begin(), links.end(), [](const Link& l) { return l.client < 0; }),
                links.end());
    // New clients are taken after the links are served, because a link added earlier would have no
    // entry in this round's fds.
    if (fds[0].revents & POLLIN)
    {
      const int client = accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0)
        continue;
      const int server = socket(mServer.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (server < 0 ||
          connect(server, reinterpret_cast<const sockaddr*>(&mServer), mServerLength) != 0)
      {
        close(client);
        if (server >= 0)
          close(server);
        continue;
      }
      // With a prompt of 1, the first connection compares 0 >= 1 and is fast, the second 1 >= 1
      // and is slow. Connections that failed above are not counted.
      links.push_back({client, server, accepted++ >= mPrompt, {}});
    }
  }
  for (Link& l : links)
    closeLink(l);
}

// ---- UiSession ------------------------------------------------------------------------------

UiSession::UiSession(Host* host, double rate) : mHost(host), mRate(rate)
{
  // A null name means the display in DISPLAY, read at this moment.
  mDisplay = XOpenDisplay(nullptr);
  if (!mDisplay)
    return;
  const int screen = DefaultScreen(mDisplay);
  mParent = XCreateSimpleWindow(mDisplay, RootWindow(mDisplay, screen), 0, 0, 900, 560, 0, 0, 0);
  XMapWindow(mDisplay, mParent);
  // The server must have created the parent before its id is handed to code that may use another
  // connection, where requests are not ordered against these.
  XSync(mDisplay, False);
}

UiSession::~UiSession()
{
  // The UI is cleaned up first, while the window it sits in still exists. A parent already
  // destroyed is left out, as destroying it twice is an X error.
  Close();
  if (mDisplay)
  {
    if (mParent && !mParentGone)
      XDestroyWindow(mDisplay, mParent);
    XCloseDisplay(mDisplay);
  }
}

bool UiSession::Open()
{
  const LV2UI_Descriptor* descriptor = UiDescriptor();
  if (!descriptor || !mDisplay || mHandle)
    return false;
  LV2_Feature map = {LV2_URID__map, Map()};
  // The window id itself travels in the data pointer; it is not the address of a variable holding
  // it.
  LV2_Feature parent = {LV2_UI__parent, reinterpret_cast<void*>(mParent)};
  // The UI keeps the touch feature for its life.
  mTouch = {this, Touch};
  LV2_Feature touchFeature = {LV2_UI__touch, &mTouch};
  mLog = {this, LogF, Log};
  LV2_Feature logFeature = {LV2_LOG__log, &mLog};
  float rate = static_cast<float>(mRate);
  // The all-zero entry ends the list, as LV2 options require. The array and the rate are locals,
  // so they hold good only during instantiate.
  const LV2_Options_Option options[] = {
    {LV2_OPTIONS_INSTANCE, 0, Urid(LV2_PARAMETERS__sampleRate), sizeof rate,
     Urid(LV2_ATOM__Float), &rate},
    {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
  };
  LV2_Feature optionsFeature = {LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
  const LV2_Feature* features[] = {&map, &parent, &touchFeature, &optionsFeature, &logFeature,
                                   nullptr};
  LV2UI_Widget widget = nullptr;
  // The session is passed as the controller, which comes back as the first argument of Write.
  mHandle = descriptor->instantiate(descriptor, lv2ports::kStereoURI, VORLANE_LV2_BUNDLE "/", Write,
                                    this, &widget, features);
  if (!mHandle)
    return false;
  mWidget = reinterpret_cast<unsigned long>(widget);
  // Every value goes out here, even one equal to the zeros mSent starts with, because a new UI
  // knows none of them.
  SendPorts(true);
  Idle();
  return true;
}

void UiSession::Close()
{
  if (!mHandle)
    return;
  UiDescriptor()->cleanup(mHandle);
  mHandle = nullptr;
  mWidget = 0;
  XSync(mDisplay, False);
}

// Only parameters from kNumSlots up are sent. mSent remembers the last value on either side, so
// without all only real changes reach the UI.
void UiSession::SendPorts(bool all)
{
  if (mSent.empty())
    mSent.assign(size_t(kNumParams), 0.0f);
  for (int p = kNumSlots; p < kNumParams; ++p)
  {
    const float v = mHost->Port(p);
    if (!all && v == mSent[size_t(p)])
      continue;
    mSent[size_t(p)] = v;
    UiDescriptor()->port_event(mHandle, uint32_t(lv2ports::PortOfParam(p)), sizeof v, 0, &v);
  }
}

int UiSession::AfterRun()
{
  if (!mHandle)
  {
    // The messages are taken even with no UI open, so that they do not pile up for one opened
    // later.
    mHost->TakeNotifyObjects();
    return -1;
  }
  const LV2_URID transfer = Urid(LV2_ATOM__eventTransfer);
  // Objects go out before port values, and both before the idle, so the UI handles them together.
  // The eventTransfer format marks an atom, while 0 marks a plain float.
  for (const std::vector<uint8_t>& object : mHost->TakeNotifyObjects())
    UiDescriptor()->port_event(mHandle, lv2ports::kNotifyPort, uint32_t(object.size()), transfer,
                               object.data());
  SendPorts(false);
  return Idle();
}

int UiSession::Idle()
{
  if (!mHandle)
    return -1;
  const auto* idle =
    static_cast<const LV2UI_Idle_Interface*>(UiDescriptor()->extension_data(LV2_UI__idleInterface));
  // Makes the server process everything sent on this connection first, so that the UI can find the
  // resulting events when it idles.
  XSync(mDisplay, False);
  return idle ? idle->idle(mHandle) : 0;
}

void UiSession::DestroyParent()
{
  if (!mParent || mParentGone)
    return;
  // X destroys the children along with the parent, so the UI's window goes too while its handle
  // stays open. mParent keeps the old id.
  XDestroyWindow(mDisplay, mParent);
  mParentGone = true;
  XSync(mDisplay, False);
}

int UiSession::ParentChildren() const
{
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  if (!mDisplay || !XQueryTree(mDisplay, mParent, &root, &parent, &children, &n))
    return -1;
  if (children)
    XFree(children);
  return int(n);
}

// Builds the event by hand and sends it straight to the UI's window, so neither the pointer's
// position nor the input focus matters. The mask picks which clients get it: those that selected
// such events on that window.
void UiSession::SendEvent(int type, int x, int y, unsigned button, unsigned state, bool idle)
{
  XEvent e = {};
  e.type = type;
  long mask = 0;
  if (type == MotionNotify)
  {
    e.xmotion.window = mWidget;
    e.xmotion.x = x;
    e.xmotion.y = y;
    e.xmotion.state = state;
    e.xmotion.time = mTime;
    e.xmotion.same_screen = True;
    mask = Button1MotionMask;
  }
  else
  {
    e.xbutton.window = mWidget;
    e.xbutton.x = x;
    e.xbutton.y = y;
    e.xbutton.button = button;
    e.xbutton.state = state;
    e.xbutton.time = mTime;
    e.xbutton.same_screen = True;
    mask = type == ButtonPress ? ButtonPressMask : ButtonReleaseMask;
  }
  // Far apart in time, so that no two presses make a double-click.
  mTime += 1000;
  XSendEvent(mDisplay, mWidget, False, mask, &e);
  XSync(mDisplay, False);
  if (idle)
    Idle();
}

void UiSession::Click(int x, int y)
{
  SendEvent(ButtonPress, x, y, Button1, 0, false);
  // In X the state holds the buttons as they were just before the event: none for the press,
  // button 1 for its release.
  SendEvent(ButtonRelease, x, y, Button1, Button1Mask);
}

void UiSession::Down(int x, int y)
{
  SendEvent(ButtonPress, x, y, Button1, 0);
}

void UiSession::DragTo(int x, int y)
{
  SendEvent(MotionNotify, x, y, 0, Button1Mask);
}

void UiSession::Up(int x, int y)
{
  SendEvent(ButtonRelease, x, y, Button1, Button1Mask);
}

void UiSession::Press(int x, int y, int y2, int steps)
{
  Down(x, y);
  // Each position is worked out from the start, so rounding does not add up: from 100 to 60 in 4
  // steps gives 90, 80, 70, 60. With 0 steps there is no drag and the release stays at y.
  for (int s = 1; s <= steps; ++s)
    DragTo(x, y + (y2 - y) * s / steps);
  Up(x, steps ? y2 : y);
}

void UiSession::Wheel(int x, int y, int steps)
{
  for (int s = 0; s < (steps < 0 ? -steps : steps); ++s)
  {
    // X reports the wheel as buttons, 4 for up and 5 for down, with a press and a release per
    // step; -2 sends two pairs of button 5.
    const unsigned button = steps > 0 ? Button4 : Button5;
    SendEvent(ButtonPress, x, y, button, 0);
    SendEvent(ButtonRelease, x, y, button, 0);
  }
}

void UiSession::Write(void* controller, uint32_t port, uint32_t size, uint32_t format,
                      const void* buffer)
{
  UiSession* self = static_cast<UiSession*>(controller);
  if (format == 0 && size == sizeof(float))
  {
    const float v = *static_cast<const float*>(buffer);
    const int param = lv2ports::ParamOfPort(int(port));
    self->writes.emplace_back(int(port), v);
    self->order.push_back("write " + std::to_string(port));
    // A port without a parameter gives a negative index; its write is recorded but goes no
    // further.
    if (param >= 0)
    {
      self->mHost->SetPort(param, v);
      // Without this, the next SendPorts would send the UI's own value back to it as a change by
      // the host.
      self->mSent[size_t(param)] = v; // the UI knows what it wrote
    }
    return;
  }
  // Atoms are accepted only on the control port and only if at least the header is there; anything
  // else is dropped without a record.
  if (format == Urid(LV2_ATOM__eventTransfer) && port == uint32_t(lv2ports::kControlPort) &&
      size >= sizeof(LV2_Atom))
    self->mHost->SendAtom(static_cast<const LV2_Atom*>(buffer));
}

int UiSession::Log(void* handle, LV2_URID, const char* format, va_list args)
{
  char line[1024];
  // Text beyond 1023 characters is cut in the record, while the return value is still the full
  // length, as printf functions report it.
  const int n = std::vsnprintf(line, sizeof line, format, args);
  static_cast<UiSession*>(handle)->logged.push_back(line);
  return n;
}

int UiSession::LogF(void* handle, LV2_URID type, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  const int n = Log(handle, type, format, args);
  va_end(args);
  return n;
}

void UiSession::Touch(void* handle, uint32_t port, bool grabbed)
{
  UiSession* self = static_cast<UiSession*>(handle);
  self->touches.emplace_back(int(port), grabbed);
  // Shares one list with Write, so a test can check that a write to port 12 falls between "grab
  // 12" and "release 12".
  self->order.push_back((grabbed ? "grab " : "release ") + std::to_string(port));
}

} // namespace lv2test
