// The partitioned engine against the single-partition design it replaced (reference::Engine), fed
// the same control calls at the same frames: IR changes and removals (crossfades, also one
// arriving during another), channel switches, slots switched off and on (with and without
// clearing), block-length changes that keep the IRs, rate changes that drop and reload them,
// history resets, and the mix settings that take a slot's result out of the mix's pool or bring
// it back, all in the middle of a render cut into odd host buffers. Each input block must
// reach the output with the channel in force when the block completed, as it did.
// Where the layout has a tail, its steps come at the end of each slot's tail period: the changes
// also fall inside those periods, and pauses move a slot's period away from its channel's.

#include "EngineHarness.h"

#include <algorithm>
#include <ostream>
#include <random>

namespace {

using etest::Signal;

enum class Kind
{
  NewIR,         // slot gets a new IR of `value` samples (cut to what the layout takes)
  RemoveIR,      // slot's IR becomes silence
  SwitchChannel, // slot reads the other input
  Off,           // slot off, buffers cleared (what the processor does)
  On,
  Pause,         // slot off without ClearSlot: the engine clears it when it sees it off
  Latency,       // block length `value`, IRs kept
  Reload,        // block length `value`, every slot's IR made again for it (the processor's way)
  Rate,          // host rate `value`: a new N and epoch, every slot's IR made again
  Volume,        // slot's volume target `value` / 100
  DropInput,     // the input collected for the block being filled is dropped
  Reset,         // every history starts from silence
  Pan,           // slot's left gain `value` / 100
  Phase,         // slot's phase turns over
  Mute,          // slot's audible switch turns over (another slot's solo)
  LowPass,       // slot's low-pass turns on or off
  Delay,         // slot's delay `value` samples
};

struct Event
{
  int64_t frame;
  Kind kind;
  int slot;
  int value;
};

struct Scenario
{
  const char* name;
  int n, m;
  std::vector<Event> events;
  // Filters off and delays of 0 or 1 sample to start with: results that go straight into the mix.
  bool straight = false;
};

// The IR a control call installs: the same for both engines, from the call's seed.
Signal IRFor(unsigned seed, int64_t length)
{
  Signal h = etest::Random(static_cast<size_t>(length), seed, 0.8);
  for (size_t i = 0; i < h.size(); ++i)
    h[i] *= 1.0 - static_cast<double>(i) / static_cast<double>(h.size());
  return h;
}

template <typename EngineType>
class Driver
{
public:
  explicit Driver(const Scenario& c) : mScenario(c)
  {
    e.Prepare(EngineLayout{c.n, c.m}, true);
    EngineSettings& s = e.EditSettings();
    s.outputLevel = 0.2;
    s.hostRate = 44100.0;
    for (int k = 0; k < kEngineSlots; ++k)
    {
      SlotSettings& slot = s.slots[k];
      slot.active = true;
      slot.input = k % 2 ? InputSource::Right : InputSource::Left;
      slot.panGainL = 1.0 - 0.1 * k;
      slot.panGainR = 0.3 + 0.1 * k;
      slot.phaseSign = k == 4 ? -1.0 : 1.0;
      slot.lowPassOn = k != 1;
      slot.highPassOn = k != 2;
      slot.lowPassHz = 5000.0 + 1000.0 * k;
      slot.highPassHz = 30.0 + 10.0 * k;
      slot.delaySamples = 7 * k;
      slot.volume = 1.0;
      if (c.straight)
      {
        slot.lowPassOn = slot.highPassOn = false;
        slot.delaySamples = k % 3 == 2 ? 1 : 0;
        // Two slots with the same gain on both outputs.
        if (k < 2)
          slot.panGainL = slot.panGainR = 0.7;
      }
    }
    // At most N - 512 samples, so that the IRs stay whole at every block length.
    for (int k = 0; k < kEngineSlots; ++k)
      Install(k, 100 + k, c.n - 512);
    e.Publish();
  }

  void Install(int slot, unsigned seed, int64_t length)
  {
    const EngineLayout l = e.StagedLayout();
    mLength[slot] = length;
    mSeed[slot] = seed;
    e.InstallIR(slot, etest::SpectrumOf(IRFor(seed, std::min(length, l.MaxIRSamples())), l.fftSize));
  }

