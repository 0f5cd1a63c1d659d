#pragma once
// The Delay and Phase settings that line up a slot pair whose IRs lie a known lag apart: the
// earlier IR's slot waits for the later one, the other slot waits for nothing, and the second
// slot's phase turns when its IR matches the first's better inverted. Values only, so the command
// line, the editor and the LV2 UI send the same parameter changes.

struct PairAlignment
{
  bool inRange = false;      // the lag fits the Delay range; else nothing is to be changed
  long long longestLag = 0;  // the largest lag, in samples, a slot's Delay can make up
  long long firstDelay = 0;  // the delay line lengths, in samples, of the first and second slot
  long long secondDelay = 0;
  double firstValue = 0.0;   // the kDelay values (0..1) that give them
  double secondValue = 0.0;
  double secondPhase = 0.0;  // the second slot's kPhase value
};

// lag: samples at rate by which the second slot's IR sounds after the first's (negative: before);
// inverted: the second matches better with its phase turned; firstPhase: the first slot's kPhase
// value now, which the second's is set against.
PairAlignment AlignPair(long long lag, bool inverted, double firstPhase, double rate);

// The kDelay value that gives a delay line of samples at rate, as the processor truncates it.
double DelayValueForSamples(long long samples, double rate);
