// The render path's contract, checked rather than trusted: a render call makes no heap
// allocation, frees nothing and takes no lock, whatever the host buffer size, also when it takes
// an update (a new IR, a latency change, a new rate) that the control side published.
//
// Every operator new and delete in this test program is counted, and so is the C heap (the
// engine's arrays and the FFT's come from it) where no sanitizer owns malloc. The counts are per
// thread, so loads on another thread never show up in the render thread's figures.

#include "EngineHarness.h"

#include "framework/IMutex.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <ostream>
#include <thread>

// The replacements below pair new with free; the compiler cannot see that they replace the
// library's, and would warn at every inlined container allocation in this file.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// Constant-initialised, so reading them never allocates, even inside malloc.
thread_local long tNews = 0;
thread_local long tDeletes = 0;
thread_local long tMallocs = 0;
thread_local long tFrees = 0;

} // namespace

// ---- The C heap --------------------------------------------------------------------------------
// A sanitizer brings its own malloc; interposing it would hide that one. Without a sanitizer the
// glibc entry points are wrapped.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VORLANE_COUNT_C_HEAP 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VORLANE_COUNT_C_HEAP 0
#endif
#endif
#if !defined(VORLANE_COUNT_C_HEAP) && defined(__GLIBC__)
#define VORLANE_COUNT_C_HEAP 1
#endif
#if !defined(VORLANE_COUNT_C_HEAP)
#define VORLANE_COUNT_C_HEAP 0
#endif

#if VORLANE_COUNT_C_HEAP
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);

void* malloc(size_t size) noexcept
{
  ++tMallocs;
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) noexcept
{
  ++tMallocs;
  return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) noexcept
{
  ++tMallocs;
  return __libc_realloc(p, size);
}
void* aligned_alloc(size_t alignment, size_t size) noexcept
{
  ++tMallocs;
  return __libc_memalign(alignment, size);
}
void* memalign(size_t alignment, size_t size) noexcept
{
  ++tMallocs;
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) noexcept
{
  ++tMallocs;
  void* p = __libc_memalign(alignment, size);
  if (!p)
    return ENOMEM;
  *out = p;
  return 0;
}
void free(void* p) noexcept
{
  if (p)
    ++tFrees;
  __libc_free(p);
}
} // extern "C"
#endif

// ---- operator new and delete -------------------------------------------------------------------
// Every form is replaced, so that all of them pair with malloc and free (a sanitizer build would
// otherwise see its own nothrow new freed by ours).
namespace {

void* Allocate(std::size_t size, std::size_t alignment)
{
  ++tNews;
  if (size == 0)
    size = 1;
  if (alignment <= alignof(std::max_align_t))
    return std::malloc(size);
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment)
{
  if (void* p = Allocate(size, alignment))
    return p;
  throw std::bad_alloc();
}

void Release(void* p)
{
  if (p)
    ++tDeletes;
  std::free(p);
}

} // namespace

void* operator new(std::size_t n) { return AllocateOrThrow(n, 0); }
void* operator new[](std::size_t n) { return AllocateOrThrow(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return AllocateOrThrow(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return AllocateOrThrow(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n, 0); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return Allocate(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return Allocate(n, static_cast<std::size_t>(a)); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }

namespace {

using etest::Plug;
using etest::Signal;

// What the calling thread did to the heap and the processor locks.
struct Counts
{
  long news = 0, deletes = 0, mallocs = 0, frees = 0, locks = 0;

  static Counts Now()
  {
    return Counts{tNews, tDeletes, tMallocs, tFrees, IMutex::EntriesOnThisThread()};
  }
  Counts operator-(const Counts& o) const
  {
    return Counts{news - o.news, deletes - o.deletes, mallocs - o.mallocs, frees - o.frees,
                  locks - o.locks};
  }
  Counts& operator+=(const Counts& o)
  {
    news += o.news;
    deletes += o.deletes;
    mallocs += o.mallocs;
    frees += o.frees;
    locks += o.locks;
    return *this;
  }
  bool None() const { return news == 0 && deletes == 0 && mallocs == 0 && frees == 0 && locks == 0; }
};

std::ostream& operator<<(std::ostream& os, const Counts& c)
{
  return os << c.news << " new, " << c.deletes << " delete, " << c.mallocs << " C allocations, "
            << c.frees << " C frees, " << c.locks << " lock entries";
}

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
Counts Render(Vorlane& p, Buffers& b, int frames)
{
  const Counts before = Counts::Now();
  p.HostProcess(b.in, b.out, frames);
  return Counts::Now() - before;
}

TEST(RealTime, RenderingAllocatesNothingAndTakesNoLock)
{
  ExampleFolder examples;
  ASSERT_GE(examples.files.size(), 2u);
  Plug e(48000.0, 1);
  SetUpSixSlots(e, examples.files);
  Buffers b(4096);

  Counts total;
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
      const Counts c = Render(p, b, frames);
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
  const Counts c0 = Counts::Now();
  e.plug->HostSetSampleRate(96000.0);
  const Counts rebuild = Counts::Now() - c0;
  EXPECT_GT(rebuild.news, 0);
  EXPECT_GT(rebuild.locks, 0);
#if VORLANE_COUNT_C_HEAP
  EXPECT_GT(rebuild.mallocs, 0) << "the engine's arrays come from the C heap";
#endif
  EXPECT_TRUE(Render(*e.plug, b, 64).None());
  // The replaced buffers are freed by the control side, at its next publication.
  const Counts c1 = Counts::Now();
  e.plug->HostSetParameter(kVolume1, 0.5);
  EXPECT_GT((Counts::Now() - c1).deletes, 0);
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
  Counts renderThread;
  std::thread render([&] {
    Buffers b(64);
    const Counts start = Counts::Now();
    while (!stop.load(std::memory_order_relaxed))
    {
      e.plug->HostProcess(b.in, b.out, 64);
      calls.fetch_add(1, std::memory_order_relaxed);
    }
    renderThread = Counts::Now() - start;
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

} // namespace