  void Apply(const Event& ev)
  {
    SlotSettings& slot = e.EditSettings().slots[ev.slot];
    EngineLayout l = e.StagedLayout();
    switch (ev.kind)
    {
    case Kind::NewIR:
      Install(ev.slot, static_cast<unsigned>(ev.frame), ev.value);
      break;
    case Kind::RemoveIR:
      e.InstallIR(ev.slot, nullptr);
      break;
    case Kind::Reset:
      e.ResetHistories();
      break;
    case Kind::SwitchChannel:
      slot.input = slot.input == InputSource::Left ? InputSource::Right : InputSource::Left;
      break;
    case Kind::Off:
      slot.active = false;
      e.ClearSlot(ev.slot);
      break;
    case Kind::On:
      slot.active = true;
      break;
    case Kind::Pause:
      slot.active = false;
      break;
    case Kind::Latency:
      l.blockSize = ev.value;
      e.Prepare(l, false);
      break;
    case Kind::Reload:
      l.blockSize = ev.value;
      e.Prepare(l, false);
      for (int k = 0; k < kEngineSlots; ++k)
        Install(k, mSeed[k], mLength[k]);
      break;
    case Kind::Rate:
      e.EditSettings().hostRate = ev.value;
      l.fftSize = ev.value > 50000 ? 4096 : 2048;
      e.Prepare(l, true);
      for (int k = 0; k < kEngineSlots; ++k)
        Install(k, mSeed[k] + 1000, mLength[k]);
      break;
    case Kind::Volume:
      slot.volume = ev.value / 100.0;
      break;
    case Kind::DropInput:
      e.ClearInput();
      break;
    case Kind::Pan:
      slot.panGainL = ev.value / 100.0;
      break;
    case Kind::Phase:
      slot.phaseSign = -slot.phaseSign;
      break;
    case Kind::Mute:
      slot.audible = !slot.audible;
      break;
    case Kind::LowPass:
      slot.lowPassOn = !slot.lowPassOn;
      break;
    case Kind::Delay:
      slot.delaySamples = ev.value;
      break;
    }
    e.Publish();
  }

  // Renders `frames` frames in host buffers of `chunk`, cut where events fall.
  etest::Output Render(const Signal& inL, const Signal& inR, size_t chunk)
  {
    etest::Output out{Signal(inL.size()), Signal(inL.size())};
    Signal l = inL, r = inR;
    size_t at = 0, next = 0;
    while (at < inL.size())
    {
      while (next < mScenario.events.size() &&
             static_cast<size_t>(mScenario.events[next].frame) <= at)
        Apply(mScenario.events[next++]);
      size_t until = std::min(at + chunk, inL.size());
      if (next < mScenario.events.size())
        until = std::min(until, static_cast<size_t>(mScenario.events[next].frame));
      const int n = static_cast<int>(until - at);
      e.Process(l.data() + at, r.data() + at, out.left.data() + at, out.right.data() + at, n);
      at = until;
    }
    return out;
  }

