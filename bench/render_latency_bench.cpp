// How long the render thread's calls take, one by one: its longest call and the 99.9th
// percentile, in microseconds and as a fraction of the call's real-time budget (64 frames at
// 44.1 kHz, 1451 us). Six slots are on with the example IRs, m = 64, 64-frame host buffers; the
// render thread is paced like a host's, one call per 64 frames of real time.
//
//   (a) nothing else happens;
//   (b) another thread loads IRs in a loop through the processor, without pause: files chosen
//       for the slots, Next and Previous steps, and latency changes (each reloads all six).
//   (c) for reference, the machine's own noise: the same pacing and timing around a fixed
//       arithmetic loop that takes as long as (a)'s median call; what (c) shows in its tail is
//       the machine (preemption, a virtual machine's stolen time), not the processor.
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVORLANE_BENCH=ON -DVORLANE_TESTS=OFF
//   cmake --build build-bench --target render_latency_bench
//   build-bench/render_latency_bench [--normal-priority] [seconds per case, default 20]
//                                    [folder of IRs]
//
// The IRs default to examples/ir beside this file's folder. The timed thread asks for the
// real-time priority a host gives its audio thread (SCHED_FIFO 80) and says whether it got it;
// --normal-priority leaves it at the default, where the machine's other work preempts it.

#include "shell/Vorlane.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr double kRate = 44100.0;
constexpr int kFrames = 64;
constexpr double kBudgetMicros = 1e6 * kFrames / kRate;
// Calls at the start of each case, while caches and the page tables settle, are not counted.
constexpr int kWarmUpCalls = 200;

using Clock = std::chrono::steady_clock;

std::string DefaultExamples()
{
  return (std::filesystem::path(__FILE__).parent_path().parent_path() / "examples" / "ir").string();
}

// The example IRs, copied into a folder of the bench's own (Next and Previous step among them).
class ExampleFolder
{
public:
  explicit ExampleFolder(const std::string& from)
  {
    std::string pattern = (std::filesystem::temp_directory_path() / "vorlane-latency-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
      return;
    mFolder = name.data();
    const std::filesystem::path examples(from);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(examples, ec))
      if (entry.path().extension() == ".wav")
      {
        const std::filesystem::path to = std::filesystem::path(mFolder) / entry.path().filename();
        std::filesystem::copy_file(entry.path(), to, ec);
        if (!ec)
          mFiles.push_back(to.string());
      }
    std::sort(mFiles.begin(), mFiles.end());
  }
  ~ExampleFolder()
  {
    if (!mFolder.empty())
      std::filesystem::remove_all(mFolder);
  }
  const std::vector<std::string>& Files() const { return mFiles; }

private:
  std::string mFolder;
  std::vector<std::string> mFiles;
};

std::unique_ptr<Vorlane> MakeSixSlots(const std::vector<std::string>& files)
{
  std::unique_ptr<Vorlane> p(MakePlug());
  p->HostActivate(kRate, kFrames);
  p->HostInitialize();
  p->HostSetParameter(kLatency, 0);
  for (int s = 0; s < kNumSlots; ++s)
  {
    p->HostChooseFile(kFileSelector1 + s, files[static_cast<size_t>(s) % files.size()]);
    p->HostSetParameter(kChannel1 + s, s % 2);
    p->HostSetParameter(kHPF1 + s, 0.1);
    p->HostSetParameter(kLPF1 + s, 0.5);
    p->HostSetParameter(kDelay1 + s, 0.1 * s);
  }
  return p;
}

double ThreadCpuMicros()
{
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return 1e6 * static_cast<double>(t.tv_sec) + 1e-3 * static_cast<double>(t.tv_nsec);
}

// Per call: the wall-clock time, and the render thread's own CPU time around it (a call much
// longer on the wall than on the CPU was preempted or waited).
struct Timings
{
  std::vector<double> wall, cpu;
  // Calls in which the render thread took a page fault, gave the CPU up itself (waited for
  // something: a lock, a fault served from disk) or had it taken away (preempted).
  long faulted = 0, waited = 0, preempted = 0;
  // Render calls that took a new IR or a new block length from the control side.
  long tookUpdate = 0;
};

rusage ThreadUsage()
{
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u;
}

struct Figures
{
  size_t calls = 0, overBudget = 0;
  double median = 0, p99 = 0, p999 = 0, longest = 0, mean = 0;
  double cpuP999 = 0, cpuLongest = 0;
};

