/*
 * Checks settings with EXPECT comparisons, so one run reports each field that differs: the engine
 * check sends every slot through the slot check, then compares the three fields that lie outside
 * the slots.
 */
#pragma once
// Two engines' settings field by field, so a failure names the field and the slot.

#include "engine/Engine.h"

#include <gtest/gtest.h>

#include <string>

namespace vtest {

inline void ExpectSameSlotSettings(const SlotSettings& x, const SlotSettings& y)
{
  EXPECT_EQ(x.active, y.active);
  EXPECT_EQ(x.audible, y.audible);
  EXPECT_EQ(x.input, y.input);
  EXPECT_EQ(x.volume, y.volume);
  EXPECT_EQ(x.panGainL, y.panGainL);
  EXPECT_EQ(x.panGainR, y.panGainR);
  EXPECT_EQ(x.phaseSign, y.phaseSign);
  EXPECT_EQ(x.lowPassOn, y.lowPassOn);
  EXPECT_EQ(x.lowPassHz, y.lowPassHz);
  EXPECT_EQ(x.highPassOn, y.highPassOn);
  EXPECT_EQ(x.highPassHz, y.highPassHz);
  EXPECT_EQ(x.delaySamples, y.delaySamples);
}

inline void ExpectSameSettings(const EngineSettings& a, const EngineSettings& b)
{
  for (int s = 0; s < kEngineSlots; ++s)
  {
    // Slots are named from 1, so index 0 reads "slot 1". The trace ends with each pass, so
    // failures of the engine-wide fields below carry no slot name.
    SCOPED_TRACE("slot " + std::to_string(s + 1));
    ExpectSameSlotSettings(a.slots[s], b.slots[s]);
  }
  EXPECT_EQ(a.outputLevel, b.outputLevel);
  EXPECT_EQ(a.globalOn, b.globalOn);
  EXPECT_EQ(a.hostRate, b.hostRate);
}

} // namespace vtest
