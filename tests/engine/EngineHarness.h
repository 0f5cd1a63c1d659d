#pragma once
// A processor driven the way a host drives it (rate, Initialize, render calls through the host
// entry point), with IR spectra put in directly: what the loader stores is the plain DFT of the IR
// with its Nyquist term kept apart, so any time signal can be turned into a slot's IR here.

#include "engine/Fft.h"
#include "shell/Vorlane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace etest {

using Signal = std::vector<double>;

inline Signal Random(size_t n, unsigned seed, double amplitude = 1.0)
{
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> dist(-amplitude, amplitude);
  Signal x(n);
  for (double& v : x)
    v = dist(rng);
  return x;
}

// y[n] = sum_k h[k]·x[n−k], moved later by delay samples, cut to the length of x.
inline Signal DirectConvolution(const Signal& x, const Signal& h, size_t delay)
{
  Signal y(x.size(), 0.0);
  for (size_t n = delay; n < x.size(); ++n)
  {
    const size_t t = n - delay;
    double sum = 0.0;
    const size_t kmax = std::min(h.size() - 1, t);
    for (size_t k = 0; k <= kmax; ++k)
      sum += h[k] * x[t - k];
    y[n] = sum;
  }
  return y;
}

inline double Peak(const Signal& x)
{
  double p = 0.0;
  for (double v : x)
    p = std::max(p, std::fabs(v));
  return p;
}

// Largest difference, relative to the reference's peak.
inline double RelativeError(const Signal& got, const Signal& want)
{
  double e = 0.0;
  for (size_t i = 0; i < want.size(); ++i)
    e = std::max(e, std::fabs(got[i] - want[i]));
  const double peak = Peak(want);
  return peak > 0.0 ? e / peak : e;
}

struct Output
{
  Signal left, right;
};

class Engine
{
public:
  // latencyIndex is the Latency setting 0..3 (m = 64·2^index).
  explicit Engine(double rate = 44100.0, int latencyIndex = 0) : plug(MakePlug())
  {
    plug->HostSetSampleRate(rate);
    plug->HostInitialize();
    plug->HostSetParameter(kLatency, latencyIndex);
    Render(Signal{}, Signal{}, 0);
    // 5.0 × 0.2 = 1: the mix adds no gain of its own.
    plug->mOutputGain = 0.2;
  }

  // Slot s (0..5) on, reading the left (or right) input, panned to one side or centred.
  enum Side { kCentre, kLeftOnly, kRightOnly };
  void UseSlot(int s, bool rightInput = false, Side side = kCentre)
  {
    plug->HostSetParameter(kChannel1 + s, rightInput ? 1.0 : 0.0);
    plug->HostSetParameter(kPan1 + s, side == kCentre ? 0.5 : side == kLeftOnly ? 0.0 : 1.0);
    plug->HostSetParameter(kBypass1 + s, 1.0);
    plug->mVolume[s] = plug->mVolumeSmoothed[s] = 1.0;
  }

  // What the loader stores for the time signal h (at most N − m samples).
  void SetIR(int s, const Signal& h)
  {
    const int64_t n = plug->mFFTSize;
    ASSERT_LE(static_cast<int64_t>(h.size()), plug->mMaxIRSamples);
    Signal padded(static_cast<size_t>(n), 0.0);
    std::copy(h.begin(), h.end(), padded.begin());
    SplitSpectrum& z = plug->mIRSpectrum[s];
    plug->mIRFFTSetup->Forward(padded.data(), &z);
    plug->mIRNyquist[s] = 0.5 * z.imagp[0];
    z.imagp[0] = 0.0;
    for (int64_t k = 0; k < n / 2; ++k)
    {
      z.realp[k] *= 0.5;
      z.imagp[k] *= 0.5;
    }
  }

  // The unit impulse: every bin 1.
  void SetUnitIR(int s)
  {
    for (int64_t k = 0; k < plug->mHalfFFTSize; ++k)
    {
      plug->mIRSpectrum[s].realp[k] = 1.0;
      plug->mIRSpectrum[s].imagp[k] = 0.0;
    }
    plug->mIRNyquist[s] = 1.0;
  }

  // Renders through the host entry point in host buffers of `chunk` frames (0: one buffer).
  Output Render(const Signal& inL, const Signal& inR, size_t chunk = 0)
  {
    Output out{Signal(inL.size()), Signal(inL.size())};
    Signal l = inL, r = inR.empty() ? Signal(inL.size(), 0.0) : inR;
    if (inL.empty())
    {
      double* in[2] = {nullptr, nullptr};
      double* o[2] = {nullptr, nullptr};
      plug->ProcessDoubleReplacing(in, o, 0);
      return out;
    }
    const size_t step = chunk == 0 ? inL.size() : chunk;
    for (size_t i = 0; i < inL.size(); i += step)
    {
      const size_t n = std::min(step, inL.size() - i);
      double* in[2] = {l.data() + i, r.data() + i};
      double* o[2] = {out.left.data() + i, out.right.data() + i};
      plug->HostProcess(in, o, static_cast<int>(n));
    }
    return out;
  }

  int64_t M() const { return plug->mBlockSize; }
  int64_t N() const { return plug->mFFTSize; }

  std::unique_ptr<Vorlane> plug;
};

} // namespace etest
