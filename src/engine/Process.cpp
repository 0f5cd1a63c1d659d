// Block processing: every frame mixes the six slots' delayed outputs and collects the input into a
// block of m samples; the frame that completes a block convolves it with every active slot's IR.
//
// Real-time contract: nothing here allocates, opens a file or takes a lock other than the
// processor mutex. The only exceptions are the rebuilds at the top of a call (a pending latency
// change, a new host rate), which remake buffers and reread IR files.
#include "engine/Fft.h"
#include "shell/Vorlane.h"

namespace {

constexpr double kFilterQ = 0.7;

// The convolution of one completed block. Its cost comes in bursts: one forward transform per
// input channel that an active slot uses, one inverse per active slot.
void RunBlockStep(Vorlane& p)
{
  int64_t active = 0, usesLeft = 0, usesRight = 0;
  for (int s = 0; s < kNumSlots; ++s)
  {
    active += p.mSlotActive[s];
    usesLeft += p.mSlotActive[s] * p.mUseLeft[s];
    usesRight += p.mSlotActive[s] * p.mUseRight[s];
  }
  // Idle slots keep what their outputs hold (silence once switched off).
  if (active == 0)
    return;

  const int64_t n = p.mFFTSize;
  const int64_t half = p.mHalfFFTSize;
  const int64_t m = p.mBlockSize;

  // Forward transforms, shared by every slot on the same channel. The Nyquist term is kept apart
  // so that element 0 multiplies as the plain DC product.
  const bool transform[2] = {usesLeft > 0, usesRight > 0};
  for (int ch = 0; ch < 2; ++ch)
  {
    if (!transform[ch])
      continue;
    p.mFFTSetup->Forward(p.mInputBlock[ch], &p.mInputSpectrum[ch]);
    p.mInputNyquist[ch] = p.mInputSpectrum[ch].imagp[0];
    p.mInputSpectrum[ch].imagp[0] = 0.0;
  }

  for (int s = 0; s < kNumSlots; ++s)
  {
    if (p.mSlotActive[s] <= 0)
      continue;
    const int64_t source = p.mSlotSource[s];

    // Complex product with the IR spectrum, then the Nyquist product in element 0.
    if (source == 1 || source == 2)
    {
      const int ch = static_cast<int>(source) - 1;
      const double* xr = p.mInputSpectrum[ch].realp;
      const double* xi = p.mInputSpectrum[ch].imagp;
      const double* hr = p.mIRSpectrum[s].realp;
      const double* hi = p.mIRSpectrum[s].imagp;
      double* wr = p.mWorkSpectrum[s].realp;
      double* wi = p.mWorkSpectrum[s].imagp;
      for (int64_t k = 0; k < half; ++k)
      {
        const double a = xr[k], b = xi[k], c = hr[k], d = hi[k];
        wr[k] = a * c - b * d;
        wi[k] = a * d + b * c;
      }
      wi[0] = p.mIRNyquist[s] * p.mInputNyquist[ch];
    }

    // Inverse transform, scaled so that forward and inverse together give exactly 1.
    double* conv = p.mConvTime[s];
    p.mFFTSetup->Inverse(&p.mWorkSpectrum[s], conv, p.mIFFTScale);

    // Overlap-add: the head of this block's result plus what earlier blocks carried here. Then
    // the tail: shift the carried part m places forward and add this block's part beyond m.
    // Rising k reads each old value before it is overwritten; the last m positions stay zero.
    double* out = p.mSlotOut[s];
    double* overlap = p.mOverlap[s];
    for (int64_t k = 0; k < m; ++k)
      out[k] = conv[k] + overlap[k];
    for (int64_t k = m; k < n; ++k)
      overlap[k - m] = conv[k] + overlap[k];

    // Each filter sees the block's samples in order, so running the low-pass over the block and
    // then the high-pass gives what alternating them sample by sample gives.
    const bool lowPass = static_cast<double>(p.mLPFOn[s]) > 0.5;
    const bool highPass = static_cast<double>(p.mHPFOn[s]) > 0.5;
    if (lowPass)
      p.mLPF[s].process_block(p.mLPFFreq[s], kFilterQ, p.mCurrentRate, out, static_cast<int>(m));
    if (highPass)
      p.mHPF[s].process_block(p.mHPFFreq[s], kFilterQ, p.mCurrentRate, out, static_cast<int>(m));
  }
}

} // namespace

