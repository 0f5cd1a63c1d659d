#pragma once
// Editor controls. A control shows a normalised value for its parameter (if it has one) and sends
// the user's edits to its delegate (the processor, or whatever feeds an editor running apart
// from it). Controls are created and used on the editor thread; the processor feeds them only
// while it holds its mutex.

#include "framework/IGraphicsTypes.h"

#include <string>

class IEditorDelegate;
class IGraphics;

class IControl
{
public:
  IControl(IEditorDelegate* delegate, const IRECT& rect, int paramIdx = -1,
           IChannelBlend::EBlendMethod blend = IChannelBlend::kBlendNone);
  virtual ~IControl() = default;

  virtual void OnMouseDown(int x, int y, const IMouseMod& mod);
  virtual void OnMouseUp(int x, int y, const IMouseMod& mod);
  virtual void OnMouseDrag(int x, int y, int dX, int dY, const IMouseMod& mod);
  virtual void OnMouseDblClick(int x, int y, const IMouseMod& mod);
  virtual void OnMouseWheel(int x, int y, const IMouseMod& mod, int d);

  // Draws into the editor's canvas; returns false when nothing could be drawn.
  virtual bool Draw(IGraphics* graphics);

  // The framework's value for this control (from the host, the processor or AttachGraphics).
  // The first value a control ever receives becomes its default value.
  virtual void SetValueFromPlug(double value);
  // Takes the value and pushes it like a user gesture, only when it differs from the current one.
  virtual void SetValueFromUserInput(double value);
  // What a double-click returns to (negative: none).
  void SetDefaultValue(double value) { mDefaultValue = value; }
  // Marks for redraw; with push, sends the current value to the processor as a user gesture
  // would, whether or not it changed.
  virtual void SetDirty(bool pushParamToPlug = true);
  virtual void SetClean() { mDirty = false; }
  virtual bool IsDirty() const { return mDirty; }
  // Text typed into the value prompt, in the parameter's own units.
  virtual void TextFromTextEntry(const char* text);
  virtual bool IsHit(int x, int y) const { return mRECT.Contains(x, y); }

  void Hide(bool hide) { mHide = hide; SetDirty(false); }
  bool IsHidden() const { return mHide; }
  void GrayOut(bool gray) { mGrayed = gray; SetDirty(false); }

  int ParamIdx() const { return mParamIdx; }
  const IRECT& GetRECT() const { return mRECT; }
  double GetValue() const { return mValue; }
  double GetDefaultValue() const { return mDefaultValue; }
  const IText& GetText() const { return mText; }
  int GetTextEntryLength() const { return mTextEntryLength; }
  bool IsPromptDisabled() const { return mDisablePrompt; }
  void SetGraphics(IGraphics* graphics) { mGraphics = graphics; }

protected:
  // Asks the editor for the value prompt over rect; disabled prompts leave the value as it is
  // and pass it on again.
  void PromptUserInput(const IRECT& rect);
  // Keeps the value in [0, 1] and hands it to the processor.
  void ClampAndPush();

  IEditorDelegate* mDelegate;
  IGraphics* mGraphics = nullptr;
  IRECT mRECT;
  int mParamIdx;
  IChannelBlend mBlend;
  IText mText;
  double mValue = 0.0;
  double mDefaultValue = -1.0;
  int mTextEntryLength = 7;
  bool mDisablePrompt = true;
  bool mDirty = true;
  bool mHide = false;
  bool mGrayed = false;
};

// An image frame chosen from the value.
class IBitmapControl : public IControl
{
public:
  IBitmapControl(IEditorDelegate* delegate, int x, int y, int paramIdx, const IBitmap& bitmap,
                 IChannelBlend::EBlendMethod blend = IChannelBlend::kBlendNone);
  IBitmapControl(IEditorDelegate* delegate, const IRECT& rect, int paramIdx, const IBitmap& bitmap,
                 IChannelBlend::EBlendMethod blend = IChannelBlend::kBlendNone);
  bool Draw(IGraphics* graphics) override;
  const IBitmap& GetBitmap() const { return mBitmap; }
  int FrameForValue() const;

protected:
  IBitmap mBitmap;
};

