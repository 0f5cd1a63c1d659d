#pragma once
// The processor's side of the plug-in framework: parameters, the processor mutex, the editor,
// state chunks, and the entry points a host binding drives. Every Host* entry point takes the
// processor mutex for its whole run.

#include "framework/ByteChunk.h"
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

// What a host binding hears from the processor.
class IHostCallbacks
{
public:
  virtual ~IHostCallbacks() = default;
  // A parameter changed from the editor (or a control pushed by the processor).
  virtual void InformHostOfParamChange(int /*paramIdx*/, double /*normalizedValue*/) {}
  // The processing latency changed; the host should re-read GetLatency().
  virtual void LatencyChanged(int /*samples*/) {}
};

class IPlugBase
{
public:
  IPlugBase(int nParams, const char* channelIOStr, int nPresets, const char* effectName,
            const char* productName, const char* mfrName, int vendorVersion, int uniqueID,
            int mfrID, int latency, bool plugDoesMidi, bool plugDoesChunks, bool plugIsInst,
            int nSideChains = 0);
  virtual ~IPlugBase();
  IPlugBase(const IPlugBase&) = delete;
  IPlugBase& operator=(const IPlugBase&) = delete;

  // ---- Overridden by the processor --------------------------------------------------------
  // Called with the processor mutex held, on the thread that changed the parameter.
  virtual void OnParamChange(int /*paramIdx*/) {}
  // Render thread, mutex held. in[0], in[1], out[0], out[1] hold nFrames doubles each.
  virtual void ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames);
  virtual void Reset() {}
  virtual bool SerializeState(ByteChunk* chunk) { return SerializeParams(chunk); }
  // Returns the position after the data, -1 when a read failed, 0 to refuse.
  virtual int UnserializeState(ByteChunk* chunk, int startPos) { return UnserializeParams(chunk, startPos); }
  virtual bool SerializeParams(ByteChunk* chunk);
  virtual int UnserializeParams(ByteChunk* chunk, int startPos);
  virtual void PresetsChangedByHost() {}

  // ---- Host entry points (any host thread unless noted; each holds the mutex) ----------------
  // Initialize: replays every parameter, index order.
  void HostInitialize();
  // Render thread. A host-bypassed processor copies input to output without processing.
  void HostProcess(double** inputs, double** outputs, int nFrames);
  void HostSetBypassed(bool bypassed);
  // A parameter set in its own units: limited to the range (not stepped), controls updated,
  // then OnParamChange. Out-of-range indices and values that are not a number are ignored.
  void HostSetParameter(int paramIdx, double value);
  void HostGetState(ByteChunk* chunk);
  // Returns UnserializeState's result; an accepted state also moves the editor's controls.
  int HostSetState(ByteChunk* chunk);
  void HostReset();
  // The stream format: stored and used from the next block on; a rate that is not a positive
  // finite number is ignored.
  void HostSetSampleRate(double sampleRate);
  void SetHostCallbacks(IHostCallbacks* callbacks) { mHost = callbacks; }

  // ---- Used by the processor and its editor ----------------------------------------------------
  // Editor thread: sets the parameter from a normalised value, tells the host, calls OnParamChange.
  void SetParameterFromGUI(int paramIdx, double normalizedValue);
  // Replays every parameter: OnParamChange for every index in order.
  void OnParamReset();
  // Takes ownership of the editor and gives every control its parameter's normalised value.
  void AttachGraphics(IGraphics* graphics);
  IGraphics* GetGUI() const { return mGraphics.get(); }
  IParam* GetParam(int idx) { return &mParams[static_cast<size_t>(idx)]; }
  const IParam* GetParam(int idx) const { return &mParams[static_cast<size_t>(idx)]; }
  int NParams() const { return static_cast<int>(mParams.size()); }
  double GetSampleRate() const { return mSampleRate; }
  // Any thread, without the lock: hosts read it on their own threads after LatencyChanged.
  int GetLatency() const { return mLatency.load(std::memory_order_relaxed); }
  // Changes the reported latency and tells the host when it differs.
  void SetReportedLatency(int samples);
  IMutex& Mutex() { return mMutex; }

  // Presets: declared slots that the processor never fills are dropped when the instance opens.
  int NPresets() const { return static_cast<int>(mPresets.size()); }
  void PruneUninitializedPresets();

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
  struct IPreset
  {
    bool mInitialized = false;
    std::string mName;
    ByteChunk mChunk;
  };

  std::vector<IParam> mParams;
  std::vector<IPreset> mPresets;
  std::unique_ptr<IGraphics> mGraphics;
  IHostCallbacks* mHost = nullptr;
  double mSampleRate = 44100.0;
  std::atomic<int> mLatency;
  bool mHostBypassed = false;
  std::string mEffectName, mProductName, mMfrName, mChannelIO;
  int mVersion, mUniqueID, mMfrID;
  bool mStateChunks;
};
