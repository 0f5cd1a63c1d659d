/*
 * Holds the FFT wrapper to sums written out directly in long double, so the expected values owe
 * nothing to the transform being checked. Two interfaces are covered: the packed one, which keeps
 * the n/2 term in the imaginary part of bin 0 and doubles the forward result, and the split one,
 * which has n/2 + 1 separate bins and no doubling. The paired split calls are then compared with
 * the single ones. Inputs come from fixed seeds, and each test creates its own setup and destroys
 * it at the end.
 */
#include "engine/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

struct Spectrum
{
  // The split pointers aim into this object's own vectors, so a copied Spectrum has its own re and
  // im while its s still points at the source's storage.
  explicit Spectrum(int n) : re(n / 2), im(n / 2) { s.realp = re.data(); s.imagp = im.data(); }
  std::vector<double> re, im;
  SplitSpectrum s;
};

std::vector<double> RandomSignal(int n, unsigned seed)
{
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> x(n);
  for (double& v : x)
    v = dist(rng);
  return x;
}

class FftSizes : public ::testing::TestWithParam<int> {};

// The forward transform against a direct DFT, bin by bin, in the packed layout.
TEST_P(FftSizes, ForwardIsTwiceTheDirectDft)
{
  const int log2n = GetParam();
  const int n = 1 << log2n;
  FftSetup* fft = FftSetup::Create(log2n);
  ASSERT_EQ(fft->Size(), n);
  const std::vector<double> x = RandomSignal(n, 7);
  Spectrum z(n);
  fft->Forward(x.data(), &z.s);

  auto dft = [&](int k, double* re, double* im) {
    long double sr = 0, si = 0;
    for (int t = 0; t < n; ++t)
    {
      // Reducing k·t modulo n first keeps the angle within one turn, so a large product costs no
      // precision; at n = 2048, k = 3 and t = 1000 give 952/2048 of a turn.
      const long double a = -2.0L * M_PIl * static_cast<long double>((static_cast<long long>(k) * t) % n) / n;
      sr += x[t] * std::cos(a);
      si += x[t] * std::sin(a);
    }
    *re = static_cast<double>(sr);
    *im = static_cast<double>(si);
  };
  const double tol = 1e-10 * n;
  double re, im;
  dft(0, &re, &im);
  EXPECT_NEAR(z.re[0], 2 * re, tol);
  dft(n / 2, &re, &im);
  // Bins 0 and n/2 of a real signal have no imaginary part, which leaves im[0] free to carry the
  // real n/2 term.
  EXPECT_NEAR(z.im[0], 2 * re, tol);
  for (int k : {1, 2, 3, 17, n / 4, n / 2 - 1})
  {
    dft(k, &re, &im);
    EXPECT_NEAR(z.re[k], 2 * re, tol) << "bin " << k;
    EXPECT_NEAR(z.im[k], 2 * im, tol) << "bin " << k;
  }
  FftSetup::Destroy(fft);
}

// The inverse against its defining sum, and the round trip scaling by 2N.
TEST_P(FftSizes, InverseIsThePackedSumAndRoundTripScalesBy2N)
{
  const int log2n = GetParam();
  const int n = 1 << log2n;
  FftSetup* fft = FftSetup::Create(log2n);
  Spectrum z(n);
  const std::vector<double> a = RandomSignal(n, 11);
  for (int k = 0; k < n / 2; ++k)
  {
    z.re[k] = a[2 * k];
    z.im[k] = a[2 * k + 1];
  }
  // Taken before the inverse runs, so the sum below does not depend on what Inverse leaves in z.
  // Only re and im may be read from it, since its s refers to z.
  const Spectrum copy = z;
  std::vector<double> y(n);
  fft->Inverse(&z.s, y.data());
  for (int t : {0, 1, 5, n / 3, n - 1})
  {
    // Bins 0 and n/2 enter once and the others twice, because each of those stands for its
    // conjugate mirror too. The n/2 term is cos(πt), which is +1 at even t and −1 at odd t.
    long double sum = copy.re[0] + copy.im[0] * (t % 2 ? -1.0L : 1.0L);
    for (int k = 1; k < n / 2; ++k)
    {
      const long double w = 2.0L * M_PIl * static_cast<long double>((static_cast<long long>(k) * t) % n) / n;
      sum += 2.0L * (copy.re[k] * std::cos(w) - copy.im[k] * std::sin(w));
    }
    EXPECT_NEAR(y[t], static_cast<double>(sum), 1e-10 * n) << "sample " << t;
  }

  const std::vector<double> x = RandomSignal(n, 13);
  fft->Forward(x.data(), &z.s);
  fft->Inverse(&z.s, y.data());
  // Forward contributes 2 and the unscaled inverse n, so at n = 2048 a sample of 0.5 returns as
  // 2048.
  for (int t = 0; t < n; ++t)
    ASSERT_NEAR(y[t], 2.0 * n * x[t], 1e-9) << "sample " << t;
  FftSetup::Destroy(fft);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FftSizes, ::testing::Values(11, 12));

