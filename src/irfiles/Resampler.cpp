#include "irfiles/Resampler.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kLast = kIRFrames - 1;
// Keeps a zero-length interval from dividing by zero.
constexpr double kTiny = 1e-20;

} // namespace

double ResampledLength(double fileRate, double hostRate)
{
  return std::ceil((static_cast<double>(kLast) / fileRate) * hostRate);
}

int64_t ResampleIR(const double* x, double fileRate, double hostRate, double* y,
                   int64_t capacity)
{
  const double length = ResampledLength(fileRate, hostRate);
  if (!(length >= 1.0) || capacity <= 0)
    return 0;
  // Values past capacity + 1 are never written, and the special last value matters only when
  // it is one of the written ones, so a longer M behaves like capacity + 2.
  const int64_t m = length < static_cast<double>(capacity + 2) ? static_cast<int64_t>(length)
                                                                : capacity + 2;
  const int64_t kept = std::min(m, capacity);

  double tIn[kIRFrames];
  tIn[0] = 0.0;
  for (int i = 1; i < kIRFrames; ++i)
    tIn[i] = tIn[i - 1] + 1.0 / fileRate;
  // The output times as far as any written value (or the last one's predecessor) needs them.
  std::vector<double> tOut(static_cast<size_t>(kept));
  tOut[0] = 0.0;
  for (int64_t i = 1; i < kept; ++i)
    tOut[i] = tOut[i - 1] + 1.0 / hostRate;

  y[0] = x[0];
  // With a single value there is no interval to interpolate over.
  if (m < 2)
    return kept;
  if (kept > 1)
    y[1] = x[0] + (tOut[1] - tOut[0]) * (x[1] - x[0]) / (tIn[1] - tIn[0] + kTiny);
  if (m == kept)
    y[m - 1] = x[kLast] + (tOut[m - 1] - tOut[m - 2]) * (x[kLast] - x[kLast - 1]) /
                            (tIn[kLast] - tIn[kLast - 1] + kTiny);

  const int64_t generalEnd = std::min(m - 1, kept);
  for (int64_t i = 2; i < generalEnd; ++i)
  {
    const double t = tOut[i];
    // The input times rise strictly, so the last segment j with tIn[j] <= t <= tIn[j + 1] is
    // the one that starts at the last input time not after t; a time on a boundary therefore
    // takes the later segment.
    const int64_t j = (std::upper_bound(tIn, tIn + kLast, t) - tIn) - 1;
    if (j < 0 || t > tIn[j + 1])
    {
      y[i] = 0.0;
      continue;
    }
    const double u = (t - tIn[j]) / (tIn[j + 1] - tIn[j] + kTiny);
    const double xm = j == 0 ? 0.0 : x[j - 1];
    const double x0 = x[j];
    const double x1 = x[j + 1];
    const double x2 = x[j + 2];
    const double a = (x1 - xm) * 0.5;
    const double b = x0 - x1;
    const double e = a + b;
    const double d = e + b + (x2 - x0) * 0.5;
    y[i] = x0 + ((d * u - (e + d)) * u + a) * u;
  }
  return kept;
}
