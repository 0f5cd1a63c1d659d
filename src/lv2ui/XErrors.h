#pragma once
// X errors on the UI's own connection, taken without ending the host. Xlib keeps one error
// handler for the whole process, and its default one exits: a request that fails on the UI's
// connection (on a window the host destroyed under it, say) would end the host with the UI. So
// while a UI is open the handler here takes the errors of the connections UIs opened and passes
// every other connection's (the host's own) to the handler that was there before, as if it had
// never been there; when the last UI closes, that handler is put back.

#include <X11/Xlib.h>

// What failed on one connection since it was last asked: how many errors, and the last one.
struct XErrorNote
{
  unsigned long count = 0;
  unsigned char errorCode = 0;
  unsigned char requestCode = 0;
  XID resource = 0;
};

class XErrorCatcher
{
public:
  XErrorCatcher() = default;
  ~XErrorCatcher() { Detach(); }
  XErrorCatcher(const XErrorCatcher&) = delete;
  XErrorCatcher& operator=(const XErrorCatcher&) = delete;

  // From now on display's errors come here; the first connection taken installs the handler.
  // Attach before the connection's first request, detach after XCloseDisplay, which waits for
  // the answers to what is still on the way.
  void Attach(Display* display);
  void Detach();
  // The errors since the last Take, and whether any since Attach named window.
  XErrorNote Take();
  bool Gone(Window window) const;

private:
  Display* mDisplay = nullptr;
};
