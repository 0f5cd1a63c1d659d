#include "engine/HPFilter.h"
#include "engine/LPFilter.h"

#include <cmath>

namespace {

// Cutoffs at or above half the rate would push tan() past its useful range and make the section
// unstable.
double UsableCutoff(double fc, double fs)
{
  const double limit = 0.49 * fs;
  return fc < limit ? fc : limit;
}

} // namespace

void LPFilter::process_var(const double* fc, double q, const double* fs, double* sample)
{
  if (*fc != mLastCutoff || *fs != mLastRate || q != mLastQ)
  {
    mLastCutoff = *fc;
    mLastRate = *fs;
    mLastQ = q;
    const double K = std::tan(UsableCutoff(*fc, *fs) * 6.283185307179586 / *fs * 0.5);
    const double KK = K * K;
    mInvA0 = 1.0 / (K / q + 1.0 + KK);
    mA1 = 2.0 * (KK - 1.0);
    mA2 = 1.0 - K / q + KK;
    mB0 = KK;
    mB1 = 2.0 * KK;
    mB2 = KK;
  }
  const double x = *sample;
  const double y = (mB0 * x + mB1 * mX1 + mB2 * mX2 - mA1 * mY1 - mA2 * mY2) * mInvA0;
  mX2 = mX1;
  mX1 = x;
  mY2 = mY1;
  mY1 = y;
  *sample = y;
}

void HPFilter::process_var(const double* fc, double q, const double* fs, double* sample)
{
  if (*fc != mLastCutoff || *fs != mLastRate || q != mLastQ)
  {
    mLastCutoff = *fc;
    mLastRate = *fs;
    mLastQ = q;
    const double K = std::tan(UsableCutoff(*fc, *fs) * 6.283185307179586 / *fs * 0.5);
    const double KK = K * K;
    mInvA0 = 1.0 / (K / q + 1.0 + KK);
    mA1 = 2.0 * (KK - 1.0);
    mA2 = 1.0 - K / q + KK;
    mB0 = 1.0;
    mB1 = -2.0;
    mB2 = 1.0;
  }
  const double x = *sample;
  const double y = (mB0 * x + mB1 * mX1 + mB2 * mX2 - mA1 * mY1 - mA2 * mY2) * mInvA0;
  mX2 = mX1;
  mX1 = x;
  mY2 = mY1;
  mY1 = y;
  *sample = y;
}
