// Settings edited on the render thread between Process calls, beside the control side's
// publications: a render-side edit sounds as the same value published would, a publication
// carries only what the control side changed, and ResetHistories brings back a silent engine
// with its IRs.

#include "EngineHarness.h"

#include "support/EngineExpect.h"

namespace {

using etest::Rig;
using etest::Signal;

// Two slots with filters, delays and a volume below 1, one to each output; or, straight, with
// filters off and no delay, their results mixed through the pool.
void SetUpTwoSlots(Rig& e, bool straight = false)
{
  e.UseSlot(0, false, etest::kLeftOnly);
  e.UseSlot(1, true, etest::kRightOnly);
  e.SetIR(0, etest::Random(900, 50, 0.4));
  e.SetIR(1, etest::Random(1500, 51, 0.4));
  e.Slot(0).delaySamples = 37;
  e.Slot(0).lowPassOn = true;
  e.Slot(0).lowPassHz = 4000.0;
  e.Slot(1).highPassOn = true;
  e.Slot(1).highPassHz = 200.0;
  e.Slot(1).volume = 0.6;
  if (straight)
    for (int s = 0; s < 2; ++s)
    {
      e.Slot(s).delaySamples = 0;
      e.Slot(s).lowPassOn = e.Slot(s).highPassOn = false;
    }
  e.Sync();
}

// The changes of one cycle, made through the given settings.
void ChangeCycle(EngineSettings& s, int cycle)
{
  s.slots[0].lowPassHz = 1000.0 + 700.0 * cycle;
  s.slots[1].highPassHz = 80.0 + 90.0 * cycle;
  s.slots[1].volume = cycle % 2 ? 0.2 : 0.9;
  s.slots[0].panGainR = 0.1 * cycle;
  s.slots[0].phaseSign = cycle % 3 ? 1.0 : -1.0;
  s.outputLevel = 0.15 + 0.01 * cycle;
  if (cycle == 5)
    s.slots[1].active = false; // and the slot goes silent
}

// Every cycle changes controls before its audio: made on the render side, or published and then
// taken, the output is the same to the bit, in blocks and in the middle of them.
TEST(RenderControls, AnEditSoundsAsTheSameValuePublished)
{
  for (bool straight : {false, true})
  {
    SCOPED_TRACE(straight ? "straight into the mix" : "filtered and delayed");
    Rig edited, published;
    SetUpTwoSlots(edited, straight);
    SetUpTwoSlots(published, straight);
    const Signal inL = etest::Random(8000, 52), inR = etest::Random(8000, 53);
    etest::Output a{Signal(8000), Signal(8000)}, b{Signal(8000), Signal(8000)};
    const int cycle = 97;
    for (int c = 0; c * cycle < 8000; ++c)
    {
      const int at = c * cycle;
      const int n = std::min(cycle, 8000 - at);
      ChangeCycle(edited.engine.RenderSettings(), c);
      edited.engine.Process(&inL[at], &inR[at], &a.left[at], &a.right[at], n);
      ChangeCycle(published.Settings(), c);
      published.engine.Publish();
      published.engine.Process(&inL[at], &inR[at], &b.left[at], &b.right[at], n);
    }
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
    ASSERT_GT(etest::Peak(a.right), 0.01);
    // The slot switched off in cycle 5 went silent as ClearSlot makes it.
    EXPECT_TRUE(etest::AllZero(edited.engine.GetSlot(1).out, edited.N()));
  }
}

// A publication changes only what the control side changed since its previous one; merged
// publications carry the fields of both; a field changed on both sides takes the published value
// when it is taken, and a later render-side edit wins over it.
TEST(RenderControls, PublicationsCarryOnlyWhatTheControlSideChanged)
{
  Rig e;
  SetUpTwoSlots(e);
  EngineSettings& running = e.engine.RenderSettings();
  running.slots[0].lowPassHz = 2500.0;
  running.slots[2].delaySamples = 12;
  running.slots[1].volume = 0.3;
  running.globalOn = false;

  // Two publications before the render thread takes either.
  e.Slot(1).volume = 0.7;
  e.engine.Publish();
  e.Slot(3).panGainL = 0.25;
  e.Settings().outputLevel = 0.4;
  e.Settings().hostRate = 48000.0;
  e.Sync();

  EngineSettings want = e.engine.StagedSettings();
  want.slots[0].lowPassHz = 2500.0;
  want.slots[2].delaySamples = 12;
  want.globalOn = false;
  vtest::ExpectSameSettings(e.engine.Settings(), want);

  // The render side edits the field both changed again; a publication of something else keeps it.
  running.slots[1].volume = 0.5;
  e.Slot(4).highPassHz = 55.0;
  e.Sync();
  want.slots[1].volume = 0.5;
  want.slots[4].highPassHz = 55.0;
  vtest::ExpectSameSettings(e.engine.Settings(), want);
  // A publication with nothing changed keeps every render-side value.
  e.Settings();
  e.Sync();
  vtest::ExpectSameSettings(e.engine.Settings(), want);
}

// After ResetHistories a ringing engine with filters and delays gives exact silence for silent
// input, and then renders as a fresh engine with the same IRs and settings does, to the bit: no
// input block, history, carried sample, delay line, filter state or glide remains.
TEST(RenderControls, ResetHistoriesStartsEveryHistoryFromSilence)
{
  Rig e;
  SetUpTwoSlots(e);
  // A glide in progress, and a render that stops inside a block and a tail period.
  e.Slot(0).volume = 0.8;
  e.Render(etest::Random(5000, 54), etest::Random(5000, 55), 256);
  e.Render(etest::Random(301, 56), etest::Random(301, 57));
  // And a crossfade under way, with another IR waiting for its end.
  e.SetIR(1, etest::Random(1200, 60, 0.4));
  e.Render(etest::Random(150, 61), etest::Random(150, 62));
  e.SetIR(1, etest::Random(1500, 51, 0.4));
  e.Sync();
  ASSERT_TRUE(e.engine.GetSlot(1).fading && e.engine.GetSlot(1).queued);

  e.engine.ResetHistories();
  const Signal silence(6000, 0.0);
  const etest::Output quiet = e.Render(silence, silence, 97);
  EXPECT_EQ(etest::Peak(quiet.left), 0.0);
  EXPECT_EQ(etest::Peak(quiet.right), 0.0);

  EXPECT_FALSE(e.engine.GetSlot(1).fading);
  e.engine.ResetHistories();
  Rig fresh;
  SetUpTwoSlots(fresh);
  fresh.Slot(0).volume = 0.8;
  fresh.Sync();
  // The fresh engine's heard volumes start at the targets too.
  fresh.engine.ResetHistories();
  const Signal inL = etest::Random(6000, 58), inR = etest::Random(6000, 59);
  const etest::Output got = e.Render(inL, inR, 97);
  const etest::Output want = fresh.Render(inL, inR, 97);
  EXPECT_EQ(got.left, want.left);
  EXPECT_EQ(got.right, want.right);
  EXPECT_GT(etest::Peak(got.left), 0.01);
}

} // namespace
