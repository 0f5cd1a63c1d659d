#pragma once
// Two ways to drive the render path in tests.
//
// Rig: an Engine on its own, with exact settings (a mix gain of exactly 1, filters off unless a
// test turns them on) and IR spectra made from any time signal, the way the loader stores them:
// the plain DFT with its Nyquist term kept apart.
//
// Plug: a processor driven the way a host drives it (rate, Initialize, parameters, files, render
// calls through the host entry point), for what the processor decides: sizes per rate, rebuilds,
// latency changes and the files they reload.

#include "engine/Engine.h"
#include "engine/Fft.h"
#include "reference/ReferenceEngine.h"
#include "shell/Vorlane.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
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
  if (h.empty())
    return y;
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

// x moved later by delay samples and scaled, cut to its length.
inline Signal Delayed(const Signal& x, size_t delay, double gain = 1.0)
{
  Signal y(x.size(), 0.0);
  for (size_t i = delay; i < x.size(); ++i)
    y[i] = gain * x[i - delay];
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

inline bool AllZero(const double* p, int64_t n)
{
  for (int64_t i = 0; i < n; ++i)
    if (p[i] != 0.0)
      return false;
  return true;
}

// The transforms the engine's running buffers have run (each FFT setup counts its own).
inline long TransformsRun(const Engine& engine)
{
  const EngineBuffers& b = engine.Buffers();
  return b.fft->TransformCount() + (b.tailFft ? b.tailFft->TransformCount() : 0);
}

// What the loader stores for the time signal h (at most N − m samples at the engine's use).
inline std::unique_ptr<IRSpectrum> SpectrumOf(const Signal& h, int fftSize)
{
  auto z = std::make_unique<IRSpectrum>(fftSize);
  Signal padded(static_cast<size_t>(fftSize), 0.0);
  std::copy(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(h.size(), padded.size())),
            padded.begin());
  FftSetup* fft = FftSetup::Create(fftSize > 2048 ? 12 : 11);
  SplitSpectrum& bins = z->Bins();
  // Forward yields 2·X: halved, with the Nyquist term moved out of imagp[0].
  fft->Forward(padded.data(), &bins);
  FftSetup::Destroy(fft);
  z->SetNyquist(0.5 * bins.imagp[0]);
  bins.imagp[0] = 0.0;
  for (int k = 0; k < fftSize / 2; ++k)
  {
    bins.realp[k] *= 0.5;
    bins.imagp[k] *= 0.5;
  }
  return z;
}

// The unit impulse: every bin 1.
inline std::unique_ptr<IRSpectrum> UnitSpectrum(int fftSize)
{
  auto z = std::make_unique<IRSpectrum>(fftSize);
  for (int k = 0; k < fftSize / 2; ++k)
  {
    z->Bins().realp[k] = 1.0;
    z->Bins().imagp[k] = 0.0;
  }
  z->SetNyquist(1.0);
  return z;
}

// Every bin of a spectrum and then its Nyquist term, for comparing two of them.
inline Signal Flatten(const IRSpectrum& z)
{
  const int half = z.FFTSize() / 2;
  Signal v(z.Bins().realp, z.Bins().realp + half);
  v.insert(v.end(), z.Bins().imagp, z.Bins().imagp + half);
  v.push_back(z.Nyquist());
  return v;
}

struct Output
{
  Signal left, right;
};

enum Side { kCentre, kLeftOnly, kRightOnly };

// Renders through render(inL, inR, outL, outR, n) in calls of `chunk` frames (0: one call).
template <typename RenderFn>
Output RenderInChunks(const Signal& inL, const Signal& inR, size_t chunk, RenderFn&& render)
{
  Output out{Signal(inL.size()), Signal(inL.size())};
  Signal l = inL, r = inR.empty() ? Signal(inL.size(), 0.0) : inR;
  const size_t step = chunk == 0 ? std::max<size_t>(inL.size(), 1) : chunk;
  for (size_t i = 0; i < inL.size(); i += step)
  {
    const size_t n = std::min(step, inL.size() - i);
    render(l.data() + i, r.data() + i, out.left.data() + i, out.right.data() + i, static_cast<int>(n));
  }
  return out;
}

// EngineType is Engine, or reference::Engine (the single-partition design) to compare with.
template <typename EngineType>
class RigOf
{
public:
  explicit RigOf(int fftSize = 2048, int blockSize = 64)
  {
    engine.Prepare(EngineLayout{fftSize, blockSize}, true);
    EngineSettings& s = engine.EditSettings();
    // 5 × 0.2 = 1: the mix adds no gain of its own.
    s.outputLevel = 0.2;
    for (SlotSettings& slot : s.slots)
    {
      slot.lowPassOn = false;
      slot.highPassOn = false;
    }
    Sync();
  }

