// What a slot's IR length costs: six active slots at m = 64, 44.1 kHz (N = 2048), both filters
// of every slot on, a stereo input in host buffers of 512 frames, with IRs of 128 to 1984 samples,
// and the ratio of each length's CPU time to the 1984-sample one's. Each length runs in rounds
// interleaved with the others, and the fastest round counts (the machine's noise only slows).
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVORLANE_BENCH=ON -DVORLANE_TESTS=OFF
//   cmake --build build-bench --target ir_length_bench && taskset -c 5 build-bench/ir_length_bench

#include "engine/Engine.h"
#include "engine/Fft.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kHostFrames = 512;
constexpr double kRate = 44100.0;

std::vector<double> Noise(size_t n, unsigned seed, double amplitude)
{
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> dist(-amplitude, amplitude);
  std::vector<double> x(n);
  for (double& v : x)
    v = dist(rng);
  return x;
}

// The spectrum the loader would store for h: the plain DFT, the Nyquist term kept apart.
std::unique_ptr<IRSpectrum> SpectrumOf(const std::vector<double>& h, int n)
{
  auto z = std::make_unique<IRSpectrum>(n);
  std::vector<double> padded(static_cast<size_t>(n), 0.0);
  std::copy(h.begin(), h.end(), padded.begin());
  FftSetup* fft = FftSetup::Create(11);
  fft->Forward(padded.data(), &z->Bins());
  FftSetup::Destroy(fft);
  z->SetNyquist(0.5 * z->Bins().imagp[0]);
  z->Bins().imagp[0] = 0.0;
  for (int k = 0; k < n / 2; ++k)
  {
    z->Bins().realp[k] *= 0.5;
    z->Bins().imagp[k] *= 0.5;
  }
  return z;
}

std::unique_ptr<Engine> EngineWith(int irLength)
{
  auto e = std::make_unique<Engine>();
  e->Prepare(EngineLayout{2048, 64}, true);
  EngineSettings& set = e->EditSettings();
  set.hostRate = kRate;
  set.outputLevel = 0.5;
  for (int s = 0; s < kEngineSlots; ++s)
  {
    SlotSettings& slot = set.slots[s];
    slot.active = true;
    slot.input = s % 2 ? InputSource::Right : InputSource::Left;
    slot.lowPassOn = slot.highPassOn = true;
    slot.lowPassHz = 6000.0;
    slot.highPassHz = 80.0;
    slot.delaySamples = 10 * s;
    std::vector<double> h = Noise(static_cast<size_t>(irLength), 100 + s, 0.5);
    for (size_t i = 0; i < h.size(); ++i)
      h[i] *= 1.0 - static_cast<double>(i) / static_cast<double>(h.size());
    e->InstallIR(s, SpectrumOf(h, 2048));
  }
  e->Publish();
  e->Process(nullptr, nullptr, nullptr, nullptr, 0);
  return e;
}

double CpuSeconds()
{
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

} // namespace

int main()
{
  const int lengths[] = {128, 256, 512, 1024, 1984};
  constexpr int kCount = sizeof lengths / sizeof lengths[0];
  std::unique_ptr<Engine> engines[kCount];
  for (int i = 0; i < kCount; ++i)
    engines[i] = EngineWith(lengths[i]);
  const std::vector<double> inL = Noise(kHostFrames, 1, 0.5), inR = Noise(kHostFrames, 2, 0.5);
  std::vector<double> outL(kHostFrames), outR(kHostFrames);
  const int calls = 2000; // 23 s of audio a round
  double best[kCount];
  std::fill(best, best + kCount, 1e30);
  for (int round = 0; round < 7; ++round)
    for (int i = 0; i < kCount; ++i)
    {
      const double start = CpuSeconds();
      for (int c = 0; c < calls; ++c)
        engines[i]->Process(inL.data(), inR.data(), outL.data(), outR.data(), kHostFrames);
      best[i] = std::min(best[i], CpuSeconds() - start);
    }
  std::printf("IR length   real-time factor   cost / 1984 samples\n");
  for (int i = 0; i < kCount; ++i)
    std::printf("%9d   %15.1fx   %19.2f\n", lengths[i], calls * kHostFrames / kRate / best[i],
                best[i] / best[kCount - 1]);
  return 0;
}
