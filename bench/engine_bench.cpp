// The engine's cost: six active slots with IRs as long as the block length allows (1984 samples at
// m = 64), a stereo input at 44.1 kHz and both filters of every slot on. "rtf" is the real-time
// factor, audio seconds rendered per CPU second.
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVORLANE_BENCH=ON -DVORLANE_TESTS=OFF
//   cmake --build build-bench --target engine_bench && build-bench/engine_bench

#include "engine/Fft.h"
#include "shell/Vorlane.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr double kRate = 44100.0;
constexpr int kHostFrames = 512;

std::vector<double> Noise(size_t n, unsigned seed, double amplitude)
{
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> dist(-amplitude, amplitude);
  std::vector<double> x(n);
  for (double& v : x)
    v = dist(rng);
  return x;
}

// A processor initialised as a host would, with six slots on and an IR spectrum in each, stored
// the way the loader stores it.
std::unique_ptr<Vorlane> MakeBusyEngine(int latencyIndex)
{
  std::unique_ptr<Vorlane> p(MakePlug());
  p->HostSetSampleRate(kRate);
  p->HostInitialize();
  p->HostSetParameter(kLatency, latencyIndex);
  double* none[2] = {nullptr, nullptr};
  p->ProcessDoubleReplacing(none, none, 0);

  const int64_t n = p->mFFTSize;
  const size_t irLength = static_cast<size_t>(std::min<int64_t>(1984, p->mMaxIRSamples));
  std::vector<double> padded(static_cast<size_t>(n));
  for (int s = 0; s < kNumSlots; ++s)
  {
    p->HostSetParameter(kChannel1 + s, s % 2);
    p->HostSetParameter(kBypass1 + s, 1.0);
    p->HostSetParameter(kHPF1 + s, 0.1);
    p->HostSetParameter(kLPF1 + s, 0.5);
    p->HostSetParameter(kDelay1 + s, 0.1 * s);
    std::fill(padded.begin(), padded.end(), 0.0);
    const std::vector<double> h = Noise(irLength, 100 + s, 0.5);
    std::copy(h.begin(), h.end(), padded.begin());
    SplitSpectrum& z = p->mIRSpectrum[s];
    p->mIRFFTSetup->Forward(padded.data(), &z);
    p->mIRNyquist[s] = 0.5 * z.imagp[0];
    z.imagp[0] = 0.0;
    for (int64_t k = 0; k < n / 2; ++k)
    {
      z.realp[k] *= 0.5;
      z.imagp[k] *= 0.5;
    }
  }
  return p;
}

void BM_SixSlots(benchmark::State& state)
{
  const int latencyIndex = static_cast<int>(state.range(0));
  std::unique_ptr<Vorlane> p = MakeBusyEngine(latencyIndex);
  std::vector<double> inL = Noise(kHostFrames, 1, 0.5), inR = Noise(kHostFrames, 2, 0.5);
  std::vector<double> outL(kHostFrames), outR(kHostFrames);
  double* in[2] = {inL.data(), inR.data()};
  double* out[2] = {outL.data(), outR.data()};
  for (auto _ : state)
  {
    p->HostProcess(in, out, kHostFrames);
    benchmark::DoNotOptimize(outL.data());
    benchmark::ClobberMemory();
  }
  state.counters["rtf"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kHostFrames / kRate, benchmark::Counter::kIsRate);
  state.SetLabel("m=" + std::to_string(64 << latencyIndex));
}
BENCHMARK(BM_SixSlots)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// What the first block at a new host rate does: the loader reads the host's rate, the rebuild
// the same rate as a float.
void RebuildFor(Vorlane& p, float rate)
{
  p.mCurrentRate = rate;
  p.setSampleRate(rate);
}

// One rebuild for a new rate (buffers and FFT setups remade, the state cleared), alternating
// between two rates so that every call rebuilds. No file is named, so nothing is reread.
void BM_SampleRateRebuild(benchmark::State& state)
{
  std::unique_ptr<Vorlane> p = MakeBusyEngine(0);
  const bool crossesN = state.range(0) != 0;
  const float rates[2] = {44100.0f, crossesN ? 96000.0f : 48000.0f};
  int i = 0;
  for (auto _ : state)
  {
    RebuildFor(*p, rates[i ^= 1]);
    benchmark::ClobberMemory();
  }
  state.SetLabel(crossesN ? "44.1k <-> 96k" : "44.1k <-> 48k");
}
BENCHMARK(BM_SampleRateRebuild)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A 16-bit mono WAV of noise decaying over `frames` frames.
bool WriteIRFile(const std::string& path, int frames, unsigned seed)
{
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f)
    return false;
  auto u32 = [f](uint32_t v) { for (int i = 0; i < 4; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xff), f); };
  auto u16 = [f](uint16_t v) { std::fputc(v & 0xff, f); std::fputc(v >> 8, f); };
  const uint32_t dataBytes = static_cast<uint32_t>(frames) * 2;
  std::fwrite("RIFF", 1, 4, f);
  u32(36 + dataBytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16);
  u16(1);
  u16(1);
  u32(44100);
  u32(88200);
  u16(2);
  u16(16);
  std::fwrite("data", 1, 4, f);
  u32(dataBytes);
  const std::vector<double> noise = Noise(static_cast<size_t>(frames), seed, 0.9);
  for (int i = 0; i < frames; ++i)
    u16(static_cast<uint16_t>(static_cast<int16_t>(32767.0 * noise[i] * (1.0 - double(i) / frames))));
  return std::fclose(f) == 0;
}

// The same rebuild with a file behind every slot, as a host's rate change meets it: the six IRs
// are read, resampled (the 44.1 kHz files at 48 kHz) and transformed again on the render thread.
void BM_SampleRateRebuildWithSixFiles(benchmark::State& state)
{
  std::string pattern = (std::filesystem::temp_directory_path() / "vorlane-bench-XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const char* folder = mkdtemp(name.data());
  if (!folder)
  {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::unique_ptr<Vorlane> p = MakeBusyEngine(0);
  std::vector<std::string> files;
  for (int s = 0; s < kNumSlots; ++s)
  {
    files.push_back(std::string(folder) + "/ir" + std::to_string(s) + ".wav");
    if (!WriteIRFile(files.back(), 1024, 300 + s))
    {
      state.SkipWithError("cannot write the IR files");
      break;
    }
    p->mFileSelector[s]->SetLastSelectedFileFromPlug(files.back().c_str());
    p->HostSetParameter(kFileSelector1 + s, 1.0);
    if (p->mFolder[s].size() <= 2)
      state.SkipWithError("an IR file did not load");
  }
  const float rates[2] = {44100.0f, 48000.0f};
  int i = 0;
  for (auto _ : state)
  {
    RebuildFor(*p, rates[i ^= 1]);
    benchmark::ClobberMemory();
  }
  p.reset();
  for (const std::string& f : files)
    std::remove(f.c_str());
  rmdir(folder);
}
BENCHMARK(BM_SampleRateRebuildWithSixFiles)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
