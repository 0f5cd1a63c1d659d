#include "engine/Fft.h"

#include "engine/WiderVectors.h"

#include <fftw3.h>

#include <atomic>
#include <cstring>
#include <mutex>

// Even an estimated plan takes longer than a short block, so every size is planned once, under
// one process-wide lock, at the first setup (never on a render thread: setups are made with the
// engine's buffers); later setups and every transform reuse them through the new-array execute
// functions, which are safe from any thread. Other plug-ins in the same host may plan with the
// same library at the same time, so the planner is made thread-safe first, and nothing is ever
// cleaned up: the library's cleanup would destroy their plans too.
namespace {

// Made once and kept for the life of the process: nothing runs at exit or when a host lets go
// of a plug-in module (which is built to stay loaded, so these stay valid).
constexpr int kMinLog2 = 7;
constexpr int kMaxLog2 = 12;
constexpr int kSizes = kMaxLog2 - kMinLog2 + 1;

struct Plans
{
  fftw_plan forward[kSizes] = {};
  fftw_plan inverse[kSizes] = {};
};

std::mutex sPlanLock;
Plans sPlans; // trivially destructible: nothing runs at unload
bool sPlanned = false;
std::atomic<long> sSetups{0};

int SizeIndex(int log2n) { return log2n - kMinLog2; }

void MakePlans()
{
  std::lock_guard<std::mutex> lock(sPlanLock);
  if (sPlanned)
    return;
  fftw_make_planner_thread_safe();
  for (int i = 0; i < kSizes; ++i)
  {
    const int n = 1 << (kMinLog2 + i);
    double* time = static_cast<double*>(fftw_malloc(sizeof(double) * n));
    fftw_complex* freq = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * (n / 2 + 1)));
    // Estimated, not measured, plans: a measured plan may differ from one process to the next,
    // and so would the last bits of every render.
    sPlans.forward[i] = fftw_plan_dft_r2c_1d(n, time, freq, FFTW_ESTIMATE);
    sPlans.inverse[i] = fftw_plan_dft_c2r_1d(n, freq, time, FFTW_ESTIMATE);
    fftw_free(time);
    fftw_free(freq);
  }
  sPlanned = true;
}

// The bins between the library's interleaved layout and split arrays.
VORLANE_WIDER_VECTORS
void Deinterleave(const double* __restrict in, double* __restrict re, double* __restrict im, int bins)
{
  for (int k = 0; k < bins; ++k)
  {
    re[k] = in[2 * k];
    im[k] = in[2 * k + 1];
  }
}

VORLANE_WIDER_VECTORS
void Interleave(const double* __restrict re, const double* __restrict im, double* __restrict out, int bins)
{
  for (int k = 0; k < bins; ++k)
  {
    out[2 * k] = re[k];
    out[2 * k + 1] = im[k];
  }
}

} // namespace

FftSetup* FftSetup::Create(int log2n)
{
  MakePlans();
  FftSetup* setup = new FftSetup(log2n >= kMinLog2 && log2n <= kMaxLog2 ? log2n : 11);
  const int n = setup->Size();
  setup->mTime = static_cast<double*>(fftw_malloc(sizeof(double) * n));
  setup->mFreq = static_cast<double*>(fftw_malloc(sizeof(fftw_complex) * (n / 2 + 1)));
  std::memset(setup->mTime, 0, sizeof(double) * n);
  std::memset(setup->mFreq, 0, sizeof(fftw_complex) * (n / 2 + 1));
  sSetups.fetch_add(1, std::memory_order_relaxed);
  return setup;
}

void FftSetup::Destroy(FftSetup* setup)
{
  if (!setup)
    return;
  fftw_free(setup->mTime);
  fftw_free(setup->mFreq);
  delete setup;
}

long FftSetup::SetupCount() { return sSetups.load(std::memory_order_relaxed); }

void FftSetup::Forward(const double* signal, SplitSpectrum* spectrum) const
{
  const int n = Size();
  const int half = n / 2;
  // The real-to-complex plans leave their input alone, so an aligned signal is read in place.
  double* in = const_cast<double*>(signal);
  if (fftw_alignment_of(in) != fftw_alignment_of(mTime))
  {
    std::memcpy(mTime, signal, sizeof(double) * n);
    in = mTime;
  }
  fftw_complex* freq = reinterpret_cast<fftw_complex*>(mFreq);
  fftw_execute_dft_r2c(sPlans.forward[SizeIndex(mLog2n)], in, freq);
  double* re = spectrum->realp;
  double* im = spectrum->imagp;
  re[0] = 2.0 * freq[0][0];
  im[0] = 2.0 * freq[half][0];
  for (int k = 1; k < half; ++k)
  {
    re[k] = 2.0 * freq[k][0];
    im[k] = 2.0 * freq[k][1];
  }
  ++mTransforms;
}

void FftSetup::Inverse(SplitSpectrum* spectrum, double* signal, double scale) const
{
  const int n = Size();
  const int half = n / 2;
  const double* re = spectrum->realp;
  const double* im = spectrum->imagp;
  // The unnormalised complex-to-real transform of a half spectrum is exactly the packed inverse:
  // the DC and Nyquist bins count once, every other bin twice through its mirror.
  fftw_complex* freq = reinterpret_cast<fftw_complex*>(mFreq);
  freq[0][0] = scale * re[0];
  freq[0][1] = 0.0;
  freq[half][0] = scale * im[0];
  freq[half][1] = 0.0;
  for (int k = 1; k < half; ++k)
  {
    freq[k][0] = scale * re[k];
    freq[k][1] = scale * im[k];
  }
  const fftw_plan plan = sPlans.inverse[SizeIndex(mLog2n)];
  if (fftw_alignment_of(signal) == fftw_alignment_of(mTime))
  {
    fftw_execute_dft_c2r(plan, freq, signal);
  }
  else
  {
    fftw_execute_dft_c2r(plan, freq, mTime);
    std::memcpy(signal, mTime, sizeof(double) * n);
  }
  ++mTransforms;
}

// The library's split-array plans run about half as fast as its interleaved ones at these
// sizes (they copy through buffers of their own), so the split transforms run the interleaved
// plans on the setup's work array and move the bins between the two layouts, a loop that costs
// a small part of either transform.
void FftSetup::ForwardSplit(const double* signal, double* realp, double* imagp) const
{
  const int half = Size() / 2;
  fftw_complex* freq = reinterpret_cast<fftw_complex*>(mFreq);
  fftw_execute_dft_r2c(sPlans.forward[SizeIndex(mLog2n)], const_cast<double*>(signal), freq);
  Deinterleave(mFreq, realp, imagp, half + 1);
  ++mTransforms;
}

void FftSetup::InverseSplit(double* realp, double* imagp, double* signal) const
{
  const int half = Size() / 2;
  Interleave(realp, imagp, mFreq, half + 1);
  fftw_execute_dft_c2r(sPlans.inverse[SizeIndex(mLog2n)], reinterpret_cast<fftw_complex*>(mFreq), signal);
  ++mTransforms;
}
