/*
 * Turns a Delay parameter like an ordinary knob until it is pressed with Alt, which measures the
 * lag between the files of two paired slots and sets delays and phase from it. That press raises a
 * flag that holds drags back until the release. Values, rate and file paths are read through the
 * delegate, and nothing is sent before the checks have passed, so a failed alignment leaves the
 * settings alone.
 */
#include "editor/IDelayKnobControl.h"

#include "framework/IEditorDelegate.h"
#include "framework/IGraphics.h"
#include "framework/IParam.h"
#include "irfiles/Align.h"
#include "params/PairAlignment.h"
#include "params/ParamTable.h"
#include "params/Texts.h"

#include <cmath>

IDelayKnobControl::IDelayKnobControl(IEditorDelegate* delegate, int x, int y, int slot,
                                     const IBitmap& bitmap)
  : IKnobMultiControl(delegate, x, y, kDelay1 + slot, bitmap), mSlot(slot)
{
}

void IDelayKnobControl::OnMouseDown(int x, int y, const IMouseMod& mod)
{
  // Set on every press, so an ordinary press also clears a flag left standing by a release that
  // never came.
  mAligning = mod.A && mod.L;
  if (mAligning)
  {
    AlignToPartner();
    return;
  }
  IKnobMultiControl::OnMouseDown(x, y, mod);
}

void IDelayKnobControl::OnMouseDrag(int x, int y, int dX, int dY, const IMouseMod& mod)
{
  if (!mAligning)
    IKnobMultiControl::OnMouseDrag(x, y, dX, dY, mod);
}

void IDelayKnobControl::OnMouseUp(int x, int y, const IMouseMod& mod)
{
  mAligning = false;
  IKnobMultiControl::OnMouseUp(x, y, mod);
}

void IDelayKnobControl::OnMouseDblClick(int x, int y, const IMouseMod& mod)
{
  if (mod.A && mod.L)
    OnMouseDown(x, y, mod);
  else
    IKnobMultiControl::OnMouseDblClick(x, y, mod);
}

bool IDelayKnobControl::AlignToPartner()
{
  if (!mDelegate || !mGraphics)
    return false;
  // Flipping the lowest bit pairs 0 with 1, 2 with 3 and 4 with 5.
  const int partner = mSlot ^ 1;
  const std::string reference = mDelegate->EditorChosenFile(kFileSelector1 + partner);
  const std::string other = mDelegate->EditorChosenFile(kFileSelector1 + mSlot);
  const double rate = mDelegate->EditorSampleRate();
  if (reference.empty() || other.empty() || !(rate > 0.0))
    return false;

  // The IRs as long as the slots keep them at the Latency setting shown.
  const auto valueOf = [this](int idx) {
    return mDelegate->EditorParam(idx)->GetNonNormalized(mDelegate->EditorControlValue(idx));
  };
  const int fftSize = FftSizeForRate(rate);
  const double block = LatencyBlockLength(static_cast<int>(std::lround(valueOf(kLatency))));
  IRAlignment a;
  int failed = 0;
  std::string why;
  // The kept length is the FFT size less one block, and a block of 0 counts as 64.
  if (!AlignIRFiles(reference, other, rate, fftSize, fftSize - static_cast<int64_t>(block > 0 ? block : 64),
                    &a, &failed, &why))
    return false;
  const PairAlignment pair = AlignPair(a.lagSamples, a.inverted, valueOf(kPhase1 + partner), rate);
  if (!pair.inRange)
    return false;
  // Both delays are sent, so an old one cannot add to the lag; the partner's phase stays and only
  // this slot's may turn.
  Send(kDelay1 + partner, pair.firstValue);
  Send(kDelay1 + mSlot, pair.secondValue);
  Send(kPhase1 + mSlot, pair.secondPhase);
  return true;
}

void IDelayKnobControl::Send(int paramIdx, double value)
{
  IControl* control = paramIdx == mParamIdx ? this : mGraphics->FindControlForParam(paramIdx);
  if (!control)
    return;
  const double normalized = mDelegate->EditorParam(paramIdx)->GetNormalized(value);
  // An unchanged value opens no gesture, so the host is told of no empty edit.
  if (control->GetValue() == normalized)
    return;
  const bool own = control == this;
  if (!own)
    mDelegate->BeginInformHostOfParamChange(paramIdx);
  control->SetValueFromUserInput(normalized);
  if (!own)
    mDelegate->EndInformHostOfParamChange(paramIdx);
}
