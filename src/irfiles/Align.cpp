/*
 * Finds the time offset between two IRs by trying every lag at which they overlap and keeping the
 * one with the largest absolute cross-correlation. AlignIRFiles loads both files through
 * ReadForSlot, turns away empty ones and hands the values to AlignIRs, which calls Dot for each
 * lag and then refines the peak. The sums are taken directly, without an FFT, so the cost grows
 * with the product of the two lengths.
 */
#include "irfiles/Align.h"

#include "irfiles/LoadIR.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

double Dot(const std::vector<double>& a, const std::vector<double>& b, int64_t lag)
{
  // sum over n of a[n] * b[n + lag]
  const int64_t na = static_cast<int64_t>(a.size()), nb = static_cast<int64_t>(b.size());
  // The bounds keep both n and n + lag inside their arrays. With lengths 3 and 4 and lag -2, only
  // n = 2 remains, giving a[2] * b[0].
  const int64_t first = lag < 0 ? -lag : 0;
  const int64_t last = std::min(na, nb - lag);
  double sum = 0.0;
  for (int64_t n = first; n < last; ++n)
    sum += a[static_cast<size_t>(n)] * b[static_cast<size_t>(n + lag)];
  return sum;
}

bool ReadForSlot(const std::string& path, double hostRate, int fftSize, int64_t maxIRSamples,
                 std::vector<double>* values, std::string* error)
{
  const IRSamples samples = ReadIRSamples(path, hostRate, fftSize);
  if (samples.status != IRLoadStatus::Loaded)
  {
    *error = samples.reason;
    return false;
  }
  *values = SlotIRValues(samples, maxIRSamples);
  for (const double v : *values)
    if (!std::isfinite(v))
    {
      *error = "it holds values that are not finite numbers";
      return false;
    }
  return true;
}

} // namespace

bool AlignIRs(const std::vector<double>& reference, const std::vector<double>& other,
              IRAlignment* alignment)
{
  const double energy = Dot(reference, reference, 0) * Dot(other, other, 0);
  // Written as a negation so that NaN fails as well; *alignment is then left untouched.
  if (!(energy > 0.0) || !std::isfinite(energy))
    return false;
  // Lengths 3 and 4 give lags -2 to 3; beyond those no samples overlap.
  const int64_t lo = 1 - static_cast<int64_t>(reference.size());
  const int64_t hi = static_cast<int64_t>(other.size()) - 1;
  int64_t best = 0;
  double bestValue = 0.0;
  for (int64_t lag = lo; lag <= hi; ++lag)
  {
    const double c = Dot(reference, other, lag);
    // The nearer lag wins a tie, so a pair that matches everywhere alike is left as it is.
    if (std::fabs(c) > std::fabs(bestValue) ||
        (std::fabs(c) == std::fabs(bestValue) && std::llabs(lag) < std::llabs(best)))
    {
      best = lag;
      bestValue = c;
    }
  }
  const double sign = bestValue < 0.0 ? -1.0 : 1.0;
  // A parabola through the peak and its neighbours places it between samples.
  double shift = 0.0;
  if (best > lo && best < hi)
  {
    // The sign turns a negative peak upright, so the curve is negative around it. Left 0.5, centre
    // 1.0 and right 0.8 give a curve of -0.7 and a shift of about 0.21, towards the higher
    // neighbour.
    const double left = sign * Dot(reference, other, best - 1);
    const double right = sign * Dot(reference, other, best + 1);
    const double centre = sign * bestValue;
    const double curve = left - 2.0 * centre + right;
    if (curve < 0.0)
      shift = std::fmax(-0.5, std::fmin(0.5, 0.5 * (left - right) / curve));
  }
  alignment->lagSamples = best;
  alignment->lag = static_cast<double>(best) + shift;
  alignment->inverted = bestValue < 0.0;
  alignment->correlation = std::fabs(bestValue) / std::sqrt(energy);
  return true;
}

bool AlignIRFiles(const std::string& reference, const std::string& other, double hostRate,
                  int fftSize, int64_t maxIRSamples, IRAlignment* alignment, int* failed,
                  std::string* error)
{
  std::vector<double> a, b;
  const std::string* paths[2] = {&reference, &other};
  std::vector<double>* values[2] = {&a, &b};
  for (int i = 0; i < 2; ++i)
  {
    if (!ReadForSlot(*paths[i], hostRate, fftSize, maxIRSamples, values[i], error))
    {
      *failed = i;
      return false;
    }
    // Reached when no value rises above the near-silence threshold, or when maxIRSamples is zero.
    if (values[i]->empty())
    {
      *failed = i;
      *error = "it holds no sound";
      return false;
    }
  }
  if (!AlignIRs(a, b, alignment))
  {
    *failed = Dot(a, a, 0) > 0.0 ? 1 : 0;
    *error = "it holds no sound";
    return false;
  }
  return true;
}
