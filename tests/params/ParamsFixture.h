#pragma once
// What the parameter and state tests share: an initialised processor as a host would have it,
// and a host binding that records every value the processor pushes to the host.

#include "editor/IKnobMultiControlText.h"
#include "shell/Vorlane.h"

#include <memory>
#include <utility>
#include <vector>

// Hears what a host hears: every parameter change from the editor side, in order.
class HostRecorder : public IHostCallbacks
{
public:
  void InformHostOfParamChange(int paramIdx, double normalizedValue) override
  {
    mChanges.emplace_back(paramIdx, normalizedValue);
  }

  // How often the host heard of paramIdx, and the last value it heard (-1 when never).
  int Count(int paramIdx) const
  {
    int n = 0;
    for (const auto& c : mChanges)
      n += c.first == paramIdx;
    return n;
  }
  double Last(int paramIdx) const
  {
    double v = -1.0;
    for (const auto& c : mChanges)
      if (c.first == paramIdx)
        v = c.second;
    return v;
  }
  void Clear() { mChanges.clear(); }

  std::vector<std::pair<int, double>> mChanges;
};

// A processor created and initialised as a host does it: the factory, then Initialize, which
// replays every parameter.
inline std::unique_ptr<Vorlane> MakeInitialised(HostRecorder* host = nullptr, double rate = 44100.0)
{
  std::unique_ptr<Vorlane> plug(MakePlug());
  plug->SetHostCallbacks(host);
  plug->HostSetSampleRate(rate);
  plug->HostInitialize();
  return plug;
}

inline std::vector<uint8_t> SaveState(Vorlane& plug)
{
  ByteChunk chunk;
  plug.HostGetState(&chunk);
  return chunk.Bytes();
}

inline int RestoreState(Vorlane& plug, const std::vector<uint8_t>& bytes)
{
  ByteChunk chunk(bytes.data(), static_cast<int>(bytes.size()));
  return plug.HostSetState(&chunk);
}

// Everything a restore could touch and the chunk does not show: the controls' values and the
// values of the trigger parameters.
inline std::vector<double> ControlValues(Vorlane& plug)
{
  std::vector<double> values;
  IGraphics* gui = plug.GetGUI();
  for (int i = 0; i < gui->NControls(); ++i)
    values.push_back(gui->GetControl(i)->GetValue());
  for (int i = 0; i < kNumParams; ++i)
    values.push_back(plug.GetParam(i)->Value());
  return values;
}
