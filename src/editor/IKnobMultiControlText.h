#pragma once
// A knob drawn from a multi-frame image with its parameter's value printed in a strip along
// the bottom; clicking the strip opens the value prompt, double-clicking restores the default.

#include "framework/IControl.h"

class IKnobMultiControlText : public IKnobControl
{
public:
  IKnobMultiControlText(IEditorDelegate* delegate, const IRECT& rect, int paramIdx, const IBitmap& bitmap,
                        const IText& text);

  bool Draw(IGraphics* graphics) override;
  void OnMouseDown(int x, int y, const IMouseMod& mod) override;
  void OnMouseDblClick(int x, int y, const IMouseMod& mod) override;

  const IRECT& ValueRECT() const { return mValueRECT; }
  const IRECT& KnobRECT() const { return mKnobRECT; }
  // The knob frame the current value selects, 1..N.
  int FrameForValue() const;

private:
  IRECT mValueRECT;
  IRECT mKnobRECT;
  IBitmap mBitmap;
};
