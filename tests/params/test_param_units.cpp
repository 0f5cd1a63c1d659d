// The editor's units outside the editor: a port's value and the processor's, each way, and the
// texts that say them.

#include "params/ParamTable.h"
#include "params/ParamUnits.h"
#include "params/Texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// One float step at v.
float Step(float v)
{
  return std::nextafter(std::fabs(v), INFINITY) - std::fabs(v);
}

// A host writes a port, the plug-in keeps the processor's value (at single precision, as the
// processor reads every value), and later shows it again on the port: the port reads what the
// host wrote, within what a single-precision value can tell apart (a few float steps of a dB port
// near 0 dB, a step of the processor's value), everywhere in its range, and that value, written back, changes the processor no
// more.
TEST(ParamUnits, APortValueComesBackWithinOneFloatStep)
{
  for (int p = 0; p < kNumParams; ++p)
  {
    const ParamUnit& unit = GetParamUnit(p);
    for (int i = 0; i <= 1000; ++i)
    {
      const float port = static_cast<float>(unit.min + (unit.max - unit.min) * i / 1000.0);
      const double value = FromPortValue(p, port);
      const ParamSpec& entry = GetParamSpec(p);
      ASSERT_GE(value, entry.min) << entry.identifier << " at " << port;
      ASSERT_LE(value, entry.max) << entry.identifier << " at " << port;
      const float back = ToPortValue(p, value);
      // What one single-precision step of the processor's value moves the port by.
      const float v = static_cast<float>(value);
      const float up = ToPortValue(p, std::nextafter(v, INFINITY));
      const float down = ToPortValue(p, std::nextafter(v, -INFINITY));
      const float resolution = std::max(std::fabs(up - back), std::fabs(back - down));
      EXPECT_LE(std::fabs(back - port), Step(port) + resolution) << entry.identifier << " at " << port;
      EXPECT_EQ(FromPortValue(p, back), value) << entry.identifier << " at " << port;
    }
  }
}

// And the other way: the processor's value shown on a port and taken back is the same value to
// single precision, which is all the processor reads of it.
TEST(ParamUnits, AProcessorValueThroughItsPortKeepsItsSinglePrecisionValue)
{
  for (int p = 0; p < kNumParams; ++p)
  {
    const ParamSpec& entry = GetParamSpec(p);
    for (int i = 0; i <= 100; ++i)
    {
      const double v = entry.min + (entry.max - entry.min) * i / 100.0;
      const double back = FromPortValue(p, ToPortValue(p, v));
      // A gain below the floor of the dB ports is silence; nothing else is lost.
      if (GetParamUnit(p).kind == UnitKind::Decibels && v < 1e-4)
        continue;
      EXPECT_NEAR(back, v, 4.0 * Step(static_cast<float>(v)) + 1e-7) << entry.identifier << " at " << v;
    }
  }
}

TEST(ParamUnits, UnitsAndTextsAgreeWithTheEditor)
{
  const struct { int param; double value; float port; const char* text; } cases[] = {
    {kHPF1, 0.0, 10.0f, "OFF"},
    {kHPF2, 0.5, 505.0f, "505 Hz"},
    {kHPF3, 1.0, 1000.0f, "1000 Hz"},
    {kLPF1, 1.0, 12000.0f, "OFF"},
    {kLPF2, 0.5, 6500.0f, "6500 Hz"},
    {kDelay1, 0.3, 1.5f, "1.5 ms"},
    {kPan1, 0.35, -30.0f, "30 %L"},
    {kPan2, 0.5, 0.0f, "<C>"},
    {kPan3, 1.0, 100.0f, "100 %R"},
    {kVolume1, 1.0, 0.0f, "0.0 dB"},
    {kVolume2, 0.0, float(kGainFloorDb), "-inf dB"},
    {kOutput, 0.2, 0.0f, "0.0 dB"}, // the output level's gain runs to 5
    {kPhase1, 1.0, 1.0f, "INV"},
    {kChannel2, 1.0, 1.0f, "RIGHT"},
    {kLatency, 2.0, 2.0f, "256 smp"},
    {kBypass1, 1.0, 1.0f, "on"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(GetParamSpec(c.param).identifier);
    EXPECT_FLOAT_EQ(ToPortValue(c.param, c.value), c.port);
    EXPECT_EQ(UnitText(c.param, c.value), c.text);
  }
  // The editor's own texts, from the same rules.
  EXPECT_EQ(UnitText(kPan1, 0.3), PanText(0.3));
  EXPECT_EQ(ToPortValue(kHPF1, 0.25), float(HighPassCutoff(0.25f)));
  // A dB port at or below its floor is silence, above it a gain.
  EXPECT_EQ(FromPortValue(kVolume1, float(kGainFloorDb)), 0.0);
  EXPECT_EQ(FromPortValue(kVolume1, -200.0f), 0.0);
  EXPECT_GT(FromPortValue(kVolume1, float(kGainFloorDb) + 1.0f), 0.0);
  // Out of range on the port is held to the parameter's range.
  EXPECT_EQ(FromPortValue(kHPF1, 5000.0f), 1.0);
  EXPECT_EQ(FromPortValue(kPan1, -500.0f), 0.0);
}

} // namespace
