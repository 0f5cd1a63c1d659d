// SPDX-License-Identifier: GPL-3.0-or-later
#include "lv2ui/XErrors.h"

#include <dlfcn.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

struct Connection
{
  Display* display;
  XErrorNote note;
  std::vector<XID> gone; // windows a BadWindow or BadDrawable named
};

// Shared by every UI of the process, whatever thread its host runs it on.
std::mutex gLock;
std::vector<Connection> gConnections;
XErrorHandler gPrevious = nullptr; // the process's handler before ours
bool gInstalled = false;
thread_local bool tInHandler = false;

int OnError(Display* display, XErrorEvent* error);

// Our handler has a handler installed over it that may pass errors on to it, even after the
// last UI closed: this module must then stay loaded for as long as the process runs.
void StayLoaded()
{
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&OnError), &info) && info.dli_fname)
    dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

int OnError(Display* display, XErrorEvent* error)
{
  XErrorHandler previous = nullptr;
  {
    std::lock_guard<std::mutex> lock(gLock);
    for (Connection& c : gConnections)
      if (c.display == display)
      {
        ++c.note.count;
        c.note.errorCode = error->error_code;
        c.note.requestCode = error->request_code;
        c.note.resource = error->resourceid;
        if ((error->error_code == BadWindow || error->error_code == BadDrawable) &&
            std::find(c.gone.begin(), c.gone.end(), error->resourceid) == c.gone.end())
          c.gone.push_back(error->resourceid);
        return 0;
      }
    previous = gPrevious;
  }
  // A handler installed over ours that passes errors back down to it would go round forever.
  if (!previous || tInHandler)
    return 0;
  tInHandler = true;
  const int result = previous(display, error);
  tInHandler = false;
  return result;
}

} // namespace

void XErrorCatcher::Attach(Display* display)
{
  Detach();
  if (!display)
    return;
  std::lock_guard<std::mutex> lock(gLock);
  gConnections.push_back({display, {}, {}});
  mDisplay = display;
  if (!gInstalled)
  {
    const XErrorHandler previous = XSetErrorHandler(OnError);
    // Still ours when a handler put over it earlier gave it back.
    if (previous != OnError)
      gPrevious = previous;
    gInstalled = true;
  }
}

void XErrorCatcher::Detach()
{
  if (!mDisplay)
    return;
  std::lock_guard<std::mutex> lock(gLock);
  gConnections.erase(std::remove_if(gConnections.begin(), gConnections.end(),
                                    [this](const Connection& c) { return c.display == mDisplay; }),
                     gConnections.end());
  mDisplay = nullptr;
  if (!gConnections.empty() || !gInstalled)
    return;
  gInstalled = false;
  const XErrorHandler current = XSetErrorHandler(gPrevious);
  if (current != OnError)
  {
    // Someone's handler went in over ours after the first UI opened; it stays, and ours behind
    // it keeps passing what is not ours down to the one before.
    XSetErrorHandler(current);
    StayLoaded();
  }
}

XErrorNote XErrorCatcher::Take()
{
  std::lock_guard<std::mutex> lock(gLock);
  for (Connection& c : gConnections)
    if (c.display == mDisplay)
    {
      const XErrorNote note = c.note;
      c.note = XErrorNote();
      return note;
    }
  return XErrorNote();
}

bool XErrorCatcher::Gone(Window window) const
{
  std::lock_guard<std::mutex> lock(gLock);
  for (const Connection& c : gConnections)
    if (c.display == mDisplay)
      return std::find(c.gone.begin(), c.gone.end(), window) != c.gone.end();
  return false;
}
