#pragma once
// The processor as a host sees it: the one interface the LV2 plug-in and the command line drive
// it through. Parameters by index, a slot's file and its load status, state, activation, the
// render call, the latency, and a listener for what the processor changes itself.
//
// Threads: Process and ApplyOnRenderThread are the render thread's, and take no lock, allocate
// nothing and touch no file. Everything else is for control threads (a host's main, worker or
// state thread), one at a time or not: each call holds the processor mutex for its run.
//
// Controls that read no file may be applied on the render thread (ApplyOnRenderThread), in the
// cycle they change. The processor's own values follow them at the next control call (a save, a
// worker's job), without applying them to the engine a second time.

#include "framework/IPlugAU.h"
#include "params/ParamTable.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The host rates the processor runs at, in Hz; hosts refuse any other.
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 768000;

class IEditorDelegate;
class IGraphics;
class Vorlane;

enum class FileStatus
{
  None,           // the slot names no file
  Loaded,
  Missing,        // the file is not in its folder
  NotRegularFile, // the name is there, but not as a regular file (a folder, a device)
  DoesNotLoad,    // the reader refused it; the reason says why
};

// What a status says of a file, after its name: "is missing", "is not a regular file", "does not
// load" (a reason, where there is one, follows in parentheses).
const char* FileStatusWords(FileStatus status);

// A slot's file as the processor holds it and as a state save writes it.
struct SlotFileInfo
{
  std::string path;
  FileStatus status = FileStatus::None;
  std::string reason; // for DoesNotLoad: the reader's reason
  // For a loaded file: its length in frames at its own rate, the near-silence dropped at its
  // start and the samples the slot keeps from there, both at the host rate (the engine keeps at
  // most N - m).
  int64_t fileFrames = 0;
  double fileRate = 0.0;
  int64_t soundStart = 0;
  int64_t keptSamples = 0;
};

// What the processor changed itself (or what a host's change moved besides the value set), on the
// control thread that caused it.
class ProcessorListener
{
public:
  virtual ~ProcessorListener() = default;
  // A parameter's value (in its units) set by the processor: a slot switched on by its file or
  // off because the file is missing, what a link copies, the editor's gestures.
  virtual void ParamChanged(int /*paramIdx*/, double /*value*/) {}
  // A slot's file (0..5) changed: chosen, stepped, linked, restored or cleared.
  virtual void FileChanged(int /*slot*/, const std::string& /*path*/) {}
  virtual void LatencyChanged(int /*samples*/) {}
  // A line for the user (what the WAV reader says of a file).
  virtual void Message(const std::string& /*line*/) {}
};

class Processor
{
public:
  // A new processor; Ok() is false when it could not be made.
  Processor();
  ~Processor();
  Processor(const Processor&) = delete;
  Processor& operator=(const Processor&) = delete;
  bool Ok() const;

  void SetListener(ProcessorListener* listener);

  // ---- Parameters ----------------------------------------------------------------------------
  static int ParamCount() { return kNumParams; }
  static const ParamSpec& ParamInfo(int paramIdx) { return GetParamSpec(paramIdx); }
  // In the parameter's units.
  double Param(int paramIdx);
  // As a host sets it: limited to the range, then every effect of the change; an index out of
  // range or a value that is not a number is ignored.
  void SetParam(int paramIdx, double value);

  // ---- Slot files (slot 0..5) ----------------------------------------------------------------
  // As the editor's file dialog chooses it. A file that loads switches the slot on; one that
  // does not leaves the slot as it was (its file, its IR, its switch). An empty path is a
  // cancelled dialog: the slot forgets its file and goes on sounding. Returns how path went:
  // Loaded, or why it did not (None for an empty path).
  SlotFileInfo ChooseFile(int slot, const std::string& path);
  // The slot names no file and plays nothing (a sounding slot fades out): what a host's empty
  // file means.
  void ClearFile(int slot);
  SlotFileInfo File(int slot);
  // Why the last file given to slot was refused for what it holds ("it holds no sound"); empty
  // when it loaded, or the reader refused it.
  std::string RefusedFor(int slot);

