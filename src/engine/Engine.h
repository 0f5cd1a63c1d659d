#pragma once
// The convolution engine: six slots, each convolving one input channel with its impulse response
// by partitioned convolution on blocks of m samples, then low-pass and high-pass filtering, a
// delay, and a mix into two outputs with its pan, volume, phase and solo gains.
//
// The convolution: the IR's first N - m samples (no IR holds more: the loader cuts them there)
// are cut into partitions, each kept as the spectrum of itself padded with as many zeros. With
// long blocks the cut is uniform: P = N/m - 1 partitions of m. With short blocks that would give
// so many partitions that the multiply-adds swamp everything else, so the IR's head, its first B
// samples, is cut into B/m partitions of m and the rest, its tail, into partitions of B (512).
// Each completed input block is transformed together with the block before it (2m points) once per
// input channel in use, into the channel's history of its last pairs of blocks' spectra; every
// active slot sums the products of its history (the channel's, or its own copy where its history
// begins or spans a channel switch) with its head partitions into one spectrum and transforms that
// back: the second half is the slot's result of the block, whole, with nothing carried into the
// next one. Partitions past the end of the slot's IR take no products, so a short IR costs less
// than a long one. The tail runs at 2B points once per tail period of B/m of the slot's blocks,
// on the period padded with B zeros: the period's spectrum joins the slot's tail history, and the
// sum of products, transformed back, gives the tail's share of the slot's next B samples, plus B
// carried into the period after. Where the slot's period is its channel's, its history refers to
// the channel's period, whose spectrum is made once, when a tail first reads it: IRs that end
// within the head take no tail transforms at all, yet one that reaches into the tail later finds
// the history it needs. The tail's lags are B or more, so the step at the end of a period is in
// time for all of its blocks. At m = 64 this takes a third of the uniform cut's multiply-adds,
// but the tail's share of the work comes in a burst on the block that ends each period.
//
// Each input block's contribution is committed with the IR and channel in force when the block
// completed: a slot copies the block into its own tail period, and shares its channel's period
// spectrum only while its period has been the channel's, block for block. Clearing a slot
// empties its histories, its carried samples and its period, so only blocks completed after the
// clear contribute (the first pair of blocks after a clear holds silence before the block),
// exactly the single-N-point design's clearing of its overlap: the output equals that design's
// (and the exact linear convolution) to rounding.
//
// The slots' filters then run side by side, one vector lane a slot (Biquad::ProcessPairs): twelve
// recursions that each wait on their last output cost about what two would one after another.
//
// The pool: a slot with nothing between its convolution and the mix in a block (no crossfade,
// both filters off, a delay line of one sample, which delays 0 and 1 both make, and its volume at
// rest) does not transform its result back on its own. Its head sum, scaled by its two mix gains,
// joins two spectra that every such slot adds to, transformed back once each, together (once in
// all where the gains are the same on both outputs); where there are only one or two such sums,
// they are transformed back as they are, two together, and mixed by their gains. Its tail share
// and the sample its delay line held join the pool's samples, which the mix plays as they are;
// the pool's last sample of a block is the last of those transforms'. A slot enters or
// leaves the pool only at a block step, or at the start of a Process call when its settings
// changed (on either side) or an update touches it: then its result of the block is made again
// from its history and taken out of the pool's samples still to play, so the output is what the
// slot's own path gives, to rounding. The default a user gets (filters at their end values, no
// delay) runs in the pool: at the ends of their travel the filters are off. Pooled slots that
// read one channel's history over all of their head partitions go further: their partitions,
// scaled by their gains, are summed into the channel's mixed IRs (one set where the slots' two
// gains keep one ratio, as centred pans or a stereo pair's do, else one per output), so the
// channel's history takes the products of one or two sets instead of one per slot; the sets are
// made again when their slots or gains change. Their tails go the same way once their tail
// histories have been the channel's for all of their tail partitions: the channel's mixed tails
// take one sum of products and one inverse a set at the end of each period, for all of them, and
// what they give and carry is the pool's; a slot leaving them has its own share and carry made
// again from its history and taken out of the pool's, so its output goes on as if it had run its
// own tail all along.
//
// Real-time contract: Process never allocates, locks, waits or touches a file. Everything that
// costs (buffers for a rate and a block length, FFT work arrays, IR spectra) is built on a
// control thread and handed over: the control side stages changes and publishes them as one
// update; the render thread takes the newest update at the start of its next Process call by
// exchanging a pointer, and gives back what the update replaced, which the control side frees on
// its next publication. Updates that the render thread has not taken yet are merged, so a host
// that stops rendering never makes the control side wait or grow without bound.
//
// Settings reach the render thread from both sides: a binding that reads its controls in the
// render call edits RenderSettings() directly, and a publication carries only the fields the
// control side changed since its previous one, so it never undoes a render-side edit of another
// field. A field both sides changed holds the publication's value when it is taken, until the
// render side edits it again.
//
// Threads: the control side is used by one thread at a time (the processor serialises its
// callers); Process and RenderSettings by one render thread. The views at the end are for the
// render thread, or for any thread while no Process call runs.

