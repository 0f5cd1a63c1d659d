/*
 * Hands out zeroed, aligned double arrays and ties them to the two spectrum holders, which
 * allocate in their constructors and free in their destructors.
 */
#include "engine/Spectrum.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kAlignment = 64;

} // namespace

double* MakeArray(int64_t n)
{
  const size_t bytes = sizeof(double) * static_cast<size_t>(n > 0 ? n : 1);
  // aligned_alloc wants a size that is a multiple of the alignment: 9 doubles are 72 bytes, so 128
  // are taken.
  const size_t rounded = (bytes + kAlignment - 1) / kAlignment * kAlignment;
  double* p = static_cast<double*>(std::aligned_alloc(kAlignment, rounded));
  std::memset(p, 0, rounded);
  return p;
}

void FreeArray(double* p)
{
  std::free(p);
}

IRSpectrum::IRSpectrum(int fftSize) : mFFTSize(fftSize)
{
  mBins.realp = MakeArray(fftSize / 2);
  mBins.imagp = MakeArray(fftSize / 2);
}

IRSpectrum::~IRSpectrum()
{
  FreeArray(mBins.realp);
  FreeArray(mBins.imagp);
}

// Members initialise in declaration order, so stride is set before realp is sized from it. The
// imaginary pointers point into the real parts' allocation, so the destructor must not free them.
IRPartitions::IRPartitions(int n, int m, int partitions, int tail, int tailPartitions)
  : fftSize(n),
    blockSize(m),
    count(partitions),
    stride(BinStride(m)),
    realp(MakeArray(2 * static_cast<int64_t>(stride) * partitions)),
    imagp(realp + stride),
    tailSize(tail),
    tailCount(tailPartitions),
    tailStride(tail > 0 ? BinStride(tail) : 0),
    tailRealp(tailPartitions > 0 ? MakeArray(2 * static_cast<int64_t>(tailStride) * tailPartitions) : nullptr),
    tailImagp(tailRealp ? tailRealp + tailStride : nullptr)
{
}

IRPartitions::~IRPartitions()
{
  FreeArray(realp);
  FreeArray(tailRealp);
}
