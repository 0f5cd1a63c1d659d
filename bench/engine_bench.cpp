// The engine against zita-convolver, run as its users run it: FFTW plans measured and its vector
// multiply-adds on (set_options(OPT_FFTW_MEASURE | OPT_VECTOR_MODE)), once with one partition
// size (minpart = maxpart = m, all on the calling thread) and once non-uniform (minpart m,
// maxpart Convproc::MAXPART, the longer partitions on zita-convolver's own threads).
//
// The work: six active slots, a stereo input (slots 1, 3, 5 on the left, 2, 4, 6 on the right),
// each slot panned and mixed into two outputs, in host buffers of 512 frames. IRs of 1984 taps at
// 44.1 kHz (as many at the host rate, resampled), cut to N - m as the engine keeps them.
// Post-processing: none on either side. The engine's filters are off and its delays 0;
// zita-convolver's six outputs are mixed into two with the same pan gains, which is what the
// engine's own mix does. Single precision there, double here.
//
// The engine shares work between slots whose settings are at rest: the slots reading one channel
// with one pan have their IRs summed into one (the bench's slots do: those on the left all pan
// alike, and so do those on the right). A zita-convolver user can do the same for settings that
// never move, so zita-convolver also runs "IRs summed per input": one convolution per input
// channel with the sum of its slots' IRs, its output mixed with that channel's pan gains. Two
// ratios: against the faster of zita-convolver's runs with a convolution per slot (what a mixer
// whose slots' controls move must run), and against the faster of its runs with the IRs summed.
//
// Speed = audio seconds rendered per CPU second of the whole process (getrusage, every thread:
// zita-convolver's background levels count). Every candidate runs in a process of its own, the
// candidates of all rows interleaved round after round, each figure the median of its rounds,
// one pinned core where the machine allows. Before it is timed, every candidate's output is
// checked against the direct convolution, so that all of them do the same work.
//
// 16 instances in one process: each on a thread of its own (the host's threads, across the
// machine's cores; speed per instance against one instance alone on one thread, timed the same
// way), and all 16 in turn on one pinned thread (one host thread running 16 plug-ins). Beside
// them, 16 processes of one instance each, all rendering at once: the machine just as busy, with
// nothing in one process for the instances to share, so what the threads lose beyond that is
// what the instances cost each other. And in each round, the machine alone: 16 threads of a
// loop of vector multiply-adds on data of their own against one, what busy cores lose with
// nothing shared at all.
//
//   bash tools/bench.sh [--rounds R] [--seconds S] [--cpu C] [--only TEXT]
//
// --only runs the rows whose name holds TEXT ("m = 64", "instance", "filters").
//
// Rows named "filters on" time the engine alone with both of its filters on in every slot (cutoffs
// 8 kHz and 60 Hz), which takes the slots out of the mix's pool, against the same work with them
// off; those are not checked against the direct convolution.

#include "Noise.h"
#include "engine/Engine.h"
#include "engine/Fft.h"
#include "engine/WiderVectors.h"

#include <zita-convolver.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kHostFrames = 512;
constexpr int kSlots = kEngineSlots;
constexpr int kIRTapsAt44k = 1984;
constexpr int kCheckFrames = 8 * kHostFrames;
// Far above single-precision rounding, far below any missing or misplaced partition.
constexpr double kCheckTolerance = 1e-4;

double PanL(int s) { return s % 2 ? 0.4 : 1.0; }
double PanR(int s) { return s % 2 ? 1.0 : 0.4; }
int InputOf(int s) { return s % 2; }

enum Candidate
{
  kVorlane,
  kZitaUniform,
  kZitaNonUniform,
  kZitaSummedUniform,
  kZitaSummedNonUniform,
  kCandidates
};
const char* const kCandidateNames[kCandidates] = {
  "Vorlane", "zita-convolver uniform", "zita-convolver m..8192",
  "zita-convolver uniform, IRs summed per input", "zita-convolver m..8192, IRs summed per input"};
bool IsZitaPerSlot(Candidate c) { return c == kZitaUniform || c == kZitaNonUniform; }
bool IsZitaSummed(Candidate c) { return c == kZitaSummedUniform || c == kZitaSummedNonUniform; }

// How the instances of a row run. Processes: each instance alone in a process of its own, all the
// processes rendering at once, the machine as busy as with the instances on threads of one process.
enum class Run { One, Threads, InTurn, Processes };

struct Work
{
  std::string name;
  double rate;
  int n;
  int m;
  int taps; // at 44.1 kHz; at other rates as many at the host rate
  int instances = 1;
  Run run = Run::One;
  bool filters = false; // the engine's two filters on in every slot (only the engine runs such rows)

  int IRLength() const
  {
    return std::min(static_cast<int>(std::lround(taps * rate / 44100.0)), n - m);
  }
};

