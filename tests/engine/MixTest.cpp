// The per-frame mix: global off, phase, solo, a slot switched off, idle blocks, the volume glide
// and the slot filters' switches, driven through the real parameter changes.

#include "EngineHarness.h"

#include "engine/HPFilter.h"
#include "engine/LPFilter.h"

#include <cstring>

namespace {

using etest::Engine;
using etest::Signal;

// Everything the engine carries from one frame to the next, as bytes.
std::vector<unsigned char> Snapshot(const Vorlane& p)
{
  std::vector<unsigned char> bytes;
  auto add = [&](const void* data, size_t size) {
    const unsigned char* b = static_cast<const unsigned char*>(data);
    bytes.insert(bytes.end(), b, b + size);
  };
  const size_t n = sizeof(double) * static_cast<size_t>(p.mFFTSize);
  add(&p.mBlockPos, sizeof(p.mBlockPos));
  add(p.mDelayPos, sizeof(p.mDelayPos));
  add(p.mInputBlock[0], n);
  add(p.mInputBlock[1], n);
  for (int s = 0; s < kNumSlots; ++s)
  {
    add(p.mOverlap[s], n);
    add(p.mSlotOut[s], n);
    add(p.mDelayLine[s], n);
    add(&p.mLPF[s], sizeof(LPFilter));
    add(&p.mHPF[s], sizeof(HPFilter));
  }
  return bytes;
}

// Two slots, one to each output, with filters and delays: the state of a running engine.
void SetUpTwoSlots(Engine& e)
{
  e.UseSlot(0, false, Engine::kLeftOnly);
  e.UseSlot(1, true, Engine::kRightOnly);
  e.SetIR(0, etest::Random(700, 30, 0.4));
  e.SetIR(1, etest::Random(1200, 31, 0.4));
  e.plug->HostSetParameter(kDelay1, 0.5);
  e.plug->HostSetParameter(kDelay2, 0.2);
  e.plug->HostSetParameter(kHPF1, 0.1);
  e.plug->HostSetParameter(kLPF2, 0.3);
}

TEST(Mix, GlobalOffCopiesTheInputAndFreezesTheEngineUntilOn)
{
  const Signal before = etest::Random(1500, 40), during = etest::Random(777, 41);
  const Signal after = etest::Random(2500, 42);

  Engine ref;
  SetUpTwoSlots(ref);
  ref.Render(before, before);
  const etest::Output refAfter = ref.Render(after, after, 100);

  Engine e;
  SetUpTwoSlots(e);
  e.Render(before, before);
  const std::vector<unsigned char> frozen = Snapshot(*e.plug);
  const long transforms = FftSetup::TransformCount();
  e.plug->mVolume[2] = 0.0; // an idle slot's glide, to see that it goes on
  e.plug->HostSetParameter(kGlobalBypass, 0.0);

  const etest::Output off = e.Render(during, Signal(during.size(), 0.0), 50);
  EXPECT_EQ(off.left, during);
  EXPECT_EQ(off.right, Signal(during.size(), 0.0));
  // In place, as hosts often call it.
  Signal l = during, r = etest::Random(during.size(), 43);
  const Signal r0 = r;
  double* io[2] = {l.data(), r.data()};
  e.plug->HostProcess(io, io, static_cast<int>(l.size()));
  EXPECT_EQ(l, during);
  EXPECT_EQ(r, r0);

  EXPECT_EQ(FftSetup::TransformCount(), transforms);
  EXPECT_TRUE(Snapshot(*e.plug) == frozen) << "global off moved the engine";
  EXPECT_LT(e.plug->mVolumeSmoothed[2], 0.25) << "the volumes glide on while off";

  e.plug->HostSetParameter(kGlobalBypass, 1.0);
  const etest::Output resumed = e.Render(after, after, 100);
  EXPECT_EQ(resumed.left, refAfter.left);
  EXPECT_EQ(resumed.right, refAfter.right);
}

// Phase inverts exactly its own slot; solo leaves only the soloed slot in the mix.
TEST(Mix, PhaseNegatesOneSlotAndSoloMutesTheOthers)
{
  const Signal in = etest::Random(5000, 50);
  auto render = [&](auto&& setUp) {
    Engine e;
    e.UseSlot(0);
    e.UseSlot(1);
    e.SetIR(0, etest::Random(300, 51));
    e.SetIR(1, etest::Random(900, 52));
    setUp(e);
    return e.Render(in, Signal(in.size(), 0.0), 128);
  };
  const etest::Output both = render([](Engine&) {});
  const etest::Output first = render([](Engine& e) { e.plug->HostSetParameter(kBypass2, 0.0); });
  const etest::Output second = render([](Engine& e) { e.plug->HostSetParameter(kBypass1, 0.0); });
  const etest::Output inverted = render([](Engine& e) { e.plug->HostSetParameter(kPhase2, 1.0); });
  const etest::Output soloed = render([](Engine& e) { e.plug->HostSetParameter(kSolo1, 1.0); });
  const etest::Output onlyInverted = render([](Engine& e) {
    e.plug->HostSetParameter(kBypass1, 0.0);
    e.plug->HostSetParameter(kPhase2, 1.0);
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
// the other output, does not notice.
TEST(Mix, SlotSwitchedOffDrainsItsDelayLineAndLeavesTheOthersAlone)
{
  const Signal in = etest::Random(6000, 60);
  const size_t switchAt = 2000; // not on a block boundary
  Engine ref, e;
  SetUpTwoSlots(ref);
  SetUpTwoSlots(e);
  const etest::Output refOut = ref.Render(in, in, 100);

  const Signal head(in.begin(), in.begin() + switchAt), tail(in.begin() + switchAt, in.end());
  const etest::Output a = e.Render(head, head, 100);
  e.plug->HostSetParameter(kBypass1, 0.0);
  const etest::Output b = e.Render(tail, tail, 100);

  const size_t delay = static_cast<size_t>(e.plug->mDelaySamples[0]);
  ASSERT_EQ(delay, 110u);
  Signal left = a.left, right = a.right;
  left.insert(left.end(), b.left.begin(), b.left.end());
  right.insert(right.end(), b.right.begin(), b.right.end());
  EXPECT_EQ(right, refOut.right);
  for (size_t i = 0; i < in.size(); ++i)
  {
    const double want = i < switchAt + delay ? refOut.left[i] : 0.0;
    ASSERT_EQ(left[i], want) << "frame " << i;
  }
  ASSERT_NE(refOut.left[switchAt + delay], 0.0);
}

// Transforms per block: one forward per input channel in use, one inverse per active slot, none
// at all when every slot is off.
TEST(Mix, TransformsOnlyWhatActiveSlotsUse)
{
  struct Case { std::vector<std::pair<int, bool>> slots; long perBlock; };
  const Case cases[] = {
      {{}, 0},
      {{{0, false}}, 2},
      {{{0, false}, {3, false}}, 3},
      {{{0, false}, {1, true}}, 4},
      {{{0, true}, {1, true}, {2, true}, {3, true}, {4, true}, {5, true}}, 7},
  };
  for (const Case& c : cases)
  {
    Engine e;
    for (const auto& [slot, right] : c.slots)
      e.UseSlot(slot, right);
    const long before = FftSetup::TransformCount();
    e.Render(etest::Random(static_cast<size_t>(10 * e.M()), 70), etest::Random(10 * e.M(), 71), 33);
    EXPECT_EQ(FftSetup::TransformCount() - before, 10 * c.perBlock) << c.slots.size() << " slots";
  }
}

// Switching on a slot that never loaded an IR adds silence.
TEST(Mix, SlotWithoutAnIRIsSilent)
{
  Engine e;
  e.UseSlot(4);
  const etest::Output out = e.Render(etest::Random(3000, 80), etest::Random(3000, 81), 500);
  EXPECT_EQ(etest::Peak(out.left), 0.0);
  EXPECT_EQ(etest::Peak(out.right), 0.0);
}

// A volume step glides with a time constant of 1000 frames: 63 % of the way after 1000.
TEST(Mix, VolumeGlidesTowardsItsTarget)
{
  Engine e;
  e.UseSlot(0);
  e.SetUnitIR(0);
  e.plug->mVolumeSmoothed[0] = 0.0;
  e.plug->HostSetParameter(kVolume1, 1.0);
  const Signal ones(3000, 1.0);
  const etest::Output out = e.Render(ones, ones, 1000);
  const size_t lag = static_cast<size_t>(e.M() + 1);
  for (size_t i : {lag, size_t(999), size_t(2999)})
    EXPECT_NEAR(out.left[i], 1.0 - std::pow(0.999, static_cast<double>(i + 1)), 1e-12) << i;
  EXPECT_NEAR(out.left[999], 0.632, 0.001);
  EXPECT_EQ(out.left[lag - 1], 0.0);
}

// Each slot filters exactly when its own switches say so, low-pass before high-pass, at the
// cutoffs its parameters give; the switch thresholds sit where the parameter values put them.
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
    Engine e;
    e.UseSlot(0, false, Engine::kLeftOnly);
    e.UseSlot(1, false, Engine::kRightOnly);
    e.SetIR(0, h);
    e.SetIR(1, h);
    e.plug->HostSetParameter(kHPF1, c.hpf);
    e.plug->HostSetParameter(kLPF1, c.lpf);
    const etest::Output out = e.Render(in, in, 111);

    // The slot's block output, before its delay line: the convolution, then the filters.
    const size_t lag = static_cast<size_t>(e.M() + 1);
    Signal want = etest::DirectConvolution(in, h, 0);
    LPFilter lp;
    HPFilter hp;
    const double fs = 44100.0;
    for (double& v : want)
    {
      if (c.lpOn)
        lp.process_var(&e.plug->mLPFFreq[0], 0.7, &fs, &v);
      if (c.hpOn)
        hp.process_var(&e.plug->mHPFFreq[0], 0.7, &fs, &v);
    }
    want.insert(want.begin(), lag, 0.0);
    want.resize(in.size());
    EXPECT_LT(etest::RelativeError(out.left, want), 1e-10) << "HPF " << c.hpf << ", LPF " << c.lpf;
    const Signal plain = [&] {
      Signal y = etest::DirectConvolution(in, h, lag);
      return y;
    }();
    EXPECT_LT(etest::RelativeError(out.right, plain), 1e-12) << "the other slot stays unfiltered";
    EXPECT_EQ(c.hpOn || c.lpOn, etest::RelativeError(out.left, plain) > 1e-9);
  }
}

} // namespace
