/*
 * Turns mouse gestures and typed text into normalised parameter values, and draws the controls
 * that show them. A gesture changes mValue and calls SetDirty(true), which marks the control for
 * redraw and passes the value to the delegate; values coming from the processor use
 * SetDirty(false), so they are never echoed back as edits. The subclasses differ mainly in how a
 * gesture changes mValue and which image frame or text Draw picks. The file selector works
 * differently: it reports a path through FinishSelection and leaves its value to the delegate.
 */
#include "framework/IControl.h"

#include "framework/IGraphics.h"
#include "framework/IEditorDelegate.h"
#include "framework/IParam.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// ---- IControl ---------------------------------------------------------------------------------

IControl::IControl(IEditorDelegate* delegate, const IRECT& rect, int paramIdx, IChannelBlend::EBlendMethod blend)
    : mDelegate(delegate), mRECT(rect), mParamIdx(paramIdx)
{
  mBlend.mMethod = blend;
}

void IControl::OnMouseDown(int, int, const IMouseMod& mod)
{
  if (mod.R)
    PromptUserInput(mRECT);
}

void IControl::OnMouseUp(int, int, const IMouseMod&) {}

void IControl::OnMouseDrag(int, int, int, int, const IMouseMod&) {}

// A negative mDefaultValue means no value has arrived yet, so there is nothing to return to. The
// push happens even when the value already equals the default.
void IControl::OnMouseDblClick(int, int, const IMouseMod&)
{
  if (mDefaultValue >= 0.0)
  {
    mValue = mDefaultValue;
    SetDirty(true);
  }
}

void IControl::OnMouseWheel(int, int, const IMouseMod&, int) {}

bool IControl::Draw(IGraphics*)
{
  return true;
}

void IControl::SetValueFromPlug(double value)
{
  // Only the first value is captured here. A default set beforehand through SetDefaultValue, as
  // IGraphics::InitializeControlsFromPlug does, is not negative and so is kept.
  if (mDefaultValue < 0.0)
    mDefaultValue = value;
  if (mValue != value)
  {
    mValue = value;
    SetDirty(false);
  }
}

void IControl::SetValueFromUserInput(double value)
{
  if (mValue != value)
  {
    mValue = value;
    SetDirty(true);
  }
}

void IControl::SetDirty(bool pushParamToPlug)
{
  mDirty = true;
  // Controls without a parameter (index -1) or a delegate are still redrawn, so callers may ask
  // for a push without checking either.
  if (pushParamToPlug && mDelegate && mParamIdx >= 0)
    mDelegate->SetParameterFromGUI(mParamIdx, mValue);
}

void IControl::TextFromTextEntry(const char* text)
{
  if (!mDelegate || mParamIdx < 0 || !text)
    return;
  // Text that holds no number ("", "-", ".") is no edit: reading it as 0 would silently drop
  // the parameter to its minimum.
  char* end = nullptr;
  // strtod reads the longest leading number and ignores the rest, so "12-3" gives 12. When it
  // reads nothing, end stays at text, which is the test below.
  const double typed = std::strtod(text, &end);
  if (end == text || std::isnan(typed))
    return;
  const IParam* param = mDelegate->EditorParam(mParamIdx);
  // The typed number is in the parameter's own units, while mValue is normalised, so it has to be
  // converted before the push.
  mValue = param->GetNormalized(typed);
  SetDirty(true);
}

void IControl::PromptUserInput(const IRECT& rect)
{
  if (mDisablePrompt || mParamIdx < 0 || !mGraphics)
  {
    // The prompt is off: the value stays, but the processor hears it again.
    SetDirty(true);
    return;
  }
  // The typed text comes back through TextFromTextEntry, either before this call returns or later,
  // depending on which prompt hook the editor has. Nothing after this call may rely on the new
  // value.
  mGraphics->PromptUserInput(this, rect);
}

void IControl::ClampAndPush()
{
  mValue = std::clamp(mValue, 0.0, 1.0);
  SetDirty(true);
}

// ---- IBitmapControl -----------------------------------------------------------------------------

