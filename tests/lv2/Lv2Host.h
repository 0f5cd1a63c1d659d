#pragma once
// A small LV2 host of our own, on lilv, for the plug-ins' tests: it loads the bundle from the
// build tree, maps URIs, runs a worker (on a thread of its own, or synchronously inside
// schedule_work as a host in freewheel does), sends patch:Set / patch:Get on the control port,
// collects patch:Set from the notify port, and saves and restores state through lilv.
//
//   lv2test::Host host(lv2test::Plugin(lv2ports::kStereoURI), 44100);
//   host.SetParam(kVolume1, 0.8f);
//   host.SendFile(0, "/abs/ir.wav");
//   std::vector<float> out = host.Render(input, 2, tailFrames, 256);

#include "lv2/Lv2Ports.h"
#include "params/ParamUnits.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace lv2test {

// What the plug-in holds once a host set value through its port: into the port's units and back.
inline double ThroughPort(int param, double value)
{
  return FromPortValue(param, ToPortValue(param, value));
}

// One map for the whole process, thread-safe.
LV2_URID_Map* Map();
LV2_URID_Unmap* Unmap();
LV2_URID Urid(const char* uri);

// The world holding only our bundle (from the build tree), loaded once.
LilvWorld* World();
const LilvPlugin* Plugin(const char* uri);

// A single-producer single-consumer byte queue of messages, preallocated, lock-free.
class MessageRing
{
public:
  explicit MessageRing(size_t capacity = 1u << 16);
  bool Write(uint32_t size, const void* data);
  // Reads the next message into buffer (resized only when too small); false when empty.
  bool Read(std::vector<uint8_t>* buffer, uint32_t* size);

private:
  bool Peek(size_t offset, void* out, size_t n) const;
  std::vector<uint8_t> mBytes;
  std::atomic<size_t> mRead{0}, mWrite{0};
};

enum class WorkerMode { Synchronous, Thread };

class Host
{
public:
  // Through lilv, from the bundle.
  Host(const LilvPlugin* plugin, double rate, WorkerMode mode = WorkerMode::Synchronous,
       int blockFrames = 4096);
  // A descriptor in this process (the binding linked in), for tests that count on the render
  // thread; instantiate is told the bundle in the build tree.
  Host(const LV2_Descriptor* descriptor, double rate, WorkerMode mode, int blockFrames = 4096);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  bool Ok() const { return mHandle != nullptr; }
  bool Stereo() const { return mStereo; }
  LilvInstance* Instance() const { return mInstance; }

  // Control port values by parameter: in the processor's values, converted as the plug-in
  // converts them to and from the port's units (Hz, dB, ...); and as the port holds them.
  void SetParam(int param, float value);
  float Param(int param) const;
  void SetPort(int param, float portValue);
  float Port(int param) const;
  float Latency() const { return mLatency; }

  // Events sent on the next Run.
  void SendFile(int slot, const std::string& path);
  void SendGet();
  // Any atom (a UI's message), as it is.
  void SendAtom(const LV2_Atom* atom);

  // One cycle; in/out hold frames samples per channel (in[1] unused for the mono plug-in).
  void Run(const float* const* in, float* const* out, uint32_t frames);
  // Cycles of no frames until the worker has done everything asked so far and what it
  // answered has gone out on notify.
  void Settle();
  // Input frames (interleaved, channels 1 or 2) then tail frames of silence, in host buffers of
  // block frames; the stereo output, interleaved.
  std::vector<float> Render(const std::vector<float>& input, int channels, int64_t tail,
                            int block);

  // patch:Set messages heard on the notify port since the last call: (slot, path).
  std::vector<std::pair<int, std::string>> TakeAnnounced();
  // The slot's file as the notify port last said, "" when it said nothing.
  std::string AnnouncedFile(int slot) const { return mLastAnnounced[slot]; }
  // PortValue announcements heard on the notify port since the last call: (port, value).
  std::vector<std::pair<int, float>> TakeValues();
  // Lines the plug-in wrote to the host's log (log:log) since the last call, on any thread, each
  // as "TYPE: text" without its newline, TYPE the last word of the log type's URI ("Warning").
  std::vector<std::string> TakeLog();

  // Every object the notify port carried since the last call, whole (atom header and body), as a
  // host hands them to a UI.
  std::vector<std::vector<uint8_t>> TakeNotifyObjects();

