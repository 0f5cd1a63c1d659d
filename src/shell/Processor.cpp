/*
 * Lets control calls and a render thread change the same processor. A control call holds the
 * plug's mutex through ControlCall, which first takes over the values the render thread has
 * applied. ApplyOnRenderThread changes the render settings at once and posts the value with a
 * count in an atomic. The next control call takes it and acknowledges the count after publishing,
 * which tells BeginRenderCycle whether a publication is older than what it already applied.
 * Activation and restore go the other way: they stage a full set of values for BeginRenderCycle to
 * pick up.
 */
#include "shell/Processor.h"

#include "params/ParamRules.h"
#include "shell/Vorlane.h"

#include <algorithm>
#include <cstring>

const char* FileStatusWords(FileStatus status)
{
  switch (status)
  {
    case FileStatus::None: return "is not chosen";
    case FileStatus::Loaded: return "is loaded";
    case FileStatus::Missing: return "is missing";
    case FileStatus::NotRegularFile: return "is not a regular file";
    case FileStatus::DoesNotLoad: return "does not load";
  }
  // Reached only by a value outside the enum.
  return "does not load";
}

// What the framework's host callbacks say, passed on to the listener.
class Processor::Callbacks : public IHostCallbacks
{
public:
  explicit Callbacks(Processor& owner) : mOwner(owner) {}

  // The value passed in is ignored; the listener gets the parameter's own value, read back from
  // the plug.
  void InformHostOfParamChange(int paramIdx, double) override
  {
    if (mOwner.mListener && paramIdx >= 0 && paramIdx < kNumParams)
      mOwner.mListener->ParamChanged(paramIdx, mOwner.mPlug->GetParam(paramIdx)->Value());
  }
  void LatencyChanged(int samples) override
  {
    if (mOwner.mListener)
      mOwner.mListener->LatencyChanged(samples);
  }
  void ShowMessage(const std::string& line) override
  {
    if (mOwner.mListener)
      mOwner.mListener->Message(line);
  }

private:
  Processor& mOwner;
};

class Processor::ControlCall
{
public:
  explicit ControlCall(Processor& owner) : mOwner(owner)
  {
    mOwner.mPlug->Mutex().Enter();
    mOwner.TakeRenderedValues();
  }
  ~ControlCall()
  {
    // The mutex is still held here, so the listener's FileChanged runs inside it.
    mOwner.TellFileChanges();
    // The outermost release publishes what the call changed; only then is what it took from
    // the render thread acknowledged.
    uint32_t counts[kNumParams];
    // Copied before the release, since another control call may change the taken counts as soon as
    // the mutex is free.
    bool taken[kNumParams];
    for (int i = 0; i < kNumParams; ++i)
    {
      counts[i] = mOwner.mTakenCount[i];
      taken[i] = mOwner.mTakenNow[i];
      mOwner.mTakenNow[i] = false;
    }
    mOwner.mPlug->Mutex().Leave();
    for (int i = 0; i < kNumParams; ++i)
      if (taken[i])
        mOwner.mAcknowledged[i].store(counts[i], std::memory_order_release);
  }
  ControlCall(const ControlCall&) = delete;
  ControlCall& operator=(const ControlCall&) = delete;

private:
  Processor& mOwner;
};

Processor::Processor() : mPlug(MakePlug()), mCallbacks(std::make_unique<Callbacks>(*this))
{
  if (mPlug)
    mPlug->SetHostCallbacks(mCallbacks.get());
}

Processor::~Processor()
{
  // Detached first, so nothing the plug does while being destroyed reaches the callbacks.
  if (mPlug)
    mPlug->SetHostCallbacks(nullptr);
}

bool Processor::Ok() const
{
  return mPlug != nullptr;
}

void Processor::SetListener(ProcessorListener* listener)
{
  IMutexLock lock(mPlug->Mutex());
  mListener = listener;
}

double Processor::Param(int paramIdx)
{
  ControlCall call(*this);
  return paramIdx >= 0 && paramIdx < kNumParams ? mPlug->GetParam(paramIdx)->Value() : 0.0;
}

void Processor::SetParam(int paramIdx, double value)
{
  ControlCall call(*this);
  mPlug->HostSetParameter(paramIdx, value);
}

