#include "reference/ReferenceEngine.h"

#include "engine/Fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace reference {

namespace {

// The Output setting's travel: 0..1 gives mix gains of 0..5. IRs reach the mix normalised to a
// spectral peak of 1, which leaves a typical cabinet well below the input's level; the default
// of 0.5 (a gain of 2.5) brings it back up.
constexpr double kOutputGainRange = 5.0;
// The heard volume glides to its target with a one-pole step per frame: a time constant of
// about 1000 frames, enough to take the click out of a knob turn. The two factors are kept as
// written (not one minus the other) so the glide stays the same to the last bit.
constexpr double kGlideStep = 0.001;
constexpr double kGlideKeep = 0.999;
// Both slot filters are second-order sections with this Q.
constexpr double kFilterQ = 0.7;

void Clear(double* p, int64_t n)
{
  std::memset(p, 0, sizeof(double) * static_cast<size_t>(n));
}

void Free(IR& ir)
{
  delete ir.spectrum;
  FreeArray(ir.time);
  ir = IR{};
}

IR Current(const Slot& slot)
{
  return {const_cast<IRSpectrum*>(slot.ir), const_cast<double*>(slot.irTime)};
}

void SetCurrent(Slot& slot, IR ir)
{
  slot.ir = ir.spectrum;
  slot.irTime = ir.time;
}

} // namespace

// What one publication hands over. The render thread fills in what it replaced, and the update
// goes back to the control side to be freed.
struct EngineUpdate
{
  EngineSettings settings;
  EngineBuffers* buffers = nullptr; // a new layout, or none
  uint64_t epoch = 0;               // the IR generation in force
  IR ir[kEngineSlots] = {};
  bool removeIR[kEngineSlots] = {};
  bool clearSlot[kEngineSlots] = {};
  bool clearInput = false;
  bool resetHistories = false;

  // Given back: a replaced layout and the IRs the slots no longer use.
  EngineBuffers* oldBuffers = nullptr;
  IR oldIR[16 * kEngineSlots] = {};
  int oldIRCount = 0;

  ~EngineUpdate()
  {
    delete buffers;
    delete oldBuffers;
    for (IR& p : ir)
      Free(p);
    for (int i = 0; i < oldIRCount; ++i)
      Free(oldIR[i]);
  }

  void GiveBack(IR p)
  {
    if (p.spectrum || p.time)
      oldIR[oldIRCount++] = p;
  }
};

// ---- EngineBuffers ----------------------------------------------------------------------------

EngineBuffers::EngineBuffers(const EngineLayout& l)
  : layout(l),
    n(l.fftSize),
    half(l.fftSize / 2),
    m(l.blockSize),
    ifftScale(1.0 / static_cast<double>(2 * l.fftSize)),
    fft(FftSetup::Create(l.fftSize > 2048 ? 12 : 11)),
    silence(l.fftSize)
{
  for (int ch = 0; ch < 2; ++ch)
  {
    inputBlock[ch] = MakeArray(n);
    inputSpectrum[ch].realp = MakeArray(half);
    inputSpectrum[ch].imagp = MakeArray(half);
  }
  for (int s = 0; s < kEngineSlots; ++s)
  {
    slotOut[s] = MakeArray(n);
    overlap[s] = MakeArray(n);
    convTime[s] = MakeArray(n);
    delayLine[s] = MakeArray(n);
    work[s].realp = MakeArray(half);
    work[s].imagp = MakeArray(half);
    fadeOverlap[s] = MakeArray(n);
    input[s] = MakeArray(n);
  }
  fadeResult = MakeArray(m);
}

EngineBuffers::~EngineBuffers()
{
  for (int ch = 0; ch < 2; ++ch)
  {
    FreeArray(inputBlock[ch]);
    FreeArray(inputSpectrum[ch].realp);
    FreeArray(inputSpectrum[ch].imagp);
  }
  for (int s = 0; s < kEngineSlots; ++s)
  {
    FreeArray(slotOut[s]);
    FreeArray(overlap[s]);
    FreeArray(convTime[s]);
    FreeArray(delayLine[s]);
    FreeArray(work[s].realp);
    FreeArray(work[s].imagp);
    FreeArray(fadeOverlap[s]);
    FreeArray(input[s]);
  }
  FreeArray(fadeResult);
  FftSetup::Destroy(fft);
}

