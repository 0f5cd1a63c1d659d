// SPDX-License-Identifier: GPL-3.0-or-later
// vorlane render: an input file through one processor, buffer by buffer, into a stereo WAV.
//
// The events run in a fixed order that scripts rely on: open the processor at the host rate,
// initialise it, restore --state, choose each --ir file, apply each --set, render the input and
// then the tail, save --save-state. Nothing is written under the user's names until the render
// has succeeded.

#include "cli/RenderLoop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace cli {
namespace {

// The names the render writes: OUTPUT, and --save-state when given.
std::vector<NamedFile> Writes(const RenderOptions& o)
{
  std::vector<NamedFile> writes = {{o.output, "OUTPUT", false}};
  if (!o.saveState.empty())
    writes.push_back({o.saveState, "--save-state", true});
  return writes;
}

} // namespace

int RunRender(int argc, char** argv)
{
  RenderOptions o;
  std::string error;
  if (!ParseRenderOptions(argc, argv, &o, &error))
    return Fail(error);

  SndFile input;
  SF_INFO inInfo = {};
  if (!OpenInput(o.input, o.rate, &input, &inInfo, &error))
    return Fail(error);
  // The names written are checked before any work: against INPUT now, against every file the
  // render reads once the processor holds them.
  if (!CheckWriteTargets(Writes(o), {{o.input, "INPUT", false}}, &error))
    return Fail(error);

  // 1, 2: the processor at the host rate, initialised.
  const int rate = o.rate > 0 ? o.rate : inInfo.samplerate;
  std::unique_ptr<Processor> plug = OpenProcessor(rate, o.buffer);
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
  if (!OpenOutput(outFile, o.output, rate, o.format, &output, &error))
    return Fail(error);

  // 6: the input, then silence, in host buffers; the last one shorter.
  double peak = 0.0;
  RenderStats stats;
  // What an integer format cuts: the samples beyond its full scale and the highest of them.
  int64_t clipped = 0;
  double clippedPeak = 0.0;
  const bool integer = o.format == OutputFormat::Pcm16 || o.format == OutputFormat::Pcm24;
  Progress progress(o.progress || isatty(STDERR_FILENO), total, rate);
  const auto start = std::chrono::steady_clock::now();
  const FrameSink write = [&](const double* frames, int n, std::string* why) {
    for (int i = 0; i < 2 * n; ++i)
    {
      TakePeak(AsWritten(frames[i], o.format), &peak);
      if (integer && std::fabs(frames[i]) > 1.0)
      {
        ++clipped;
        clippedPeak = std::max(clippedPeak, std::fabs(frames[i]));
      }
    }
    if (sf_writef_double(output.mFile, frames, n) == n)
      return true;
    *why = "cannot write OUTPUT " + o.output + ": " + OneLine(sf_strerror(output.mFile));
    return false;
  };
  if (!RenderThrough(plug.get(), input, inInfo, o.input, total, o.buffer, o.format, write,
                     &progress, &stats, &error))
    return Fail(error);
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

  if (stats.nonFinite > 0)
    Warn("INPUT " + o.input + " holds " + std::to_string(stats.nonFinite) +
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
