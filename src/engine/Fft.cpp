#include "engine/Fft.h"

#include "engine/WiderVectors.h"

#include <fftw3.h>

#include <atomic>
#include <cmath>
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
  // Complex transforms of the same size on split arrays, for two real signals at a time: forward
  // as they are, inverse with the real and imaginary arrays swapped on both sides.
  fftw_plan pair[kSizes] = {};
  // Complex transforms of half the size, both ways, that the split-array real transforms run on
  // (see ForwardSplit), and their turns: cos and sin of 2πk/n for k = 0..n/2-1.
  fftw_plan halfForward[kSizes] = {};
  fftw_plan halfInverse[kSizes] = {};
  double* turnCos[kSizes] = {};
  double* turnSin[kSizes] = {};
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
    fftw_complex* in = fftw_alloc_complex(n);
    fftw_complex* out = fftw_alloc_complex(n);
    const fftw_iodim dim{n, 1, 1};
    double* splitIn = fftw_alloc_real(2 * static_cast<size_t>(n));
    double* splitOut = fftw_alloc_real(2 * static_cast<size_t>(n));
    sPlans.pair[i] = fftw_plan_guru_split_dft(1, &dim, 0, nullptr, splitIn, splitIn + n, splitOut, splitOut + n,
                                              FFTW_ESTIMATE);
    fftw_free(splitIn);
    fftw_free(splitOut);
    sPlans.halfForward[i] = fftw_plan_dft_1d(n / 2, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
    sPlans.halfInverse[i] = fftw_plan_dft_1d(n / 2, in, out, FFTW_BACKWARD, FFTW_ESTIMATE);
    sPlans.turnCos[i] = static_cast<double*>(fftw_malloc(sizeof(double) * n / 2));
    sPlans.turnSin[i] = static_cast<double*>(fftw_malloc(sizeof(double) * n / 2));
    for (int k = 0; k < n / 2; ++k)
    {
      const long double a = 2.0L * 3.141592653589793238462643383279502884L * k / n;
      sPlans.turnCos[i][k] = static_cast<double>(std::cos(a));
      sPlans.turnSin[i][k] = static_cast<double>(std::sin(a));
    }
    fftw_free(time);
    fftw_free(freq);
    fftw_free(in);
    fftw_free(out);
  }
  sPlanned = true;
}

// Four doubles at a time. The arrays are read and written at odd offsets, so through copies,
// which every compiler makes unaligned moves (a reference to an under-aligned vector type is not
// enough for all of them). The vectors pass by reference into helpers always inlined, even
// unoptimised: how a 256-bit vector passes by value differs between the versions built for
// different widths.
typedef double Lanes __attribute__((vector_size(32)));
[[gnu::always_inline]] inline void Load(Lanes& v, const double* p) { std::memcpy(&v, p, sizeof v); }
[[gnu::always_inline]] inline void Store(double* p, const Lanes& v) { std::memcpy(p, &v, sizeof v); }

// The half spectrum X of a real signal x of n points, in split arrays, from the complex spectrum
// Z of the n/2 points z[j] = x[2j] + i·x[2j+1], four bins at a time. With E and O the spectra of
// the even and the odd samples, Z[k] = E[k] + i·O[k], so E[k] = (Z[k] + conj Z[n/2-k])/2,
// O[k] = (Z[k] - conj Z[n/2-k])/(2i) and X[k] = E[k] + e^(-2πik/n)·O[k]. z[n] and z[n+1] must
// hold Z[0] again, the partner of bin 0.
VORLANE_WIDER_VECTORS
void Split(const double* __restrict z, const double* __restrict cosines, const double* __restrict sines,
           double* __restrict re, double* __restrict im, int n)
{
  const int half = n / 2;
  for (int k = 0; k < half; k += 4)
  {
    Lanes p, q, u, v, c, s;
    Load(p, z + 2 * k);
    Load(q, z + 2 * k + 4);
    Load(u, z + 2 * (half - k - 3));
    Load(v, z + 2 * (half - k - 3) + 4);
    Load(c, cosines + k);
    Load(s, sines + k);
    const Lanes ar = __builtin_shufflevector(p, q, 0, 2, 4, 6), ai = __builtin_shufflevector(p, q, 1, 3, 5, 7);
    // Bins n/2-k .. n/2-k-3, in the order of k .. k+3, conjugated.
    const Lanes br = __builtin_shufflevector(u, v, 6, 4, 2, 0), bi = -__builtin_shufflevector(u, v, 7, 5, 3, 1);
    const Lanes dr = ar - br, di = ai - bi;
    Store(re + k, 0.5 * ((ar + br) + (c * di - s * dr)));
    Store(im + k, 0.5 * ((ai + bi) - (c * dr + s * di)));
  }
  re[half] = z[0] - z[1];
  im[half] = 0.0;
  im[0] = 0.0;
}

