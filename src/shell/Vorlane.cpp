#include "shell/Vorlane.h"

#include "irfiles/LoadIR.h"
#include "shell/RestoreLoads.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kInitialBlockSize = 64;
constexpr int kTextCount = kSlotTextLines * kNumSlots + 2;
// A slot names a file once its folder text is longer than two characters; shorter ones are left
// alone when a new block length or rate reloads the slots.
constexpr size_t kShortestFolder = 2;

// Why a file that did not load did not, told by what the file system says of its name first:
// a reader that refused a folder or an empty file is right, but says less than the truth.
FileStatus StatusOfUnloadedFile(const std::string& path, IRLoadStatus loadStatus,
                                const std::string& readerReason, std::string* reason)
{
  reason->clear();
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
  {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR)
      return FileStatus::Missing;
    if (error == ELOOP)
      *reason = "its symbolic links go round in a loop";
    else if (error == EACCES)
      *reason = "it may not be read";
    else if (error == ENAMETOOLONG)
      *reason = "its name is longer than the file system takes";
    else
      *reason = std::strerror(error);
    return FileStatus::DoesNotLoad;
  }
  if (!S_ISREG(st.st_mode))
    return FileStatus::NotRegularFile;
  if (loadStatus == IRLoadStatus::Missing)
    return FileStatus::Missing;
  if (st.st_size == 0)
    *reason = "the file is empty";
  else if (access(path.c_str(), R_OK) != 0)
    *reason = "it may not be read";
  else
    *reason = readerReason;
  return FileStatus::DoesNotLoad;
}

} // namespace

Vorlane::Vorlane(const IPlugInstanceInfo& instanceInfo)
  : IPlugAU(instanceInfo, kNumParams, "1-2 2-2", 10, "Vorlane", "", "Tessaly_plugins",
            kVorlaneVersion, kVorlaneUniqueID, kVorlaneMfrID, kInitialBlockSize, true)
{
  InitParameters();
  InitializeControlValues();
  mTexts.resize(kTextCount);
  for (int l = 0; l <= static_cast<int>(TextLine::Latency); ++l)
  {
    const TextLine line = static_cast<TextLine>(l);
    const int count = l < kSlotTextLines ? kNumSlots : 1;
    for (int s = 0; s < count; ++s)
      mTexts[static_cast<size_t>(TextId(line, s))] = InitialText(line);
  }
  mEngine.EditSettings().hostRate = GetSampleRate();
  SizeForRate(GetSampleRate());
  // The audio path delays by one block plus the delay line's sample.
  SetReportedLatency(kInitialBlockSize + 1);
  // What a hold of the processor mutex changed reaches the render thread in one step.
  mMutex.SetReleaseHook([this] { mEngine.Publish(); });
}

Vorlane::~Vorlane()
{
  mMutex.SetReleaseHook(nullptr);
}

const std::string& Vorlane::Text(TextLine line, int slot) const
{
  return mTexts[static_cast<size_t>(TextId(line, slot))];
}

void Vorlane::ShowText(TextLine line, int slot, const std::string& text)
{
  const int id = TextId(line, slot);
  mTexts[static_cast<size_t>(id)] = text;
  SetEditorText(id, text.c_str());
}

void Vorlane::OnGUIOpen()
{
  IMutexLock lock(mMutex);
  for (int id = 0; id < static_cast<int>(mTexts.size()); ++id)
    SetEditorText(id, mTexts[static_cast<size_t>(id)].c_str());
}

void Vorlane::PresetsChangedByHost()
{
  IMutexLock lock(mMutex);
  RedrawEditor();
}

void Vorlane::ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames)
{
  mEngine.Process(inputs[0], inputs[1], outputs[0], outputs[1], nFrames);
}

void Vorlane::Reset()
{
  // Tails keep ringing through a host reset.
}

EngineSettings& Vorlane::RenderSettings()
{
  return mEngine.RenderSettings();
}

void Vorlane::ResetHistories()
{
  IMutexLock lock(mMutex);
  mEngine.ResetHistories();
}

void Vorlane::TakeRenderedValue(int paramIdx, double value)
{
  IMutexLock lock(mMutex);
  if (paramIdx < 0 || paramIdx >= kNumParams || std::isnan(value))
    return;
  IParam* param = GetParam(paramIdx);
  param->Set(value);
  SetParameterFromPlug(paramIdx, param->GetNormalized(), true);
  // The staged settings take the value too, so that what the control side publishes later is
  // measured against what runs.
  OnParamChange(paramIdx);
}

