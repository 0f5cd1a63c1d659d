// The engine against an independent computation: every slot's output is the linear convolution of
// its input with its IR, delayed by one block plus the delay line's one sample.

#include "EngineHarness.h"

namespace {

using etest::Engine;
using etest::Signal;

struct Config
{
  double rate;
  int latencyIndex;
};

class ConvolutionAt : public ::testing::TestWithParam<Config> {};

// Six slots at once: the even ones on the left input and left output, the odd ones on the right,
// each with its own IR, slot 0's as long as the block length allows.
TEST_P(ConvolutionAt, EverySlotIsTheExactLinearConvolution)
{
  const Config c = GetParam();
  Engine e(c.rate, c.latencyIndex);
  const int64_t m = e.M();
  ASSERT_EQ(m, 64 << c.latencyIndex);
  ASSERT_EQ(e.N(), c.rate > 50000.0 ? 4096 : 2048);

  const size_t len = static_cast<size_t>(2 * e.N() + 3 * m + 17);
  const Signal inL = etest::Random(len, 1);
  const Signal inR = etest::Random(len, 2);
  Signal wantL(len, 0.0), wantR(len, 0.0);
  for (int s = 0; s < kNumSlots; ++s)
  {
    const bool right = s % 2 == 1;
    const size_t longest = static_cast<size_t>(e.N() - m);
    const size_t irLength = s == 0 ? longest : std::min<size_t>(100 + 300 * s, longest);
    const Signal h = etest::Random(irLength, 10 + s, 0.5);
    e.UseSlot(s, right, right ? Engine::kRightOnly : Engine::kLeftOnly);
    e.SetIR(s, h);
    const Signal y = etest::DirectConvolution(right ? inR : inL, h, static_cast<size_t>(m + 1));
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
    ::testing::Values(Config{44100, 0}, Config{44100, 1}, Config{44100, 2}, Config{44100, 3},
                      Config{96000, 0}, Config{96000, 1}, Config{96000, 2}, Config{96000, 3}),
    [](const ::testing::TestParamInfo<Config>& info) {
      return "N" + std::to_string(info.param.rate > 50000 ? 4096 : 2048) + "_m" +
             std::to_string(64 << info.param.latencyIndex);
    });

// The stored all-ones spectrum stands for a unit impulse: the output is the input one block plus
// the delay line later. A delay of 0 or 1 gives one sample, d gives d.
TEST(Convolution, UnitImpulseDelaysByOneBlockPlusTheDelayLine)
{
  struct Case { int latencyIndex; double delay; int64_t extra; };
  // At 44100 Hz the longest delay is 220 samples; 0.5 gives 110, 1.0 gives 220.
  const Case cases[] = {{0, 0.0, 1}, {0, 1.0 / 220.0 + 1e-6, 1}, {0, 0.5, 110}, {2, 1.0, 220},
                        {3, 0.0, 1}};
  for (const Case& c : cases)
  {
    Engine e(44100.0, c.latencyIndex);
    e.UseSlot(0);
    e.SetUnitIR(0);
    e.plug->HostSetParameter(kDelay1, c.delay);
    ASSERT_EQ(std::max<int64_t>(1, e.plug->mDelaySamples[0]), c.extra);
    const Signal in = etest::Random(3000, 5);
    const etest::Output out = e.Render(in, Signal(in.size(), 0.0), 257);
    const size_t lag = static_cast<size_t>(e.M() + c.extra);
    double worst = 0.0;
    for (size_t i = 0; i < in.size(); ++i)
    {
      const double want = i >= lag ? in[i - lag] : 0.0;
      worst = std::max({worst, std::fabs(out.left[i] - want), std::fabs(out.right[i] - want)});
    }
    EXPECT_LT(worst, 1e-13) << "m " << e.M() << ", delay " << c.extra;
  }
}

// Host buffers of any length, including one frame and lengths that cut blocks anywhere, give the
// same samples: filters, delays, a volume glide and all six slots running.
TEST(Convolution, HostBufferSizeDoesNotChangeASingleSample)
{
  const Signal inL = etest::Random(9000, 3), inR = etest::Random(9000, 4);
  auto render = [&](size_t chunk) {
    Engine e(48000.0, 1);
    for (int s = 0; s < kNumSlots; ++s)
    {
      e.UseSlot(s, s >= 3);
      e.SetIR(s, etest::Random(500 + 200 * s, 20 + s, 0.3));
      e.plug->HostSetParameter(kDelay1 + s, 0.1 * s);
      e.plug->HostSetParameter(kHPF1 + s, 0.2);
      e.plug->HostSetParameter(kLPF1 + s, 0.5);
      e.plug->mVolume[s] = 0.25 + 0.1 * s;
    }
    return e.Render(inL, inR, chunk);
  };
  const etest::Output whole = render(0);
  ASSERT_GT(etest::Peak(whole.left), 0.0);
  for (size_t chunk : {1, 7, 64, 333, 4096})
  {
    const etest::Output cut = render(chunk);
    EXPECT_EQ(cut.left, whole.left) << "host buffers of " << chunk;
    EXPECT_EQ(cut.right, whole.right) << "host buffers of " << chunk;
  }
}

// The Nyquist bin of a slot's block is the product of the IR's and the input's Nyquist terms:
// with only that bin in the IR, the block's result is the input's alternating sum, alternating.
TEST(Convolution, NyquistBinIsTheProductOfBothNyquistTerms)
{
  Engine e;
  e.UseSlot(0);
  const double c = 3.0;
  e.plug->mIRNyquist[0] = c;
  const int64_t m = e.M(), n = e.N();
  const Signal in = etest::Random(static_cast<size_t>(m), 9);
  e.Render(in, Signal(in.size(), 0.0));
  double alternating = 0.0;
  for (int64_t t = 0; t < m; ++t)
    alternating += (t % 2 ? -1.0 : 1.0) * in[static_cast<size_t>(t)];
  EXPECT_NEAR(e.plug->mInputNyquist[0], 2.0 * alternating, 1e-12);
  for (int64_t k : {int64_t(0), int64_t(1), m, n - 1})
    EXPECT_NEAR(e.plug->mConvTime[0][k], c * alternating * (k % 2 ? -1.0 : 1.0) / n, 1e-15);
}

} // namespace