// ---- Control side -----------------------------------------------------------------------------

Engine::Engine() : mBuffers(new EngineBuffers(mLayout))
{
  PointSlotsAt(*mBuffers);
}

Engine::~Engine()
{
  // No render call runs any more: whatever is still on its way is freed here.
  delete mPending.exchange(nullptr);
  delete mStaging;
  CollectReturned();
  delete mUnreturned;
  for (Slot& slot : mSlots)
  {
    IR current = Current(slot);
    Free(current);
    Free(slot.fadeIR);
    Free(slot.queuedIR);
    for (int i = 0; i < slot.retiredCount; ++i)
      Free(slot.retired[i]);
  }
  delete mBuffers;
}

EngineUpdate& Engine::Staging()
{
  if (!mStaging)
    mStaging = new EngineUpdate;
  return *mStaging;
}

void Engine::Prepare(const EngineLayout& layout, bool newEpoch)
{
  mLayout = layout;
  if (newEpoch)
    ++mEpoch;
  EngineUpdate& u = Staging();
  delete u.buffers;
  u.buffers = new EngineBuffers(layout);
}

EngineSettings& Engine::EditSettings()
{
  Staging();
  return mSettings;
}

void Engine::InstallIR(int slot, std::unique_ptr<IRSpectrum> spectrum)
{
  if (slot < 0 || slot >= kEngineSlots)
    return;
  EngineUpdate& u = Staging();
  Free(u.ir[slot]);
  u.removeIR[slot] = !spectrum;
  if (!spectrum)
    return;
  spectrum->SetEpoch(mEpoch);
  // The time signal: the inverse N-point transform of the plain DFT.
  const int n = spectrum->FFTSize();
  SplitSpectrum packed{MakeArray(n / 2), MakeArray(n / 2)};
  std::memcpy(packed.realp, spectrum->Bins().realp, sizeof(double) * static_cast<size_t>(n / 2));
  std::memcpy(packed.imagp, spectrum->Bins().imagp, sizeof(double) * static_cast<size_t>(n / 2));
  packed.imagp[0] = spectrum->Nyquist();
  double* time = MakeArray(n);
  FftSetup* fft = FftSetup::Create(n > 2048 ? 12 : 11);
  fft->Inverse(&packed, time, 1.0 / static_cast<double>(n));
  FftSetup::Destroy(fft);
  FreeArray(packed.realp);
  FreeArray(packed.imagp);
  u.ir[slot] = {spectrum.release(), time};
}

void Engine::ResetHistories()
{
  Staging().resetHistories = true;
}

void Engine::ClearSlot(int slot)
{
  if (slot >= 0 && slot < kEngineSlots)
    Staging().clearSlot[slot] = true;
}

void Engine::ClearInput()
{
  Staging().clearInput = true;
}

void Engine::CollectReturned()
{
  for (std::atomic<EngineUpdate*>& place : mReturned)
    delete place.exchange(nullptr, std::memory_order_acquire);
}

void Engine::Publish()
{
  CollectReturned();
  if (!mStaging)
    return;
  EngineUpdate* u = mStaging;
  mStaging = nullptr;
  u->settings = mSettings;
  u->epoch = mEpoch;

  // An update the render thread has not taken yet was never seen: its parts that this one does
  // not replace travel on with it.
  if (EngineUpdate* older = mPending.exchange(nullptr, std::memory_order_acq_rel))
  {
    if (!u->buffers)
      std::swap(u->buffers, older->buffers);
    for (int s = 0; s < kEngineSlots; ++s)
    {
      if (!u->ir[s].spectrum && !u->removeIR[s])
      {
        std::swap(u->ir[s], older->ir[s]);
        u->removeIR[s] = older->removeIR[s];
      }
      u->clearSlot[s] = u->clearSlot[s] || older->clearSlot[s];
    }
    u->clearInput = u->clearInput || older->clearInput;
    u->resetHistories = u->resetHistories || older->resetHistories;
    delete older;
  }
  mPending.store(u, std::memory_order_release);
}