// A click steps through the frames and wraps to the first.
class ISwitchControl : public IBitmapControl
{
public:
  ISwitchControl(IEditorDelegate* delegate, int x, int y, int paramIdx, const IBitmap& bitmap,
                 IChannelBlend::EBlendMethod blend = IChannelBlend::kBlendNone);
  void OnMouseDown(int x, int y, const IMouseMod& mod) override;
  void OnMouseDblClick(int x, int y, const IMouseMod& mod) override;
};

// A momentary button: 1 while pressed, 0 on release.
class IContactControl : public ISwitchControl
{
public:
  IContactControl(IEditorDelegate* delegate, int x, int y, int paramIdx, const IBitmap& bitmap);
  void OnMouseUp(int x, int y, const IMouseMod& mod) override;
};

class IKnobControl : public IControl
{
public:
  enum EDirection { kVertical, kHorizontal };
  IKnobControl(IEditorDelegate* delegate, const IRECT& rect, int paramIdx, EDirection direction = kVertical,
               double gearing = 4.0);
  void OnMouseDrag(int x, int y, int dX, int dY, const IMouseMod& mod) override;
  void OnMouseWheel(int x, int y, const IMouseMod& mod, int d) override;

protected:
  EDirection mDirection;
  double mGearing;
};

// A knob drawn from a multi-frame image, one frame per value step.
class IKnobMultiControl : public IKnobControl
{
public:
  IKnobMultiControl(IEditorDelegate* delegate, int x, int y, int paramIdx, const IBitmap& bitmap,
                    EDirection direction = kVertical, double gearing = 4.0);
  bool Draw(IGraphics* graphics) override;
  const IBitmap& GetBitmap() const { return mBitmap; }

protected:
  IBitmap mBitmap;
};

// A line of text that only the processor writes. A text id lets the processor find it.
class ITextControl : public IControl
{
public:
  ITextControl(IEditorDelegate* delegate, const IRECT& rect, const IText& text, const char* initial = "",
               int textId = -1);
  int TextId() const { return mTextId; }
  // Replaces the text; marks for redraw only when it differs.
  void SetTextFromPlug(const char* text);
  const std::string& GetTextForPlug() const { return mStr; }
  bool Draw(IGraphics* graphics) override;

protected:
  std::string mStr;
  int mTextId;
};

// A button that opens the host's open-file dialog and tells its delegate what was chosen. It
// remembers the folder of the last choice, where its next dialog starts.
class IFileSelectorControl : public IControl
{
public:
  enum EFileAction { kFileOpen, kFileSave };
  enum EFileSelectorState { kFSNone, kFSSelecting, kFSDone };

  IFileSelectorControl(IEditorDelegate* delegate, const IRECT& rect, int paramIdx, const IBitmap& bitmap,
                       EFileAction action, const char* dir = "", const char* extensions = "");
  void OnMouseDown(int x, int y, const IMouseMod& mod) override;
  bool Draw(IGraphics* graphics) override;

  // What the last dialog of this control returned (empty when cancelled).
  void GetLastSelectedFileForPlug(std::string* path) const { *path = mFile; }
  const std::string& GetLastSelectedDirForPlug() const { return mDir; }
  // The folder the next dialog starts in (a file the slot holds now, chosen elsewhere).
  void SetDir(const std::string& dir) { mDir = dir; }
  const std::string& GetExtensions() const { return mExtensions; }
  EFileSelectorState GetState() const { return mState; }

protected:
  // The dialog closed with chosen (empty: cancelled).
  void FinishSelection(const std::string& chosen);

  IBitmap mBitmap;
  EFileAction mAction;
  std::string mFile;
  std::string mDir;
  std::string mExtensions;
  EFileSelectorState mState = kFSNone;
};
