#pragma once
// Second-order low-pass from the bilinear transform of 1 / (s^2 + s/Q + 1), cutoff pre-warped.
// The cutoff may change from sample to sample; the history carries on so the response glides.

class LPFilter
{
public:
  LPFilter() = default;

  // Filters *sample in place with cutoff *fc (Hz) at rate *fs (Hz).
  void process_var(const double* fc, double q, const double* fs, double* sample);
  // The same for n consecutive samples at one cutoff and rate; gives exactly what n calls of
  // process_var give, with the history kept in registers.
  void process_block(double fc, double q, double fs, double* samples, int n);

private:
  // Recomputes the coefficients only when the cutoff, Q or rate differs from what they were made
  // for, so the tangent stays out of the per-sample path.
  void Prepare(double fc, double q, double fs);

  double mInvA0 = 0.0;
  double mA1 = 0.0;
  double mA2 = 0.0;
  double mB0 = 0.0;
  double mB1 = 0.0;
  double mB2 = 0.0;
  double mX1 = 0.0;
  double mX2 = 0.0;
  double mY1 = 0.0;
  double mY2 = 0.0;
  // What the coefficients were made for; NaN compares unequal to everything, so the first call
  // always computes them.
  double mLastCutoff = __builtin_nan("");
  double mLastRate = __builtin_nan("");
  double mLastQ = __builtin_nan("");
};
