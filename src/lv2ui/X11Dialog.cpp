// SPDX-License-Identifier: GPL-3.0-or-later
#include "lv2ui/X11Dialog.h"

#include <X11/keysym.h>

// Climbs the window tree from the UI's window to find the host window a dialog belongs to, and
// turns X key events into the drawn list's keys, keeping no state between calls.
Window HostTopLevel(Display* display, Window window)
{
  // True creates no atom: None means nobody has named WM_STATE, so no window can carry it.
  const Atom wmState = XInternAtom(display, "WM_STATE", True);
  Window w = window, top = 0, managed = 0;
  while (w)
  {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display, w, &root, &parent, &children, &n))
      return 0;
    if (children)
      XFree(children);
    if (w != window)
      top = w;
    if (wmState != None)
    {
      Atom type = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      // Zero length asks for the type alone, None where the property is missing; a later hit
      // overwrites, so the highest wins.
      if (XGetWindowProperty(display, w, wmState, 0, 0, False, AnyPropertyType, &type, &format,
                             &count, &after, &data) == Success && type != None)
        managed = w;
      if (data)
        XFree(data);
    }
    w = parent == root ? 0 : parent;
  }
  return managed ? managed : top;
}

bool ListKeyOf(XKeyEvent* event, ListKey* key)
{
  // Index 0 ignores modifiers: Shift+Up still gives Up.
  switch (XLookupKeysym(event, 0))
  {
    case XK_Up: *key = ListKey::Up; return true;
    case XK_Down: *key = ListKey::Down; return true;
    case XK_Page_Up: *key = ListKey::PageUp; return true;
    case XK_Page_Down: *key = ListKey::PageDown; return true;
    case XK_Home: *key = ListKey::Home; return true;
    case XK_End: *key = ListKey::End; return true;
    case XK_Return: case XK_KP_Enter: *key = ListKey::Enter; return true;
    case XK_BackSpace: *key = ListKey::Back; return true;
    case XK_Escape: *key = ListKey::Escape; return true;
    default: return false;
  }
}
