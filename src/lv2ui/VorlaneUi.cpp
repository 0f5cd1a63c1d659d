// SPDX-License-Identifier: GPL-3.0-or-later
// The editor as an LV2 UI (ui:X11UI): a child window of the host's ui:parent, driven by
// ui:idleInterface, with no toolkit: the editor draws into its canvas and the canvas goes on
// screen with XPutImage. Edits reach the plug-in through the host only (write_function on the
// control ports, patch:Set on the control atom port, ui:touch around gestures), so the UI works in
// a host that runs it in another process as well; values the plug-in sets itself come on the
// notify port and go to their ports from here. A typed value goes into a field drawn in the
// window (TextField), which takes the keys and presses while it is open.

#include "editor/EditorLayout.h"
#include "framework/IGraphics.h"
#include "lv2/Lv2Messages.h"
#include "lv2/Lv2Ports.h"
#include "lv2ui/TextField.h"
#include "lv2ui/FileDialog.h"
#include "lv2ui/UiDelegate.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

// Last: Xlib defines macros (Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "lv2ui/X11Dialog.h"
#include "lv2ui/XErrors.h"

using namespace lv2ports;

namespace {

// Two presses closer in time and place than this are a double-click.
constexpr Time kDoubleClickMs = 400;
constexpr int kDoubleClickPixels = 4;

// The message URIs both ends share, and those of the host's options.
struct Uris : MessageUris
{
  LV2_URID atomEventTransfer, atomDouble, sampleRate, logWarning;

  explicit Uris(const LV2_URID_Map* m) : MessageUris(m)
  {
    auto map = [m](const char* uri) { return m->map(m->handle, uri); };
    atomEventTransfer = map(LV2_ATOM__eventTransfer);
    atomDouble = map(LV2_ATOM__Double);
    sampleRate = map(LV2_PARAMETERS__sampleRate);
    logWarning = map(LV2_LOG__Warning);
  }
};

class Ui : public UiSink
{
public:
  Ui(LV2_URID_Map* map, LV2UI_Write_Function write, LV2UI_Controller controller,
     const LV2UI_Touch* touch, LV2_Log_Log* log, double rate)
    : mUris(map), mWrite(write), mController(controller), mTouch(touch), mLog(log),
      mDelegate(this, rate)
  {
    lv2_atom_forge_init(&mForge, map);
  }

  ~Ui() override
  {
    mField.Detach();
    mDialog.reset();
    mDelegate.Attach(nullptr);
    mGui.reset();
    if (mImage)
    {
      mImage->data = nullptr; // the pixels are mPixels'
      XDestroyImage(mImage);
    }
    if (mDisplay)
    {
      if (mWindow)
        XDestroyWindow(mDisplay, mWindow);
      if (mColormap)
        XFreeColormap(mDisplay, mColormap);
      XCloseDisplay(mDisplay);
    }
    mErrors.Detach();
  }

  bool Open(Window parent)
  {
    mDisplay = XOpenDisplay(nullptr);
    if (!mDisplay)
      return false;
    mErrors.Attach(mDisplay);
    const int screen = DefaultScreen(mDisplay);
    XVisualInfo info;
    if (!XMatchVisualInfo(mDisplay, screen, 24, TrueColor, &info))
      return false;
    XSetWindowAttributes attributes = {};
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask |
                            Button1MotionMask | StructureNotifyMask | KeyPressMask |
                            KeyReleaseMask | FocusChangeMask;
    attributes.background_pixel = 0;
    attributes.border_pixel = 0;
    mColormap = XCreateColormap(mDisplay, parent, info.visual, AllocNone);
    attributes.colormap = mColormap;
    mWindow = XCreateWindow(mDisplay, parent, 0, 0, kEditorWidth, kEditorHeight, 0, 24,
                            InputOutput, info.visual,
                            CWEventMask | CWBackPixel | CWBorderPixel | CWColormap, &attributes);
    if (!mWindow)
      return false;
    XSizeHints hints = {};
    hints.flags = PMinSize | PMaxSize | PSize;
    hints.width = hints.min_width = hints.max_width = kEditorWidth;
    hints.height = hints.min_height = hints.max_height = kEditorHeight;
    XSetWMNormalHints(mDisplay, mWindow, &hints);
    mPixels.assign(static_cast<size_t>(kEditorWidth) * kEditorHeight * 4, 0);
    mImage = XCreateImage(mDisplay, info.visual, 24, ZPixmap, 0,
                          reinterpret_cast<char*>(mPixels.data()), kEditorWidth, kEditorHeight,
                          32, kEditorWidth * 4);
    if (!mImage)
      return false;

    mGui.reset(BuildEditor(&mDelegate));
    mGui->mRedrawHook = [this] { mDirty = true; };
    mDialog = std::make_unique<FileDialog>(mGui.get(),
                                           [this] { return HostTopLevel(mDisplay, mWindow); });
    mDelegate.Attach(mGui.get());
    mField.Attach(mGui.get());
    XMapRaised(mDisplay, mWindow);
    // The host asks about the window on its own connection as soon as it has its id, and the
    // server may take that connection's requests before the ones only sent on this one: the
    // window exists once the server answered. A parent that is not there fails here.
    XSync(mDisplay, False);
    if (mErrors.Take().count)
      return false;
    AskForFiles();
    return true;
  }

