// The processor as a host drives it: six slots with IR files, both filters and a delay, in host
// buffers of 512 frames at m = 64..512; and what a new host rate costs the host thread that sets
// it. "rtf" is the real-time factor, audio seconds rendered per second of wall time (run it pinned
// to one core). The engine against zita-convolver is engine_bench's.
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVORLANE_BENCH=ON -DVORLANE_TESTS=OFF
//   cmake --build build-bench --target processor_bench && taskset -c 5 build-bench/processor_bench

#include "Noise.h"
#include "shell/Vorlane.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <stdlib.h>

namespace {

constexpr double kRate = 44100.0;
constexpr int kHostFrames = 512;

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

// Six 1024-frame IR files (as much as the loader uses of any file) in a folder of their own,
// removed with it.
class IRFolder
{
public:
  IRFolder()
  {
    std::string pattern = (std::filesystem::temp_directory_path() / "vorlane-bench-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
      return;
    mFolder = name.data();
    for (int s = 0; s < kNumSlots; ++s)
    {
      const std::string file = mFolder + "/ir" + std::to_string(s) + ".wav";
      if (!WriteIRFile(file, 1024, 300 + s))
        return;
      mFiles.push_back(file);
    }
  }
  ~IRFolder()
  {
    if (!mFolder.empty())
      std::filesystem::remove_all(mFolder);
  }
  bool Ok() const { return mFiles.size() == kNumSlots; }
  const std::vector<std::string>& Files() const { return mFiles; }

private:
  std::string mFolder;
  std::vector<std::string> mFiles;
};

// A processor initialised as a host would, with six slots on, each with its filters and a delay,
// and each with files[s] when files are given.
std::unique_ptr<Vorlane> MakeBusyPlug(int latencyIndex, const std::vector<std::string>* files)
{
  std::unique_ptr<Vorlane> p(MakePlug());
  p->HostActivate(kRate, kHostFrames);
  p->HostInitialize();
  p->HostSetParameter(kLatency, latencyIndex);
  for (int s = 0; s < kNumSlots; ++s)
  {
    p->HostSetParameter(kChannel1 + s, s % 2);
    p->HostSetParameter(kBypass1 + s, 1.0);
    p->HostSetParameter(kHPF1 + s, 0.1);
    p->HostSetParameter(kLPF1 + s, 0.5);
    p->HostSetParameter(kDelay1 + s, 0.1 * s);
    if (files)
      p->HostChooseFile(kFileSelector1 + s, (*files)[static_cast<size_t>(s)]);
  }
  double* none[2] = {nullptr, nullptr};
  p->ProcessDoubleReplacing(none, none, 0);
  return p;
}

// Every slot on and holding the IR of its file.
bool AllLoaded(const Vorlane& p)
{
  for (int s = 0; s < kNumSlots; ++s)
    if (!p.GetEngine().GetSlot(s).ir || !p.GetEngine().Settings().slots[s].active)
      return false;
  return true;
}

void BM_SixSlots(benchmark::State& state)
{
  const int latencyIndex = static_cast<int>(state.range(0));
  IRFolder folder;
  if (!folder.Ok())
  {
    state.SkipWithError("cannot write the IR files");
    return;
  }
  std::unique_ptr<Vorlane> p = MakeBusyPlug(latencyIndex, &folder.Files());
  if (!AllLoaded(*p))
  {
    state.SkipWithError("an IR file did not load");
    return;
  }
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

// A new host rate, on the host thread that sets it: buffers and FFT setup remade, the delays made
// again, every named file reread and resampled, everything handed to the render thread, which
// takes it with its next call (a call of no frames here). Rates alternate, so every call
// rebuilds.
void Rebuilds(benchmark::State& state, Vorlane& p, const float rates[2])
{
  double* none[2] = {nullptr, nullptr};
  int i = 0;
  for (auto _ : state)
  {
    p.HostSetSampleRate(rates[i ^= 1]);
    p.ProcessDoubleReplacing(none, none, 0);
    benchmark::ClobberMemory();
  }
}

// No file is named, so nothing is reread.
void BM_SampleRateRebuild(benchmark::State& state)
{
  std::unique_ptr<Vorlane> p = MakeBusyPlug(0, nullptr);
  const bool crossesN = state.range(0) != 0;
  const float rates[2] = {44100.0f, crossesN ? 96000.0f : 48000.0f};
  Rebuilds(state, *p, rates);
  state.SetLabel(crossesN ? "44.1k <-> 96k" : "44.1k <-> 48k");
}
BENCHMARK(BM_SampleRateRebuild)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// With a file behind every slot: the six IRs are read, resampled (the 44.1 kHz files at 48 kHz)
// and transformed again.
void BM_SampleRateRebuildWithSixFiles(benchmark::State& state)
{
  IRFolder folder;
  if (!folder.Ok())
  {
    state.SkipWithError("cannot write the IR files");
    return;
  }
  std::unique_ptr<Vorlane> p = MakeBusyPlug(0, &folder.Files());
  if (!AllLoaded(*p))
  {
    state.SkipWithError("an IR file did not load");
    return;
  }
  const float rates[2] = {44100.0f, 48000.0f};
  Rebuilds(state, *p, rates);
  if (!AllLoaded(*p))
    state.SkipWithError("a rebuild lost an IR");
}
BENCHMARK(BM_SampleRateRebuildWithSixFiles)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
