// SPDX-License-Identifier: GPL-3.0-or-later
// The render loop and the output formats, as render and audition both use them.

#include "cli/RenderLoop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace cli {

// Counts one sample of one channel, so a stereo frame takes twice this: Pcm24 gives 3 * 2 = 6
// bytes, the figure RunRender divides the WAV size limit by.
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

// Makes a library message fit inside a one-line error. Newlines become spaces before the end is
// trimmed, so "System error.\n" loses both its newline and its full stop; a null text gives an
// empty string.
std::string OneLine(const char* text)
{
  std::string s = text ? text : "";
  std::replace(s.begin(), s.end(), '\n', ' ');
  while (!s.empty() && (s.back() == ' ' || s.back() == '.'))
    s.pop_back();
  return s;
}

bool OpenInput(const std::string& path, int hostRate, SndFile* file, SF_INFO* info,
               std::string* error)
{
  std::string why;
  if (!IsReadableFile(path, &why))
  {
    *error = "cannot read INPUT " + path + ": " + why;
    return false;
  }
  *info = SF_INFO{};
  // libsndfile wants a zeroed format field when it opens a file for reading, hence the cleared
  // info.
  file->mFile = sf_open(path.c_str(), SFM_READ, info);
  if (!file->mFile)
  {
    *error = "cannot read INPUT " + path + ": " + OneLine(sf_strerror(nullptr));
    return false;
  }
  if (info->channels < 1 || info->channels > 2)
  {
    *error = "INPUT " + path + " has " + std::to_string(info->channels) +
             " channels; the effect takes mono or stereo";
    return false;
  }
  // The length has to be known up front, because the total, the WAV size check and the progress
  // bar are worked out from it before the first block.
  if (info->frames < 0 || info->frames == SF_COUNT_MAX)
  {
    *error = "INPUT " + path + " does not tell its length";
    return false;
  }
  // A hostRate of 0 means the processor runs at the file's own rate, so only then does that rate
  // have to lie within the host limits.
  if (hostRate == 0 && (info->samplerate < kMinRate || info->samplerate > kMaxRate))
  {
    *error = "INPUT " + path + " runs at " + std::to_string(info->samplerate) +
             " Hz; give a host rate from " + std::to_string(kMinRate) + " to " +
             std::to_string(kMaxRate) + " Hz with --rate";
    return false;
  }
  return true;
}