  Window GetWindow() const { return mWindow; }

  // ---- From the host -------------------------------------------------------------------------

  void PortEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer)
  {
    if (format == 0 && size == sizeof(float))
    {
      mDirty |= mDelegate.PortEvent(static_cast<int>(port), *static_cast<const float*>(buffer));
      return;
    }
    if (format != mUris.atomEventTransfer || port != static_cast<uint32_t>(kNotifyPort) ||
        size < sizeof(LV2_Atom))
      return;
    const LV2_Atom* atom = static_cast<const LV2_Atom*>(buffer);
    if (sizeof(LV2_Atom) + atom->size > size)
      return;
    const LV2_Atom_Object* object = mUris.Object(atom);
    if (!object)
      return;
    if (object->body.otype == mUris.portValue)
    {
      const LV2_Atom* index = nullptr;
      const LV2_Atom* value = nullptr;
      lv2_atom_object_get(object, mUris.portIndex, &index, mUris.portValueKey, &value, 0);
      if (index && index->type == mUris.atomInt && value && value->type == mUris.atomFloat)
        mDirty |= mDelegate.ValueAnnounced(reinterpret_cast<const LV2_Atom_Int*>(index)->body,
                                           reinterpret_cast<const LV2_Atom_Float*>(value)->body);
      return;
    }
    int slot = -1;
    const char* path = nullptr;
    uint32_t length = 0;
    if (ReadFileSet(mUris, object, &slot, &path, &length))
      mDirty |= mDelegate.FileAnnounced(slot, std::string(path, length));
  }

  // Handles the window's events and puts what changed on screen; false once the window is gone,
  // after which it does nothing on the X server.
  bool Idle()
  {
    if (!mWindow)
      return false;
    mDelegate.Idle();
    mDirty |= mDialog->Idle();
    while (XPending(mDisplay))
    {
      XEvent e;
      XNextEvent(mDisplay, &e);
      if (e.xany.window != mWindow)
        continue;
      switch (e.type)
      {
        case Expose:
          mExposed = true;
          break;
        case ButtonPress:
          if (!FieldPress(e.xbutton))
            Press(e.xbutton);
          break;
        case KeyPress:
          Key(e.xkey);
          break;
        case ButtonRelease:
          if (e.xbutton.button == Button1 || e.xbutton.button == Button3)
          {
            mGui->OnMouseUp(e.xbutton.x, e.xbutton.y, Mod(e.xbutton.state, e.xbutton.button));
            mDirty = true;
          }
          break;
        case MotionNotify:
        {
          // Only the newest position of a drag matters.
          XEvent next;
          while (XCheckTypedWindowEvent(mDisplay, mWindow, MotionNotify, &next))
            e = next;
          mGui->OnMouseDrag(e.xmotion.x, e.xmotion.y, Mod(e.xmotion.state, 0));
          mDirty = true;
          break;
        }
        case DestroyNotify:
          WindowGone();
          return false;
        default:
          break;
      }
    }
    ReportErrors();
    if (mErrors.Gone(mWindow))
    {
      WindowGone();
      return false;
    }
    if (mDirty || mExposed)
      Show();
    return true;
  }

