#include "irfiles/LoadIR.h"

#include "irfiles/NaturalOrder.h"

#include "engine/Fft.h"
#include "irfiles/Resampler.h"
#include "irfiles/WAV_IN.h"

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Below this magnitude a leading value counts as silence before the IR starts.
constexpr double kSilence = 0.001;
constexpr double kTinyPeak = 1e-40;

std::atomic<long> sFileReads{0};

} // namespace

long IRFileReads()
{
  return sFileReads.load(std::memory_order_relaxed);
}

void SplitFilename(const std::string& path, std::string* folder, std::string* name)
{
  const size_t sep = path.find_last_of("/\\");
  if (sep == std::string::npos)
  {
    folder->clear();
    *name = path;
    return;
  }
  *folder = path.substr(0, sep + 1);
  *name = path.substr(sep + 1);
}

void FileValidation(const std::string& folder, const std::string& name, int* found)
{
  *found = 0;
  DIR* dir = opendir(folder.c_str());
  if (!dir)
    return;
  // Compared byte for byte: a name that differs only in letter case is another file here,
  // whatever the file system says, so a saved path always names exactly one entry.
  while (const dirent* entry = readdir(dir))
  {
    if (name == entry->d_name)
    {
      *found = 1;
      break;
    }
  }
  closedir(dir);
}

bool ListWavFiles(const std::string& folder, const std::string& current,
                  std::vector<std::string>* list, int* currentIndex)
{
  DIR* dir = opendir(folder.c_str());
  if (!dir)
    return false;
  list->clear();
  while (const dirent* entry = readdir(dir))
  {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
      continue;
    const size_t len = std::strlen(name);
    // Exactly ".wav", byte for byte: "x.WAV" is not listed; what kind of entry it is is not asked.
    if (len < 4 || std::memcmp(name + len - 4, ".wav", 4) != 0)
      continue;
    list->emplace_back(name);
  }
  closedir(dir);
  // In the order people read names, not the order the file system happens to keep them.
  std::sort(list->begin(), list->end(), NaturalLess);
  for (size_t i = 0; i < list->size(); ++i)
    if ((*list)[i] == current)
      *currentIndex = static_cast<int>(i);
  return true;
}

IRSamples ReadIRSamples(const std::string& path, double hostRate, int fftSize)
{
  IRSamples r;
  SplitFilename(path, &r.folder, &r.name);
  int found = 0;
  FileValidation(r.folder, r.name, &found);
  if (!found)
  {
    r.status = IRLoadStatus::Missing;
    r.reason = "no file of that name in its folder";
    return r;
  }

  // The IR uses the first kIRFrames frames and the resampler one more, so nothing past them is
  // read, however long the file or however much its data chunk claims.
  const int64_t n = fftSize;
  const std::string fullPath = r.folder + r.name;
  int status = 1;
  sFileReads.fetch_add(1, std::memory_order_relaxed);
  WAV_IN reader(fullPath.c_str(), &status, kIRFrames + 1);
  if (status == 0)
  {
    r.reason = "not a RIFF/WAVE file of 8, 16, 24 or 32-bit PCM or 32-bit float";
    return r;
  }

  const int64_t channels = reader.get_num_channels();
  const int64_t values = reader.get_num_samples();
  const double fileRate = reader.get_sample_rate_hz();
  r.fileFrames = reader.get_file_frames();
  r.fileRate = fileRate;
  int64_t frames = values / channels;
  if (frames > n)
    frames = n;

  // First channel only; the other values of each frame are read and dropped.
  std::vector<double> x(static_cast<size_t>(n), 0.0);
  for (int64_t i = 0; i < frames; ++i)
  {
    double v = 0.0;
    if (!reader.read_current_input(&x[static_cast<size_t>(i)]))
      break;
    for (int64_t c = 1; c < channels; ++c)
      reader.read_current_input(&v);
  }
  r.messages = reader.Messages();

  r.length = kIRFrames;
  if (fileRate > 0.0 && fileRate / hostRate != 1.0)
  {
    std::vector<double> y(static_cast<size_t>(n), 0.0);
    r.length = ResampleIR(x.data(), fileRate, hostRate, y.data(), n);
    std::copy(y.begin(), y.begin() + r.length, x.begin());
  }
  r.values = std::move(x);
  r.status = IRLoadStatus::Loaded;
  return r;
}

int64_t IRStart(const IRSamples& samples)
{
  int64_t i = 0;
  while (i < samples.length && i < static_cast<int64_t>(samples.values.size()) &&
         !(std::fabs(samples.values[static_cast<size_t>(i)]) > kSilence))
    ++i;
  return i;
}