SlotFileInfo Processor::ChooseFile(int slot, const std::string& path)
{
  ControlCall call(*this);
  if (slot < 0 || slot >= kNumSlots)
    return SlotFileInfo();
  mPlug->HostChooseFile(kFileSelector1 + slot, path);
  return mPlug->LastLoad(slot);
}

void Processor::ClearFile(int slot)
{
  ControlCall call(*this);
  if (slot >= 0 && slot < kNumSlots)
    mPlug->DropFile(slot + 1);
}

SlotFileInfo Processor::File(int slot)
{
  ControlCall call(*this);
  return slot >= 0 && slot < kNumSlots ? mPlug->FileOfSlot(slot) : SlotFileInfo();
}

std::string Processor::RefusedFor(int slot)
{
  ControlCall call(*this);
  return slot >= 0 && slot < kNumSlots ? mPlug->RefusedFor(slot) : std::string();
}

std::vector<uint8_t> Processor::SaveState()
{
  ControlCall call(*this);
  ByteChunk chunk;
  mPlug->HostGetState(&chunk);
  return chunk.Bytes();
}

bool Processor::RestoreState(const std::vector<uint8_t>& bytes)
{
  ControlCall call(*this);
  ByteChunk chunk(bytes.data(), static_cast<int>(bytes.size()));
  // A refused state stages nothing, so the render thread keeps the values it has.
  if (mPlug->HostSetState(&chunk) <= 0)
    return false;
  StageRenderValues();
  return true;
}

ClassInfo Processor::SaveClassInfo()
{
  ControlCall call(*this);
  return mPlug->HostGetClassInfo();
}

int Processor::RestoreClassInfo(const ClassInfo& info)
{
  ControlCall call(*this);
  const int result = mPlug->HostSetClassInfo(info);
  // Zero is success here, while HostSetState reports success with a positive result.
  if (result == 0)
    StageRenderValues();
  return result;
}

int32_t Processor::UniqueID()
{
  return kVorlaneUniqueID;
}

int32_t Processor::MfrID()
{
  return kVorlaneMfrID;
}

void Processor::Activate(double rate, int maxBlockFrames)
{
  ControlCall call(*this);
  mPlug->HostActivate(rate, maxBlockFrames);
  if (!mInitialised)
  {
    // As a host opens an effect: the stream format first, then the parameters' replay.
    mPlug->HostInitialize();
    mInitialised = true;
  }
  else if (mProcessed.exchange(false, std::memory_order_relaxed))
  {
    // Nothing of what sounded before may ring on. An activation before any audio finds the
    // processor as it was made, as an offline host's does.
    mPlug->ResetHistories();
  }
  // Stored before the staging flag is released, so a render cycle that sees the flag also sees
  // this delay length.
  mRenderMaxDelay.store(mPlug->MaxDelaySamples(), std::memory_order_relaxed);
  StageRenderValues();
}

double Processor::Rate()
{
  ControlCall call(*this);
  return mPlug->GetSampleRate();
}

void Processor::Process(double** inputs, double** outputs, int n)
{
  // Tested before it is written, so the shared flag is stored once after an activation and not on
  // every block.
  if (n > 0 && !mProcessed.load(std::memory_order_relaxed))
    mProcessed.store(true, std::memory_order_relaxed);
  mPlug->HostProcess(inputs, outputs, n);
}

int Processor::Latency() const
{
  return mPlug->GetLatency();
}

void Processor::WaitForPendingLoads()
{
  ControlCall call(*this);
  mPlug->HostWaitForPendingLoads();
}

void Processor::BeginRenderCycle()
{
  // The acknowledgements first: a publication made before one of them is taken just below.
  uint32_t acknowledged[kNumParams];
  for (int i = 0; i < kNumParams; ++i)
    acknowledged[i] = mAcknowledged[i].load(std::memory_order_acquire);
  if (mValuesStaged.exchange(false, std::memory_order_acq_rel))
  {
    // The staged set replaces all render values. Its acknowledgements are marked as seen, so the
    // loop below does not apply anything again on their account.
    for (int i = 0; i < kNumParams; ++i)
    {
      mRenderValues[i] = mStagedValues[i].load(std::memory_order_relaxed);
      mAckSeen[i] = acknowledged[i];
    }
  }
  mPlug->TakePublished();
  for (int i = 0; i < kNumParams; ++i)
  {
    if (acknowledged[i] == mAckSeen[i])
      continue;
    // Say changes 5 and 6 were applied here and the control side has taken only 5: 5 differs from
    // the render count 6, so the value of change 6 is applied again over the published settings.
    // An acknowledgement of 6 needs nothing, since that publication already includes the newest
    // change.
    mAckSeen[i] = acknowledged[i];
    // The control side published an older value than the newest one applied here.
    if (acknowledged[i] != mRenderCount[i])
      ApplyControl(i, mRenderValues, mRenderMaxDelay.load(std::memory_order_relaxed),
                   &mPlug->RenderSettings());
  }
}

