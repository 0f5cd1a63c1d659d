// SPDX-License-Identifier: GPL-3.0-or-later
// vorlane render: an input file through one processor, buffer by buffer, into a stereo WAV.
//
// The events run in a fixed order that scripts rely on: open the processor at the host rate,
// initialise it, restore --state, choose each --ir file, apply each --set, render the input and
// then the tail, save --save-state. Nothing is written under the user's names until the render
// has succeeded.

#include "cli/Cli.h"

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace cli {
namespace {

// The 32-bit size fields of a RIFF file bound what a WAV can hold.
constexpr int64_t kMaxWavDataBytes = 0xFFFFFFFFLL - 4096;

int BytesPerSample(OutputFormat format)
{
  switch (format)
  {
    case OutputFormat::Float32: return 4;
    case OutputFormat::Float64: return 8;
    case OutputFormat::Pcm16: return 2;
    case OutputFormat::Pcm24: return 3;
  }
  return 4;
}

int SndfileFormat(OutputFormat format)
{
  switch (format)
  {
    case OutputFormat::Float32: return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    case OutputFormat::Float64: return SF_FORMAT_WAV | SF_FORMAT_DOUBLE;
    case OutputFormat::Pcm16: return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    case OutputFormat::Pcm24: return SF_FORMAT_WAV | SF_FORMAT_PCM_24;
  }
  return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
}

// libsndfile's messages are meant for one line but are not always so.
std::string OneLine(const char* text)
{
  std::string s = text ? text : "";
  std::replace(s.begin(), s.end(), '\n', ' ');
  while (!s.empty() && (s.back() == ' ' || s.back() == '.'))
    s.pop_back();
  return s;
}

class SndFile
{
public:
  ~SndFile() { Close(); }
  SNDFILE* mFile = nullptr;
  int Close()
  {
    const int result = mFile ? sf_close(mFile) : 0;
    mFile = nullptr;
    return result;
  }
};

// A bar on stderr, redrawn at most ten times a second.
class Progress
{
public:
  Progress(bool on, int64_t total, int rate) : mOn(on), mTotal(total), mRate(rate) {}

  void Update(int64_t done)
  {
    if (!mOn)
      return;
    const auto now = std::chrono::steady_clock::now();
    if (done < mTotal && now - mLast < std::chrono::milliseconds(100))
      return;
    mLast = now;
    constexpr int kWidth = 30;
    const double part = mTotal > 0 ? double(done) / double(mTotal) : 1.0;
    const int filled = static_cast<int>(part * kWidth);
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i)
      bar[i] = i < filled ? '#' : '-';
    bar[kWidth] = '\0';
    std::fprintf(stderr, "\rrendering [%s] %3d%%  %.1f / %.1f s", bar,
                 static_cast<int>(part * 100.0), double(done) / mRate, double(mTotal) / mRate);
    std::fflush(stderr);
    gProgressLineOpen = true;
  }

  void Finish()
  {
    if (!mOn)
      return;
    Update(mTotal);
    std::fputc('\n', stderr);
    gProgressLineOpen = false;
  }

private:
  bool mOn;
  int64_t mTotal;
  int mRate;
  std::chrono::steady_clock::time_point mLast{};
};

// The names the render writes: OUTPUT, and --save-state when given.
std::vector<NamedFile> Writes(const RenderOptions& o)
{
  std::vector<NamedFile> writes = {{o.output, "OUTPUT", false}};
  if (!o.saveState.empty())
    writes.push_back({o.saveState, "--save-state", true});
  return writes;
}

// What the file gets for an output sample: the integer formats have no NaN and write silence
// for it (they clip everything else themselves).
double ForFormat(double x, OutputFormat format)
{
  const bool integer = format == OutputFormat::Pcm16 || format == OutputFormat::Pcm24;
  return integer && std::isnan(x) ? 0.0 : x;
}

// The value the file then holds, as far as the summary's peak goes: float32 rounds to single
// precision (overflowing to infinity), the integer formats round and clip as the WAV writer does.
double AsWritten(double x, OutputFormat format)
{
  switch (format)
  {
    case OutputFormat::Float32: return static_cast<double>(static_cast<float>(x));
    case OutputFormat::Float64: return x;
    case OutputFormat::Pcm16:
      return x >= 32767.0 / 32768.0 ? 32767.0 / 32768.0
                                    : x <= -1.0 ? -1.0 : double(std::lrint(x * 32768.0)) / 32768.0;
    case OutputFormat::Pcm24:
      // Scaled to 32 bits and cut to the top 24.
      return x >= 2147483647.0 / 2147483648.0 ? 8388607.0 / 8388608.0
             : x <= -1.0 ? -1.0
                         : double(std::lrint(x * 2147483648.0) >> 8) / 8388608.0;
  }
  return x;
}

// Every slot rings out within the block length, the longest IR and the longest delay. The host
// knows the first as the reported latency (one block and a sample); an IR keeps fewer than 4096
// samples at any rate, and the delay is at most 5 ms.
int64_t DefaultTail(const IPlugAU& plug, int rate)
{
  return int64_t(plug.GetLatency()) + 4096 + static_cast<int64_t>(std::ceil(rate * 0.005));
}

std::string Decibels(double peak)
{
  if (std::isnan(peak))
    return "not a number (the output holds NaN)";
  if (std::isinf(peak))
    return "+inf dBFS (the output holds infinity)";
  if (peak <= 0.0)
    return "-inf dBFS";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f dBFS", 20.0 * std::log10(peak));
  return text;
}

} // namespace