#include "engine/Biquad.h"
#include "engine/Spectrum.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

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

// A channel's mixed IRs: the partitions of a set of pooled slots, scaled by their mix gains and
// summed, so that the channel's history takes one set of products for all of them (two where their
// gains do not keep one ratio between the outputs: a set per output).
struct MixedIRs
{
  double* parts[2] = {}; // [set]: partition p at 2·p·stride (the head's or the tail's)
  int used = 0;          // partitions the sets reach
  bool both = false;     // a set per output
  double scale[2] = {};  // with one set, each output's gain of it
  uint32_t members = 0;  // the slots summed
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
  int headPartitions;  // partitions of m samples: all N/m - 1 when the layout has no tail
  int tailSize;        // B, the tail's partition length; 0: no tail
  int tailPartitions;  // of B samples, after the head's headPartitions·m = B samples
  int blocksPerTail;   // B/m: blocks between two tail steps
  int stride;          // bins of one 2m-point spectrum, m + 1 rounded up to cache lines
  int tailStride;      // the same for 2B points
  FftSetup* fft;       // 2m points
  FftSetup* tailFft;   // 2B points; null without a tail
  // Each channel's input as it comes: one block, then a ring of periodsHeld tail periods of
  // blocksHeld blocks each (without a tail, one period of one block). The running period is the
  // ring's place tailPeriods; the periods before it are the channel's completed ones, which a
  // slot's tail history refers to where it shares them: their spectra are made only when a tail
  // reads them, so that IRs that end within the head cost no tail transforms, and an IR reaching
  // into the tail still finds its history there. Every block is written once, where the block
  // before it precedes it: the pair a block's spectrum is made of, and the periods, are read in
  // place. Where the ring starts again, the last block before moves to the front.
  double* blocks[2];
  int blocksHeld;        // blocksPerTail, or 1 without a tail
  // tailEntries + 2: the periods a tail history refers to, and the running one; 1 without a tail
  int periodsHeld;
  int64_t BlocksLength() const { return static_cast<int64_t>(periodsHeld * blocksHeld + 1) * m; }
  // The samples of the channel's period P (B of them; blocksHeld·m without a tail).
  double* PeriodSamples(int ch, int64_t period) const
  {
    return blocks[ch] + m + static_cast<size_t>(period % periodsHeld) * blocksHeld * m;
  }
  double* TailBlock(int ch) const { return PeriodSamples(ch, tailPeriods); } // the running period so far
  double* InputBlock(int ch) const { return TailBlock(ch) + static_cast<size_t>(tailPhase) * m; } // m
  // 2m: the block before the one being collected, then that one
  double* PairBlock(int ch) const { return InputBlock(ch) - m; }
  double* runStart;      // 2m: a slot's own input over its last two blocks, where its history begins
  // Each channel's spectra of its last headEntries pairs of blocks (the block before and the
  // block of step k, 2m points, entry k % headEntries), written where the channel is in use: a
  // slot that has read one channel for its whole history sums its products straight from there.
  double* channelHistory[2];
  int64_t tailPeriods = 0;  // the channels' tail periods completed
  // The 2B-point spectrum of one of the channel's periods (the one last made); imagp = realp +
  // tailStride.
  SplitSpectrum tailSpectrum[2];
  int64_t tailSpectrumPeriod[2] = {-1, -1};
  // Per slot, per entry of its tail history: -1 where the entry holds its spectrum, else
  // 2·P + channel for the channel's period P, whose spectrum is yet to be copied there.
  std::vector<int64_t> tailRef[kEngineSlots];
  double* work;          // one spectrum of either length: the sum of products, then its inverse
  double* tailTime;      // 2B: the tail's last inverse transform
  double* filterFrames;  // the slots' blocks side by side while their filters run
  double* slotOut[kEngineSlots];  // N each; the first m used
  double* convTime[kEngineSlots]; // 2m: the last inverse transform
  double* delayLine[kEngineSlots];
  // The spectra of the slot's own last headEntries input blocks, for a history that spans a
  // channel switch (entry k % headEntries for block step k), and of its last tail periods, as
  // partitions are kept: entry a at realp + 2·a·stride (tailStride).
  double* headHistory[kEngineSlots];
  double* tailHistory[kEngineSlots];
  // 2B: the slot's own blocks of its running tail period, where that is not its channel's
  double* tailInput[kEngineSlots];
  double* tailOut[kEngineSlots];   // B: the tail's share of the slot's blocks of this period
  double* tailCarry[kEngineSlots]; // B: what the last tail step carries into the next period
  // The tail's two for the IR a crossfade leaves (the slot swaps them with its own).
  double* fadeTailOut[kEngineSlots];
  double* fadeTailCarry[kEngineSlots];
  double* fadeResult;    // m: the leaving IR's result of the block, before the two are mixed
  // The pool: slots whose result goes straight into the mix (see Engine) have their head sums
  // transformed back as they are where there are one or two, else summed, scaled by their mix
  // gains, into one spectrum per output, transformed back once.
  double* poolSpectrum[2]; // 2·stride each
  double* poolTime[2];     // 2m each: the last inverse transform of each, or of their one sum
  double* headSums[2];     // 2·stride each: the first two head sums, before their gains
  double* mixSums[2];      // m each: the mix's sums of the frames being rendered
  // What the pooled slots play during the block being collected, per output, one frame late as
  // every slot's delay line of one sample plays: frame 0 the last sample of the result before.
  double* pool[2];         // m each
  bool pooling = false;    // some slot is in the pool
  // The last sample of a 2m-point inverse transform, as a sum over the bins: realp[k]·lastRe[k] +
  // imagp[k]·lastIm[k].
  double* lastRe;          // stride each
  double* lastIm;
  double* tailShare[kEngineSlots]; // m: a pooled slot's tail share of its last block
  // The mixed IRs: pooled slots that read one channel's history over the whole of their head
  // partitions have them summed, scaled by their gains, into the channel's sets (see MixedIRs):
  // the channel's history then takes the products of one or two sets instead of one per slot.
  // Made again when their slots or their gains change.
  MixedIRs mixHead[2];     // [channel]
  // The same for the tails of pooled slots in their channel's mixed IRs whose tail history has
  // been the channel's for all of their tail partitions: at the end of each of the channel's tail
  // periods one sum of products and one inverse a set, for all of them, whose share of the next
  // period's blocks joins poolTail; they run no tail step of their own (see Engine).
  MixedIRs mixTail[2];
  double* poolTail[2];      // B each, per output: the tail-mixed slots' share of the running period
  double* poolTailCarry[2]; // B each: what their tail steps carry into the next period
  bool poolTailSilent = true; // both hold zeros
  double* tailEarlier;      // B: a slot's tail share of the period before, made again
  double poolLast[2] = {}; // the last sample of the pool's result of the last block, per output
  // The tail history holds two periods more than the partitions use: an IR that arrives inside a
  // period needs the period before the oldest one to remake the running period's tail share, and
  // a slot leaving the mixed tails the one before that to remake its share of the period before.
  int tailEntries;
  // The head histories hold one block more than the partitions use, for the same reason: the
  // block being transformed must not take the place of the oldest one before the new IR's carried
  // samples are made from them.
  int headEntries;
  int64_t blockPos = 0;
  int64_t blockStart = 0; // the input frame (counted in these buffers) the collected block began at
  int tailPhase = 0;     // the position in its tail period of the next block step
  int64_t blockCount = 0; // block steps run with these buffers