  // ---- UiSink ----------------------------------------------------------------------------------

  void WritePort(int port, float value) override
  {
    mWrite(mController, static_cast<uint32_t>(port), sizeof value, 0, &value);
  }

  void SetFile(int slot, const std::string& path) override
  {
    uint8_t buffer[4096 + 256];
    if (path.size() > 4096)
      return;
    lv2_atom_forge_set_buffer(&mForge, buffer, sizeof buffer);
    const LV2_Atom* message =
      ForgeFileSet(&mForge, mUris, slot, path.c_str(), static_cast<uint32_t>(path.size()));
    mWrite(mController, kControlPort, lv2_atom_total_size(message), mUris.atomEventTransfer,
           message);
  }

  void Touch(int port, bool grabbed) override
  {
    if (mTouch)
      mTouch->touch(mTouch->handle, static_cast<uint32_t>(port), grabbed);
  }

private:
  // The host destroyed the window (with its parent, mostly): nothing is drawn any more, and a
  // dialog still open goes with it.
  void WindowGone()
  {
    mWindow = 0;
    mDialog.reset();
  }

  // An X request of the editor's failed (the errors were taken so as not to end the host): one
  // line to the host's log.
  void ReportErrors()
  {
    const XErrorNote note = mErrors.Take();
    if (!note.count || !mLog)
      return;
    char text[128] = "";
    XGetErrorText(mDisplay, note.errorCode, text, sizeof text);
    mLog->printf(mLog->handle, mUris.logWarning,
                 "Vorlane editor: X error %s in request %u on 0x%lx%s, ignored\n", text,
                 unsigned(note.requestCode), static_cast<unsigned long>(note.resource),
                 note.count > 1 ? (" (" + std::to_string(note.count - 1) + " more before it)").c_str()
                                : "");
  }

  // A patch:Get with no property: the plug-in announces every slot's file.
  void AskForFiles()
  {
    uint8_t buffer[256];
    lv2_atom_forge_set_buffer(&mForge, buffer, sizeof buffer);
    LV2_Atom_Forge_Frame frame;
    LV2_Atom* message =
      reinterpret_cast<LV2_Atom*>(lv2_atom_forge_object(&mForge, &frame, 0, mUris.patchGet));
    lv2_atom_forge_pop(&mForge, &frame);
    mWrite(mController, kControlPort, lv2_atom_total_size(message), mUris.atomEventTransfer,
           message);
  }

  static IMouseMod Mod(unsigned int state, unsigned int button)
  {
    return IMouseMod(button == Button1 || (state & Button1Mask), button == Button3,
                     state & ShiftMask, state & ControlMask, state & Mod1Mask);
  }

  // Keys reach the window while it has the input focus, and through the host where it forwards
  // them (suil's GTK wrapper sends the keys its own window gets on to this one).
  void Key(XKeyEvent& k)
  {
    // The drawn file list takes the keys while it is open.
    if (mDialog->ListOpen())
    {
      ListKey key;
      if (ListKeyOf(&k, &key))
      {
        mDirty |= mDialog->Key(key);
        return;
      }
      // Anything printable is a path being typed.
      char typed[16];
      KeySym sym = NoSymbol;
      const int count = XLookupString(&k, typed, sizeof typed, &sym, nullptr);
      if (count > 0)
        mDirty |= mDialog->List().Type(std::string(typed, static_cast<size_t>(count)));
      return;
    }
    char text[16];
    KeySym keysym = NoSymbol;
    const int n = XLookupString(&k, text, sizeof text, &keysym, nullptr);
    if (mField.Key(keysym, std::string(text, static_cast<size_t>(std::max(0, n)))))
      mDirty = true;
  }

  // The field's keys come straight here while the window has the focus. XSetInputFocus fails
  // (an X error, fatal by default) on a window that is not viewable, so that is asked first.
  void TakeFocus()
  {
    XWindowAttributes a;
    if (XGetWindowAttributes(mDisplay, mWindow, &a) && a.map_state == IsViewable)
      XSetInputFocus(mDisplay, mWindow, RevertToParent, CurrentTime);
  }

