#pragma once
// The Vorlane processor: six impulse-response slots convolved with the input and mixed into a
// stereo output. One object per plug-in instance; it owns every engine buffer, both FFT plans,
// the slots' files, listings and filters, and keeps non-owning pointers to editor controls.
//
// Threads: the render thread calls ProcessDoubleReplacing, the editor thread and host threads
// change parameters and state. All of them run under the processor mutex (IPlugBase::Mutex),
// which is re-entrant so that a parameter change may cause nested parameter changes.
//
// Member functions live beside the subsystem they belong to: src/engine (block processing,
// buffers, latency and rate), src/irfiles (WAV reading, IR loading, folder listing), src/params
// (parameter changes, files and links, state chunk), src/editor (the editor layout).

#include "engine/HPFilter.h"
#include "engine/LPFilter.h"
#include "engine/SplitSpectrum.h"
#include "framework/IControl.h"
#include "framework/IGraphics.h"
#include "framework/IPlugAU.h"
#include "params/ParamTable.h"

#include <cstdint>
#include <string>
#include <vector>

class FftSetup;
class IKnobMultiControlText;

class Vorlane : public IPlugAU
{
public:
  explicit Vorlane(const IPlugInstanceInfo& instanceInfo);
  ~Vorlane() override;

  // ---- Framework overrides; each takes the processor mutex for its whole run ----------------
  // src/params: every parameter change, on the thread that made it (a host thread, the editor
  // thread, or the thread restoring a state); may nest through the controls it moves.
  void OnParamChange(int paramIdx) override;
  // src/engine: the host's render thread. May rebuild the engine (a pending latency change or a
  // new host rate) before the first frame.
  void ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames) override;
  // src/engine: a host thread; clears nothing, tails keep ringing.
  void Reset() override;
  // src/params: the state chunk, on the host thread that saves or restores.
  bool SerializeState(ByteChunk* chunk) override;
  int UnserializeState(ByteChunk* chunk, int startPos) override;
  bool SerializeParams(ByteChunk* chunk) override;
  int UnserializeParams(ByteChunk* chunk, int startPos) override;
  // src/shell: a host thread; redraws every control.
  void PresetsChangedByHost() override;

  // ---- Engine (src/engine) ------------------------------------------------------------------
  // Allocates every engine buffer for the current N when allocate > 0; always clears the
  // running state and sets the inverse-FFT scale.
  void VecteursSetup(int allocate);
  void CleanVecteurs();
  // Applies mLatencySamples: block length, cleared buffers, reloaded IRs.
  void SetLatency();
  // Sets the longest delay and N from a sample rate.
  void SizeEngineForRate(double rate);
  // Rebuilds the engine for a new host rate.
  void setSampleRate(float rate);

  // ---- IR files (src/irfiles) ----------------------------------------------------------------
  // Loads the WAV file at path as slot's IR (slot 1..6); an empty path forgets the slot's file.
  void ReadFile(int slot, std::string& path);
  // folder gets everything up to and including the last '/' or '\\', name the rest.
  static void SplitFilename(const std::string& path, std::string* folder, std::string* name);
  // Sets *found to 1 when folder holds an entry named exactly name.
  static void FileValidation(const std::string& folder, const std::string& name, int* found);
  // Rebuilds slot's listing of the ".wav" files in folder and finds current in it.
  void EntryList(int slot, const std::string& folder, const std::string& current);

  // ---- Files, links and solo (src/params), called from OnParamChange; slot and link 1-based --
  void OnFileSelectorChange(int slot);
  void OnLinkChange(int link, float value);
  // direction +1 (Next) or -1 (Previous), wrapping around the slot's listing.
  void StepFile(int slot, int direction);
  void OnSoloChange(int slotIndex, float value, double widened);

  // ---- Editor (src/editor) ---------------------------------------------------------------------
  // Builds the editor with its 128 controls and keeps the controls the processor writes to.
  IGraphics* BuildEditor();

  // ---- Members ----------------------------------------------------------------------------------
  // Public so that tests can observe the engine directly; hosts use only the framework's entry
  // points.
  std::string mFilePath;
  std::vector<std::string> mFileList[kNumSlots];
  // Kept whole: a shortened path would name another file, and the state saves these.
  std::string mFolder[kNumSlots];
  std::string mFileName[kNumSlots];
  double mVolume[kNumSlots];
  double mPanValue[kNumSlots];
  double mSoloValue[kNumSlots];
  double mHPFValue[kNumSlots];
  double mLPFValue[kNumSlots];
  double mOutputGain;
  double mLatencySamples;
  double mCurrentRate;
  int64_t mSlotActive[kNumSlots];
  int64_t mAudible[kNumSlots];
  int64_t mGlobalOn;
  int64_t mHPFOn[kNumSlots];
  int64_t mLPFOn[kNumSlots];
  int64_t mUseLeft[kNumSlots];
  int64_t mUseRight[kNumSlots];
  int64_t mDelayPos[kNumSlots];
  int64_t mLink[kNumLinks];
  int32_t mFileIndex[kNumSlots];
  IGraphics* mGUI = nullptr;
  IFileSelectorControl* mFileSelector[kNumSlots] = {};
  ISwitchControl* mLatencySwitch = nullptr;
  ISwitchControl* mBypassSwitch[kNumSlots] = {};
  ISwitchControl* mPhaseSwitch[kNumSlots] = {};
  ISwitchControl* mChannelSwitch[kNumSlots] = {};
  ITextControl* mChannelText[kNumSlots] = {};
  ITextControl* mPhaseText[kNumSlots] = {};
  ITextControl* mDelayText[kNumSlots] = {};
  ITextControl* mHPFText[kNumSlots] = {};
  ITextControl* mLPFText[kNumSlots] = {};
  ITextControl* mPanText[kNumSlots] = {};
  ITextControl* mFileNameText[kNumSlots] = {};
  ITextControl* mFolderText[kNumSlots] = {};
  ITextControl* mGlobalBypassText = nullptr;
  ITextControl* mLatencyText = nullptr;
  IKnobMultiControlText* mVolumeKnob[kNumSlots] = {};
  IKnobMultiControl* mPanKnob[kNumSlots] = {};
  double mHPFFreq[kNumSlots];
  double mLPFFreq[kNumSlots];
  double mPanGainL[kNumSlots];
  double mPanGainR[kNumSlots];
  double mVolumeSmoothed[kNumSlots];
  int32_t mPhaseSign[kNumSlots];
  int64_t mLatencyDirty;
  int64_t mBlockPos;
  int64_t mDelaySamples[kNumSlots];
  int64_t mMaxDelaySamples;
  int64_t mBlockSize;
  int64_t mMaxIRSamples;
  int64_t mFFTSize;
  int64_t mHalfFFTSize;
  int64_t mSlotSource[kNumSlots];
  double* mIRTime = nullptr;
  double* mIRMagnitude = nullptr;
  double* mIRRatio = nullptr;
  LPFilter mLPF[kNumSlots];
  HPFilter mHPF[kNumSlots];
  double mEngineRate;
  int32_t mLog2FFTSize;
  int32_t mBuffersAllocated;
  FftSetup* mFFTSetup = nullptr;
  FftSetup* mIRFFTSetup = nullptr;
  double mIFFTScale;
  double* mInputBlock[2] = {};
  double* mSlotOut[kNumSlots] = {};
  double* mDelayLine[kNumSlots] = {};
  double* mOverlap[kNumSlots] = {};
  double* mConvTime[kNumSlots] = {};
  double mIRNyquist[kNumSlots];
  double mInputNyquist[2];
  SplitSpectrum mInputSpectrum[2];
  SplitSpectrum mIRSpectrum[kNumSlots];
  SplitSpectrum mWorkSpectrum[kNumSlots];
  SplitSpectrum mIRScratch;
  double* mIRNormRe = nullptr;
  double* mIRNormIm = nullptr;

private:
  // Declares the 78 parameters from the parameter table (src/params).
  void InitParameters();
};

// The factory a host binding calls to open an instance; the caller owns the result.
Vorlane* MakePlug();

// Process-wide plug-in identity.
constexpr int kVorlaneVersion = 0x10000;
constexpr int32_t kVorlaneUniqueID = FourCC("VRNQ");
constexpr int32_t kVorlaneMfrID = FourCC("Tqsy");
