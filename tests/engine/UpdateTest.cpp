// How changes reach the render thread: the control side publishes an update, the next Process
// call takes it. Updates the render thread has not taken yet are merged, so nothing in them is
// lost; IRs made for an older rate never play; a new block length keeps the IRs it has.

#include "EngineHarness.h"

namespace {

using etest::Rig;
using etest::Signal;

// The slot's IR, installed, with its address for checking which one the engine runs.
const IRSpectrum* Install(Rig& e, int s, const Signal& h)
{
  std::unique_ptr<IRSpectrum> z = etest::SpectrumOf(h, e.N());
  const IRSpectrum* p = z.get();
  e.engine.InstallIR(s, std::move(z));
  return p;
}

// Two IRs for one slot, published one after the other, then one Process call: the second is
// installed and heard; the first never plays.
TEST(Updates, TheLaterOfTwoMergedIRsIsHeard)
{
  Rig e;
  e.UseSlot(0);
  const Signal first = etest::Random(300, 1), second = etest::Random(500, 2);
  Install(e, 0, first);
  e.engine.Publish();
  const IRSpectrum* expected = Install(e, 0, second);
  e.engine.Publish();

  const Signal in = etest::Random(3000, 3);
  const etest::Output out = e.Render(in, in, 64);
  EXPECT_EQ(e.engine.GetSlot(0).ir, expected);
  const Signal want = etest::DirectConvolution(in, second, static_cast<size_t>(e.M() + 1));
  EXPECT_LT(etest::RelativeError(out.left, want), 1e-12);
}

// What each of two unmerged updates carries arrives: IRs of different slots, a slot cleared by
// the first, the input dropped by the first, a new layout from the first, and the settings of
// the second.
TEST(Updates, MergedUpdatesLoseNothingOfTheOlderOne)
{
  Rig e;
  e.UseSlot(0);
  e.UseSlot(1, true);
  e.SetIR(0, etest::Random(800, 4));
  e.SetIR(1, etest::Random(800, 5));
  // Rendering stops in the middle of a block, with both slots ringing.
  e.Render(etest::Random(1000, 6), etest::Random(1000, 7), 100);
  ASSERT_GT(e.engine.GetSlot(0).headValid, 0);
  ASSERT_FALSE(etest::AllZero(e.engine.Buffers().InputBlock(0), e.engine.Buffers().m));

  // The first update: slot 0 off (its buffers go silent), the collected input dropped, slot 2's
  // IR, and a new block length.
  e.SwitchOff(0);
  e.engine.ClearInput();
  const IRSpectrum* slot2 = Install(e, 2, etest::Random(400, 8));
  e.engine.Prepare(EngineLayout{2048, 128}, false);
  e.engine.Publish();
  // The second: only settings and slot 3's IR.
  e.Slot(1).volume = 0.5;
  const IRSpectrum* slot3 = Install(e, 3, etest::Random(400, 9));
  e.engine.Publish();
  e.engine.Process(nullptr, nullptr, nullptr, nullptr, 0);

  const Engine& engine = e.engine;
  EXPECT_EQ(engine.Buffers().m, 128);
  EXPECT_EQ(engine.GetSlot(2).ir, slot2);
  EXPECT_EQ(engine.GetSlot(3).ir, slot3);
  EXPECT_FALSE(engine.Settings().slots[0].active);
  EXPECT_EQ(engine.Settings().slots[1].volume, 0.5);
  EXPECT_TRUE(etest::AllZero(engine.GetSlot(0).out, e.N()));
  EXPECT_TRUE(etest::AllZero(engine.Buffers().InputBlock(0), engine.Buffers().m));
  EXPECT_TRUE(etest::AllZero(engine.Buffers().InputBlock(1), engine.Buffers().m));
}

// The same merge without a new layout, where only the update's own flags clear anything: the
// slot switched off and the input dropped in the first update stay so, and the slot is silent
// from the first frame after it.
TEST(Updates, ClearsInAnOlderUpdateSurviveTheMerge)
{
  Rig e;
  e.UseSlot(0);
  e.SetIR(0, etest::Random(1500, 10));
  // 700 frames: the render stops in the middle of a block.
  e.Render(etest::Random(700, 11), Signal(700, 0.0), 100);
  ASSERT_GT(e.engine.GetSlot(0).headValid, 0);
  ASSERT_FALSE(etest::AllZero(e.engine.Buffers().InputBlock(0), e.engine.Buffers().m));

  e.SwitchOff(0);
  e.engine.ClearInput();
  e.engine.Publish();
  e.Slot(5).volume = 0.25;
  e.engine.Publish();
  e.Sync();
  EXPECT_TRUE(etest::AllZero(e.engine.GetSlot(0).out, e.N()));
  EXPECT_TRUE(etest::AllZero(e.engine.Buffers().InputBlock(0), e.engine.Buffers().m));

  // Without a delay the line holds one sample, played in the first frame.
  const etest::Output out = e.Render(etest::Random(3000, 12), Signal(3000, 0.0), 100);
  for (size_t i = 1; i < out.left.size(); ++i)
    ASSERT_EQ(out.left[i], 0.0) << "frame " << i;
}

// An IR is stamped with the rate generation in force when it is installed. One made before a new
// rate's Prepare(..., true) never plays, however it meets the new layout; one installed after
// it does.
TEST(Updates, AnIRMadeForAnOlderRateIsNeverInstalled)
{
  const Signal h = etest::Random(600, 13);
  enum class When { TakenBefore, PublishedNotTaken, StagedNotPublished };
  for (When when : {When::TakenBefore, When::PublishedNotTaken, When::StagedNotPublished})
  {
    Rig e;
    e.UseSlot(0);
    Install(e, 0, h);
    if (when == When::TakenBefore)
      e.Sync();
    else if (when == When::PublishedNotTaken)
      e.engine.Publish();
    // The same N, so only the generation tells the spectra apart.
    e.engine.Prepare(EngineLayout{2048, 64}, true);
    e.Sync();
    EXPECT_EQ(e.engine.GetSlot(0).ir, nullptr) << static_cast<int>(when);
    const etest::Output out = e.Render(etest::Random(2000, 14), Signal(2000, 0.0), 64);
    EXPECT_EQ(etest::Peak(out.left), 0.0) << static_cast<int>(when);

    const IRSpectrum* fresh = Install(e, 0, h);
    e.Sync();
    EXPECT_EQ(e.engine.GetSlot(0).ir, fresh) << static_cast<int>(when);
  }

  // A new N without a new generation: spectra made for the old N, installed before or after it,
  // never run with the new buffers (they would be read past their end).
  Rig e;
  e.UseSlot(0);
  e.UseSlot(1);
  Install(e, 0, h);
  e.Sync();
  e.engine.Prepare(EngineLayout{4096, 64}, false);
  e.engine.InstallIR(1, etest::SpectrumOf(h, 2048));
  e.Sync();
  EXPECT_EQ(e.engine.GetSlot(0).ir, nullptr);
  EXPECT_EQ(e.engine.GetSlot(1).ir, nullptr);
  const etest::Output out = e.Render(etest::Random(9000, 14), Signal(9000, 0.0), 64);
  EXPECT_EQ(etest::Peak(out.left), 0.0);
}

// A new block length (Prepare without a new generation) starts every buffer silent and keeps
// the IRs: the output is the same convolution, one new block and a sample late.
TEST(Updates, ALatencyChangeKeepsTheInstalledIRs)
{
  Rig e;
  e.UseSlot(0);
  e.UseSlot(1, true, etest::kRightOnly);
  e.Slot(0).panGainR = 0.0;
  const Signal h0 = etest::Random(1200, 15), h1 = etest::Random(400, 16);
  const IRSpectrum* ir0 = Install(e, 0, h0);
  const IRSpectrum* ir1 = Install(e, 1, h1);
  e.Render(etest::Random(2000, 17), etest::Random(2000, 18), 100);

  // Two block lengths before the render thread takes either: the later one holds.
  e.engine.Prepare(EngineLayout{2048, 128}, false);
  e.engine.Publish();
  e.engine.Prepare(EngineLayout{2048, 256}, false);
  e.Sync();
  EXPECT_EQ(e.engine.GetSlot(0).ir, ir0);
  EXPECT_EQ(e.engine.GetSlot(1).ir, ir1);
  EXPECT_EQ(e.engine.Buffers().m, 256);
  for (int s = 0; s < 2; ++s)
  {
    EXPECT_TRUE(etest::AllZero(e.engine.GetSlot(s).out, e.N()));
    EXPECT_TRUE(etest::AllZero(e.engine.GetSlot(s).delayLine, e.N()));
  }

  const Signal inL = etest::Random(3000, 19), inR = etest::Random(3000, 20);
  const etest::Output out = e.Render(inL, inR, 100);
  EXPECT_LT(etest::RelativeError(out.left, etest::DirectConvolution(inL, h0, 257)), 1e-12);
  EXPECT_LT(etest::RelativeError(out.right, etest::DirectConvolution(inR, h1, 257)), 1e-12);
}

// Many updates while nothing renders: the newest of everything is what the next call takes.
TEST(Updates, AHostThatStopsRenderingGetsTheNewestOfEverything)
{
  Rig e;
  const IRSpectrum* last[kEngineSlots] = {};
  for (int round = 0; round < 200; ++round)
  {
    for (int s = 0; s < kEngineSlots; ++s)
    {
      last[s] = Install(e, s, etest::Random(64, static_cast<unsigned>(round * 10 + s)));
      e.Slot(s).volume = round / 200.0;
    }
    e.engine.Publish();
  }
  e.Sync();
  for (int s = 0; s < kEngineSlots; ++s)
  {
    EXPECT_EQ(e.engine.GetSlot(s).ir, last[s]) << s;
    EXPECT_EQ(e.engine.Settings().slots[s].volume, 199 / 200.0) << s;
  }
}

} // namespace