// ---- Render side ------------------------------------------------------------------------------

void Engine::Retire(Slot& slot, IR ir)
{
  if ((ir.spectrum || ir.time) && slot.retiredCount < 8)
    slot.retired[slot.retiredCount++] = ir;
}

void Engine::EndFadeAtOnce(Slot& slot)
{
  if (slot.fading)
  {
    Retire(slot, slot.fadeIR);
    slot.fadeIR = IR{};
    slot.fading = false;
  }
  if (slot.queued)
  {
    Retire(slot, Current(slot));
    SetCurrent(slot, slot.queuedIR);
    slot.queuedIR = IR{};
    slot.queued = false;
  }
}

void Engine::PointSlotsAt(EngineBuffers& b)
{
  for (int s = 0; s < kEngineSlots; ++s)
  {
    Slot& slot = mSlots[s];
    EndFadeAtOnce(slot);
    slot.fresh = false;
    slot.out = b.slotOut[s];
    slot.overlap = b.overlap[s];
    slot.fadeOverlap = b.fadeOverlap[s];
    slot.convTime = b.convTime[s];
    slot.work = b.work[s];
    slot.delayLine = b.delayLine[s];
    slot.input = b.input[s];
    slot.inputPos = 0;
    slot.inputCount = 0;
    // A fresh delay line is silent, so any position inside it serves; one left over from a
    // longer line would read past this one.
    if (slot.delayPos >= b.n)
      slot.delayPos = 0;
  }
}

void Engine::ClearSlotNow(Slot& slot)
{
  EndFadeAtOnce(slot);
  slot.fresh = false;
  Clear(slot.overlap, mBuffers->n);
  Clear(slot.out, mBuffers->n);
  Clear(slot.input, mBuffers->n);
  slot.inputCount = 0;
}

// What the slot's IR would carry into the next block had it run all along: the direct
// convolution of its time signal with the slot's last input samples, at the lags that land in
// the next block or later.
void Engine::MakeCarried(Slot& slot)
{
  const EngineBuffers& b = *mBuffers;
  const int n = b.n;
  Clear(slot.overlap, n);
  if (!slot.irTime)
    return;
  const double* h = slot.irTime;
  for (int k = 0; k < n - b.m; ++k)
  {
    double sum = 0.0;
    for (int64_t d = 1; d <= slot.inputCount && k + d < n; ++d)
    {
      int64_t at = slot.inputPos - d;
      if (at < 0)
        at += n;
      sum += h[k + d] * slot.input[at];
    }
    slot.overlap[k] = sum;
  }
}

void Engine::BeginFade(Slot& slot, IR ir, int64_t from)
{
  if (slot.fresh)
  {
    MakeCarried(slot);
    slot.fresh = false;
  }
  slot.fadeIR = Current(slot);
  std::swap(slot.overlap, slot.fadeOverlap);
  SetCurrent(slot, ir);
  slot.fresh = true;
  slot.fading = true;
  slot.fadeStart = from;
  slot.fadeLength = std::max(mBuffers->m, static_cast<int>(std::lround(0.005 * mRunning.hostRate)));
}

void Engine::TakeIR(Slot& slot, IR ir, bool atOnce)
{
  const EngineBuffers& b = *mBuffers;
  if (atOnce)
  {
    EndFadeAtOnce(slot);
    Retire(slot, Current(slot));
    SetCurrent(slot, ir);
    slot.fresh = true;
  }
  else if (slot.fading && slot.fresh)
  {
    Retire(slot, Current(slot));
    SetCurrent(slot, ir);
  }
  else if (slot.fading)
  {
    if (slot.queued)
      Retire(slot, slot.queuedIR);
    slot.queuedIR = ir;
    slot.queued = true;
  }
  else
    BeginFade(slot, ir, b.blockStart + (b.blockPos == 0 ? 0 : b.m));
}

