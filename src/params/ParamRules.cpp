#include "params/ParamRules.h"

#include "params/Texts.h"

namespace {

// With a slot soloed exactly the soloed slots are heard; with none, all are.
void ApplySolo(int s, const double* values, EngineSettings* settings)
{
  const float v = static_cast<float>(values[kSolo1 + s]);
  if (v > 0.5f)
  {
    settings->slots[s].audible = true;
    for (int o = 0; o < kNumSlots; ++o)
      if (o != s && static_cast<float>(values[kSolo1 + o]) < 0.5f)
        settings->slots[o].audible = false;
    return;
  }
  double othersSoloed = 0.0;
  for (int o = 0; o < kNumSlots; ++o)
    if (o != s)
      othersSoloed += static_cast<float>(values[kSolo1 + o]);
  if (othersSoloed >= 0.5)
  {
    settings->slots[s].audible = false;
    return;
  }
  for (int o = 0; o < kNumSlots; ++o)
    if (o != s)
      settings->slots[o].audible = true;
}

} // namespace

void ApplyControl(int paramIdx, const double* values, long long maxDelaySamples,
                  EngineSettings* settings)
{
  if (!IsRenderControl(paramIdx))
    return;
  // Every use of the value goes through single precision, so a host's 0.001 is just above the
  // high-pass threshold and a 0.3 pan shows 39, not 40.
  const float v = static_cast<float>(values[paramIdx]);
  const double d = v;

  if (InFamily(paramIdx, kPhase1))
  {
    settings->slots[paramIdx - kPhase1].phaseSign = v < 0.5f ? +1.0 : -1.0;
  }
  else if (InFamily(paramIdx, kVolume1))
  {
    settings->slots[paramIdx - kVolume1].volume = d;
  }
  else if (InFamily(paramIdx, kPan1))
  {
    SlotSettings& slot = settings->slots[paramIdx - kPan1];
    // Centre leaves both sides at full gain; each side only ever loses gain.
    slot.panGainR = v <= 0.5f ? 2.0 * d : 1.0;
    slot.panGainL = v >= 0.5f ? 2.0 - 2.0 * d : 1.0;
  }
  else if (InFamily(paramIdx, kHPF1))
  {
    SlotSettings& slot = settings->slots[paramIdx - kHPF1];
    slot.highPassHz = HighPassCutoff(v);
    slot.highPassOn = !(d <= 0.001);
  }
  else if (InFamily(paramIdx, kLPF1))
  {
    SlotSettings& slot = settings->slots[paramIdx - kLPF1];
    slot.lowPassHz = LowPassCutoff(v);
    slot.lowPassOn = !(d >= 0.999);
  }
  else if (InFamily(paramIdx, kBypass1))
  {
    settings->slots[paramIdx - kBypass1].active = v >= 0.5f;
  }
  else if (InFamily(paramIdx, kDelay1))
  {
    settings->slots[paramIdx - kDelay1].delaySamples =
      static_cast<int64_t>(static_cast<double>(maxDelaySamples) * d);
  }
  else if (InFamily(paramIdx, kChannel1))
  {
    settings->slots[paramIdx - kChannel1].input = v >= 0.5f ? InputSource::Right : InputSource::Left;
  }
  else if (InFamily(paramIdx, kSolo1))
  {
    ApplySolo(paramIdx - kSolo1, values, settings);
  }
  else if (paramIdx == kOutput)
  {
    settings->outputLevel = d;
  }
  else if (paramIdx == kGlobalBypass)
  {
    settings->globalOn = v >= 0.5f;
  }
}
