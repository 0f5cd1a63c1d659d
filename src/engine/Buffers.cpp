// The engine's heap buffers. They are made only here, for the current N, and released only here;
// block processing never allocates, so a rebuild (a new rate) is the one place that may.
#include "shell/Vorlane.h"

#include <cstdlib>
#include <cstring>

namespace {

// Cache-line aligned, which also lets the FFT read and write these arrays in place of its own.
constexpr size_t kAlignment = 64;

double* MakeArray(int64_t n)
{
  const size_t bytes = sizeof(double) * static_cast<size_t>(n);
  const size_t rounded = (bytes + kAlignment - 1) / kAlignment * kAlignment;
  double* p = static_cast<double*>(std::aligned_alloc(kAlignment, rounded));
  std::memset(p, 0, bytes);
  return p;
}

void MakeSpectrum(SplitSpectrum* z, int64_t half)
{
  z->realp = MakeArray(half);
  z->imagp = MakeArray(half);
}

void FreeArray(double** p)
{
  std::free(*p);
  *p = nullptr;
}

void FreeSpectrum(SplitSpectrum* z)
{
  FreeArray(&z->realp);
  FreeArray(&z->imagp);
}

void Clear(double* p, int64_t n)
{
  std::memset(p, 0, sizeof(double) * static_cast<size_t>(n));
}

} // namespace

void Vorlane::VecteursSetup(int allocate)
{
  const int64_t n = mFFTSize;
  const int64_t half = mHalfFFTSize;
  if (allocate > 0)
  {
    // Every array starts zeroed, so a slot that never loaded an IR has a silent spectrum.
    for (SplitSpectrum& z : mInputSpectrum)
      MakeSpectrum(&z, half);
    MakeSpectrum(&mIRScratch, half);
    mIRNormRe = MakeArray(half);
    mIRNormIm = MakeArray(half);
    for (int s = 0; s < kNumSlots; ++s)
    {
      MakeSpectrum(&mIRSpectrum[s], half);
      MakeSpectrum(&mWorkSpectrum[s], half);
      mIRNyquist[s] = 0.0;
    }
    mInputNyquist[0] = mInputNyquist[1] = 0.0;
    for (double*& p : mInputBlock)
      p = MakeArray(n);
    mIRTime = MakeArray(n);
    for (int s = 0; s < kNumSlots; ++s)
    {
      mConvTime[s] = MakeArray(n);
      mOverlap[s] = MakeArray(n);
      mSlotOut[s] = MakeArray(n);
      mDelayLine[s] = MakeArray(n);
    }
    mIRMagnitude = MakeArray(n);
    mIRRatio = MakeArray(n);
    mBuffersAllocated = 1;
  }

  // The running state. Loaded IR spectra stay: a new block length keeps them until the reload.
  Clear(mInputBlock[0], n);
  Clear(mInputBlock[1], n);
  Clear(mIRTime, n);
  for (int s = 0; s < kNumSlots; ++s)
  {
    Clear(mOverlap[s], n);
    Clear(mSlotOut[s], n);
    Clear(mDelayLine[s], n);
  }
  mIFFTScale = 1.0 / static_cast<double>(2 * n);
}

void Vorlane::CleanVecteurs()
{
  for (SplitSpectrum& z : mInputSpectrum)
    FreeSpectrum(&z);
  FreeSpectrum(&mIRScratch);
  FreeArray(&mIRNormRe);
  FreeArray(&mIRNormIm);
  for (int s = 0; s < kNumSlots; ++s)
  {
    FreeSpectrum(&mIRSpectrum[s]);
    FreeSpectrum(&mWorkSpectrum[s]);
    FreeArray(&mConvTime[s]);
    FreeArray(&mOverlap[s]);
    FreeArray(&mSlotOut[s]);
    FreeArray(&mDelayLine[s]);
  }
  for (double*& p : mInputBlock)
    FreeArray(&p);
  FreeArray(&mIRTime);
  FreeArray(&mIRMagnitude);
  FreeArray(&mIRRatio);
}