void Engine::Apply(EngineUpdate& u)
{
  mRunning = u.settings;
  if (u.buffers)
  {
    u.oldBuffers = mBuffers;
    mBuffers = u.buffers;
    u.buffers = nullptr;
    PointSlotsAt(*mBuffers);
    mSounded = false;
    // A spectrum made for another N would be read past its end by these buffers.
    for (Slot& slot : mSlots)
      if (slot.ir && slot.ir->FFTSize() != mBuffers->n)
      {
        Retire(slot, Current(slot));
        SetCurrent(slot, IR{});
      }
  }
  EngineBuffers& b = *mBuffers;

  // A new rate: the spectra were made for another one.
  if (u.epoch != mRunningEpoch)
  {
    for (Slot& slot : mSlots)
    {
      EndFadeAtOnce(slot);
      slot.fresh = false;
      Retire(slot, Current(slot));
      SetCurrent(slot, IR{});
    }
    mRunningEpoch = u.epoch;
  }
  if (u.resetHistories)
  {
    for (int s = 0; s < kEngineSlots; ++s)
    {
      Slot& slot = mSlots[s];
      ClearSlotNow(slot);
      Clear(slot.delayLine, b.n);
      slot.delayPos = 0;
      slot.lowPass.Reset();
      slot.highPass.Reset();
      slot.volumeSmoothed = mRunning.slots[s].volume;
    }
    Clear(b.inputBlock[0], b.n);
    Clear(b.inputBlock[1], b.n);
    b.blockPos = 0;
    b.blockStart = 0;
    mSounded = false;
  }
  for (int s = 0; s < kEngineSlots; ++s)
  {
    IR ir = u.ir[s];
    if (!ir.spectrum && !u.removeIR[s])
      continue;
    u.ir[s] = IR{};
    if (ir.spectrum && (ir.spectrum->Epoch() != mRunningEpoch || ir.spectrum->FFTSize() != b.n))
    {
      u.GiveBack(ir);
      continue;
    }
    TakeIR(mSlots[s], ir, !mSounded || !mRunning.slots[s].active);
  }
  for (int s = 0; s < kEngineSlots; ++s)
    if (u.clearSlot[s])
      ClearSlotNow(mSlots[s]);
  if (u.clearInput)
  {
    Clear(b.inputBlock[0], b.n);
    Clear(b.inputBlock[1], b.n);
  }
  for (Slot& slot : mSlots)
  {
    for (int i = 0; i < slot.retiredCount; ++i)
      u.GiveBack(slot.retired[i]);
    slot.retiredCount = 0;
  }
}

void Engine::TakeUpdate()
{
  if (mUnreturned)
  {
    for (std::atomic<EngineUpdate*>& place : mReturned)
      if (!place.load(std::memory_order_relaxed))
      {
        place.store(mUnreturned, std::memory_order_release);
        mUnreturned = nullptr;
        break;
      }
  }
  EngineUpdate* u = mPending.exchange(nullptr, std::memory_order_acq_rel);
  if (!u)
    return;
  Apply(*u);
  for (std::atomic<EngineUpdate*>& place : mReturned)
    if (!place.load(std::memory_order_relaxed))
    {
      place.store(u, std::memory_order_release);
      return;
    }
  mUnreturned = u;
}

