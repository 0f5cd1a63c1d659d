#pragma once
// Spectra and the aligned arrays they live in.

#include <cstddef>
#include <cstdint>

// The spectrum of a real signal of N samples in the packed real-FFT layout: N/2 real and N/2
// imaginary values, with the DC term in realp[0] and the Nyquist term in imagp[0].
struct SplitSpectrum
{
  double* realp = nullptr;
  double* imagp = nullptr;
};

// Cache-line aligned doubles, zeroed. Aligned as the FFT's own work arrays, so the transforms
// read and write these in place. Made and freed only off the render thread.
double* MakeArray(int64_t n);
void FreeArray(double* p);

// A slot's impulse response as the convolution uses it: the plain DFT of the IR divided by its
// largest magnitude, for an FFT length N, with the Nyquist term kept apart and imagp[0] = 0.
// Built off the render thread and never changed after it is handed over.
class IRSpectrum
{
public:
  explicit IRSpectrum(int fftSize);
  ~IRSpectrum();
  IRSpectrum(const IRSpectrum&) = delete;
  IRSpectrum& operator=(const IRSpectrum&) = delete;

  int FFTSize() const { return mFFTSize; }
  const SplitSpectrum& Bins() const { return mBins; }
  SplitSpectrum& Bins() { return mBins; }
  double Nyquist() const { return mNyquist; }
  void SetNyquist(double v) { mNyquist = v; }

  // The engine installs a spectrum only into the layout generation it was made for.
  uint64_t Epoch() const { return mEpoch; }
  void SetEpoch(uint64_t epoch) { mEpoch = epoch; }

private:
  int mFFTSize;
  SplitSpectrum mBins;
  double mNyquist = 0.0;
  uint64_t mEpoch = 0;
};
