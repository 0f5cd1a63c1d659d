#pragma once
// The texts the editor shows beside the controls, made from values alone: the processor writes
// them into its model as values change, and an editor running apart from the processor (in
// another process) makes the same ones from the values it receives.

#include <string>

// The lines of text: per slot, and the two of the global section. Each slot line has six
// instances, one per slot.
enum class TextLine
{
  Channel, Phase, Delay, HighPass, LowPass, Pan, FileName, Folder, // per slot
  GlobalBypass, Latency,                                          // global
};
constexpr int kSlotTextLines = 8;

// The id under which the editor's text control of a line is found: slot lines are
// 6 · line + slot (slot 0..5), the global ones follow them.
int TextId(TextLine line, int slot = 0);
// What a line shows before anything has been written to it.
const char* InitialText(TextLine line);

// The line a parameter's value is shown on, and what it shows there: the one rule the processor
// and an editor apart from it both follow. value is in the parameter's units; rate and
// maxDelaySamples are what the processor runs at. False for a parameter that shows no text of its
// own, and for a Latency value that names no block length (its line keeps what it shows).
struct ValueText
{
  TextLine line = TextLine::Channel;
  int slot = 0;
  std::string text;
};
bool TextOfValue(int paramIdx, double value, double rate, long long maxDelaySamples,
                 ValueText* out);

// v is a parameter's value narrowed to single precision, as the processor reads it; d is v
// widened back to double.
std::string PhaseText(float v);         // "NORM" / "INV"
std::string ChannelText(float v);       // "LEFT" / "RIGHT"
std::string GlobalBypassText(float v);  // "OFF" / "ON"
std::string PanText(double d);          // "<C>", "39 %L", "100 %R"
std::string HighPassText(double d, double cutoffHz); // "OFF" or "505 Hz"
std::string LowPassText(double d, double cutoffHz);  // "OFF" or " 6.5 kHz"
std::string DelayText(long long samples);            // "110 smp"
// The block length in milliseconds at rate: " 1.5 ms".
std::string LatencyText(double blockSamples, double rate);
// The file line: a name of more than 63 bytes shows its first 60 and "...".
std::string FileNameText(const std::string& name);
// The folder line: ".../" and the end of the folder, from a separator on, at most 47 characters
// of it where the folder allows.
std::string FolderText(const std::string& folder);

// Text for one line of a log or a message: backslashes and control characters as C escapes (a
// newline as \n, an escape as \x1b), so that whatever a path holds, the line stays one line.
std::string EscapedText(const std::string& text);

// One number in a printf format ("%.1f dB"), as a string.
std::string FormatNumber(const char* format, double value);

// The cutoffs the high-pass and low-pass values set, at single precision: the lowest cutoff
// plus the value times the span.
constexpr float kHighPassLowestHz = 10.0f, kHighPassSpanHz = 990.0f;
constexpr float kLowPassLowestHz = 1000.0f, kLowPassSpanHz = 11000.0f;
double HighPassCutoff(float v);
double LowPassCutoff(float v);
// The pan position of a value as the pan text counts it: -100 (all left) .. 0 (<C>) .. 100.
double PanPosition(double d);
// The longest delay a slot has at rate: 5 ms, at most N samples.
constexpr double kLongestDelayMs = 5.0;
long long LongestDelay(double rate, int fftSize);

// The sizes the processor runs at, which an editor apart from it shows as well.
// N, the transform length at rate: 2048, or 4096 above 50 kHz, where 5 ms of delay needs more.
int FftSizeForRate(double rate);
// The block length in samples of a Latency setting 0..3 (64 to 512); 0 for any other setting,
// which leaves the block length as it was.
double LatencyBlockLength(int setting);
