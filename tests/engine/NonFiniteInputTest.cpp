// A NaN or an infinity in the input never sticks: the slots take it as silence, so it cannot
// settle in their filters, results or delay lines, while the global-off path still hands the
// input through exactly as it came.

#include "engine/Engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A unit impulse as an IR: every bin 1.
std::unique_ptr<IRSpectrum> Impulse(const Engine& e)
{
  const int n = e.StagedLayout().fftSize;
  auto ir = std::make_unique<IRSpectrum>(n);
  for (int k = 0; k < n / 2; ++k)
  {
    ir->Bins().realp[k] = 1.0;
    ir->Bins().imagp[k] = 0.0;
  }
  ir->SetNyquist(1.0);
  ir->SetEpoch(e.Epoch());
  return ir;
}

// Slot 1 on the left input, slot 2 on the right one, both filters of both running, a delay on
// slot 2, and a mix gain of exactly 1.
void SetUpTwoSlots(Engine& e)
{
  EngineSettings& s = e.EditSettings();
  s.outputLevel = 0.2;
  s.slots[0].active = true;
  s.slots[0].input = InputSource::Left;
  s.slots[1].active = true;
  s.slots[1].input = InputSource::Right;
  s.slots[1].delaySamples = 37;
  for (int k = 0; k < 2; ++k)
  {
    s.slots[k].lowPassOn = s.slots[k].highPassOn = true;
    s.slots[k].lowPassHz = 5000.0;
    s.slots[k].highPassHz = 80.0;
  }
  e.InstallIR(0, Impulse(e));
  e.InstallIR(1, Impulse(e));
  e.Publish();
}

struct Stereo
{
  std::vector<double> l, r;
};

// Renders in host buffers of 100 frames, so the bad samples land inside blocks and buffers.
Stereo Render(Engine& e, const Stereo& in)
{
  Stereo out{std::vector<double>(in.l.size()), std::vector<double>(in.r.size())};
  for (size_t pos = 0; pos < in.l.size(); pos += 100)
  {
    const int n = static_cast<int>(std::min<size_t>(100, in.l.size() - pos));
    e.Process(&in.l[pos], &in.r[pos], &out.l[pos], &out.r[pos], n);
  }
  return out;
}

Stereo Noise(size_t frames)
{
  Stereo s{std::vector<double>(frames), std::vector<double>(frames)};
  uint32_t x = 12345;
  for (size_t i = 0; i < frames; ++i)
  {
    x = x * 1664525u + 1013904223u;
    s.l[i] = (double(x >> 8) / double(1 << 24) - 0.5) * 0.5;
    s.r[i] = std::sin(double(i) * 0.05) * 0.25;
  }
  return s;
}

bool AllFinite(const std::vector<double>& v)
{
  for (double x : v)
    if (!std::isfinite(x))
      return false;
  return true;
}

TEST(NonFiniteInput, SlotsTakeItAsSilenceAndRecover)
{
  const Stereo clean = Noise(8000);
  Stereo bad = clean, zeroed = clean;
  // NaN, both infinities, on either side, at a block's first and last frame and inside one.
  const struct { size_t frame; bool left; double value; } hits[] = {
    {130, true, kNaN}, {640, false, kInf}, {1087, true, -kInf}, {1087, false, kNaN},
    {2047, true, kInf}, {5000, false, -kNaN}};
  for (const auto& h : hits)
  {
    (h.left ? bad.l : bad.r)[h.frame] = h.value;
    (h.left ? zeroed.l : zeroed.r)[h.frame] = 0.0;
  }

  Engine withBad, withZeros;
  SetUpTwoSlots(withBad);
  SetUpTwoSlots(withZeros);
  const Stereo a = Render(withBad, bad);
  const Stereo b = Render(withZeros, zeroed);

  EXPECT_TRUE(AllFinite(a.l) && AllFinite(a.r)) << "a non-finite sample reached the output";
  // Exactly what silence in those frames gives, to the last bit and long after the last hit.
  EXPECT_EQ(a.l, b.l);
  EXPECT_EQ(a.r, b.r);
  double energy = 0.0;
  for (size_t i = 6000; i < a.l.size(); ++i)
    energy += a.l[i] * a.l[i] + a.r[i] * a.r[i];
  EXPECT_GT(energy, 1.0) << "the slots still sound after the hits";

  for (int s = 0; s < 2; ++s)
  {
    const Slot& slot = withBad.GetSlot(s);
    const int n = withBad.Buffers().n;
    for (int k = 0; k < n; ++k)
      ASSERT_TRUE(std::isfinite(slot.out[k]) && std::isfinite(slot.delayLine[k]))
        << "slot " << s + 1 << " keeps a non-finite value at " << k;
  }
}

TEST(NonFiniteInput, GlobalOffStillCopiesTheInputExactly)
{
  Stereo in = Noise(1000);
  in.l[10] = kNaN;
  in.r[11] = kInf;
  in.l[500] = -kInf;

  Engine e;
  SetUpTwoSlots(e);
  e.EditSettings().globalOn = false;
  e.Publish();
  const Stereo out = Render(e, in);
  EXPECT_EQ(std::memcmp(out.l.data(), in.l.data(), in.l.size() * sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(out.r.data(), in.r.data(), in.r.size() * sizeof(double)), 0);

  // Back on, the slots start from clean buffers: what passed by while off never reached them.
  e.EditSettings().globalOn = true;
  e.Publish();
  const Stereo after = Render(e, Noise(4000));
  EXPECT_TRUE(AllFinite(after.l) && AllFinite(after.r));
}

} // namespace
