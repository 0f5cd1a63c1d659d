#include "engine/Engine.h"

#include "engine/Fft.h"
#include "engine/OutputGain.h"
#include "engine/WiderVectors.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The heard volume glides to its target with a one-pole step per frame: a time constant of
// about 1000 frames, enough to take the click out of a knob turn. The two factors are kept as
// written (not one minus the other) so the glide stays the same to the last bit.
constexpr double kGlideStep = 0.001;
constexpr double kGlideKeep = 0.999;

double Glide(double smoothed, double target)
{
  return kGlideStep * target + kGlideKeep * smoothed;
}

// A glide this close to its target has arrived.
double Settled(double smoothed, double target)
{
  return std::fabs(smoothed - target) < kSilentLevel ? target : smoothed;
}

// A finite input sample that is not silence.
bool Audible(double x)
{
  const double a = std::fabs(x);
  return a >= kSilentLevel && a <= std::numeric_limits<double>::max();
}
// Both slot filters are second-order sections with this Q.
constexpr double kFilterQ = 0.7;
// An IR's time signal, made back from its spectrum, holds rounding noise of some 1e-16 of its
// peak where the IR itself is zero; samples under this part of the peak are taken as that noise.
constexpr double kRoundingNoise = 1e-13;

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

// How a layout cuts the IR's first N - m samples: a head of partitions of m samples, and a tail
// of partitions of B samples after the first B. The tail is taken only where it cuts the
// multiply-adds: with short blocks, where a uniform cut gives many partitions.
struct Partitioning
{
  int head;     // partitions of m
  int tailSize; // B; 0: none, the head takes everything
  int tail;     // partitions of B
};

// Measured on the engine benchmark: with 31 or more partitions of m (m = 64 at N = 2048, m = 64
// and 128 at N = 4096) a tail of 512-sample partitions rendered 1.3 to 2.3 times as fast while
// every slot transformed its own result back; with 15 or fewer the uniform cut is as fast or
// faster, the 2B-point transforms costing what the fewer products save. Since the slots at rest
// share mixed IRs, the uniform cut renders m = 128 at N = 4096 1.4 times as fast as the tail (and
// 1.3 times slower with every slot's filters on, outside the pool): that layout is uniform now.
int TailSizeFor(const EngineLayout& l)
{
  return l.fftSize / l.blockSize >= 32 && l.blockSize < 128 ? 512 : 0;
}

Partitioning PartitioningFor(const EngineLayout& l)
{
  const int m = l.blockSize;
  const int all = std::max(0, l.fftSize / m - 1);
  const int b = TailSizeFor(l);
  const int rest = l.fftSize - m - b;
  // The tail's 2B-point transforms are of a size the FFT has plans for.
  if (b <= m || b % m != 0 || 2 * b > 4096 || rest <= 0)
    return {all, 0, 0};
  return {b / m, b, (rest + b - 1) / b};
}

// The heart of the render cost: the sum over the last `count` spectra of a slot's history (the
// newest first, entry `newest` of a ring of `entries`) of their products with the partitions.
// Split arrays on cache lines and a whole stride per partition (a multiple of eight bins), so
// that eight bins at a time go through every partition in vector registers, and the sum is
// written once: no partials are read back from memory. Each bin still adds the products one
// partition after another, in the same order, so the result is the same to the bit as one pass
// a partition. The partitions go in runs of kRun, so that their addresses fit on the stack.
VORLANE_WIDER_VECTORS
void SumProducts(double* __restrict sum, const double* __restrict history, const double* __restrict h,
                 int stride, int count, int newest, int entries)
{
  // Four doubles on 32 bytes (the arrays start on cache lines, the strides are whole ones).
  typedef double Lanes __attribute__((vector_size(32), aligned(32), may_alias));
  auto lanes = [](const double* p) { return reinterpret_cast<const Lanes*>(p); };
  constexpr int kRun = 32;
  const double* x[kRun];
  const double* y[kRun];
  for (int first = 0; first < count; first += kRun)
  {
    const int n = std::min(kRun, count - first);
    for (int j = 0; j < n; ++j)
    {
      const int p = first + j;
      int a = newest - p;
      if (a < 0)
        a += entries;
      x[j] = history + 2 * static_cast<size_t>(a) * stride;
      y[j] = h + 2 * static_cast<size_t>(p) * stride;
    }
    for (int k = 0; k < stride; k += 8)
    {
      // Bins k..k+3 in r0, i0 and k+4..k+7 in r1, i1.
      Lanes r0, i0, r1, i1;
      int j = 0;
      if (first == 0)
      {
        const double* xr = x[0] + k;
        const double* xi = xr + stride;
        const double* hr = y[0] + k;
        const double* hi = hr + stride;
        r0 = *lanes(xr) * *lanes(hr) - *lanes(xi) * *lanes(hi);
        i0 = *lanes(xr) * *lanes(hi) + *lanes(xi) * *lanes(hr);
        r1 = *lanes(xr + 4) * *lanes(hr + 4) - *lanes(xi + 4) * *lanes(hi + 4);
        i1 = *lanes(xr + 4) * *lanes(hi + 4) + *lanes(xi + 4) * *lanes(hr + 4);
        j = 1;
      }
      else
      {
        r0 = *lanes(sum + k);
        r1 = *lanes(sum + k + 4);
        i0 = *lanes(sum + stride + k);
        i1 = *lanes(sum + stride + k + 4);
      }
      for (; j < n; ++j)
      {
        const double* xr = x[j] + k;
        const double* xi = xr + stride;
        const double* hr = y[j] + k;
        const double* hi = hr + stride;
        r0 += *lanes(xr) * *lanes(hr) - *lanes(xi) * *lanes(hi);
        i0 += *lanes(xr) * *lanes(hi) + *lanes(xi) * *lanes(hr);
        r1 += *lanes(xr + 4) * *lanes(hr + 4) - *lanes(xi + 4) * *lanes(hi + 4);
        i1 += *lanes(xr + 4) * *lanes(hi + 4) + *lanes(xi + 4) * *lanes(hr + 4);
      }
      *reinterpret_cast<Lanes*>(sum + k) = r0;
      *reinterpret_cast<Lanes*>(sum + k + 4) = r1;
      *reinterpret_cast<Lanes*>(sum + stride + k) = i0;
      *reinterpret_cast<Lanes*>(sum + stride + k + 4) = i1;
    }
  }
}

// Which settings fields a publication carries: bit f of slot[s] for field f of slot s, bit f of
// global for field f of the engine's own. hostRate is not among them: only the control side sets
// it, and every publication carries it.
struct SettingsMask
{
  uint32_t slot[kEngineSlots] = {};
  uint32_t global = 0;

  SettingsMask& operator|=(const SettingsMask& o)
  {
    for (int s = 0; s < kEngineSlots; ++s)
      slot[s] |= o.slot[s];
    global |= o.global;
    return *this;
  }
};

template <typename Visit>
void ForEachSlotField(Visit&& visit)
{
  int f = 0;
  visit(f++, &SlotSettings::active);
  visit(f++, &SlotSettings::audible);
  visit(f++, &SlotSettings::input);
  visit(f++, &SlotSettings::volume);
  visit(f++, &SlotSettings::panGainL);
  visit(f++, &SlotSettings::panGainR);
  visit(f++, &SlotSettings::phaseSign);
  visit(f++, &SlotSettings::lowPassOn);
  visit(f++, &SlotSettings::highPassOn);
  visit(f++, &SlotSettings::lowPassHz);
  visit(f++, &SlotSettings::highPassHz);
  visit(f++, &SlotSettings::delaySamples);
}

template <typename Visit>
void ForEachGlobalField(Visit&& visit)
{
  int f = 0;
  visit(f++, &EngineSettings::outputLevel);
  visit(f++, &EngineSettings::globalOn);
}

// The fields of now that differ from before.
SettingsMask Changes(const EngineSettings& now, const EngineSettings& before)
{
  SettingsMask mask;
  for (int s = 0; s < kEngineSlots; ++s)
    ForEachSlotField([&](int f, auto field) {
      if (!(now.slots[s].*field == before.slots[s].*field))
        mask.slot[s] |= 1u << f;
    });
  ForEachGlobalField([&](int f, auto field) {
    if (!(now.*field == before.*field))
      mask.global |= 1u << f;
  });
  return mask;
}

// The same settings, field for field.
bool SameSettings(const SlotSettings& a, const SlotSettings& b)
{
  bool same = true;
  ForEachSlotField([&](int, auto field) { same = same && a.*field == b.*field; });
  return same;
}

// The masked fields of from into to, and the control side's rate.
void TakeSettings(EngineSettings& to, const EngineSettings& from, const SettingsMask& mask)
{
  for (int s = 0; s < kEngineSlots; ++s)
    ForEachSlotField([&](int f, auto field) {
      if (mask.slot[s] & (1u << f))
        to.slots[s].*field = from.slots[s].*field;
    });
  ForEachGlobalField([&](int f, auto field) {
    if (mask.global & (1u << f))
      to.*field = from.*field;
  });
  to.hostRate = from.hostRate;
}

} // namespace

// What one publication hands over. The render thread fills in what it replaced, and the update
// goes back to the control side to be freed.
struct EngineUpdate
{
  EngineSettings settings;
  SettingsMask changed;             // the fields of settings the control side changed
  EngineBuffers* buffers = nullptr; // a new layout, or none
  uint64_t epoch = 0;               // the IR generation in force
  IRSpectrum* ir[kEngineSlots] = {};
  // ir's partitions, or with no ir new partitions of the slot's running IR (a new m).
  IRPartitions* partitions[kEngineSlots] = {};
  bool removeIR[kEngineSlots] = {}; // the slot's IR becomes silence
  bool clearSlot[kEngineSlots] = {};
  bool clearInput = false;
  bool resetHistories = false;

