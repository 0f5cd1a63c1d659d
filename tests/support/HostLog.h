#pragma once
// A host binding for tests: it records everything the processor tells the host, in order.

#include "framework/IPlugBase.h"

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
  void LatencyChanged(int samples) override { mLatencies.push_back(samples); }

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
    mLatencies.clear();
  }

  std::vector<std::pair<int, double>> mChanges;
  std::vector<int> mLatencies;
};

} // namespace vtest
