// Silence after sound decays to exact zeros: nothing subnormal is produced or carried by the
// filters, the volume glides or the convolution, so a quiet engine costs no more than a busy one
// on processors that slow down on subnormal numbers, and its output reaches true silence.

#include "EngineHarness.h"

#include <cmath>

namespace {

using etest::Rig;
using etest::Signal;

bool Subnormal(double v)
{
  return std::fpclassify(v) == FP_SUBNORMAL;
}

// One second of noise, then 60 seconds of silence, through six slots with both filters on (high
// and low cutoffs, the slowest recursions among them), delays, and volumes gliding to 0 and to
// small targets: the outputs end in exact zeros, and no output sample, glide or carried sample
// on the way is subnormal.
TEST(Denormals, SilenceAfterNoiseEndsInExactZeros)
{
  Rig e;
  e.Settings().hostRate = 44100.0;
  const double lowPass[kEngineSlots] = {20000.0, 12000.0, 3000.0, 400.0, 100.0, 30.0};
  const double highPass[kEngineSlots] = {10.0, 20.0, 80.0, 10.0, 500.0, 10.0};
  for (int s = 0; s < kEngineSlots; ++s)
  {
    e.UseSlot(s, s % 2 == 1, s < 3 ? etest::kLeftOnly : etest::kRightOnly);
    e.SetIR(s, etest::Random(static_cast<size_t>(300 + 280 * s), 80 + s, 0.5));
    SlotSettings& slot = e.Slot(s);
    slot.lowPassOn = true;
    slot.highPassOn = true;
    slot.lowPassHz = lowPass[s];
    slot.highPassHz = highPass[s];
    slot.delaySamples = 13 * s;
  }
  e.Render(etest::Random(44100, 86), etest::Random(44100, 87), 512);
  // Two glides to silence and one to a small volume, while the tails die away.
  e.Slot(0).volume = 0.0;
  e.Slot(3).volume = 0.0;
  e.Slot(5).volume = 1e-3;

  const size_t chunk = 4410;
  const Signal silence(chunk, 0.0);
  etest::Output last;
  for (int i = 0; i < 600; ++i)
  {
    last = e.Render(silence, silence, 512);
    for (size_t k = 0; k < chunk; ++k)
      ASSERT_FALSE(Subnormal(last.left[k]) || Subnormal(last.right[k])) << "second " << i / 10.0 << ", frame " << k;
    for (int s = 0; s < kEngineSlots; ++s)
    {
      const Slot& slot = e.engine.GetSlot(s);
      ASSERT_FALSE(Subnormal(slot.volumeSmoothed)) << "slot " << s << ", second " << i / 10.0;
      for (int k = 0; k < e.N(); ++k)
        ASSERT_FALSE(Subnormal(slot.out[k]) || Subnormal(slot.delayLine[k]))
            << "slot " << s << ", second " << i / 10.0;
    }
  }
  EXPECT_EQ(etest::Peak(last.left), 0.0);
  EXPECT_EQ(etest::Peak(last.right), 0.0);
}

// Subnormal input is silence to the slots: it reaches no history.
TEST(Denormals, SubnormalInputReachesNoSlot)
{
  Rig e;
  e.UseSlot(0);
  e.UseSlot(1, true);
  e.SetIR(0, etest::Random(1000, 88, 0.5));
  e.SetIR(1, etest::Random(1000, 89, 0.5));
  Signal tiny(3000);
  for (size_t i = 0; i < tiny.size(); ++i)
    tiny[i] = (i % 2 ? -1.0 : 1.0) * 4.9e-324 * static_cast<double>(1 + i % 1000);
  const etest::Output out = e.Render(tiny, tiny, 97);
  EXPECT_EQ(etest::Peak(out.left), 0.0);
  EXPECT_EQ(etest::Peak(out.right), 0.0);
  EXPECT_TRUE(etest::AllZero(e.engine.Buffers().InputBlock(0), e.engine.Buffers().m));
}

} // namespace