// The convolution of one completed block. Its cost comes in bursts: one forward transform per
// input channel that an active slot uses, one inverse per active slot.
void Engine::RunBlockStep()
{
  EngineBuffers& b = *mBuffers;
  bool anyActive = false;
  bool transform[2] = {false, false};
  for (const SlotSettings& s : mRunning.slots)
    if (s.active)
    {
      anyActive = true;
      transform[s.input == InputSource::Left ? 0 : 1] = true;
    }
  // Idle slots keep what their outputs hold (silence once switched off).
  if (!anyActive)
    return;

  const int n = b.n;
  const int half = b.half;
  const int m = b.m;

  // Forward transforms, shared by every slot on the same channel. The Nyquist term is kept apart
  // so that element 0 multiplies as the plain DC product.
  for (int ch = 0; ch < 2; ++ch)
  {
    if (!transform[ch])
      continue;
    b.fft->Forward(b.inputBlock[ch], &b.inputSpectrum[ch]);
    b.inputNyquist[ch] = b.inputSpectrum[ch].imagp[0];
    b.inputSpectrum[ch].imagp[0] = 0.0;
  }

  for (int s = 0; s < kEngineSlots; ++s)
  {
    const SlotSettings& set = mRunning.slots[s];
    if (!set.active)
      continue;
    Slot& slot = mSlots[s];
    const int ch = set.input == InputSource::Left ? 0 : 1;
    const int64_t start = b.blockStart;

    if (slot.fading && !slot.fresh && start >= slot.fadeStart + slot.fadeLength)
    {
      Retire(slot, slot.fadeIR);
      slot.fadeIR = IR{};
      slot.fading = false;
    }
    if (!slot.fading && slot.queued)
    {
      const IR next = slot.queuedIR;
      slot.queuedIR = IR{};
      slot.queued = false;
      BeginFade(slot, next, start);
    }
    if (slot.fresh && (!slot.fading || start >= slot.fadeStart))
    {
      MakeCarried(slot);
      slot.fresh = false;
    }
    const bool current = !slot.fresh;

    // The block joins the slot's input.
    for (int k = 0; k < m; ++k)
    {
      slot.input[slot.inputPos] = b.inputBlock[ch][k];
      if (++slot.inputPos >= n)
        slot.inputPos = 0;
    }
    slot.inputCount = std::min<int64_t>(slot.inputCount + m, n);

    double* out = slot.out;
    // One IR's result: the product with its spectrum, transformed back, overlap-added.
    auto run = [&](const IRSpectrum* spectrum, double* overlap, double* result) {
      const IRSpectrum& ir = spectrum ? *spectrum : b.silence;
      // Complex product with the IR spectrum, then the Nyquist product in element 0.
      const double* xr = b.inputSpectrum[ch].realp;
      const double* xi = b.inputSpectrum[ch].imagp;
      const double* hr = ir.Bins().realp;
      const double* hi = ir.Bins().imagp;
      double* wr = slot.work.realp;
      double* wi = slot.work.imagp;
      for (int k = 0; k < half; ++k)
      {
        const double a = xr[k], bb = xi[k], c = hr[k], d = hi[k];
        wr[k] = a * c - bb * d;
        wi[k] = a * d + bb * c;
      }
      wi[0] = ir.Nyquist() * b.inputNyquist[ch];

      // Inverse transform, scaled so that forward and inverse together give exactly 1.
      double* conv = slot.convTime;
      b.fft->Inverse(&slot.work, conv, b.ifftScale);

      // Overlap-add: the head of this block's result plus what earlier blocks carried here. Then
      // the tail: shift the carried part m places forward and add this block's part beyond m.
      // Rising k reads each old value before it is overwritten; the last m positions stay zero.
      for (int k = 0; k < m; ++k)
        result[k] = conv[k] + overlap[k];
      for (int k = m; k < n; ++k)
        overlap[k - m] = conv[k] + overlap[k];
    };
    if (current)
      run(slot.ir, slot.overlap, out);
    if (slot.fading)
    {
      double* old = current ? b.fadeResult : out;
      run(slot.fadeIR.spectrum, slot.fadeOverlap, old);
      if (current)
        for (int k = 0; k < m; ++k)
        {
          const double w = std::min(
              1.0, std::max(0.0, static_cast<double>(start + k - slot.fadeStart + 1) / slot.fadeLength));
          out[k] = (1.0 - w) * old[k] + w * out[k];
        }
    }

    // Each filter sees the block's samples in order, so running the low-pass over the block and
    // then the high-pass gives what alternating them sample by sample gives.
    const double rate = mRunning.hostRate;
    if (set.lowPassOn)
      slot.lowPass.Process(set.lowPassHz, kFilterQ, rate, out, m);
    if (set.highPassOn)
      slot.highPass.Process(set.highPassHz, kFilterQ, rate, out, m);
  }
}