  // Every array above becomes silence, and the block and the tail period start again.
  void Silence();
  std::vector<std::pair<double*, int64_t>> arrays; // each array and its length
};

// One slot as the render thread runs it. The arrays belong to the current EngineBuffers.
//
// A new IR in a slot that is sounding crossfades: from F, the first frame of the first block
// that begins after the IR is taken, the slot's result is (1 − w)·(old IR * x) + w·(new IR * x)
// with w rising from 1/L at F to 1 at F + L − 1 (L = max(m, 5 ms)), where x is the slot's input
// since its last clear. Both IRs run on the same input histories, so the new one has no onset:
// when its crossfade starts, the samples it carries (from the blocks before and, inside a tail
// period, the period's tail share) are made from the histories. An IR that arrives while a
// crossfade runs waits for its end; one that arrives before the crossfade has begun takes the
// place of the one that never sounded. An IR taken while the slot is off, or before anything
// has sounded, sounds at once.
struct Slot
{
  const IRSpectrum* ir = nullptr; // the IR the slot sounds or fades in; null: silence
  const IRPartitions* partitions = nullptr; // ir's, for this layout; null with ir
  double* out = nullptr;          // the slot's result of the last block, played during this one
  double* convTime = nullptr;
  double* headHistory = nullptr;  // used while the history spans a channel switch
  int headValid = 0;              // blocks in the history since the slot was last cleared
  int64_t headLast = -1;          // the block step the slot last ran in
  int64_t headRunStart = 0;       // the first of the block steps since then on headChannel
  int headChannel = 0;
  double* tailHistory = nullptr;
  int64_t* tailRef = nullptr; // the buffers' tailRef of the slot
  int tailNewest = 0;
  int tailValid = 0;
  double* tailInput = nullptr;
  double* tailOut = nullptr;
  double* tailCarry = nullptr;
  int tailPhase = 0;              // the slot's own position in its tail period
  // While the slot's tail period so far is the channel's, block for block, the channel's
  // spectrum of it serves the slot too.
  bool tailShared = false;
  bool tailQuiet = false; // this period's tail share is silence
  int tailChannel = 0;
  int64_t lastBlock = -1;         // the buffers' block step that the slot last ran in
  double* delayLine = nullptr;
  int64_t delayPos = 0;
  Biquad lowPass{LowPassCoefficients};
  Biquad highPass{HighPassCoefficients};
  double volumeSmoothed = 1.0;
  // Frames the slot has been mixed while off with a delay line reaching idleReach samples: from
  // idleReach on, the line holds only the silence an off slot feeds it.
  int64_t idleFrames = 0;
  int64_t idleReach = 1;