void Vorlane::TakePublished()
{
  mEngine.Process(nullptr, nullptr, nullptr, nullptr, 0);
}

// ---- Rate and block length ------------------------------------------------------------------

void Vorlane::SizeForRate(double rate)
{
  mFFTSize = FftSizeForRate(rate);
  mMaxDelaySamples = LongestDelay(rate, mFFTSize);
}

void Vorlane::OnSampleRateChange()
{
  IMutexLock lock(mMutex);
  mEngine.EditSettings().hostRate = GetSampleRate();
  // The engine is built for the rate as a float; comparing at that precision keeps a host rate
  // that a float cannot hold (44100.1 Hz) from rebuilding again for the same float.
  const float rate = static_cast<float>(GetSampleRate());
  if (static_cast<double>(rate) != mEngineRate)
    setSampleRate(rate);
}

void Vorlane::setSampleRate(float rate)
{
  IMutexLock lock(mMutex);
  const double newRate = static_cast<double>(rate);
  bool newEpoch = false;
  if (newRate != mEngineRate)
  {
    mEngineRate = newRate;
    newEpoch = true;
    const int64_t oldMaxDelay = mMaxDelaySamples;
    SizeForRate(newRate);
    // A delay is a time: a project saved at another rate replays its Delay values at the
    // construction rate, so the sample counts are made again for this one.
    if (mMaxDelaySamples != oldMaxDelay)
    {
      for (int s = 0; s < kNumSlots; ++s)
      {
        const double d = static_cast<float>(GetParam(kDelay1 + s)->Value());
        const int64_t samples = static_cast<int64_t>(static_cast<double>(mMaxDelaySamples) * d);
        mEngine.EditSettings().slots[s].delaySamples = samples;
        ShowText(TextLine::Delay, s, DelayText(samples));
      }
    }
  }
  SetLatency(newEpoch);
  RedrawEditor();
}

void Vorlane::SetLatency(bool newEpoch)
{
  IMutexLock lock(mMutex);
  EngineLayout layout = mEngine.StagedLayout();
  layout.fftSize = mFFTSize;
  layout.blockSize = static_cast<int>(mLatencySamples);
  mEngine.Prepare(layout, newEpoch);
  // One block in the convolution plus the delay line's one sample.
  SetReportedLatency(layout.blockSize + 1);
  ShowText(TextLine::Latency, 0, LatencyText(mLatencySamples, GetSampleRate()));

  // The spectra were cut for the old block length (and maybe the old rate): reload every slot
  // that names a file.
  for (int s = 0; s < kNumSlots; ++s)
    if (mFolder[s].size() > kShortestFolder)
    {
      const std::string path = mSelectedFile[s];
      ReadFile(s + 1, path);
    }
}

// ---- IR files -------------------------------------------------------------------------------

void Vorlane::ReadFile(int slot, const std::string& path)
{
  IMutexLock lock(mMutex);
  if (slot < 1 || slot > kNumSlots)
    return;
  const int s = slot - 1;
  mRefusedFor[s].clear();
  mLastLoad[s] = SlotFileInfo();
  mLastLoad[s].path = path;

  if (path.empty())
  {
    // The slot forgets its file but goes on sounding with the IR it has (a cancelled dialog;
    // DropFile silences it as well).
    mFileStatus[s] = FileStatus::None;
    mFileReason[s].clear();
    ShowText(TextLine::Folder, s, "");
    ShowText(TextLine::FileName, s, "");
    mFolder[s].clear();
    mFileName[s].clear();
    EntryList(slot, mFolder[s], mFileName[s]);
    return;
  }

  const EngineLayout& layout = mEngine.StagedLayout();
  const double rate = Settings().hostRate;
  IRSamples fresh;
  const IRSamples* samples = &fresh;
  if (mRestoreLoads)
  {
    char key[64];
    std::snprintf(key, sizeof key, "%.17g %d ", rate, layout.fftSize);
    auto found = mRestoreLoads->find(key + path);
    if (found == mRestoreLoads->end())
      found = mRestoreLoads->emplace(key + path, ReadIRSamples(path, rate, layout.fftSize)).first;
    samples = &found->second;
  }
  else
  {
    fresh = ReadIRSamples(path, rate, layout.fftSize);
  }
  for (const std::string& line : samples->messages)
    ShowMessage(line);

  std::string why = samples->reason;
  std::unique_ptr<IRSpectrum> spectrum;
  if (samples->status == IRLoadStatus::Loaded)
    spectrum = MakeIRSpectrum(*samples, layout.fftSize, layout.MaxIRSamples(), &why);
  if (!spectrum)
  {
    // Refused for what it holds (no sound, values that are not finite) rather than by the reader.
    if (samples->status == IRLoadStatus::Loaded)
      mRefusedFor[s] = why;
    FailedLoad(s, path, samples->status, why);
    return;
  }
  mEngine.InstallIR(s, std::move(spectrum));
  mFileStatus[s] = FileStatus::Loaded;
  mFileReason[s].clear();
  mFileLength[s] = {samples->fileFrames, samples->fileRate, IRStart(*samples),
                    KeptIRLength(*samples, layout.MaxIRSamples())};

  const std::string folder = samples->folder;
  const std::string name = samples->name;
  ShowText(TextLine::Folder, s, FolderText(folder));
  mFolder[s] = folder;
  mFileName[s] = name;
  ShowText(TextLine::FileName, s, FileNameText(name));
  EntryList(slot, mFolder[s], mFileName[s]);
  mLastLoad[s] = FileOfSlot(s);
}

