#include "engine/Engine.h"

#include "engine/Fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

int Log2(int v)
{
  int l = 0;
  while ((1 << l) < v)
    ++l;
  return l;
}

// Partitions a layout cuts the IR's first N - m samples into; the ring holds at least one
// accumulator, the current block's.
int PartitionsFor(const EngineLayout& l) { return std::max(0, l.fftSize / l.blockSize - 1); }
int RingSize(int partitions) { return std::max(1, partitions); }

// The heart of the render cost: one block's spectrum times every partition, each product added
// into the accumulator of the block it lands in. Split arrays on cache lines, no aliasing and a
// whole stride per partition, so the inner loop vectorises without a remainder; the wider
// versions are picked at load time on processors that have them. Contraction stays off (the
// language mode's default), so every version rounds the same way.
#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer's runtime is not up yet when the load-time choice between versions runs.
#define VORLANE_WIDER_VECTORS
#else
#define VORLANE_WIDER_VECTORS __attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
VORLANE_WIDER_VECTORS
void AddProducts(double* __restrict acc, const double* __restrict x, const double* __restrict h,
                 int stride, int partitions, int first)
{
  const double* xr = static_cast<const double*>(__builtin_assume_aligned(x, 64));
  const double* xi = static_cast<const double*>(__builtin_assume_aligned(x + stride, 64));
  for (int p = 0; p < partitions; ++p)
  {
    int a = first + p;
    if (a >= partitions)
      a -= partitions;
    double* __restrict ar = static_cast<double*>(
        __builtin_assume_aligned(acc + 2 * static_cast<size_t>(a) * stride, 64));
    double* __restrict ai = ar + stride;
    const double* __restrict hr = static_cast<const double*>(
        __builtin_assume_aligned(h + 2 * static_cast<size_t>(p) * stride, 64));
    const double* __restrict hi = hr + stride;
    for (int k = 0; k < stride; ++k)
    {
      ar[k] += xr[k] * hr[k] - xi[k] * hi[k];
      ai[k] += xr[k] * hi[k] + xi[k] * hr[k];
    }
  }
}

} // namespace

// What one publication hands over. The render thread fills in what it replaced, and the update
// goes back to the control side to be freed.
struct EngineUpdate
{
  EngineSettings settings;
  EngineBuffers* buffers = nullptr; // a new layout, or none
  uint64_t epoch = 0;               // the IR generation in force
  IRSpectrum* ir[kEngineSlots] = {};
  // ir's partitions, or with no ir new partitions of the slot's running IR (a new m).
  IRPartitions* partitions[kEngineSlots] = {};
  bool clearSlot[kEngineSlots] = {};
  bool clearInput = false;

  // Given back: a replaced layout, and up to two spectra a slot (the one it had and one that
  // arrived for an older generation).
  EngineBuffers* oldBuffers = nullptr;
  IRSpectrum* oldIR[2 * kEngineSlots] = {};
  int oldIRCount = 0;
  IRPartitions* oldPartitions[3 * kEngineSlots] = {};
  int oldPartitionCount = 0;

  ~EngineUpdate()
  {
    delete buffers;
    delete oldBuffers;
    for (IRSpectrum* p : ir)
      delete p;
    for (IRPartitions* p : partitions)
      delete p;
    for (int i = 0; i < oldIRCount; ++i)
      delete oldIR[i];
    for (int i = 0; i < oldPartitionCount; ++i)
      delete oldPartitions[i];
  }

  void GiveBack(const IRPartitions* p)
  {
    if (p)
      oldPartitions[oldPartitionCount++] = const_cast<IRPartitions*>(p);
  }

  void GiveBack(const IRSpectrum* spectrum)
  {
    if (spectrum)
      oldIR[oldIRCount++] = const_cast<IRSpectrum*>(spectrum);
  }
};

// ---- EngineBuffers ----------------------------------------------------------------------------

