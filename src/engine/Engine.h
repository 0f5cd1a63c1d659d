#pragma once
// The convolution engine: six slots, each convolving one input channel with its impulse response
// by uniformly partitioned convolution on blocks of m samples, then low-pass and high-pass
// filtering, a delay, and a mix into two outputs with its pan, volume, phase and solo gains.
//
// The convolution: the IR's first N - m samples (no IR holds more: the loader cuts them there)
// are cut into P = N/m - 1 partitions of m samples, each kept as a 2m-point spectrum. Each
// completed input block is transformed once per input channel in use (2m points); every active
// slot multiplies that spectrum by each partition p and adds the product into its accumulator for
// the block p blocks ahead (a ring of P spectra per slot); then the current block's accumulator is
// transformed back, and its first m samples plus the m carried from the previous block are the
// slot's result, while its last m are carried to the next. Each input block's contribution is
// committed with the IR and channel in force when the block completed, so clearing a slot's
// accumulators and carried samples is exactly the single-N-point design's clearing of its
// overlap: the output equals that design's (and the exact linear convolution) to rounding.
//
// Real-time contract: Process never allocates, locks, waits or touches a file. Everything that
// costs (buffers for a rate and a block length, FFT work arrays, IR spectra) is built on a
// control thread and handed over: the control side stages changes and publishes them as one
// update; the render thread takes the newest update at the start of its next Process call by
// exchanging a pointer, and gives back what the update replaced, which the control side frees on
// its next publication. Updates that the render thread has not taken yet are merged, so a host
// that stops rendering never makes the control side wait or grow without bound.
//
// Threads: the control side is used by one thread at a time (the processor serialises its
// callers); Process by one render thread. The views at the end are for the render thread, or for
// any thread while no Process call runs.

#include "engine/Biquad.h"
#include "engine/Spectrum.h"

#include <atomic>
#include <cstdint>
#include <memory>

class FftSetup;

constexpr int kEngineSlots = 6;

enum class InputSource { Left, Right };

// What a slot's parameters make of it.
struct SlotSettings
{
  bool active = false;  // the slot's on switch
  bool audible = true;  // false while another slot is soloed and this one is not
  InputSource input = InputSource::Left;
  double volume = 1.0;  // the target the heard volume glides to
  double panGainL = 1.0;
  double panGainR = 1.0;
  double phaseSign = 1.0;
  bool lowPassOn = true;
  bool highPassOn = true;
  double lowPassHz = 12000.0;
  double highPassHz = 10.0;
  int64_t delaySamples = 0;
};

struct EngineSettings
{
  SlotSettings slots[kEngineSlots];
  double outputLevel = 0.1; // the Output setting, 0..1
  bool globalOn = true;     // off copies the input to the output
  double hostRate = 44100.0; // the filters run at the host's rate
};

// What sizes the engine.
struct EngineLayout
{
  int fftSize = 2048;        // N
  int blockSize = 64;        // m
  // An IR of at most N - m samples never wraps around the circular convolution.
  int64_t MaxIRSamples() const { return fftSize - blockSize; }
};

// The buffers of one layout, made on a control thread and handed over whole.
struct EngineBuffers
{
  explicit EngineBuffers(const EngineLayout& layout);
  ~EngineBuffers();
  EngineBuffers(const EngineBuffers&) = delete;
  EngineBuffers& operator=(const EngineBuffers&) = delete;

  EngineLayout layout;
  int n, half, m;
  double ifftScale;    // 1/(2N), the scale of the N-point transforms IR spectra are made with
  int partitions;      // P = N/m - 1
  int stride;          // bins of one 2m-point spectrum, m + 1 rounded up to cache lines
  FftSetup* fft;       // 2m points
  double* inputBlock[2]; // the block being collected; positions m..N-1 stay zero
  SplitSpectrum inputSpectrum[2]; // the last block's 2m-point spectrum; imagp = realp + stride
  double* slotOut[kEngineSlots];  // N each; the first m used
  double* overlap[kEngineSlots];  // N each; the first m hold the carried samples
  double* convTime[kEngineSlots]; // 2m: the last inverse transform
  double* delayLine[kEngineSlots];
  // P spectra each, as partitions are kept: spectrum a at realp/imagp + 2·a·stride.
  SplitSpectrum accumulators[kEngineSlots];
  int64_t blockPos = 0;
};

