#pragma once
// The Vorlane processor: six impulse-response slots convolved with the input and mixed into a
// stereo output. One object per plug-in instance. It owns the engine, the slots' files and
// listings, the parameters, and the texts its editor shows; it runs without an editor, and an
// editor attached later (a view of it) shows what it holds. Hosts drive it through its host
// interface, Processor (shell/Processor.h), never through this class.
//
// Threads: control threads (host threads, the editor thread, a host's worker) change parameters,
// files and state under the processor mutex (IPlugBase::Mutex), which is re-entrant so that a
// parameter change may cause nested parameter changes; what a hold changed reaches the engine as
// one update when the outermost hold ends. The render thread calls ProcessDoubleReplacing, which
// takes no lock and only runs the engine, and may edit the engine's running settings itself
// (RenderSettings); the processor's values follow those edits through TakeRenderedValue.
//
// Member functions live in src/shell: Vorlane.cpp (construction, rate and latency, IR files),
// OnParamChange.cpp, SlotFiles.cpp (files and links), StateChunk.cpp. What they follow is pure
// code in src/params (the table, the rules of a value's effect, the texts, the state codec). The
// engine is src/engine, IR loading src/irfiles, the editor src/editor.

#include "engine/Engine.h"
#include "framework/IPlugAU.h"
#include "params/ParamTable.h"
#include "params/StateCodec.h"
#include "shell/Processor.h"
#include "params/Texts.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct IRSamples;
enum class IRLoadStatus;

class Vorlane : public IPlugAU
{
public:
  explicit Vorlane(const IPlugInstanceInfo& instanceInfo);
  ~Vorlane() override;

  // ---- Framework overrides ----------------------------------------------------------------
  // Control thread, mutex held: every parameter change, on the thread that made it; may nest
  // through the controls it moves.
  void OnParamChange(int paramIdx) override;
  // Render thread, no lock: the engine.
  void ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames) override;
  // Control thread; clears nothing, tails keep ringing.
  void Reset() override;
  // Control thread: rebuilds the engine when the rate differs from the one it was built for.
  void OnSampleRateChange() override;
  // Control thread: the slot's file selector remembers the chosen path.
  void OnFileChosen(int paramIdx, const std::string& path) override;
  // Control thread: an editor was attached; it is given every text.
  void OnGUIOpen() override;
  // Control thread: the state chunk, on the host thread that saves or restores.
  bool SerializeState(ByteChunk* chunk) override;
  int UnserializeState(ByteChunk* chunk, int startPos) override;
  bool SerializeParams(ByteChunk* chunk) override;
  int UnserializeParams(ByteChunk* chunk, int startPos) override;
  // Control thread; redraws every control.
  void PresetsChangedByHost() override;

  // ---- Own operations, control thread (each takes the processor mutex) -----------------------
  // Applies mLatencySamples: block length, silent running buffers, reloaded IRs. newEpoch drops
  // the installed IRs (a new rate).
  void SetLatency(bool newEpoch = false);
  // Rebuilds the engine for a new host rate.
  void setSampleRate(float rate);

  // ---- IR files --------------------------------------------------------------------------------
  // The file slot paramIdx - kFileSelector1 plays (empty: none), for the editor.
  std::string EditorChosenFile(int paramIdx) const override;
  // Loads the WAV file at path as slot's IR (slot 1..6); an empty path forgets the slot's file
  // and leaves its IR sounding (a cancelled dialog). A file that does not load leaves the slot
  // as it was, unless it is the slot's own file (restored, stepped to, linked, reloaded): then
  // the slot keeps naming it and is switched off.
  void ReadFile(int slot, const std::string& path);
  // Slot (1..6) names no file and plays nothing: its IR fades out, its listing is forgotten.
  void DropFile(int slot);
  // Rebuilds slot's listing of the ".wav" files in folder and finds current in it.
  void EntryList(int slot, const std::string& folder, const std::string& current);

  // ---- What tests and tools may read: on a control thread, or while nothing else runs -------
  // The engine as the render thread left it after its last call.
  const Engine& GetEngine() const { return mEngine; }
  // The engine's settings and layout as the processor last set them.
  const EngineSettings& Settings() const { return mEngine.StagedSettings(); }
  const EngineLayout& Layout() const { return mEngine.StagedLayout(); }
  double EngineRate() const { return mEngineRate; }
  int64_t MaxDelaySamples() const { return mMaxDelaySamples; }
  double LatencySamples() const { return mLatencySamples; }
  // Slot s is 0..5.
  const std::string& Folder(int s) const { return mFolder[s]; }
  const std::string& FileName(int s) const { return mFileName[s]; }
  const std::vector<std::string>& FileList(int s) const { return mFileList[s]; }
  int FileIndex(int s) const { return mFileIndex[s]; }
  // The path the slot's file selector remembers: chosen, stepped to, linked or restored.
  const std::string& SelectedFile(int s) const { return mSelectedFile[s]; }
  double SoloValue(int s) const { return static_cast<float>(GetParam(kSolo1 + s)->Value()); }
  bool Linked(int pair) const { return mLink[pair]; }
  const std::string& Text(TextLine line, int slot = 0) const;
  // What a state save writes now: every slot's file and every parameter's value.
  StateBlock CurrentState() const;
  // Slot s (0..5): the file a save writes, and how its last load went.
  SlotFileInfo FileOfSlot(int s) const;
  // Why the last file given to slot s was refused for what it holds (no sound, values that are
  // not finite); empty when it loaded, or its reader refused it.
  std::string RefusedFor(int s) const;
  // How the last load into slot s went: the path given, and loaded or why not (None for an
  // empty path).
  SlotFileInfo LastLoad(int s) const;

  // ---- Controls the render thread applied itself ------------------------------------------
  // Render thread: the engine's settings as the next Process call uses them.
  EngineSettings& RenderSettings();
  // Control thread: the render thread applied value to paramIdx; the parameter, its control and
  // its text follow, and the engine is left as the render thread set it.
  void TakeRenderedValue(int paramIdx, double value);
  // Render thread: what the control side published so far takes effect now, before any frame.
  void TakePublished();
  // Control thread: every history restarts silent at the next Process call (a host's
  // activation).
  void ResetHistories();

