// What every parameter change does to the processor: the engine's settings, the value texts, and
// the solo rule that ties the slots together. The file, link and stepping parameters are handled
// in SlotFiles.cpp.

#include "shell/Vorlane.h"

#include <cstdint>

namespace {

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
    mEngine.EditSettings().slots[s].phaseSign = v < 0.5f ? +1.0 : -1.0;
    ShowText(TextLine::Phase, s, PhaseText(v));
  }
  else if (InFamily(paramIdx, kVolume1))
  {
    mEngine.EditSettings().slots[paramIdx - kVolume1].volume = d;
  }
  else if (InFamily(paramIdx, kPan1))
  {
    const int s = paramIdx - kPan1;
    SlotSettings& slot = mEngine.EditSettings().slots[s];
    // Centre leaves both sides at full gain; each side only ever loses gain.
    slot.panGainR = v <= 0.5f ? 2.0 * d : 1.0;
    slot.panGainL = v >= 0.5f ? 2.0 - 2.0 * d : 1.0;
    ShowText(TextLine::Pan, s, PanText(d));
  }
  else if (InFamily(paramIdx, kHPF1))
  {
    const int s = paramIdx - kHPF1;
    SlotSettings& slot = mEngine.EditSettings().slots[s];
    slot.highPassHz = HighPassCutoff(v);
    slot.highPassOn = !(d <= 0.001);
    ShowText(TextLine::HighPass, s, HighPassText(d, slot.highPassHz));
  }
  else if (InFamily(paramIdx, kLPF1))
  {
    const int s = paramIdx - kLPF1;
    SlotSettings& slot = mEngine.EditSettings().slots[s];
    slot.lowPassHz = LowPassCutoff(v);
    slot.lowPassOn = !(d >= 0.999);
    ShowText(TextLine::LowPass, s, LowPassText(d, slot.lowPassHz));
  }
  else if (InFamily(paramIdx, kBypass1))
  {
    const int s = paramIdx - kBypass1;
    const bool on = v >= 0.5f;
    mEngine.EditSettings().slots[s].active = on;
    // An inactive slot's block is no longer computed but its output is still mixed, so its
    // buffers must hold silence from now on.
    if (!on)
      mEngine.ClearSlot(s);
  }
  else if (InFamily(paramIdx, kDelay1))
  {
    const int s = paramIdx - kDelay1;
    const int64_t samples = static_cast<int64_t>(static_cast<double>(mMaxDelaySamples) * d);
    mEngine.EditSettings().slots[s].delaySamples = samples;
    ShowText(TextLine::Delay, s, DelayText(samples));
  }
  else if (InFamily(paramIdx, kChannel1))
  {
    const int s = paramIdx - kChannel1;
    mEngine.EditSettings().slots[s].input = v >= 0.5f ? InputSource::Right : InputSource::Left;
    ShowText(TextLine::Channel, s, ChannelText(v));
  }
  else if (InFamily(paramIdx, kSolo1))
  {
    OnSoloChange(paramIdx - kSolo1, v, d);
  }
  else if (paramIdx == kLatency)
  {
    const double block = LatencyBlockLength(static_cast<int>(d));
    if (block > 0.0)
      mLatencySamples = block;
    ShowText(TextLine::Latency, 0, LatencyText(mLatencySamples, GetSampleRate()));
    SetLatency();
  }
  else if (paramIdx == kOutput)
  {
    mEngine.EditSettings().outputLevel = d;
  }
  else if (paramIdx == kGlobalBypass)
  {
    mEngine.EditSettings().globalOn = v >= 0.5f;
    ShowText(TextLine::GlobalBypass, 0, GlobalBypassText(v));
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

  RedrawEditor();
}

// With a slot soloed exactly the soloed slots are heard; with none, all are.
void Vorlane::OnSoloChange(int s, float v, double d)
{
  EngineSettings& settings = mEngine.EditSettings();
  mSoloValue[s] = d;
  if (v > 0.5f)
  {
    settings.slots[s].audible = true;
    for (int o = 0; o < kNumSlots; ++o)
      if (o != s && mSoloValue[o] < 0.5)
        settings.slots[o].audible = false;
    return;
  }
  double othersSoloed = 0.0;
  for (int o = 0; o < kNumSlots; ++o)
    if (o != s)
      othersSoloed += mSoloValue[o];
  if (othersSoloed >= 0.5)
  {
    settings.slots[s].audible = false;
    return;
  }
  for (int o = 0; o < kNumSlots; ++o)
    if (o != s)
      settings.slots[o].audible = true;
}
