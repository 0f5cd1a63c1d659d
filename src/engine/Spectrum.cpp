#include "engine/Spectrum.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kAlignment = 64;

} // namespace

double* MakeArray(int64_t n)
{
  const size_t bytes = sizeof(double) * static_cast<size_t>(n > 0 ? n : 1);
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

IRPartitions::IRPartitions(int n, int m, int partitions)
  : fftSize(n),
    blockSize(m),
    count(partitions),
    stride(BinStride(m)),
    realp(MakeArray(2 * static_cast<int64_t>(stride) * partitions)),
    imagp(realp + stride)
{
}

IRPartitions::~IRPartitions()
{
  FreeArray(realp);
}
