// The render path's contract, checked rather than trusted: a render call makes no heap
// allocation, frees nothing, takes no lock, waits for nothing and touches no file, whatever the
// host buffer size, also when it takes an update (a new IR, a latency change, a new rate) that
// the control side published.
//
// The render-thread watch (tests/support) counts all of it per thread, so loads on another
// thread never show up in the render thread's figures.

#include "EngineHarness.h"

#include "support/RenderThreadWatch.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <ostream>
#include <thread>

namespace {

using etest::Plug;
using etest::Signal;
using vtest::RenderThreadWatch;
using vtest::ThreadEvents;

// The example IRs copied into a folder of the test's own, so that stepping stays among them.
struct ExampleFolder
{
  ExampleFolder()
  {
    for (const auto& entry : std::filesystem::directory_iterator(std::string(VORLANE_SOURCE_DIR) + "/examples/ir"))
      if (entry.path().extension() == ".wav")
      {
        const std::string to = dir.File(entry.path().filename().string());
        std::filesystem::copy_file(entry.path(), to);
        files.push_back(to);
      }
    std::sort(files.begin(), files.end());
  }
  vtest::TempDir dir;
  std::vector<std::string> files;
};

// Six slots on, each with an example IR, both filters and a delay.
void SetUpSixSlots(Plug& e, const std::vector<std::string>& files)
{
  for (int s = 0; s < kNumSlots; ++s)
  {
    e.Choose(s, files[static_cast<size_t>(s) % files.size()]);
    e.plug->HostSetParameter(kChannel1 + s, s % 2);
    e.plug->HostSetParameter(kHPF1 + s, 0.2);
    e.plug->HostSetParameter(kLPF1 + s, 0.4);
    e.plug->HostSetParameter(kDelay1 + s, 0.15 * s);
  }
}

struct Buffers
{
  explicit Buffers(size_t n) : inL(etest::Random(n, 1)), inR(etest::Random(n, 2)), outL(n), outR(n) {}
  Signal inL, inR, outL, outR;
  double* in[2] = {inL.data(), inR.data()};
  double* out[2] = {outL.data(), outR.data()};
};

// One render call, and what it did.
ThreadEvents Render(Vorlane& p, Buffers& b, int frames)
{
  const vtest::WatchedSpan span;
  p.HostProcess(b.in, b.out, frames);
  return span.Events();
}

TEST(RealTime, RenderingAllocatesNothingAndTakesNoLock)
{
  ExampleFolder examples;
  ASSERT_GE(examples.files.size(), 2u);
  Plug e(48000.0, 1);
  SetUpSixSlots(e, examples.files);
  Buffers b(4096);

  ThreadEvents total;
  const long transforms = etest::TransformsRun(e.plug->GetEngine());
  for (int frames : {1, 7, 64, 333, 4096})
    for (int call = 0; call < 20; ++call)
      total += Render(*e.plug, b, frames);
  e.plug->HostSetParameter(kGlobalBypass, 0.0);
  total += Render(*e.plug, b, 4096);
  e.plug->HostSetBypassed(true);
  total += Render(*e.plug, b, 4096);
  EXPECT_TRUE(total.None()) << total;
  EXPECT_GT(etest::TransformsRun(e.plug->GetEngine()), transforms) << "the blocks ran";
}

// Slots at rest share the mix's pool, its mixed IRs and, after three tail periods, its mixed
// tails; one leaving them (a pan turned, a filter switched on) has what it carries made again on
// the render thread. None of it allocates or takes a lock.
TEST(RealTime, SlotsSharingTheirWorkAndLeavingItAllocateNothing)
{
  ExampleFolder examples;
  ASSERT_GE(examples.files.size(), 2u);
  Plug e(44100.0, 0);
  for (int s = 0; s < kNumSlots; ++s)
  {
    e.Choose(s, examples.files[static_cast<size_t>(s) % examples.files.size()]);
    e.plug->HostSetParameter(kChannel1 + s, s % 2);
  }
  Buffers b(4096);
  Render(*e.plug, b, 4096);
  ThreadEvents total;
  for (int call = 0; call < 4; ++call)
    total += Render(*e.plug, b, 4096);
  const Engine& engine = e.plug->GetEngine();
  ASSERT_TRUE(engine.GetSlot(0).tailMixed && engine.GetSlot(1).tailMixed) << "the tails run mixed";
  e.plug->HostSetParameter(kPan1, 0.2);
  total += Render(*e.plug, b, 333);
  e.plug->HostSetParameter(kLPF1 + 1, 0.4);
  total += Render(*e.plug, b, 4096);
  // The panned slot is back at its next period's end, with its new gains; the filtered one runs
  // its own.
  EXPECT_TRUE(engine.GetSlot(0).tailMixed);
  EXPECT_FALSE(engine.GetSlot(1).tailMixed);
  EXPECT_TRUE(total.None()) << total;
}

// Each control action is followed by one render call, which takes its update: that call too
// allocates nothing, frees nothing (what it replaced goes back to the control side) and takes
// no lock.
TEST(RealTime, RenderCallsThatTakeAnUpdateAllocateNothingAndTakeNoLock)
{
  ExampleFolder examples;
  ASSERT_GE(examples.files.size(), 5u);
  Plug e(44100.0, 0);
  SetUpSixSlots(e, examples.files);
  Buffers b(512);
  Render(*e.plug, b, 512);

  Plug saved(44100.0, 2);
  for (int s = 0; s < kNumSlots; ++s)
    saved.Choose(s, examples.files[static_cast<size_t>(s + 1) % examples.files.size()]);
  ByteChunk state;
  saved.plug->HostGetState(&state);

  Vorlane& p = *e.plug;
  const Engine& engine = p.GetEngine();
  struct Step
  {
    const char* what;
    std::function<void()> act;
    std::function<bool()> taken; // true once the engine runs the change
  };
  const IRSpectrum* before = nullptr;
  auto remember = [&](int s) { before = engine.GetSlot(s).ir; };
  const std::vector<Step> steps = {
      {"a new IR", [&] { remember(2); e.Choose(2, examples.files[4]); },
       [&] { return engine.GetSlot(2).ir != before; }},
      {"Next", [&] { remember(0); p.HostSetParameter(kNext1, 1.0); p.HostSetParameter(kNext1, 0.0); },
       [&] { return engine.GetSlot(0).ir != before; }},
      {"Previous", [&] { remember(3); p.HostSetParameter(kPrevious4, 1.0); p.HostSetParameter(kPrevious4, 0.0); },
       [&] { return engine.GetSlot(3).ir != before; }},
      {"a longer block", [&] { p.HostSetParameter(kLatency, 2); }, [&] { return engine.Buffers().m == 256; }},
      {"the shortest block", [&] { p.HostSetParameter(kLatency, 0); }, [&] { return engine.Buffers().m == 64; }},
      {"knobs", [&] {
         p.HostSetParameter(kVolume2, 0.3);
         p.HostSetParameter(kPan3, 0.1);
         p.HostSetParameter(kDelay4, 0.9);
         p.HostSetParameter(kPhase5, 1.0);
         p.HostSetParameter(kHPF6, 0.5);
         p.HostSetParameter(kLPF6, 0.5);
         p.HostSetParameter(kChannel1, 1.0);
       }, [&] { return engine.Settings().slots[1].volume == static_cast<double>(0.3f); }},
      {"solo", [&] { p.HostSetParameter(kSolo2, 1.0); }, [&] { return !engine.Settings().slots[0].audible; }},
      {"a slot off", [&] { p.HostSetParameter(kBypass5, 0.0); }, [&] { return !engine.Settings().slots[4].active; }},
      {"a slot on", [&] { p.HostSetParameter(kBypass5, 1.0); }, [&] { return engine.Settings().slots[4].active; }},
      {"global off", [&] { p.HostSetParameter(kGlobalBypass, 0.0); }, [&] { return !engine.Settings().globalOn; }},
      {"global on", [&] { p.HostSetParameter(kGlobalBypass, 1.0); }, [&] { return engine.Settings().globalOn; }},
      {"two updates merged", [&] {
         remember(1);
         e.Choose(1, examples.files[0]);
         p.HostSetParameter(kLatency, 3);
       }, [&] { return engine.Buffers().m == 512 && engine.GetSlot(1).ir != before; }},
      {"a restored state", [&] { remember(0); p.HostSetState(&state); },
       [&] { return engine.Buffers().m == 256 && engine.GetSlot(0).ir != before; }},
      {"a new rate", [&] { p.HostSetSampleRate(96000.0); }, [&] { return engine.Buffers().n == 4096; }},
      {"the old rate", [&] { p.HostSetSampleRate(44100.0); }, [&] { return engine.Buffers().n == 2048; }},
  };
  for (const Step& step : steps)
  {
    step.act();
    ASSERT_FALSE(step.taken()) << step.what << ": the engine ran it before a render call";
    for (int frames : {64, 1})
    {
      const ThreadEvents c = Render(p, b, frames);
      EXPECT_TRUE(c.None()) << step.what << ", a render call of " << frames << ": " << c;
    }
    EXPECT_TRUE(step.taken()) << step.what << ": the render call did not take it";
  }
}

// A rebuild is where allocation belongs: the host thread that sets the rate makes everything, and
// the counter sees it there.
TEST(RealTime, ARateChangeAllocatesOnTheHostThread)
{
  Plug e(44100.0, 0);
  Buffers b(64);
  const vtest::WatchedSpan c0;
  e.plug->HostSetSampleRate(96000.0);
  const ThreadEvents rebuild = c0.Events();
  EXPECT_GT(rebuild.news, 0);
  EXPECT_GT(rebuild.processorLocks, 0);
  if (RenderThreadWatch::CountsCHeap())
  {
    EXPECT_GT(rebuild.mallocs, 0) << "the engine's arrays come from the C heap";
  }
  if (RenderThreadWatch::CountsCalls())
  {
    EXPECT_GT(rebuild.locks, 0) << "the processor's mutex is a pthread mutex";
  }
  EXPECT_TRUE(Render(*e.plug, b, 64).None());
  // The replaced buffers are freed by the control side, at its next publication.
  const vtest::WatchedSpan c1;
  e.plug->HostSetParameter(kVolume1, 0.5);
  EXPECT_GT(c1.Events().deletes, 0);
}

// The same with a render thread of its own, rendering without pause while the host thread loads
// files, steps, changes the block length and the knobs.
TEST(RealTime, RenderThreadStaysCleanWhileAnotherThreadLoads)
{
  ExampleFolder examples;
  ASSERT_GE(examples.files.size(), 2u);
  Plug e(44100.0, 0);
  SetUpSixSlots(e, examples.files);

  std::atomic<bool> stop{false};
  std::atomic<long> calls{0};
  ThreadEvents renderThread;
  std::thread render([&] {
    Buffers b(64);
    const vtest::WatchedSpan span;
    while (!stop.load(std::memory_order_relaxed))
    {
      e.plug->HostProcess(b.in, b.out, 64);
      calls.fetch_add(1, std::memory_order_relaxed);
    }
    renderThread = span.Events();
  });

  Vorlane& p = *e.plug;
  for (int round = 0; round < 12; ++round)
  {
    const int s = round % kNumSlots;
    e.Choose(s, examples.files[static_cast<size_t>(round) % examples.files.size()]);
    p.HostSetParameter(kNext1 + s, 1.0);
    p.HostSetParameter(kNext1 + s, 0.0);
    p.HostSetParameter(kPrevious1 + (s + 1) % kNumSlots, 1.0);
    p.HostSetParameter(kPrevious1 + (s + 1) % kNumSlots, 0.0);
    p.HostSetParameter(kLatency, round % 4);
    p.HostSetParameter(kVolume1 + s, 0.1 * round);
    p.HostSetParameter(kDelay1 + s, 0.05 * round);
  }
  // Some rendering after the last change, so the last update is taken too.
  const long seen = calls.load();
  while (calls.load() < seen + 10)
    std::this_thread::yield();
  stop = true;
  render.join();

  EXPECT_GT(calls.load(), 10);
  EXPECT_TRUE(renderThread.None()) << renderThread;
  EXPECT_EQ(p.GetEngine().Buffers().m, 64 << 3);
}

// The watch sees what a render call must not do: a std::mutex locked, a wait on a condition
// variable, a sleep and a file read beside one render call each fail it, as they would inside
// one.
TEST(RealTime, TheWatchSeesLocksWaitsSleepsAndFiles)
{
  if (!RenderThreadWatch::CountsCalls())
    GTEST_SKIP() << "ThreadSanitizer sees these calls itself; this build does not count them";
  Plug e(44100.0, 0);
  Buffers b(64);
  std::mutex planted;
  std::condition_variable never;
  const struct
  {
    const char* what;
    std::function<void()> act;
    long ThreadEvents::*field;
  } cases[] = {
      {"a std::mutex", [&] { std::lock_guard<std::mutex> lock(planted); }, &ThreadEvents::locks},
      {"a timed wait", [&] {
         std::unique_lock<std::mutex> lock(planted);
         never.wait_for(lock, std::chrono::microseconds(1));
       }, &ThreadEvents::waits},
      {"a sleep", [] { std::this_thread::sleep_for(std::chrono::microseconds(1)); }, &ThreadEvents::waits},
      {"a file", [] {
         if (std::FILE* f = std::fopen(VORLANE_SOURCE_DIR "/README.md", "rb"))
         {
           char c;
           (void)!std::fread(&c, 1, 1, f);
           std::fclose(f);
         }
       }, &ThreadEvents::files},
  };
  for (const auto& c : cases)
  {
    const vtest::WatchedSpan span;
    e.plug->HostProcess(b.in, b.out, 64);
    c.act();
    const ThreadEvents events = span.Events();
    EXPECT_FALSE(events.None()) << c.what;
    EXPECT_GT(events.*c.field, 0) << c.what << ": " << events;
  }
}

} // namespace
