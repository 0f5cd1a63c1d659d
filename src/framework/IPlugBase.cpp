/*
 * Keeps each parameter in two places, its value in mParams and the normalised value its control
 * shows in mControlValues, and carries changes between host, editor and processor.
 * HostSetParameter updates both and then calls OnParamChange; SetParameterFromGUI does the same
 * for the editor and also informs the host. SetParameterFromPlug moves the control alone. Locked
 * methods call other locked methods, so mMutex has to allow the same thread to take it again.
 * Rendering takes no lock and learns of a bypass through an atomic flag.
 */
#include "framework/IPlugBase.h"

#include "framework/IGraphics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Negative counts become zero and null strings become empty. Control values start at 0.0 whatever
// the parameters hold, until InitializeControlValues copies them over.
IPlugBase::IPlugBase(int nParams, const char* channelIOStr, int nPresets, const char* effectName,
                     const char* productName, const char* mfrName, int vendorVersion, int uniqueID,
                     int mfrID, int latency, bool plugDoesChunks)
  : mParams(static_cast<size_t>(std::max(0, nParams))),
    mControlValues(static_cast<size_t>(std::max(0, nParams)), 0.0),
    mNPresets(std::max(0, nPresets)),
    mLatency(latency),
    mEffectName(effectName ? effectName : ""),
    mProductName(productName ? productName : ""),
    mMfrName(mfrName ? mfrName : ""),
    mChannelIO(channelIOStr ? channelIOStr : ""),
    mVersion(vendorVersion),
    mUniqueID(uniqueID),
    mMfrID(mfrID),
    mStateChunks(plugDoesChunks)
{
}

// The editor goes first: its controls point at this processor.
IPlugBase::~IPlugBase()
{
  mGraphics.reset();
  mGraphicsShown = nullptr;
}

void IPlugBase::ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames)
{
  // A channel processed in place already holds its output, and memcpy must not be given
  // overlapping ranges, so equal pointers are skipped.
  for (int c = 0; c < 2; ++c)
    if (outputs[c] != inputs[c])
      std::memcpy(outputs[c], inputs[c], sizeof(double) * static_cast<size_t>(std::max(0, nFrames)));
}

bool IPlugBase::SerializeParams(ByteChunk* chunk)
{
  IMutexLock lock(mMutex);
  for (const IParam& p : mParams)
    chunk->PutDouble(p.Value());
  // This tests the whole chunk, so bytes written before the call count too; no parameters and an
  // empty chunk give false.
  return chunk->Size() > 0;
}

int IPlugBase::UnserializeParams(ByteChunk* chunk, int startPos)
{
  IMutexLock lock(mMutex);
  int pos = startPos;
  // The values carry no index or name. Each read starts where the last one ended, so the parameter
  // order must match the one SerializeParams wrote.
  for (IParam& p : mParams)
  {
    double v = 0.0;
    pos = chunk->GetDouble(&v, pos);
    p.Set(v);
  }
  // Runs after the loop so that every OnParamChange sees the complete restored set, not a mix of
  // old and new values. The controls are not moved here; HostSetState does that.
  OnParamReset();
  return pos;
}

void IPlugBase::HostInitialize()
{
  IMutexLock lock(mMutex);
  mNPresets = 0;
  OnParamReset();
}

void IPlugBase::HostActivate(double sampleRate, int maxBlockFrames)
{
  IMutexLock lock(mMutex);
  // Stored before the rate, so that OnSampleRateChange already sees the new length. Zero or a
  // negative length keeps the earlier one.
  if (maxBlockFrames > 0)
    mMaxBlockFrames = maxBlockFrames;
  HostSetSampleRate(sampleRate);
}

void IPlugBase::HostProcess(double** inputs, double** outputs, int nFrames)
{
  if (nFrames <= 0)
    return;
  if (mHostBypassed.load(std::memory_order_acquire))
  {
    // The qualified name skips virtual dispatch, so the plain copy runs even when the processor
    // overrides this method.
    IPlugBase::ProcessDoubleReplacing(inputs, outputs, nFrames);
    return;
  }
  ProcessDoubleReplacing(inputs, outputs, nFrames);
}

