// A new IR in a sounding slot, against the crossfade computed directly: from F, the first frame
// of the first block that begins after the IR is taken, the slot gives
//   c[t] = (1 − w(t))·(h_old * x)[t] + w(t)·(h_new * x)[t],  w(t) = min(1, max(0, (t − F + 1)/L)),
// L = max(m, 5 ms), x the slot's whole input. Nothing already computed is lost, the new IR has
// no onset (its head and tail partitions are exact from F on, also from inside a tail period),
// and another slot plays on as if nothing happened.

#include "EngineHarness.h"

namespace {

using etest::Rig;
using etest::Signal;

// (1 − w)·a + w·b over the frames of a and b (the slot's result, before the engine's latency).
Signal Crossfade(const Signal& a, const Signal& b, int64_t from, int64_t length)
{
  Signal c(a.size());
  for (size_t t = 0; t < a.size(); ++t)
  {
    const double w = std::min(1.0, std::max(0.0, static_cast<double>(static_cast<int64_t>(t) - from + 1) /
                                                     static_cast<double>(length)));
    c[t] = (1.0 - w) * a[t] + w * b[t];
  }
  return c;
}

int64_t FadeLength(int m, double rate = 44100.0)
{
  return std::max<int64_t>(m, std::lround(0.005 * rate));
}

// The first block start at or after frame p.
int64_t NextBlock(int64_t p, int m)
{
  return (p + m - 1) / m * m;
}

enum class Change { NewIR, FirstIR, Removal };

struct Case
{
  int m;
  int64_t at; // the frame the IR is installed before
  Change change;
  const char* what;
};

TEST(Crossfade, ASlotsNewIRIsTheDirectCrossfadeAndTheOtherSlotPlaysOn)
{
  const Case cases[] = {
      {64, 1088, Change::NewIR, "at a block boundary, inside a tail period"},
      {64, 1536, Change::NewIR, "at the boundary of a tail period"},
      {64, 1300, Change::NewIR, "inside a block and a tail period"},
      {64, 1471, Change::NewIR, "in the last block of a tail period"},
      {512, 2048, Change::NewIR, "at a block boundary"},
      {512, 2500, Change::NewIR, "inside a block"},
      {64, 1300, Change::FirstIR, "a first IR fades in"},
      {512, 2500, Change::FirstIR, "a first IR fades in"},
      {64, 1300, Change::Removal, "a removal fades out"},
      {512, 2048, Change::Removal, "a removal fades out"},
  };
  const Signal hOld = etest::Random(1984, 60, 0.5), hNew = etest::Random(1900, 61, 0.5);
  const Signal hOther = etest::Random(1500, 62, 0.5);
  const size_t len = 6000;
  const Signal inL = etest::Random(len, 63), inR = etest::Random(len, 64);
  for (const Case& c : cases)
  {
    // IRs as long as the layout takes.
    auto cut = [&](const Signal& h) { return Signal(h.begin(), h.begin() + std::min<int>(2048 - c.m, h.size())); };
    const Signal before = c.change == Change::FirstIR ? Signal() : cut(hOld);
    const Signal after = c.change == Change::Removal ? Signal() : cut(hNew);
    const Signal a = etest::DirectConvolution(inL, before, 0), b = etest::DirectConvolution(inL, after, 0);
    const Signal slot = Crossfade(a, b, NextBlock(c.at, c.m), FadeLength(c.m));
    const Signal want = etest::Delayed(slot, static_cast<size_t>(c.m + 1));
    const Signal other = etest::DirectConvolution(inR, cut(hOther), static_cast<size_t>(c.m + 1));
    for (size_t chunk : {size_t(97), size_t(512), size_t(1)})
    {
      SCOPED_TRACE(std::string(c.what) + ", m " + std::to_string(c.m) + ", installed before frame " +
                   std::to_string(c.at) + ", host buffers of " + std::to_string(chunk));
      Rig e(2048, c.m);
      e.UseSlot(0, false, etest::kLeftOnly);
      e.UseSlot(1, true, etest::kRightOnly);
      if (!before.empty())
        e.SetIR(0, before);
      e.SetIR(1, cut(hOther));
      const etest::Output first = e.Render(Signal(inL.begin(), inL.begin() + c.at),
                                           Signal(inR.begin(), inR.begin() + c.at), chunk);
      if (after.empty())
        e.engine.InstallIR(0, nullptr);
      else
        e.SetIR(0, after);
      const etest::Output rest =
          e.Render(Signal(inL.begin() + c.at, inL.end()), Signal(inR.begin() + c.at, inR.end()), chunk);
      Signal left = first.left, right = first.right;
      left.insert(left.end(), rest.left.begin(), rest.left.end());
      right.insert(right.end(), rest.right.begin(), rest.right.end());
      ASSERT_EQ(left.size(), len);
      EXPECT_LT(etest::RelativeError(left, want), 1e-12);
      EXPECT_LT(etest::RelativeError(right, other), 1e-12);
    }
  }
}

// An IR that arrives while a crossfade runs waits for its end and then fades in the same way;
// one that arrives before the crossfade has begun (inside the block being collected) takes the
// place of the IR that never sounded.
TEST(Crossfade, ChangesDuringACrossfade)
{
  const int m = 64;
  const int64_t length = FadeLength(m);
  const Signal h1 = etest::Random(1984, 65, 0.5), h2 = etest::Random(1200, 66, 0.5);
  const Signal h3 = etest::Random(700, 67, 0.5), never = etest::Random(1984, 68, 0.5);
  const size_t len = 5000;
  const Signal in = etest::Random(len, 69);
  Rig e(2048, m);
  e.UseSlot(0);
  e.SetIR(0, h1);
  auto render = [&](size_t from, size_t to, Signal& out) {
    const etest::Output o = e.Render(Signal(in.begin() + from, in.begin() + to), Signal(to - from, 0.0), 97);
    out.insert(out.end(), o.left.begin(), o.left.end());
  };
  Signal got;
  render(0, 1000, got);
  e.SetIR(0, never);
  e.engine.Publish();
  render(1000, 1010, got); // still inside the block of frames 960..1023
  e.SetIR(0, h2);          // replaces `never` before its crossfade begins at 1024
  render(1010, 1100, got);
  e.SetIR(0, h3);          // during the crossfade from h1 to h2: waits for it
  render(1100, len, got);

  const int64_t f2 = 1024, f3 = NextBlock(f2 + length, m);
  const Signal c1 = etest::DirectConvolution(in, h1, 0), c2 = etest::DirectConvolution(in, h2, 0);
  const Signal c3 = etest::DirectConvolution(in, h3, 0);
  const Signal slot = Crossfade(Crossfade(c1, c2, f2, length), c3, f3, length);
  EXPECT_LT(etest::RelativeError(got, etest::Delayed(slot, m + 1)), 1e-12);
}

// Nothing to fade from: an IR taken before the first frames after ResetHistories, or while the
// slot is off, sounds at once, the exact convolution from the first block.
TEST(Crossfade, AnIRTakenBeforeAnythingSoundsIsHeardAtOnce)
{
  const Signal h1 = etest::Random(1984, 70, 0.5), h2 = etest::Random(1600, 71, 0.5);
  const Signal in = etest::Random(4000, 72);
  const Signal silent(4000, 0.0);
  const Signal want = etest::DirectConvolution(in, h2, 65);

  Rig reset;
  reset.UseSlot(0);
  reset.SetIR(0, h1);
  reset.Render(etest::Random(3000, 73), Signal(3000, 0.0), 100);
  reset.engine.ResetHistories();
  reset.engine.Publish();
  reset.Sync(); // a call of no frames sounds nothing
  reset.SetIR(0, h2);
  EXPECT_LT(etest::RelativeError(reset.Render(in, silent, 97).left, want), 1e-12);

  Rig off;
  off.UseSlot(0);
  off.SetIR(0, h1);
  off.Render(etest::Random(3000, 74), Signal(3000, 0.0), 100);
  off.SwitchOff(0);
  off.Render(Signal(700, 0.0), Signal(700, 0.0), 100);
  off.SetIR(0, h2);
  off.Sync();
  off.UseSlot(0);
  // Back in the middle of a block, whose earlier frames were silent.
  const etest::Output o = off.Render(in, silent, 97);
  EXPECT_LT(etest::RelativeError(o.left, want), 1e-12);
}

} // namespace