  // Given back: a replaced layout, and the spectra and partitions the slots no longer use (the
  // ones they had, fading out, waiting or retired since the last update, and ones that arrived
  // for an older generation).
  static constexpr int kPlacesPerSlot = 3 + Slot::kRetiredPlaces + 4;
  EngineBuffers* oldBuffers = nullptr;
  IRSpectrum* oldIR[kPlacesPerSlot * kEngineSlots] = {};
  int oldIRCount = 0;
  IRPartitions* oldPartitions[kPlacesPerSlot * kEngineSlots] = {};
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
    ifftScale(1.0 / static_cast<double>(2 * l.fftSize))
{
  // Every array is made through this, so that Silence() can reach them all.
  auto MakeArray = [this](int64_t count) {
    double* p = ::MakeArray(count);
    arrays.push_back({p, std::max<int64_t>(count, 1)});
    return p;
  };
  const Partitioning cut = PartitioningFor(l);
  headPartitions = cut.head;
  tailSize = cut.tailSize;
  tailPartitions = cut.tail;
  tailEntries = tailPartitions > 0 ? tailPartitions + 2 : 0;
  blocksPerTail = tailSize > 0 ? tailSize / m : 0;
  blocksHeld = std::max(blocksPerTail, 1);
  periodsHeld = tailSize > 0 ? tailEntries + 2 : 1;
  stride = BinStride(m);
  tailStride = tailSize > 0 ? BinStride(tailSize) : 0;
  fft = FftSetup::Create(Log2(2 * m), true);
  tailFft = tailSize > 0 ? FftSetup::Create(Log2(2 * tailSize)) : nullptr;
  headEntries = headPartitions + 1;
  const int64_t head = static_cast<int64_t>(headEntries) * 2 * stride;
  const int64_t tail = static_cast<int64_t>(tailEntries) * 2 * tailStride;
  for (int ch = 0; ch < 2; ++ch)
  {
    blocks[ch] = MakeArray(BlocksLength());
    channelHistory[ch] = MakeArray(head);
    tailSpectrum[ch].realp = MakeArray(2 * tailStride);
    tailSpectrum[ch].imagp = tailSpectrum[ch].realp + tailStride;
  }
  work = MakeArray(2 * std::max(stride, tailStride));
  runStart = MakeArray(2 * m);
  poolTime[0] = MakeArray(2 * m);
  poolTime[1] = MakeArray(2 * m);
  headSums[0] = MakeArray(2 * stride);
  headSums[1] = MakeArray(2 * stride);
  mixSums[0] = MakeArray(m);
  mixSums[1] = MakeArray(m);
  for (int ch = 0; ch < 2; ++ch)
    for (int k = 0; k < 2; ++k)
    {
      mixHead[ch].parts[k] = MakeArray(std::max(headPartitions, 1) * 2 * static_cast<int64_t>(stride));
      mixTail[ch].parts[k] = MakeArray(tailPartitions * 2 * static_cast<int64_t>(tailStride));
    }
  for (int c = 0; c < 2; ++c)
  {
    poolSpectrum[c] = MakeArray(2 * stride);
    pool[c] = MakeArray(m);
    poolTail[c] = MakeArray(tailSize);
    poolTailCarry[c] = MakeArray(tailSize);
  }
  tailEarlier = MakeArray(tailSize);
  // The c2r sum at sample 2m - 1: X0 - Xm + 2·sum(k=1..m-1) (Re Xk·cos(πk/m) + Im Xk·sin(πk/m)).
  lastRe = ::MakeArray(stride);
  lastIm = ::MakeArray(stride);
  for (int k = 0; k <= m; ++k)
  {
    const double a = 3.141592653589793 * k / m;
    lastRe[k] = k == 0 ? 1.0 : k == m ? -1.0 : 2.0 * std::cos(a);
    lastIm[k] = k == 0 || k == m ? 0.0 : 2.0 * std::sin(a);
  }
  tailTime = MakeArray(2 * tailSize);
  filterFrames = MakeArray(static_cast<int64_t>(Biquad::kLanes) * m);
  fadeResult = MakeArray(m);
  for (int s = 0; s < kEngineSlots; ++s)
  {
    slotOut[s] = MakeArray(std::max(n, m));
    convTime[s] = MakeArray(2 * m);
    delayLine[s] = MakeArray(n);
    headHistory[s] = MakeArray(head);
    tailHistory[s] = MakeArray(tail);
    tailRef[s].assign(static_cast<size_t>(std::max(tailEntries, 1)), -1);
    tailInput[s] = MakeArray(2 * tailSize);
    tailShare[s] = MakeArray(m);
    tailOut[s] = MakeArray(tailSize);
    tailCarry[s] = MakeArray(tailSize);
    fadeTailOut[s] = MakeArray(tailSize);
    fadeTailCarry[s] = MakeArray(tailSize);
  }
}

void EngineBuffers::Silence()
{
  for (const auto& [p, count] : arrays)
    Clear(p, count);
  blockPos = 0;
  blockStart = 0;
  tailPhase = 0;
  tailPeriods = 0;
  pooling = false;
  poolTailSilent = true;
  for (int ch = 0; ch < 2; ++ch)
    tailSpectrumPeriod[ch] = -1;
  for (std::vector<int64_t>& refs : tailRef)
    std::fill(refs.begin(), refs.end(), -1);
  for (int ch = 0; ch < 2; ++ch)
  {
    for (MixedIRs* mix : {&mixHead[ch], &mixTail[ch]})
    {
      mix->members = 0;
      mix->used = 0;
    }
    poolLast[ch] = 0.0;
  }
}

EngineBuffers::~EngineBuffers()
{
  for (int ch = 0; ch < 2; ++ch)
  {
    FreeArray(blocks[ch]);
    FreeArray(channelHistory[ch]);
    FreeArray(tailSpectrum[ch].realp);
  }
  FreeArray(work);
  FreeArray(runStart);
  FreeArray(poolTime[0]);
  FreeArray(poolTime[1]);
  FreeArray(headSums[0]);
  FreeArray(headSums[1]);
  FreeArray(mixSums[0]);
  FreeArray(mixSums[1]);
  for (int ch = 0; ch < 2; ++ch)
    for (int k = 0; k < 2; ++k)
    {
      FreeArray(mixHead[ch].parts[k]);
      FreeArray(mixTail[ch].parts[k]);
    }
  for (int c = 0; c < 2; ++c)
  {
    FreeArray(poolSpectrum[c]);
    FreeArray(pool[c]);
    FreeArray(poolTail[c]);
    FreeArray(poolTailCarry[c]);
  }
  FreeArray(tailEarlier);
  FreeArray(lastRe);
  FreeArray(lastIm);
  FreeArray(tailTime);
  FreeArray(filterFrames);
  FreeArray(fadeResult);
  for (int s = 0; s < kEngineSlots; ++s)
  {
    FreeArray(slotOut[s]);
    FreeArray(convTime[s]);
    FreeArray(delayLine[s]);
    FreeArray(headHistory[s]);
    FreeArray(tailHistory[s]);
    FreeArray(tailInput[s]);
    FreeArray(tailShare[s]);
    FreeArray(tailOut[s]);
    FreeArray(tailCarry[s]);
    FreeArray(fadeTailOut[s]);
    FreeArray(fadeTailCarry[s]);
  }
  FftSetup::Destroy(fft);
  FftSetup::Destroy(tailFft);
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
    delete slot.fadeIR;
    delete slot.fadePartitions;
    delete slot.queuedIR;
    delete slot.queuedPartitions;
    for (int i = 0; i < slot.retiredCount; ++i)
    {
      delete slot.retiredIR[i];
      delete slot.retiredPartitions[i];
    }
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

// Partitions of `length` samples of the time signal from `begin`, cut at `end`, each padded with
// as many zeros, transformed and scaled by 1/(2·length) (a power of two, so exactly) for the
// forward and inverse pair of the render side.
static void Cut(const double* time, int64_t begin, int64_t end, int length, int count, int stride,
                double* realp)
{
  FftSetup* fft = FftSetup::Create(Log2(2 * length));
  double* block = MakeArray(2 * length);
  const double scale = 1.0 / static_cast<double>(2 * length);
  for (int p = 0; p < count; ++p)
  {
    const int64_t from = begin + static_cast<int64_t>(p) * length;
    const int64_t to = std::min<int64_t>(from + length, end);
    Clear(block, 2 * length);
    for (int64_t i = from; i < to; ++i)
      block[i - from] = time[i];
    double* re = realp + 2 * static_cast<size_t>(p) * stride;
    double* im = re + stride;
    fft->ForwardSplit(block, re, im);
    for (int k = 0; k <= length; ++k)
    {
      re[k] *= scale;
      im[k] *= scale;
    }
  }
  FreeArray(block);
  FftSetup::Destroy(fft);
}

// The slot's kept time signal cut into partitions for the staged layout, staged for the slot.
void Engine::StagePartitions(int slot)
{
  const int m = mLayout.blockSize;
  const Partitioning cut = PartitioningFor(mLayout);
  const int64_t length = static_cast<int64_t>(mLayout.fftSize) - m;
  auto parts = std::make_unique<IRPartitions>(mLayout.fftSize, m, cut.head, cut.tailSize, cut.tail);
  parts->epoch = mEpoch;
  const double* time = mKeptTime[slot].get();
  const int64_t headEnd = std::min<int64_t>(static_cast<int64_t>(cut.head) * m, length);
  const int64_t reach = std::min(mKeptLength[slot], length);
  parts->headUsed = static_cast<int>(std::min<int64_t>(cut.head, (std::min(reach, headEnd) + m - 1) / m));
  parts->tailUsed = reach > headEnd && cut.tail > 0
                      ? static_cast<int>(std::min<int64_t>(cut.tail, (reach - headEnd + cut.tailSize - 1) / cut.tailSize))
                      : 0;
  Cut(time, 0, headEnd, m, cut.head, parts->stride, parts->realp);
  if (cut.tail > 0)
    Cut(time, headEnd, length, cut.tailSize, cut.tail, parts->tailStride, parts->tailRealp);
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
  if (slot < 0 || slot >= kEngineSlots)
    return;
  EngineUpdate& staged = Staging();
  staged.removeIR[slot] = !spectrum;
  if (!spectrum)
  {
    delete staged.ir[slot];
    staged.ir[slot] = nullptr;
    delete staged.partitions[slot];
    staged.partitions[slot] = nullptr;
    mKeptTime[slot].reset();
    return;
  }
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
  // The IR's reach: its last sample above the transforms' rounding noise. What lies beyond is
  // that noise, some 1e-16 of the peak, where the IR itself holds zeros; it is left out, so the
  // partitions past the IR's end hold exact zeros and need no products.
  double peak = 0.0;
  for (int i = 0; i < n; ++i)
    peak = std::max(peak, std::fabs(time[i]));
  int64_t reach = 0;
  for (int i = n - 1; i >= 0; --i)
    if (std::fabs(time[i]) > kRoundingNoise * peak)
    {
      reach = i + 1;
      break;
    }
  for (int64_t i = reach; i < n; ++i)
    time[i] = 0.0;
  mKeptTime[slot].reset(new double[static_cast<size_t>(n)]);
  mKeptN[slot] = n;
  mKeptLength[slot] = reach;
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

void Engine::ResetHistories()
{
  Staging().resetHistories = true;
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
  u->changed = Changes(mSettings, mPublished);
  mPublished = mSettings;
  u->epoch = mEpoch;

  // An update the render thread has not taken yet was never seen: its parts that this one does
  // not replace travel on with it.
  if (EngineUpdate* older = mPending.exchange(nullptr, std::memory_order_acq_rel))
  {
    if (!u->buffers)
      std::swap(u->buffers, older->buffers);
    for (int s = 0; s < kEngineSlots; ++s)
    {
      // Newer partitions (a new m) go with the older IR; a newer IR (or silence) brings its own.
      if (!u->ir[s] && !u->removeIR[s])
      {
        std::swap(u->ir[s], older->ir[s]);
        u->removeIR[s] = older->removeIR[s];
        if (!u->partitions[s])
          std::swap(u->partitions[s], older->partitions[s]);
      }
      u->clearSlot[s] = u->clearSlot[s] || older->clearSlot[s];
    }
    u->clearInput = u->clearInput || older->clearInput;
    u->resetHistories = u->resetHistories || older->resetHistories;
    // The newer settings hold the older update's values of the fields it changed, unless they
    // changed again since.
    u->changed |= older->changed;
    delete older;
  }
  mPending.store(u, std::memory_order_release);
}

// ---- Render side ------------------------------------------------------------------------------

namespace {

// An IR the slot no longer uses waits in the slot for the next update to take it back.
void Retire(Slot& slot, const IRSpectrum*& ir, const IRPartitions*& parts)
{
  if ((ir || parts) && slot.retiredCount < Slot::kRetiredPlaces)
  {
    slot.retiredIR[slot.retiredCount] = ir;
    slot.retiredPartitions[slot.retiredCount] = parts;
    ++slot.retiredCount;
  }
  ir = nullptr;
  parts = nullptr;
}

// A running crossfade ends at once, and a waiting IR takes the slot's place: the newest IR is the
// slot's only one.
void EndFadeAtOnce(Slot& slot)
{
  if (slot.fading)
  {
    Retire(slot, slot.fadeIR, slot.fadePartitions);
    slot.fading = false;
  }
  if (slot.queued)
  {
    Retire(slot, slot.ir, slot.partitions);
    slot.ir = slot.queuedIR;
    slot.partitions = slot.queuedPartitions;
    slot.queuedIR = nullptr;
    slot.queuedPartitions = nullptr;
    slot.queued = false;
  }
}

// Where the slot's head history is: its channel's, when every pair of blocks in it came from
// there in consecutive block steps; else its own copy. The first entry of a run on a channel is
// always the slot's own: its earlier block is silence (after a clear) or the other channel's.
const double* HeadHistory(const Slot& slot, const EngineBuffers& b)
{
  const bool shared = slot.headLast - slot.headValid + 1 > slot.headRunStart;
  return shared ? b.channelHistory[slot.headChannel] : slot.headHistory;
}

int HeadNewest(const Slot& slot, const EngineBuffers& b)
{
  return static_cast<int>(slot.headLast % b.headEntries);
}

// The spectrum of the channel's period P into `to` (2·tailStride): the one last made, or made from
// the period's samples.
void ChannelPeriodSpectrum(EngineBuffers& b, int ch, int64_t period, double* to)
{
  SplitSpectrum& made = b.tailSpectrum[ch];
  if (b.tailSpectrumPeriod[ch] != period)
  {
    const int tailSize = b.tailSize;
    double* time = b.tailTime;
    std::memcpy(time, b.PeriodSamples(ch, period), sizeof(double) * static_cast<size_t>(tailSize));
    Clear(time + tailSize, tailSize);
    b.tailFft->ForwardSplit(time, made.realp, made.imagp);
    b.tailSpectrumPeriod[ch] = period;
  }
  std::memcpy(to, made.realp, sizeof(double) * 2 * static_cast<size_t>(b.tailStride));
}

// The `count` entries of the slot's tail history back from entry `newest` hold their spectra:
// those that refer to a channel's period get it. Before the tail sums read them.
void Materialize(Slot& slot, EngineBuffers& b, int newest, int count)
{
  const int entries = b.tailEntries;
  for (int k = 0; k < std::min(count, slot.tailValid); ++k)
  {
    const int e = (newest - k + entries) % entries;
    const int64_t ref = slot.tailRef[e];
    if (ref < 0)
      continue;
    ChannelPeriodSpectrum(b, static_cast<int>(ref & 1), ref >> 1,
                          slot.tailHistory + 2 * static_cast<size_t>(e) * b.tailStride);
    slot.tailRef[e] = -1;
  }
}

// What the slot's IR carries into the next block, made from the tail history as it stands
// between two block steps: inside a tail period the period's tail share (the first half of the
// last tail sum plus the second half of the one before it) and what the tail carries on. These
// are what the block steps would have left had the IR run all along, so it sounds exact from its
// next block. The head carries nothing: each block's result comes from the history alone.
//
// With `back` = 1, the share of the period before the running one (the history holds two
// periods more than the partitions use, so its entries are there), for which no carry is made.
void TailShare(Slot& slot, EngineBuffers& b, int back, double* out, double* carry)
{
  const IRPartitions* parts = slot.partitions;
  const int tailSize = b.tailSize;
  Clear(out, tailSize);
  if (carry)
    Clear(carry, tailSize);
  const int valid = slot.tailValid - back;
  if (!parts || parts->tailUsed == 0 || valid <= 0)
    return;
  const int stride = b.tailStride;
  const int entries = b.tailEntries;
  auto entryBack = [&](int k) { return (slot.tailNewest - k + 2 * entries) % entries; };
  // The two sums read the entries back from `back` as far as the partitions and the history reach.
  Materialize(slot, b, entryBack(back), std::min(valid, parts->tailUsed + 1));
  double* time = b.tailTime;
  SumProducts(b.work, slot.tailHistory, parts->tailRealp, stride, std::min(valid, parts->tailUsed), entryBack(back),
              entries);
  b.tailFft->InverseSplit(b.work, b.work + stride, time);
  std::memcpy(out, time, sizeof(double) * static_cast<size_t>(tailSize));
  if (carry)
    std::memcpy(carry, time + tailSize, sizeof(double) * static_cast<size_t>(tailSize));
  if (valid < 2)
    return;
  SumProducts(b.work, slot.tailHistory, parts->tailRealp, stride, std::min(valid - 1, parts->tailUsed),
              entryBack(back + 1), entries);
  b.tailFft->InverseSplit(b.work, b.work + stride, time);
  for (int k = 0; k < tailSize; ++k)
    out[k] = time[k + tailSize] + out[k];
}

void MakeCarried(Slot& slot, EngineBuffers& b)
{
  slot.tailQuiet = false;
  if (b.tailPartitions > 0)
    TailShare(slot, b, 0, slot.tailOut, slot.tailCarry);
}

} // namespace

void Engine::PointSlotsAt(EngineBuffers& b)
{
  for (int s = 0; s < kEngineSlots; ++s)
  {
    Slot& slot = mSlots[s];
    // Silent buffers: nothing to fade from, and nothing carried to make.
    EndFadeAtOnce(slot);
    slot.fresh = false;
    slot.out = b.slotOut[s];
    slot.convTime = b.convTime[s];
    slot.headHistory = b.headHistory[s];
    slot.headValid = 0;
    slot.headLast = -1;
    slot.headRunStart = 0;
    slot.headChannel = 0;
    slot.tailHistory = b.tailHistory[s];
    slot.tailRef = b.tailRef[s].data();
    slot.tailNewest = 0;
    slot.tailValid = 0;
    slot.tailInput = b.tailInput[s];
    slot.tailOut = b.tailOut[s];
    slot.tailCarry = b.tailCarry[s];
    slot.fadeTailOut = b.fadeTailOut[s];
    slot.fadeTailCarry = b.fadeTailCarry[s];
    slot.tailPhase = 0;
    slot.tailShared = false;
    slot.lastBlock = -1;
    slot.delayLine = b.delayLine[s];
    slot.pooled = false;
    slot.mixed = false;
    slot.tailMixed = false;
    slot.tailRun = 0;
    slot.tailQuiet = false;
    // A fresh delay line is silent, so any position inside it serves; one left over from a
    // longer line would read past this one.
    if (slot.delayPos >= b.n)
      slot.delayPos = 0;
  }
}

// What the slot carries into later blocks and its last result become silence: its history
// counts as empty, so only blocks completed after this contribute. A crossfade ends: there is
// nothing left to fade from.
static void ClearConvolution(Slot& slot, const EngineBuffers& b)
{
  EndFadeAtOnce(slot);
  slot.fresh = false;
  Clear(slot.out, std::max(b.n, b.m));
  slot.resultLast = slot.pendingLast = 0.0;
  slot.tailLast[0] = slot.tailLast[1] = 0.0;
  slot.mixed = false;
  slot.tailMixed = false;
  slot.tailQuiet = false;
  slot.headValid = 0;
  slot.tailValid = 0;
  slot.tailRun = 0;
  Clear(slot.tailInput, b.tailSize);
  Clear(slot.tailOut, b.tailSize);
  Clear(slot.tailCarry, b.tailSize);
  // A silent slot may start its tail period anywhere: it joins the channel's, whose spectrum it
  // can share from the next period on.
  slot.tailPhase = b.tailPhase;
  slot.tailShared = false;
}

void Engine::BeginFade(Slot& slot, const IRSpectrum* ir, const IRPartitions* parts, int64_t from)
{
  EngineBuffers& b = *mBuffers;
  // The leaving IR needs what it carries.
  if (slot.fresh)
  {
    MakeCarried(slot, b);
    slot.fresh = false;
  }
  slot.fadeIR = slot.ir;
  slot.fadePartitions = slot.partitions;
  std::swap(slot.tailOut, slot.fadeTailOut);
  slot.tailQuiet = false;
  std::swap(slot.tailCarry, slot.fadeTailCarry);
  slot.ir = ir;
  slot.partitions = parts;
  slot.fresh = true;
  slot.fading = true;
  slot.fadeStart = from;
  slot.fadeLength = std::max(b.m, static_cast<int>(std::lround(0.005 * mRunning.hostRate)));
}

void Engine::TakeIR(Slot& slot, const IRSpectrum* ir, const IRPartitions* parts, bool atOnce)
{
  const EngineBuffers& b = *mBuffers;
  if (atOnce)
  {
    EndFadeAtOnce(slot);
    Retire(slot, slot.ir, slot.partitions);
    slot.ir = ir;
    slot.partitions = parts;
    slot.fresh = true;
    return;
  }
  if (slot.fading && slot.fresh)
  {
    // The crossfade has not begun: the IR it would bring in never sounded.
    Retire(slot, slot.ir, slot.partitions);
    slot.ir = ir;
    slot.partitions = parts;
    return;
  }
  if (slot.fading)
  {
    if (slot.queued)
      Retire(slot, slot.queuedIR, slot.queuedPartitions);
    slot.queuedIR = ir;
    slot.queuedPartitions = parts;
    slot.queued = true;
    return;
  }
  // The block being collected is played with the old IR; the new one sounds from the next.
  BeginFade(slot, ir, parts, b.blockStart + (b.blockPos == 0 ? 0 : b.m));
}

void Engine::Apply(EngineUpdate& u)
{
  TakeSettings(mRunning, u.settings, u.changed);
  if (u.buffers)
  {
    u.oldBuffers = mBuffers;
    mBuffers = u.buffers;
    u.buffers = nullptr;
    PointSlotsAt(*mBuffers);
    mSounded = false;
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
      EndFadeAtOnce(slot);
      slot.fresh = false;
      Retire(slot, slot.ir, slot.partitions);
    }
    mRunningEpoch = u.epoch;
  }
  if (u.resetHistories)
  {
    b.Silence();
    PointSlotsAt(b);
    for (int s = 0; s < kEngineSlots; ++s)
    {
      Slot& slot = mSlots[s];
      slot.delayPos = 0;
      slot.lowPass.Reset();
      slot.highPass.Reset();
      slot.volumeSmoothed = mRunning.slots[s].volume;
      ClearConvolution(slot, b);
    }
    mSounded = false;
  }
  for (int s = 0; s < kEngineSlots; ++s)
  {
    Slot& slot = mSlots[s];
    IRPartitions* parts = u.partitions[s];
    u.partitions[s] = nullptr;
    if (parts && (parts->epoch != mRunningEpoch || parts->fftSize != b.n || parts->blockSize != b.m))
    {
      u.GiveBack(parts);
      parts = nullptr;
    }
    IRSpectrum* ir = u.ir[s];
    u.ir[s] = nullptr;
    if (!ir && !u.removeIR[s])
    {
      // New partitions of the running IR, for the block length these buffers run.
      if (parts && slot.ir)
      {
        u.GiveBack(slot.partitions);
        slot.partitions = parts;
      }
      else
        u.GiveBack(parts);
      continue;
    }
    if (ir && (ir->Epoch() != mRunningEpoch || ir->FFTSize() != b.n))
    {
      u.GiveBack(ir);
      u.GiveBack(parts);
      continue;
    }
    if (!ir)
    {
      u.GiveBack(parts);
      parts = nullptr;
    }
    // Nothing to fade from while the slot is off or nothing has sounded yet.
    TakeIR(slot, ir, parts, !mSounded || !mRunning.slots[s].active);
  }
  for (int s = 0; s < kEngineSlots; ++s)
    if (u.clearSlot[s])
      ClearConvolution(mSlots[s], b);
  if (u.clearInput)
  {
    Clear(b.InputBlock(0), b.m);
    Clear(b.InputBlock(1), b.m);
  }
  for (Slot& slot : mSlots)
  {
    for (int i = 0; i < slot.retiredCount; ++i)
    {
      u.GiveBack(slot.retiredIR[i]);
      u.GiveBack(slot.retiredPartitions[i]);
      slot.retiredIR[i] = nullptr;
      slot.retiredPartitions[i] = nullptr;
    }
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
  // The pool holds results made with IRs, histories and settings the update may replace: the
  // slots whose part it changes leave it first. New buffers, or histories starting from silence,
  // take every slot out of it with nothing to make again.
  const bool silenced = u->buffers || u->resetHistories;
  EngineSettings next = mRunning;
  TakeSettings(next, u->settings, u->changed);
  for (int s = 0; s < kEngineSlots; ++s)
    if (mSlots[s].pooled && !silenced &&
        (u->epoch != mRunningEpoch || u->ir[s] || u->removeIR[s] || u->partitions[s] || u->clearSlot[s] ||
         !SameSettings(next.slots[s], mSlots[s].pooledWith)))
      Unpool(s);
  Apply(*u);
  for (std::atomic<EngineUpdate*>& place : mReturned)
    if (!place.load(std::memory_order_relaxed))
    {
      place.store(u, std::memory_order_release);
      return;
    }
  mUnreturned = u;
}

// One IR's tail step: the sum of the tail history's products with its tail partitions,
// transformed back; its first B samples plus what the last step carried are the tail's share
// of the slot's next B samples, the last B are carried on. Without an IR what was carried plays
// out.
// Whether the share is silence: an IR that ends within the head, once what was carried has played.
static bool RunTail(const IRPartitions* parts, Slot& slot, EngineBuffers& b, double* out, double* carry)
{
  const int tailSize = b.tailSize;
  if (!parts || parts->tailUsed == 0)
  {
    bool quiet = true;
    for (int k = 0; k < tailSize; ++k)
    {
      quiet = quiet && carry[k] == 0.0;
      out[k] = carry[k];
      carry[k] = 0.0;
    }
    return quiet;
  }
  const int stride = b.tailStride;
  Materialize(slot, b, slot.tailNewest, parts->tailUsed);
  SumProducts(b.work, slot.tailHistory, parts->tailRealp, stride, std::min(slot.tailValid, parts->tailUsed),
              slot.tailNewest, b.tailEntries);
  double* time = b.tailTime;
  b.tailFft->InverseSplit(b.work, b.work + stride, time);
  for (int k = 0; k < tailSize; ++k)
  {
    out[k] = time[k] + carry[k];
    carry[k] = time[tailSize + k];
  }
  return false;
}

// The tail step of a slot whose tail period is complete, first half: the period joins the slot's
// tail history: the channel's period where the slot's period is the channel's (its spectrum made
// when a tail reads it), else the spectrum of its own. The channel's periods that the history
// refers to are kept while they are in it: before an entry of its own, those get their spectra.
static void AddTailEntry(Slot& slot, EngineBuffers& b, int ch, bool shared)
{
  const int stride = b.tailStride;
  const int entries = b.tailEntries;
  const int newest = slot.tailValid == 0 ? 0 : (slot.tailNewest + 1 < entries ? slot.tailNewest + 1 : 0);
  double* entry = slot.tailHistory + 2 * static_cast<size_t>(newest) * stride;
  if (shared)
    slot.tailRef[newest] = 2 * b.tailPeriods + ch;
  else
  {
    Materialize(slot, b, slot.tailNewest, entries);
    b.tailFft->ForwardSplit(slot.tailInput, entry, entry + stride);
    slot.tailRef[newest] = -1;
  }
  slot.tailNewest = newest;
  slot.tailValid = std::min(slot.tailValid + 1, entries);
  // Steps in a row share only the periods of one channel, one after another: the slot runs every
  // block step from its clear on.
  slot.tailRun = shared ? (slot.tailRun > 0 && slot.tailRunChannel == ch ? slot.tailRun + 1 : 1) : 0;
  slot.tailRunChannel = ch;
}

// Second half: each IR that sounds runs its tail on the history; the current one unless `current`
// is false (it has not begun, or the mixed tails run it).
static void RunTails(Slot& slot, EngineBuffers& b, bool current)
{
  // A share and a carry that are silence stay so for an IR that ends within the head.
  const bool stillQuiet = slot.tailQuiet && (!slot.partitions || slot.partitions->tailUsed == 0);
  if (current && !stillQuiet)
    slot.tailQuiet = RunTail(slot.partitions, slot, b, slot.tailOut, slot.tailCarry);
  if (slot.fading)
    RunTail(slot.fadePartitions, slot, b, slot.fadeTailOut, slot.fadeTailCarry);
}

// One IR's result of the block: its head sum over the slot's history of block pairs, transformed
// back (the partitions carry the 1/(2m)), whose second half holds the block's samples, plus the
// tail's share. Without an IR only the tail's share sounds.
static void RunHead(const IRPartitions* parts, const Slot& slot, EngineBuffers& b, const double* tail, double* out)
{
  const int m = b.m;
  double* conv = slot.convTime;
  if (parts && parts->headUsed > 0)
  {
    SumProducts(b.work, HeadHistory(slot, b), parts->realp, b.stride, std::min(slot.headValid, parts->headUsed),
                HeadNewest(slot, b), b.headEntries);
    b.fft->InverseSplit(b.work, b.work + b.stride, conv);
  }
  else
    Clear(conv, 2 * m);
  if (tail)
    for (int k = 0; k < m; ++k)
      out[k] = conv[m + k] + tail[k];
  else
    std::memcpy(out, conv + m, sizeof(double) * static_cast<size_t>(m));
}

// to[k] += g·from[k].
VORLANE_WIDER_VECTORS
static void AddScaled(double* __restrict to, const double* __restrict from, double g, int n)
{
  for (int k = 0; k < n; ++k)
    to[k] += g * from[k];
}

// to[k] = g·from[k].
VORLANE_WIDER_VECTORS
static void Scaled(double* __restrict to, const double* __restrict from, double g, int n)
{
  for (int k = 0; k < n; ++k)
    to[k] = g * from[k];
}

// The host's input into the block being collected. A NaN or an infinity would reach every slot's
// filters and stay in their state for good, and input under kSilentLevel only feeds subnormal
// numbers: the slots take both as silence (a select, no branch; NaN fails both comparisons).
VORLANE_WIDER_VECTORS
static void TakeInput(const double* __restrict in, double* __restrict block, int n)
{
  for (int k = 0; k < n; ++k)
    block[k] = Audible(in[k]) ? in[k] : 0.0;
}

// The mix's sums to the host's output, through the output's range and level in that order. The
// host's arrays are never the engine's (an output written over the other, or over an input already
// taken, ends as it would frame by frame).
VORLANE_WIDER_VECTORS
static void ToOutput(const double* __restrict mixed, double* __restrict out, double level, int n)
{
  for (int k = 0; k < n; ++k)
    out[k] = mixed[k] * kOutputGainRange * level;
}

// One slot into the mix's sums over n frames, with its volume at rest and a line of one sample:
// frame 0 plays what the line holds, each later frame the result of the frame before. The same
// products, in the same order, as the frame loop makes.
VORLANE_WIDER_VECTORS
static void MixOneSampleLate(double* __restrict sumL, double* __restrict sumR, double held,
                             const double* __restrict result, int n, double panL, double panR,
                             double volume, double gain)
{
  sumL[0] += held * panL * volume * gain;
  sumR[0] += held * panR * volume * gain;
  for (int k = 1; k < n; ++k)
  {
    const double d = result[k - 1];
    sumL[k] += d * panL * volume * gain;
    sumR[k] += d * panR * volume * gain;
  }
}

// The last sample of the 2m-point inverse transform of a head sum, without the transform: four
// running sums, so that the loop runs in vector lanes.
VORLANE_WIDER_VECTORS
static double LastSample(const double* __restrict sum, const EngineBuffers& b)
{
  const int stride = b.stride;
  const double* __restrict re = static_cast<const double*>(__builtin_assume_aligned(sum, 64));
  const double* __restrict im = static_cast<const double*>(__builtin_assume_aligned(sum + stride, 64));
  const double* __restrict cr = static_cast<const double*>(__builtin_assume_aligned(b.lastRe, 64));
  const double* __restrict ci = static_cast<const double*>(__builtin_assume_aligned(b.lastIm, 64));
  double part[4] = {};
  for (int k = 0; k < stride; k += 4)
    for (int j = 0; j < 4; ++j)
      part[j] += re[k + j] * cr[k + j] + im[k + j] * ci[k + j];
  return (part[0] + part[1]) + (part[2] + part[3]);
}

// The second halves of up to two inverse transforms of 2m samples, scaled and summed, go to
// to[0..m-2] (zeros where there are none); the sum's last sample is returned.
VORLANE_WIDER_VECTORS
static double MixResults(double* __restrict to, const double* const result[2], const double gain[2], int m)
{
  const double* a = result[0] ? result[0] + m : nullptr;
  const double* c = result[1] ? result[1] + m : nullptr;
  const double g = gain[0], h = gain[1];
  if (c)
  {
    for (int j = 0; j + 1 < m; ++j)
      to[j] = g * a[j] + h * c[j];
    return g * a[m - 1] + h * c[m - 1];
  }
  if (a)
  {
    Scaled(to, a, g, m - 1);
    return g * a[m - 1];
  }
  Clear(to, m - 1);
  return 0.0;
}

// The last sample of the result of block step `step` of a slot in the mixed IRs then, which
// read its channel's history over all of its head partitions, made again from that history
// (the ring keeps one block more than the partitions use, so the step before the last is there).
static double MixedLast(const Slot& slot, EngineBuffers& b, int64_t step, double tailLast)
{
  const IRPartitions* parts = slot.partitions;
  if (!parts || parts->headUsed == 0 || step < 0)
    return tailLast;
  SumProducts(b.work, b.channelHistory[slot.headChannel], parts->realp, b.stride, parts->headUsed,
              static_cast<int>(step % b.headEntries), b.headEntries);
  return LastSample(b.work, b) + tailLast;
}

// A pooled slot leaves the pool in the middle of the block it plays: its result of the last block
// is made again from its history (as the block step made it: the history and the IR have not
// changed since), what the pool has yet to play of it is taken out, and its delay line holds the
// sample it plays next, as if it had never been pooled.
void Engine::Unpool(int s)
{
  Slot& slot = mSlots[s];
  if (!slot.pooled)
    return;
  Untail(s);
  EngineBuffers& b = *mBuffers;
  const int m = b.m;
  const int pos = static_cast<int>(b.blockPos);
  if (!slot.pendingKnown)
    slot.pendingLast = MixedLast(slot, b, slot.headLast - 1, slot.tailLast[1]);
  slot.pooled = false;
  slot.mixed = false;
  RunHead(slot.partitions, slot, b, slot.shareQuiet ? nullptr : b.tailShare[s], slot.out);
  for (int c = 0; c < 2; ++c)
  {
    const double g = slot.poolGain[c];
    double* pool = b.pool[c];
    if (pos == 0)
      pool[0] -= g * slot.pendingLast;
    for (int j = std::max(pos, 1); j < m; ++j)
      pool[j] -= g * slot.out[j - 1];
    b.poolLast[c] -= g * slot.out[m - 1];
  }
  slot.delayLine[0] = pos == 0 ? slot.pendingLast : slot.out[pos - 1];
  slot.delayPos = 0;
  b.pooling = false;
  for (const Slot& other : mSlots)
    b.pooling = b.pooling || other.pooled;
}

// A slot leaves the mixed tails between block steps (or at the start of its part of one): what its
// tail carries and its share of the running period are made again from its history, as its own
// tail steps would have left them, and taken out of the pool's; so are its share of its last
// block and the last samples of its last two (from the period before, where they lie there).
void Engine::Untail(int s)
{
  Slot& slot = mSlots[s];
  if (!slot.tailMixed)
    return;
  EngineBuffers& b = *mBuffers;
  const int m = b.m;
  const int tailSize = b.tailSize;
  slot.tailMixed = false;
  MakeCarried(slot, b);
  for (int c = 0; c < 2; ++c)
  {
    const double g = -slot.tailMixedWith.gain[c];
    AddScaled(b.poolTail[c], slot.tailOut, g, tailSize);
    AddScaled(b.poolTailCarry[c], slot.tailCarry, g, tailSize);
  }
  // The slot's next block is block tailPhase of the running period: its last two are the ones
  // before, from the period before where the running one has not reached them.
  const int phase = slot.tailPhase;
  if (phase < 2)
    TailShare(slot, b, 1, b.tailEarlier, nullptr);
  auto share = [&](int back) {
    const int at = phase - back;
    return at >= 0 ? slot.tailOut + static_cast<size_t>(at) * m
                   : b.tailEarlier + static_cast<size_t>(at + b.blocksPerTail) * m;
  };
  std::memcpy(b.tailShare[s], share(1), sizeof(double) * static_cast<size_t>(m));
  slot.shareQuiet = false;
  slot.tailLast[0] = share(1)[m - 1];
  slot.tailLast[1] = share(2)[m - 1];
}

// A channel's mixed IRs, head or tail, for the pooled slots in members with their gains of this
// block: one set scaled per output where every slot's two gains share one ratio, else a set per
// output. Each member's record of what they were made with goes in `with`.
void Engine::MakeMixedIRs(MixedIRs& mix, uint32_t members, bool tail, Slot::MixedWith Slot::*with)
{
  EngineBuffers& b = *mBuffers;
  const int64_t size = 2 * static_cast<int64_t>(tail ? b.tailStride : b.stride);
  for (int k = 0; k < 2; ++k)
    Clear(mix.parts[k], mix.used * size);
  mix.members = members;
  mix.used = 0;
  double a = 0.0, c = 0.0;
  for (int s = 0; s < kEngineSlots; ++s)
    if ((members & (1u << s)) && (mSlots[s].poolGain[0] != 0.0 || mSlots[s].poolGain[1] != 0.0))
    {
      a = mSlots[s].poolGain[0];
      c = mSlots[s].poolGain[1];
      break;
    }
  bool oneRatio = true;
  for (int s = 0; s < kEngineSlots; ++s)
    if (members & (1u << s))
    {
      const double* g = mSlots[s].poolGain;
      const double x = g[1] * a, y = g[0] * c;
      oneRatio = oneRatio && std::fabs(x - y) <= 1e-15 * (std::fabs(x) + std::fabs(y));
    }
  mix.both = !oneRatio;
  mix.scale[0] = a;
  mix.scale[1] = c;
  for (int s = 0; s < kEngineSlots; ++s)
  {
    if (!(members & (1u << s)))
      continue;
    Slot& slot = mSlots[s];
    const double* g = slot.poolGain;
    (slot.*with).parts = slot.partitions;
    (slot.*with).gain[0] = g[0];
    (slot.*with).gain[1] = g[1];
    const IRPartitions* parts = slot.partitions;
    const int used = tail ? parts->tailUsed : parts->headUsed;
    const double* from = tail ? parts->tailRealp : parts->realp;
    mix.used = std::max(mix.used, used);
    const int n = static_cast<int>(used * size);
    if (oneRatio)
    {
      const double scale = a == 0.0 && c == 0.0 ? 0.0 : std::fabs(a) >= std::fabs(c) ? g[0] / a : g[1] / c;
      AddScaled(mix.parts[0], from, scale, n);
    }
    else
      for (int k = 0; k < 2; ++k)
        AddScaled(mix.parts[k], from, g[k], n);
  }
}

// Whether a channel's mixed IRs were made for exactly these slots, partitions and gains.
static bool MixedFor(const MixedIRs& mix, uint32_t members, const Slot* slots, Slot::MixedWith Slot::*with)
{
  bool same = members == mix.members;
  for (int s = 0; s < kEngineSlots && same; ++s)
    if (members & (1u << s))
    {
      const Slot& slot = slots[s];
      same = (slot.*with).parts == slot.partitions && (slot.*with).gain[0] == slot.poolGain[0] &&
             (slot.*with).gain[1] == slot.poolGain[1];
    }
  return same;
}

// The mixed tails' step at the end of the channels' tail period: the slots joining bring what
// their own tails carry; each channel's mixed tails are made again where their slots or gains
// changed, and take one sum of products on the history they share (a member's: all of them hold
// the channel's periods there) and one inverse a set, whose first half joins what was carried as
// the pool's share of the next period and whose second half is carried on.
void Engine::RunMixedTails(const uint32_t wanted[2], const uint32_t joining[2])
{
  EngineBuffers& b = *mBuffers;
  const int tailSize = b.tailSize;
  bool running = false;
  for (const Slot& slot : mSlots)
    running = running || slot.tailMixed;
  // Without members what is left is the rounding of the slots that left.
  if (!running && !b.poolTailSilent)
  {
    for (int c = 0; c < 2; ++c)
    {
      Clear(b.poolTail[c], tailSize);
      Clear(b.poolTailCarry[c], tailSize);
    }
    b.poolTailSilent = true;
  }
  if (!(wanted[0] | wanted[1]))
    return;
  b.poolTailSilent = false;
  for (int s = 0; s < kEngineSlots; ++s)
    if ((joining[0] | joining[1]) & (1u << s))
      for (int c = 0; c < 2; ++c)
        AddScaled(b.poolTailCarry[c], mSlots[s].tailCarry, mSlots[s].poolGain[c], tailSize);
  for (int c = 0; c < 2; ++c)
  {
    std::memcpy(b.poolTail[c], b.poolTailCarry[c], sizeof(double) * static_cast<size_t>(tailSize));
    Clear(b.poolTailCarry[c], tailSize);
  }
  const int stride = b.tailStride;
  for (int ch = 0; ch < 2; ++ch)
  {
    MixedIRs& mix = b.mixTail[ch];
    if (!wanted[ch])
      continue;
    if (!MixedFor(mix, wanted[ch], mSlots, &Slot::tailMixedWith))
      MakeMixedIRs(mix, wanted[ch], true, &Slot::tailMixedWith);
    Slot* source = nullptr;
    for (int s = 0; s < kEngineSlots; ++s)
      if ((wanted[ch] & (1u << s)) && (!source || mSlots[s].partitions->tailUsed > source->partitions->tailUsed))
        source = &mSlots[s];
    Materialize(*source, b, source->tailNewest, mix.used);
    for (int k = 0; k < (mix.both ? 2 : 1); ++k)
    {
      SumProducts(b.work, source->tailHistory, mix.parts[k], stride, mix.used, source->tailNewest, b.tailEntries);
      b.tailFft->InverseSplit(b.work, b.work + stride, b.tailTime);
      for (int c = 0; c < 2; ++c)
      {
        const double g = mix.both ? (c == k ? 1.0 : 0.0) : mix.scale[c];
        if (g == 0.0)
          continue;
        AddScaled(b.poolTail[c], b.tailTime, g, tailSize);
        AddScaled(b.poolTailCarry[c], b.tailTime + tailSize, g, tailSize);
      }
    }
    for (int s = 0; s < kEngineSlots; ++s)
      if (wanted[ch] & (1u << s))
        mSlots[s].tailMixed = true;
  }
}

// The convolution of one completed block. Its cost comes in bursts: one 2m-point forward
// transform per input channel that an active slot uses, one inverse per active slot with an
// IR outside the pool (one or two for the pool), and the products of every such slot's last
// blocks with its head partitions (of the mixed IRs' sets for the slots in them); and at the end
// of every tail period the same again at 2B points for the tail, where an IR reaches into it. A
// crossfade runs the leaving IR beside the new one.
void Engine::RunBlockStep(const MixState& mix)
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
  const int headParts = b.headPartitions;
  const bool hasTail = b.tailPartitions > 0;
  const int64_t blockNo = b.blockCount++;
  const int64_t start = b.blockStart;
  // This block's place in the channels' tail period, and the period's input so far.
  const int phase = b.tailPhase;
  const bool periodEnds = hasTail && phase + 1 == b.blocksPerTail;
  const double* block[2] = {b.InputBlock(0), b.InputBlock(1)};
  const double* pair[2] = {b.PairBlock(0), b.PairBlock(1)};
  const double* period[2] = {b.TailBlock(0), b.TailBlock(1)};
  if (hasTail)
    b.tailPhase = periodEnds ? 0 : phase + 1;
  // The pool's first sample of the next block: its last of this one, less what slots leaving
  // it take back, plus what slots coming in bring; and the last sample of the next block.
  double poolFirst[2] = {b.poolLast[0], b.poolLast[1]};
  double nextLast[2] = {0.0, 0.0};
  uint32_t mixWanted[2] = {0, 0};
  uint32_t tailWanted[2] = {0, 0}, tailJoining[2] = {0, 0};
  // The pool's head sums (a pooled slot's own, or a set of the mixed IRs'), each with its gains
  // on the two outputs; silent ones (a slot soloed out) are left out. The first two stay as they
  // are made, in b.headSums: one is transformed back on its own, two together, and their results
  // mixed by their gains. From a third on, or where every gain is the same on both outputs, they
  // are summed into each output's spectrum instead, transformed back once per output (once in
  // all where they are the same).
  int poolHeads = 0;
  double headGain[2][2] = {};
  bool centred = true;
  auto headSum = [&] { return poolHeads < 2 ? b.headSums[poolHeads] : b.work; };
  // The two kept sums, with their gains, into the first `outputs` of the outputs' spectra.
  auto spillHeads = [&](int outputs) {
    for (int c = 0; c < outputs; ++c)
    {
      Scaled(b.poolSpectrum[c], b.headSums[0], headGain[0][c], 2 * stride);
      if (headGain[1][c] != 0.0)
        AddScaled(b.poolSpectrum[c], b.headSums[1], headGain[1][c], 2 * stride);
    }
  };
  auto intoPool = [&](const double* sum, const double* g) {
    if (g[0] == 0.0 && g[1] == 0.0)
      return;
    if (poolHeads < 2)
      std::memcpy(headGain[poolHeads], g, sizeof headGain[0]);
    else
    {
      if (poolHeads == 2)
        spillHeads(2);
      for (int c = 0; c < 2; ++c)
        if (g[c] != 0.0)
          AddScaled(b.poolSpectrum[c], sum, g[c], 2 * stride);
    }
    centred = centred && g[0] == g[1];
    ++poolHeads;
  };

  // The filters of every slot that has one on, run together.
  Biquad::Pair filters[kEngineSlots];
  int filterCount = 0;

  // Forward transforms of the block after the one before it, into the channels' histories,
  // shared by every slot on the channel.
  const size_t entrySize = 2 * static_cast<size_t>(stride);
  const int entry = headParts > 0 ? static_cast<int>(blockNo % b.headEntries) : 0;
  if (headParts > 0 && transform[0] && transform[1])
  {
    double* left = b.channelHistory[0] + entry * entrySize;
    double* right = b.channelHistory[1] + entry * entrySize;
    b.fft->ForwardSplitPair(pair[0], pair[1], left, left + stride, right, right + stride);
  }
  else
    for (int ch = 0; ch < 2; ++ch)
      if (transform[ch] && headParts > 0)
      {
        double* spectrum = b.channelHistory[ch] + entry * entrySize;
        b.fft->ForwardSplit(pair[ch], spectrum, spectrum + stride);
      }

  for (int s = 0; s < kEngineSlots; ++s)
  {
    const SlotSettings& set = mRunning.slots[s];
    if (!set.active)
      continue;
    Slot& slot = mSlots[s];
    const int ch = set.input == InputSource::Left ? 0 : 1;

    // The crossfade's course: a finished one lets the leaving IR go and a waiting IR begin; the
    // IR that comes in gets what it carries from the histories in the block its fade starts.
    if (slot.fading && !slot.fresh && start >= slot.fadeStart + slot.fadeLength)
    {
      Retire(slot, slot.fadeIR, slot.fadePartitions);
      slot.fading = false;
    }
    if (!slot.fading && slot.queued)
    {
      slot.queued = false;
      const IRSpectrum* ir = slot.queuedIR;
      const IRPartitions* parts = slot.queuedPartitions;
      slot.queuedIR = nullptr;
      slot.queuedPartitions = nullptr;
      BeginFade(slot, ir, parts, start);
    }
    if (slot.fresh && (!slot.fading || start >= slot.fadeStart))
    {
      MakeCarried(slot, b);
      slot.fresh = false;
    }
    const bool current = !slot.fresh;

    // The block's spectrum joins the slot's history, whether or not it has an IR: an IR that
    // comes later runs on it.
    // A new run on a channel (after a clear, or a channel switch): the blocks of the history read
    // from the other channel become the slot's own copies (they are still in that channel's ring:
    // it ran every one of them, and none has been overwritten within headPartitions block steps),
    // the run's first pair of blocks is the slot's own input (silence before a clear, the other
    // channel's block before a switch), and so are the new ones, until the history is all of the
    // new channel.
    if (headParts > 0)
    {
      const bool goesOn = slot.headValid > 0 && slot.headLast + 1 == blockNo;
      if (!goesOn || slot.headChannel != ch)
      {
        if (goesOn)
        {
          const int64_t kept = std::min<int64_t>(slot.headValid, headParts);
          for (int64_t k = std::max(slot.headRunStart + 1, blockNo - kept); k < blockNo; ++k)
          {
            const size_t at = static_cast<size_t>(k % b.headEntries) * entrySize;
            std::memcpy(slot.headHistory + at, b.channelHistory[slot.headChannel] + at, sizeof(double) * entrySize);
          }
          std::memcpy(b.runStart, pair[slot.headChannel], sizeof(double) * static_cast<size_t>(m));
        }
        else
          Clear(b.runStart, m);
        std::memcpy(b.runStart + m, block[ch], sizeof(double) * static_cast<size_t>(m));
        double* own = slot.headHistory + entry * entrySize;
        b.fft->ForwardSplit(b.runStart, own, own + stride);
        slot.headValid = goesOn ? std::min(slot.headValid + 1, headParts) : 1;
        slot.headRunStart = blockNo;
        slot.headChannel = ch;
        slot.headLast = blockNo;
      }
      else
      {
        slot.headLast = blockNo;
        slot.headValid = std::min(slot.headValid + 1, headParts);
        if (HeadHistory(slot, b) == slot.headHistory)
          std::memcpy(slot.headHistory + entry * entrySize, b.channelHistory[ch] + entry * entrySize,
                      sizeof(double) * entrySize);
      }
    }

    // The block's result: the head's, plus the tail's share. A slot with nothing between its
    // result and the mix (no crossfade, filters off, a delay line of one sample, its volume at
    // rest) goes into the pool: its head sum, scaled by its gains, into the pool's spectra, and
    // its tail share into the pool's samples. The sample its delay line would play first, the
    // last of its result before, goes into the pool too; leaving, the slot takes it back.
    double* out = slot.out;
    const size_t tailAt = static_cast<size_t>(slot.tailPhase) * m;
    const double volume = Settled(mix.smoothed[s], mix.target[s]);
    const bool poolable = current && !slot.fading && !set.lowPassOn && !set.highPassOn && mix.delayLen[s] <= 1 &&
                          mix.delayPos[s] == 0 && Glide(volume, mix.target[s]) == volume;
    bool mixable = false; // in the pool, and reading the channel's history over all of its head partitions
    if (poolable)
    {
      const double sign = set.phaseSign * (set.audible ? 1.0 : 0.0);
      slot.poolGain[0] = set.panGainL * volume * sign;
      slot.poolGain[1] = set.panGainR * volume * sign;
      if (slot.pooled)
      {
        // Its settings are those it came in with (a change takes it out at the start of the
        // Process call), and its share of the pool's last sample stays there.
        slot.pendingLast = slot.resultLast;
        slot.pendingKnown = slot.resultKnown;
      }
      else
      {
        slot.pooledWith = set;
        slot.pendingLast = slot.delayLine[0];
        slot.pendingKnown = true;
        for (int c = 0; c < 2; ++c)
          poolFirst[c] += slot.poolGain[c] * slot.pendingLast;
      }
      slot.pooled = true;
      double last = 0.0;
      const IRPartitions* parts = slot.partitions;
      mixable = parts && parts->headUsed > 0 && HeadHistory(slot, b) == b.channelHistory[ch] &&
                slot.headValid >= parts->headUsed;
      // Only a slot whose results are made from the histories when needed runs in the mixed tails.
      if (slot.tailMixed && !mixable)
        Untail(s);
      if (!slot.tailMixed)
      {
        slot.tailLast[1] = slot.tailLast[0];
        slot.tailLast[0] = hasTail ? slot.tailOut[tailAt + m - 1] : 0.0;
      }
      if (mixable)
        mixWanted[ch] |= 1u << s;
      else if (parts && parts->headUsed > 0)
      {
        double* sum = headSum();
        SumProducts(sum, HeadHistory(slot, b), parts->realp, stride, std::min(slot.headValid, parts->headUsed),
                    HeadNewest(slot, b), b.headEntries);
        last = LastSample(sum, b);
        intoPool(sum, slot.poolGain);
      }
      // In the mixed tails, its share of the block is in the pool's.
      slot.shareQuiet = !hasTail || slot.tailQuiet || slot.tailMixed;
      if (!slot.shareQuiet)
        std::memcpy(b.tailShare[s], slot.tailOut + tailAt, sizeof(double) * static_cast<size_t>(m));
      slot.resultLast = last + slot.tailLast[0];
      slot.resultKnown = !mixable;
      if (!mixable)
        slot.mixed = false;
      // The heads' part of the pool's last sample comes from its inverse transforms.
      if (!slot.tailMixed)
        for (int c = 0; c < 2; ++c)
          nextLast[c] += slot.poolGain[c] * slot.tailLast[0];
    }
    else if (slot.pooled)
    {
      Untail(s);
      const double last = slot.resultKnown ? slot.resultLast : MixedLast(slot, b, blockNo - 1, slot.tailLast[0]);
      for (int c = 0; c < 2; ++c)
        poolFirst[c] -= slot.poolGain[c] * last;
      slot.delayLine[0] = last;
      mix.delayPos[s] = 0;
      slot.pooled = false;
      slot.mixed = false;
    }
    if (current && !poolable)
      RunHead(slot.partitions, slot, b, hasTail ? slot.tailOut + tailAt : nullptr, out);
    if (slot.fading)
    {
      double* old = current ? b.fadeResult : out;
      RunHead(slot.fadePartitions, slot, b, hasTail ? slot.fadeTailOut + tailAt : nullptr, old);
      if (current)
      {
        // w(t) = (t − F + 1)/L, held within 0..1.
        const double length = slot.fadeLength;
        const int64_t first = start - slot.fadeStart + 1;
        for (int k = 0; k < m; ++k)
        {
          const double w = std::min(1.0, std::max(0.0, static_cast<double>(first + k) / length));
          out[k] = (1.0 - w) * old[k] + w * out[k];
        }
      }
    }

    // The tail: the block joins the slot's own tail period, which ends B/m of its blocks after it
    // began. Its contribution lands B samples later or more, so the step at the period's end is
    // in time for all of it.
    if (hasTail)
    {
      const int own = slot.tailPhase;
      const bool wasShared = own > 0 && slot.tailShared;
      if (own == 0)
      {
        slot.tailChannel = ch;
        slot.tailShared = phase == 0;
      }
      else
        slot.tailShared = slot.tailShared && slot.lastBlock + 1 == blockNo && slot.tailChannel == ch;
      slot.lastBlock = blockNo;
      // While the period is the channel's, its blocks are in the channel's (block for block: the
      // slot's place in its period is the channel's); where it stops being so, the slot copies
      // them, and collects its own from there.
      if (wasShared && !slot.tailShared)
        std::memcpy(slot.tailInput, period[slot.tailChannel], sizeof(double) * static_cast<size_t>(own) * m);
      if (!slot.tailShared)
        std::memcpy(slot.tailInput + static_cast<size_t>(own) * m, block[ch],
                    sizeof(double) * static_cast<size_t>(m));
      if (own + 1 == b.blocksPerTail)
      {
        slot.tailPhase = 0;
        const bool shared = slot.tailShared && periodEnds;
        AddTailEntry(slot, b, ch, shared);
        // A slot in the mixed IRs whose tail history is now the channel's over all of its tail
        // partitions joins the mixed tails, bringing what its own tail carries.
        const IRPartitions* parts = slot.partitions;
        const bool joins = !slot.tailMixed && mixable && shared && parts && parts->tailUsed > 0 &&
                           slot.tailRun >= parts->tailUsed;
        if (slot.tailMixed || joins)
          tailWanted[ch] |= 1u << s;
        if (joins)
          tailJoining[ch] |= 1u << s;
        RunTails(slot, b, current && !slot.tailMixed && !joins);
      }
      else
        slot.tailPhase = own + 1;
    }

    // The low-pass over the block, then the high-pass.
    if (set.lowPassOn || set.highPassOn)
      filters[filterCount++] = {set.lowPassOn ? &slot.lowPass : nullptr,
                                set.highPassOn ? &slot.highPass : nullptr, set.lowPassHz,
                                set.highPassHz, out};
  }
  // The mixed IRs: made again where their slots or gains changed, then one or two sums of
  // products on the channel's history.
  for (int ch = 0; ch < 2; ++ch)
  {
    const uint32_t wanted = mixWanted[ch];
    MixedIRs& mixed = b.mixHead[ch];
    bool same = MixedFor(mixed, wanted, mSlots, &Slot::mixedWith);
    for (int s = 0; s < kEngineSlots && same; ++s)
      same = !(wanted & (1u << s)) || mSlots[s].mixed;
    if (!same)
    {
      MakeMixedIRs(mixed, wanted, false, &Slot::mixedWith);
      for (int s = 0; s < kEngineSlots; ++s)
      {
        Slot& slot = mSlots[s];
        if (wanted & (1u << s))
          slot.mixed = true;
        else if (slot.mixed && slot.headChannel == ch)
          slot.mixed = false;
      }
    }
    if (!wanted || mixed.used == 0)
      continue;
    const int sets = mixed.both ? 2 : 1;
    for (int k = 0; k < sets; ++k)
    {
      double* sum = headSum();
      SumProducts(sum, b.channelHistory[ch], mixed.parts[k], stride, mixed.used, entry, b.headEntries);
      double g[2];
      for (int c = 0; c < 2; ++c)
        g[c] = mixed.both ? (c == k ? 1.0 : 0.0) : mixed.scale[c];
      intoPool(sum, g);
    }
  }

  // The pool's samples of the next block: its first, then the inverse of each output's
  // spectrum, then the pooled slots' tail shares.
  b.pooling = false;
  bool tailPooling = false;
  for (const Slot& slot : mSlots)
  {
    b.pooling = b.pooling || slot.pooled;
    tailPooling = tailPooling || slot.tailMixed;
  }
  // The mixed tails' share of the block.
  const size_t tailAt = static_cast<size_t>(phase) * m;
  if (tailPooling)
    for (int c = 0; c < 2; ++c)
      nextLast[c] += b.poolTail[c][tailAt + m - 1];
  // The heads' results, each output's as up to two of them with their gains.
  const double* result[2][2] = {};
  double resultGain[2][2] = {};
  if (b.pooling && poolHeads > 0)
  {
    if (poolHeads >= 2 && centred)
    {
      if (poolHeads == 2)
        spillHeads(1);
      b.fft->InverseSplit(b.poolSpectrum[0], b.poolSpectrum[0] + stride, b.poolTime[0]);
      result[0][0] = result[1][0] = b.poolTime[0];
      resultGain[0][0] = resultGain[1][0] = 1.0;
    }
    else if (poolHeads > 2)
    {
      b.fft->InverseSplitPair(b.poolSpectrum[0], b.poolSpectrum[0] + stride, b.poolSpectrum[1],
                              b.poolSpectrum[1] + stride, b.poolTime[0], b.poolTime[1]);
      for (int c = 0; c < 2; ++c)
      {
        result[c][0] = b.poolTime[c];
        resultGain[c][0] = 1.0;
      }
    }
    else
    {
      if (poolHeads == 1)
        b.fft->InverseSplit(b.headSums[0], b.headSums[0] + stride, b.poolTime[0]);
      else
        b.fft->InverseSplitPair(b.headSums[0], b.headSums[0] + stride, b.headSums[1], b.headSums[1] + stride,
                                b.poolTime[0], b.poolTime[1]);
      for (int c = 0; c < 2; ++c)
        for (int k = 0; k < poolHeads; ++k)
        {
          result[c][k] = b.poolTime[k];
          resultGain[c][k] = headGain[k][c];
        }
    }
  }
  if (b.pooling)
    for (int c = 0; c < 2; ++c)
    {
      double* pool = b.pool[c];
      nextLast[c] += MixResults(pool + 1, result[c], resultGain[c], m);
      pool[0] = poolFirst[c];
      for (int s = 0; s < kEngineSlots; ++s)
        if (mSlots[s].pooled && !mSlots[s].shareQuiet)
          AddScaled(pool + 1, b.tailShare[s], mSlots[s].poolGain[c], m - 1);
      if (tailPooling)
        AddScaled(pool + 1, b.poolTail[c] + tailAt, 1.0, m - 1);
    }
  b.poolLast[0] = nextLast[0];
  b.poolLast[1] = nextLast[1];
  if (periodEnds)
  {
    RunMixedTails(tailWanted, tailJoining);
    ++b.tailPeriods;
  }

  // A new period (every block without a tail) at the ring's start: the block before it, the
  // last of the ring, moves to the front.
  if (b.tailPhase == 0 && b.tailPeriods % b.periodsHeld == 0)
    for (int ch = 0; ch < 2; ++ch)
      std::memcpy(b.blocks[ch], block[ch], sizeof(double) * static_cast<size_t>(m));
  static_assert(kEngineSlots <= Biquad::kLanes, "one lane a slot");
  Biquad::ProcessPairs(filters, filterCount, kFilterQ, mRunning.hostRate, b.filterFrames, m);
}

void Engine::Process(const double* inL, const double* inR, double* outL, double* outR, int nFrames)
{
  TakeUpdate();
  // A render-side edit of a pooled slot's settings takes effect from this frame, as it would
  // outside the pool.
  for (int s = 0; s < kEngineSlots; ++s)
    if (mSlots[s].pooled && !SameSettings(mRunning.slots[s], mSlots[s].pooledWith))
      Unpool(s);
  // A slot switched off, by a publication or a render-side edit, goes silent as ClearSlot makes
  // it: an off slot's output is still mixed, but no longer computed.
  for (int s = 0; s < kEngineSlots; ++s)
  {
    const bool active = mRunning.slots[s].active;
    if (mWasActive[s] && !active)
      ClearConvolution(mSlots[s], *mBuffers);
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
        smoothed[s] = Settled(Glide(smoothed[s], target[s]), target[s]);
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
    // Delays 0 and 1 both make a line of one sample.
    const int64_t reach = std::max<int64_t>(delayLen[s], 1);
    if (set.active || mSlots[s].idleReach != reach)
    {
      mSlots[s].idleFrames = 0;
      mSlots[s].idleReach = reach;
    }
  }
  const double outputLevel = mRunning.outputLevel;
  const int m = b.m;
  double* blockL = b.InputBlock(0);
  double* blockR = b.InputBlock(1);
  int64_t pos = b.blockPos;
  const MixState mix{smoothed, target, delayPos, delayLen};
  // The slots outside the pool, each mixed frame by frame; the pool's samples as they are. An off
  // slot whose line holds only silence and whose volume is at rest adds nothing, frame after
  // frame, and only its line's position moves: that is all it does until it is switched on or its
  // line reaches further.
  int own[kEngineSlots], idle[kEngineSlots];
  int ownCount = 0, idleCount = 0;
  auto listOwn = [&] {
    ownCount = idleCount = 0;
    for (int s = 0; s < kEngineSlots; ++s)
    {
      const Slot& slot = mSlots[s];
      if (slot.pooled)
        continue;
      const bool drained = !mRunning.slots[s].active && slot.idleFrames >= slot.idleReach &&
                           Glide(smoothed[s], target[s]) == smoothed[s];
      (drained ? idle[idleCount++] : own[ownCount++]) = s;
    }
  };
  listOwn();

  // The frames up to the end of the block being collected at a time: the inputs into the block,
  // then the mix, slot after slot over the frames, into the mix's two sums (the pool's samples
  // first, then each slot's in turn, frame by frame the same additions as one frame at a time),
  // then the outputs. The block step runs at the end of a block.
  double* sumL = b.mixSums[0];
  double* sumR = b.mixSums[1];
  int i = 0;
  while (i < nFrames)
  {
    const int at = static_cast<int>(pos);
    const int len = std::min(nFrames - i, m - at);
    // Read before any output is written: the host may process in place.
    TakeInput(inL + i, blockL + at, len);
    TakeInput(inR + i, blockR + at, len);
    // With every slot in the pool, its samples are the sums as they are.
    const bool poolOnly = b.pooling && ownCount == 0;
    const double* mixedL = poolOnly ? b.pool[0] + at : sumL;
    const double* mixedR = poolOnly ? b.pool[1] + at : sumR;
    if (b.pooling && !poolOnly)
    {
      std::memcpy(sumL, b.pool[0] + at, sizeof(double) * static_cast<size_t>(len));
      std::memcpy(sumR, b.pool[1] + at, sizeof(double) * static_cast<size_t>(len));
    }
    else if (!b.pooling)
    {
      Clear(sumL, len);
      Clear(sumR, len);
    }
    // Every slot outside the pool plays its oldest delayed sample and pushes its newest one. A
    // pooled slot's volume is at rest, where the glide leaves it as it is.
    for (int j = 0; j < ownCount; ++j)
    {
      const int s = own[j];
      double volume = smoothed[s];
      int64_t p = delayPos[s];
      double* l = line[s];
      const double* result = slotOut[s] + at;
      if (delayLen[s] <= 1 && p == 0 && Glide(volume, target[s]) == volume)
      {
        MixOneSampleLate(sumL, sumR, l[0], result, len, panL[s], panR[s], volume, gain[s]);
        l[0] = result[len - 1];
      }
      else
        for (int k = 0; k < len; ++k)
        {
          volume = Glide(volume, target[s]);
          const double d = l[p];
          // gain = phase · audible, which is exact (audible is 0 or 1): the same products as
          // multiplying by each in turn.
          sumL[k] += d * panL[s] * volume * gain[s];
          sumR[k] += d * panR[s] * volume * gain[s];
          l[p] = result[k];
          if (++p >= delayLen[s])
            p = 0;
        }
      smoothed[s] = volume;
      delayPos[s] = p;
      if (!mRunning.slots[s].active)
        mSlots[s].idleFrames += len;
    }
    for (int j = 0; j < idleCount; ++j)
    {
      const int s = idle[j];
      delayPos[s] = (delayPos[s] + len) % mSlots[s].idleReach;
    }
    ToOutput(mixedL, outL + i, outputLevel, len);
    ToOutput(mixedR, outR + i, outputLevel, len);
    i += len;
    pos += len;
    if (pos == m)
    {
      RunBlockStep(mix);
      blockL = b.InputBlock(0);
      blockR = b.InputBlock(1);
      b.blockStart += m;
      listOwn();
      // A glide to silence would go subnormal after about 16 s: it ends at its target when
      // that close. Once a block is often enough, as the glide shrinks by at most 0.6 in one.
      for (int s = 0; s < kEngineSlots; ++s)
        smoothed[s] = Settled(smoothed[s], target[s]);
      pos = 0;
    }
  }

  b.blockPos = pos;
  for (int s = 0; s < kEngineSlots; ++s)
  {
    mSlots[s].volumeSmoothed = smoothed[s];
    mSlots[s].delayPos = delayPos[s];
  }
}
