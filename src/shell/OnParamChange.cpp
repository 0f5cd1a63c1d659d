// What every parameter change does to the processor: the engine's settings through the parameter
// rules (src/params), the value texts, and the parameters that read files, tie slots together or
// resize the engine. The file, link and stepping parameters are handled in SlotFiles.cpp.

#include "shell/Vorlane.h"

#include "params/ParamRules.h"

void Vorlane::OnParamChange(int paramIdx)
{
  IMutexLock lock(mMutex);
  if (paramIdx < 0 || paramIdx >= kNumParams)
    return;

  const float v = static_cast<float>(GetParam(paramIdx)->Value());

  if (IsRenderControl(paramIdx))
  {
    double values[kNumParams];
    for (int i = 0; i < kNumParams; ++i)
      values[i] = GetParam(i)->Value();
    ApplyControl(paramIdx, values, mMaxDelaySamples, &mEngine.EditSettings());
    ShowValueText(paramIdx);
  }
  else if (InFamily(paramIdx, kFileSelector1))
  {
    OnFileSelectorChange(paramIdx - kFileSelector1 + 1);
  }
  else if (paramIdx >= kLink12 && paramIdx <= kLink56)
  {
    OnLinkChange(paramIdx - kLink12 + 1, v);
  }
  else if (paramIdx == kLatency)
  {
    const double block = LatencyBlockLength(static_cast<int>(v));
    if (block > 0.0)
      mLatencySamples = block;
    SetLatency();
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

void Vorlane::ShowValueText(int paramIdx)
{
  ValueText shown;
  if (TextOfValue(paramIdx, GetParam(paramIdx)->Value(), GetSampleRate(), mMaxDelaySamples,
                  &shown))
    ShowText(shown.line, shown.slot, shown.text);
}
