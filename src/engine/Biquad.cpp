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

void Biquad::ProcessTogether(Biquad* const* filters, const double* fc, double q, double fs,
                             double* const* samples, int count, int n)
{
  constexpr int kMax = kMaxInterleaved;
  if (count > kMax)
    count = kMax;
  double b0[kMax], b1[kMax], b2[kMax], a1[kMax], a2[kMax], inv[kMax];
  double x1[kMax], x2[kMax], y1[kMax], y2[kMax];
  for (int j = 0; j < count; ++j)
  {
    Biquad& f = *filters[j];
    if (fc[j] != f.mLastCutoff || q != f.mLastQ || fs != f.mLastRate)
    {
      f.mLastCutoff = fc[j];
      f.mLastQ = q;
      f.mLastRate = fs;
      f.mC = f.mMaker(fc[j], q, fs);
    }
    b0[j] = f.mC.b0;
    b1[j] = f.mC.b1;
    b2[j] = f.mC.b2;
    a1[j] = f.mC.a1;
    a2[j] = f.mC.a2;
    inv[j] = f.mC.invA0;
    x1[j] = f.mX1;
    x2[j] = f.mX2;
    y1[j] = f.mY1;
    y2[j] = f.mY2;
  }
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < count; ++j)
    {
      const double x = samples[j][i];
      const double y = (b0[j] * x + b1[j] * x1[j] + b2[j] * x2[j] - a1[j] * y1[j] - a2[j] * y2[j]) * inv[j];
      x2[j] = x1[j];
      x1[j] = x;
      y2[j] = y1[j];
      y1[j] = y;
      samples[j][i] = y;
    }
  for (int j = 0; j < count; ++j)
  {
    Biquad& f = *filters[j];
    f.mX1 = x1[j];
    f.mX2 = x2[j];
    f.mY1 = y1[j];
    f.mY2 = y2[j];
  }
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