  // The press comes soon enough after the last one, near enough to it, to make a double-click.
  bool SecondPress(const XButtonEvent& b) const
  {
    return b.button == Button1 && mLastPressTime && b.time - mLastPressTime <= kDoubleClickMs &&
           std::abs(b.x - mLastPressX) <= kDoubleClickPixels &&
           std::abs(b.y - mLastPressY) <= kDoubleClickPixels;
  }

  // An open field takes every press, so the one that cancels it moves nothing under it; the
  // second press of the double-click that opened it keeps the value selected. The wheel neither
  // edits the field nor moves what is under it. False when no field is open.
  bool FieldPress(const XButtonEvent& b)
  {
    if (!mField.IsOpen())
      return false;
    if (b.button == Button1 || b.button == Button2 || b.button == Button3)
    {
      const bool twice = SecondPress(b);
      if (b.button == Button1)
      {
        mLastPressTime = twice ? 0 : b.time;
        mLastPressX = b.x;
        mLastPressY = b.y;
      }
      mField.Press(b.x, b.y, twice);
      mDirty = true;
    }
    if (mField.IsOpen())
      TakeFocus();
    return true;
  }

  void Press(const XButtonEvent& b)
  {
    if (b.button == Button4 || b.button == Button5)
    {
      mGui->OnMouseWheel(b.x, b.y, Mod(b.state, 0), b.button == Button4 ? 1 : -1);
      mDirty = true;
      return;
    }
    if (b.button != Button1 && b.button != Button3)
      return;
    const IMouseMod mod = Mod(b.state, b.button);
    const bool twice = SecondPress(b);
    if (twice)
    {
      mGui->OnMouseDblClick(b.x, b.y, mod);
      mLastPressTime = 0; // a third press starts over
    }
    else
    {
      mGui->OnMouseDown(b.x, b.y, mod);
      if (b.button == Button1)
      {
        mLastPressTime = b.time;
        mLastPressX = b.x;
        mLastPressY = b.y;
      }
    }
    mDirty = true;
    if (mField.IsOpen())
      TakeFocus();
  }

