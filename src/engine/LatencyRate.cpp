// Sizing the engine: the block length m from the Latency setting, the FFT length N and the
// longest delay from the sample rate. Both rebuilds run under the processor mutex; setSampleRate
// runs on the render thread and is the one place where the render path allocates and reads files.
#include "engine/Fft.h"
#include "shell/Vorlane.h"

#include <cmath>
#include <cstdio>

void Vorlane::SizeEngineForRate(double rate)
{
  mLog2FFTSize = rate > 50000.0 ? 12 : 11;
  mFFTSize = int64_t(1) << mLog2FFTSize;
  mHalfFFTSize = mFFTSize / 2;
  // The delay line holds N samples; 5 ms exceeds that only above 819200 Hz. The cap comes
  // before the conversion, which a rate far beyond any integer count would overflow.
  const double longest = std::floor(rate * 0.005);
  mMaxDelaySamples =
    longest < static_cast<double>(mFFTSize) ? static_cast<int64_t>(longest) : mFFTSize;
}

void Vorlane::SetLatency()
{
  IMutexLock lock(mMutex);
  const int64_t m = static_cast<int64_t>(mLatencySamples);
  mBlockSize = m;
  mMaxIRSamples = mFFTSize - m;
  VecteursSetup(0);
  mBlockPos = 0;
  mLatencyDirty = 0;
  // One block in the convolution plus the delay line's one sample.
  SetReportedLatency(static_cast<int>(m) + 1);

  char text[64];
  std::snprintf(text, sizeof(text), "%4.1f ms", 1000.0 * mLatencySamples / GetSampleRate());
  if (mLatencyText)
    mLatencyText->SetTextFromPlug(text);

  // The spectra were cut for the old block length (and maybe the old rate): reload every slot
  // that names a file.
  for (int s = 0; s < kNumSlots; ++s)
  {
    if (mFolder[s].size() > 2 && mFileSelector[s])
    {
      mFileSelector[s]->GetLastSelectedFileForPlug(&mFilePath);
      ReadFile(s + 1, mFilePath);
    }
  }
}

void Vorlane::setSampleRate(float rate)
{
  IMutexLock lock(mMutex);
  const double newRate = static_cast<double>(rate);
  if (newRate != mEngineRate)
  {
    if (mBuffersAllocated > 0)
      CleanVecteurs();
    mEngineRate = newRate;
    mBlockPos = 0;
    const int64_t oldMaxDelay = mMaxDelaySamples;
    SizeEngineForRate(newRate);

    FftSetup::Destroy(mFFTSetup);
    FftSetup::Destroy(mIRFFTSetup);
    mFFTSetup = FftSetup::Create(mLog2FFTSize);
    mIRFFTSetup = FftSetup::Create(mLog2FFTSize);
    VecteursSetup(1);

    for (int s = 0; s < kNumSlots; ++s)
    {
      // Fresh delay lines are silent, so any position inside them serves; one left over from a
      // longer line would read past the new one.
      if (mDelayPos[s] >= mFFTSize)
        mDelayPos[s] = 0;
    }
    // A delay is a time: a project saved at another rate replays its Delay values at the
    // construction rate, so the sample counts are made again for this one.
    if (mMaxDelaySamples != oldMaxDelay)
    {
      for (int s = 0; s < kNumSlots; ++s)
      {
        const double d = static_cast<float>(GetParam(kDelay1 + s)->Value());
        mDelaySamples[s] = static_cast<int64_t>(static_cast<double>(mMaxDelaySamples) * d);
        if (mDelayText[s])
        {
          char text[64];
          std::snprintf(text, sizeof(text), "%d smp", static_cast<int>(mDelaySamples[s]));
          mDelayText[s]->SetTextFromPlug(text);
        }
      }
    }
  }
  SetLatency();
  if (mGUI)
    mGUI->SetAllControlsDirty();
}

void Vorlane::Reset()
{
  // Tails keep ringing through a host reset; taking the lock only waits out a block in progress.
  IMutexLock lock(mMutex);
}