// Unaligned caller arrays work, and both directions count as transforms.
TEST(Fft, AcceptsUnalignedArraysAndCountsTransforms)
{
  const int n = 2048;
  FftSetup* fft = FftSetup::Create(11);
  std::vector<double> storage(n + 1);
  // One double past the start of the allocation, so the array loses any alignment wider than 8
  // bytes; the spectrum arrays below are shifted likewise.
  double* x = storage.data() + 1;
  for (int t = 0; t < n; ++t)
    x[t] = t == 3 ? 1.0 : 0.0;
  std::vector<double> re(n / 2 + 1), im(n / 2 + 1);
  SplitSpectrum z{re.data() + 1, im.data() + 1};
  const long before = fft->TransformCount();
  fft->Forward(x, &z);
  fft->Inverse(&z, x);
  EXPECT_EQ(fft->TransformCount() - before, 2);
  for (int t = 0; t < n; ++t)
    ASSERT_NEAR(x[t], t == 3 ? 2.0 * n : 0.0, 1e-9);
  FftSetup::Destroy(fft);
}

// The split transforms against the library's definitions by direct sums, at every size the
// engine runs them at: all n/2 + 1 bins of the forward one (the DC and n/2 bins real), and the
// inverse, which ignores the imaginary parts of those two bins as a real inverse must, and leaves
// its spectrum alone.
TEST(Fft, SplitTransformsAreTheDirectSums)
{
  for (int log2n = 7; log2n <= 10; ++log2n)
  {
    SCOPED_TRACE(log2n);
    const int n = 1 << log2n, bins = n / 2 + 1;
    FftSetup* fft = FftSetup::Create(log2n);
    double* x = MakeArray(n);
    const std::vector<double> signal = RandomSignal(n, 17 + log2n);
    std::copy(signal.begin(), signal.end(), x);
    // Filled with 9 so that a bin the transform fails to write shows up, including the two
    // imaginary parts that must be exactly 0.
    std::vector<double> re(bins, 9.0), im(bins, 9.0);
    fft->ForwardSplit(x, re.data(), im.data());
    auto angle = [&](long long k, int t) { return 2.0L * M_PIl * static_cast<long double>(k * t % n) / n; };
    for (int k = 0; k < bins; ++k)
    {
      long double sr = 0, si = 0;
      for (int t = 0; t < n; ++t)
      {
        sr += signal[t] * std::cos(angle(k, t));
        si -= signal[t] * std::sin(angle(k, t));
      }
      ASSERT_NEAR(re[k], static_cast<double>(sr), 1e-13 * n) << "bin " << k;
      ASSERT_NEAR(im[k], static_cast<double>(si), 1e-13 * n) << "bin " << k;
    }
    EXPECT_EQ(im[0], 0.0);
    EXPECT_EQ(im[n / 2], 0.0);

    // All 2·bins values are random, so zi[0] and zi[n/2] are not zero; the sum below leaves them
    // out, and a match shows that the inverse does too.
    const std::vector<double> spectrum = RandomSignal(2 * bins, 19 + log2n);
    std::vector<double> zr(spectrum.begin(), spectrum.begin() + bins), zi(spectrum.begin() + bins, spectrum.end());
    const std::vector<double> keptR = zr, keptI = zi;
    fft->InverseSplit(zr.data(), zi.data(), x);
    EXPECT_EQ(zr, keptR);
    EXPECT_EQ(zi, keptI);
    for (int t = 0; t < n; ++t)
    {
      long double sum = zr[0] + zr[n / 2] * (t % 2 ? -1.0L : 1.0L);
      for (int k = 1; k < n / 2; ++k)
        sum += 2.0L * (zr[k] * std::cos(angle(k, t)) - zi[k] * std::sin(angle(k, t)));
      ASSERT_NEAR(x[t], static_cast<double>(sum), 1e-13 * n) << "sample " << t;
    }
    FreeArray(x);
    FftSetup::Destroy(fft);
  }
}

