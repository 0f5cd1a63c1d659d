// Turning a WAV file into a slot's IR spectrum. A load runs on whatever thread asked for it,
// always under the processor mutex, and is not real-time safe: it reads the folder twice (the
// presence check here, the listing in EntryList), reads the file and allocates its scratch.
// The only render-thread loads are the reloads of a sample-rate rebuild.
#include "engine/Fft.h"
#include "irfiles/Resampler.h"
#include "irfiles/WAV_IN.h"
#include "shell/Vorlane.h"

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Below this magnitude a leading value counts as silence before the IR starts.
constexpr double kSilence = 0.001;
constexpr double kTinyPeak = 1e-40;
// The editor's text lines hold 63 bytes; a longer name or folder is shown cut, never stored so.
constexpr size_t kTextBytes = 63;
// The folder text keeps this much of the folder's end behind ".../".
constexpr size_t kFolderTail = 47;

void Clear(double* buffer, int64_t count)
{
  std::memset(buffer, 0, sizeof(double) * static_cast<size_t>(count));
}

// Where a cut of a UTF-8 text may fall: not before a continuation byte.
size_t CharBoundaryAtOrBefore(const std::string& s, size_t pos)
{
  while (pos > 0 && pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80)
    --pos;
  return pos;
}

std::string FileNameText(const std::string& name)
{
  if (name.size() <= kTextBytes)
    return name;
  return name.substr(0, CharBoundaryAtOrBefore(name, kTextBytes - 3)) + "...";
}

// ".../" and the end of the folder: from just after its first '/', moving on one '/' at a time
// while more than 47 characters remain. A folder without '/' (only '\\' separators) is shown
// from its start, and keeps its end, where the separator is, when it is too long for the line.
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

} // namespace

void Vorlane::SplitFilename(const std::string& path, std::string* folder, std::string* name)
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

void Vorlane::FileValidation(const std::string& folder, const std::string& name, int* found)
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

void Vorlane::ReadFile(int slot, std::string& path)
{
  const int64_t n = mFFTSize;
  const int64_t h = mHalfFFTSize;
  // Whatever the outcome, the block being collected is lost.
  Clear(mInputBlock[0], n);
  Clear(mInputBlock[1], n);
  Clear(mIRMagnitude, n);
  Clear(mIRRatio, n);
  Clear(mIRScratch.realp, h);
  Clear(mIRScratch.imagp, h);
  Clear(mIRNormRe, h);
  Clear(mIRNormIm, h);
  Clear(mIRTime, n);
  if (slot < 1 || slot > kNumSlots)
    return;
  const int s = slot - 1;

  if (path.empty())
  {
    // The slot forgets its file but goes on sounding with the IR it has.
    if (mFolderText[s])
      mFolderText[s]->SetTextFromPlug("");
    if (mFileNameText[s])
      mFileNameText[s]->SetTextFromPlug("");
    mFolder[s].clear();
    mFileName[s].clear();
    EntryList(slot, mFolder[s], mFileName[s]);
    return;
  }

  std::string folder, name;
  SplitFilename(path, &folder, &name);
  int found = 0;
  FileValidation(folder, name, &found);
  if (!found)
  {
    // Switched off the way a click on its on switch would, so the host hears of it too.
    if (GetGUI())
    {
      GetGUI()->SetParameterFromPlug(kBypass1 + s, 0.0, false);
      if (mBypassSwitch[s])
        mBypassSwitch[s]->SetDirty(true);
    }
    return;
  }

  // The IR uses the first kIRFrames frames and the resampler one more, so nothing past them is
  // read, however long the file or however much its data chunk claims.
  const std::string fullPath = folder + name;
  int status = 1;
  WAV_IN reader(fullPath.c_str(), &status, kIRFrames + 1);
  if (status == 0)
    return;

  const int64_t channels = reader.get_num_channels();
  const int64_t values = reader.get_num_samples();
  const double fileRate = reader.get_sample_rate_hz();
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

  int64_t length = kIRFrames;
  if (fileRate > 0.0 && fileRate / mCurrentRate != 1.0)
  {
    std::vector<double> y(static_cast<size_t>(n), 0.0);
    length = ResampleIR(x.data(), fileRate, mCurrentRate, y.data(), n);
    std::copy(y.begin(), y.begin() + length, x.begin());
  }

  // Leading near-silence is dropped, then every value enters up to the IR's length limit.
  int64_t k = 0;
  for (int64_t i = 0; i < length && k < mMaxIRSamples; ++i)
  {
    const double v = x[static_cast<size_t>(i)];
    if (std::fabs(v) > kSilence || k > 0)
      mIRTime[k++] = static_cast<double>(static_cast<float>(v));
  }

  // A float file holding NaN or infinity would turn the whole mix into NaN; like a file the
  // reader refuses, it leaves the slot as it was.
  for (int64_t i = 0; i < k; ++i)
    if (!std::isfinite(mIRTime[i]))
    {
      Clear(mIRTime, n);
      return;
    }

  mIRFFTSetup->Forward(mIRTime, &mIRScratch);

  // Scaled so that the largest bin has magnitude 1: every IR reaches the mix at the same level
  // whatever the level of its file. The Nyquist term takes no part in finding the peak.
  const double* re = mIRScratch.realp;
  const double* im = mIRScratch.imagp;
  mIRMagnitude[0] = std::fabs(re[0]);
  mIRRatio[0] = 0.0;
  for (int64_t b = 1; b < h; ++b)
  {
    mIRMagnitude[b] = std::sqrt(re[b] * re[b] + im[b] * im[b]);
    mIRRatio[b] = im[b] / (re[b] + kTinyPeak);
  }
  double peak = 0.0;
  for (int64_t b = 0; b < h; ++b)
    if (mIRMagnitude[b] > peak)
      peak = mIRMagnitude[b];
  for (int64_t b = 0; b < h; ++b)
  {
    mIRMagnitude[b] = mIRMagnitude[b] / (peak + kTinyPeak);
    double normRe =
      std::sqrt(mIRMagnitude[b] * mIRMagnitude[b] / (mIRRatio[b] * mIRRatio[b] + 1.0 + kTinyPeak));
    if (re[b] < 0.0)
      normRe = -normRe;
    mIRNormRe[b] = normRe;
    mIRNormIm[b] = normRe * mIRRatio[b];
  }
  mIRNormIm[0] = im[0] / (peak + kTinyPeak);

  // Store; the convolution multiplies the Nyquist term on its own.
  Clear(mOverlap[s], n);
  Clear(mSlotOut[s], n);
  std::memcpy(mIRSpectrum[s].realp, mIRNormRe, sizeof(double) * static_cast<size_t>(h));
  std::memcpy(mIRSpectrum[s].imagp, mIRNormIm, sizeof(double) * static_cast<size_t>(h));
  mIRNyquist[s] = mIRSpectrum[s].imagp[0];
  mIRSpectrum[s].imagp[0] = 0.0;

  if (mFolderText[s])
    mFolderText[s]->SetTextFromPlug(FolderText(folder).c_str());
  mFolder[s] = folder;
  mFileName[s] = name;
  if (mFileNameText[s])
    mFileNameText[s]->SetTextFromPlug(FileNameText(name).c_str());
  EntryList(slot, mFolder[s], mFileName[s]);
}
