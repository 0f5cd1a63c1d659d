#pragma once
// The convolution engine: six slots, each convolving one input channel with its impulse response
// by overlap-add on blocks of m samples, with one N-point FFT per block, then low-pass and
// high-pass filtering, a delay, and a mix into two outputs with its pan, volume, phase and solo
// gains.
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
  double ifftScale;    // 1/(2N): a forward and an inverse transform together multiply by 2N
  FftSetup* fft;
  double* inputBlock[2]; // the block being collected; positions m..N-1 stay zero
  SplitSpectrum inputSpectrum[2];
  double inputNyquist[2] = {0.0, 0.0};
  double* slotOut[kEngineSlots];
  double* overlap[kEngineSlots];
  double* convTime[kEngineSlots];
  double* delayLine[kEngineSlots];
  SplitSpectrum work[kEngineSlots];
  IRSpectrum silence;    // what a slot without an IR convolves with
  int64_t blockPos = 0;
};

// One slot as the render thread runs it. The arrays belong to the current EngineBuffers.
struct Slot
{
  const IRSpectrum* ir = nullptr; // null: the slot convolves with silence
  double* out = nullptr;          // the slot's result of the last block, played during this one
  double* overlap = nullptr;      // what earlier blocks carry into later ones
  double* convTime = nullptr;
  SplitSpectrum work;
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
  // A slot's new IR, for the staged layout's N; the slot's running buffers restart silent.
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
  EngineLayout mLayout;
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