Figures Summarise(const Timings& t)
{
  Figures f;
  std::vector<double> micros = t.wall;
  f.calls = micros.size();
  for (double v : micros)
    f.overBudget += v > kBudgetMicros;
  std::vector<double> cpu = t.cpu;
  std::sort(cpu.begin(), cpu.end());
  if (!cpu.empty())
  {
    f.cpuP999 = cpu[std::min(cpu.size() - 1, static_cast<size_t>(0.999 * static_cast<double>(cpu.size() - 1) + 0.5))];
    f.cpuLongest = cpu.back();
  }
  if (micros.empty())
    return f;
  std::sort(micros.begin(), micros.end());
  auto at = [&](double q) {
    const size_t i = static_cast<size_t>(q * static_cast<double>(micros.size() - 1) + 0.5);
    return micros[std::min(i, micros.size() - 1)];
  };
  double sum = 0.0;
  for (double v : micros)
    sum += v;
  f.mean = sum / static_cast<double>(micros.size());
  f.median = at(0.5);
  f.p99 = at(0.99);
  f.p999 = at(0.999);
  f.longest = micros.back();
  return f;
}

// Calls call() for `seconds` of real time, once per 64 frames, and times every call.
// afterCall runs after each timed call, outside the timing, with the figures once the warm-up
// is over (null before).
Timings Paced(const std::function<void()>& call, double seconds,
              const std::function<void(Timings*)>& afterCall = nullptr)
{
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kFrames / kRate));
  const long total = static_cast<long>(seconds * kRate / kFrames) + kWarmUpCalls;
  Timings t;
  t.wall.reserve(static_cast<size_t>(total));
  t.cpu.reserve(static_cast<size_t>(total));
  Clock::time_point next = Clock::now();
  for (long i = 0; i < total; ++i)
  {
    const rusage before = ThreadUsage();
    const double cpuStart = ThreadCpuMicros();
    const Clock::time_point start = Clock::now();
    call();
    const Clock::time_point end = Clock::now();
    const double cpuEnd = ThreadCpuMicros();
    const rusage after = ThreadUsage();
    if (i >= kWarmUpCalls)
    {
      t.wall.push_back(std::chrono::duration<double, std::micro>(end - start).count());
      t.cpu.push_back(cpuEnd - cpuStart);
      t.faulted += after.ru_minflt + after.ru_majflt > before.ru_minflt + before.ru_majflt;
      t.waited += after.ru_nvcsw > before.ru_nvcsw;
      t.preempted += after.ru_nivcsw > before.ru_nivcsw;
    }
    if (afterCall)
      afterCall(i >= kWarmUpCalls ? &t : nullptr);
    next += period;
    if (next < end)
      next = end; // behind: a host would have dropped out; carry on from now
    std::this_thread::sleep_until(next);
  }
  return t;
}

// Render calls of 64 frames of noise, paced.
Timings RenderPaced(Vorlane& p, double seconds)
{
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> dist(-0.5, 0.5);
  std::vector<double> inL(kFrames), inR(kFrames), outL(kFrames), outR(kFrames);
  for (int i = 0; i < kFrames; ++i)
  {
    inL[static_cast<size_t>(i)] = dist(rng);
    inR[static_cast<size_t>(i)] = dist(rng);
  }
  double* in[2] = {inL.data(), inR.data()};
  double* out[2] = {outL.data(), outR.data()};
  // What the engine ran before each call (the render side's own view, read on its thread).
  const Engine& engine = p.GetEngine();
  const void* seen[kNumSlots + 1] = {};
  auto changed = [&] {
    bool any = false;
    for (int s = 0; s <= kNumSlots; ++s)
    {
      const void* now = s < kNumSlots ? static_cast<const void*>(engine.GetSlot(s).ir)
                                      : static_cast<const void*>(&engine.Buffers());
      any = any || now != seen[s];
      seen[s] = now;
    }
    return any;
  };
  changed();
  return Paced([&] { p.HostProcess(in, out, kFrames); }, seconds,
               [&](Timings* t) {
                 const bool took = changed();
                 if (t)
                   t->tookUpdate += took;
               });
}

// A chain of dependent multiply-adds: a fixed amount of work that touches no memory.
volatile double sSink = 0.0;
void Spin(long n)
{
  double x = 1.0;
  for (long i = 0; i < n; ++i)
    x = x * 1.0000001 + 1e-9;
  sSink = x;
}