  // While held, a worker thread takes no message (the render thread's requests wait in the
  // queue), so a test can order host changes against the worker's answers.
  // Holding returns once the worker has stopped taking messages.
  void HoldWorker(bool hold);

  // The chunk the plug-in saves through its state interface.
  std::vector<uint8_t> Chunk();
  // The state interface itself, for hosts of a test's own making.
  const LV2_State_Interface* StateInterface() const { return mState; }
  LV2_Handle Handle() const { return mHandle; }

  // lilv's save into dir (state.ttl and the files it links), and restore from a state.
  bool SaveState(const std::string& dir);
  bool RestoreState(LilvState* state);
  // Restores the state a host saved as stateTtl (a session's state.ttl); false when it does not read.
  bool RestoreStateFile(const std::string& stateTtl);

  // Called on the render thread around each run() and the worker responses after it, so a test
  // can count what happens there and nowhere else.
  static void (*sEnterRealtime)();
  static void (*sLeaveRealtime)();

  // After the next `after` schedule_work calls, n fail as a full worker queue makes them fail.
  void RefuseSchedules(int after, int n)
  {
    mAccept = after;
    mRefuse = n;
  }

  // Worker messages the render thread handed over, and how many the worker has run.
  uint64_t Scheduled() const { return mScheduled.load(); }
  uint64_t Worked() const { return mWorked.load(); }

private:
  void Init(const LV2_Descriptor* descriptor, double rate, const char* bundle, int blockFrames);
  // One event at frame 0 after those already queued for the next cycle; write forges its body.
  void AppendEvent(const std::function<void(LV2_Atom_Forge*)>& write);
  static LV2_Worker_Status ScheduleWork(LV2_Worker_Schedule_Handle h, uint32_t size,
                                        const void* data);
  static LV2_Worker_Status Respond(LV2_Worker_Respond_Handle h, uint32_t size, const void* data);
  static int LogPrintf(LV2_Log_Handle h, LV2_URID type, const char* format, ...);
  static int LogVprintf(LV2_Log_Handle h, LV2_URID type, const char* format, va_list args);
  void WorkerLoop();
  void DeliverResponses();
  void ResetControl();
  void ReadNotify();

  LilvInstance* mInstance = nullptr;
  const LV2_Descriptor* mDescriptor = nullptr;
  LV2_Handle mHandle = nullptr;
  const LV2_Worker_Interface* mWorker = nullptr;
  const LV2_State_Interface* mState = nullptr;
  const LilvPlugin* mPlugin = nullptr;
  bool mStereo = false;
  WorkerMode mMode;

  LV2_Worker_Schedule mSchedule;
  LV2_Log_Log mLog;
  LV2_Feature mMapFeature, mUnmapFeature, mScheduleFeature, mLogFeature;
  const LV2_Feature* mFeatures[5];
  std::mutex mLogLock;
  std::vector<std::string> mLogLines;

  std::vector<float> mControls;
  float mLatency = -1.0f;
  std::vector<uint8_t> mControlIn, mNotify;
  uint32_t mControlUsed = 0;
  std::vector<std::pair<int, std::string>> mAnnounced;
  std::string mLastAnnounced[6];
  std::vector<std::pair<int, float>> mValues;
  std::vector<std::vector<uint8_t>> mNotifyObjects;
  std::atomic<bool> mHold{false}, mHeld{false};

  MessageRing mRequests, mResponses;
  std::vector<uint8_t> mWorkBuffer, mResponseBuffer;
  std::atomic<uint64_t> mScheduled{0}, mWorked{0};
  int mAccept = 0, mRefuse = 0;
  std::atomic<bool> mStop{false};
  std::thread mThread;
  // Silence for Settle and the render's tail.
  std::vector<float> mSilence, mScratchL, mScratchR;
};

// The worker is late: with the worker held, the host switches Link 1-2 on (which copies slot 1's
// volume to slot 2 in the worker) and then moves Volume 2 to volume2 before the link's answer
// comes; then everything settles. Cycles of 256 frames of silence, for a stereo host of that
// block length.
void LinkThenAHostMoveOfVolume2WhileTheWorkerIsLate(Host& host, float volume2);

} // namespace lv2test
