#pragma once
// The engine's FFT: packed real transforms of N = 2^log2n points (N = 2048 or 4096).
// Plans are made once per process and shared; creating a setup never plans on the caller's
// thread after the first construction.

#include "engine/SplitSpectrum.h"

class FftSetup
{
public:
  // A setup for 2^log2n points; log2n is 11 or 12.
  static FftSetup* Create(int log2n);
  static void Destroy(FftSetup* setup);

  int Log2Size() const { return mLog2n; }
  int Size() const { return 1 << mLog2n; }

private:
  explicit FftSetup(int log2n) : mLog2n(log2n) {}
  int mLog2n;
};