void Processor::ApplyOnRenderThread(int paramIdx, double value)
{
  // Only a NaN differs from itself; it would pass through the min and max below unchanged.
  if (!IsRenderControl(paramIdx) || value != value)
    return;
  // Limited to the range, as the processor's parameter limits a host's value.
  const ParamSpec& entry = GetParamSpec(paramIdx);
  value = std::min(std::max(value, entry.min), entry.max);
  mRenderValues[paramIdx] = value;
  ApplyControl(paramIdx, mRenderValues, mRenderMaxDelay.load(std::memory_order_relaxed),
               &mPlug->RenderSettings());
  // The count skips 0 when it wraps: after 4294967295 comes 1.
  uint32_t count = ++mRenderCount[paramIdx];
  if (count == 0)
    count = ++mRenderCount[paramIdx];
  const float v = static_cast<float>(value);
  uint32_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  // Count and value share one 64-bit word, so a reader cannot pair one change's count with
  // another's value. Change 3 to 1.0 is stored as 0x000000033F800000.
  mRendered[paramIdx].store(uint64_t(count) << 32 | bits, std::memory_order_release);
}

// Records a value without applying it or posting it to the control side; later ApplyControl calls
// on the render thread see it, as they are given the whole array.
void Processor::NoteOnRenderThread(int paramIdx, double value)
{
  if (paramIdx >= 0 && paramIdx < kNumParams && value == value)
    mRenderValues[paramIdx] = value;
}

// Runs with the mutex held. Several render changes of one parameter between two control calls
// arrive as the last one alone, because each post overwrites the one before.
void Processor::TakeRenderedValues()
{
  for (int i = 0; i < kNumParams; ++i)
  {
    const uint64_t r = mRendered[i].load(std::memory_order_acquire);
    const uint32_t count = static_cast<uint32_t>(r >> 32);
    // Counts are compared, not values, so setting the same value again is still taken and
    // acknowledged.
    if (count == mTakenCount[i])
      continue;
    mTakenCount[i] = count;
    mTakenNow[i] = true;
    const uint32_t bits = static_cast<uint32_t>(r);
    float v = 0.0f;
    std::memcpy(&v, &bits, sizeof v);
    mPlug->TakeRenderedValue(i, v);
  }
}

void Processor::StageRenderValues()
{
  // Mutex held: what the render thread applied before this (an activation or a restore) is
  // replaced by the processor's values.
  for (int i = 0; i < kNumParams; ++i)
  {
    mStagedValues[i].store(mPlug->GetParam(i)->Value(), std::memory_order_relaxed);
    // Marking the count as taken without passing its value on keeps the next control call from
    // bringing the replaced value back.
    mTakenCount[i] = static_cast<uint32_t>(mRendered[i].load(std::memory_order_acquire) >> 32);
    mTakenNow[i] = true;
  }
  // The release pairs with the exchange in BeginRenderCycle: whoever sees the flag sees all staged
  // values.
  mValuesStaged.store(true, std::memory_order_release);
}

void Processor::TellFileChanges()
{
  for (int s = 0; s < kNumSlots; ++s)
  {
    const std::string path = mPlug->FileOfSlot(s).path;
    if (path == mToldPaths[s])
      continue;
    // Remembered even without a listener, so one set later is not told of changes made before it.
    mToldPaths[s] = path;
    if (mListener)
      mListener->FileChanged(s, path);
  }
}

IEditorDelegate* Processor::EditorDelegate()
{
  return mPlug.get();
}

void Processor::AttachEditor(IGraphics* editor)
{
  mPlug->AttachGraphics(editor);
}

IGraphics* Processor::Editor()
{
  return mPlug->GetGUI();
}