// Two signals through one complex transform give what each gives through its own, both ways, at
// every size the engine runs its split transforms at, on arrays at odd offsets too. The forward
// pair's DC and n/2 bins are real; the inverse ignores their imaginary parts, as a real inverse
// must, and leaves its spectra alone.
TEST(Fft, PairedTransformsEqualTwoSingleOnes)
{
  for (int log2n = 7; log2n <= 10; ++log2n)
  {
    SCOPED_TRACE(log2n);
    const int n = 1 << log2n, bins = n / 2 + 1;
    // The paired calls below run on a setup created with true as the second argument, unlike the
    // setups of the other tests.
    FftSetup* fft = FftSetup::Create(log2n, true);
    double* a = MakeArray(n);
    double* b = MakeArray(n);
    const std::vector<double> x = RandomSignal(n, 3 + log2n), y = RandomSignal(n, 5 + log2n);
    std::copy(x.begin(), x.end(), a);
    std::copy(y.begin(), y.end(), b);
    std::vector<double> spectra(4 * bins + 1);
    // Four runs of bins values follow from here: real and imaginary parts of the first signal,
    // then of the second. At n = 128 they start at 0, 65, 130 and 195.
    double* p = spectra.data() + 1;
    fft->ForwardSplit(a, p, p + bins);
    fft->ForwardSplit(b, p + 2 * bins, p + 3 * bins);
    for (bool aligned : {true, false})
    {
      std::vector<double> oddA(n + 1), oddB(n + 1);
      std::copy(x.begin(), x.end(), oddA.begin() + 1);
      std::copy(y.begin(), y.end(), oddB.begin() + 1);
      std::vector<double> paired(4 * bins + 1, 9.0);
      double* q = paired.data() + 1;
      const long count = fft->TransformCount();
      fft->ForwardSplitPair(aligned ? a : oddA.data() + 1, aligned ? b : oddB.data() + 1, q, q + bins,
                            q + 2 * bins, q + 3 * bins);
      // A paired call counts as two transforms, so counts stay comparable with single calls.
      EXPECT_EQ(fft->TransformCount() - count, 2);
      for (int k = 0; k < 4 * bins; ++k)
        ASSERT_NEAR(q[k], p[k], 1e-13 * n) << "aligned " << aligned << ", value " << k;
      // These are the imaginary parts of bins 0 and n/2 of both signals: 65, 129, 195 and 259 at n
      // = 128.
      for (int k : {bins, 2 * bins - 1, 3 * bins, 4 * bins - 1})
        EXPECT_EQ(q[k], 0.0) << "value " << k;
    }

    // With both signals sharing one complex transform, an imaginary part kept at bin 0 of the
    // first would leak into the second as a constant offset, so nonzero values are planted here
    // and at the second's n/2 bin.
    p[bins] = 0.25;
    p[4 * bins - 1] = -0.5;
    const std::vector<double> before = spectra;
    // From here a and b no longer hold the inputs but the single inverses' results, the reference
    // for both paired runs.
    fft->InverseSplit(p, p + bins, a);
    fft->InverseSplit(p + 2 * bins, p + 3 * bins, b);
    for (bool aligned : {true, false})
    {
      double* alignedA = MakeArray(n);
      double* alignedB = MakeArray(n);
      std::vector<double> oddA(n + 1), oddB(n + 1);
      double* pairA = aligned ? alignedA : oddA.data() + 1;
      double* pairB = aligned ? alignedB : oddB.data() + 1;
      const long count = fft->TransformCount();
      fft->InverseSplitPair(p, p + bins, p + 2 * bins, p + 3 * bins, pairA, pairB);
      EXPECT_EQ(fft->TransformCount() - count, 2);
      EXPECT_EQ(spectra, before);
      for (int t = 0; t < n; ++t)
      {
        ASSERT_NEAR(pairA[t], a[t], 1e-13 * n) << "aligned " << aligned << ", sample " << t;
        ASSERT_NEAR(pairB[t], b[t], 1e-13 * n) << "aligned " << aligned << ", sample " << t;
        // The split forward does not double, so the round trip scales by n rather than 2n: at n =
        // 128 a sample of 0.5 returns as 64.
        ASSERT_NEAR(pairA[t], n * x[t], 1e-12 * n);
      }
      FreeArray(alignedA);
      FreeArray(alignedB);
    }
    FreeArray(a);
    FreeArray(b);
    FftSetup::Destroy(fft);
  }
}

} // namespace