  // ---- State -----------------------------------------------------------------------------------
  std::vector<uint8_t> SaveState();
  // False, with nothing changed, when the processor refuses the chunk.
  bool RestoreState(const std::vector<uint8_t>& chunk);
  // The class-info dictionary effect hosts keep; Restore returns 0 or the host error code.
  ClassInfo SaveClassInfo();
  int RestoreClassInfo(const ClassInfo& info);
  static int32_t UniqueID();
  static int32_t MfrID();

  // ---- Running -----------------------------------------------------------------------------
  // The stream rate and the longest host buffer. The first activation also initialises every
  // parameter, as a host opening an effect does; each later one restarts every history silent.
  void Activate(double rate, int maxBlockFrames);
  // The rate the processor runs at (the last activation's).
  double Rate();
  // Render thread. in[0], in[1], out[0], out[1] hold n doubles each.
  void Process(double** inputs, double** outputs, int n);
  // Any thread.
  int Latency() const;
  // Returns once every change made so far reaches the next Process call (offline hosts).
  void WaitForPendingLoads();

  // ---- Controls applied on the render thread ------------------------------------------------
  // Render thread, first in every cycle that applies controls: what the control side has handed
  // over so far takes effect now, so that the controls this cycle applies come after it.
  void BeginRenderCycle();
  // Render thread: a control that reads no file (IsRenderControl) takes value, from the next
  // Process call on. The processor's parameter takes it at single precision, as a control
  // port holds it.
  void ApplyOnRenderThread(int paramIdx, double value);
  // Render thread: the processor set paramIdx to value itself (what the listener heard, passed
  // on): the render thread's values follow; the engine has it already.
  void NoteOnRenderThread(int paramIdx, double value);

  // ---- Editor (the command line's screenshots) --------------------------------------------
  IEditorDelegate* EditorDelegate();
  // Takes ownership; null closes the editor.
  void AttachEditor(IGraphics* editor);
  IGraphics* Editor();

private:
  class Callbacks;
  // Holds the processor mutex for one control call: first the render thread's values are taken,
  // at the end the listener hears of every slot file that changed.
  class ControlCall;
  void TakeRenderedValues();
  void StageRenderValues();
  void TellFileChanges();

  std::unique_ptr<Vorlane> mPlug;
  std::unique_ptr<Callbacks> mCallbacks;
  ProcessorListener* mListener = nullptr;
  bool mInitialised = false;
  std::atomic<bool> mProcessed{false}; // audio was rendered since the last activation
  std::string mToldPaths[kNumSlots];
  std::atomic<long long> mRenderMaxDelay{0}; // the longest delay at the rate activated

  // Each render-side change of a control is counted. The control side takes a changed value
  // once, into the processor's parameters and the settings it publishes, and afterwards says
  // which count it took: a publication that carried an older value than the render thread's
  // newest is then overruled by the render thread again. Counts start at 1; 0 is "none".
  std::atomic<uint64_t> mRendered[kNumParams] = {}; // the count << 32 | the value as float bits
  static_assert(std::atomic<uint64_t>::is_always_lock_free, "the render thread never waits");
  std::atomic<uint32_t> mAcknowledged[kNumParams] = {};
  // Render thread.
  double mRenderValues[kNumParams] = {};
  uint32_t mRenderCount[kNumParams] = {};
  uint32_t mAckSeen[kNumParams] = {};
  // Control side, under the processor mutex.
  uint32_t mTakenCount[kNumParams] = {};
  bool mTakenNow[kNumParams] = {};
  // The processor's values for the render thread after an activation or a restore, taken at its
  // next cycle.
  std::atomic<double> mStagedValues[kNumParams] = {};
  std::atomic<bool> mValuesStaged{false};
};