EngineBuffers::EngineBuffers(const EngineLayout& l)
  : layout(l),
    n(l.fftSize),
    half(l.fftSize / 2),
    m(l.blockSize),
    ifftScale(1.0 / static_cast<double>(2 * l.fftSize)),
    partitions(PartitionsFor(l)),
    stride(BinStride(l.blockSize)),
    fft(FftSetup::Create(Log2(2 * l.blockSize)))
{
  const int64_t ring = static_cast<int64_t>(RingSize(partitions)) * stride;
  for (int ch = 0; ch < 2; ++ch)
  {
    inputBlock[ch] = MakeArray(std::max(n, 2 * m));
    inputSpectrum[ch].realp = MakeArray(2 * stride);
    inputSpectrum[ch].imagp = inputSpectrum[ch].realp + stride;
  }
  for (int s = 0; s < kEngineSlots; ++s)
  {
    slotOut[s] = MakeArray(std::max(n, m));
    overlap[s] = MakeArray(std::max(n, m));
    convTime[s] = MakeArray(2 * m);
    delayLine[s] = MakeArray(n);
    accumulators[s].realp = MakeArray(2 * ring);
    accumulators[s].imagp = accumulators[s].realp + stride;
  }
}

EngineBuffers::~EngineBuffers()
{
  for (int ch = 0; ch < 2; ++ch)
  {
    FreeArray(inputBlock[ch]);
    FreeArray(inputSpectrum[ch].realp);
  }
  for (int s = 0; s < kEngineSlots; ++s)
  {
    FreeArray(slotOut[s]);
    FreeArray(overlap[s]);
    FreeArray(convTime[s]);
    FreeArray(delayLine[s]);
    FreeArray(accumulators[s].realp);
  }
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
    delete slot.ir;
    delete slot.partitions;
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
  // The IRs the render side keeps need partitions of the new block length; those of another
  // generation or another N it drops.
  for (int s = 0; s < kEngineSlots; ++s)
  {
    if (!mKeptTime[s])
      continue;
    if (newEpoch || mKeptN[s] != layout.fftSize)
    {
      mKeptTime[s].reset();
      continue;
    }
    StagePartitions(s);
  }
}

// The slot's kept time signal cut into partitions for the staged layout, staged for the slot.
void Engine::StagePartitions(int slot)
{
  const int n = mLayout.fftSize;
  const int m = mLayout.blockSize;
  const int count = PartitionsFor(mLayout);
  const int64_t length = static_cast<int64_t>(n) - m;
  auto parts = std::make_unique<IRPartitions>(n, m, count);
  parts->epoch = mEpoch;
  const int stride = parts->stride;
  // Scaled by 1/(2m) (a power of two, so exactly) for the forward and inverse pair of the
  // render side.
  const double scale = 1.0 / static_cast<double>(2 * m);
  FftSetup* fft = FftSetup::Create(Log2(2 * m));
  double* block = MakeArray(2 * m);
  const double* time = mKeptTime[slot].get();
  for (int p = 0; p < count; ++p)
  {
    const int64_t begin = static_cast<int64_t>(p) * m;
    const int64_t end = std::min<int64_t>(begin + m, length);
    Clear(block, 2 * m);
    for (int64_t i = begin; i < end; ++i)
      block[i - begin] = time[i];
    double* re = parts->realp + 2 * static_cast<size_t>(p) * stride;
    double* im = re + stride;
    fft->ForwardSplit(block, re, im);
    for (int k = 0; k <= m; ++k)
    {
      re[k] *= scale;
      im[k] *= scale;
    }
  }
  FreeArray(block);
  FftSetup::Destroy(fft);
  EngineUpdate& u = Staging();
  delete u.partitions[slot];
  u.partitions[slot] = parts.release();
}

EngineSettings& Engine::EditSettings()
{
  Staging();
  return mSettings;
}

