// The per-frame mix: global off, phase, solo, a slot switched off, idle blocks, the volume glide
// and the slot filters' switches.

#include "EngineHarness.h"

#include "engine/Biquad.h"

#include <cstring>

namespace {

using etest::Rig;
using etest::Signal;

// Everything the engine carries from one frame to the next, as bytes.
std::vector<unsigned char> Snapshot(const Engine& e)
{
  std::vector<unsigned char> bytes;
  auto add = [&](const void* data, size_t size) {
    const unsigned char* b = static_cast<const unsigned char*>(data);
    bytes.insert(bytes.end(), b, b + size);
  };
  const EngineBuffers& buffers = e.Buffers();
  const size_t n = sizeof(double) * static_cast<size_t>(buffers.n);
  add(&buffers.blockPos, sizeof(buffers.blockPos));
  const size_t held = sizeof(double) * static_cast<size_t>(buffers.BlocksLength());
  add(buffers.blocks[0], held);
  add(buffers.blocks[1], held);
  add(&buffers.pooling, sizeof(buffers.pooling));
  add(buffers.pool[0], sizeof(double) * static_cast<size_t>(buffers.m));
  add(buffers.pool[1], sizeof(double) * static_cast<size_t>(buffers.m));
  for (int s = 0; s < kEngineSlots; ++s)
  {
    const Slot& slot = e.GetSlot(s);
    add(&slot.delayPos, sizeof(slot.delayPos));
    add(slot.out, n);
    add(slot.delayLine, n);
    add(&slot.lowPass, sizeof(Biquad));
    add(&slot.highPass, sizeof(Biquad));
  }
  return bytes;
}

// Two slots, one to each output, with filters and delays: the state of a running engine.
void SetUpTwoSlots(Rig& e)
{
  e.UseSlot(0, false, etest::kLeftOnly);
  e.UseSlot(1, true, etest::kRightOnly);
  e.SetIR(0, etest::Random(700, 30, 0.4));
  e.SetIR(1, etest::Random(1200, 31, 0.4));
  e.Slot(0).delaySamples = 110;
  e.Slot(1).delaySamples = 44;
  e.Slot(0).highPassOn = true;
  e.Slot(0).highPassHz = 300.0;
  e.Slot(1).lowPassOn = true;
  e.Slot(1).lowPassHz = 3000.0;
}

TEST(Mix, GlobalOffCopiesTheInputAndFreezesTheEngineUntilOn)
{
  const Signal before = etest::Random(1500, 40), during = etest::Random(777, 41);
  const Signal after = etest::Random(2500, 42);

  Rig ref;
  SetUpTwoSlots(ref);
  ref.Render(before, before);
  const etest::Output refAfter = ref.Render(after, after, 100);

  Rig e;
  SetUpTwoSlots(e);
  e.Render(before, before);
  const std::vector<unsigned char> frozen = Snapshot(e.engine);
  const long transforms = etest::TransformsRun(e.engine);
  e.Slot(2).volume = 0.0; // an idle slot's glide, to see that it goes on
  e.Settings().globalOn = false;

  const etest::Output off = e.Render(during, Signal(during.size(), 0.0), 50);
  EXPECT_EQ(off.left, during);
  EXPECT_EQ(off.right, Signal(during.size(), 0.0));
  // In place, as hosts often call it.
  Signal l = during, r = etest::Random(during.size(), 43);
  const Signal r0 = r;
  e.engine.Process(l.data(), r.data(), l.data(), r.data(), static_cast<int>(l.size()));
  EXPECT_EQ(l, during);
  EXPECT_EQ(r, r0);

  EXPECT_EQ(etest::TransformsRun(e.engine), transforms);
  EXPECT_TRUE(Snapshot(e.engine) == frozen) << "global off moved the engine";
  EXPECT_LT(e.engine.GetSlot(2).volumeSmoothed, 0.25) << "the volumes glide on while off";

  e.Settings().globalOn = true;
  const etest::Output resumed = e.Render(after, after, 100);
  EXPECT_EQ(resumed.left, refAfter.left);
  EXPECT_EQ(resumed.right, refAfter.right);
}

// An off slot whose line has played out adds nothing, but its line keeps time: made longer while
// off, it plays what it still held beyond, when the single-partition design plays it.
TEST(Mix, AnOffSlotsLineKeepsTimeWhilePlayedOut)
{
  auto render = [](auto& e) {
    e.UseSlot(0, false, etest::kLeftOnly);
    e.SetIR(0, etest::Random(300, 70, 0.4));
    Signal out;
    auto add = [&](size_t frames, int64_t delay, int seed) {
      e.Slot(0).delaySamples = delay;
      const Signal in = etest::Random(frames, seed);
      const etest::Output o = e.Render(in, in, 100);
      out.insert(out.end(), o.left.begin(), o.left.end());
    };
    add(3000, 400, 71); // the line full to 400
    add(1000, 100, 72); // the first 100 written again, the rest kept
    e.SwitchOff(0);
    add(2030, 100, 73); // played out, and on by a part of the line
    add(1000, 400, 74); // reaching the samples kept beyond 100 again
    return out;
  };
  etest::Rig e;
  etest::ReferenceRig ref;
  const Signal got = render(e), want = render(ref);
  const Signal kept(want.begin() + 6030, want.end());
  ASSERT_GT(etest::Peak(kept), 0.01);
  EXPECT_EQ(etest::Peak(Signal(got.begin() + 4200, got.begin() + 6030)), 0.0);
  EXPECT_LT(etest::RelativeError(got, want), 1e-12);
}

// Phase inverts exactly its own slot; a slot made inaudible (another one soloed) leaves the mix
// as if it were off.
TEST(Mix, PhaseNegatesOneSlotAndSoloMutesTheOthers)
{
  const Signal in = etest::Random(5000, 50);
  auto render = [&](auto&& setUp) {
    Rig e;
    e.UseSlot(0);
    e.UseSlot(1);
    e.SetIR(0, etest::Random(300, 51));
    e.SetIR(1, etest::Random(900, 52));
    setUp(e);
    return e.Render(in, Signal(in.size(), 0.0), 128);
  };
  const etest::Output both = render([](Rig&) {});
  const etest::Output first = render([](Rig& e) { e.Slot(1).active = false; });
  const etest::Output second = render([](Rig& e) { e.Slot(0).active = false; });
  const etest::Output inverted = render([](Rig& e) { e.Slot(1).phaseSign = -1.0; });
  const etest::Output soloed = render([](Rig& e) { e.Slot(1).audible = false; });
  const etest::Output onlyInverted = render([](Rig& e) {
    e.Slot(0).active = false;
    e.Slot(1).phaseSign = -1.0;
  });

  ASSERT_GT(etest::Peak(second.left), 0.1);
  Signal negated = second.left;
  for (double& v : negated)
    v = -v;
  EXPECT_EQ(onlyInverted.left, negated);
  Signal difference(in.size());
  for (size_t i = 0; i < in.size(); ++i)
    difference[i] = first.left[i] - second.left[i];
  EXPECT_LT(etest::RelativeError(inverted.left, difference), 1e-12);
  EXPECT_EQ(soloed.left, first.left);
  EXPECT_EQ(soloed.right, first.right);
  EXPECT_NE(both.left, first.left);
}

// A slot switched off plays out what its delay line holds, then is silent; the other slot, on
// the other output, goes on to rounding (while both channels are in use their spectra are made
// by one transform, so the last bits of one depend on the other's).
TEST(Mix, SlotSwitchedOffDrainsItsDelayLineAndLeavesTheOthersAlone)
{
  const Signal in = etest::Random(6000, 60);
  const size_t switchAt = 2000; // not on a block boundary
  Rig ref, e;
  SetUpTwoSlots(ref);
  SetUpTwoSlots(e);
  const etest::Output refOut = ref.Render(in, in, 100);

  const Signal head(in.begin(), in.begin() + switchAt), tail(in.begin() + switchAt, in.end());
  const etest::Output a = e.Render(head, head, 100);
  e.SwitchOff(0);
  const etest::Output b = e.Render(tail, tail, 100);

  const size_t delay = 110;
  Signal left = a.left, right = a.right;
  left.insert(left.end(), b.left.begin(), b.left.end());
  right.insert(right.end(), b.right.begin(), b.right.end());
  EXPECT_LT(etest::RelativeError(right, refOut.right), 1e-13);
  for (size_t i = 0; i < in.size(); ++i)
  {
    const double want = i < switchAt + delay ? refOut.left[i] : 0.0;
    ASSERT_EQ(left[i], want) << "frame " << i;
  }
  ASSERT_NE(refOut.left[switchAt + delay], 0.0);
}

// Transforms per block: one forward per input channel in use, none at all when every slot is
// off; one inverse per slot outside the mix's pool (here: a filter on), and for the pool one, or
// two where its slots' gains differ between the outputs; and at the end of each tail period, where
// an IR reaches into the tail, one forward per channel and one inverse per such slot (none at all
// with IRs that end within the head). The first block of a slot's history is its own: one
// forward more.
TEST(Mix, TransformsOnlyWhatActiveSlotsUse)
{
  struct Case
  {
    std::vector<std::pair<int, bool>> slots;
    bool leftOnlyFirst; // the first slot only on the left: the pool's two outputs differ
    int filtered;       // the first slots with their low-pass on
    long perBlock, channels;
  };
  const std::vector<std::pair<int, bool>> six = {{0, true}, {1, true}, {2, true}, {3, true}, {4, true}, {5, true}};
  const Case cases[] = {
      {{}, false, 0, 0, 0},
      {{{0, false}}, false, 0, 2, 1},
      {{{0, false}}, true, 0, 2, 1},
      {{{0, false}, {3, false}}, false, 0, 2, 1},
      {{{0, false}, {1, true}}, false, 0, 3, 2},
      {six, false, 0, 2, 1},
      {six, true, 0, 3, 1},
      {six, false, 2, 4, 1},
      {six, false, 6, 7, 1},
  };
  for (bool shortIRs : {false, true})
    for (const Case& c : cases)
    {
      Rig e;
      for (size_t i = 0; i < c.slots.size(); ++i)
      {
        const auto [slot, right] = c.slots[i];
        e.UseSlot(slot, right, i == 0 && c.leftOnlyFirst ? etest::kLeftOnly : etest::kCentre);
        e.Slot(slot).lowPassOn = static_cast<int>(i) < c.filtered;
      }
      // Slots that are off but hold an IR cost nothing either.
      for (int s = 0; s < kEngineSlots; ++s)
        e.SetIR(s, etest::Random(shortIRs ? 500 : 1984, 72 + s));
      e.Sync();
      const long before = etest::TransformsRun(e.engine);
      e.Render(etest::Random(static_cast<size_t>(10 * e.M()), 70), etest::Random(10 * e.M(), 71), 33);
      const int perTail = e.engine.Buffers().blocksPerTail;
      ASSERT_GT(perTail, 1) << "m = 64 runs with a tail";
      ASSERT_GT(e.engine.Buffers().tailSize, 500) << "a 500-sample IR ends within the head";
      const long slots = static_cast<long>(c.slots.size());
      const long tail = shortIRs ? 0 : c.channels + slots;
      EXPECT_EQ(etest::TransformsRun(e.engine) - before, 10 * c.perBlock + 10 / perTail * tail + slots)
          << slots << " slots, " << c.filtered << " filtered" << (c.leftOnlyFirst ? ", one left only" : "")
          << (shortIRs ? ", short IRs" : "");
    }
}

// Slots at rest whose tail histories have been their channel's for all of their tail partitions
// (three periods here) run one tail step per channel: at the end of each period one forward and
// one inverse per channel instead of an inverse per slot. A slot with its low-pass on runs its own.
TEST(Mix, SlotsAtRestShareTheirTailStep)
{
  for (int filtered : {0, 1})
  {
    Rig e;
    for (int s = 0; s < kEngineSlots; ++s)
    {
      e.UseSlot(s, s % 2 == 1);
      e.Slot(s).lowPassOn = s < filtered;
      e.SetIR(s, etest::Random(1984, 72 + s));
    }
    e.Sync();
    const int perTail = e.engine.Buffers().blocksPerTail;
    const size_t period = static_cast<size_t>(perTail * e.M());
    e.Render(etest::Random(4 * period, 70), etest::Random(4 * period, 71), 33);
    const long before = etest::TransformsRun(e.engine);
    e.Render(etest::Random(2 * period, 72), etest::Random(2 * period, 73), 33);
    // A block: a forward per channel, one inverse for the pool (its gains are the same on both
    // outputs) and one per filtered slot.
    const long perBlock = 2 + 1 + filtered;
    const long perPeriod = 2 + 2 + filtered;
    EXPECT_EQ(etest::TransformsRun(e.engine) - before, 2 * perTail * perBlock + 2 * perPeriod)
        << filtered << " filtered";
    for (int s = 0; s < kEngineSlots; ++s)
      EXPECT_EQ(e.engine.GetSlot(s).tailMixed, s >= filtered) << "slot " << s;
  }
}

// Switching on a slot that never got an IR adds silence.
TEST(Mix, SlotWithoutAnIRIsSilent)
{
  Rig e;
  e.UseSlot(4);
  e.Sync();
  EXPECT_EQ(e.engine.GetSlot(4).ir, nullptr);
  const etest::Output out = e.Render(etest::Random(3000, 80), etest::Random(3000, 81), 500);
  EXPECT_EQ(etest::Peak(out.left), 0.0);
  EXPECT_EQ(etest::Peak(out.right), 0.0);
}

// A volume step glides with a time constant of 1000 frames: 63 % of the way after 1000. The
// heard volume starts at 1; the target goes to 0.
TEST(Mix, VolumeGlidesTowardsItsTarget)
{
  Rig e;
  e.UseSlot(0);
  e.SetUnitIR(0);
  e.Sync();
  ASSERT_EQ(e.engine.GetSlot(0).volumeSmoothed, 1.0);
  e.Slot(0).volume = 0.0;
  const Signal ones(3000, 1.0);
  const etest::Output out = e.Render(ones, ones, 1000);
  const size_t lag = static_cast<size_t>(e.M() + 1);
  for (size_t i : {lag, size_t(999), size_t(2999)})
    EXPECT_NEAR(out.left[i], std::pow(0.999, static_cast<double>(i + 1)), 1e-12) << i;
  EXPECT_NEAR(out.left[999], 1.0 - 0.632, 0.001);
  EXPECT_EQ(out.left[lag - 1], 0.0);
  EXPECT_NEAR(e.engine.GetSlot(0).volumeSmoothed, std::pow(0.999, 3000.0), 1e-12);
}

// Each slot filters exactly when its own switches say so, low-pass before high-pass, at the
// cutoffs its parameters give; the switch thresholds sit where the parameter values put them.
// The processor turns the parameter values into settings; an engine given those settings filters.
TEST(Mix, EachSlotFiltersByItsOwnSwitches)
{
  const Signal in = etest::Random(4000, 90);
  const Signal h = etest::Random(400, 91, 0.5);
  struct Case { double hpf, lpf; bool hpOn, lpOn; };
  // In single precision a host's 0.001 lies just above the high-pass threshold.
  const Case cases[] = {{0.0, 1.0, false, false},    {0.0009, 0.999, false, false},
                        {0.001, 1.0, true, false},   {0.0011, 1.0, true, false},
                        {0.0, 0.998, false, true},   {0.3, 0.2, true, true}};
  for (const Case& c : cases)
  {
    etest::Plug p;
    p.plug->HostSetParameter(kHPF1, c.hpf);
    p.plug->HostSetParameter(kLPF1, c.lpf);
    const SlotSettings& fromParams = p.plug->Settings().slots[0];
    EXPECT_EQ(fromParams.highPassOn, c.hpOn) << "HPF " << c.hpf;
    EXPECT_EQ(fromParams.lowPassOn, c.lpOn) << "LPF " << c.lpf;

    Rig e;
    e.UseSlot(0, false, etest::kLeftOnly);
    e.UseSlot(1, false, etest::kRightOnly);
    e.SetIR(0, h);
    e.SetIR(1, h);
    e.Slot(0).highPassOn = fromParams.highPassOn;
    e.Slot(0).highPassHz = fromParams.highPassHz;
    e.Slot(0).lowPassOn = fromParams.lowPassOn;
    e.Slot(0).lowPassHz = fromParams.lowPassHz;
    const etest::Output out = e.Render(in, in, 111);

    // The slot's block output, before its delay line: the convolution, then the filters.
    const size_t lag = static_cast<size_t>(e.M() + 1);
    Signal want = etest::DirectConvolution(in, h, 0);
    Biquad lp(LowPassCoefficients), hp(HighPassCoefficients);
    const double fs = 44100.0;
    for (double& v : want)
    {
      if (c.lpOn)
        lp.Process(fromParams.lowPassHz, 0.7, fs, &v, 1);
      if (c.hpOn)
        hp.Process(fromParams.highPassHz, 0.7, fs, &v, 1);
    }
    want.insert(want.begin(), lag, 0.0);
    want.resize(in.size());
    EXPECT_LT(etest::RelativeError(out.left, want), 1e-10) << "HPF " << c.hpf << ", LPF " << c.lpf;
    const Signal plain = etest::DirectConvolution(in, h, lag);
    EXPECT_LT(etest::RelativeError(out.right, plain), 1e-12) << "the other slot stays unfiltered";
    EXPECT_EQ(c.hpOn || c.lpOn, etest::RelativeError(out.left, plain) > 1e-9);
  }
}

} // namespace