// One slot as the render thread runs it. The arrays belong to the current EngineBuffers.
struct Slot
{
  const IRSpectrum* ir = nullptr; // null: the slot convolves with silence
  const IRPartitions* partitions = nullptr; // ir's, for this layout's m; null with ir
  double* out = nullptr;          // the slot's result of the last block, played during this one
  double* overlap = nullptr;      // what the last block carries into this one (m samples)
  double* convTime = nullptr;
  SplitSpectrum accumulators;     // what earlier blocks add to this one and the P - 1 after it
  int ringPos = 0;                // the accumulator of the block being completed
  double* delayLine = nullptr;
  int64_t delayPos = 0;
  Biquad lowPass{LowPassCoefficients};
  Biquad highPass{HighPassCoefficients};
  double volumeSmoothed = 1.0;
};

struct EngineUpdate;

class Engine
{
public:
  // Built for 44100 Hz, N = 2048, m = 64; runs at once, before anything is published.
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // ---- Control side ----------------------------------------------------------------------------
  // A new layout: every running buffer starts silent. With newEpoch (a new rate) the installed IRs
  // are dropped too, and only spectra installed after this call are used; without it (a new block
  // length) they stay until replaced.
  void Prepare(const EngineLayout& layout, bool newEpoch);
  const EngineLayout& StagedLayout() const { return mLayout; }
  // The settings as the control side last set them; editing stages them.
  const EngineSettings& StagedSettings() const { return mSettings; }
  EngineSettings& EditSettings();
  // A slot's new IR, for the staged layout's N; the slot's running buffers restart silent. Its
  // partitions for the staged block length are made here, and made again by a later Prepare
  // without a new epoch.
  void InstallIR(int slot, std::unique_ptr<IRSpectrum> spectrum);
  // The slot's result and carried tail become silence (the slot was switched off).
  void ClearSlot(int slot);
  // The input collected for the block being filled is dropped.
  void ClearInput();
  // Hands everything staged since the last call to the render thread; frees what the render
  // thread gave back. Does nothing when nothing is staged.
  void Publish();
  // The IR generation new spectra are stamped with.
  uint64_t Epoch() const { return mEpoch; }

  // ---- Render side -----------------------------------------------------------------------------
  // Takes the newest update, then renders n frames. Both inputs and both outputs hold n doubles;
  // an output may be its input.
  void Process(const double* inL, const double* inR, double* outL, double* outR, int n);

  // ---- Views ---------------------------------------------------------------------------------
  const EngineBuffers& Buffers() const { return *mBuffers; }
  const Slot& GetSlot(int s) const { return mSlots[s]; }
  const EngineSettings& Settings() const { return mRunning; }

private:
  EngineUpdate& Staging();
  void CollectReturned();
  void TakeUpdate();
  void Apply(EngineUpdate& update);
  void PointSlotsAt(EngineBuffers& buffers);
  void RunBlockStep();

  // Control side.
  void StagePartitions(int slot);
  EngineLayout mLayout;
  // The time signal of each slot's last installed IR, for its N, so that a new block length can
  // cut it into new partitions; empty once the render side would drop the IR.
  std::unique_ptr<double[]> mKeptTime[kEngineSlots];
  int mKeptN[kEngineSlots] = {};
  EngineSettings mSettings;
  uint64_t mEpoch = 1;
  EngineUpdate* mStaging = nullptr;

  // Between the two sides.
  std::atomic<EngineUpdate*> mPending{nullptr};
  // The render thread takes at most one update between two publications, and every publication
  // first empties these, so two places would do; the rest is margin.
  static constexpr int kReturnSlots = 8;
  std::atomic<EngineUpdate*> mReturned[kReturnSlots] = {};

  // Render side.
  EngineBuffers* mBuffers;
  Slot mSlots[kEngineSlots];
  EngineSettings mRunning;
  uint64_t mRunningEpoch = 1;
  EngineUpdate* mUnreturned = nullptr; // only if every return place was taken
};
