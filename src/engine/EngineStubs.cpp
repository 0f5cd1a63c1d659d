// Temporary: engine entry points until the engine lands. Delete when implementing them.
#include "engine/Fft.h"
#include "shell/Vorlane.h"

#include <cmath>

void Vorlane::SizeEngineForRate(double rate)
{
  // Rounds down to whole samples: 44100 gives 220, not 220.5.
  mMaxDelaySamples = static_cast<int64_t>(std::floor(rate * 0.005));
  // Exactly 50000 still takes 11, so 2048 points; 96000 takes 12, so 4096.
  mLog2FFTSize = rate > 50000.0 ? 12 : 11;
  mFFTSize = int64_t(1) << mLog2FFTSize;
  mHalfFFTSize = mFFTSize / 2;
}

void Vorlane::VecteursSetup(int allocate)
{
  if (allocate > 0)
    mBuffersAllocated = 1;
  // Needs mFFTSize set first. Forward doubles its bins and Inverse is unnormalised, so a round
  // trip gains 2n.
  mIFFTScale = 1.0 / static_cast<double>(2 * mFFTSize);
}

void Vorlane::CleanVecteurs() {}
void Vorlane::SetLatency() {}
void Vorlane::setSampleRate(float) {}
void Vorlane::Reset() {}

void Vorlane::ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames)
{
  IPlugBase::ProcessDoubleReplacing(inputs, outputs, nFrames);
}