// Iterations of Spin that take about `micros`, measured back to back.
long SpinFor(double micros)
{
  const long probe = 200000;
  double best = 1e300;
  for (int i = 0; i < 20; ++i)
  {
    const Clock::time_point start = Clock::now();
    Spin(probe);
    best = std::min(best, std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return static_cast<long>(static_cast<double>(probe) * micros / best);
}

struct LoadCounts
{
  long chosen = 0, steps = 0, latencyChanges = 0;
};

// The host thread's loop: a file for one slot, a Next on another, a Previous on a third, and a
// latency change there and back (each reloading all six slots).
void LoadInALoop(Vorlane& p, const std::vector<std::string>& files, const std::atomic<bool>& stop,
                 LoadCounts* counts)
{
  for (long round = 0; !stop.load(std::memory_order_relaxed); ++round)
  {
    const int s = static_cast<int>(round % kNumSlots);
    p.HostChooseFile(kFileSelector1 + s, files[static_cast<size_t>(round) % files.size()]);
    ++counts->chosen;
    p.HostSetParameter(kNext1 + (s + 1) % kNumSlots, 1.0);
    p.HostSetParameter(kNext1 + (s + 1) % kNumSlots, 0.0);
    p.HostSetParameter(kPrevious1 + (s + 2) % kNumSlots, 1.0);
    p.HostSetParameter(kPrevious1 + (s + 2) % kNumSlots, 0.0);
    counts->steps += 2;
    if (round % 4 == 3)
    {
      p.HostSetParameter(kLatency, 1);
      p.HostSetParameter(kLatency, 0);
      counts->latencyChanges += 2;
    }
  }
}

// Runs work on a thread of its own, at real-time priority when asked and allowed.
Timings OnRenderThread(bool realTime, const std::function<Timings()>& work, bool* granted)
{
  Timings t;
  std::thread thread([&] {
    if (realTime)
    {
      sched_param param{};
      param.sched_priority = 80;
      *granted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    }
    t = work();
  });
  thread.join();
  return t;
}

void Print(const char* what, const Figures& f, const Timings& t)
{
  std::printf("%-28s %6zu %7.1f %7.1f %7.1f %7.1f %7.1f  %6.3f %6.3f  %7.1f %7.1f  %5zu\n", what,
              f.calls, f.mean, f.median, f.p99, f.p999, f.longest, f.p999 / kBudgetMicros,
              f.longest / kBudgetMicros, f.cpuP999, f.cpuLongest, f.overBudget);
  std::printf("%-28s calls with a page fault %ld, waiting %ld, preempted %ld", "", t.faulted,
              t.waited, t.preempted);
  if (t.tookUpdate > 0)
    std::printf("; %ld took a new IR or block length", t.tookUpdate);
  std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
  bool realTime = true;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i)
  {
    if (std::string(argv[i]) == "--normal-priority")
      realTime = false;
    else
      args.emplace_back(argv[i]);
  }
  const double seconds = args.size() > 0 ? std::atof(args[0].c_str()) : 20.0;
  if (!(seconds > 0.0) || args.size() > 2)
  {
    std::fprintf(stderr, "usage: %s [--normal-priority] [seconds per case] [folder of IRs]\n", argv[0]);
    return 2;
  }
  const std::string from = args.size() > 1 ? args[1] : DefaultExamples();
  ExampleFolder examples(from);
  if (examples.Files().size() < 2)
  {
    std::fprintf(stderr, "fewer than two .wav files in %s\n", from.c_str());
    return 1;
  }

  // Asked for once up front, so the heading can say what the cases ran at.
  bool granted = false;
  if (realTime)
    OnRenderThread(true, [] { return Timings{}; }, &granted);
  std::printf("render call times, six slots with %zu example IRs, m = 64, %d-frame host buffers at "
              "%.1f kHz, budget %.1f us a call, %.0f s a case, timed thread at %s priority\n",
              examples.Files().size(), kFrames, kRate / 1000.0, kBudgetMicros, seconds,
              granted ? "real-time (SCHED_FIFO 80)" : "normal");
  std::printf("%-28s %6s %7s %7s %7s %7s %7s  %6s %6s  %7s %7s  %5s\n", "", "", "wall", "", "", "",
              "", "p99.9", "max", "cpu", "cpu", "over");
  std::printf("%-28s %6s %7s %7s %7s %7s %7s  %6s %6s  %7s %7s  %5s\n", "case", "calls", "mean",
              "median", "p99", "p99.9", "max", "/budg", "/budg", "p99.9", "max", "budg");

  bool ignored = false;
  double medianA = 0.0;
  {
    std::unique_ptr<Vorlane> p = MakeSixSlots(examples.Files());
    const Timings t = OnRenderThread(granted, [&] { return RenderPaced(*p, seconds); }, &ignored);
    const Figures a = Summarise(t);
    Print("(a) no loads", a, t);
    medianA = a.median;
  }
  {
    std::unique_ptr<Vorlane> p = MakeSixSlots(examples.Files());
    std::atomic<bool> stop{false};
    LoadCounts counts;
    std::thread loader([&] { LoadInALoop(*p, examples.Files(), stop, &counts); });
    const Timings t = OnRenderThread(granted, [&] { return RenderPaced(*p, seconds); }, &ignored);
    stop = true;
    loader.join();
    Print("(b) another thread loading", Summarise(t), t);
    std::printf("    the loading thread: %ld files chosen, %ld Next/Previous steps, %ld latency "
                "changes (%.0f loads a second)\n",
                counts.chosen, counts.steps, counts.latencyChanges,
                (counts.chosen + counts.steps + 6.0 * counts.latencyChanges) / seconds);
  }
  {
    const long n = SpinFor(medianA);
    const Timings t = OnRenderThread(granted, [&] { return Paced([n] { Spin(n); }, seconds); }, &ignored);
    Print("(c) machine noise, no render", Summarise(t), t);
  }
  std::printf("times in us; /budg: as a fraction of the budget; cpu: the render thread's own CPU "
              "time in the call; over budg: calls longer than the budget\n");
  return 0;
}
