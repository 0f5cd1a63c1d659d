#include "engine/HPFilter.h"
#include "engine/LPFilter.h"

#include <cmath>

// Both sections run per sample on every slot's output, so they compare three numbers per call and
// touch tan() only when the cutoff, Q or rate moved. A rate change therefore retunes them at once
// instead of leaving them at the old rate's frequency.

namespace {

// Cutoffs at or above half the rate would push tan() past its useful range and make the section
// unstable.
double UsableCutoff(double fc, double fs)
{
  const double limit = 0.49 * fs;
  return fc < limit ? fc : limit;
}

// True when the coefficients were made for another cutoff, Q or rate; records the new ones.
bool Retune(double fc, double q, double fs, double* lastFc, double* lastQ, double* lastFs)
{
  if (fc == *lastFc && q == *lastQ && fs == *lastFs)
    return false;
  *lastFc = fc;
  *lastQ = q;
  *lastFs = fs;
  return true;
}

// The shared denominator of both prototypes: 1/a0, a1, a2, and K² for the low-pass numerator.
struct Denominator
{
  double invA0, a1, a2, KK;
};

Denominator MakeDenominator(double fc, double q, double fs)
{
  const double K = std::tan(UsableCutoff(fc, fs) * 6.283185307179586 / fs * 0.5);
  const double KK = K * K;
  return {1.0 / (K / q + 1.0 + KK), 2.0 * (KK - 1.0), 1.0 - K / q + KK, KK};
}

// y = (b0·x + b1·x1 + b2·x2 − a1·y1 − a2·y2) / a0 over n samples, history in locals.
inline void RunBiquad(const double b0, const double b1, const double b2, const double a1,
                      const double a2, const double invA0, double& x1, double& x2, double& y1,
                      double& y2, double* samples, int n)
{
  double lx1 = x1, lx2 = x2, ly1 = y1, ly2 = y2;
  for (int i = 0; i < n; ++i)
  {
    const double x = samples[i];
    const double y = (b0 * x + b1 * lx1 + b2 * lx2 - a1 * ly1 - a2 * ly2) * invA0;
    lx2 = lx1;
    lx1 = x;
    ly2 = ly1;
    ly1 = y;
    samples[i] = y;
  }
  x1 = lx1;
  x2 = lx2;
  y1 = ly1;
  y2 = ly2;
}

} // namespace

void LPFilter::Prepare(double fc, double q, double fs)
{
  if (!Retune(fc, q, fs, &mLastCutoff, &mLastQ, &mLastRate))
    return;
  const Denominator d = MakeDenominator(fc, q, fs);
  mInvA0 = d.invA0;
  mA1 = d.a1;
  mA2 = d.a2;
  mB0 = d.KK;
  mB1 = 2.0 * d.KK;
  mB2 = d.KK;
}

void LPFilter::process_var(const double* fc, double q, const double* fs, double* sample)
{
  process_block(*fc, q, *fs, sample, 1);
}

void LPFilter::process_block(double fc, double q, double fs, double* samples, int n)
{
  Prepare(fc, q, fs);
  RunBiquad(mB0, mB1, mB2, mA1, mA2, mInvA0, mX1, mX2, mY1, mY2, samples, n);
}

void HPFilter::Prepare(double fc, double q, double fs)
{
  if (!Retune(fc, q, fs, &mLastCutoff, &mLastQ, &mLastRate))
    return;
  const Denominator d = MakeDenominator(fc, q, fs);
  mInvA0 = d.invA0;
  mA1 = d.a1;
  mA2 = d.a2;
  mB0 = 1.0;
  mB1 = -2.0;
  mB2 = 1.0;
}

void HPFilter::process_var(const double* fc, double q, const double* fs, double* sample)
{
  process_block(*fc, q, *fs, sample, 1);
}

void HPFilter::process_block(double fc, double q, double fs, double* samples, int n)
{
  Prepare(fc, q, fs);
  RunBiquad(mB0, mB1, mB2, mA1, mA2, mInvA0, mX1, mX2, mY1, mY2, samples, n);
}
