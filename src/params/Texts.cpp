#include "params/Texts.h"

#include "params/ParamTable.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

namespace {

// The editor's text lines hold 63 bytes; a longer name or folder is shown cut, never stored so.
constexpr size_t kTextBytes = 63;
// The folder text keeps this much of the folder's end behind ".../".
constexpr size_t kFolderTail = 47;
constexpr int kSlots = 6;

// Where a cut of a UTF-8 text may fall: not before a continuation byte.
size_t CharBoundaryAtOrBefore(const std::string& s, size_t pos)
{
  while (pos > 0 && pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80)
    --pos;
  return pos;
}

} // namespace

std::string FormatNumber(const char* format, double value)
{
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

int TextId(TextLine line, int slot)
{
  const int l = static_cast<int>(line);
  if (l < kSlotTextLines)
    return l * kSlots + slot;
  return kSlotTextLines * kSlots + (l - kSlotTextLines);
}

const char* InitialText(TextLine line)
{
  switch (line)
  {
    case TextLine::Channel: return "LEFT";
    case TextLine::Phase: return "NORM";
    case TextLine::Delay: return "0 smp";
    case TextLine::HighPass: return "OFF";
    case TextLine::LowPass: return "OFF";
    case TextLine::Pan: return "<C>";
    case TextLine::FileName: return "";
    case TextLine::Folder: return "";
    case TextLine::GlobalBypass: return "ON";
    case TextLine::Latency: return "0 ms";
  }
  return "";
}

std::string PhaseText(float v) { return v >= 0.5f ? "INV" : "NORM"; }
std::string ChannelText(float v) { return v >= 0.5f ? "RIGHT" : "LEFT"; }
std::string GlobalBypassText(float v) { return v >= 0.5f ? "ON" : "OFF"; }

std::string PanText(double d)
{
  // Truncated, not rounded: a single-precision 0.3 lies just above 0.3 and shows 39.
  const int percent = static_cast<int>(std::fabs(PanPosition(d)));
  char text[64];
  if (d < 0.5)
    std::snprintf(text, sizeof text, "%d %%L", percent);
  else if (d > 0.5)
    std::snprintf(text, sizeof text, "%d %%R", percent);
  else
    return "<C>";
  return text;
}

std::string HighPassText(double d, double cutoffHz)
{
  if (d <= 0.0)
    return "OFF";
  char text[64];
  std::snprintf(text, sizeof text, "%d Hz", static_cast<int>(cutoffHz));
  return text;
}

std::string LowPassText(double d, double cutoffHz)
{
  if (d >= 1.0)
    return "OFF";
  return FormatNumber("%4.1f kHz", 0.001 * cutoffHz);
}

std::string DelayText(long long samples)
{
  char text[64];
  std::snprintf(text, sizeof text, "%d smp", static_cast<int>(samples));
  return text;
}

std::string LatencyText(double blockSamples, double rate)
{
  return FormatNumber("%4.1f ms", 1000.0 * blockSamples / rate);
}

std::string FileNameText(const std::string& name)
{
  if (name.size() <= kTextBytes)
    return name;
  return name.substr(0, CharBoundaryAtOrBefore(name, kTextBytes - 3)) + "...";
}

// From just after the folder's first '/', moving on one '/' at a time while more than 47
// characters remain. A folder without '/' (only '\\' separators) is shown from its start, and
// keeps its end, where the separator is, when it is too long for the line.
std::string FolderText(const std::string& folder)
{
  const size_t first = folder.find('/');
  size_t start = first == std::string::npos ? 0 : first + 1;
  while (folder.size() - start > kFolderTail)
  {
    const size_t next = folder.find('/', start);
    if (next == std::string::npos)
      break;
    start = next + 1;
  }
  std::string tail = folder.substr(start);
  const size_t room = kTextBytes - 4;
  if (tail.size() > room)
  {
    size_t cut = tail.size() - room;
    while (cut < tail.size() && (static_cast<unsigned char>(tail[cut]) & 0xC0) == 0x80)
      ++cut;
    tail = tail.substr(cut);
  }
  return ".../" + tail;
}

double HighPassCutoff(float v) { return static_cast<double>(v * kHighPassSpanHz + kHighPassLowestHz); }
double LowPassCutoff(float v) { return static_cast<double>(v * kLowPassSpanHz + kLowPassLowestHz); }
double PanPosition(double d) { return 200.0 * d - 100.0; }

long long LongestDelay(double rate, int fftSize)
{
  // The delay line holds N samples; 5 ms exceeds that only above 819200 Hz. The cap comes
  // before the conversion, which a rate far beyond any integer count would overflow.
  const double longest = std::floor(rate * (kLongestDelayMs / 1000.0));
  return longest < static_cast<double>(fftSize) ? static_cast<long long>(longest) : fftSize;
}

int FftSizeForRate(double rate)
{
  return rate > 50000.0 ? 4096 : 2048;
}

double LatencyBlockLength(int setting)
{
  static const double lengths[] = {64.0, 128.0, 256.0, 512.0};
  return setting >= 0 && setting <= 3 ? lengths[setting] : 0.0;
}

bool TextOfValue(int paramIdx, double value, double rate, long long maxDelaySamples,
                 ValueText* out)
{
  // Through single precision, as the processor reads every value.
  const float v = static_cast<float>(value);
  const double d = v;
  auto show = [out](TextLine line, int slot, std::string text) {
    out->line = line;
    out->slot = slot;
    out->text = std::move(text);
    return true;
  };
  if (InFamily(paramIdx, kPhase1))
    return show(TextLine::Phase, paramIdx - kPhase1, PhaseText(v));
  if (InFamily(paramIdx, kPan1))
    return show(TextLine::Pan, paramIdx - kPan1, PanText(d));
  if (InFamily(paramIdx, kHPF1))
    return show(TextLine::HighPass, paramIdx - kHPF1, HighPassText(d, HighPassCutoff(v)));
  if (InFamily(paramIdx, kLPF1))
    return show(TextLine::LowPass, paramIdx - kLPF1, LowPassText(d, LowPassCutoff(v)));
  if (InFamily(paramIdx, kDelay1))
    return show(TextLine::Delay, paramIdx - kDelay1,
                DelayText(static_cast<long long>(static_cast<double>(maxDelaySamples) * d)));
  if (InFamily(paramIdx, kChannel1))
    return show(TextLine::Channel, paramIdx - kChannel1, ChannelText(v));
  if (paramIdx == kGlobalBypass)
    return show(TextLine::GlobalBypass, 0, GlobalBypassText(v));
  if (paramIdx == kLatency)
  {
    const double block = LatencyBlockLength(static_cast<int>(d));
    if (block > 0.0)
      return show(TextLine::Latency, 0, LatencyText(block, rate));
  }
  return false;
}

std::string EscapedText(const std::string& text)
{
  std::string out;
  out.reserve(text.size());
  for (const char c : text)
  {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\r')
      out += "\\r";
    else if (u < 0x20 || u == 0x7f)
    {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", u);
      out += hex;
    }
    else
      out += c;
  }
  return out;
}