  // In the pool: the slot's result of its last block went into the buffers' pool with these
  // gains and settings, rather than into out and its delay line.
  bool pooled = false;
  double poolGain[2] = {};
  SlotSettings pooledWith;
  double resultLast = 0.0;  // the last sample of that result, before the gains
  double pendingLast = 0.0; // the last sample of the result before, which frame 0 plays
  // Whether they are known: a slot in the mixed IRs makes them from its history when needed.
  bool resultKnown = false;
  bool pendingKnown = false;
  // A slot's place in its channel's mixed IRs, head or tail: the partitions and gains they were
  // made with.
  struct MixedWith
  {
    const IRPartitions* parts = nullptr;
    double gain[2] = {};
  };
  bool mixed = false;                        // in its channel's mixed IRs
  MixedWith mixedWith;
  // In its channel's mixed tails: its share of the running period's blocks and what its tail
  // carries are in the pool's (tailOut and tailCarry are not kept), and so are tailLast and the
  // tail's part of its results, until it leaves (Engine::Untail makes them again).
  bool tailMixed = false;
  MixedWith tailMixedWith;
  // Its latest tail entries in a row that are periods of its channel's, tailRunChannel.
  int tailRun = 0;
  int tailRunChannel = 0;
  bool shareQuiet = true;   // its tail share of that block is silence (tailShare holds it where not)
  double tailLast[2] = {};  // the tail's share of the last sample of the slot's last block, and of the one before

