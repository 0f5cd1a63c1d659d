#pragma once
// The processor's side of the plug-in framework: parameters, the processor mutex, the editor,
// state chunks, and the entry points a host binding drives.
//
// Threads: every Host* entry point but HostProcess and GetLatency is for a control thread (the
// host's main or worker threads) and holds the processor mutex for its whole run. HostProcess is
// the render thread's and takes no lock at all.

#include "framework/ByteChunk.h"
#include "framework/IEditorDelegate.h"
#include "framework/IMutex.h"
#include "framework/IParam.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class IGraphics;

struct IPlugInstanceInfo
{
  std::string mBundleID;
  std::string mCocoaViewFactoryClassName;
};

// What a host binding hears from the processor, on the control thread that caused it.
class IHostCallbacks
{
public:
  virtual ~IHostCallbacks() = default;
  // A parameter changed from the editor side (a control, or a control the processor moved).
  virtual void InformHostOfParamChange(int /*paramIdx*/, double /*normalizedValue*/) {}
  virtual void BeginInformHostOfParamChange(int /*paramIdx*/) {}
  virtual void EndInformHostOfParamChange(int /*paramIdx*/) {}
  // The processing latency changed; the host should re-read GetLatency().
  virtual void LatencyChanged(int /*samples*/) {}
  // A line meant for the user; a host that has nowhere to show it ignores it.
  virtual void ShowMessage(const std::string& /*line*/) {}
};

class IPlugBase : public IEditorDelegate
{
public:
  IPlugBase(int nParams, const char* channelIOStr, int nPresets, const char* effectName,
            const char* productName, const char* mfrName, int vendorVersion, int uniqueID,
            int mfrID, int latency, bool plugDoesChunks);
  ~IPlugBase() override;
  IPlugBase(const IPlugBase&) = delete;
  IPlugBase& operator=(const IPlugBase&) = delete;

