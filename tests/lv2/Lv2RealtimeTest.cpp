// The render thread of the LV2 binding: while the worker loads files and rebuilds the engine in a
// loop, run() takes no lock, allocates nothing, waits for nothing and touches no file. The binding
// is linked into this program (the same code as the module), and the render-thread watch
// (tests/support) counts what the calling thread does in run().

#include "lv2/Lv2Fixtures.h"
#include "lv2/Lv2Host.h"

#include "support/RenderThreadWatch.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" const LV2_Descriptor* lv2_descriptor(uint32_t index);

namespace {

using vtest::RenderThreadWatch;
using vtest::ThreadEvents;

thread_local ThreadEvents tStart;
ThreadEvents gEvents;
long gCycles = 0;
// A test's own lock, taken inside the watched span of every cycle when set.
std::mutex* gPlanted = nullptr;

void Enter()
{
  tStart = RenderThreadWatch::Now();
  if (gPlanted)
    std::lock_guard<std::mutex> lock(*gPlanted);
}

void Leave()
{
  gEvents += RenderThreadWatch::Now() - tStart;
  ++gCycles;
}

} // namespace

TEST(Lv2Realtime, RunTakesNoLockAndAllocatesNothingWhileTheWorkerLoads)
{
  vtest::TempDir dir;
  const lv2test::Material m(dir);
  lv2test::Audio in;
  ASSERT_TRUE(lv2test::ReadWav(m.stereo, &in));

  for (uint32_t index : {0u, 1u})
  {
    const LV2_Descriptor* descriptor = lv2_descriptor(index);
    ASSERT_NE(descriptor, nullptr);
    SCOPED_TRACE(descriptor->URI);
    lv2test::Host host(descriptor, in.rate, lv2test::WorkerMode::Thread, 256);
    ASSERT_TRUE(host.Ok());

    // The counting covers run() and the worker's responses, on this thread only.
    gEvents = ThreadEvents{};
    gCycles = 0;
    lv2test::Host::sEnterRealtime = Enter;
    lv2test::Host::sLeaveRealtime = Leave;
    std::vector<float> inL(256), inR(256), outL(256), outR(256);
    const float* ins[2] = {inL.data(), inR.data()};
    float* outs[2] = {outL.data(), outR.data()};
    int64_t pos = 0;
    std::vector<std::string> heard;
    // Paths the worker refuses or clears, and one as long as the file system takes.
    const std::string longest = lv2test::LongPath(dir.Path(), PATH_MAX - 1);
    lv2test::WriteBytes(longest, lv2test::ReadBytes(m.ir[1]));
    const std::string hostile[] = {dir.File("gone.wav"), "", "/" + std::string(PATH_MAX + 10, 'x'),
                                   "relative.wav", longest};
    for (int cycle = 0; cycle < 600; ++cycle)
    {
      // The cycles run as fast as this machine allows, far faster than a host's; a worker that
      // fell behind would answer two choices for a slot at once, and only the later would be
      // heard. Before the next choice, the worker catches up, as it has time to with a host.
      if (cycle % 20 == 0)
      {
        while (host.Worked() < host.Scheduled())
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        host.SendFile(cycle / 20 % 3, m.ir[size_t(cycle / 20 % 5)]);
      }
      if (cycle % 20 == 10)
        host.SendFile(4 + cycle / 20 % 2, hostile[cycle / 20 % 5]);
      if (cycle % 50 == 25)
        host.SetParam(kLatency, float(cycle / 50 % 4));
      if (cycle % 70 == 35)
        host.SetParam(kNext2, host.Param(kNext2) > 0.5f ? 0.0f : 1.0f);
      if (cycle % 90 == 45)
        host.SetParam(kLink34, host.Param(kLink34) > 0.5f ? 0.0f : 1.0f);
      // The controls that run() applies itself, a different one of each slot every cycle.
      for (int first : {kVolume1, kPan1, kHPF1, kLPF1, kDelay1, kSolo1, kBypass1})
        host.SetParam(first + cycle % kNumSlots, float(cycle % 7) / 6.0f);
      for (int i = 0; i < 256; ++i, ++pos)
      {
        const int64_t f = pos % in.Frames();
        inL[size_t(i)] = in.samples[size_t(2 * f)];
        inR[size_t(i)] = in.samples[size_t(2 * f + 1)];
      }
      host.Run(ins, outs, 256);
      for (const auto& a : host.TakeAnnounced())
        heard.push_back(a.second);
    }
    // What the worker still had in hand is announced on the cycles after it is done.
    host.Settle();
    for (int cycle = 0; cycle < 4; ++cycle)
    {
      host.Run(ins, outs, 256);
      for (const auto& a : host.TakeAnnounced())
        heard.push_back(a.second);
    }
    lv2test::Host::sEnterRealtime = nullptr;
    lv2test::Host::sLeaveRealtime = nullptr;

    EXPECT_GE(gCycles, 604);
    EXPECT_TRUE(gEvents.None()) << gEvents;
    // The worker did load while the render thread ran, and the files were announced as they
    // arrived. How many of the thirty a busy machine's worker skips (a newer choice for the same
    // slot replaces one not loaded yet) varies; the last choices of slots 1 and 3 are always heard
    // (slot 2 steps to its next file after its last).
    EXPECT_GE(host.Worked(), 30u);
    for (int last : {2, 4})
      EXPECT_NE(std::find(heard.begin(), heard.end(), m.ir[size_t(last)]), heard.end()) << last;
  }
}

// The watch fails a run() that locks a std::mutex: one planted in the watched span of each cycle
// shows up in every cycle's count.
TEST(Lv2Realtime, AMutexLockedInRunFailsTheWatch)
{
  if (!RenderThreadWatch::CountsCalls())
    GTEST_SKIP() << "ThreadSanitizer sees mutexes itself; this build does not count them";
  vtest::TempDir dir;
  const lv2test::Material m(dir);
  lv2test::Audio in;
  ASSERT_TRUE(lv2test::ReadWav(m.stereo, &in));
  lv2test::Host host(lv2_descriptor(0), in.rate, lv2test::WorkerMode::Thread, 256);
  ASSERT_TRUE(host.Ok());
  std::mutex planted;
  gEvents = ThreadEvents{};
  gCycles = 0;
  gPlanted = &planted;
  lv2test::Host::sEnterRealtime = Enter;
  lv2test::Host::sLeaveRealtime = Leave;
  std::vector<float> inL(256), inR(256), outL(256), outR(256);
  const float* ins[2] = {inL.data(), inR.data()};
  float* outs[2] = {outL.data(), outR.data()};
  for (int cycle = 0; cycle < 10; ++cycle)
    host.Run(ins, outs, 256);
  lv2test::Host::sEnterRealtime = nullptr;
  lv2test::Host::sLeaveRealtime = nullptr;
  gPlanted = nullptr;
  EXPECT_EQ(gCycles, 10);
  EXPECT_FALSE(gEvents.None());
  EXPECT_GE(gEvents.locks, 10) << gEvents;
}
