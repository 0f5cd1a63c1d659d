#pragma once
// What the file dialogs need from the X server the UI runs on: the host's window a dialog belongs
// to, and the keys the drawn list answers to. Only src/lv2ui includes Xlib.

#include "lv2ui/ListDialog.h"

#include <X11/Xlib.h>

// The host's window that window sits in: the highest ancestor a window manager manages (it
// carries WM_STATE), else the highest below the root; 0 when unknown.
Window HostTopLevel(Display* display, Window window);
// The list's key for an X key event; false for keys the list does not take.
bool ListKeyOf(XKeyEvent* event, ListKey* key);