IBitmapControl::IBitmapControl(IEditorDelegate* delegate, int x, int y, int paramIdx, const IBitmap& bitmap,
                               IChannelBlend::EBlendMethod blend)
  : IControl(delegate, IRECT(x, y, x + bitmap.W, y + bitmap.FrameHeight()), paramIdx, blend),
    mBitmap(bitmap)
{
}

IBitmapControl::IBitmapControl(IEditorDelegate* delegate, const IRECT& rect, int paramIdx,
                               const IBitmap& bitmap, IChannelBlend::EBlendMethod blend)
  : IControl(delegate, rect, paramIdx, blend), mBitmap(bitmap)
{
}

int IBitmapControl::FrameForValue() const
{
  return mBitmap.FrameForValue(mValue);
}

bool IBitmapControl::Draw(IGraphics* graphics)
{
  return graphics->DrawBitmap(mBitmap, mRECT, FrameForValue(), &mBlend);
}

// ---- ISwitchControl -----------------------------------------------------------------------------

ISwitchControl::ISwitchControl(IEditorDelegate* delegate, int x, int y, int paramIdx, const IBitmap& bitmap,
                               IChannelBlend::EBlendMethod blend)
  : IBitmapControl(delegate, x, y, paramIdx, bitmap, blend)
{
}

// A right or control click asks for the prompt and leaves the step alone.
void ISwitchControl::OnMouseDown(int, int, const IMouseMod& mod)
{
  if (mod.R || mod.C)
  {
    PromptUserInput(mRECT);
    return;
  }
  // N frames span 0 to 1 in N - 1 steps: three frames give 0, 0.5, 1, and the next click reaches
  // 1.5 and wraps to 0. With a single frame the step is 1, which toggles between 0 and 1 and
  // avoids dividing by zero.
  mValue += mBitmap.N > 1 ? 1.0 / (mBitmap.N - 1) : 1.0;
  // The margin above 1 keeps rounding in the summed steps from wrapping the last frame too early.
  if (mValue > 1.001)
    mValue = 0.0;
  SetDirty(true);
}

// The editor sends a double-click in place of the second press, so it has to step as well, or
// every other click of a fast series would be lost.
void ISwitchControl::OnMouseDblClick(int x, int y, const IMouseMod& mod)
{
  OnMouseDown(x, y, mod);
}

// ---- IContactControl ----------------------------------------------------------------------------

IContactControl::IContactControl(IEditorDelegate* delegate, int x, int y, int paramIdx, const IBitmap& bitmap)
  : ISwitchControl(delegate, x, y, paramIdx, bitmap)
{
}

// Resetting to 0 also prepares the next press, because the inherited OnMouseDown adds a step to
// the current value.
void IContactControl::OnMouseUp(int, int, const IMouseMod&)
{
  mValue = 0.0;
  SetDirty(true);
}

// ---- IKnobControl -------------------------------------------------------------------------------

IKnobControl::IKnobControl(IEditorDelegate* delegate, const IRECT& rect, int paramIdx, EDirection direction,
                           double gearing)
  : IControl(delegate, rect, paramIdx), mDirection(direction), mGearing(gearing)
{
}

void IKnobControl::OnMouseDrag(int, int, int dX, int dY, const IMouseMod& mod)
{
  double gearing = mGearing;
  if (mod.S || mod.C)
    gearing *= 10.0;
  // Screen y grows downwards, so the sign is flipped to make an upward drag raise the value. With
  // a height of 50 and gearing 4 the full range takes 200 pixels, so dY = -10 adds 0.05; with
  // shift or control held it adds 0.005.
  if (mDirection == kVertical)
    mValue += -static_cast<double>(dY) / (static_cast<double>(mRECT.H()) * gearing);
  else
    mValue += static_cast<double>(dX) / (static_cast<double>(mRECT.W()) * gearing);
  ClampAndPush();
}

void IKnobControl::OnMouseWheel(int, int, const IMouseMod& mod, int d)
{
  mValue += (mod.S || mod.C ? 0.001 : 0.01) * d;
  ClampAndPush();
}

// ---- IKnobMultiControl --------------------------------------------------------------------------