void IPlugBase::HostSetBypassed(bool bypassed)
{
  mHostBypassed.store(bypassed, std::memory_order_release);
}

void IPlugBase::HostSetParameter(int paramIdx, double value)
{
  IMutexLock lock(mMutex);
  // A value that is not a number has no place in any range; the parameter keeps its value.
  if (paramIdx < 0 || paramIdx >= NParams() || std::isnan(value))
    return;
  IParam* param = GetParam(paramIdx);
  param->Set(value);
  // The control takes what the parameter holds after Set, which may differ from the value passed
  // in. The host is not informed of a change it made itself.
  SetParameterFromPlug(paramIdx, param->GetNormalized(), true);
  OnParamChange(paramIdx);
}

void IPlugBase::HostChooseFile(int paramIdx, const std::string& path)
{
  IMutexLock lock(mMutex);
  if (paramIdx < 0 || paramIdx >= NParams())
    return;
  // The path goes first, so the processor has it by the time SetParameterFromGUI triggers
  // OnParamChange.
  OnFileChosen(paramIdx, path);
  // Chosen or cancelled, the parameter flips so that the processor looks at the selection.
  double value = GetControlValue(paramIdx) + 1.0;
  // A control at 0.0 goes to 1.0 and stays there; one at 1.0 reaches 2.0 and wraps to 0.0.
  if (value > 1.0)
    value = 0.0;
  // Both calls are needed: this one moves the open editor's control, the next sets the parameter
  // and tells the host and the processor.
  SetParameterFromPlug(paramIdx, value, true);
  SetParameterFromGUI(paramIdx, value);
}

void IPlugBase::FileChosenFromGUI(int paramIdx, const std::string& path)
{
  HostChooseFile(paramIdx, path);
}

void IPlugBase::HostGetState(ByteChunk* chunk)
{
  IMutexLock lock(mMutex);
  SerializeState(chunk);
}

int IPlugBase::HostSetState(ByteChunk* chunk)
{
  IMutexLock lock(mMutex);
  const int result = UnserializeState(chunk, 0);
  // Only 0 leaves the controls alone. After a failed read (-1) they still follow, since some
  // parameters may already have changed.
  if (result != 0)
    SetControlsFromParams();
  return result;
}

void IPlugBase::SetControlsFromParams()
{
  IMutexLock lock(mMutex);
  for (int i = 0; i < NParams(); ++i)
    SetParameterFromPlug(i, GetParam(i)->GetNormalized(), true);
}

void IPlugBase::HostReset()
{
  IMutexLock lock(mMutex);
  Reset();
}

void IPlugBase::HostSetSampleRate(double sampleRate)
{
  IMutexLock lock(mMutex);
  // The engine sizes its delay line and FFT from the rate, which only a real rate can give.
  if (!(sampleRate > 0.0 && std::isfinite(sampleRate)))
    return;
  mSampleRate = sampleRate;
  // Called even when the rate equals the previous one, so each activation with a usable rate
  // reaches the processor.
  OnSampleRateChange();
}

void IPlugBase::HostWaitForPendingLoads()
{
  // Taking the lock is the whole wait; it is released at once as the scope ends.
  IMutexLock lock(mMutex);
}

void IPlugBase::SetParameterFromGUI(int paramIdx, double normalizedValue)
{
  IMutexLock lock(mMutex);
  if (paramIdx < 0 || paramIdx >= NParams())
    return;
  mControlValues[static_cast<size_t>(paramIdx)] = normalizedValue;
  // Set before the two calls below, so that both the host and OnParamChange find the new value in
  // place.
  GetParam(paramIdx)->SetNormalized(normalizedValue);
  InformHostOfParamChange(paramIdx, normalizedValue);
  OnParamChange(paramIdx);
}

