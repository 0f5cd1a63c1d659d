// The engine's cost, in one run against the single-partition engine it replaced (the reference
// design) and against zita-convolver (single precision, one partition size, so it runs on the
// calling thread) on the same work: six active slots holding IRs of min(1984, N - m) samples at
// 44.1 kHz (N - m at 96 kHz, N = 4096), a stereo input, both filters of every slot on, the mix,
// in host buffers of 512 frames, at m = 64..512. Then the same through the processor, and what a
// new host rate costs the host thread that sets it. "rtf" is the real-time factor, audio seconds
// rendered per second of wall time (run it pinned to one core); the table at the end gives each
// engine's rtf and its ratio to zita-convolver's.
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVORLANE_BENCH=ON -DVORLANE_TESTS=OFF
//   cmake --build build-bench --target engine_bench && taskset -c 5 build-bench/engine_bench

#include "engine/Engine.h"
#include "engine/Fft.h"
#include "reference/ReferenceEngine.h"
#include "shell/Vorlane.h"

#include <benchmark/benchmark.h>
#include <zita-convolver.h>

#include <algorithm>
#include <map>
#include <sched.h>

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

// ---- The engines side by side ---------------------------------------------------------------

constexpr double kFilterQ = 0.7;
constexpr double kLowPassHz = 6000.0;
constexpr double kHighPassHz = 80.0;

struct Work
{
  double rate;
  int n;
  int m;
  int IRLength() const { return rate < 50000.0 ? std::min(1984, n - m) : n - m; }
};

Work WorkOf(const benchmark::State& state)
{
  const bool high = state.range(1) != 0;
  return Work{high ? 96000.0 : 44100.0, high ? 4096 : 2048, static_cast<int>(state.range(0))};
}

std::vector<double> SlotIR(int s, int length)
{
  std::vector<double> h = Noise(static_cast<size_t>(length), 700 + s, 0.9);
  for (int i = 0; i < length; ++i)
    h[static_cast<size_t>(i)] *= 1.0 - static_cast<double>(i) / length;
  return h;
}