void Engine::InstallIR(int slot, std::unique_ptr<IRSpectrum> spectrum)
{
  if (slot < 0 || slot >= kEngineSlots || !spectrum)
    return;
  spectrum->SetEpoch(mEpoch);
  // The time signal: the inverse N-point transform of the spectrum, bins as the plain DFT.
  const int n = spectrum->FFTSize();
  const int half = n / 2;
  SplitSpectrum packed{MakeArray(half), MakeArray(half)};
  std::memcpy(packed.realp, spectrum->Bins().realp, sizeof(double) * static_cast<size_t>(half));
  std::memcpy(packed.imagp, spectrum->Bins().imagp, sizeof(double) * static_cast<size_t>(half));
  packed.imagp[0] = spectrum->Nyquist();
  double* time = MakeArray(n);
  FftSetup* fft = FftSetup::Create(Log2(n));
  fft->Inverse(&packed, time, 1.0 / static_cast<double>(n));
  FftSetup::Destroy(fft);
  FreeArray(packed.realp);
  FreeArray(packed.imagp);
  EngineUpdate& u = Staging();
  delete u.ir[slot];
  u.ir[slot] = spectrum.release();
  delete u.partitions[slot];
  u.partitions[slot] = nullptr;
  // A spectrum for another N the render side refuses; it gets no partitions.
  if (n != mLayout.fftSize)
  {
    FreeArray(time);
    mKeptTime[slot].reset();
    return;
  }
  mKeptTime[slot].reset(new double[static_cast<size_t>(n)]);
  mKeptN[slot] = n;
  std::memcpy(mKeptTime[slot].get(), time, sizeof(double) * static_cast<size_t>(n));
  FreeArray(time);
  StagePartitions(slot);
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
      // Newer partitions (a new m) go with the older IR; a newer IR brings its own.
      if (!u->ir[s])
      {
        std::swap(u->ir[s], older->ir[s]);
        if (!u->partitions[s])
          std::swap(u->partitions[s], older->partitions[s]);
      }
      u->clearSlot[s] = u->clearSlot[s] || older->clearSlot[s];
    }
    u->clearInput = u->clearInput || older->clearInput;
    delete older;
  }
  mPending.store(u, std::memory_order_release);
}

// ---- Render side ------------------------------------------------------------------------------

void Engine::PointSlotsAt(EngineBuffers& b)
{
  for (int s = 0; s < kEngineSlots; ++s)
  {
    Slot& slot = mSlots[s];
    slot.out = b.slotOut[s];
    slot.overlap = b.overlap[s];
    slot.convTime = b.convTime[s];
    slot.accumulators = b.accumulators[s];
    slot.ringPos = 0;
    slot.delayLine = b.delayLine[s];
    // A fresh delay line is silent, so any position inside it serves; one left over from a
    // longer line would read past this one.
    if (slot.delayPos >= b.n)
      slot.delayPos = 0;
  }
}

// What the slot carries into later blocks and its last result become silence.
static void ClearConvolution(Slot& slot, const EngineBuffers& b)
{
  Clear(slot.overlap, std::max(b.n, b.m));
  Clear(slot.out, std::max(b.n, b.m));
  const int64_t ring = static_cast<int64_t>(RingSize(b.partitions)) * b.stride;
  Clear(slot.accumulators.realp, 2 * ring);
}