private:
  // ---- Files, links and solo (src/params), called from OnParamChange; slot and link 1-based --
  void OnFileSelectorChange(int slot);
  void OnLinkChange(int link, float value);
  // direction +1 (Next) or -1 (Previous), wrapping around the slot's listing.
  void StepFile(int slot, int direction);
  // One half of a link: slot to (0-based) takes from's file and volume; see SlotFiles.cpp.
  void ShareFile(int from, int to, bool tellHostOn);
  // Declares the 78 parameters from the parameter table (src/params).
  void InitParameters();

  // A load of path into slot s failed (the reader's status and reason): why, for LastLoad, and
  // for the slot itself when path is its own file.
  void FailedLoad(int s, const std::string& path, IRLoadStatus loadStatus,
                  const std::string& readerReason);
  // The longest delay and N for a rate.
  void SizeForRate(double rate);
  // The text of a line, kept and shown in the editor when one is open.
  void ShowText(TextLine line, int slot, const std::string& text);
  // The text line of a parameter's value, as its value now stands.
  void ShowValueText(int paramIdx);

  Engine mEngine;
  // What the engine is sized for, on the control side.
  double mEngineRate = 0.0; // the rate it was last rebuilt for; 0 until the first
  int64_t mMaxDelaySamples = 0;
  int mFFTSize = 2048;      // N for the rate, applied with the next block length
  double mLatencySamples = 64.0;

  // Kept whole: a shortened path would name another file, and the state saves these.
  std::string mFolder[kNumSlots];
  std::string mFileName[kNumSlots];
  std::string mSelectedFile[kNumSlots];
  std::vector<std::string> mFileList[kNumSlots];
  // How the last load of the slot's file went (for the file the slot names).
  FileStatus mFileStatus[kNumSlots] = {};
  std::string mFileReason[kNumSlots];
  std::string mRefusedFor[kNumSlots];
  SlotFileInfo mLastLoad[kNumSlots];
  // What the loaded file holds and what the slot keeps of it.
  struct FileLength
  {
    int64_t fileFrames = 0;
    double fileRate = 0.0;
    int64_t soundStart = 0;
    int64_t keptSamples = 0;
  };
  FileLength mFileLength[kNumSlots];
  int32_t mFileIndex[kNumSlots] = {};
  bool mLink[kNumLinks] = {};

  std::vector<std::string> mTexts;

  // While a state is restored: every file is read once, whatever the passes and replays ask.
  std::map<std::string, IRSamples>* mRestoreLoads = nullptr;
  friend class RestoreLoads;
};

// The factory a host binding calls to open an instance; the caller owns the result.
Vorlane* MakePlug();

// Process-wide plug-in identity.
constexpr int kVorlaneVersion = 0x10000;
constexpr int32_t kVorlaneUniqueID = FourCC("VRNQ");
constexpr int32_t kVorlaneMfrID = FourCC("Tqsy");
