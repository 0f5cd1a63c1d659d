#include "shell/Vorlane.h"

#include "engine/Fft.h"

#include <mutex>

namespace {

constexpr int kInitialBlockSize = 64;

} // namespace

Vorlane::Vorlane(const IPlugInstanceInfo& instanceInfo)
  : IPlugAU(instanceInfo, kNumParams, "1-2 2-2", 10, "Vorlane", "", "Tessaly_plugins",
            kVorlaneVersion, kVorlaneUniqueID, kVorlaneMfrID, kInitialBlockSize, false, true,
            false, 0)
{
  InitParameters();
  mGUI = BuildEditor();
  AttachGraphics(mGUI);

  for (int s = 0; s < kNumSlots; ++s)
  {
    mFolder[s].clear();
    mFileName[s].clear();
  }
  mBuffersAllocated = 0;
  for (int s = 0; s < kNumSlots; ++s)
  {
    mSlotSource[s] = 0;
    mHPFOn[s] = 1;
    mLPFOn[s] = 1;
    mAudible[s] = 1;
    mSlotActive[s] = 0;
    mVolumeSmoothed[s] = 1.0;
    mVolume[s] = 1.0;
    mPanGainL[s] = mPanGainR[s] = 1.0;
    mPhaseSign[s] = +1;
    mDelayPos[s] = 0;
    mDelaySamples[s] = 0;
  }
  mGlobalOn = 1;
  mCurrentRate = GetSampleRate();
  mEngineRate = 0.0;
  for (int k = 0; k < kNumLinks; ++k)
    mLink[k] = 0;
  mOutputGain = 0.1;
  mLatencyDirty = 1;
  mLatencySamples = 64.0;
  mBlockPos = 0;

  // Until the first parameter replay these hold what the parameters' defaults give.
  for (int s = 0; s < kNumSlots; ++s)
  {
    mPanValue[s] = 0.5;
    mSoloValue[s] = 0.0;
    mHPFValue[s] = 0.0;
    mLPFValue[s] = 1.0;
    mHPFFreq[s] = 10.0;
    mLPFFreq[s] = 12000.0;
    mUseLeft[s] = 1;
    mUseRight[s] = 0;
    mFileIndex[s] = 0;
    mIRNyquist[s] = 0.0;
  }
  mInputNyquist[0] = mInputNyquist[1] = 0.0;

  SizeEngineForRate(mCurrentRate);
  mBlockSize = kInitialBlockSize;
  mMaxIRSamples = mFFTSize - kInitialBlockSize;
  // The audio path delays by one block plus the delay line's sample.
  SetReportedLatency(static_cast<int>(mBlockSize) + 1);

  mFFTSetup = FftSetup::Create(mLog2FFTSize);
  mIRFFTSetup = FftSetup::Create(mLog2FFTSize);
  VecteursSetup(1);
}

Vorlane::~Vorlane()
{
  CleanVecteurs();
  FftSetup::Destroy(mFFTSetup);
  FftSetup::Destroy(mIRFFTSetup);
}

void Vorlane::PresetsChangedByHost()
{
  IMutexLock lock(mMutex);
  if (GetGUI())
    GetGUI()->SetAllControlsDirty();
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