  SlotSettings& Slot(int s) { return engine.EditSettings().slots[s]; }
  EngineSettings& Settings() { return engine.EditSettings(); }

  // Slot s (0..5) on at volume 1, reading the left (or right) input, panned to one side or
  // centred.
  void UseSlot(int s, bool rightInput = false, Side side = kCentre)
  {
    SlotSettings& slot = Slot(s);
    slot.active = true;
    slot.input = rightInput ? InputSource::Right : InputSource::Left;
    slot.panGainL = side == kRightOnly ? 0.0 : 1.0;
    slot.panGainR = side == kLeftOnly ? 0.0 : 1.0;
    slot.volume = 1.0;
  }

  // A slot switched off the way the processor does it: its buffers go silent with it.
  void SwitchOff(int s)
  {
    Slot(s).active = false;
    engine.ClearSlot(s);
  }

  void SetIR(int s, const Signal& h)
  {
    ASSERT_LE(static_cast<int64_t>(h.size()), engine.StagedLayout().MaxIRSamples());
    engine.InstallIR(s, SpectrumOf(h, N()));
  }
  void SetUnitIR(int s) { engine.InstallIR(s, UnitSpectrum(N())); }

  // Publishes what is staged and lets the engine take it (a Process call of no frames).
  void Sync()
  {
    engine.Publish();
    engine.Process(nullptr, nullptr, nullptr, nullptr, 0);
  }

  // Publishes what is staged, then renders in calls of `chunk` frames (0: one call).
  Output Render(const Signal& inL, const Signal& inR, size_t chunk = 0)
  {
    engine.Publish();
    return RenderInChunks(inL, inR, chunk, [this](double* l, double* r, double* ol, double* orr, int n) {
      engine.Process(l, r, ol, orr, n);
    });
  }

  int M() const { return engine.StagedLayout().blockSize; }
  int N() const { return engine.StagedLayout().fftSize; }

  EngineType engine;
};

using Rig = RigOf<Engine>;
using ReferenceRig = RigOf<reference::Engine>;

// The mix gain of a processor at its default Output setting of 0.5: 5 × 0.5, exactly.
constexpr double kDefaultMixGain = 2.5;

class Plug
{
public:
  // latencyIndex is the Latency setting 0..3 (m = 64·2^index). Every slot's volume is 1 before
  // the first render call, so the heard volume never glides.
  explicit Plug(double rate = 44100.0, int latencyIndex = 0) : plug(MakePlug())
  {
    plug->HostSetSampleRate(rate);
    plug->HostInitialize();
    plug->HostSetParameter(kLatency, latencyIndex);
    for (int s = 0; s < kNumSlots; ++s)
      plug->HostSetParameter(kVolume1 + s, 1.0);
    Sync();
  }

  // The file at path chosen for slot s (0..5), as the editor's dialog would: it loads and the
  // slot switches on.
  void Choose(int s, const std::string& path) { plug->HostChooseFile(kFileSelector1 + s, path); }

  // The engine takes what the processor staged (a render call of no frames).
  void Sync()
  {
    double* none[2] = {nullptr, nullptr};
    plug->ProcessDoubleReplacing(none, none, 0);
  }

  Output Render(const Signal& inL, const Signal& inR, size_t chunk = 0)
  {
    return RenderInChunks(inL, inR, chunk, [this](double* l, double* r, double* ol, double* orr, int n) {
      double* in[2] = {l, r};
      double* out[2] = {ol, orr};
      plug->HostProcess(in, out, n);
    });
  }

  const ::Slot& GetSlot(int s) const { return plug->GetEngine().GetSlot(s); }
  const EngineBuffers& Buffers() const { return plug->GetEngine().Buffers(); }
  int64_t M() const { return plug->Layout().blockSize; }
  int64_t N() const { return plug->Layout().fftSize; }

  std::unique_ptr<Vorlane> plug;
};

// A one-frame WAV file at rate holding 0.5: the loader makes it a unit impulse at that rate
// (nothing is resampled, and the spectrum is normalised to a peak of 1).
inline std::string WriteImpulse(const vtest::TempDir& dir, const std::string& name, int rate)
{
  return dir.Write(name, vtest::WavFile(16, 1, rate, {0.5}));
}

} // namespace etest
