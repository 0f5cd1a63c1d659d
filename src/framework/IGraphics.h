#pragma once
// The editor: a fixed-size canvas, a background and the controls in attach order. Windows,
// event loops and dialogs belong to a host binding, which fills the hooks below; without a hook
// the editor behaves as if the user cancelled.

#include "framework/IControl.h"
#include "framework/IEditorDelegate.h"
#include "framework/IGraphicsTypes.h"
#include "framework/IMutex.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class IEditorDelegate;

// What a file selector passes as its dialog's folder until it has one of its own.
constexpr const char kNoFolderYet[] = "~/Desktop";

class IGraphics : public IEditorView
{
public:
  // refreshFPS 0 means the framework's default of 25 redraws per second.
  // delegate is the processor the editor shows (or what feeds an editor apart from it); null
  // for a tool that only draws.
  IGraphics(IEditorDelegate* delegate, int width, int height, int refreshFPS = 0);
  ~IGraphics() override;

  int Width() const { return mWidth; }
  int Height() const { return mHeight; }
  int FPS() const { return mFPS; }
  IEditorDelegate* GetDelegate() const { return mDelegate; }

  // Where images are looked up: the bundle identifier names the resource folder.
  void SetBundleID(const char* id) { mBundleID = id ? id : ""; }
  const std::string& GetBundleID() const { return mBundleID; }

  // Decodes a PNG resource once; an unknown or unreadable image gives an empty bitmap.
  IBitmap LoadIBitmap(int id, const char* name, int nStates = 1);
  void AttachBackground(int id, const char* name);
  // Takes ownership; returns the control's index.
  int AttachControl(IControl* control);

  int NControls() const { return static_cast<int>(mControls.size()); }
  IControl* GetControl(int idx) const { return mControls[static_cast<size_t>(idx)].get(); }
  IControl* GetBackground() const { return mBackground.get(); }
  // The last attached control bound to paramIdx, or null.
  IControl* FindControlForParam(int paramIdx) const;

  // The processor changed a parameter: every control bound to it takes the normalised value.
  void SetParameterFromPlug(int paramIdx, double value, bool normalized) override;
  // The text control with this text id shows text.
  void SetTextFromPlug(int textId, const char* text) override;
  void SetAllControlsDirty() override;
  // Every control takes the value its delegate says it shows; what a double-click returns to is
  // the parameter's default.
  void InitializeControlsFromPlug() override;

  // Drawing into the canvas (RGBA, 8 bits a channel, rows top to bottom).
  bool DrawBitmap(const IBitmap& bitmap, const IRECT& rect, int frame, const IChannelBlend* blend);
  bool DrawIText(const IText& text, const char* str, const IRECT& rect);
  // The width DrawIText gives str, in whole pixels (0 when no font is found).
  int MeasureIText(const IText& text, const char* str);
  // Lays color over rect (clipped to the canvas) through its alpha.
  void FillIRect(const IColor& color, const IRECT& rect);
  // Draws the background and every visible control in attach order.
  void DrawAll();
  // Draws only what changed since the last drawing: the rectangles of dirty controls and of those
  // marked with Invalidate, each painted again from the background up with every control over
  // it, so the canvas ends as DrawAll would leave it. Returns those rectangles, inside the
  // canvas and not overlapping (none: nothing changed).
  std::vector<IRECT> DrawDirty();
  // The next DrawDirty paints rect again (a binding drew something of its own over it).
  void Invalidate(const IRECT& rect);
  const std::vector<uint8_t>& Canvas() const { return mCanvas; }
  bool WritePNG(const char* path) const;

  // Mouse events in editor pixels; the control hit last in attach order receives them.
  // Editor thread. Every event, DrawAll and WritePNG hold the delegate's mutex for their run, so
  // a gesture never interleaves with the processor writing controls from another thread; the
  // mutex is let go while a dialog or prompt hook waits for the user. A press begins a gesture on
  // the control's parameter and the release ends it.
  void OnMouseDown(int x, int y, const IMouseMod& mod);
  void OnMouseUp(int x, int y, const IMouseMod& mod);
  void OnMouseDrag(int x, int y, const IMouseMod& mod);
  // A double-click comes in place of the second press (down, up, double-click, up).
  void OnMouseDblClick(int x, int y, const IMouseMod& mod);
  void OnMouseWheel(int x, int y, const IMouseMod& mod, int d);
  IControl* ControlAt(int x, int y) const;

  // Hooks a host binding fills.
  // Open-file dialog: starts in dir (kNoFolderYet until the control has a folder), lists the
  // space-separated extensions; returns true and fills path when the user chose a file.
  std::function<bool(const std::string& dir, const std::string& extensions, std::string* path)>
    mFileDialogHook;
  // Value prompt over rect in the given text style, pre-filled with text; returns true and
  // fills typed when the user finished editing.
  std::function<bool(const IRECT& rect, const IText& style, const std::string& prefill,
                     int maxChars, const std::string& allowed, std::string* typed)>
    mPromptHook;
  // The same two for a binding that must not hold up its thread while the user decides: the hook
  // opens the dialog or the field and returns at once; the binding calls done later on the
  // editor thread, outside any event, at most once (or never, when the editor closes first).
  // Filled, they are used in place of the waiting hooks above.
  using FileDialogDone = std::function<void(bool chosen, const std::string& path)>;
  std::function<void(const std::string& dir, const std::string& extensions, FileDialogDone done)>
    mFileDialogStartHook;
  using PromptDone = std::function<void(bool finished, const std::string& typed)>;
  std::function<void(const IRECT& rect, const IText& style, const std::string& prefill,
                     int maxChars, const std::string& allowed, PromptDone done)>
    mPromptStartHook;
  // Something changed and the window should be redrawn.
  std::function<void()> mRedrawHook;

  // Used by controls.
  bool PromptForFile(const std::string& dir, const std::string& extensions, std::string* path);
  // With a start hook, opens the dialog and returns true; done runs later holding the editor's
  // mutex, then asks for a redraw.
  bool StartFileDialog(const std::string& dir, const std::string& extensions, FileDialogDone done);
  void PromptUserInput(IControl* control, const IRECT& rect);

private:
  // A press (or a double-click, which stands in for one) takes the mouse: drags and the release
  // go to the control hit, wherever the mouse moves.
  IControl* CaptureAt(int x, int y);
  // The delegate's mutex; an editor without one (a tool drawing images) has its own.
  IMutex& EditorMutex() const;

  IEditorDelegate* mDelegate;
  mutable IMutex mOwnMutex;
  int mWidth;
  int mHeight;
  int mFPS;
  std::string mBundleID;
  std::unique_ptr<IControl> mBackground;
  std::vector<std::unique_ptr<IControl>> mControls;
  std::vector<uint8_t> mCanvas;
  // Drawing stays inside it: the whole canvas, or the rectangle DrawDirty is painting.
  IRECT mClip;
  std::vector<IRECT> mInvalid;
  IControl* mMouseCapture = nullptr;
  int mMouseX = 0;
  int mMouseY = 0;
};

// The folder of the editor's images: $VORLANE_RESOURCES when set, else resources/img beside the
// module that holds this code (a plug-in bundle), else the folder given at build time.
std::string ResourceFolder();
// Where the editor finds an image. name is the path used by the layout; only its last
// component, which must end in .png, is looked up.
std::string ResourcePathFor(const std::string& bundleID, const char* name);