void Vorlane::DropFile(int slot)
{
  IMutexLock lock(mMutex);
  if (slot < 1 || slot > kNumSlots)
    return;
  const int s = slot - 1;
  ReadFile(slot, std::string());
  // Faded out where it sounds, as any change of IR is.
  mEngine.InstallIR(s, nullptr);
  mFileLength[s] = FileLength();
  mSelectedFile[s].clear();
  // Nothing to step through: Previous and Next wait for a file.
  mFileList[s].clear();
  mFileIndex[s] = 0;
}

void Vorlane::FailedLoad(int s, const std::string& path, IRLoadStatus loadStatus,
                         const std::string& readerReason)
{
  SlotFileInfo& tried = mLastLoad[s];
  tried.status = StatusOfUnloadedFile(path, loadStatus, readerReason, &tried.reason);
  // A failed choice of another file leaves the slot as it was: its file, that file's status,
  // its switch. When the slot's own file fails (a restore, a step, a link, a reload) the slot
  // keeps naming it, with this status, plays nothing (what it played was another file's, or is
  // gone from the disk), and is switched off the way a click on its on switch would, so the
  // host hears of it too.
  if (mFolder[s] + mFileName[s] != path)
    return;
  mFileStatus[s] = tried.status;
  mFileReason[s] = tried.reason;
  mEngine.InstallIR(s, nullptr);
  mFileLength[s] = FileLength();
  SetParameterFromPlug(kBypass1 + s, 0.0, false);
  PushControl(kBypass1 + s);
}

SlotFileInfo Vorlane::LastLoad(int s) const
{
  return mLastLoad[s];
}

std::string Vorlane::RefusedFor(int s) const
{
  return mRefusedFor[s];
}

SlotFileInfo Vorlane::FileOfSlot(int s) const
{
  SlotFileInfo file;
  file.path = mFolder[s] + mFileName[s];
  file.status = file.path.empty() ? FileStatus::None : mFileStatus[s];
  file.reason = mFileReason[s];
  if (file.status == FileStatus::Loaded)
  {
    file.fileFrames = mFileLength[s].fileFrames;
    file.fileRate = mFileLength[s].fileRate;
    file.soundStart = mFileLength[s].soundStart;
    file.keptSamples = mFileLength[s].keptSamples;
  }
  return file;
}

void Vorlane::EntryList(int slot, const std::string& folder, const std::string& current)
{
  IMutexLock lock(mMutex);
  if (slot < 1 || slot > kNumSlots)
    return;
  const int s = slot - 1;
  int index = mFileIndex[s];
  std::vector<std::string> list;
  if (!ListWavFiles(folder, current, &list, &index))
    return;
  mFileList[s] = std::move(list);
  mFileIndex[s] = index;
}

void Vorlane::OnFileChosen(int paramIdx, const std::string& path)
{
  IMutexLock lock(mMutex);
  if (paramIdx >= kFileSelector1 && paramIdx <= kFileSelector6)
    mSelectedFile[paramIdx - kFileSelector1] = path;
}

Vorlane* MakePlug()
{
  // Instances are never constructed at the same time.
  static IMutex sMutex;
  IMutexLock lock(sMutex);
  IPlugInstanceInfo info;
  info.mBundleID = "org.vorlane.Vorlane";
  info.mCocoaViewFactoryClassName = "Vorlane_View";
  return new Vorlane(info);
}
