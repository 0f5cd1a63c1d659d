/*
 * Checks how a parameter turns normalized 0..1 positions into values in its own range and back,
 * how it limits and rounds them, and how it writes them as text. Small factories build a fresh
 * parameter for each check, so no value carries over from one to the next.
 */
#include "framework/IParam.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

IParam MakeLatency()
{
  IParam p;
  p.InitInt("Latency", 0, 0, 3);
  return p;
}

IParam MakeBool(bool def = false)
{
  IParam p;
  p.InitBool("Link 1&2", def, "On");
  return p;
}

IParam MakeDouble(double def = 0.5)
{
  IParam p;
  p.InitDouble("Volume 1", def, 0.0, 1.0, 0.01);
  return p;
}

struct NormalizedCase
{
  const char* what;
  IParam (*make)();
  double normalized;
  double expected;
};

// The table stores pointers to functions without arguments. Default arguments are not part of a
// function's type, so MakeBool and MakeDouble need these wrappers to fit.
IParam Latency() { return MakeLatency(); }
IParam Bool() { return MakeBool(); }
IParam Double() { return MakeDouble(); }

TEST(IParamMapping, FromNormalizedRoundsBoolAndIntToTheStepButNotDouble)
{
  const NormalizedCase cases[] = {
    {"latency 0.5 rounds 1.5 up", Latency, 0.5, 2.0},
    {"latency 0.16 rounds 0.48 down", Latency, 0.16, 0.0},
    {"latency 0.3", Latency, 0.3, 1.0},
    {"latency 1/3", Latency, 1.0 / 3.0, 1.0},
    {"latency 2/3", Latency, 2.0 / 3.0, 2.0},
    {"latency 1", Latency, 1.0, 3.0},
    {"bool 0.5", Bool, 0.5, 1.0},
    {"bool 0.49", Bool, 0.49, 0.0},
    {"double 0.333 is not stepped", Double, 0.333, 0.333},
    {"double 1", Double, 1.0, 1.0},
  };
  for (const NormalizedCase& c : cases)
  {
    IParam p = c.make();
    p.SetNormalized(c.normalized);
    EXPECT_DOUBLE_EQ(p.Value(), c.expected) << c.what;
  }
}

TEST(IParamMapping, FromNormalizedIsLimitedToMax)
{
  IParam p = MakeLatency();
  // 1.2 * 3 is 3.6, which would round to 4, so the result must still be held to the maximum of 3.
  p.SetNormalized(1.2);
  EXPECT_EQ(p.Value(), 3.0);
}

TEST(IParamMapping, ToNormalizedLimitsFirstThenMapsLinearly)
{
  IParam p = MakeLatency();
  EXPECT_DOUBLE_EQ(p.GetNormalized(1.0), 1.0 / 3.0);
  // Mapping before limiting would give -5/3 here and 3 for the next value.
  EXPECT_DOUBLE_EQ(p.GetNormalized(-5.0), 0.0);
  EXPECT_DOUBLE_EQ(p.GetNormalized(9.0), 1.0);
}

TEST(IParamHostSet, IsClampedButNotStepped)
{
  IParam p = MakeLatency();
  // SetNormalized(0.5) would give 2 here; Set keeps the fraction even for an int parameter.
  p.Set(1.5);
  EXPECT_EQ(p.Value(), 1.5);
  p.Set(7.0);
  EXPECT_EQ(p.Value(), 3.0);
  p.Set(-1.0);
  EXPECT_EQ(p.Value(), 0.0);

  IParam d = MakeDouble();
  d.Set(0.123456);
  EXPECT_EQ(d.Value(), 0.123456);
}

TEST(IParamText, HostTextUsesDisplayTextsOrPrecision)
{
  IParam b = MakeBool(true);
  EXPECT_EQ(b.GetDisplayForHost(), "on");
  b.Set(0.0);
  EXPECT_EQ(b.GetDisplayForHost(), "off");
  // Without display texts the number shows.
  EXPECT_EQ(b.GetDisplayForHost(false), "0");

  IParam d = MakeDouble();
  EXPECT_EQ(d.GetPrecision(), 2);
  EXPECT_EQ(d.GetDisplayForHost(), "0.50");
  d.SetNormalized(0.333);
  // Only the text is shortened to two decimals.
  EXPECT_EQ(d.GetDisplayForHost(), "0.33");

  IParam i = MakeLatency();
  i.Set(1.5);
  // The fraction is dropped; rounding 1.5 to no decimals would show 2.
  EXPECT_EQ(i.GetDisplayForHost(), "1");
}

TEST(IParamText, PrecisionMakesTheStepWhole)
{
  // 0.25 needs two decimals to become the whole number 25. 1e-9 would need nine, but the precision
  // stops at 6.
  const struct { double step; int precision; } cases[] = {
    {1.0, 0}, {0.1, 1}, {0.01, 2}, {0.25, 2}, {0.001, 3}, {1e-9, 6},
  };
  for (const auto& c : cases)
  {
    IParam p;
    p.InitDouble("x", 0.0, 0.0, 1.0, c.step);
    EXPECT_EQ(p.GetPrecision(), c.precision) << c.step;
  }
}

TEST(IParamDeclaration, BoolKeepsNoLabelAndIntKeepsItsRange)
{
  IParam b = MakeBool();
  // The "On" given to InitBool does not come back as a label.
  EXPECT_STREQ(b.GetLabelForHost(), "");
  EXPECT_EQ(b.Type(), IParam::kTypeBool);
  EXPECT_EQ(b.GetStep(), 1.0);

  IParam p = MakeLatency();
  EXPECT_EQ(p.GetMin(), 0.0);
  EXPECT_EQ(p.GetMax(), 3.0);
  EXPECT_EQ(p.GetShape(), 1.0);
}

} // namespace