int64_t KeptIRLength(const IRSamples& samples, int64_t maxIRSamples)
{
  return std::max<int64_t>(0, std::min(samples.length - IRStart(samples), maxIRSamples));
}

std::vector<double> SlotIRValues(const IRSamples& samples, int64_t maxIRSamples)
{
  // Leading near-silence is dropped, then every value enters up to the IR's length limit, at
  // single precision.
  std::vector<double> kept;
  const int64_t end = std::min<int64_t>(samples.length, static_cast<int64_t>(samples.values.size()));
  for (int64_t i = IRStart(samples); i < end && static_cast<int64_t>(kept.size()) < maxIRSamples; ++i)
    kept.push_back(static_cast<double>(static_cast<float>(samples.values[static_cast<size_t>(i)])));
  return kept;
}

std::unique_ptr<IRSpectrum> MakeIRSpectrum(const IRSamples& samples, int fftSize,
                                           int64_t maxIRSamples, std::string* why)
{
  std::string unused;
  if (!why)
    why = &unused;
  const int64_t n = fftSize;
  const int64_t h = n / 2;
  if (samples.status != IRLoadStatus::Loaded)
  {
    *why = samples.reason;
    return nullptr;
  }
  if (static_cast<int64_t>(samples.values.size()) < n)
  {
    *why = "it was read for another block length";
    return nullptr;
  }
  // Nothing of what was read could ever sound: no frames, zeros, or values too small for a float
  // to hold as normal numbers. A quiet IR, or one whose sound comes after the part a slot keeps,
  // is another thing: it loads, and sounds as it is.
  if (std::all_of(samples.values.begin(), samples.values.end(),
                  [](double v) { return std::fabs(v) < std::numeric_limits<float>::min(); }))
  {
    *why = "it holds no sound";
    return nullptr;
  }

  const std::vector<double> kept = SlotIRValues(samples, maxIRSamples);
  // A float file holding NaN or infinity would turn the whole mix into NaN.
  for (const double v : kept)
    if (!std::isfinite(v))
    {
      *why = "it holds values that are not finite numbers";
      return nullptr;
    }
  double* time = MakeArray(n);
  std::copy(kept.begin(), kept.end(), time);

  SplitSpectrum raw{MakeArray(h), MakeArray(h)};
  FftSetup* fft = FftSetup::Create(fftSize > 2048 ? 12 : 11);
  fft->Forward(time, &raw);
  FftSetup::Destroy(fft);
  FreeArray(time);

  // Scaled so that the largest bin has magnitude 1: every IR reaches the mix at the same level
  // whatever the level of its file. The Nyquist term takes no part in finding the peak.
  const double* re = raw.realp;
  const double* im = raw.imagp;
  std::vector<double> magnitude(static_cast<size_t>(h)), ratio(static_cast<size_t>(h));
  magnitude[0] = std::fabs(re[0]);
  ratio[0] = 0.0;
  for (int64_t b = 1; b < h; ++b)
  {
    magnitude[b] = std::sqrt(re[b] * re[b] + im[b] * im[b]);
    ratio[b] = im[b] / (re[b] + kTinyPeak);
  }
  double peak = 0.0;
  for (int64_t b = 0; b < h; ++b)
    if (magnitude[b] > peak)
      peak = magnitude[b];

  auto spectrum = std::make_unique<IRSpectrum>(fftSize);
  double* normRe = spectrum->Bins().realp;
  double* normIm = spectrum->Bins().imagp;
  for (int64_t b = 0; b < h; ++b)
  {
    magnitude[b] = magnitude[b] / (peak + kTinyPeak);
    double v = std::sqrt(magnitude[b] * magnitude[b] / (ratio[b] * ratio[b] + 1.0 + kTinyPeak));
    if (re[b] < 0.0)
      v = -v;
    normRe[b] = v;
    normIm[b] = v * ratio[b];
  }
  // The convolution multiplies the Nyquist term on its own.
  spectrum->SetNyquist(im[0] / (peak + kTinyPeak));
  normIm[0] = 0.0;
  FreeArray(raw.realp);
  FreeArray(raw.imagp);
  return spectrum;
}

IRLoadResult LoadIR(const std::string& path, double hostRate, int fftSize, int64_t maxIRSamples)
{
  IRSamples samples = ReadIRSamples(path, hostRate, fftSize);
  IRLoadResult r;
  r.status = samples.status;
  r.reason = samples.reason;
  r.messages = samples.messages;
  r.folder = samples.folder;
  r.name = samples.name;
  if (samples.status != IRLoadStatus::Loaded)
    return r;
  r.spectrum = MakeIRSpectrum(samples, fftSize, maxIRSamples, &r.reason);
  if (!r.spectrum)
    r.status = IRLoadStatus::Unreadable;
  return r;
}