void Engine::Process(const double* inL, const double* inR, double* outL, double* outR, int nFrames)
{
  TakeUpdate();
  // A slot seen switched off goes silent.
  for (int s = 0; s < kEngineSlots; ++s)
  {
    const bool active = mRunning.slots[s].active;
    if (mWasActive[s] && !active)
      ClearSlotNow(mSlots[s]);
    mWasActive[s] = active;
  }
  if (nFrames <= 0)
    return;

  double smoothed[kEngineSlots];
  double target[kEngineSlots];
  for (int s = 0; s < kEngineSlots; ++s)
  {
    smoothed[s] = mSlots[s].volumeSmoothed;
    target[s] = mRunning.slots[s].volume;
  }

  if (!mRunning.globalOn)
  {
    // Off: the volumes keep gliding, everything else stays frozen where it is.
    for (int i = 0; i < nFrames; ++i)
    {
      for (int s = 0; s < kEngineSlots; ++s)
        smoothed[s] = kGlideStep * target[s] + kGlideKeep * smoothed[s];
      const double xL = inL[i];
      const double xR = inR[i];
      outL[i] = xL;
      outR[i] = xR;
    }
    for (int s = 0; s < kEngineSlots; ++s)
      mSlots[s].volumeSmoothed = smoothed[s];
    return;
  }

  EngineBuffers& b = *mBuffers;
  mSounded = true;
  double panL[kEngineSlots], panR[kEngineSlots], phase[kEngineSlots], audible[kEngineSlots];
  double* line[kEngineSlots];
  const double* slotOut[kEngineSlots];
  int64_t delayPos[kEngineSlots], delayLen[kEngineSlots];
  for (int s = 0; s < kEngineSlots; ++s)
  {
    const SlotSettings& set = mRunning.slots[s];
    panL[s] = set.panGainL;
    panR[s] = set.panGainR;
    phase[s] = set.phaseSign;
    audible[s] = set.audible ? 1.0 : 0.0;
    line[s] = mSlots[s].delayLine;
    slotOut[s] = mSlots[s].out;
    delayPos[s] = mSlots[s].delayPos;
    // The line holds N samples; settings made for a longer line wait for theirs.
    delayLen[s] = std::min<int64_t>(set.delaySamples, b.n);
  }
  const double outputLevel = mRunning.outputLevel;
  const int m = b.m;
  double* blockL = b.inputBlock[0];
  double* blockR = b.inputBlock[1];
  int64_t pos = b.blockPos;

  for (int i = 0; i < nFrames; ++i)
  {
    for (int s = 0; s < kEngineSlots; ++s)
      smoothed[s] = kGlideStep * target[s] + kGlideKeep * smoothed[s];
    // Read both inputs before writing: the host may process in place.
    const double xL = inL[i];
    const double xR = inR[i];

    // Mix every slot's oldest delayed sample, then push its newest one.
    double sumL = 0.0, sumR = 0.0;
    for (int s = 0; s < kEngineSlots; ++s)
    {
      const double d = line[s][delayPos[s]];
      const double volume = smoothed[s];
      sumL += d * panL[s] * volume * phase[s] * audible[s];
      sumR += d * panR[s] * volume * phase[s] * audible[s];
      line[s][delayPos[s]] = slotOut[s][pos];
      if (++delayPos[s] >= delayLen[s])
        delayPos[s] = 0;
    }
    outL[i] = sumL * kOutputGainRange * outputLevel;
    outR[i] = sumR * kOutputGainRange * outputLevel;

    // A NaN or an infinity would reach every slot's filters and stay in their state for good:
    // the slots take it as silence (a select, no branch).
    blockL[pos] = std::isfinite(xL) ? xL : 0.0;
    blockR[pos] = std::isfinite(xR) ? xR : 0.0;
    if (pos == m - 1)
    {
      RunBlockStep();
      b.blockStart += m;
    }
    if (++pos >= m)
      pos = 0;
  }

  b.blockPos = pos;
  for (int s = 0; s < kEngineSlots; ++s)
  {
    mSlots[s].volumeSmoothed = smoothed[s];
    mSlots[s].delayPos = delayPos[s];
  }
}

} // namespace reference
