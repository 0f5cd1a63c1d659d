#pragma once
// The units the editor shows the parameters in, for everything that shows or takes a value
// outside the editor: hosts' generic controls and automation (the LV2 ports), the command line's
// --set and its listing. The processor keeps its own values (0..1 for the knobs); these are the
// conversions between the two, made from the same rules as the editor's texts (params/Texts.h).
//
// ToUnitValue, FromUnitValue, ToPortValue and FromPortValue allocate nothing and take no lock:
// the LV2 binding calls them on its render thread.

#include <string>

enum class UnitKind
{
  Plain,        // the parameter's own value
  Toggle,       // off / on
  Label,        // named values: Phase, Channel (0, 1), Latency (0..3, shown as block lengths)
  Hertz,        // the filter cutoffs
  Milliseconds, // the delays: 0..5 ms
  PanPercent,   // -100 (100 %L) .. 0 (<C>) .. 100 (100 %R)
  Decibels,     // the volumes and the output level, as gains
};

struct ParamUnit
{
  UnitKind kind;
  const char* symbol; // "Hz", "ms", "%", "dB"; "" for the others
  // The range in the unit, which a host's port shows (a gain's lowest is kGainFloorDb, which
  // stands for silence).
  double min;
  double max;
  bool logarithmic; // a host's slider moves by ratios
};

// At and below this level a gain port means silence (the gain 0, whose level has no number).
constexpr double kGainFloorDb = -90.0;

const ParamUnit& GetParamUnit(int param);

// The processor's value in the unit (a gain of 0 is -infinity dB) and back; FromUnitValue
// leaves the result unclamped, so a caller can tell a value outside the range.
double ToUnitValue(int param, double value);
double FromUnitValue(int param, double unitValue);
// What a host's port holds for the processor's value (within the port's range), and the
// processor's value for a port's (within the parameter's range).
float ToPortValue(int param, double value);
double FromPortValue(int param, float portValue);

// The processor's value in the unit, as a person reads it and --set takes it back: "300 Hz",
// "OFF", "1.5 ms", "-6.0 dB", "30 %L", "<C>", "INV", "RIGHT", "256 smp", "on".
std::string UnitText(int param, double value);
// The lowest and highest value in the unit, as UnitText writes them ("10 Hz", "-inf dB").
std::string UnitRangeText(int param, bool highest);

// A value typed in the editor's units, or as the parameter's own number: "300Hz", "1.5kHz",
// "OFF", "1.5ms", "66smp", "-6dB", "30%L", "C", "INV", "RIGHT", "on", "256" (a block length),
// "0.25". Letters in any case, spaces between number and unit allowed. rate turns samples into
// the delay's value (the longest delay depends on it). The result is in the parameter's own
// values, unclamped; false when the text is none of these (error then says what is taken).
bool ParseUnitText(int param, const std::string& text, double rate, double* value,
                   std::string* error);