int RunRender(int argc, char** argv)
{
  RenderOptions o;
  std::string error;
  if (!ParseRenderOptions(argc, argv, &o, &error))
    return Fail(error);

  std::string why;
  if (!IsReadableFile(o.input, &why))
    return Fail("cannot read INPUT " + o.input + ": " + why);
  SndFile input;
  SF_INFO inInfo = {};
  input.mFile = sf_open(o.input.c_str(), SFM_READ, &inInfo);
  if (!input.mFile)
    return Fail("cannot read INPUT " + o.input + ": " + OneLine(sf_strerror(nullptr)));
  if (inInfo.channels < 1 || inInfo.channels > 2)
    return Fail("INPUT " + o.input + " has " + std::to_string(inInfo.channels) +
                " channels; the effect takes mono or stereo");
  if (inInfo.frames < 0 || inInfo.frames == SF_COUNT_MAX)
    return Fail("INPUT " + o.input + " does not tell its length");
  if (o.rate == 0 && (inInfo.samplerate < kMinRate || inInfo.samplerate > kMaxRate))
    return Fail("INPUT " + o.input + " runs at " + std::to_string(inInfo.samplerate) +
                " Hz; give a host rate from " + std::to_string(kMinRate) + " to " +
                std::to_string(kMaxRate) + " Hz with --rate");
  // The names written are checked before any work: against INPUT now, against every file the
  // render reads once the processor holds them.
  if (!CheckWriteTargets(Writes(o), {{o.input, "INPUT", false}}, &error))
    return Fail(error);

  // 1, 2: the processor at the host rate, initialised.
  const int rate = o.rate > 0 ? o.rate : inInfo.samplerate;
  std::unique_ptr<IPlugAU> plug = OpenProcessor(rate, o.buffer);
  if (!plug)
    return Fail("the processor could not be created");
  // 3, 4, 5: state, files, parameters.
  if (!ApplyHostOptions(plug.get(), o.host, &error))
    return Fail(error);
  if (!CheckWriteTargets(Writes(o), FilesRead(plug.get(), o.host, o.input), &error))
    return Fail(error);
  WarnLongIRs(plug.get());

  const int64_t inFrames = inInfo.frames;
  const int64_t tail = o.tail >= 0 ? o.tail : DefaultTail(*plug, rate);
  if (tail > INT64_MAX / 2 - inFrames)
    return Fail("--tail " + std::to_string(tail) + " is too long");
  const int64_t total = inFrames + tail;
  const int64_t bytes = BytesPerSample(o.format) * 2;
  if (total > kMaxWavDataBytes / bytes)
    return Fail(std::to_string(total) + " frames do not fit in a WAV file (4 GiB); use a shorter "
                "--tail or input, or a smaller --format");

  TempFile outFile;
  if (!outFile.Create(o.output, &error))
    return Fail("OUTPUT: " + error);
  SndFile output;
  SF_INFO outInfo = {};
  outInfo.samplerate = rate;
  outInfo.channels = 2;
  outInfo.format = SndfileFormat(o.format);
  output.mFile = sf_open_fd(outFile.Fd(), SFM_WRITE, &outInfo, SF_FALSE);
  if (!output.mFile)
    return Fail("cannot write OUTPUT " + o.output + ": " + OneLine(sf_strerror(nullptr)));
  // The PEAK chunk carries a time stamp, which would make two identical renders differ.
  sf_command(output.mFile, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  // Integer output saturates instead of wrapping around on overs.
  sf_command(output.mFile, SFC_SET_CLIPPING, nullptr, SF_TRUE);

  // 6: the input, then silence, in host buffers; the last one shorter.
  const int nch = inInfo.channels;
  const size_t b = static_cast<size_t>(o.buffer);
  std::vector<double> interleavedIn(b * static_cast<size_t>(nch)), interleavedOut(b * 2);
  std::vector<double> inL(b), inR(b), outL(b), outR(b);
  double* ins[2] = {inL.data(), inR.data()};
  double* outs[2] = {outL.data(), outR.data()};
  double peak = 0.0;
  int64_t nonFinite = 0;
  // What an integer format cuts: the samples beyond its full scale and the highest of them.
  int64_t clipped = 0;
  double clippedPeak = 0.0;
  const bool integer = o.format == OutputFormat::Pcm16 || o.format == OutputFormat::Pcm24;
  Progress progress(o.progress || isatty(STDERR_FILENO), total, rate);
  const auto start = std::chrono::steady_clock::now();

  for (int64_t pos = 0; pos < total;)
  {
    const int n = static_cast<int>(std::min<int64_t>(o.buffer, total - pos));
    const int fromInput = static_cast<int>(std::clamp<int64_t>(inFrames - pos, 0, n));
    if (fromInput > 0)
    {
      const sf_count_t got = sf_readf_double(input.mFile, interleavedIn.data(), fromInput);
      if (got != fromInput)
      {
        const std::string detail = sf_error(input.mFile) ? ": " + OneLine(sf_strerror(input.mFile))
                                                         : std::string();
        return Fail("INPUT " + o.input + " is damaged: frame " + std::to_string(pos + got) +
                    " of " + std::to_string(inFrames) + " cannot be read" + detail);
      }
    }
    for (int i = 0; i < n; ++i)
    {
      const bool live = i < fromInput;
      inL[size_t(i)] = live ? interleavedIn[size_t(i * nch)] : 0.0;
      // A mono input leaves the second channel silent, as a mono-in host bus does.
      inR[size_t(i)] = live && nch == 2 ? interleavedIn[size_t(i * nch + 1)] : 0.0;
      nonFinite += !std::isfinite(inL[size_t(i)]) + !std::isfinite(inR[size_t(i)]);
    }

    plug->HostProcess(ins, outs, n);

    for (int i = 0; i < n; ++i)
    {
      const double l = ForFormat(outL[size_t(i)], o.format);
      const double r = ForFormat(outR[size_t(i)], o.format);
      interleavedOut[size_t(2 * i)] = l;
      interleavedOut[size_t(2 * i + 1)] = r;
      // A NaN stays the peak once seen: std::max would quietly pass over it.
      for (const double v : {std::fabs(AsWritten(l, o.format)), std::fabs(AsWritten(r, o.format))})
        if (std::isnan(v) || v > peak)
          peak = std::isnan(peak) ? peak : v;
      if (integer)
        for (const double x : {std::fabs(l), std::fabs(r)})
          if (x > 1.0)
          {
            ++clipped;
            clippedPeak = std::max(clippedPeak, x);
          }
    }
    if (sf_writef_double(output.mFile, interleavedOut.data(), n) != n)
      return Fail("cannot write OUTPUT " + o.output + ": " + OneLine(sf_strerror(output.mFile)));
    pos += n;
    progress.Update(pos);
  }
  if (output.Close() != 0)
    return Fail("cannot write OUTPUT " + o.output);
  const double seconds =
    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  progress.Finish();

  // 7: the state after the render.
  TempFile stateFile;
  if (!o.saveState.empty())
  {
    std::vector<uint8_t> state;
    if (!SaveStateBytes(plug.get(), o.saveState, &state, &error))
      return Fail(error);
    if (!stateFile.Create(o.saveState, &error) || !stateFile.Write(state, &error))
      return Fail("--save-state: " + error);
  }

  if (!outFile.Commit(&error))
    return Fail(error);
  if (!o.saveState.empty() && !stateFile.Commit(&error))
    return Fail("--save-state: " + error);

  if (nonFinite > 0)
    Warn("INPUT " + o.input + " holds " + std::to_string(nonFinite) +
         " samples that are not finite (NaN or infinity); the slots took them as silence");

  if (clipped > 0)
    Warn("OUTPUT " + o.output + " clips: " + std::to_string(clipped) + " samples beyond full scale, " +
         "peak +" + Decibels(clippedPeak) + " before clipping (lower Output, or --format float32)");
  const std::string silent = WhyNothingSounds(plug.get());
  if (!silent.empty())
    Warn("nothing can sound in OUTPUT " + o.output + ": " + silent);

  const double duration = double(total) / rate;
  char line[512];
  std::snprintf(line, sizeof line, "%lld frames, %.2f s at %d Hz, peak %s, %.1fx real time",
                static_cast<long long>(total), duration, rate, Decibels(peak).c_str(),
                duration / std::max(seconds, 1e-9));
  std::printf("%s: %s\n", Escaped(o.output).c_str(), line);
  return 0;
}

} // namespace cli