// Noise decaying to nothing over the IR.
std::vector<double> SlotIR(int s, int length)
{
  std::vector<double> h = Noise(static_cast<size_t>(length), 700 + s, 0.9);
  for (int i = 0; i < length; ++i)
    h[static_cast<size_t>(i)] *= 1.0 - static_cast<double>(i) / length;
  return h;
}

// The plain DFT of h padded to n, as the loader hands the engine an IR.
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

// One instance of a candidate, rendering one host buffer a call.
class Instance
{
public:
  virtual ~Instance() = default;
  virtual bool Ok() const { return true; }
  // Periods the convolver reported late or overloaded.
  virtual long Flagged() const { return 0; }
  virtual void Render(const double* inL, const double* inR, double* outL, double* outR) = 0;
};

class VorlaneInstance : public Instance
{
public:
  explicit VorlaneInstance(const Work& w)
  {
    mEngine.Prepare(EngineLayout{w.n, w.m}, true);
    EngineSettings& set = mEngine.EditSettings();
    set.hostRate = w.rate;
    set.outputLevel = 0.2; // the mix's range is 5: unity
    for (int s = 0; s < kSlots; ++s)
    {
      SlotSettings& slot = set.slots[s];
      slot.active = true;
      slot.input = InputOf(s) ? InputSource::Right : InputSource::Left;
      slot.panGainL = PanL(s);
      slot.panGainR = PanR(s);
      slot.lowPassOn = slot.highPassOn = w.filters;
      slot.lowPassHz = 8000.0;
      slot.highPassHz = 60.0;
      slot.delaySamples = 0;
      mEngine.InstallIR(s, SpectrumOf(SlotIR(s, w.IRLength()), w.n));
    }
    mEngine.Publish();
    mEngine.Process(nullptr, nullptr, nullptr, nullptr, 0);
  }
  void Render(const double* inL, const double* inR, double* outL, double* outR) override
  {
    mEngine.Process(inL, inR, outL, outR, kHostFrames);
  }

private:
  Engine mEngine;
};

class ZitaInstance : public Instance
{
public:
  // summed: one output per input channel, convolved with the sum of that channel's slots' IRs.
  ZitaInstance(const Work& w, bool uniform, bool summed) : mM(w.m), mOutputs(summed ? 2 : kSlots)
  {
    mConv.set_options(Convproc::OPT_FFTW_MEASURE | Convproc::OPT_VECTOR_MODE);
    const uint32_t m = static_cast<uint32_t>(w.m);
    const uint32_t maxPart = uniform ? m : static_cast<uint32_t>(Convproc::MAXPART);
    if (mConv.configure(2, static_cast<uint32_t>(mOutputs), static_cast<uint32_t>(w.IRLength()), m,
                        m, maxPart, 0.0f) != 0)
      return;
    std::vector<std::vector<float>> irs(static_cast<size_t>(mOutputs),
                                        std::vector<float>(static_cast<size_t>(w.IRLength()), 0.0f));
    for (int s = 0; s < kSlots; ++s)
    {
      const int out = summed ? InputOf(s) : s;
      mPanL[out] = PanL(s);
      mPanR[out] = PanR(s);
      const std::vector<double> h = SlotIR(s, w.IRLength());
      for (size_t i = 0; i < h.size(); ++i)
        irs[static_cast<size_t>(out)][i] += static_cast<float>(h[i]);
    }
    for (int out = 0; out < mOutputs; ++out)
      if (mConv.impdata_create(static_cast<uint32_t>(summed ? out : InputOf(out)),
                               static_cast<uint32_t>(out), 1, irs[static_cast<size_t>(out)].data(), 0,
                               w.IRLength()) != 0)
        return;
    mOk = mConv.start_process(0, SCHED_OTHER) == 0;
  }
  ~ZitaInstance() override
  {
    mConv.stop_process();
    mConv.cleanup();
  }
  bool Ok() const override { return mOk; }
  long Flagged() const override { return mFlagged; }
  void Render(const double* inL, const double* inR, double* outL, double* outR) override
  {
    for (int at = 0; at < kHostFrames; at += mM)
    {
      float* in0 = mConv.inpdata(0);
      float* in1 = mConv.inpdata(1);
      for (int i = 0; i < mM; ++i)
      {
        in0[i] = static_cast<float>(inL[at + i]);
        in1[i] = static_cast<float>(inR[at + i]);
      }
      // Synchronous: the background levels finish their share of this period before it returns,
      // so a candidate faster than real time never skips work.
      if (mConv.process(true) != 0)
        ++mFlagged;
      const float* o[kSlots];
      for (int k = 0; k < mOutputs; ++k)
        o[k] = mConv.outdata(static_cast<uint32_t>(k));
      for (int i = 0; i < mM; ++i)
      {
        double l = 0.0, r = 0.0;
        for (int k = 0; k < mOutputs; ++k)
        {
          l += mPanL[k] * o[k][i];
          r += mPanR[k] * o[k][i];
        }
        outL[at + i] = l;
        outR[at + i] = r;
      }
    }
  }

private:
  Convproc mConv;
  int mM;
  int mOutputs;
  // Each output's gains into the mix (slots summed into one output all pan alike).
  double mPanL[kSlots] = {}, mPanR[kSlots] = {};
  bool mOk = false;
  long mFlagged = 0;
};

