// The render path's contract, checked rather than trusted: once the engine is built for the
// host's rate, render calls make no heap allocation, whatever the host buffer size. Every
// operator new in this test program is counted (the engine's own buffers come from the C heap,
// but only a rebuild makes them, and a rebuild also makes FFT setups with new).

#include "EngineHarness.h"

#include <atomic>
#include <cstdlib>
#include <new>

// The replacements below pair new with free; the compiler cannot see that they replace the
// library's, and would warn at every inlined container allocation in this file.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Every form of operator new and delete is replaced, so that all of them pair with malloc and
// free (a sanitizer build would otherwise see its own nothrow new freed by ours).
namespace {

std::atomic<long> sNews{0};

void* Allocate(std::size_t size, std::size_t alignment)
{
  sNews.fetch_add(1, std::memory_order_relaxed);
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

} // namespace

void* operator new(std::size_t n) { return AllocateOrThrow(n, 0); }
void* operator new[](std::size_t n) { return AllocateOrThrow(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return AllocateOrThrow(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return AllocateOrThrow(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n, 0); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return Allocate(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return Allocate(n, static_cast<std::size_t>(a)); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using etest::Engine;
using etest::Signal;

TEST(RealTime, RenderingAllocatesNothingOnceBuilt)
{
  Engine e(48000.0, 1);
  for (int s = 0; s < kNumSlots; ++s)
  {
    e.UseSlot(s, s % 2 == 1);
    e.SetIR(s, etest::Random(900, 200 + s, 0.3));
    e.plug->HostSetParameter(kHPF1 + s, 0.2);
    e.plug->HostSetParameter(kLPF1 + s, 0.4);
    e.plug->HostSetParameter(kDelay1 + s, 0.15 * s);
  }
  Signal inL = etest::Random(4096, 1), inR = etest::Random(4096, 2);
  Signal outL(4096), outR(4096);
  double* in[2] = {inL.data(), inR.data()};
  double* out[2] = {outL.data(), outR.data()};

  const long before = sNews.load();
  const long transforms = FftSetup::TransformCount();
  for (int frames : {1, 7, 64, 333, 4096})
    for (int call = 0; call < 20; ++call)
      e.plug->HostProcess(in, out, frames);
  e.plug->HostSetParameter(kGlobalBypass, 0.0);
  e.plug->HostProcess(in, out, 4096);
  EXPECT_EQ(sNews.load() - before, 0);
  EXPECT_GT(FftSetup::TransformCount(), transforms) << "the blocks ran";

  // A rebuild is where allocation belongs, and the counter sees it.
  e.plug->HostSetSampleRate(96000.0);
  e.plug->HostProcess(in, out, 64);
  EXPECT_GT(sNews.load() - before, 0);
}

} // namespace
