#include "engine/Biquad.h"

#include "engine/WiderVectors.h"

#include <cmath>

namespace {

// Past half the rate tan() leaves its useful range and the section turns unstable.
constexpr double kHighestCutoffPart = 0.49;

struct Denominator
{
  double invA0, a1, a2, KK;
};

// Both prototypes share it: 1/a0, a1, a2, and K^2 for the low-pass numerator.
Denominator MakeDenominator(double fc, double q, double fs)
{
  const double limit = kHighestCutoffPart * fs;
  const double usable = fc < limit ? fc : limit;
  const double K = std::tan(usable * 6.283185307179586 / fs * 0.5);
  const double KK = K * K;
  return {1.0 / (K / q + 1.0 + KK), 2.0 * (KK - 1.0), 1.0 - K / q + KK, KK};
}

} // namespace

BiquadCoefficients LowPassCoefficients(double fc, double q, double fs)
{
  const Denominator d = MakeDenominator(fc, q, fs);
  return {d.invA0, d.a1, d.a2, d.KK, 2.0 * d.KK, d.KK};
}

BiquadCoefficients HighPassCoefficients(double fc, double q, double fs)
{
  const Denominator d = MakeDenominator(fc, q, fs);
  return {d.invA0, d.a1, d.a2, 1.0, -2.0, 1.0};
}

void Biquad::Keep(double x1, double x2, double y1, double y2)
{
  auto flushed = [](double v) { return std::fabs(v) < kSilentLevel ? 0.0 : v; };
  mX1 = flushed(x1);
  mX2 = flushed(x2);
  mY1 = flushed(y1);
  mY2 = flushed(y2);
}

void Biquad::Prepare(double fc, double q, double fs)
{
  if (fc != mLastCutoff || q != mLastQ || fs != mLastRate)
  {
    mLastCutoff = fc;
    mLastQ = q;
    mLastRate = fs;
    mC = mMaker(fc, q, fs);
  }
}

namespace {

// Lane vectors never pass by value between functions: how a 256-bit vector is passed differs
// between code built for different widths (and clang refuses such a pass in the portable
// version), so the helpers take and change them by reference, and are inlined into the loop
// (forced, so that unoptimised builds do it too).
#define VORLANE_INLINE inline __attribute__((always_inline))

// Four lanes a vector, two vectors for the eight lanes: a width every x86-64 processor runs in
// two or one instructions.
constexpr int kVectorLanes = 4;
constexpr int kVectors = Biquad::kLanes / kVectorLanes;
using Lanes = double __attribute__((vector_size(kVectorLanes * sizeof(double))));
using LaneBits = long long __attribute__((vector_size(kVectorLanes * sizeof(double))));

// out = a where the mask is set, b elsewhere: exact, and without a branch. out may be a or b.
VORLANE_INLINE void Select(Lanes& out, const LaneBits& mask, const Lanes& a, const Lanes& b)
{
  const Lanes chosen = (Lanes)(((LaneBits)a & mask) | ((LaneBits)b & ~mask));
  out = chosen;
}

// One filter of four lanes: coefficients, history, and which lanes run it (all bits set).
struct LaneFilter
{
  Lanes b0{}, b1{}, b2{}, a1{}, a2{}, invA0{};
  Lanes x1{}, x2{}, y1{}, y2{};
  LaneBits on{};

  void Load(int j, const BiquadCoefficients& c, double hx1, double hx2, double hy1, double hy2)
  {
    b0[j] = c.b0;
    b1[j] = c.b1;
    b2[j] = c.b2;
    a1[j] = c.a1;
    a2[j] = c.a2;
    invA0[j] = c.invA0;
    x1[j] = hx1;
    x2[j] = hx2;
    y1[j] = hy1;
    y2[j] = hy2;
    on[j] = -1;
  }