std::unique_ptr<Instance> MakeInstance(Candidate c, const Work& w)
{
  if (c == kVorlane)
    return std::make_unique<VorlaneInstance>(w);
  return std::make_unique<ZitaInstance>(w, c == kZitaUniform || c == kZitaSummedUniform, IsZitaSummed(c));
}

struct Input
{
  std::vector<double> l, r;
};

Input CheckInput() { return Input{Noise(kCheckFrames, 1, 0.5), Noise(kCheckFrames, 2, 0.5)}; }

// The largest difference between the instance's output and the direct convolution's, relative to
// the latter's peak, at the latency that fits best (0 to m + 4 frames); the latency in *lag.
double CheckAgainstDirect(Instance& instance, const Work& w, int* lag)
{
  const Input in = CheckInput();
  std::vector<double> outL(kCheckFrames), outR(kCheckFrames);
  for (int at = 0; at < kCheckFrames; at += kHostFrames)
    instance.Render(in.l.data() + at, in.r.data() + at, outL.data() + at, outR.data() + at);

  std::vector<double> wantL(kCheckFrames, 0.0), wantR(kCheckFrames, 0.0);
  for (int s = 0; s < kSlots; ++s)
  {
    const std::vector<double> h = SlotIR(s, w.IRLength());
    const std::vector<double>& x = InputOf(s) ? in.r : in.l;
    for (int t = 0; t < kCheckFrames; ++t)
    {
      double y = 0.0;
      for (int k = 0; k <= std::min(t, w.IRLength() - 1); ++k)
        y += h[static_cast<size_t>(k)] * x[static_cast<size_t>(t - k)];
      wantL[static_cast<size_t>(t)] += PanL(s) * y;
      wantR[static_cast<size_t>(t)] += PanR(s) * y;
    }
  }
  double peak = 0.0;
  for (int t = 0; t < kCheckFrames; ++t)
    peak = std::max({peak, std::fabs(wantL[static_cast<size_t>(t)]), std::fabs(wantR[static_cast<size_t>(t)])});

  double best = 1e300;
  for (int d = 0; d <= w.m + 4; ++d)
  {
    double worst = 0.0;
    for (int t = d; t < kCheckFrames && worst < best; ++t)
      worst = std::max({worst, std::fabs(outL[static_cast<size_t>(t)] - wantL[static_cast<size_t>(t - d)]),
                        std::fabs(outR[static_cast<size_t>(t)] - wantR[static_cast<size_t>(t - d)])});
    if (worst < best)
    {
      best = worst;
      *lag = d;
    }
  }
  return best / peak;
}

