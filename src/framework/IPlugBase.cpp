#include "framework/IPlugBase.h"

#include "framework/IGraphics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

IPlugBase::IPlugBase(int nParams, const char* channelIOStr, int nPresets, const char* effectName,
                     const char* productName, const char* mfrName, int vendorVersion, int uniqueID,
                     int mfrID, int latency, bool /*plugDoesMidi*/, bool plugDoesChunks,
                     bool /*plugIsInst*/, int /*nSideChains*/)
  : mParams(static_cast<size_t>(std::max(0, nParams))),
    mPresets(static_cast<size_t>(std::max(0, nPresets))),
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

IPlugBase::~IPlugBase() = default;

void IPlugBase::ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames)
{
  for (int c = 0; c < 2; ++c)
    if (outputs[c] != inputs[c])
      std::memcpy(outputs[c], inputs[c], sizeof(double) * static_cast<size_t>(std::max(0, nFrames)));
}

bool IPlugBase::SerializeParams(ByteChunk* chunk)
{
  IMutexLock lock(mMutex);
  for (const IParam& p : mParams)
    chunk->PutDouble(p.Value());
  return chunk->Size() > 0;
}

int IPlugBase::UnserializeParams(ByteChunk* chunk, int startPos)
{
  IMutexLock lock(mMutex);
  int pos = startPos;
  for (IParam& p : mParams)
  {
    double v = 0.0;
    pos = chunk->GetDouble(&v, pos);
    p.Set(v);
  }
  OnParamReset();
  return pos;
}

void IPlugBase::HostInitialize()
{
  IMutexLock lock(mMutex);
  PruneUninitializedPresets();
  OnParamReset();
}

void IPlugBase::HostProcess(double** inputs, double** outputs, int nFrames)
{
  IMutexLock lock(mMutex);
  if (nFrames <= 0)
    return;
  if (mHostBypassed)
  {
    IPlugBase::ProcessDoubleReplacing(inputs, outputs, nFrames);
    return;
  }
  ProcessDoubleReplacing(inputs, outputs, nFrames);
}

void IPlugBase::HostSetBypassed(bool bypassed)
{
  IMutexLock lock(mMutex);
  mHostBypassed = bypassed;
}

void IPlugBase::HostSetParameter(int paramIdx, double value)
{
  IMutexLock lock(mMutex);
  // A value that is not a number has no place in any range; the parameter keeps its value.
  if (paramIdx < 0 || paramIdx >= NParams() || std::isnan(value))
    return;
  IParam* param = GetParam(paramIdx);
  param->Set(value);
  if (mGraphics)
    mGraphics->SetParameterFromPlug(paramIdx, param->GetNormalized(), true);
  OnParamChange(paramIdx);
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
  if (result != 0)
    SetControlsFromParams();
  return result;
}

void IPlugBase::SetControlsFromParams()
{
  IMutexLock lock(mMutex);
  if (mGraphics)
    for (int i = 0; i < NParams(); ++i)
      mGraphics->SetParameterFromPlug(i, GetParam(i)->GetNormalized(), true);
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
  if (sampleRate > 0.0 && std::isfinite(sampleRate))
    mSampleRate = sampleRate;
}

void IPlugBase::SetParameterFromGUI(int paramIdx, double normalizedValue)
{
  IMutexLock lock(mMutex);
  if (paramIdx < 0 || paramIdx >= NParams())
    return;
  GetParam(paramIdx)->SetNormalized(normalizedValue);
  InformHostOfParamChange(paramIdx, normalizedValue);
  OnParamChange(paramIdx);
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
  mGraphics.reset(graphics);
  if (mGraphics)
    mGraphics->InitializeControlsFromPlug();
}

void IPlugBase::SetReportedLatency(int samples)
{
  IMutexLock lock(mMutex);
  if (samples == mLatency.load(std::memory_order_relaxed))
    return;
  mLatency.store(samples, std::memory_order_relaxed);
  if (mHost)
    mHost->LatencyChanged(samples);
}

void IPlugBase::PruneUninitializedPresets()
{
  mPresets.erase(std::remove_if(mPresets.begin(), mPresets.end(),
                                [](const IPreset& p) { return !p.mInitialized; }),
                 mPresets.end());
}

void IPlugBase::InformHostOfParamChange(int paramIdx, double normalizedValue)
{
  if (mHost)
    mHost->InformHostOfParamChange(paramIdx, normalizedValue);
}