bool OpenOutput(const TempFile& temp, const std::string& target, int rate, OutputFormat format,
                SndFile* file, std::string* error)
{
  SF_INFO outInfo = {};
  outInfo.samplerate = rate;
  outInfo.channels = 2;
  outInfo.format = SndfileFormat(format);
  // SF_FALSE leaves the descriptor open when libsndfile closes the file, so it stays temp's to
  // close. Both commands below come before the first frame is written, as the header depends on
  // the first.
  file->mFile = sf_open_fd(temp.Fd(), SFM_WRITE, &outInfo, SF_FALSE);
  if (!file->mFile)
  {
    *error = "cannot write OUTPUT " + target + ": " + OneLine(sf_strerror(nullptr));
    return false;
  }
  // The PEAK chunk carries a time stamp, which would make two identical renders differ.
  sf_command(file->mFile, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  // Integer output saturates instead of wrapping around on overs.
  sf_command(file->mFile, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  return true;
}

void Progress::Update(int64_t done)
{
  Draw(done, false);
}

void Progress::Draw(int64_t done, bool last)
{
  if (!mOn)
    return;
  const auto now = std::chrono::steady_clock::now();
  // At most ten redraws a second, however small the buffer; the last draw skips this limit so that
  // the bar always ends full.
  if (!last && now - mLast < std::chrono::milliseconds(100))
    return;
  done = std::min(done, mTotal);
  mLast = now;
  constexpr int kWidth = 30;
  const double part = mTotal > 0 ? double(done) / double(mTotal) : 1.0;
  // Both figures are cut, not rounded: 45 of 60 frames gives 22 marks of 30 and 75%.
  const int filled = static_cast<int>(part * kWidth);
  char bar[kWidth + 1];
  for (int i = 0; i < kWidth; ++i)
    bar[i] = i < filled ? '#' : '-';
  bar[kWidth] = '\0';
  std::fprintf(stderr, "\r%s [%s] %3d%%  %.1f / %.1f s", mWhat.c_str(), bar,
               static_cast<int>(part * 100.0), double(done) / mRate, double(mTotal) / mRate);
  std::fflush(stderr);
  // The line has no newline yet; the flag stays set until Finish ends it.
  gProgressLineOpen = true;
}

void Progress::Finish()
{
  if (!mOn)
    return;
  Draw(mTotal, true);
  std::fputc('\n', stderr);
  gProgressLineOpen = false;
}

// Integer samples cannot hold NaN, so it becomes silence there. Float formats keep it, and
// infinities pass through in every format.
double ForFormat(double x, OutputFormat format)
{
  const bool integer = format == OutputFormat::Pcm16 || format == OutputFormat::Pcm24;
  return integer && std::isnan(x) ? 0.0 : x;
}

// Predicts the value a reader of the file gets back, so the reported peak is that of the file. In
// the integer cases full scale is tested before lrint, which keeps the scaled number in range; NaN
// must already have gone through ForFormat. For Pcm16, 0.5 becomes 16384 / 32768, and 1.2 becomes
// 32767 / 32768.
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

// NaN sticks: once one sample is NaN the peak stays NaN, since no later value compares greater,
// and Decibels then reports it.
void TakePeak(double value, double* peak)
{
  const double v = std::fabs(value);
  if (std::isnan(v) || v > *peak)
    *peak = std::isnan(*peak) ? *peak : v;
}

// The host knows the block length as the reported latency (one block and a sample); an IR keeps
// fewer than 4096 samples at any rate, and the delay is at most 5 ms.
int64_t DefaultTail(const Processor& plug, int rate)
{
  // At 48000 Hz the delay part is 240 frames, so the tail is the latency plus 4336.
  return int64_t(plug.Latency()) + 4096 + static_cast<int64_t>(std::ceil(rate * 0.005));
}

std::string Decibels(double peak)
{
  // NaN is tested first because it would fail both comparisons below and reach the logarithm. A
  // peak of 0.5 prints as -6.0 dBFS.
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

bool RenderThrough(Processor* plug, SndFile& input, const SF_INFO& inInfo,
                   const std::string& inputName, int64_t total, int buffer, OutputFormat format,
                   const FrameSink& write, Progress* progress, RenderStats* stats,
                   std::string* error)
{
  const int64_t inFrames = inInfo.frames;
  // A second pass over the same input (audition's next part) starts from its first frame again.
  if (sf_seek(input.mFile, 0, SEEK_CUR) != 0 && sf_seek(input.mFile, 0, SEEK_SET) != 0)
  {
    *error = "cannot read INPUT " + inputName + ": it cannot be read again from its start";
    return false;
  }
  const int nch = inInfo.channels;
  const size_t b = static_cast<size_t>(buffer);
  std::vector<double> interleavedIn(b * static_cast<size_t>(nch)), interleavedOut(b * 2);
  std::vector<double> inL(b), inR(b), outL(b), outR(b);
  double* ins[2] = {inL.data(), inR.data()};
  double* outs[2] = {outL.data(), outR.data()};

  // pos counts frames already written, input and tail alike. It advances by n, so buffer must be
  // at least 1.
  for (int64_t pos = 0; pos < total;)
  {
    const int n = static_cast<int>(std::min<int64_t>(buffer, total - pos));
    // With 1000 input frames, a total of 1500 and a buffer of 512, the blocks are 512, 512 and 476
    // frames long and take 512, 488 and 0 from the input.
    const int fromInput = static_cast<int>(std::clamp<int64_t>(inFrames - pos, 0, n));
    if (fromInput > 0)
    {
      const sf_count_t got = sf_readf_double(input.mFile, interleavedIn.data(), fromInput);
      // fromInput never asks past the stated length, so a short read means the file ends or breaks
      // early. The frame named in the error counts from 0.
      if (got != fromInput)
      {
        const std::string detail = sf_error(input.mFile) ? ": " + OneLine(sf_strerror(input.mFile))
                                                         : std::string();
        *error = "INPUT " + inputName + " is damaged: frame " + std::to_string(pos + got) +
                 " of " + std::to_string(inFrames) + " cannot be read" + detail;
        return false;
      }
    }
    for (int i = 0; i < n; ++i)
    {
      const bool live = i < fromInput;
      inL[size_t(i)] = live ? interleavedIn[size_t(i * nch)] : 0.0;
      // A mono input leaves the second channel silent, as a mono-in host bus does.
      inR[size_t(i)] = live && nch == 2 ? interleavedIn[size_t(i * nch + 1)] : 0.0;
      // Counts samples, not frames, so a stereo frame bad in both channels adds 2. The count is
      // added to what stats already holds, and the samples still go to Process unchanged.
      stats->nonFinite += !std::isfinite(inL[size_t(i)]) + !std::isfinite(inR[size_t(i)]);
    }

    plug->Process(ins, outs, n);

    for (int i = 0; i < n; ++i)
    {
      interleavedOut[size_t(2 * i)] = ForFormat(outL[size_t(i)], format);
      interleavedOut[size_t(2 * i + 1)] = ForFormat(outR[size_t(i)], format);
    }
    // The sink fills error itself, so its message is passed on as it is.
    if (!write(interleavedOut.data(), n, error))
      return false;
    pos += n;
    if (progress)
      progress->Update(pos);
  }
  return true;
}

} // namespace cli