// The plain DFT of h, as the loader stores it.
std::unique_ptr<IRSpectrum> SpectrumOf(const std::vector<double>& h, int n)
{
  auto z = std::make_unique<IRSpectrum>(n);
  std::vector<double> padded(static_cast<size_t>(n), 0.0);
  std::copy(h.begin(), h.end(), padded.begin());
  FftSetup* fft = FftSetup::Create(n > 2048 ? 12 : 11);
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

template <typename EngineType>
void SetUp(EngineType& e, const Work& w)
{
  e.Prepare(EngineLayout{w.n, w.m}, true);
  EngineSettings& set = e.EditSettings();
  set.hostRate = w.rate;
  set.outputLevel = 0.5;
  for (int s = 0; s < kNumSlots; ++s)
  {
    SlotSettings& slot = set.slots[s];
    slot.active = true;
    slot.input = s % 2 ? InputSource::Right : InputSource::Left;
    slot.panGainL = s % 2 ? 0.4 : 1.0;
    slot.panGainR = s % 2 ? 1.0 : 0.4;
    slot.lowPassOn = slot.highPassOn = true;
    slot.lowPassHz = kLowPassHz;
    slot.highPassHz = kHighPassHz;
    slot.delaySamples = 10 * s;
    e.InstallIR(s, SpectrumOf(SlotIR(s, w.IRLength()), w.n));
  }
  e.Publish();
  e.Process(nullptr, nullptr, nullptr, nullptr, 0);
}

void SetRate(benchmark::State& state, const Work& w, const char* engine)
{
  state.counters["rtf"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kHostFrames / w.rate, benchmark::Counter::kIsRate);
  state.SetLabel(std::string(engine) + " " + std::to_string(static_cast<int>(w.rate)) + " Hz m=" +
                 std::to_string(w.m));
}

template <typename EngineType>
void BM_Engine(benchmark::State& state, const char* name)
{
  const Work w = WorkOf(state);
  auto e = std::make_unique<EngineType>();
  SetUp(*e, w);
  std::vector<double> inL = Noise(kHostFrames, 1, 0.5), inR = Noise(kHostFrames, 2, 0.5);
  std::vector<double> outL(kHostFrames), outR(kHostFrames);
  for (auto _ : state)
  {
    e->Process(inL.data(), inR.data(), outL.data(), outR.data(), kHostFrames);
    benchmark::DoNotOptimize(outL.data());
    benchmark::ClobberMemory();
  }
  SetRate(state, w, name);
}

// zita-convolver on the same work: two inputs, one output for each slot, each slot's output
// filtered by the same two filters, delayed and mixed with its pan, in double precision.
void BM_Zita(benchmark::State& state)
{
  const Work w = WorkOf(state);
  Convproc conv;
  if (conv.configure(2, kNumSlots, static_cast<uint32_t>(w.IRLength()), static_cast<uint32_t>(w.m),
                     static_cast<uint32_t>(w.m), static_cast<uint32_t>(w.m), 0.0f) != 0)
  {
    state.SkipWithError("zita-convolver refused the configuration");
    return;
  }
  for (int s = 0; s < kNumSlots; ++s)
  {
    const std::vector<double> h = SlotIR(s, w.IRLength());
    std::vector<float> hf(h.begin(), h.end());
    conv.impdata_create(static_cast<uint32_t>(s % 2), static_cast<uint32_t>(s), 1, hf.data(), 0,
                        w.IRLength());
  }
  if (conv.start_process(0, SCHED_OTHER) != 0)
  {
    state.SkipWithError("zita-convolver did not start");
    return;
  }
  std::vector<double> inL = Noise(kHostFrames, 1, 0.5), inR = Noise(kHostFrames, 2, 0.5);
  std::vector<double> outL(kHostFrames), outR(kHostFrames);
  std::vector<Biquad> lowPass(kNumSlots, Biquad(LowPassCoefficients));
  std::vector<Biquad> highPass(kNumSlots, Biquad(HighPassCoefficients));
  std::vector<std::vector<double>> line(kNumSlots, std::vector<double>(static_cast<size_t>(w.n)));
  std::vector<int> linePos(kNumSlots, 0);
  std::vector<double> slotBlock(static_cast<size_t>(w.m));
  for (auto _ : state)
  {
    for (int at = 0; at < kHostFrames; at += w.m)
    {
      float* in0 = conv.inpdata(0);
      float* in1 = conv.inpdata(1);
      for (int i = 0; i < w.m; ++i)
      {
        in0[i] = static_cast<float>(inL[static_cast<size_t>(at + i)]);
        in1[i] = static_cast<float>(inR[static_cast<size_t>(at + i)]);
      }
      conv.process(true);
      for (int i = 0; i < w.m; ++i)
        outL[static_cast<size_t>(at + i)] = outR[static_cast<size_t>(at + i)] = 0.0;
      for (int s = 0; s < kNumSlots; ++s)
      {
        const float* o = conv.outdata(static_cast<uint32_t>(s));
        for (int i = 0; i < w.m; ++i)
          slotBlock[static_cast<size_t>(i)] = o[i];
        lowPass[static_cast<size_t>(s)].Process(kLowPassHz, kFilterQ, w.rate, slotBlock.data(), w.m);
        highPass[static_cast<size_t>(s)].Process(kHighPassHz, kFilterQ, w.rate, slotBlock.data(), w.m);
        const double gl = s % 2 ? 0.4 : 1.0, gr = s % 2 ? 1.0 : 0.4;
        std::vector<double>& l = line[static_cast<size_t>(s)];
        int& pos = linePos[static_cast<size_t>(s)];
        const int len = 10 * s + 1;
        for (int i = 0; i < w.m; ++i)
        {
          const double d = l[static_cast<size_t>(pos)];
          l[static_cast<size_t>(pos)] = slotBlock[static_cast<size_t>(i)];
          if (++pos >= len)
            pos = 0;
          outL[static_cast<size_t>(at + i)] += 2.5 * gl * d;
          outR[static_cast<size_t>(at + i)] += 2.5 * gr * d;
        }
      }
    }
    benchmark::DoNotOptimize(outL.data());
    benchmark::ClobberMemory();
  }
  conv.stop_process();
  conv.cleanup();
  SetRate(state, w, "zita-convolver");
}

void EngineArgs(benchmark::internal::Benchmark* b)
{
  for (int high : {0, 1})
    for (int m : {64, 128, 256, 512})
      b->Args({m, high});
  b->Unit(benchmark::kMicrosecond)->UseRealTime();
}

void BM_Partitioned(benchmark::State& state) { BM_Engine<Engine>(state, "partitioned"); }
void BM_SinglePartition(benchmark::State& state)
{
  BM_Engine<reference::Engine>(state, "single-partition");
}
BENCHMARK(BM_Partitioned)->Apply(EngineArgs);
BENCHMARK(BM_SinglePartition)->Apply(EngineArgs);
BENCHMARK(BM_Zita)->Apply(EngineArgs);

// The console's lines, and then one table of the engines' real-time factors and their ratios
// to zita-convolver's.
class TableReporter : public benchmark::ConsoleReporter
{
public:
  void ReportRuns(const std::vector<Run>& runs) override
  {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
    {
      const auto rtf = r.counters.find("rtf");
      if (rtf == r.counters.end() || r.report_label.empty())
        continue;
      const std::string label = r.report_label;
      const size_t space = label.find(' ');
      const std::string engine = label.substr(0, space), work = label.substr(space + 1);
      mRtf[work][engine] = rtf->second.value;
      if (std::find(mOrder.begin(), mOrder.end(), work) == mOrder.end() && label.find(" Hz m=") != std::string::npos)
        mOrder.push_back(work);
    }
  }

  void PrintTable() const
  {
    std::printf("\n%-18s %12s %8s %18s %8s %16s\n", "work", "partitioned", "/zita", "single-partition",
                "/zita", "zita-convolver");
    for (const std::string& work : mOrder)
    {
      const auto& row = mRtf.at(work);
      auto get = [&row](const char* e) { auto it = row.find(e); return it == row.end() ? 0.0 : it->second; };
      const double zita = get("zita-convolver");
      const double a = get("partitioned"), b = get("single-partition");
      std::printf("%-18s %11.1fx %8.2f %17.1fx %8.2f %15.1fx\n", work.c_str(), a, zita > 0 ? a / zita : 0.0,
                  b, zita > 0 ? b / zita : 0.0, zita);
    }
  }

private:
  std::map<std::string, std::map<std::string, double>> mRtf;
  std::vector<std::string> mOrder;
};

} // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintTable();
  benchmark::Shutdown();
  return 0;
}