  // ---- Overridden by the processor --------------------------------------------------------
  // Control thread, mutex held: a parameter's value was set.
  virtual void OnParamChange(int /*paramIdx*/) {}
  // Render thread, no lock. in[0], in[1], out[0], out[1] hold nFrames doubles each.
  virtual void ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames);
  // Control thread, mutex held.
  virtual void Reset() {}
  // Control thread, mutex held: the host's rate changed (GetSampleRate() has the new one).
  virtual void OnSampleRateChange() {}
  // Control thread, mutex held: the file dialog of parameter paramIdx's file selector ended, or
  // a host chose a file for it; empty when cancelled. The parameter change follows.
  virtual void OnFileChosen(int /*paramIdx*/, const std::string& /*path*/) {}
  // Control thread, mutex held: an editor was attached and its controls have their values.
  virtual void OnGUIOpen() {}
  virtual bool SerializeState(ByteChunk* chunk) { return SerializeParams(chunk); }
  // Returns the position after the data, -1 when a read failed, 0 to refuse.
  virtual int UnserializeState(ByteChunk* chunk, int startPos) { return UnserializeParams(chunk, startPos); }
  virtual bool SerializeParams(ByteChunk* chunk);
  virtual int UnserializeParams(ByteChunk* chunk, int startPos);
  virtual void PresetsChangedByHost() {}

  // ---- Host entry points ----------------------------------------------------------------------
  // Initialize: replays every parameter, index order.
  void HostInitialize();
  // The stream format and the longest host buffer, before audio starts: the processor builds
  // what the rate needs here, on this thread, so the first render call finds it ready.
  void HostActivate(double sampleRate, int maxBlockFrames);
  // Render thread, no lock. A host-bypassed processor copies input to output without processing.
  void HostProcess(double** inputs, double** outputs, int nFrames);
  void HostSetBypassed(bool bypassed);
  // A parameter set in its own units: limited to the range (not stepped), controls updated,
  // then OnParamChange. Out-of-range indices and values that are not a number are ignored.
  void HostSetParameter(int paramIdx, double value);
  // A file chosen for the file-selector parameter paramIdx, with the effects of the editor's
  // file dialog; an empty path is a cancelled dialog.
  void HostChooseFile(int paramIdx, const std::string& path);
  void HostGetState(ByteChunk* chunk);
  // Returns UnserializeState's result; an accepted state also moves the controls.
  int HostSetState(ByteChunk* chunk);
  void HostReset();
  // A new stream rate: the processor rebuilds for it on this thread. A rate that is not a
  // positive finite number is ignored.
  void HostSetSampleRate(double sampleRate);
  // Returns once no control thread is inside the processor: what it changed is then handed to
  // the render thread's next call. An offline host calls it before rendering.
  void HostWaitForPendingLoads();
  void SetHostCallbacks(IHostCallbacks* callbacks) { mHost = callbacks; }

  // ---- Editor ----------------------------------------------------------------------------------
  // Takes ownership of an editor built for this processor, gives every control its value, then
  // OnGUIOpen. Null closes the editor.
  void AttachGraphics(IGraphics* graphics);
  IGraphics* GetGUI() const { return mGraphicsShown; }
  // The open editor's text control with this id shows text; without an editor nothing happens.
  void SetEditorText(int textId, const char* text);
  // Every control of the open editor redraws.
  void RedrawEditor();

  // IEditorDelegate.
  void SetParameterFromGUI(int paramIdx, double normalizedValue) override;
  void BeginInformHostOfParamChange(int paramIdx) override;
  void EndInformHostOfParamChange(int paramIdx) override;
  void FileChosenFromGUI(int paramIdx, const std::string& path) override;
  const IParam* EditorParam(int paramIdx) const override { return GetParam(paramIdx); }
  int EditorNParams() const override { return NParams(); }
  double EditorControlValue(int paramIdx) const override;
  double EditorSampleRate() const override { return GetSampleRate(); }
  IMutex& EditorMutex() override { return mMutex; }

  // ---- Used by the processor -------------------------------------------------------------------
  // Replays every parameter: OnParamChange for every index in order.
  void OnParamReset();
  IParam* GetParam(int idx) { return &mParams[static_cast<size_t>(idx)]; }
  const IParam* GetParam(int idx) const { return &mParams[static_cast<size_t>(idx)]; }
  int NParams() const { return static_cast<int>(mParams.size()); }
  double GetSampleRate() const { return mSampleRate; }
  int GetMaxBlockFrames() const { return mMaxBlockFrames; }
  // Any thread, without the lock: hosts read it on their own threads after LatencyChanged.
  int GetLatency() const { return mLatency.load(std::memory_order_relaxed); }
  // Changes the reported latency and tells the host when it differs.
  void SetReportedLatency(int samples);
  IMutex& Mutex() { return mMutex; }

  // The value the control of a parameter shows, whether or not an editor is open: what the
  // editor's controls would hold. The processor moves controls as a user would through these.
  double GetControlValue(int paramIdx) const;
  // The control takes value (normalised or in the parameter's units) without telling anyone.
  void SetParameterFromPlug(int paramIdx, double value, bool normalized);
  // When value differs from what the control shows, the control takes it and sends it as a user
  // gesture would (SetParameterFromGUI); otherwise nothing happens.
  void SetControlFromUserInput(int paramIdx, double normalizedValue);
  // The control sends its value again as a user gesture, changed or not.
  void PushControl(int paramIdx);
  // Every control shows its parameter's value as declared: the processor's constructor calls it
  // once its parameters exist.
  void InitializeControlValues();
  // A line for the user, passed to the host binding.
  void ShowMessage(const std::string& line);

  // Presets: declared slots that the processor never fills are dropped when the instance opens.
  int NPresets() const { return mNPresets; }

  const char* GetEffectName() const { return mEffectName.c_str(); }
  const char* GetMfrName() const { return mMfrName.c_str(); }
  const char* GetProductName() const { return mProductName.c_str(); }
  const char* GetChannelIOStr() const { return mChannelIO.c_str(); }
  int GetEffectVersion() const { return mVersion; }
  int GetUniqueID() const { return mUniqueID; }
  int GetMfrID() const { return mMfrID; }
  bool DoesStateChunks() const { return mStateChunks; }

protected:
  // After a restore: every control takes its parameter's value, without parameter changes.
  void SetControlsFromParams();
  // Tell the host binding that a parameter changed from the editor side.
  void InformHostOfParamChange(int paramIdx, double normalizedValue);

  IMutex mMutex;

private:
  std::vector<IParam> mParams;
  std::vector<double> mControlValues;
  // None of the declared preset slots is ever filled, so opening the instance drops them all.
  int mNPresets;
  // The editor, known through its view: the processor calls no drawing code itself.
  std::unique_ptr<IEditorView> mGraphics;
  IGraphics* mGraphicsShown = nullptr;
  IHostCallbacks* mHost = nullptr;
  double mSampleRate = 44100.0;
  int mMaxBlockFrames = 0;
  std::atomic<int> mLatency;
  std::atomic<bool> mHostBypassed{false};
  std::string mEffectName, mProductName, mMfrName, mChannelIO;
  int mVersion, mUniqueID, mMfrID;
  bool mStateChunks;
};