// The other way: from the half spectrum X of n points, the spectrum Y of n/2 points whose
// unnormalised inverse is z[j] = x[2j] + i·x[2j+1], x the real inverse of X:
// Y[k] = (X[k] + conj X[n/2-k]) + i·e^(2πik/n)·(X[k] - conj X[n/2-k]), interleaved. The imaginary
// parts of the DC and n/2 bins are taken as zero, as the real inverse takes them.
VORLANE_WIDER_VECTORS
void Join(const double* __restrict re, const double* __restrict im, const double* __restrict cosines,
          const double* __restrict sines, double* __restrict y, int n)
{
  const int half = n / 2;
  for (int k = 0; k < half; k += 4)
  {
    Lanes ar, ai, u, v, c, s;
    Load(ar, re + k);
    Load(ai, im + k);
    Load(u, re + half - k - 3);
    Load(v, im + half - k - 3);
    Load(c, cosines + k);
    Load(s, sines + k);
    const Lanes br = __builtin_shufflevector(u, u, 3, 2, 1, 0), bi = -__builtin_shufflevector(v, v, 3, 2, 1, 0);
    const Lanes dr = ar - br, di = ai - bi;
    const Lanes yr = (ar + br) - (c * di + s * dr), yi = (ai + bi) + (c * dr - s * di);
    Store(y + 2 * k, __builtin_shufflevector(yr, yi, 0, 4, 1, 5));
    Store(y + 2 * k + 4, __builtin_shufflevector(yr, yi, 2, 6, 3, 7));
  }
  y[0] = re[0] + re[half];
  y[1] = re[0] - re[half];
}

// The half spectra A of a and B of b out of the complex spectrum Z of z = a + i·b, split, four bins
// at a time: A[k] = (Z[k] + conj Z[n-k])/2, B[k] = (Z[k] - conj Z[n-k])/(2i). zr[n] and zi[n]
// must hold Z[0] again, the partner of bin 0.
VORLANE_WIDER_VECTORS
void Part(const double* __restrict zr, const double* __restrict zi, double* __restrict ar,
          double* __restrict ai, double* __restrict br, double* __restrict bi, int n)
{
  const int half = n / 2;
  for (int k = 0; k < half; k += 4)
  {
    Lanes pr, pi, u, v;
    Load(pr, zr + k);
    Load(pi, zi + k);
    Load(u, zr + n - k - 3);
    Load(v, zi + n - k - 3);
    // Bins n-k .. n-k-3, in the order of k .. k+3.
    const Lanes qr = __builtin_shufflevector(u, u, 3, 2, 1, 0), qi = __builtin_shufflevector(v, v, 3, 2, 1, 0);
    Store(ar + k, 0.5 * (pr + qr));
    Store(ai + k, 0.5 * (pi - qi));
    Store(br + k, 0.5 * (pi + qi));
    Store(bi + k, 0.5 * (qr - pr));
  }
  ar[half] = zr[half];
  ai[half] = 0.0;
  br[half] = zi[half];
  bi[half] = 0.0;
}

// The complex spectrum Z of z = a + i·b, split, from the half spectra A of a and B of b, for
// k = 1..n/2 four bins at a time (n/2 is a multiple of four): Z[k] = A[k] + i·B[k] and
// Z[n-k] = conj A[k] + i·conj B[k], the imaginary parts of the DC and n/2 bins taken as zero, as
// the real inverse takes them.
VORLANE_WIDER_VECTORS
void Unite(const double* __restrict ar, const double* __restrict ai, const double* __restrict br,
           const double* __restrict bi, double* __restrict zr, double* __restrict zi, int n)
{
  const int half = n / 2;
  for (int k = 1; k <= half; k += 4)
  {
    Lanes r, i, s, t;
    Load(r, ar + k);
    Load(i, ai + k);
    Load(s, br + k);
    Load(t, bi + k);
    Store(zr + k, r - t);
    Store(zi + k, i + s);
    // Z[n-k-3] .. Z[n-k] are bins k+3 .. k mirrored.
    const Lanes mirrorRe = r + t, mirrorIm = s - i;
    Store(zr + n - k - 3, __builtin_shufflevector(mirrorRe, mirrorRe, 3, 2, 1, 0));
    Store(zi + n - k - 3, __builtin_shufflevector(mirrorIm, mirrorIm, 3, 2, 1, 0));
  }
  zr[0] = ar[0];
  zi[0] = br[0];
  zr[half] = ar[half];
  zi[half] = br[half];
}

bool Aligned(const double* p) { return fftw_alignment_of(const_cast<double*>(p)) == 0; }

// A paired setup's work arrays each hold two split arrays of n + 8 values (a spectrum's bin n
// repeats bin 0), the second from here on: a whole number of cache lines, so both stay aligned.
int PairArrayAt(int n) { return n + 8; }

} // namespace

