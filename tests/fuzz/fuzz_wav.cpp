// libFuzzer target: arbitrary bytes as a WAV file, through the reader from memory and through
// IR loading from a real file for hosts at 44100 Hz (N = 2048) and 96000 Hz (N = 4096).
// A bad file never crashes and is refused as unreadable; a file the reader accepts loads under
// its name with a spectrum whose largest bin has magnitude 1 at most, unless it holds NaN,
// infinity or values so large that the IR leaves single precision, which the loader refuses
// like a bad file. The reader never has anything to complain about within the loader's bound.

#include "irfiles/LoadIR.h"
#include "irfiles/WAV_IN.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

namespace {

[[noreturn]] void Fail(const char* what)
{
  std::fprintf(stderr, "fuzz_wav: %s\n", what);
  std::abort();
}

// The input is written to f.wav in a folder of its own, removed at exit.
struct TempFolder
{
  TempFolder()
  {
    std::string pattern = (std::filesystem::temp_directory_path() / "vorlane-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
      Fail("cannot create a temporary folder");
    path = pattern + "/";
  }
  ~TempFolder()
  {
    std::remove((path + "f.wav").c_str());
    rmdir(path.c_str());
  }
  std::string path;
};

const std::string& FuzzFolder()
{
  static TempFolder folder;
  return folder.path;
}

// quiet: the first channel of the whole frames holds nothing of 1e-30 or more (or nothing at all), far below what any
// resampling of a sound could bring under a float's smallest normal number.
void CheckReader(const uint8_t* data, size_t size, int64_t maxFrames, bool* accepted,
                 bool* extreme, bool* quiet)
{
  int status = 1;
  WAV_IN in(data, size, &status, maxFrames);
  *accepted = status != 0;
  *extreme = false;
  *quiet = true;
  if (!*accepted)
  {
    if (in.get_num_samples() != 0)
      Fail("a refused file has samples");
    return;
  }
  const int64_t n = in.get_num_samples();
  const int bytes = in.get_bits_per_sample() / 8;
  if (n < 0 || static_cast<uint64_t>(n) * static_cast<uint64_t>(bytes) > size)
    Fail("more values than the file holds");
  if (in.get_num_channels() < 1)
    Fail("accepted without channels");
  if (maxFrames != WAV_IN::kAllFrames && n > maxFrames * in.get_num_channels())
    Fail("read past the frame bound");
  double v = 0.0;
  for (int64_t i = 0; i < n; ++i)
  {
    if (!in.read_current_input(&v))
      Fail("a value inside the count could not be read");
    // Beyond this the interpolation between neighbours can overshoot single precision, which the
    // loader refuses like NaN and infinity.
    if (!(std::fabs(v) <= 1e30))
      *extreme = true;
    // Only whole frames reach a slot.
    const int64_t channels = in.get_num_channels();
    if (i % channels == 0 && i < n / channels * channels && !(std::fabs(v) < 1e-30))
      *quiet = false;
  }
  if (in.more_data_available())
    Fail("data left after the count");
}

void CheckLoad(double rate, const std::string& path, bool accepted, bool extreme, bool quiet)
{
  const int n = rate > 50000.0 ? 4096 : 2048;
  const IRSamples samples = ReadIRSamples(path, rate, n);
  if (samples.status == IRLoadStatus::Missing)
    Fail("the file written a moment ago is missing");
  if ((samples.status == IRLoadStatus::Loaded) != accepted)
    Fail("the samples do not follow the reader's verdict");
  if (!samples.messages.empty())
    Fail("the reader complained within the loader's bound");
  if (accepted && (samples.values.size() != static_cast<size_t>(n) || samples.length < 0 ||
                   samples.length > n))
    Fail("samples of the wrong size");

  const IRLoadResult r = LoadIR(path, rate, n, n - 64);
  if (r.name != "f.wav" || r.folder != FuzzFolder())
    Fail("the file's name or folder is not the one loaded");
  // A NaN or an infinity that reaches the IR makes the loader refuse the file, and so does a file
  // in which nothing could ever sound: quiet as written, or quiet once resampled (at a very high
  // file rate a short sound can fall wholly between two of the host's sample times).
  const bool loaded = r.status == IRLoadStatus::Loaded;
  const bool resampledQuiet =
      accepted && std::all_of(samples.values.begin(), samples.values.end(), [](double v) {
        return std::fabs(v) < std::numeric_limits<float>::min();
      });
  const bool silent = (quiet || resampledQuiet) && accepted && r.reason == "it holds no sound";
  if (loaded != accepted && !(accepted && extreme) && !silent)
    Fail("the load does not follow the reader's verdict");
  if (loaded != static_cast<bool>(r.spectrum))
    Fail("a spectrum without a load, or a load without a spectrum");
  if (!loaded)
  {
    if (r.reason.empty())
      Fail("a refusal without a reason");
    return;
  }
  if (r.spectrum->FFTSize() != n)
    Fail("a spectrum for another N");
  if (!std::isfinite(r.spectrum->Nyquist()))
    Fail("a loaded Nyquist term that is not finite");
  const SplitSpectrum& ir = r.spectrum->Bins();
  if (ir.imagp[0] != 0.0)
    Fail("the Nyquist term left in imagp[0]");
  for (int k = 0; k < n / 2; ++k)
  {
    const double magnitude = std::hypot(ir.realp[k], ir.imagp[k]);
    if (!std::isfinite(magnitude))
      Fail("a loaded spectrum that is not finite");
    if (magnitude > 1.0 + 1e-9)
      Fail("a bin above the normalised peak");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > (1u << 20))
    return 0;
  bool accepted = false, acceptedBounded = false;
  bool extreme = false, extremeBounded = false;
  bool quiet = false, quietBounded = false;
  CheckReader(data, size, WAV_IN::kAllFrames, &accepted, &extreme, &quiet);
  CheckReader(data, size, 1025, &acceptedBounded, &extremeBounded, &quietBounded);
  if (accepted != acceptedBounded)
    Fail("the frame bound changed the verdict");

  const std::string path = FuzzFolder() + "f.wav";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f)
    Fail("cannot write the input file");
  if (size > 0 && std::fwrite(data, 1, size, f) != size)
    Fail("cannot write the input file");
  std::fclose(f);
  CheckLoad(44100.0, path, accepted, extremeBounded, quietBounded);
  CheckLoad(96000.0, path, accepted, extremeBounded, quietBounded);
  return 0;
}