void Vorlane::ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames)
{
  IMutexLock lock(mMutex);
  if (mLatencyDirty == 1)
    SetLatency();
  mCurrentRate = GetSampleRate();
  // The engine is built for the rate as a float; comparing at that precision keeps a host rate
  // that a float cannot hold (44100.1 Hz) from rebuilding and reloading on every call.
  if (static_cast<double>(static_cast<float>(mCurrentRate)) != mEngineRate)
    setSampleRate(static_cast<float>(mCurrentRate));
  if (nFrames <= 0)
    return;

  // Nothing below changes these during a call, so the per-frame source rule runs once.
  for (int s = 0; s < kNumSlots; ++s)
    mSlotSource[s] = (mUseLeft[s] + mUseRight[s]) * mSlotActive[s];

  const double* inL = inputs[0];
  const double* inR = inputs[1];
  double* outL = outputs[0];
  double* outR = outputs[1];

  double smoothed[kNumSlots];
  double target[kNumSlots];
  for (int s = 0; s < kNumSlots; ++s)
  {
    smoothed[s] = mVolumeSmoothed[s];
    target[s] = mVolume[s];
  }

  if (static_cast<double>(mGlobalOn) < 0.5)
  {
    // Off: the volumes keep gliding, everything else stays frozen where it is.
    for (int i = 0; i < nFrames; ++i)
    {
      for (int s = 0; s < kNumSlots; ++s)
        smoothed[s] = 0.001 * target[s] + 0.999 * smoothed[s];
      const double xL = inL[i];
      const double xR = inR[i];
      outL[i] = xL;
      outR[i] = xR;
    }
    for (int s = 0; s < kNumSlots; ++s)
      mVolumeSmoothed[s] = smoothed[s];
    return;
  }

  double panL[kNumSlots], panR[kNumSlots], phase[kNumSlots], audible[kNumSlots];
  double* line[kNumSlots];
  const double* slotOut[kNumSlots];
  int64_t delayPos[kNumSlots], delayLen[kNumSlots];
  for (int s = 0; s < kNumSlots; ++s)
  {
    panL[s] = mPanGainL[s];
    panR[s] = mPanGainR[s];
    phase[s] = static_cast<double>(mPhaseSign[s]);
    audible[s] = static_cast<double>(mAudible[s]);
    line[s] = mDelayLine[s];
    slotOut[s] = mSlotOut[s];
    delayPos[s] = mDelayPos[s];
    delayLen[s] = mDelaySamples[s];
  }
  const double outputGain = mOutputGain;
  const int64_t m = mBlockSize;
  double* blockL = mInputBlock[0];
  double* blockR = mInputBlock[1];
  int64_t pos = mBlockPos;

  for (int i = 0; i < nFrames; ++i)
  {
    for (int s = 0; s < kNumSlots; ++s)
      smoothed[s] = 0.001 * target[s] + 0.999 * smoothed[s];
    // Read both inputs before writing: the host may process in place.
    const double xL = inL[i];
    const double xR = inR[i];

    // Mix every slot's oldest delayed sample, then push its newest one.
    double sumL = 0.0, sumR = 0.0;
    for (int s = 0; s < kNumSlots; ++s)
    {
      const double d = line[s][delayPos[s]];
      const double volume = smoothed[s];
      sumL += d * panL[s] * volume * phase[s] * audible[s];
      sumR += d * panR[s] * volume * phase[s] * audible[s];
      line[s][delayPos[s]] = slotOut[s][pos];
      if (++delayPos[s] >= delayLen[s])
        delayPos[s] = 0;
    }
    outL[i] = sumL * 5.0 * outputGain;
    outR[i] = sumR * 5.0 * outputGain;

    blockL[pos] = xL;
    blockR[pos] = xR;
    if (pos == m - 1)
      RunBlockStep(*this);
    if (++pos >= m)
      pos = 0;
  }

  mBlockPos = pos;
  for (int s = 0; s < kNumSlots; ++s)
  {
    mVolumeSmoothed[s] = smoothed[s];
    mDelayPos[s] = delayPos[s];
  }
}
