#pragma once
// The benchmarks' test signals: the same seed gives the same values in every run.

#include <cstddef>
#include <random>
#include <vector>

// n values evenly spread over [-amplitude, amplitude].
inline std::vector<double> Noise(size_t n, unsigned seed, double amplitude)
{
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> dist(-amplitude, amplitude);
  std::vector<double> x(n);
  for (double& v : x)
    v = dist(rng);
  return x;
}