  EngineType e;

private:
  const Scenario& mScenario;
  int64_t mLength[kEngineSlots] = {};
  unsigned mSeed[kEngineSlots] = {};
};

const Scenario kScenarios[] = {
    {"IRChangesAndChannelSwitches", 2048, 64,
     {{1000, Kind::NewIR, 2, 1984}, {1003, Kind::SwitchChannel, 1, 0}, {2500, Kind::NewIR, 0, 300},
      {2501, Kind::NewIR, 0, 1536}, {4100, Kind::SwitchChannel, 1, 0}, {4100, Kind::SwitchChannel, 4, 0},
      {6000, Kind::Volume, 3, 40}}},
    {"SlotsOffAndOn", 2048, 128,
     {{900, Kind::Off, 3, 0}, {2000, Kind::On, 3, 0}, {2100, Kind::Pause, 5, 0}, {3333, Kind::On, 5, 0},
      {4000, Kind::Off, 0, 0}, {4000, Kind::NewIR, 0, 700}, {4500, Kind::On, 0, 0}}},
    {"LatencyChangesKeepingTheIRs", 2048, 64,
     {{1500, Kind::Latency, 0, 256}, {2000, Kind::NewIR, 1, 1536}, {4000, Kind::Latency, 0, 512},
      {6100, Kind::SwitchChannel, 2, 0}, {7000, Kind::Latency, 0, 128}}},
    {"LatencyChangesReloadingTheIRs", 4096, 512,
     {{3000, Kind::Reload, 0, 64}, {5000, Kind::NewIR, 3, 4032}, {7000, Kind::Reload, 0, 256}}},
    {"RateChanges", 2048, 256,
     {{2000, Kind::Rate, 0, 96000}, {2100, Kind::Off, 2, 0}, {4000, Kind::On, 2, 0},
      {6000, Kind::Rate, 0, 48000}, {6001, Kind::NewIR, 5, 2000}}},
    // m = 64 at N = 2048 runs a tail of 512-sample partitions: tail periods end every 512 frames
    // of a slot's own blocks.
    {"ChangesInsideTailPeriods", 2048, 64,
     {{700, Kind::Off, 3, 0}, {900, Kind::On, 3, 0}, {1300, Kind::NewIR, 1, 1984},
      {1536, Kind::NewIR, 2, 1984}, {2100, Kind::SwitchChannel, 4, 0}, {2170, Kind::SwitchChannel, 4, 0},
      {3000, Kind::Off, 5, 0}, {3000, Kind::On, 5, 0}, {3583, Kind::DropInput, 0, 0},
      {4000, Kind::RemoveIR, 0, 0}, {4200, Kind::NewIR, 0, 1984}, {4210, Kind::NewIR, 0, 900},
      {4300, Kind::NewIR, 0, 1500}}},
    // A pause of exactly one tail period brings the slot back at its channel's place in the
    // period, but with blocks of two periods in its own; longer and odd pauses leave it elsewhere.
    {"PausesAgainstTheChannelsTailPeriod", 2048, 64,
     {{1000, Kind::Pause, 0, 0}, {1100, Kind::Pause, 1, 0}, {1512, Kind::On, 0, 0}, {1900, Kind::On, 1, 0},
      {2500, Kind::Pause, 2, 0}, {4036, Kind::On, 2, 0}, {5000, Kind::Off, 1, 0}, {5100, Kind::On, 1, 0}}},
    // Crossfades at long blocks: inside a block, one during another, a removal and a first IR,
    // and a reset with an IR taken before anything sounds again.
    {"CrossfadesAtLongBlocks", 4096, 512,
     {{1300, Kind::NewIR, 0, 4000}, {1700, Kind::NewIR, 0, 2000}, {2100, Kind::RemoveIR, 1, 0},
      {3100, Kind::NewIR, 1, 3000}, {3072, Kind::NewIR, 2, 1000}, {5000, Kind::Reset, 0, 0},
      {5000, Kind::NewIR, 3, 4000}, {6200, Kind::NewIR, 4, 3500}}},
    // Block lengths in and out of the layouts with a tail, at both N, in the middle of periods.
    {"BlockLengthsAcrossTheTailCut", 2048, 64,
     {{1100, Kind::Latency, 0, 128}, {2900, Kind::Reload, 0, 64}, {3333, Kind::SwitchChannel, 3, 0},
      {4000, Kind::Rate, 0, 96000}, {5001, Kind::Latency, 0, 128}, {6500, Kind::Pause, 4, 0},
      {7000, Kind::On, 4, 0}, {8000, Kind::Latency, 0, 256}, {9000, Kind::Latency, 0, 64}}},
    // Slots whose results go straight into the mix, and every change that takes one out of that
    // or brings it back, in the middle of blocks and at their ends, with a tail and without.
    {"StraightIntoTheMix", 2048, 64,
     {{640, Kind::Pan, 0, 30}, {1001, Kind::Phase, 3, 0}, {1300, Kind::LowPass, 2, 0}, {1333, Kind::Mute, 4, 0},
      {1600, Kind::LowPass, 2, 0}, {2000, Kind::Delay, 5, 9}, {2047, Kind::Volume, 1, 40},
      {1800, Kind::NewIR, 4, 300}, {2500, Kind::Delay, 5, 0}, {2600, Kind::NewIR, 0, 1536}, {2900, Kind::SwitchChannel, 3, 0},
      {3100, Kind::Mute, 4, 0}, {3200, Kind::Off, 2, 0}, {3201, Kind::On, 2, 0}, {3500, Kind::Pause, 0, 0},
      {3600, Kind::On, 0, 0}, {4000, Kind::Pan, 1, 70}, {4000, Kind::Reset, 0, 0}, {4500, Kind::Delay, 1, 1},
      {4700, Kind::NewIR, 4, 1400}, {5000, Kind::Latency, 0, 128}, {5555, Kind::RemoveIR, 3, 0},
      {6000, Kind::Pan, 2, 10}},
     true},
    // After three tail periods at rest the slots' tails run mixed; changes then take them out at
    // the first block of a period (frame 2048: their last two blocks lie in the period before),
    // at its second block, inside one, and at a period's end; they come back after three periods
    // at rest, one of them panned so that the two outputs need a set each.
    {"StraightIntoTheMixedTails", 2048, 64,
     {{2048, Kind::Pan, 0, 30}, {2624, Kind::LowPass, 1, 0}, {3100, Kind::Mute, 2, 0}, {3583, Kind::Phase, 3, 0},
      {3584, Kind::Volume, 4, 50}, {3584, Kind::Delay, 5, 9}, {4096, Kind::LowPass, 1, 0},
      {4096, Kind::Delay, 5, 1}, {6144, Kind::Pan, 2, 0}, {6200, Kind::NewIR, 0, 1984},
      {6656, Kind::SwitchChannel, 3, 0}, {7100, Kind::Off, 4, 0}, {7700, Kind::On, 4, 0},
      {8192, Kind::Reset, 0, 0}},
     true},
    {"StraightIntoTheMixAtLongBlocks", 4096, 512,
     {{700, Kind::Pan, 0, 70}, {1024, Kind::Phase, 0, 0}, {1500, Kind::LowPass, 1, 0}, {2100, Kind::LowPass, 1, 0},
      {2300, Kind::NewIR, 4, 3000}, {3000, Kind::Delay, 3, 40}, {3072, Kind::Delay, 3, 1}, {3900, Kind::Mute, 5, 0},
      {5000, Kind::Volume, 2, 10}, {6100, Kind::SwitchChannel, 1, 0}, {7000, Kind::Reload, 0, 256}},
     true},
};

void PrintTo(const Scenario& c, std::ostream* os) { *os << c.name; }

class SameAsSinglePartition : public ::testing::TestWithParam<Scenario> {};

TEST_P(SameAsSinglePartition, InTheMiddleOfARender)
{
  const Scenario& c = GetParam();
  const size_t len = 10000;
  const Signal inL = etest::Random(len, 31), inR = etest::Random(len, 32);
  for (size_t chunk : {size_t(97), size_t(512), size_t(1)})
  {
    Driver<Engine> a(c);
    Driver<reference::Engine> b(c);
    const etest::Output got = a.Render(inL, inR, chunk);
    const etest::Output want = b.Render(inL, inR, chunk);
    ASSERT_GT(etest::Peak(want.left), 0.01);
    ASSERT_GT(etest::Peak(want.right), 0.01);
    EXPECT_LT(etest::RelativeError(got.left, want.left), 1e-12) << "host buffers of " << chunk;
    EXPECT_LT(etest::RelativeError(got.right, want.right), 1e-12) << "host buffers of " << chunk;
    // The tail after the last event still rings: the comparison covers sound, not silence.
    const Signal tail(want.left.end() - 1000, want.left.end());
    EXPECT_GT(etest::Peak(tail), 0.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, SameAsSinglePartition, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

// Changes drawn at random (a fixed seed a scenario) to slots that start out going straight into
// the mix, many of them on a block's first frame, a tail period's or the block after it: slots
// leave and join the pool, its mixed IRs and its mixed tails in every order, and the output is
// still what the single-partition design gives.
TEST(Partitioned, RandomChangesToSlotsSharingTheirWork)
{
  const size_t len = 12000;
  const Signal inL = etest::Random(len, 41), inR = etest::Random(len, 42);
  for (unsigned seed = 1; seed <= 8; ++seed)
  {
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    Scenario c{"random", 2048, 64, {}, true};
    for (int64_t frame = 1600; frame < 11000; frame += 40 + pick(500))
    {
      int64_t at = frame;
      switch (pick(6))
      {
      case 0: at = frame / 512 * 512; break;
      case 1: at = frame / 64 * 64; break;
      case 2: at = frame / 512 * 512 + 64; break;
      default: break;
      }
      const int slot = pick(kEngineSlots);
      const int kinds[] = {0, 100, 30, 70};
      switch (pick(11))
      {
      case 0: c.events.push_back({at, Kind::Pan, slot, kinds[pick(4)]}); break;
      case 1: c.events.push_back({at, Kind::Phase, slot, 0}); break;
      case 2: c.events.push_back({at, Kind::Mute, slot, 0}); break;
      case 3: c.events.push_back({at, Kind::LowPass, slot, 0}); break;
      case 4: c.events.push_back({at, Kind::Delay, slot, pick(3) == 0 ? 9 : pick(2)}); break;
      case 5: c.events.push_back({at, Kind::Volume, slot, pick(2) ? 100 : 50}); break;
      case 6: c.events.push_back({at, Kind::NewIR, slot, pick(2) ? 1984 : 300}); break;
      case 7: c.events.push_back({at, Kind::SwitchChannel, slot, 0}); break;
      case 8:
        c.events.push_back({at, pick(2) ? Kind::Off : Kind::Pause, slot, 0});
        c.events.push_back({at + 64 * (1 + pick(12)), Kind::On, slot, 0});
        break;
      case 9: c.events.push_back({at, Kind::DropInput, 0, 0}); break;
      default:
        if (pick(3) == 0)
          c.events.push_back({at, Kind::Reset, 0, 0});
        break;
      }
    }
    std::stable_sort(c.events.begin(), c.events.end(),
                     [](const Event& a, const Event& b) { return a.frame < b.frame; });
    for (size_t chunk : {size_t(97), size_t(512)})
    {
      Driver<Engine> a(c);
      Driver<reference::Engine> b(c);
      const etest::Output got = a.Render(inL, inR, chunk);
      const etest::Output want = b.Render(inL, inR, chunk);
      EXPECT_LT(etest::RelativeError(got.left, want.left), 1e-12) << "seed " << seed << ", host buffers of " << chunk;
      EXPECT_LT(etest::RelativeError(got.right, want.right), 1e-12) << "seed " << seed << ", host buffers of " << chunk;
    }
  }
}

// IR lengths on both sides of the cut between the head and the tail, and of the tail's partitions,
// in every layout that has a tail: the output is the exact linear convolution, in host buffers
// of sizes that cross the tail periods' ends anywhere.
TEST(Partitioned, IRLengthsAroundTheTailCutAreExact)
{
  struct Layout
  {
    int n, m;
  };
  for (const Layout l : {Layout{2048, 64}, Layout{4096, 64}})
  {
    etest::Rig probe(l.n, l.m);
    const int b = probe.engine.Buffers().tailSize;
    ASSERT_GT(b, l.m) << "N " << l.n << ", m " << l.m << " runs with a tail";
    ASSERT_EQ(probe.engine.Buffers().headPartitions * l.m, b);
    const int longest = l.n - l.m;
    for (int length : {b - 1, b, b + 1, b + l.m, 2 * b - 1, 2 * b + 1, longest - b, longest})
    {
      const Signal h = etest::Random(static_cast<size_t>(length), 40 + length, 0.5);
      const size_t len = static_cast<size_t>(2 * l.n + 5 * b + 29);
      const Signal in = etest::Random(len, 41);
      const Signal want = etest::DirectConvolution(in, h, static_cast<size_t>(l.m + 1));
      for (size_t chunk : {size_t(509), size_t(1)})
      {
        etest::Rig r(l.n, l.m);
        r.UseSlot(0);
        r.SetIR(0, h);
        const etest::Output out = r.Render(in, Signal(len, 0.0), chunk);
        EXPECT_LT(etest::RelativeError(out.left, want), 1e-12)
            << "N " << l.n << ", m " << l.m << ", IR of " << length << ", host buffers of " << chunk;
      }
    }
  }
}

} // namespace
