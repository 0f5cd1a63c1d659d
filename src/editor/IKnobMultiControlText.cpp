/*
 * Splits its rectangle between a knob image at the top left and a value strip at the bottom, and
 * lets the position of a press decide between typing a value and turning the knob. Both the frame
 * and the text are worked out afresh at each draw.
 */
#include "editor/IKnobMultiControlText.h"

#include "framework/IGraphics.h"
#include "framework/IEditorDelegate.h"
#include "framework/IParam.h"

namespace {

constexpr int kValueStripHeight = 20;

} // namespace

IKnobMultiControlText::IKnobMultiControlText(IEditorDelegate* delegate, const IRECT& rect, int paramIdx,
                                             const IBitmap& bitmap, const IText& text)
  : IKnobControl(delegate, rect, paramIdx, kVertical, 4.0),
    mValueRECT(rect.L, rect.B - kValueStripHeight, rect.R, rect.B),
    mKnobRECT(rect.L, rect.T, rect.L + bitmap.W, rect.T + bitmap.FrameHeight()),
    mBitmap(bitmap)
{
  mText = text;
  mDisablePrompt = false;
}

int IKnobMultiControlText::FrameForValue() const
{
  return mBitmap.FrameForValue(mValue);
}

bool IKnobMultiControlText::Draw(IGraphics* graphics)
{
  graphics->DrawBitmap(mBitmap, mKnobRECT, FrameForValue(), &mBlend);
  char text[24];
  mDelegate->EditorParam(mParamIdx)->GetDisplayForHost(text, sizeof text);
  // With no text to print, the knob alone counts as a full draw.
  if (text[0] == '\0')
    return true;
  return graphics->DrawIText(mText, text, mValueRECT);
}

void IKnobMultiControlText::OnMouseDown(int x, int y, const IMouseMod& mod)
{
  if (!mValueRECT.Empty() && mValueRECT.Contains(x, y))
  {
    PromptUserInput(mValueRECT);
    return;
  }
  // No movement, but the processor hears the value again.
  OnMouseDrag(x, y, 0, 0, mod);
}

void IKnobMultiControlText::OnMouseDblClick(int, int, const IMouseMod&)
{
  // A negative default means there is none to restore.
  if (mDefaultValue >= 0.0)
  {
    mValue = mDefaultValue;
    SetDirty(true);
  }
}