double ProcessCpuSeconds()
{
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// What one process reports back.
struct Measurement
{
  int ok = 0;
  double speed = 0.0; // audio seconds per CPU second, per instance
  double checkError = 0.0;
  int lag = 0;
  double heapBytes = 0.0; // per instance, as it starts
  char why[160] = {};
};

// Noise for the timed calls: the buffer's contents do not change the work.
struct HostBuffers
{
  HostBuffers()
      : inL(Noise(kHostFrames, 11, 0.5)), inR(Noise(kHostFrames, 12, 0.5)), outL(kHostFrames),
        outR(kHostFrames)
  {
  }
  std::vector<double> inL, inR, outL, outR;
  void Render(Instance& i) { i.Render(inL.data(), inR.data(), outL.data(), outR.data()); }
};

// On the calling thread: every instance renders one host buffer in turn, again and again, until
// the process has spent `seconds` of CPU time (after a warm-up). Per instance: the audio of all
// of them over the CPU time of all.
double TimeInTurn(std::vector<std::unique_ptr<Instance>>& instances, const Work& w, double seconds)
{
  HostBuffers b;
  for (int i = 0; i < 200; ++i)
    for (auto& instance : instances)
      b.Render(*instance);
  const double start = ProcessCpuSeconds();
  long calls = 0;
  double spent = 0.0;
  do
  {
    for (int i = 0; i < 16; ++i)
      for (auto& instance : instances)
        b.Render(*instance);
    calls += 16 * static_cast<long>(instances.size());
    spent = ProcessCpuSeconds() - start;
  } while (spent < seconds);
  return static_cast<double>(calls) * kHostFrames / w.rate / spent;
}

// `count` threads, each calling the step that make(t) gives it (made on the thread) 200 times,
// then, once all of them are ready and together, over and over for `seconds`: the steps taken per
// CPU second of the whole process.
template <typename MakeStep>
double StepsOnThreads(size_t count, double seconds, MakeStep make)
{
  std::mutex lock;
  std::condition_variable changed;
  size_t ready = 0;
  bool go = false;
  std::atomic<bool> stop{false};
  // Each thread's count on a cache line of its own, written once, at the end.
  struct alignas(64) Calls { long n = 0; };
  std::vector<Calls> calls(count);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < count; ++t)
    threads.emplace_back([&, t] {
      auto step = make(t);
      for (int i = 0; i < 200; ++i)
        step();
      {
        std::unique_lock<std::mutex> l(lock);
        ++ready;
        changed.notify_all();
        changed.wait(l, [&] { return go; });
      }
      long n = 0;
      while (!stop.load(std::memory_order_relaxed))
      {
        step();
        ++n;
      }
      calls[t].n = n;
    });
  double start = 0.0;
  {
    std::unique_lock<std::mutex> l(lock);
    changed.wait(l, [&] { return ready == count; });
    start = ProcessCpuSeconds();
    go = true;
    changed.notify_all();
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (std::thread& t : threads)
    t.join();
  const double spent = ProcessCpuSeconds() - start;
  long total = 0;
  for (const Calls& c : calls)
    total += c.n;
  return static_cast<double>(total) / spent;
}

// Each instance on a thread of its own, all rendering at once for `seconds` of wall time; the
// process's CPU time over that stretch against the audio they rendered together.
double TimeOnThreads(std::vector<std::unique_ptr<Instance>>& instances, const Work& w, double seconds)
{
  const double calls = StepsOnThreads(instances.size(), seconds, [&](size_t t) {
    return [&instances, t, b = HostBuffers()]() mutable { b.Render(*instances[t]); };
  });
  return calls * kHostFrames / w.rate;
}

// The machine's own part in what busy threads lose: vector multiply-adds over 256 KiB of a
// thread's own (within a core's own second-level cache), sharing nothing with the other threads.
// 16 such threads keep of one thread's speed what the machine's cores keep of it when all are busy.
VORLANE_WIDER_VECTORS
double ScaledSums(const double* p, int n)
{
  typedef double Lanes __attribute__((vector_size(32), aligned(32), may_alias));
  Lanes s[8] = {};
  for (int k = 0; k < n; k += 32)
    for (int j = 0; j < 8; ++j)
      s[j] += *reinterpret_cast<const Lanes*>(p + k + 4 * j) * (1.0 + 1e-9 * j);
  const Lanes t = ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
  return (t[0] + t[1]) + (t[2] + t[3]);
}

constexpr int kLoopValues = 32768; // 256 KiB

double LoopSpeed(size_t threads, double seconds)
{
  std::atomic<long> sink{0};
  return StepsOnThreads(threads, seconds, [&](size_t t) {
    std::shared_ptr<double> values(static_cast<double*>(std::aligned_alloc(64, sizeof(double) * kLoopValues)), std::free);
    for (int k = 0; k < kLoopValues; ++k)
      values.get()[k] = static_cast<double>((k + static_cast<int>(t)) % 17);
    return [values, &sink] {
      if (ScaledSums(values.get(), kLoopValues) < 0.0)
        sink.fetch_add(1, std::memory_order_relaxed);
    };
  });
}

// The heap in use: each instance's buffers, spectra and histories, what stays in its caches.
size_t HeapInUse()
{
  const struct mallinfo2 i = mallinfo2();
  return i.uordblks + i.hblkhd;
}

// `ready` (when given) runs once the instances are made and checked, just before the timing.
Measurement Measure(Candidate c, const Work& w, double seconds, const std::function<void()>& ready = nullptr)
{
  Measurement r;
  std::vector<std::unique_ptr<Instance>> instances;
  const size_t heapBefore = HeapInUse();
  for (int i = 0; i < w.instances; ++i)
  {
    instances.push_back(MakeInstance(c, w));
    if (!instances.back()->Ok())
    {
      std::snprintf(r.why, sizeof r.why, "did not start");
      return r;
    }
  }
  r.heapBytes = static_cast<double>(HeapInUse() - heapBefore) / w.instances;
  // The filters change the sound: those rows are timed unchecked.
  r.checkError = w.filters ? 0.0 : CheckAgainstDirect(*instances.front(), w, &r.lag);
  if (!(r.checkError < kCheckTolerance))
  {
    std::snprintf(r.why, sizeof r.why,
                  "output differs from the direct convolution by %.2g of its peak (%ld periods flagged late)",
                  r.checkError, instances.front()->Flagged());
    return r;
  }
  if (ready)
    ready();
  r.speed = w.run == Run::InTurn ? TimeInTurn(instances, w, seconds) : TimeOnThreads(instances, w, seconds);
  r.ok = 1;
  return r;
}

// In a child process of its own, pinned to `cpu` (when >= 0) or left on every allowed core.
Measurement MeasureInChild(Candidate c, const Work& w, double seconds, int cpu)
{
  int fds[2];
  Measurement r;
  if (pipe(fds) != 0)
  {
    std::snprintf(r.why, sizeof r.why, "no pipe");
    return r;
  }
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0)
  {
    close(fds[0]);
    if (cpu >= 0)
    {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      sched_setaffinity(0, sizeof one, &one);
    }
    const Measurement m = Measure(c, w, seconds);
    const ssize_t written = write(fds[1], &m, sizeof m);
    _exit(written == static_cast<ssize_t>(sizeof m) ? 0 : 1);
  }
  close(fds[1]);
  if (child < 0)
  {
    close(fds[0]);
    std::snprintf(r.why, sizeof r.why, "no process");
    return r;
  }
  const ssize_t got = read(fds[0], &r, sizeof r);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (got != static_cast<ssize_t>(sizeof r) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
  {
    r = Measurement{};
    std::snprintf(r.why, sizeof r.why, "the process failed (status %d)", status);
  }
  return r;
}

// w.instances processes of one instance each, unpinned, started together once every one of them
// has made and checked its instance; the speed is the mean of theirs.
Measurement MeasureSideBySide(Candidate c, const Work& w, double seconds)
{
  Measurement r;
  int ready[2], go[2], results[2];
  if (pipe(ready) != 0 || pipe(go) != 0 || pipe(results) != 0)
  {
    std::snprintf(r.why, sizeof r.why, "no pipe");
    return r;
  }
  Work one = w;
  one.instances = 1;
  std::fflush(stdout);
  std::vector<pid_t> children;
  for (int i = 0; i < w.instances; ++i)
  {
    const pid_t child = fork();
    if (child == 0)
    {
      close(ready[0]);
      close(go[1]);
      close(results[0]);
      const Measurement m = Measure(c, one, seconds, [&] {
        char b = 1;
        if (write(ready[1], &b, 1) != 1 || read(go[0], &b, 1) != 1)
          _exit(1);
      });
      if (!m.ok)
      {
        // Still counted as ready, so that the others are not left waiting.
        char b = 0;
        if (write(ready[1], &b, 1) != 1)
          _exit(1);
      }
      const ssize_t written = write(results[1], &m, sizeof m);
      _exit(written == static_cast<ssize_t>(sizeof m) ? 0 : 1);
    }
    if (child > 0)
      children.push_back(child);
  }
  close(ready[1]);
  close(go[0]);
  close(results[1]);
  for (size_t i = 0; i < children.size(); ++i)
  {
    char b;
    if (read(ready[0], &b, 1) != 1)
      break;
  }
  const std::vector<char> start(children.size(), 1);
  const ssize_t started = write(go[1], start.data(), start.size());
  (void)started;
  close(go[1]);
  double sum = 0.0;
  int good = 0;
  for (size_t i = 0; i < children.size(); ++i)
  {
    Measurement m;
    if (read(results[0], &m, sizeof m) != static_cast<ssize_t>(sizeof m))
      break;
    if (m.ok)
    {
      sum += m.speed;
      r.checkError = std::max(r.checkError, m.checkError);
      ++good;
    }
    else if (!r.why[0])
      std::memcpy(r.why, m.why, sizeof r.why);
  }
  close(ready[0]);
  close(results[0]);
  for (pid_t child : children)
    waitpid(child, nullptr, 0);
  if (good == w.instances)
  {
    r.speed = sum / good;
    r.ok = 1;
  }
  else if (!r.why[0])
    std::snprintf(r.why, sizeof r.why, "%d of %d processes failed", w.instances - good, w.instances);
  return r;
}

// 0 for none.
double MedianOf(std::vector<double> v)
{
  if (v.empty())
    return 0.0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

struct Row
{
  Row(const Work& w, const std::vector<Candidate>& c) : work(w), candidates(c) {}
  Work work;
  std::vector<Candidate> candidates;
  std::vector<double> speeds[kCandidates];
  std::vector<int> roundOf[kCandidates]; // of each speed
  Measurement last[kCandidates];
  double worstCheck[kCandidates] = {}; // of the runs that passed
  int failed[kCandidates] = {};
  std::string whyFailed[kCandidates]; // the first failure's

  double Median(Candidate c) const { return MedianOf(speeds[c]); }
  // The spread of the rounds: largest over smallest, less one.
  double Spread(Candidate c) const
  {
    const auto [lo, hi] = std::minmax_element(speeds[c].begin(), speeds[c].end());
    return speeds[c].empty() || *lo <= 0.0 ? 0.0 : *hi / *lo - 1.0;
  }
};

std::string RateName(double rate)
{
  char s[32];
  std::snprintf(s, sizeof s, rate == std::floor(rate / 1000.0) * 1000.0 ? "%.0f kHz" : "%.1f kHz",
                rate / 1000.0);
  return s;
}

std::vector<Row> Rows()
{
  const std::vector<Candidate> all = {kVorlane, kZitaUniform, kZitaNonUniform, kZitaSummedUniform,
                                      kZitaSummedNonUniform};
  std::vector<Row> rows;
  for (double rate : {44100.0, 48000.0, 96000.0})
    for (int m : {64, 128, 256, 512})
    {
      Work w{"", rate, rate > 50000.0 ? 4096 : 2048, m, kIRTapsAt44k};
      w.name = RateName(rate) + ", m = " + std::to_string(m) + (rate > 50000.0 ? ", N = 4096" : "");
      rows.push_back(Row{w, all});
      // Right after the row it is set against, so that in each round the two run close in time.
      if (rows.size() == 1)
        rows.push_back(Row{Work{"44.1 kHz, m = 64, 256-tap IRs", 44100.0, 2048, 64, 256}, all});
    }
  // One instance and 16, on threads, and 16 in turn; zita-convolver's uniform cut beside the
  // engine shows what the machine itself loses with 16 busy cores.
  const std::vector<Candidate> pair = {kVorlane, kZitaUniform};
  Work one{"1 instance, own thread", 44100.0, 2048, 64, kIRTapsAt44k, 1, Run::Threads};
  Work many{"16 instances, own threads", 44100.0, 2048, 64, kIRTapsAt44k, 16, Run::Threads};
  Work inTurn{"16 instances in turn, one pinned thread", 44100.0, 2048, 64, kIRTapsAt44k, 16, Run::InTurn};
  Work apart{"16 instances, a process each", 44100.0, 2048, 64, kIRTapsAt44k, 16, Run::Processes};
  rows.push_back(Row{one, pair});
  rows.push_back(Row{many, pair});
  rows.push_back(Row{apart, pair});
  rows.push_back(Row{inTurn, pair});
  // The engine alone with both filters on in every slot, which takes each slot out of the mix's
  // pool: against the same work with them off, in the same run.
  for (int m : {64, 128, 256, 512})
  {
    Work w{"44.1 kHz, m = " + std::to_string(m) + ", filters on", 44100.0, 2048, m, kIRTapsAt44k};
    w.filters = true;
    rows.push_back(Row{w, {kVorlane}});
  }
  return rows;
}

int PickCpu(int wanted)
{
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
    return -1;
  int cpu = -1;
  if (wanted >= 0)
    cpu = wanted < CPU_SETSIZE && CPU_ISSET(wanted, &allowed) ? wanted : -1;
  else
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &allowed))
        cpu = c;
  if (cpu < 0)
    return -1;
  // The machine may refuse: then nothing is pinned, and the heading says so.
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  if (sched_setaffinity(0, sizeof one, &one) != 0)
    return -1;
  sched_setaffinity(0, sizeof allowed, &allowed);
  return cpu;
}

