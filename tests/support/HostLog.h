#pragma once
// A host binding for tests: it records everything the processor tells the host, in order.

#include "framework/IPlugBase.h"

#include <string>
#include <utility>
#include <vector>

namespace vtest {

class HostLog : public IHostCallbacks
{
public:
  void InformHostOfParamChange(int paramIdx, double normalizedValue) override
  {
    mChanges.emplace_back(paramIdx, normalizedValue);
  }
  void BeginInformHostOfParamChange(int paramIdx) override { mGestures.emplace_back(paramIdx, true); }
  void EndInformHostOfParamChange(int paramIdx) override { mGestures.emplace_back(paramIdx, false); }
  void LatencyChanged(int samples) override { mLatencies.push_back(samples); }
  void ShowMessage(const std::string& line) override { mMessages.push_back(line); }

  // How often the host heard of paramIdx.
  int Count(int paramIdx) const
  {
    int n = 0;
    for (const auto& c : mChanges)
      n += c.first == paramIdx;
    return n;
  }
  // The last value the host heard for paramIdx, -1 when it heard none.
  double Last(int paramIdx) const
  {
    double v = -1.0;
    for (const auto& c : mChanges)
      if (c.first == paramIdx)
        v = c.second;
    return v;
  }
  // Every value the host heard for paramIdx, in order.
  std::vector<double> ValuesOf(int paramIdx) const
  {
    std::vector<double> v;
    for (const auto& c : mChanges)
      if (c.first == paramIdx)
        v.push_back(c.second);
    return v;
  }
  void Clear()
  {
    mChanges.clear();
    mGestures.clear();
    mLatencies.clear();
    mMessages.clear();
  }

  std::vector<std::pair<int, double>> mChanges;
  // Gestures as begun (true) and ended (false), in order.
  std::vector<std::pair<int, bool>> mGestures;
  std::vector<int> mLatencies;
  std::vector<std::string> mMessages;
};

} // namespace vtest
