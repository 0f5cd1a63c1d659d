#include "engine/Biquad.h"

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

void Biquad::Process(double fc, double q, double fs, double* samples, int n)
{
  if (fc != mLastCutoff || q != mLastQ || fs != mLastRate)
  {
    mLastCutoff = fc;
    mLastQ = q;
    mLastRate = fs;
    mC = mMaker(fc, q, fs);
  }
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
  mX1 = x1;
  mX2 = x2;
  mY1 = y1;
  mY2 = y2;
}