void PrintSpeed(const Row& row, Candidate c)
{
  if (row.speeds[c].empty())
    std::printf(" failed |");
  else
    std::printf(" %.0fx |", row.Median(c));
}

} // namespace

int main(int argc, char** argv)
{
  int rounds = 5;
  double seconds = 1.0;
  int wantedCpu = -1;
  std::string only; // rows whose name holds it; every row when empty
  for (int i = 1; i < argc; ++i)
  {
    const std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc)
      rounds = std::atoi(argv[++i]);
    else if (a == "--seconds" && i + 1 < argc)
      seconds = std::atof(argv[++i]);
    else if (a == "--cpu" && i + 1 < argc)
      wantedCpu = std::atoi(argv[++i]);
    else if (a == "--only" && i + 1 < argc)
      only = argv[++i];
    else
    {
      std::fprintf(stderr, "usage: %s [--rounds R] [--seconds S] [--cpu C] [--only TEXT]\n", argv[0]);
      return 2;
    }
  }
  if (rounds < 1 || !(seconds > 0.0))
  {
    std::fprintf(stderr, "usage: %s [--rounds R >= 1] [--seconds S > 0] [--cpu C]\n", argv[0]);
    return 2;
  }
  const int cpu = PickCpu(wantedCpu);
  if (wantedCpu >= 0 && cpu < 0)
  {
    std::fprintf(stderr, "CPU %d is not one this process may run on\n", wantedCpu);
    return 2;
  }

  std::vector<Row> rows = Rows();
  if (!only.empty())
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [&](const Row& r) { return r.work.name.find(only) == std::string::npos; }),
               rows.end());
  if (rows.empty())
  {
    std::fprintf(stderr, "no row's name holds \"%s\"\n", only.c_str());
    return 2;
  }
  std::printf("Six slots, stereo input, host buffers of %d frames, IRs of %d taps at 44.1 kHz "
              "(as many at the host rate) cut to N - m.\n",
              kHostFrames, kIRTapsAt44k);
  std::printf("Post-processing: none on either side (the engine's filters off, delays 0; "
              "zita-convolver's six outputs mixed into two with the engine's pan gains).\n");
  std::printf("zita-convolver: set_options(OPT_FFTW_MEASURE | OPT_VECTOR_MODE), process(sync), "
              "single precision; Vorlane: double.\n");
  std::printf("Speed: audio seconds per CPU second of the whole process (all threads), median of "
              "%d interleaved rounds of %.1f s, each candidate its own process, %s.\n",
              rounds, seconds, cpu >= 0 ? ("pinned to CPU " + std::to_string(cpu)).c_str() : "not pinned");

  // Where instances run side by side, the machine's own loss beside them, round by round.
  const bool sideBySide =
      std::any_of(rows.begin(), rows.end(), [](const Row& r) { return r.work.instances > 1; });
  std::vector<double> loopRatios;

  std::fflush(stdout);
  for (int round = 0; round < rounds; ++round)
  {
    std::fprintf(stderr, "round %d of %d\n", round + 1, rounds);
    for (Row& row : rows)
      for (Candidate c : row.candidates)
      {
        const Measurement m = row.work.run == Run::Processes
                                  ? MeasureSideBySide(c, row.work, seconds)
                                  : MeasureInChild(c, row.work, seconds, row.work.run == Run::Threads ? -1 : cpu);
        row.last[c] = m;
        if (m.ok)
        {
          row.speeds[c].push_back(m.speed);
          row.roundOf[c].push_back(round);
          row.worstCheck[c] = std::max(row.worstCheck[c], m.checkError);
        }
        else
        {
          if (row.failed[c]++ == 0)
            row.whyFailed[c] = m.why;
          std::fprintf(stderr, "%s, %s: %s\n", row.work.name.c_str(), kCandidateNames[c], m.why);
        }
      }
    if (sideBySide)
    {
      const double one = LoopSpeed(1, seconds);
      loopRatios.push_back(LoopSpeed(16, seconds) / one);
    }
  }

  double widest = 0.0;
  bool headed = false;
  for (const Row& row : rows)
  {
    if (row.candidates.size() != kCandidates)
      continue;
    if (!headed)
    {
      std::printf("\n| work |");
      for (int c = 0; c < kCandidates; ++c)
        std::printf(" %s |", kCandidateNames[c]);
      std::printf(" Vorlane / faster zita per slot | Vorlane / faster zita summed |\n|---|");
      for (int c = 0; c <= kCandidates + 1; ++c)
        std::printf("---|");
      std::printf("\n");
      headed = true;
    }
    std::printf("| %s |", row.work.name.c_str());
    for (Candidate c : row.candidates)
    {
      PrintSpeed(row, c);
      widest = std::max(widest, row.Spread(c));
    }
    for (bool summed : {false, true})
    {
      double zita = 0.0;
      for (Candidate c : row.candidates)
        if (summed ? IsZitaSummed(c) : IsZitaPerSlot(c))
          zita = std::max(zita, row.Median(c));
      if (zita > 0.0 && row.Median(kVorlane) > 0.0)
        std::printf(" %.2f |", row.Median(kVorlane) / zita);
      else
        std::printf(" - |");
    }
    std::printf("\n");
  }

  // A slot's cost with a short IR against its cost with the long one, both at 44.1 kHz, m = 64
  // (the first row).
  const Row& longIR = rows[0];
  const Row* shortIR = nullptr;
  for (const Row& row : rows)
    if (row.work.taps != kIRTapsAt44k)
      shortIR = &row;
  if (shortIR && longIR.work.taps == kIRTapsAt44k && longIR.work.m == shortIR->work.m &&
      longIR.work.rate == shortIR->work.rate)
  {
    // Round by round: the machine's speed drifts more between rounds than between two neighbours.
    std::printf("\nCost of %d-tap IRs against %d-tap ones (CPU time per audio second, 44.1 kHz, m = 64; "
                "median of the rounds' ratios):",
                shortIR->work.taps, longIR.work.IRLength());
    for (Candidate c : shortIR->candidates)
    {
      std::vector<double> ratios;
      for (size_t i = 0; i < shortIR->speeds[c].size(); ++i)
        for (size_t j = 0; j < longIR.speeds[c].size(); ++j)
          if (shortIR->roundOf[c][i] == longIR.roundOf[c][j])
            ratios.push_back(longIR.speeds[c][j] / shortIR->speeds[c][i]);
      if (!ratios.empty())
        std::printf(" %s %.2f%s", kCandidateNames[c], MedianOf(ratios), c + 1 < kCandidates ? ";" : "");
    }
    std::printf("\n");
  }

  headed = false;
  for (const Row& row : rows)
  {
    if (row.work.run == Run::One)
      continue;
    if (!headed)
    {
      std::printf("\n| 44.1 kHz, m = 64, %d-tap IRs | Vorlane | per instance / one | zita-convolver uniform | per instance / one |\n",
                  row.work.IRLength());
      std::printf("|---|---|---|---|---|\n");
      headed = true;
    }
    // Threads against one instance on a thread; in turn against one instance pinned (the first
    // row, when it is the same work).
    const Row* alone = longIR.work.run == Run::One && longIR.work.m == row.work.m &&
                               longIR.work.rate == row.work.rate && longIR.work.taps == row.work.taps
                           ? &longIR
                           : nullptr;
    if (row.work.run == Run::Threads || row.work.run == Run::Processes)
      for (const Row& r : rows)
        if (r.work.run == Run::Threads && r.work.instances == 1)
          alone = &r;
    std::printf("| %s |", row.work.name.c_str());
    for (Candidate c : row.candidates)
    {
      PrintSpeed(row, c);
      widest = std::max(widest, row.Spread(c));
      const double base = alone ? alone->Median(c) : 0.0;
      if (row.work.instances > 1 && base > 0.0 && row.Median(c) > 0.0)
        std::printf(" %.2f |", row.Median(c) / base);
      else
        std::printf(" - |");
    }
    std::printf("\n");
  }
  // What the instances on threads cost each other: against as many in processes of their own.
  const Row* onThreads = nullptr;
  const Row* apart = nullptr;
  for (const Row& r : rows)
    if (r.work.instances > 1 && r.work.run == Run::Threads)
      onThreads = &r;
    else if (r.work.instances > 1 && r.work.run == Run::Processes)
      apart = &r;
  if (onThreads && apart)
  {
    std::printf("\n%s against %s:", onThreads->work.name.c_str(), apart->work.name.c_str());
    const char* separator = "";
    for (Candidate c : onThreads->candidates)
    {
      const double a = onThreads->Median(c), b = apart->Median(c);
      if (a > 0.0 && b > 0.0)
        std::printf("%s %s %.2f", separator, kCandidateNames[c], a / b);
      separator = ";";
    }
    std::printf("\n");
  }
  if (!loopRatios.empty())
    std::printf("\nThe machine alone: a loop of vector multiply-adds over 256 KiB of its own, sharing nothing, "
                "16 threads against one (per CPU second, median of the rounds' ratios): %.2f\n",
                MedianOf(loopRatios));
  headed = false;
  for (const Row& row : rows)
  {
    if (!row.work.filters)
      continue;
    if (!headed)
    {
      std::printf("\n| Vorlane, filters on (not in the check: the direct convolution has none) | speed | against filters off |\n");
      std::printf("|---|---|---|\n");
      headed = true;
    }
    const Row* off = nullptr;
    for (const Row& r : rows)
      if (!r.work.filters && r.work.run == Run::One && r.work.m == row.work.m && r.work.rate == row.work.rate &&
          r.work.taps == row.work.taps)
        off = &r;
    std::printf("| %s |", row.work.name.c_str());
    PrintSpeed(row, kVorlane);
    widest = std::max(widest, row.Spread(kVorlane));
    if (off && off->Median(kVorlane) > 0.0 && row.Median(kVorlane) > 0.0)
      std::printf(" %.2f |\n", row.Median(kVorlane) / off->Median(kVorlane));
    else
      std::printf(" - |\n");
  }
  std::printf("\nHeap per instance, %s:", longIR.work.name.c_str());
  for (Candidate c : longIR.candidates)
    if (longIR.last[c].ok)
      std::printf(" %s %.0f KiB%s", kCandidateNames[c], longIR.last[c].heapBytes / 1024.0,
                  c + 1 < static_cast<int>(longIR.candidates.size()) ? ";" : "");
  std::printf("\nLargest difference from the direct convolution, relative to its peak, of the runs counted:");
  for (int ci = 0; ci < kCandidates; ++ci)
  {
    const Candidate c = static_cast<Candidate>(ci);
    double worst = 0.0;
    for (const Row& row : rows)
      worst = std::max(worst, row.worstCheck[c]);
    std::printf(" %s %.1e%s", kCandidateNames[c], worst, c + 1 < kCandidates ? ";" : "\n");
  }
  for (const Row& row : rows)
    for (Candidate c : row.candidates)
      if (row.failed[c] > 0)
        std::printf("%s, %s: %d of %d runs not counted: %s\n", row.work.name.c_str(), kCandidateNames[c],
                    row.failed[c], rounds, row.whyFailed[c].c_str());
  std::printf("\nThe widest spread of one figure over its rounds (largest / smallest - 1): %.0f%%.\n",
              100.0 * widest);
  return 0;
}
