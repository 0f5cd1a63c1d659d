#pragma once
// A slot's Delay knob. An Alt-click lines the slot up with its pair partner (slots 1&2, 3&4,
// 5&6, linked or not): the IRs the two slots play are correlated as the slots hold them, the
// earlier one's Delay makes up the lag, and this slot's Phase turns when its IR matches the
// partner's better inverted. The changes go out as the user's own edits, each inside a gesture,
// so the host records them and can undo them. Anything else is an ordinary knob.

#include "framework/IControl.h"

class IDelayKnobControl : public IKnobMultiControl
{
public:
  IDelayKnobControl(IEditorDelegate* delegate, int x, int y, int slot, const IBitmap& bitmap);
  void OnMouseDown(int x, int y, const IMouseMod& mod) override;
  // While an Alt-press holds the button, the pointer's wobble leaves the knob where the alignment
  // put it, and an Alt-press that comes as a double-click aligns again rather than returning
  // the knob to its default.
  void OnMouseDrag(int x, int y, int dX, int dY, const IMouseMod& mod) override;
  void OnMouseUp(int x, int y, const IMouseMod& mod) override;
  void OnMouseDblClick(int x, int y, const IMouseMod& mod) override;

  // The alignment of this slot to its partner, sent through the editor's controls; false (and
  // nothing sent) when a slot has no file that loads or the lag is beyond the Delay range.
  // Editor thread, EditorMutex() held: it reads both files, a few milliseconds' work.
  bool AlignToPartner();

private:
  // The control of paramIdx takes value, as a drag would set it, inside a gesture of its own
  // unless it is this one (whose gesture the press began).
  void Send(int paramIdx, double value);

  int mSlot;
  bool mAligning = false; // the button went down with Alt
};
