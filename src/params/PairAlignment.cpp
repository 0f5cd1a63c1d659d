#include "params/PairAlignment.h"

#include "params/Texts.h"

#include <algorithm>

namespace {

long long LongestAt(double rate)
{
  return LongestDelay(rate, FftSizeForRate(rate));
}

} // namespace

double DelayValueForSamples(long long samples, double rate)
{
  const long long longest = LongestAt(rate);
  if (samples <= 0 || longest <= 0)
    return 0.0;
  // The processor truncates longest x value: half a sample above the count survives the
  // single-precision round trip at every rate.
  return std::min(1.0, (static_cast<double>(samples) + 0.5) / static_cast<double>(longest));
}

PairAlignment AlignPair(long long lag, bool inverted, double firstPhase, double rate)
{
  PairAlignment a;
  // A delay line of 0 or 1 sample delays by one, so making up a lag of d takes d + 1 samples of
  // delay against the other slot's 0: the longest delay makes up one sample less than itself.
  a.longestLag = std::max(0LL, LongestAt(rate) - 1);
  const long long distance = lag < 0 ? -lag : lag;
  a.inRange = distance <= a.longestLag;
  if (!a.inRange)
    return a;
  const long long wait = distance == 0 ? 0 : distance + 1;
  // The earlier IR waits: the first slot's when the second sounds later.
  a.firstDelay = lag > 0 ? wait : 0;
  a.secondDelay = lag < 0 ? wait : 0;
  a.firstValue = DelayValueForSamples(a.firstDelay, rate);
  a.secondValue = DelayValueForSamples(a.secondDelay, rate);
  const bool firstInverted = static_cast<float>(firstPhase) >= 0.5f;
  a.secondPhase = firstInverted != inverted ? 1.0 : 0.0;
  return a;
}
