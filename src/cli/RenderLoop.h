#pragma once
// What render and audition share: an input file through a processor in host buffers, and the
// output formats as the WAV writer stores them.

#include "cli/Cli.h"

#include <sndfile.h>

#include <chrono>
#include <functional>

namespace cli {

// The 32-bit size fields of a RIFF file bound what a WAV can hold.
constexpr int64_t kMaxWavDataBytes = 0xFFFFFFFFLL - 4096;

int BytesPerSample(OutputFormat format);
int SndfileFormat(OutputFormat format);
// libsndfile's messages are meant for one line but are not always so.
std::string OneLine(const char* text);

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

// INPUT opened and checked as render takes it: mono or stereo, a known length, and a rate the
// host accepts unless hostRate overrides it (0: the file's).
bool OpenInput(const std::string& path, int hostRate, SndFile* file, SF_INFO* info,
               std::string* error);
// An output WAV on the temporary file of target.
bool OpenOutput(const TempFile& temp, const std::string& target, int rate, OutputFormat format,
                SndFile* file, std::string* error);

// A bar on stderr, redrawn at most ten times a second.
class Progress
{
public:
  Progress(bool on, int64_t total, int rate, std::string what = "rendering")
    : mOn(on), mTotal(total), mRate(rate), mWhat(std::move(what)) {}
  void Update(int64_t done);
  void Finish();

private:
  void Draw(int64_t done, bool last);

  bool mOn;
  int64_t mTotal;
  int mRate;
  std::string mWhat;
  std::chrono::steady_clock::time_point mLast{};
};

// What the file gets for an output sample: the integer formats have no NaN and write silence
// for it (they clip everything else themselves).
double ForFormat(double x, OutputFormat format);
// The value the file then holds: float32 rounds to single precision (overflowing to infinity),
// the integer formats round and clip as the WAV writer does.
double AsWritten(double x, OutputFormat format);
// A NaN stays the peak once seen: std::max would quietly pass over it.
void TakePeak(double value, double* peak);
// Every slot rings out within the block length, the longest IR and the longest delay.
int64_t DefaultTail(const Processor& plug, int rate);
std::string Decibels(double peak);

struct RenderStats
{
  int64_t nonFinite = 0; // input samples that were not finite
};
// INPUT from its first frame, then silence, total frames in all through plug in host buffers of
// at most buffer frames (the last one shorter). Each buffer's output, interleaved stereo as the
// file gets it (ForFormat), goes to write, with its frame count; progress hears the frames done.
using FrameSink = std::function<bool(const double* frames, int count, std::string* error)>;
bool RenderThrough(Processor* plug, SndFile& input, const SF_INFO& inInfo,
                   const std::string& inputName, int64_t total, int buffer, OutputFormat format,
                   const FrameSink& write, Progress* progress, RenderStats* stats,
                   std::string* error);

} // namespace cli