  // The crossfade: the IR it leaves and what that one carries.
  bool fading = false;
  bool fresh = false;        // what ir carries is yet to be made from the histories
  int64_t fadeStart = 0;     // F, in the buffers' frames
  int fadeLength = 0;        // L
  const IRSpectrum* fadeIR = nullptr;
  const IRPartitions* fadePartitions = nullptr;
  double* fadeTailOut = nullptr;
  double* fadeTailCarry = nullptr;
  // An IR waiting for the running crossfade to end.
  bool queued = false;
  const IRSpectrum* queuedIR = nullptr;
  const IRPartitions* queuedPartitions = nullptr;
  // IRs done with, given back with the next update. Between two updates at most two retire:
  // the one a crossfade leaves and the one a queued IR then fades out.
  static constexpr int kRetiredPlaces = 4;
  const IRSpectrum* retiredIR[kRetiredPlaces] = {};
  const IRPartitions* retiredPartitions[kRetiredPlaces] = {};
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
  // A slot's new IR, for the staged layout's N, or null for silence: a sounding slot crossfades
  // to it (see Slot). Its partitions for the staged block length are made here, and made again
  // by a later Prepare without a new epoch.
  void InstallIR(int slot, std::unique_ptr<IRSpectrum> spectrum);
  // The slot's result and carried tail become silence (the slot was switched off).
  void ClearSlot(int slot);
  // The input collected for the block being filled is dropped.
  void ClearInput();
  // At the next Process every history starts from silence: the input blocks, the slots' input
  // spectra, carried samples and tail periods, the delay lines and the filters; the heard
  // volumes stand at their targets. The IRs stay. What the render thread takes before its next
  // Process of any frames sounds at once, with no crossfade: nothing has sounded yet.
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
  // The running settings, for the render thread between (or before) Process calls: an edit takes
  // effect in the next Process call as if it had been published (filters take up new cutoffs,
  // the volumes glide to new targets, a slot switched off goes silent). hostRate belongs to the
  // control side: publications set it.
  EngineSettings& RenderSettings() { return mRunning; }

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
  void TakeIR(Slot& slot, const IRSpectrum* ir, const IRPartitions* partitions, bool atOnce);
  void BeginFade(Slot& slot, const IRSpectrum* ir, const IRPartitions* partitions, int64_t from);
  // The mix's own state of every slot, as the frame loop keeps it.
  struct MixState
  {
    double* smoothed;
    const double* target;
    int64_t* delayPos;
    const int64_t* delayLen;
  };
  void RunBlockStep(const MixState& mix);
  void Unpool(int s);
  void Untail(int s);
  void MakeMixedIRs(MixedIRs& mix, uint32_t members, bool tail, Slot::MixedWith Slot::*with);
  void RunMixedTails(const uint32_t wanted[2], const uint32_t joining[2]);

  // Control side.
  void StagePartitions(int slot);
  EngineLayout mLayout;
  // The time signal of each slot's last installed IR, for its N, so that a new block length can
  // cut it into new partitions; empty once the render side would drop the IR.
  std::unique_ptr<double[]> mKeptTime[kEngineSlots];
  int mKeptN[kEngineSlots] = {};
  int64_t mKeptLength[kEngineSlots] = {}; // samples up to the last one the IR holds
  EngineSettings mSettings;
  EngineSettings mPublished; // mSettings as of the last publication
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
  bool mWasActive[kEngineSlots] = {}; // each slot's on switch as the last Process call saw it
  // Whether a block has sounded since the buffers were made or the histories reset.
  bool mSounded = false;
  uint64_t mRunningEpoch = 1;
  EngineUpdate* mUnreturned = nullptr; // only if every return place was taken
};
