// What every parameter change does to the processor: the engine's working members, the value
// texts in the editor, and the solo rule that ties the slots together. The file, link and
// stepping parameters are handled in SlotFiles.cpp.

#include "shell/Vorlane.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

void ShowText(ITextControl* control, const char* text)
{
  if (control)
    control->SetTextFromPlug(text);
}

// The two-way texts are written first as the off case, then overwritten when the on case holds.
void ShowTwoWay(ITextControl* control, bool second, const char* first, const char* secondText)
{
  ShowText(control, first);
  if (second)
    ShowText(control, secondText);
}

bool InFamily(int idx, int first)
{
  return idx >= first && idx < first + kNumSlots;
}

} // namespace

void Vorlane::OnParamChange(int paramIdx)
{
  IMutexLock lock(mMutex);
  if (paramIdx < 0 || paramIdx >= kNumParams)
    return;

  // Every use of the value goes through single precision, so a host's 0.001 is just above the
  // high-pass threshold and a 0.3 pan shows 39, not 40.
  const float v = static_cast<float>(GetParam(paramIdx)->Value());
  const double d = v;
  char text[64];

  if (InFamily(paramIdx, kFileSelector1))
  {
    OnFileSelectorChange(paramIdx - kFileSelector1 + 1);
  }
  else if (paramIdx >= kLink12 && paramIdx <= kLink56)
  {
    OnLinkChange(paramIdx - kLink12 + 1, v);
  }
  else if (InFamily(paramIdx, kPhase1))
  {
    const int s = paramIdx - kPhase1;
    mPhaseSign[s] = v < 0.5f ? +1 : -1;
    ShowTwoWay(mPhaseText[s], v >= 0.5f, "NORM", "INV");
  }
  else if (InFamily(paramIdx, kVolume1))
  {
    mVolume[paramIdx - kVolume1] = d;
  }
  else if (InFamily(paramIdx, kPan1))
  {
    const int s = paramIdx - kPan1;
    mPanValue[s] = d;
    // Centre leaves both sides at full gain; each side only ever loses gain.
    mPanGainR[s] = v <= 0.5f ? 2.0 * d : 1.0;
    mPanGainL[s] = v >= 0.5f ? 2.0 - 2.0 * d : 1.0;
    std::strcpy(text, "<C>");
    const int percent = static_cast<int>(std::fabs(100.0 - 200.0 * d));
    if (d < 0.5)
      std::snprintf(text, sizeof(text), "%d %%L", percent);
    else if (d > 0.5)
      std::snprintf(text, sizeof(text), "%d %%R", percent);
    ShowText(mPanText[s], text);
  }
  else if (InFamily(paramIdx, kHPF1))
  {
    const int s = paramIdx - kHPF1;
    mHPFValue[s] = d;
    mHPFFreq[s] = static_cast<double>(v * 990.0f + 10.0f);
    mHPFOn[s] = d <= 0.001 ? 0 : 1;
    if (d <= 0.0)
      std::strcpy(text, "OFF");
    else
      std::snprintf(text, sizeof(text), "%d Hz", static_cast<int>(mHPFFreq[s]));
    ShowText(mHPFText[s], text);
  }
  else if (InFamily(paramIdx, kLPF1))
  {
    const int s = paramIdx - kLPF1;
    mLPFValue[s] = d;
    mLPFFreq[s] = static_cast<double>(v * 11000.0f + 1000.0f);
    mLPFOn[s] = d >= 0.999 ? 0 : 1;
    if (d >= 1.0)
      std::strcpy(text, "OFF");
    else
      std::snprintf(text, sizeof(text), "%4.1f kHz", 0.001 * mLPFFreq[s]);
    ShowText(mLPFText[s], text);
  }
  else if (InFamily(paramIdx, kBypass1))
  {
    const int s = paramIdx - kBypass1;
    if (v >= 0.5f)
    {
      mSlotActive[s] = 1;
    }
    else
    {
      mSlotActive[s] = 0;
      // An inactive slot's block is no longer computed but its output is still mixed, so the
      // buffers must hold silence from now on.
      const size_t n = static_cast<size_t>(mFFTSize);
      if (mOverlap[s])
        std::memset(mOverlap[s], 0, n * sizeof(double));
      if (mSlotOut[s])
        std::memset(mSlotOut[s], 0, n * sizeof(double));
    }
  }
  else if (InFamily(paramIdx, kDelay1))
  {
    const int s = paramIdx - kDelay1;
    mDelaySamples[s] = static_cast<int64_t>(static_cast<double>(mMaxDelaySamples) * d);
    std::snprintf(text, sizeof(text), "%d smp", static_cast<int>(mDelaySamples[s]));
    ShowText(mDelayText[s], text);
  }
  else if (InFamily(paramIdx, kChannel1))
  {
    const int s = paramIdx - kChannel1;
    const bool right = v >= 0.5f;
    mUseLeft[s] = right ? 0 : 1;
    mUseRight[s] = right ? 2 : 0;
    ShowTwoWay(mChannelText[s], right, "LEFT", "RIGHT");
  }
  else if (InFamily(paramIdx, kSolo1))
  {
    OnSoloChange(paramIdx - kSolo1, v, d);
  }
  else if (paramIdx == kLatency)
  {
    mLatencyDirty = 1;
    static const double kBlockLengths[] = {64.0, 128.0, 256.0, 512.0};
    const int k = static_cast<int>(d);
    if (k >= 0 && k <= 3)
      mLatencySamples = kBlockLengths[k];
    std::snprintf(text, sizeof(text), "%4.1f ms", 1000.0 * mLatencySamples / GetSampleRate());
    ShowText(mLatencyText, text);
    SetLatency();
  }
  else if (paramIdx == kOutput)
  {
    mOutputGain = d;
  }
  else if (paramIdx == kGlobalBypass)
  {
    mGlobalOn = v >= 0.5f ? 1 : 0;
    ShowTwoWay(mGlobalBypassText, v >= 0.5f, "OFF", "ON");
  }
  else if (InFamily(paramIdx, kNext1))
  {
    if (v > 0.5f)
      StepFile(paramIdx - kNext1 + 1, +1);
  }
  else if (InFamily(paramIdx, kPrevious1))
  {
    if (v > 0.5f)
      StepFile(paramIdx - kPrevious1 + 1, -1);
  }

  if (mGUI)
    mGUI->SetAllControlsDirty();
}

// With a slot soloed exactly the soloed slots are heard; with none, all are.
void Vorlane::OnSoloChange(int s, float v, double d)
{
  mSoloValue[s] = d;
  if (v > 0.5f)
  {
    mAudible[s] = 1;
    for (int o = 0; o < kNumSlots; ++o)
      if (o != s && mSoloValue[o] < 0.5)
        mAudible[o] = 0;
    return;
  }
  double othersSoloed = 0.0;
  for (int o = 0; o < kNumSlots; ++o)
    if (o != s)
      othersSoloed += mSoloValue[o];
  if (othersSoloed >= 0.5)
  {
    mAudible[s] = 0;
    return;
  }
  for (int o = 0; o < kNumSlots; ++o)
    if (o != s)
      mAudible[o] = 1;
}
