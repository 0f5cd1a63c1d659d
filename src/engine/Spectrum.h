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
// m + 1 bins rounded up to whole cache lines of doubles.
inline int BinStride(int blockSize) { return (blockSize + 1 + 7) / 8 * 8; }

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

// A slot's IR as the partitioned convolution uses it, made by the engine's control side for one
// layout: its head, the first headCount·m samples, as `count` partitions of m samples, and the
// rest, its tail, as tailCount partitions of tailSize samples (none when the layout runs
// uniformly). Each partition is kept as the transform of itself padded with as many zeros
// (2m or 2·tailSize points), divided by that length, in split arrays: partition p's real parts
// start at realp + 2·p·stride and its imaginary parts at realp + (2·p + 1)·stride, where stride is
// the partition length + 1 rounded up to whole cache lines, so that every array starts on one;
// the bins beyond the last are zero, so loops may run over whole strides. The tail's
// arrays are laid out the same way with tailStride. Never changed once handed over.
struct IRPartitions
{
  IRPartitions(int fftSize, int blockSize, int count, int tailSize, int tailCount);
  ~IRPartitions();
  IRPartitions(const IRPartitions&) = delete;
  IRPartitions& operator=(const IRPartitions&) = delete;

  int fftSize;
  int blockSize;
  int count;
  int stride;
  double* realp; // one allocation
  double* imagp; // realp + stride
  int tailSize;
  int tailCount;
  int tailStride;
  double* tailRealp; // one allocation; null without a tail
  double* tailImagp; // tailRealp + tailStride
  // The partitions the IR reaches into (the rest hold zeros, whose products add nothing): a short
  // IR costs what its length needs.
  int headUsed = 0;
  int tailUsed = 0;
  uint64_t epoch = 0;
};
