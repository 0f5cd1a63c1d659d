/*
 * Converts parameter values between their own range, the units a port or a reader sees, and text.
 * GetParamUnit picks one of a few constant descriptors for a parameter, and the other functions
 * branch on its kind. ToUnitValue and FromUnitValue do the bare arithmetic without limiting
 * anything; the port functions wrap them with clamping and the handling of NaN and silence.
 * UnitText writes a value for reading, and ParseUnitText turns typed text back into a value,
 * leaving range checks to its caller. Nothing here keeps state between calls.
 */
#include "params/ParamUnits.h"

#include "params/ParamTable.h"
#include "params/Texts.h"

#include "engine/OutputGain.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

// The linear gain a value gives: the volumes are gains of 0..1, the output level 0..5.
double GainScale(int param)
{
  // The top of kOutputLevel below is written out as a number, so it has to be changed together
  // with kOutputGainRange.
  return param == kOutput ? kOutputGainRange : 1.0;
}

const ParamUnit kPlain = {UnitKind::Plain, "", 0.0, 1.0, false};
const ParamUnit kToggle = {UnitKind::Toggle, "", 0.0, 1.0, false};
const ParamUnit kTwoLabels = {UnitKind::Label, "", 0.0, 1.0, false};
const ParamUnit kLatencyLabels = {UnitKind::Label, "", 0.0, 3.0, false};
// The top is the lowest cutoff plus the span, each widened to double before the addition. Value 0
// maps to the lowest cutoff and value 1 to this top, in a straight line.
const ParamUnit kHighPass = {UnitKind::Hertz, "Hz", kHighPassLowestHz,
                             double(kHighPassLowestHz) + double(kHighPassSpanHz), true};
const ParamUnit kLowPass = {UnitKind::Hertz, "Hz", kLowPassLowestHz,
                            double(kLowPassLowestHz) + double(kLowPassSpanHz), true};
const ParamUnit kDelay = {UnitKind::Milliseconds, "ms", 0.0, kLongestDelayMs, false};
const ParamUnit kPan = {UnitKind::PanPercent, "%", -100.0, 100.0, false};
const ParamUnit kVolume = {UnitKind::Decibels, "dB", kGainFloorDb, 0.0, false};
// 20 log10(5): the output level's top.
const ParamUnit kOutputLevel = {UnitKind::Decibels, "dB", kGainFloorDb, 13.979400086720376, false};

// Lowercases and drops spaces, so "30 % L" and "30%l" compare equal. The cast to unsigned char
// matters because tolower is undefined for other negative values.
std::string Lower(const std::string& s)
{
  std::string out;
  for (char c : s)
    if (c != ' ')
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A number at the start of text; rest is what follows it.
bool LeadingNumber(const std::string& text, double* value, std::string* rest)
{
  // strtod would skip leading white space by itself; here such text does not count as a number.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
    return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // Refuses text with no number at its start, as well as inf, nan and anything that overflows to
  // infinity, such as 1e999. A hexadecimal 0x10 gets past this test and fails in the scan below on
  // its x.
  if (end == text.c_str() || !std::isfinite(v))
    return false;
  // strtod reads "inf" and "nan" and hexadecimal; only plain decimals are values here.
  for (const char* c = text.c_str(); c < end; ++c)
    if (std::isalpha(static_cast<unsigned char>(*c)) && *c != 'e' && *c != 'E')
      return false;
  *value = v;
  *rest = Lower(end);
  return true;
}

} // namespace

const ParamUnit& GetParamUnit(int param)
{
  if (InFamily(param, kHPF1))
    return kHighPass;
  if (InFamily(param, kLPF1))
    return kLowPass;
  if (InFamily(param, kDelay1))
    return kDelay;
  if (InFamily(param, kPan1))
    return kPan;
  if (InFamily(param, kVolume1))
    return kVolume;
  if (param == kOutput)
    return kOutputLevel;
  if (InFamily(param, kPhase1) || InFamily(param, kChannel1))
    return kTwoLabels;
  if (param == kLatency)
    return kLatencyLabels;
  // Takes every index in the table that no test above claimed, so a parameter with another unit
  // must be tested before this line.
  if (param >= 0 && param < kNumParams)
    return kToggle; // file selectors, links, on switches, solos, the global switch, the buttons
  return kPlain;
}

// Does not limit its input: a value outside the parameter's range gives a result outside the
// unit's range.
double ToUnitValue(int param, double value)
{
  const ParamUnit& unit = GetParamUnit(param);
  switch (unit.kind)
  {
    case UnitKind::Hertz:
      return unit.min + value * (unit.max - unit.min);
    case UnitKind::Milliseconds:
      return value * kLongestDelayMs;
    case UnitKind::PanPercent:
      return PanPosition(value);
    case UnitKind::Decibels:
      // Zero has no finite level, and a negative value would make log10 return NaN, so both become
      // minus infinity. A volume of 0.5 gives about -6.02 dB; an output level of 0.5 is a gain of
      // 2.5, about +7.96 dB.
      return value > 0.0 ? 20.0 * std::log10(value * GainScale(param))
                         : -std::numeric_limits<double>::infinity();
    case UnitKind::Plain:
    case UnitKind::Toggle:
    case UnitKind::Label:
      break;
  }
  return value;
}