void IPlugBase::BeginInformHostOfParamChange(int paramIdx)
{
  if (mHost)
    mHost->BeginInformHostOfParamChange(paramIdx);
}

void IPlugBase::EndInformHostOfParamChange(int paramIdx)
{
  if (mHost)
    mHost->EndInformHostOfParamChange(paramIdx);
}

double IPlugBase::EditorControlValue(int paramIdx) const
{
  return GetControlValue(paramIdx);
}

double IPlugBase::GetControlValue(int paramIdx) const
{
  if (paramIdx < 0 || paramIdx >= NParams())
    return 0.0;
  return mControlValues[static_cast<size_t>(paramIdx)];
}

void IPlugBase::SetParameterFromPlug(int paramIdx, double value, bool normalized)
{
  IMutexLock lock(mMutex);
  if (paramIdx < 0 || paramIdx >= NParams())
    return;
  const double v = normalized ? value : GetParam(paramIdx)->GetNormalized(value);
  // Only the control's value changes. A caller that wants the parameter to follow has to set it
  // separately.
  mControlValues[static_cast<size_t>(paramIdx)] = v;
  if (mGraphics)
    mGraphics->SetParameterFromPlug(paramIdx, v, true);
}

void IPlugBase::SetControlFromUserInput(int paramIdx, double normalizedValue)
{
  IMutexLock lock(mMutex);
  // Compared first, because SetParameterFromPlug overwrites the stored value. That value is also
  // updated before OnParamChange runs, so a processor that repeats the same move from there stops
  // here instead of recursing.
  if (GetControlValue(paramIdx) == normalizedValue)
    return;
  SetParameterFromPlug(paramIdx, normalizedValue, true);
  SetParameterFromGUI(paramIdx, normalizedValue);
}

void IPlugBase::PushControl(int paramIdx)
{
  IMutexLock lock(mMutex);
  SetParameterFromGUI(paramIdx, GetControlValue(paramIdx));
}

void IPlugBase::InitializeControlValues()
{
  for (int i = 0; i < NParams(); ++i)
    mControlValues[static_cast<size_t>(i)] = GetParam(i)->GetNormalized();
}

void IPlugBase::OnParamReset()
{
  IMutexLock lock(mMutex);
  for (int i = 0; i < NParams(); ++i)
    OnParamChange(i);
}

void IPlugBase::AttachGraphics(IGraphics* graphics)
{
  IMutexLock lock(mMutex);
  // Only the class's layout is needed here, not its code: a processor linked without the
  // drawing library still builds.
  mGraphics.reset(graphics);
  // The same object under two types: mGraphics owns it and this is what GetGUI() returns. Both
  // must change together, or GetGUI() would hand out a destroyed editor.
  mGraphicsShown = graphics;
  if (!mGraphics)
    return;
  mGraphics->InitializeControlsFromPlug();
  OnGUIOpen();
}

void IPlugBase::SetEditorText(int textId, const char* text)
{
  if (mGraphics)
    mGraphics->SetTextFromPlug(textId, text);
}

void IPlugBase::RedrawEditor()
{
  if (mGraphics)
    mGraphics->SetAllControlsDirty();
}

void IPlugBase::SetReportedLatency(int samples)
{
  IMutexLock lock(mMutex);
  if (samples == mLatency.load(std::memory_order_relaxed))
    return;
  // Stored before the callback, so a host that calls GetLatency() inside LatencyChanged reads the
  // new value.
  mLatency.store(samples, std::memory_order_relaxed);
  if (mHost)
    mHost->LatencyChanged(samples);
}

void IPlugBase::ShowMessage(const std::string& line)
{
  if (mHost)
    mHost->ShowMessage(line);
}

void IPlugBase::InformHostOfParamChange(int paramIdx, double normalizedValue)
{
  if (mHost)
    mHost->InformHostOfParamChange(paramIdx, normalizedValue);
}