FftSetup* FftSetup::Create(int log2n, bool pairs)
{
  MakePlans();
  FftSetup* setup = new FftSetup(log2n >= kMinLog2 && log2n <= kMaxLog2 ? log2n : 11);
  const int n = setup->Size();
  setup->mTime = static_cast<double*>(fftw_malloc(sizeof(double) * n));
  setup->mFreq = static_cast<double*>(fftw_malloc(sizeof(fftw_complex) * (n / 2 + 1)));
  std::memset(setup->mTime, 0, sizeof(double) * n);
  std::memset(setup->mFreq, 0, sizeof(fftw_complex) * (n / 2 + 1));
  if (pairs)
  {
    // Written by every paired transform before they are read.
    setup->mPairIn = static_cast<double*>(fftw_malloc(sizeof(double) * 2 * PairArrayAt(n)));
    setup->mPairOut = static_cast<double*>(fftw_malloc(sizeof(double) * 2 * PairArrayAt(n)));
  }
  sSetups.fetch_add(1, std::memory_order_relaxed);
  return setup;
}

void FftSetup::Destroy(FftSetup* setup)
{
  if (!setup)
    return;
  fftw_free(setup->mTime);
  fftw_free(setup->mFreq);
  fftw_free(setup->mPairIn);
  fftw_free(setup->mPairOut);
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

// A real transform of n points runs as a complex one of n/2 points on the signal's samples taken
// in pairs, with one pass that parts the result into the real signal's half spectrum (Split), or
// joins a half spectrum into what the complex inverse turns into the signal (Join). That pass
// writes and reads split arrays directly: forward, the two cost what the library's own real
// transform does with its interleaved bins moved after it; inverse, about a fifth less.
void FftSetup::ForwardSplit(const double* signal, double* realp, double* imagp) const
{
  const int i = SizeIndex(mLog2n);
  const int half = Size() / 2;
  fftw_complex* z = reinterpret_cast<fftw_complex*>(mFreq);
  fftw_execute_dft(sPlans.halfForward[i], reinterpret_cast<fftw_complex*>(const_cast<double*>(signal)), z);
  z[half][0] = z[0][0];
  z[half][1] = z[0][1];
  Split(mFreq, sPlans.turnCos[i], sPlans.turnSin[i], realp, imagp, Size());
  ++mTransforms;
}

void FftSetup::InverseSplit(double* realp, double* imagp, double* signal) const
{
  const int i = SizeIndex(mLog2n);
  Join(realp, imagp, sPlans.turnCos[i], sPlans.turnSin[i], mFreq, Size());
  fftw_execute_dft(sPlans.halfInverse[i], reinterpret_cast<fftw_complex*>(mFreq),
                   reinterpret_cast<fftw_complex*>(signal));
  ++mTransforms;
}

// A complex transform costs much less than two real ones, so two real signals go through one
// together, a in the real parts, b in the imaginary ones, and their spectra are parted by the
// symmetry of a real signal's spectrum (or joined by it, back).
void FftSetup::ForwardSplitPair(const double* a, const double* b, double* realpA, double* imagpA,
                                double* realpB, double* imagpB) const
{
  const int n = Size();
  const int at = PairArrayAt(n);
  if (!Aligned(a) || !Aligned(b))
  {
    std::memcpy(mPairIn, a, sizeof(double) * n);
    std::memcpy(mPairIn + at, b, sizeof(double) * n);
    a = mPairIn;
    b = mPairIn + at;
  }
  double* zr = mPairOut;
  double* zi = mPairOut + at;
  fftw_execute_split_dft(sPlans.pair[SizeIndex(mLog2n)], const_cast<double*>(a), const_cast<double*>(b), zr, zi);
  zr[n] = zr[0];
  zi[n] = zi[0];
  Part(zr, zi, realpA, imagpA, realpB, imagpB, n);
  mTransforms += 2;
}

void FftSetup::InverseSplitPair(const double* realpA, const double* imagpA, const double* realpB,
                                const double* imagpB, double* a, double* b) const
{
  const int n = Size();
  const int at = PairArrayAt(n);
  double* zr = mPairIn;
  double* zi = mPairIn + at;
  Unite(realpA, imagpA, realpB, imagpB, zr, zi, n);
  // The inverse is the forward transform with real and imaginary parts swapped on both sides.
  const fftw_plan plan = sPlans.pair[SizeIndex(mLog2n)];
  if (Aligned(a) && Aligned(b))
  {
    fftw_execute_split_dft(plan, zi, zr, b, a);
  }
  else
  {
    fftw_execute_split_dft(plan, zi, zr, mPairOut + at, mPairOut);
    std::memcpy(a, mPairOut, sizeof(double) * n);
    std::memcpy(b, mPairOut + at, sizeof(double) * n);
  }
  mTransforms += 2;
}