IKnobMultiControl::IKnobMultiControl(IEditorDelegate* delegate, int x, int y, int paramIdx,
                                     const IBitmap& bitmap, EDirection direction, double gearing)
  : IKnobControl(delegate, IRECT(x, y, x + bitmap.W, y + bitmap.FrameHeight()), paramIdx, direction,
                 gearing),
    mBitmap(bitmap)
{
}

bool IKnobMultiControl::Draw(IGraphics* graphics)
{
  return graphics->DrawBitmap(mBitmap, mRECT, mBitmap.FrameForValue(mValue), &mBlend);
}

// ---- ITextControl -------------------------------------------------------------------------------

ITextControl::ITextControl(IEditorDelegate* delegate, const IRECT& rect, const IText& text,
                           const char* initial, int textId)
  : IControl(delegate, rect), mStr(initial ? initial : ""), mTextId(textId)
{
  mText = text;
}

void ITextControl::SetTextFromPlug(const char* text)
{
  // Null is treated as empty text, since a std::string cannot be compared with or assigned from a
  // null pointer.
  const char* t = text ? text : "";
  if (mStr != t)
  {
    mStr = t;
    SetDirty(false);
  }
}

bool ITextControl::Draw(IGraphics* graphics)
{
  // Having no text counts as drawn, not as a failure.
  if (mStr.empty())
    return true;
  return graphics->DrawIText(mText, mStr.c_str(), mRECT);
}

// ---- IFileSelectorControl -----------------------------------------------------------------------

IFileSelectorControl::IFileSelectorControl(IEditorDelegate* delegate, const IRECT& rect, int paramIdx,
                                           const IBitmap& bitmap, EFileAction action,
                                           const char* dir, const char* extensions)
  : IControl(delegate, rect, paramIdx),
    mBitmap(bitmap),
    mAction(action),
    mDir(dir ? dir : ""),
    mExtensions(extensions ? extensions : "")
{
}

void IFileSelectorControl::OnMouseDown(int, int, const IMouseMod&)
{
  // Cleared before the dialog opens, so a cancelled dialog leaves no earlier choice behind for the
  // delegate to read.
  mFile.clear();
  mState = kFSSelecting;
  SetDirty(false);
  const std::string startDir = mDir.empty() ? std::string(kNoFolderYet) : mDir;
  // A dialog that does not hold up the editor thread finishes the selection when it closes.
  if (mGraphics && mGraphics->StartFileDialog(startDir, mExtensions,
                                              [this](bool chosen, const std::string& path) {
                                                // Runs after OnMouseDown has returned if the dialog
                                                // closes later, so this control must still exist
                                                // then. IGraphics holds the editor mutex around the
                                                // call.
                                                FinishSelection(chosen ? path : std::string());
                                              }))
    return;
  std::string chosen;
  if (!mGraphics || !mGraphics->PromptForFile(startDir, mExtensions, &chosen))
    chosen.clear();
  FinishSelection(chosen);
}

// Both dialog paths end here. A cancelled dialog leaves mDir alone, so the next one starts in the
// same folder.
void IFileSelectorControl::FinishSelection(const std::string& chosen)
{
  if (!chosen.empty())
  {
    mFile = chosen;
    const size_t slash = chosen.find_last_of('/');
    // The slash is kept: "/a/b.wav" gives "/a/". A bare file name gives an empty folder, and the
    // next dialog then starts at kNoFolderYet.
    mDir = slash == std::string::npos ? std::string() : chosen.substr(0, slash + 1);
  }
  mState = kFSDone;
  // Redraws without pushing mValue, because the delegate changes the parameter itself in
  // FileChosenFromGUI.
  SetDirty(false);
  // Chosen or cancelled, the delegate hears of it: it flips the parameter, and this control's
  // value with it, so that the processor looks at the selection.
  if (mDelegate && mParamIdx >= 0)
    mDelegate->FileChosenFromGUI(mParamIdx, mFile);
}

bool IFileSelectorControl::Draw(IGraphics* graphics)
{
  // Invisible over the background except while its dialog is open.
  if (mState != kFSSelecting)
    return true;
  return graphics->DrawBitmap(mBitmap, mRECT, 1, nullptr);
}