// The way back, also without limits: pan -50 gives 0.25, while +6 dB on a volume gives about
// 1.995. Callers that need a legal value clamp it themselves.
double FromUnitValue(int param, double unitValue)
{
  const ParamUnit& unit = GetParamUnit(param);
  switch (unit.kind)
  {
    case UnitKind::Hertz:
      return (unitValue - unit.min) / (unit.max - unit.min);
    case UnitKind::Milliseconds:
      return unitValue / kLongestDelayMs;
    case UnitKind::PanPercent:
      return (unitValue + 100.0) / 200.0;
    case UnitKind::Decibels:
      return std::pow(10.0, unitValue / 20.0) / GainScale(param);
    case UnitKind::Plain:
    case UnitKind::Toggle:
    case UnitKind::Label:
      break;
  }
  return unitValue;
}

float ToPortValue(int param, double value)
{
  const ParamUnit& unit = GetParamUnit(param);
  const double u = ToUnitValue(param, value);
  // NaN is caught first because std::clamp would let it through. A volume of 0 arrives as minus
  // infinity and leaves as the finite floor, kGainFloorDb.
  return static_cast<float>(u != u ? unit.min : std::clamp(u, unit.min, unit.max));
}

double FromPortValue(int param, float portValue)
{
  const ParamUnit& unit = GetParamUnit(param);
  // NaN goes back unchanged, so the caller can still recognise it; the clamp below would not
  // remove it.
  if (portValue != portValue)
    return portValue;
  // The floor stands for silence. Without this, a volume of 0 sent out by ToPortValue would come
  // back as a tiny gain instead of exactly 0.
  if (unit.kind == UnitKind::Decibels && portValue <= unit.min)
    return 0.0;
  // The processor reads every value at single precision, as a port of its own units held it, so
  // a port's value reaches it as a float too: the render thread's controls and the worker's give
  // the same value.
  const ParamSpec& entry = GetParamSpec(param);
  // The clamp works in the parameter's own range, after conversion: +6 dB on a volume becomes 1.0,
  // and a latency of 5 becomes 3.
  const double value = std::clamp(FromUnitValue(param, static_cast<double>(portValue)), entry.min, entry.max);
  return static_cast<double>(static_cast<float>(value));
}

std::string UnitText(int param, double value)
{
  const ParamUnit& unit = GetParamUnit(param);
  const double u = ToUnitValue(param, value);
  switch (unit.kind)
  {
    case UnitKind::Hertz:
      // ParseUnitText reads OFF back as these same ends, 0 for the high-pass and 1 for the
      // low-pass.
      if ((InFamily(param, kHPF1) && value <= 0.0) || (InFamily(param, kLPF1) && value >= 1.0))
        return "OFF";
      return FormatNumber("%.6g Hz", u);
    case UnitKind::Milliseconds:
      return FormatNumber("%.6g ms", u);
    case UnitKind::PanPercent:
      return PanText(value);
    case UnitKind::Decibels:
      return std::isinf(u) ? std::string("-inf dB") : FormatNumber("%.1f dB", u);
    case UnitKind::Label:
      if (param == kLatency)
      {
        // The cast truncates, so 2.7 is treated as step 2. A step without a block length shows its
        // plain number instead.
        const double block = LatencyBlockLength(static_cast<int>(value));
        return block > 0.0 ? FormatNumber("%.0f smp", block) : FormatNumber("%g", value);
      }
      return InFamily(param, kPhase1) ? PhaseText(static_cast<float>(value))
                                      : ChannelText(static_cast<float>(value));
    case UnitKind::Toggle:
      return value >= 0.5 ? "on" : "off";
    case UnitKind::Plain:
      break;
  }
  return FormatNumber("%g", value);
}

// The text for one end of a parameter's range, for example "-inf dB" for the lowest volume,
// although its port stops at the finite floor.
std::string UnitRangeText(int param, bool highest)
{
  const ParamSpec& entry = GetParamSpec(param);
  const double v = highest ? entry.max : entry.min;
  const ParamUnit& unit = GetParamUnit(param);
  // The filters' ends are their cutoffs, not the OFF their texts say there.
  if (unit.kind == UnitKind::Hertz)
    return FormatNumber("%.6g Hz", ToUnitValue(param, v));
  if (unit.kind == UnitKind::PanPercent)
    return highest ? "100 %R" : "100 %L";
  return UnitText(param, v);
}

