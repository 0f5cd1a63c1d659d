#pragma once
// The single-partition engine that the partitioned one replaced, kept as the reference design:
// every completed block of m samples pays one N-point forward transform per input channel in use
// and one N-point inverse per active slot, and overlap-adds the whole N-point result. Tests
// compare the engine against it, and the engine benchmark measures both. It shares the engine's
// settings, layout and IR spectra, and nothing else.
//
// It crossfades to a new IR by the engine's rules, its own way: each slot keeps its last N input
// samples, and the new IR's share of the earlier blocks is their direct convolution with its time
// signal; then the two IRs run side by side, each with its own overlap, until the fade ends.

#include "engine/Engine.h"

namespace reference {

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
  double* fadeOverlap[kEngineSlots];
  double* input[kEngineSlots]; // the slot's last N input samples, a ring
  double* fadeResult;
  IRSpectrum silence;    // what a slot without an IR convolves with
  int64_t blockPos = 0;
  int64_t blockStart = 0;
};

// One slot as the render thread runs it. The arrays belong to the current EngineBuffers.
// An IR spectrum with the time signal it was made from.
struct IR
{
  IRSpectrum* spectrum = nullptr;
  double* time = nullptr; // N samples
};

struct Slot
{
  const IRSpectrum* ir = nullptr; // null: the slot convolves with silence
  const double* irTime = nullptr;
  double* out = nullptr;          // the slot's result of the last block, played during this one
  double* overlap = nullptr;      // what earlier blocks carry into later ones
  double* convTime = nullptr;
  SplitSpectrum work;
  double* delayLine = nullptr;
  int64_t delayPos = 0;
  Biquad lowPass{LowPassCoefficients};
  Biquad highPass{HighPassCoefficients};
  double volumeSmoothed = 1.0;
  double* input = nullptr;
  int64_t inputPos = 0;   // where the next sample goes
  int64_t inputCount = 0; // samples since the last clear, up to N
  bool fading = false, fresh = false, queued = false;
  int64_t fadeStart = 0;
  int fadeLength = 0;
  IR fadeIR, queuedIR;
  double* fadeOverlap = nullptr;
  IR retired[8];
  int retiredCount = 0;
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
  // A slot's new IR, for the staged layout's N, or null for silence.
  void InstallIR(int slot, std::unique_ptr<IRSpectrum> spectrum);
  // The slot's result and carried tail become silence (the slot was switched off).
  void ClearSlot(int slot);
  // The input collected for the block being filled is dropped.
  void ClearInput();
  void ResetHistories();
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
  void Retire(Slot& slot, IR ir);
  void EndFadeAtOnce(Slot& slot);
  void ClearSlotNow(Slot& slot);
  void MakeCarried(Slot& slot);
  void BeginFade(Slot& slot, IR ir, int64_t from);
  void TakeIR(Slot& slot, IR ir, bool atOnce);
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
  bool mWasActive[kEngineSlots] = {};
  bool mSounded = false;
  uint64_t mRunningEpoch = 1;
  EngineUpdate* mUnreturned = nullptr; // only if every return place was taken
};

} // namespace reference
