#pragma once
// The engine's FFT: real transforms of 2^log2n points: the packed N-point ones (N = 2048 or 4096)
// that IR spectra are made with, and the split-array ones of 2m points (m = 64..512) and of 2B
// points (the tail's partitions of B = 512) that the partitioned convolution runs on, one signal
// at a time or two together. Plans for every size are made once per process, at the first setup,
// and shared; creating a setup never plans after that.

#include "engine/Spectrum.h"

// Aligned to a cache line of its own: its counter is written on the render thread, and no other
// instance's data may sit beside it.
class alignas(64) FftSetup
{
public:
  // A setup for 2^log2n points; log2n is 7..12 (others give 11). Allocates; never called from the
  // frame loop. Only a setup made with pairs runs the paired transforms.
  static FftSetup* Create(int log2n, bool pairs = false);
  static void Destroy(FftSetup* setup);

  int Log2Size() const { return mLog2n; }
  int Size() const { return 1 << mLog2n; }

  // N real samples to the packed spectrum of 2·X, X the plain DFT: realp[0] = 2·X[0],
  // imagp[0] = 2·X[N/2], realp[k] + i·imagp[k] = 2·X[k] for k = 1..N/2-1.
  void Forward(const double* signal, SplitSpectrum* spectrum) const;
  // A packed spectrum Z to N real samples y[n] = Z.realp[0] + Z.imagp[0]·(-1)^n
  //   + 2·sum(k=1..N/2-1) (Z.realp[k]·cos(2πkn/N) - Z.imagp[k]·sin(2πkn/N)),
  // so that Forward then Inverse multiplies a signal by 2N. The spectrum may be overwritten.
  void Inverse(SplitSpectrum* spectrum, double* signal) const { Inverse(spectrum, signal, 1.0); }
  // The same, multiplied by scale. With a power of two (the engine's 1/(2N)) the product is
  // exact, so this equals scaling the result afterwards bit for bit, without the extra pass.
  void Inverse(SplitSpectrum* spectrum, double* signal, double scale) const;

  // The unnormalised transforms in split arrays, as the library defines them: Size() real samples
  // to Size()/2 + 1 complex bins (realp, imagp), and back, which multiplies by Size(). The signal
  // must be aligned as MakeArray's; InverseSplit leaves its spectrum alone.
  void ForwardSplit(const double* signal, double* realp, double* imagp) const;
  void InverseSplit(double* realp, double* imagp, double* signal) const;
  // The same for two signals or two spectra at once, in less time than two calls (each counts as
  // two transforms); equal to them to rounding, not to the bit. Any alignment (aligned signals
  // are read and written in place); only a setup made with pairs runs them.
  void ForwardSplitPair(const double* a, const double* b, double* realpA, double* imagpA, double* realpB,
                        double* imagpB) const;
  void InverseSplitPair(const double* realpA, const double* imagpA, const double* realpB,
                        const double* imagpB, double* a, double* b) const;

  // Transforms this setup has run; tests read it to see that idle blocks cost no transform.
  // Written by the thread that transforms, read by it or after it; never shared between
  // instances, so the render path writes nothing another instance reads.
  long TransformCount() const { return mTransforms; }
  // Setups created so far in the process: one for the buffers of every engine layout, one for
  // every IR spectrum made.
  static long SetupCount();

private:
  explicit FftSetup(int log2n) : mLog2n(log2n) {}
  int mLog2n;
  // Aligned work arrays of this setup: the shared plans may run only on arrays aligned as the
  // ones they were made with. Callers' time signals aligned the same way are used directly.
  double* mTime = nullptr;
  double* mFreq = nullptr; // N/2 + 1 interleaved complex values
  double* mPairIn = nullptr;  // N complex values each: a pair's spectrum and its complex signal
  double* mPairOut = nullptr;
  mutable long mTransforms = 0;
};