// On success writes value and returns true; on failure writes error and leaves value alone. The
// result is not held to the parameter's range: "150%R" gives 1.25. Only delays given in samples
// depend on rate.
bool ParseUnitText(int param, const std::string& text, double rate, double* value,
                   std::string* error)
{
  const ParamUnit& unit = GetParamUnit(param);
  const std::string word = Lower(text);
  double number = 0.0;
  std::string rest;
  // The number is read from the text as typed, while whole words such as "off" are compared
  // through word, which has no spaces or capitals.
  const bool numeric = LeadingNumber(text, &number, &rest);
  // The parameter's own value, as it always was.
  if (numeric && rest.empty())
  {
    *value = number;
    // A latency typed as its block length.
    if (param == kLatency && (number < 0.0 || number > 3.0))
      for (int k = 0; k <= 3; ++k)
        if (number == LatencyBlockLength(k))
          *value = k;
    // A bare number is taken before any unit is considered, so "50" for a pan means the value 50,
    // not 50 per cent. A latency outside 0 to 3 that matches no block length is also kept as
    // typed.
    return true;
  }
  switch (unit.kind)
  {
    case UnitKind::Hertz:
      if (word == "off")
      {
        *value = InFamily(param, kHPF1) ? 0.0 : 1.0;
        return true;
      }
      if (numeric && (rest == "hz" || rest == "khz"))
      {
        *value = FromUnitValue(param, rest == "khz" ? 1000.0 * number : number);
        return true;
      }
      *error = "a cutoff in Hz or kHz (300Hz, 1.5kHz) or OFF";
      return false;
    case UnitKind::Milliseconds:
      if (numeric && rest == "ms")
      {
        *value = FromUnitValue(param, number);
        return true;
      }
      // With 66smp the value is 66.5 / longest, which the processor truncates to 66 samples.
      // Counts at or below 0, or at or above the longest, get no half sample: 0 stays exactly 0,
      // the longest gives exactly 1, and anything beyond lands outside 0 to 1.
      if (numeric && (rest == "smp" || rest == "samples" || rest == "sample"))
      {
        // Half a sample more than asked, so the processor's truncation lands on the count.
        const double longest = static_cast<double>(LongestDelay(rate, FftSizeForRate(rate)));
        *value = number <= 0.0 ? number / longest
                 : number >= longest ? number / longest
                                     : (std::floor(number) + 0.5) / longest;
        return true;
      }
      *error = "a delay in ms (1.5ms) or samples (66smp)";
      return false;
    case UnitKind::PanPercent:
      if (word == "c" || word == "<c>" || word == "center" || word == "centre")
      {
        *value = 0.5;
        return true;
      }
      if (numeric && (rest == "%l" || rest == "%r" || rest == "%"))
      {
        // Only %L flips the sign, so "30%L" and "-30%" both give 0.35 and "30%R" gives 0.65.
        const double position = rest == "%l" ? -number : number;
        *value = FromUnitValue(param, position);
        return true;
      }
      *error = "a side in per cent (30%L, 30%R, -30%) or C";
      return false;
    case UnitKind::Decibels:
      // LeadingNumber refuses infinity, so silence has to be matched as a word; "-inf dB", as
      // UnitText writes it, arrives here as "-infdb".
      if (word == "-infdb" || word == "-inf")
      {
        *value = 0.0;
        return true;
      }
      if (numeric && rest == "db")
      {
        *value = FromUnitValue(param, number);
        return true;
      }
      *error = "a level in dB (-6dB) or -inf";
      return false;
    case UnitKind::Label:
      if (param == kLatency)
      {
        // Reads back what UnitText shows, such as "128 smp". Unlike a bare number, a length that
        // matches no step is an error here.
        if (numeric && (rest == "smp" || rest == "samples"))
          for (int k = 0; k <= 3; ++k)
            if (number == LatencyBlockLength(k))
            {
              *value = k;
              return true;
            }
        *error = "0 to 3, or a block length: 64, 128, 256 or 512 (samples)";
        return false;
      }
      // Compares with the texts UnitText gives for 0 and 1, so the accepted words follow the
      // displayed ones without a second list.
      for (int v = 0; v <= 1; ++v)
        if (word == Lower(UnitText(param, v)))
        {
          *value = v;
          return true;
        }
      *error = InFamily(param, kPhase1) ? "NORM or INV" : "LEFT or RIGHT";
      return false;
    case UnitKind::Toggle:
      if (word == "on" || word == "off")
      {
        *value = word == "on" ? 1.0 : 0.0;
        return true;
      }
      *error = "on or off";
      return false;
    case UnitKind::Plain:
      break;
  }
  *error = "a number";
  // Reached for plain units only, when the text was not a bare number.
  return false;
}