void Engine::Apply(EngineUpdate& u)
{
  if (u.buffers)
  {
    u.oldBuffers = mBuffers;
    mBuffers = u.buffers;
    u.buffers = nullptr;
    PointSlotsAt(*mBuffers);
    // A spectrum made for another N, or partitions for another m, do not fit these buffers; the
    // control side sent copies cut for the new m with them.
    for (Slot& slot : mSlots)
    {
      if (slot.partitions && (slot.partitions->fftSize != mBuffers->n || slot.partitions->blockSize != mBuffers->m))
      {
        u.GiveBack(slot.partitions);
        slot.partitions = nullptr;
      }
      if (slot.ir && slot.ir->FFTSize() != mBuffers->n)
      {
        u.GiveBack(slot.ir);
        slot.ir = nullptr;
        u.GiveBack(slot.partitions);
        slot.partitions = nullptr;
      }
    }
  }
  EngineBuffers& b = *mBuffers;

  // A new rate: the spectra were made for another one.
  if (u.epoch != mRunningEpoch)
  {
    for (Slot& slot : mSlots)
    {
      u.GiveBack(slot.ir);
      slot.ir = nullptr;
      u.GiveBack(slot.partitions);
      slot.partitions = nullptr;
    }
    mRunningEpoch = u.epoch;
  }
  for (int s = 0; s < kEngineSlots; ++s)
  {
    IRPartitions* parts = u.partitions[s];
    u.partitions[s] = nullptr;
    if (parts && (parts->epoch != mRunningEpoch || parts->fftSize != b.n || parts->blockSize != b.m))
    {
      u.GiveBack(parts);
      parts = nullptr;
    }
    IRSpectrum* ir = u.ir[s];
    if (!ir)
    {
      // New partitions of the running IR, for the block length these buffers run.
      if (parts && mSlots[s].ir)
      {
        u.GiveBack(mSlots[s].partitions);
        mSlots[s].partitions = parts;
      }
      else
        u.GiveBack(parts);
      continue;
    }
    u.ir[s] = nullptr;
    if (ir->Epoch() != mRunningEpoch || ir->FFTSize() != b.n)
    {
      u.GiveBack(ir);
      u.GiveBack(parts);
      continue;
    }
    u.GiveBack(mSlots[s].ir);
    u.GiveBack(mSlots[s].partitions);
    mSlots[s].ir = ir;
    mSlots[s].partitions = parts;
    ClearConvolution(mSlots[s], b);
  }
  for (int s = 0; s < kEngineSlots; ++s)
    if (u.clearSlot[s])
      ClearConvolution(mSlots[s], b);
  if (u.clearInput)
  {
    Clear(b.inputBlock[0], b.n);
    Clear(b.inputBlock[1], b.n);
  }
  mRunning = u.settings;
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

// The convolution of one completed block. Its cost comes in bursts: one 2m-point forward
// transform per input channel that an active slot uses, one inverse per active slot, and the
// products with every partition of every active slot's IR.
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

  const int m = b.m;
  const int stride = b.stride;
  const int ring = RingSize(b.partitions);
  // Every slot's low-pass, then every slot's high-pass, each group run together.
  Biquad* filters[2][kEngineSlots];
  double cutoffs[2][kEngineSlots];
  double* filtered[2][kEngineSlots];
  int filterCount[2] = {0, 0};

  // Forward transforms of the block padded with m zeros, shared by every slot on the channel.
  for (int ch = 0; ch < 2; ++ch)
    if (transform[ch])
      b.fft->ForwardSplit(b.inputBlock[ch], b.inputSpectrum[ch].realp, b.inputSpectrum[ch].imagp);

  for (int s = 0; s < kEngineSlots; ++s)
  {
    const SlotSettings& set = mRunning.slots[s];
    if (!set.active)
      continue;
    Slot& slot = mSlots[s];
    const int ch = set.input == InputSource::Left ? 0 : 1;
    const int cur = slot.ringPos;
    double* acc = slot.accumulators.realp;

    // This block's contribution to this block and the P - 1 after it; a slot without an IR
    // adds nothing and plays out what earlier blocks left.
    if (slot.partitions && b.partitions > 0)
      AddProducts(acc, b.inputSpectrum[ch].realp, slot.partitions->realp, stride, b.partitions, cur);

    // The current block's accumulator back to time (the partitions carry the 1/(2m)); it is
    // then emptied for the block P ahead.
    double* curRe = acc + 2 * static_cast<size_t>(cur) * stride;
    double* conv = slot.convTime;
    b.fft->InverseSplit(curRe, curRe + stride, conv);
    Clear(curRe, 2 * stride);
    slot.ringPos = cur + 1 < ring ? cur + 1 : 0;

    // Overlap-add: the head of this block's result plus what the previous block carried; the
    // tail is carried to the next.
    double* out = slot.out;
    double* overlap = slot.overlap;
    for (int k = 0; k < m; ++k)
    {
      out[k] = conv[k] + overlap[k];
      overlap[k] = conv[m + k];
    }

    // The low-pass over the block, then the high-pass.
    if (set.lowPassOn)
    {
      filters[0][filterCount[0]] = &slot.lowPass;
      cutoffs[0][filterCount[0]] = set.lowPassHz;
      filtered[0][filterCount[0]++] = out;
    }
    if (set.highPassOn)
    {
      filters[1][filterCount[1]] = &slot.highPass;
      cutoffs[1][filterCount[1]] = set.highPassHz;
      filtered[1][filterCount[1]++] = out;
    }
  }
  for (int k = 0; k < 2; ++k)
    Biquad::ProcessTogether(filters[k], cutoffs[k], kFilterQ, mRunning.hostRate, filtered[k],
                            filterCount[k], m);
}

void Engine::Process(const double* inL, const double* inR, double* outL, double* outR, int nFrames)
{
  TakeUpdate();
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
  double panL[kEngineSlots], panR[kEngineSlots], phase[kEngineSlots], audible[kEngineSlots];
  double gain[kEngineSlots];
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
    gain[s] = phase[s] * audible[s];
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
      // gain = phase · audible, which is exact (audible is 0 or 1): the same products as
      // multiplying by each in turn.
      sumL += d * panL[s] * volume * gain[s];
      sumR += d * panR[s] * volume * gain[s];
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
      RunBlockStep();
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
