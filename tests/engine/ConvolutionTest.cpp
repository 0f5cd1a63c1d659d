// The engine against an independent computation: every slot's output is the linear convolution of
// its input with its IR, delayed by one block plus the delay line's one sample.

#include "EngineHarness.h"

namespace {

using etest::Rig;
using etest::Signal;

struct Layout
{
  int n;
  int m;
};

class ConvolutionAt : public ::testing::TestWithParam<Layout> {};

// Six slots at once: the even ones on the left input and left output, the odd ones on the right,
// each with its own IR, slot 0's as long as the block length allows.
TEST_P(ConvolutionAt, EverySlotIsTheExactLinearConvolution)
{
  const Layout c = GetParam();
  Rig e(c.n, c.m);
  ASSERT_EQ(e.engine.Buffers().n, c.n);
  ASSERT_EQ(e.engine.Buffers().m, c.m);

  const size_t len = static_cast<size_t>(2 * c.n + 3 * c.m + 17);
  const Signal inL = etest::Random(len, 1);
  const Signal inR = etest::Random(len, 2);
  Signal wantL(len, 0.0), wantR(len, 0.0);
  for (int s = 0; s < kEngineSlots; ++s)
  {
    const bool right = s % 2 == 1;
    const size_t longest = static_cast<size_t>(c.n - c.m);
    const size_t irLength = s == 0 ? longest : std::min<size_t>(100 + 300 * s, longest);
    const Signal h = etest::Random(irLength, 10 + s, 0.5);
    e.UseSlot(s, right, right ? etest::kRightOnly : etest::kLeftOnly);
    e.SetIR(s, h);
    const Signal y = etest::DirectConvolution(right ? inR : inL, h, static_cast<size_t>(c.m + 1));
    Signal& want = right ? wantR : wantL;
    for (size_t i = 0; i < len; ++i)
      want[i] += y[i];
  }

  const etest::Output out = e.Render(inL, inR, 1000);
  EXPECT_LT(etest::RelativeError(out.left, wantL), 1e-12);
  EXPECT_LT(etest::RelativeError(out.right, wantR), 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    LatenciesAndSizes, ConvolutionAt,
    ::testing::Values(Layout{2048, 64}, Layout{2048, 128}, Layout{2048, 256}, Layout{2048, 512},
                      Layout{4096, 64}, Layout{4096, 128}, Layout{4096, 256}, Layout{4096, 512}),
    [](const ::testing::TestParamInfo<Layout>& info) {
      return "N" + std::to_string(info.param.n) + "_m" + std::to_string(info.param.m);
    });

// The all-ones spectrum stands for a unit impulse: the output is the input one block plus the
// delay line later, at gain 1. A delay of 0 or 1 gives one sample, d gives d.
TEST(Convolution, UnitImpulseDelaysByOneBlockPlusTheDelayLine)
{
  struct Case { int n, m; int64_t delay; int64_t extra; };
  const Case cases[] = {{2048, 64, 0, 1},   {2048, 64, 1, 1},    {2048, 64, 2, 2},
                        {2048, 64, 110, 110}, {2048, 256, 220, 220}, {2048, 512, 0, 1},
                        {4096, 128, 480, 480}, {4096, 64, 4096, 4096}};
  for (const Case& c : cases)
  {
    Rig e(c.n, c.m);
    e.UseSlot(0);
    e.SetUnitIR(0);
    e.Slot(0).delaySamples = c.delay;
    const Signal in = etest::Random(static_cast<size_t>(c.m + c.extra + 3000), 5);
    const etest::Output out = e.Render(in, Signal(in.size(), 0.0), 257);
    const Signal want = etest::Delayed(in, static_cast<size_t>(c.m + c.extra));
    double worst = 0.0;
    for (size_t i = 0; i < in.size(); ++i)
      worst = std::max({worst, std::fabs(out.left[i] - want[i]), std::fabs(out.right[i] - want[i])});
    EXPECT_LT(worst, 1e-13) << "N " << c.n << ", m " << c.m << ", delay " << c.delay;
  }
}

// Host buffers of any length, including one frame and lengths that cut blocks anywhere, give the
// same samples: filters, delays, a volume glide and all six slots running.
TEST(Convolution, HostBufferSizeDoesNotChangeASingleSample)
{
  const Signal inL = etest::Random(9000, 3), inR = etest::Random(9000, 4);
  auto render = [&](size_t chunk) {
    Rig e(2048, 128);
    e.Settings().hostRate = 48000.0;
    for (int s = 0; s < kEngineSlots; ++s)
    {
      e.UseSlot(s, s >= 3);
      e.SetIR(s, etest::Random(500 + 200 * s, 20 + s, 0.3));
      SlotSettings& slot = e.Slot(s);
      slot.delaySamples = 24 * s;
      slot.highPassOn = true;
      slot.highPassHz = 150.0;
      slot.lowPassOn = true;
      slot.lowPassHz = 6000.0;
      slot.volume = 0.25 + 0.1 * s;
      slot.panGainL = 1.0 - 0.15 * s;
    }
    return e.Render(inL, inR, chunk);
  };
  const etest::Output whole = render(0);
  ASSERT_GT(etest::Peak(whole.left), 0.0);
  for (size_t chunk : {1, 7, 63, 64, 65, 333, 4096})
  {
    const etest::Output cut = render(chunk);
    EXPECT_EQ(cut.left, whole.left) << "host buffers of " << chunk;
    EXPECT_EQ(cut.right, whole.right) << "host buffers of " << chunk;
  }
}

// The reference design's N-point circular convolution: the Nyquist bin of a slot's block is the
// product of the IR's and the input's Nyquist terms, so with only that bin in the IR the block's
// result is the input's alternating sum, alternating. (The engine convolves with the IR's first
// N - m samples only, so an IR spread over all N points is not one it is meant for.)
TEST(Convolution, NyquistBinIsTheProductOfBothNyquistTerms)
{
  etest::ReferenceRig e;
  e.UseSlot(0);
  const double c = 3.0;
  auto onlyNyquist = std::make_unique<IRSpectrum>(e.N());
  onlyNyquist->SetNyquist(c);
  e.engine.InstallIR(0, std::move(onlyNyquist));
  const int64_t m = e.M(), n = e.N();
  const Signal in = etest::Random(static_cast<size_t>(m), 9);
  e.Render(in, Signal(in.size(), 0.0));
  double alternating = 0.0;
  for (int64_t t = 0; t < m; ++t)
    alternating += (t % 2 ? -1.0 : 1.0) * in[static_cast<size_t>(t)];
  EXPECT_NEAR(e.engine.Buffers().inputNyquist[0], 2.0 * alternating, 1e-12);
  const double* conv = e.engine.GetSlot(0).convTime;
  for (int64_t k : {int64_t(0), int64_t(1), m, n - 1})
    EXPECT_NEAR(conv[k], c * alternating * (k % 2 ? -1.0 : 1.0) / n, 1e-15);
}

} // namespace