  // What changed on the canvas (RGBA) goes into the window's 24-bit pixels and on screen; an
  // exposed window gets all of it again, the server having kept nothing.
  void Show()
  {
    // The field lies over the canvas: its rectangle is painted again while it is open, and once
    // after it closed, to take it away.
    if (mField.IsOpen() || mFieldShown)
      mGui->Invalidate(mField.Rect());
    const std::vector<IRECT> changed = mGui->DrawDirty();
    if (mField.IsOpen())
      mField.Draw();
    mFieldShown = mField.IsOpen();
    const std::vector<uint8_t>& canvas = mGui->Canvas();
    uint32_t* out = reinterpret_cast<uint32_t*>(mPixels.data());
    for (const IRECT& r : changed)
      for (int y = r.T; y < r.B; ++y)
        for (int x = r.L; x < r.R; ++x)
        {
          const size_t i = static_cast<size_t>(y) * kEditorWidth + static_cast<size_t>(x);
          const uint8_t* p = &canvas[i * 4];
          out[i] = (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
        }
    // The image's byte order is the client's; the server converts where it differs.
    mImage->byte_order = LSBFirst;
    mImage->bitmap_bit_order = LSBFirst;
    GC gc = DefaultGC(mDisplay, DefaultScreen(mDisplay));
    if (mExposed)
      XPutImage(mDisplay, mWindow, gc, mImage, 0, 0, 0, 0, kEditorWidth, kEditorHeight);
    else
      for (const IRECT& r : changed)
        XPutImage(mDisplay, mWindow, gc, mImage, r.L, r.T, r.L, r.T, static_cast<unsigned>(r.W()),
                  static_cast<unsigned>(r.H()));
    XFlush(mDisplay);
    mDirty = false;
    mExposed = false;
  }

  const Uris mUris;
  LV2UI_Write_Function mWrite;
  LV2UI_Controller mController;
  const LV2UI_Touch* mTouch; // null when the host offers no ui:touch
  LV2_Log_Log* mLog;         // null when the host offers no log:log
  LV2_Atom_Forge mForge;
  UiDelegate mDelegate;
  std::unique_ptr<IGraphics> mGui;
  TextField mField;
  std::unique_ptr<FileDialog> mDialog;
  Display* mDisplay = nullptr;
  XErrorCatcher mErrors; // the connection's errors, from its opening until after its closing
  Window mWindow = 0;
  Colormap mColormap = 0;
  XImage* mImage = nullptr;
  std::vector<uint8_t> mPixels;
  bool mDirty = true;
  bool mExposed = false;
  bool mFieldShown = false; // the canvas holds the field's drawing
  Time mLastPressTime = 0;
  int mLastPressX = 0;
  int mLastPressY = 0;
};

LV2UI_Handle Instantiate(const LV2UI_Descriptor*, const char*, const char*,
                         LV2UI_Write_Function write, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features)
{
  LV2_URID_Map* map = nullptr;
  void* parent = nullptr;
  const LV2UI_Resize* resize = nullptr;
  const LV2UI_Touch* touch = nullptr;
  LV2_Log_Log* log = nullptr;
  const LV2_Options_Option* options = nullptr;
  for (int i = 0; features && features[i]; ++i)
  {
    const char* uri = features[i]->URI;
    if (std::strcmp(uri, LV2_URID__map) == 0)
      map = static_cast<LV2_URID_Map*>(features[i]->data);
    else if (std::strcmp(uri, LV2_UI__parent) == 0)
      parent = features[i]->data;
    else if (std::strcmp(uri, LV2_UI__resize) == 0)
      resize = static_cast<const LV2UI_Resize*>(features[i]->data);
    else if (std::strcmp(uri, LV2_UI__touch) == 0)
      touch = static_cast<const LV2UI_Touch*>(features[i]->data);
    else if (std::strcmp(uri, LV2_OPTIONS__options) == 0)
      options = static_cast<const LV2_Options_Option*>(features[i]->data);
    else if (std::strcmp(uri, LV2_LOG__log) == 0)
      log = static_cast<LV2_Log_Log*>(features[i]->data);
  }
  if (!map || !parent || !write)
    return nullptr;

  // The rate makes the delay and latency texts; a host that does not say gets 44100.
  double rate = 0.0;
  const Uris uris(map);
  for (const LV2_Options_Option* o = options; o && o->key; ++o)
    if (o->key == uris.sampleRate && o->value)
    {
      if (o->type == uris.atomFloat && o->size == sizeof(float))
        rate = *static_cast<const float*>(o->value);
      else if (o->type == uris.atomDouble && o->size == sizeof(double))
        rate = *static_cast<const double*>(o->value);
    }

  Ui* ui = new (std::nothrow) Ui(map, write, controller, touch, log, rate);
  if (!ui)
    return nullptr;
  if (!ui->Open(reinterpret_cast<Window>(parent)))
  {
    delete ui;
    return nullptr;
  }
  if (resize)
    resize->ui_resize(resize->handle, kEditorWidth, kEditorHeight);
  *widget = reinterpret_cast<LV2UI_Widget>(ui->GetWindow());
  return ui;
}

void Cleanup(LV2UI_Handle h)
{
  delete static_cast<Ui*>(h);
}

void PortEvent(LV2UI_Handle h, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
  static_cast<Ui*>(h)->PortEvent(port, size, format, buffer);
}

int Idle(LV2UI_Handle h)
{
  return static_cast<Ui*>(h)->Idle() ? 0 : 1;
}

const void* ExtensionData(const char* uri)
{
  static const LV2UI_Idle_Interface idle = {Idle};
  if (std::strcmp(uri, LV2_UI__idleInterface) == 0)
    return &idle;
  return nullptr;
}

const LV2UI_Descriptor kDescriptor = {VORLANE_LV2_URI "ui", Instantiate, Cleanup, PortEvent,
                                      ExtensionData};

} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index)
{
  return index == 0 ? &kDescriptor : nullptr;
}
