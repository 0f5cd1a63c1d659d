#pragma once
// A second-order section from the bilinear transform of an analogue prototype with a pre-warped
// cutoff. The cutoff may change from block to block; the history carries on, so the response
// glides into the new setting without a reset. One class serves both of a slot's filters; what
// differs between a low-pass and a high-pass is only the maker of the coefficients.

// Below this magnitude the engine takes a sample or a state as silence (600 dB under full
// scale). A recursion left alone decays from there into subnormal numbers, which some processors
// compute a hundred times slower, and may settle at a subnormal value for good instead of
// reaching zero. Flushing at this level rather than at the smallest normal number leaves a
// margin: a state above it cannot decay into subnormal numbers within one block of up to 512
// frames (no section here has a pole radius under 0.4), nor can its products with the gains.
constexpr double kSilentLevel = 1e-30;

struct BiquadCoefficients
{
  double invA0, a1, a2, b0, b1, b2;
};

// 1 / (s^2 + s/Q + 1) and s^2 / (s^2 + s/Q + 1) at cutoff fc (Hz) and rate fs (Hz). Cutoffs at
// or above half the rate are held just below it, where tan() still gives a stable section.
BiquadCoefficients LowPassCoefficients(double fc, double q, double fs);
BiquadCoefficients HighPassCoefficients(double fc, double q, double fs);

class Biquad
{
public:
  using Maker = BiquadCoefficients (*)(double fc, double q, double fs);

  explicit Biquad(Maker maker) : mMaker(maker) {}

  // Filters n samples in place. The coefficients are made again only when the cutoff, Q or rate
  // differs from what they were made for, so the tangent stays out of the per-sample path.
  void Process(double fc, double q, double fs, double* samples, int n);
  // The history becomes silence; the coefficients stay.
  void Reset() { mX1 = mX2 = mY1 = mY2 = 0.0; }
  // Process and ProcessPairs end by taking each history value under kSilentLevel as silence, so
  // the filter reaches exact zeros after its input falls silent.

  // A slot's two filters over one block: the low-pass, then the high-pass on its result; a null
  // filter is off and passes its input through.
  struct Pair
  {
    Biquad* lowPass;
    Biquad* highPass;
    double lowHz, highHz;
    double* samples;
  };
  // count pairs (at most kLanes) over n samples each, in place, stepped sample by sample
  // together: each filter gives bit for bit what its own Process calls give, in the same order,
  // while the 2·count recursions, which each wait on their last output, run side by side in the
  // lanes of one vector. frames is scratch of kLanes·n doubles, aligned as MakeArray's.
  static constexpr int kLanes = 8;
  static void ProcessPairs(const Pair* pairs, int count, double q, double fs, double* frames, int n);

private:
  void Prepare(double fc, double q, double fs);
  void Keep(double x1, double x2, double y1, double y2);
  Maker mMaker;
  BiquadCoefficients mC{};
  double mX1 = 0.0, mX2 = 0.0, mY1 = 0.0, mY2 = 0.0;
  // NaN compares unequal to everything, so the first call always makes the coefficients.
  double mLastCutoff = __builtin_nan("");
  double mLastQ = __builtin_nan("");
  double mLastRate = __builtin_nan("");
};