  // The step of Process in every lane, x becoming the output; with kMasked, lanes that are off
  // pass x and keep their history. The selects are exact, so a lane rounds as the filter's own
  // loop does; without them every lane runs (a lane without a pair has zero coefficients).
  template <bool kMasked>
  VORLANE_INLINE void Step(Lanes& x)
  {
    const Lanes y = (b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2) * invA0;
    if (kMasked)
    {
      Select(x2, on, x1, x2);
      Select(x1, on, x, x1);
      Select(y2, on, y1, y2);
      Select(y1, on, y, y1);
      Select(x, on, y, x);
    }
    else
    {
      x2 = x1;
      x1 = x;
      y2 = y1;
      y1 = y;
      x = y;
    }
  }
};

struct LaneFilters
{
  LaneFilter low[kVectors], high[kVectors];
};

// The filters over the frames: the first vector of lanes, or both (kBoth). The recursions wait on
// their last outputs, so the steps themselves are what the loop costs: a second vector, or the
// selects, only where some lane needs them.
template <bool kBoth, bool kMasked>
VORLANE_INLINE void RunLanesOf(LaneFilters& filters, double* __restrict frames, int n)
{
  // State in locals for the loop, written back after it.
  LaneFilter low0 = filters.low[0], low1 = filters.low[1];
  LaneFilter high0 = filters.high[0], high1 = filters.high[1];
  Lanes* f = static_cast<Lanes*>(__builtin_assume_aligned(frames, 64));
  for (int i = 0; i < n; ++i)
  {
    Lanes a = f[2 * i];
    low0.Step<kMasked>(a);
    high0.Step<kMasked>(a);
    f[2 * i] = a;
    if (kBoth)
    {
      Lanes b = f[2 * i + 1];
      low1.Step<kMasked>(b);
      high1.Step<kMasked>(b);
      f[2 * i + 1] = b;
    }
  }
  filters.low[0] = low0;
  filters.low[1] = low1;
  filters.high[0] = high0;
  filters.high[1] = high1;
}

VORLANE_WIDER_VECTORS
void RunLanes(LaneFilters& filters, double* __restrict frames, int n, bool both, bool masked)
{
  if (both)
    masked ? RunLanesOf<true, true>(filters, frames, n) : RunLanesOf<true, false>(filters, frames, n);
  else
    masked ? RunLanesOf<false, true>(filters, frames, n) : RunLanesOf<false, false>(filters, frames, n);
}

} // namespace

void Biquad::ProcessPairs(const Pair* pairs, int count, double q, double fs, double* frames, int n)
{
  if (count > kLanes)
    count = kLanes;
  if (count <= 0 || n <= 0)
    return;
  static_assert(kVectors == 2, "RunLanes steps two vectors");
  LaneFilters lanes;
  bool masked = false; // some lane with a pair has a filter off
  for (int j = 0; j < count; ++j)
  {
    const Pair& p = pairs[j];
    masked = masked || !p.lowPass || !p.highPass;
    LaneFilter& low = lanes.low[j / kVectorLanes];
    LaneFilter& high = lanes.high[j / kVectorLanes];
    if (Biquad* f = p.lowPass)
    {
      f->Prepare(p.lowHz, q, fs);
      low.Load(j % kVectorLanes, f->mC, f->mX1, f->mX2, f->mY1, f->mY2);
    }
    if (Biquad* f = p.highPass)
    {
      f->Prepare(p.highHz, q, fs);
      high.Load(j % kVectorLanes, f->mC, f->mX1, f->mX2, f->mY1, f->mY2);
    }
  }
  // Lane j of frame i is pair j's sample i; lanes without a pair stay zero.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < kLanes; ++j)
      frames[i * kLanes + j] = j < count ? pairs[j].samples[i] : 0.0;
  RunLanes(lanes, frames, n, count > kVectorLanes, masked);
  for (int j = 0; j < count; ++j)
  {
    double* out = pairs[j].samples;
    for (int i = 0; i < n; ++i)
      out[i] = frames[i * kLanes + j];
  }
  for (int j = 0; j < count; ++j)
  {
    const LaneFilter& low = lanes.low[j / kVectorLanes];
    const LaneFilter& high = lanes.high[j / kVectorLanes];
    const int k = j % kVectorLanes;
    if (Biquad* f = pairs[j].lowPass)
      f->Keep(low.x1[k], low.x2[k], low.y1[k], low.y2[k]);
    if (Biquad* f = pairs[j].highPass)
      f->Keep(high.x1[k], high.x2[k], high.y1[k], high.y2[k]);
  }
}

void Biquad::Process(double fc, double q, double fs, double* samples, int n)
{
  Prepare(fc, q, fs);
  // y = (b0·x + b1·x1 + b2·x2 − a1·y1 − a2·y2) / a0, history in locals.
  const BiquadCoefficients c = mC;
  double x1 = mX1, x2 = mX2, y1 = mY1, y2 = mY2;
  for (int i = 0; i < n; ++i)
  {
    const double x = samples[i];
    const double y = (c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2) * c.invA0;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    samples[i] = y;
  }
  Keep(x1, x2, y1, y2);
}
