// SPDX-License-Identifier: GPL-3.0-or-later
// The LV2 binding: one processor per plug-in instance, driven through the framework's host entry
// points only.
//
// run() is the host's real-time thread: it never takes the processor mutex, allocates or opens a
// file. Every change the host makes (a control port moved, a file set through the patch
// parameter, a Previous / Next press) goes to the host's worker as a small fixed-size message;
// the worker calls the entry point, the processor hands what it changed to its engine lock-free,
// and the next HostProcess takes it up. run() schedules before it renders, so a host that runs
// the worker synchronously (freewheel export) hears the change in the same cycle.
//
// Values the processor sets itself (a slot switched on by its file or off because the file is
// missing, what a link copies) cannot go to the host's input ports, which only the host writes:
// the worker hands them to the render thread, which announces each on the notify port as a
// PortValue object (port index, value), and the plug-in's UI writes it to the port. Until the
// host's port changes, the value it showed before is without effect, so a stale port never undoes
// the processor's change, and the UI's write of the value the processor already holds does
// nothing either: no loop. Without a UI the host's port simply keeps its old value.
//
// The state keeps the processor's values in its chunk and what each port showed when it was
// saved; after a restore those port values are without effect as well, so the host's saved port
// values change nothing and only what the host moves after the restore is applied, in whatever
// order it sets both.

#include "lv2/Lv2Messages.h"
#include "lv2/Lv2Ports.h"
#include "params/ParamUnits.h"

#include "framework/ByteChunk.h"
#include "framework/IPlugAU.h"
#include "params/ParamTable.h"
#include "shell/MakePlug.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>

using namespace lv2ports;

namespace {

// Hosts' worker rings hold a few KB; a path message stays well inside one.
constexpr uint32_t kMaxPath = 2048;
// run() renders host buffers of any length in pieces of this many frames.
constexpr int kPiece = 1024;

// Announce: every slot's file (after a restore); Values: nothing but what the processor changed
// outside a job (on activation), which every job sends back when it ends.
enum class JobType : uint32_t { SetParam, Trigger, ChooseFile, Announce, Values };

struct JobHeader
{
  JobType type;
  int32_t param;
  double value;
  uint32_t epoch;
  uint32_t serial;     // the render thread's count of jobs, which orders them against responses
  uint32_t pathLength; // path bytes follow the header, no terminator
};

struct Job
{
  JobHeader header;
  char path[kMaxPath];
};

enum class ResponseType : uint32_t { File, Values };

// A slot's file as the processor holds it.
struct FileResponse
{
  ResponseType type;
  int32_t slot;
  uint32_t pathLength;
  char path[kMaxPath];
};
constexpr uint32_t kFileResponseHeader = 12;

// The values of the ports whose parameters the processor set itself, as the job with this serial
// left them.
struct ValuesResponse
{
  ResponseType type;
  uint32_t epoch;
  uint32_t serial;
  uint32_t count;
  struct Entry
  {
    int32_t port; // 0-based among the parameter ports
    float value;
  } entries[kNumParamPorts];
};
constexpr uint32_t kValuesResponseHeader = 16;

// Wrap-around order of serials.
bool Later(uint32_t a, uint32_t b)
{
  return static_cast<int32_t>(a - b) > 0;
}

constexpr float kNone = std::numeric_limits<float>::quiet_NaN();

// The message URIs both ends share, and those of the state and the host's features.
struct Uris : MessageUris
{
  LV2_URID atomChunk, atomSequence, chunk, ports, maxBlockLength, logNote;

  explicit Uris(const LV2_URID_Map* m) : MessageUris(m)
  {
    auto map = [m](const char* uri) { return m->map(m->handle, uri); };
    atomChunk = map(LV2_ATOM__Chunk);
    atomSequence = map(LV2_ATOM__Sequence);
    chunk = map(kChunkURI);
    ports = map(kPortsURI);
    maxBlockLength = map(LV2_BUF_SIZE__maxBlockLength);
    logNote = map(LV2_LOG__Note);
  }
};

// The six slot paths at the start of a state chunk, and where the values after them begin;
// false when a path cannot be read.
bool ReadChunkPaths(const ByteChunk& chunk, std::string paths[kNumSlots], int* end)
{
  int pos = 0;
  for (int s = 0; s < kNumSlots; ++s)
  {
    int32_t length = 0;
    if (chunk.GetInt32(&length, pos) < 0 || length < 0 ||
        static_cast<int64_t>(pos) + 4 + length > chunk.Size())
      return false;
    paths[s] = std::string(reinterpret_cast<const char*>(chunk.GetBytes()) + pos + 4,
                           static_cast<size_t>(length));
    pos += 4 + length;
  }
  *end = pos;
  return true;
}

bool IsRegularFile(const std::string& path, struct stat* st)
{
  return !path.empty() && stat(path.c_str(), st) == 0 && S_ISREG(st->st_mode);
}

// The host's copy of a slot's file wins when it names a file, unless the chunk's path names that
// very file (a host that links the files into its session folder): then the chunk stays as saved.
bool TakeMappedPath(const std::string& mapped, const std::string& saved)
{
  struct stat m, s;
  if (!IsRegularFile(mapped, &m))
    return false;
  return !(IsRegularFile(saved, &s) && s.st_dev == m.st_dev && s.st_ino == m.st_ino);
}

// The host's path mapping for a state save or restore, when it offers one.
struct PathFeatures
{
  const LV2_State_Map_Path* mapPath = nullptr;
  const LV2_State_Free_Path* freePath = nullptr;
};

PathFeatures FindPathFeatures(const LV2_Feature* const* features)
{
  PathFeatures found;
  for (int i = 0; features && features[i]; ++i)
  {
    if (std::strcmp(features[i]->URI, LV2_STATE__mapPath) == 0)
      found.mapPath = static_cast<const LV2_State_Map_Path*>(features[i]->data);
    else if (std::strcmp(features[i]->URI, LV2_STATE__freePath) == 0)
      found.freePath = static_cast<const LV2_State_Free_Path*>(features[i]->data);
  }
  return found;
}

class Instance : public IHostCallbacks
{
public:
  Instance(bool stereo, double rate, const LV2_URID_Map* map, LV2_Worker_Schedule* schedule,
           LV2_Log_Log* log, int maxBlock)
    : mStereo(stereo), mRate(rate), mMap(map), mSchedule(schedule), mLog(log),
      mMaxBlock(maxBlock), mUris(map), mPlug(MakePlugForHost())
  {
    lv2_atom_forge_init(&mForge, const_cast<LV2_URID_Map*>(map));
    for (int port = kFirstParamPort; port < kFirstAudioPort; ++port)
    {
      const int param = ParamOfPort(port);
      mParamOfPort[port - kFirstParamPort] = param;
      mKindOfPort[port - kFirstParamPort] = KindOfParam(param);
      const int i = port - kFirstParamPort;
      mSeen[i] = mShown[i] = ToPortValue(param, GetParamSpec(param).defaultValue);
      mStale[i] = kNone;
      mShownShared[i].store(mShown[i]);
    }
    if (!mPlug)
      return;
    mPlug->SetHostCallbacks(this);
    // As a host opens an effect: the stream format first, then the parameters' replay.
    mPlug->HostActivate(rate, maxBlock);
    mPlug->HostInitialize();
    if (AnyValueChanged())
      mSendValues.store(true);
  }

  ~Instance() override
  {
    if (mPlug)
      mPlug->SetHostCallbacks(nullptr);
  }

  bool Ok() const { return mPlug != nullptr; }

  void Connect(uint32_t port, void* data)
  {
    if (port < static_cast<uint32_t>(NumPorts(mStereo)))
      mPorts[port] = data;
  }

  void Activate()
  {
    std::lock_guard<std::mutex> hold(mControl);
    mPlug->HostActivate(mRate, mMaxBlock);
    if (AnyValueChanged())
      mSendValues.store(true);
  }

  // ---- Render thread -----------------------------------------------------------------------

  void Run(uint32_t frames)
  {
    ReadControlAtoms();
    ScheduleChanges();
    Render(frames);
    if (float* latency = static_cast<float*>(mPorts[kLatencyPort]))
      *latency = static_cast<float>(mPlug->GetLatency());
    WriteNotifications();
  }

  // ---- Worker thread (or the render thread of a host that works synchronously) -------------

  LV2_Worker_Status Work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                         uint32_t size, const void* data)
  {
    if (size < sizeof(JobHeader))
      return LV2_WORKER_ERR_UNKNOWN;
    JobHeader job;
    std::memcpy(&job, data, sizeof job);
    if (job.pathLength > kMaxPath || size < sizeof(JobHeader) + job.pathLength)
      return LV2_WORKER_ERR_UNKNOWN;

    std::lock_guard<std::mutex> hold(mControl);
    // A change the host made before a restore must not land on the restored state.
    if (job.type != JobType::Announce && job.epoch != mEpoch.load())
      return LV2_WORKER_SUCCESS;
    switch (job.type)
    {
      case JobType::SetParam:
        // The ports hold the editor's units (Hz, dB, ...), the processor its own values.
        mPlug->HostSetParameter(job.param, FromPortValue(job.param, static_cast<float>(job.value)));
        break;
      case JobType::Trigger:
        // A press and its release, as the editor's button sends them; the release keeps a
        // saved state from stepping again when it is restored.
        mPlug->HostSetParameter(job.param, 1.0);
        mPlug->HostSetParameter(job.param, 0.0);
        break;
      case JobType::ChooseFile:
      {
        const char* path = static_cast<const char*>(data) + sizeof(JobHeader);
        mPlug->HostChooseFile(job.param, std::string(path, job.pathLength));
        break;
      }
      case JobType::Announce:
      case JobType::Values:
        break;
    }
    AnnounceFiles(respond, handle, job.type == JobType::Announce);
    AnnounceValues(respond, handle, job.serial);
    return LV2_WORKER_SUCCESS;
  }

  // Render thread: a slot's file, or the values of parameters the processor set itself, as it
  // now holds them; announced on the next cycle.
  LV2_Worker_Status WorkResponse(uint32_t size, const void* data)
  {
    if (size < sizeof(ResponseType))
      return LV2_WORKER_ERR_UNKNOWN;
    ResponseType type;
    std::memcpy(&type, data, sizeof type);
    if (type == ResponseType::Values)
    {
      ValuesResponse r;
      if (size < kValuesResponseHeader)
        return LV2_WORKER_ERR_UNKNOWN;
      std::memcpy(&r, data, std::min<size_t>(size, sizeof r));
      if (r.count > static_cast<uint32_t>(kNumParamPorts) ||
          size < kValuesResponseHeader + r.count * sizeof(ValuesResponse::Entry))
        return LV2_WORKER_ERR_UNKNOWN;
      // Values from before a restore belong to the state it replaced.
      if (r.epoch != mEpoch.load())
        return LV2_WORKER_SUCCESS;
      for (uint32_t e = 0; e < r.count; ++e)
      {
        const int i = r.entries[e].port;
        if (i < 0 || i >= kNumParamPorts)
          continue;
        mMadeValue[i] = r.entries[e].value;
        mMadeSerial[i] = r.serial;
        mMadePending[i] = true;
      }
      return LV2_WORKER_SUCCESS;
    }
    if (type != ResponseType::File || size < kFileResponseHeader)
      return LV2_WORKER_ERR_UNKNOWN;
    FileResponse r;
    std::memcpy(&r, data, std::min<size_t>(size, sizeof r));
    if (r.slot < 0 || r.slot >= kNumSlots || r.pathLength > kMaxPath ||
        size < kFileResponseHeader + r.pathLength)
      return LV2_WORKER_ERR_UNKNOWN;
    std::memcpy(mKnown[r.slot], r.path, r.pathLength);
    mKnownLength[r.slot] = r.pathLength;
    mAnnounce[r.slot] = true;
    return LV2_WORKER_SUCCESS;
  }

  // ---- State (host thread) -------------------------------------------------------------------

  LV2_State_Status Save(LV2_State_Store_Function store, LV2_State_Handle handle,
                        const LV2_Feature* const* features)
  {
    std::lock_guard<std::mutex> hold(mControl);
    ByteChunk chunk;
    mPlug->HostGetState(&chunk);
    const uint32_t flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    LV2_State_Status status = store(handle, mUris.chunk, chunk.GetBytes(),
                                    static_cast<size_t>(chunk.Size()), mUris.atomChunk, flags);
    if (status != LV2_STATE_SUCCESS)
      return status;
    float shown[kNumParamPorts];
    for (int i = 0; i < kNumParamPorts; ++i)
      shown[i] = mShownShared[i].load();
    store(handle, mUris.ports, shown, sizeof shown, mUris.atomChunk, flags);

    const PathFeatures pathFeatures = FindPathFeatures(features);
    const LV2_State_Map_Path* mapPath = pathFeatures.mapPath;
    const LV2_State_Free_Path* freePath = pathFeatures.freePath;
    std::string paths[kNumSlots];
    int end = 0;
    if (!ReadChunkPaths(chunk, paths, &end))
      return LV2_STATE_SUCCESS;
    // Each file also as a path the host may map, copy or archive with the session.
    for (int s = 0; s < kNumSlots; ++s)
    {
      if (paths[s].empty())
        continue;
      char* mapped = mapPath ? mapPath->abstract_path(mapPath->handle, paths[s].c_str()) : nullptr;
      const char* value = mapped ? mapped : paths[s].c_str();
      store(handle, mUris.files[s], value, std::strlen(value) + 1, mUris.atomPath, flags);
      if (mapped)
      {
        if (freePath)
          freePath->free_path(freePath->handle, mapped);
        else
          std::free(mapped);
      }
    }
    return LV2_STATE_SUCCESS;
  }

  LV2_State_Status Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                           const LV2_Feature* const* features)
  {
    size_t size = 0;
    uint32_t type = 0, flags = 0;
    const void* data = retrieve(handle, mUris.chunk, &size, &type, &flags);
    if (!data || type != mUris.atomChunk || size > static_cast<size_t>(INT32_MAX))
      return LV2_STATE_ERR_NO_PROPERTY;
    ByteChunk saved(data, static_cast<int>(size));

    const PathFeatures pathFeatures = FindPathFeatures(features);
    const LV2_State_Map_Path* mapPath = pathFeatures.mapPath;
    const LV2_State_Free_Path* freePath = pathFeatures.freePath;

    // Each slot's file as the host mapped it, where that is the one to take.
    ByteChunk chunk;
    std::string paths[kNumSlots];
    int end = 0;
    if (ReadChunkPaths(saved, paths, &end))
    {
      for (int s = 0; s < kNumSlots; ++s)
      {
        size_t length = 0;
        uint32_t fileType = 0, fileFlags = 0;
        const char* value = static_cast<const char*>(
          retrieve(handle, mUris.files[s], &length, &fileType, &fileFlags));
        if (!value || fileType != mUris.atomPath || length == 0)
          continue;
        const std::string stored(value, strnlen(value, length));
        char* absolute = mapPath ? mapPath->absolute_path(mapPath->handle, stored.c_str()) : nullptr;
        const std::string path = absolute ? absolute : stored;
        if (absolute)
        {
          if (freePath)
            freePath->free_path(freePath->handle, absolute);
          else
            std::free(absolute);
        }
        if (TakeMappedPath(path, paths[s]))
          paths[s] = path;
      }
      for (const std::string& path : paths)
        chunk.PutStr(path);
      chunk.PutBytes(saved.GetBytes() + end, saved.Size() - end);
    }
    else
    {
      chunk = saved; // refused below, as the processor refuses it
    }

    std::lock_guard<std::mutex> hold(mControl);
    if (mPlug->HostSetState(&chunk) <= 0)
      return LV2_STATE_ERR_UNKNOWN;

    // What the host's ports will show, without effect until the host moves them: the values saved
    // with the state, else (a preset made elsewhere, whose port values are the chunk's) the
    // chunk's values. The processor's values, restored, go out as announcements.
    size_t portsSize = 0;
    uint32_t portsType = 0, portsFlags = 0;
    const void* ports = retrieve(handle, mUris.ports, &portsSize, &portsType, &portsFlags);
    if (ports && portsType == mUris.atomChunk && portsSize == sizeof(float) * kNumParamPorts)
      std::memcpy(mRestoredStale, ports, portsSize);
    else
    {
      std::string restoredPaths[kNumSlots];
      int pos = 0;
      ReadChunkPaths(chunk, restoredPaths, &pos);
      double values[kNumParams] = {};
      for (int p = kNumSlots; p < kNumParams && pos >= 0; ++p)
        pos = chunk.GetDouble(&values[p], pos);
      for (int i = 0; i < kNumParamPorts; ++i)
        mRestoredStale[i] = ToPortValue(mParamOfPort[i], values[mParamOfPort[i]]);
    }
    for (int i = 0; i < kNumParamPorts; ++i)
    {
      mRestoredSeen[i] = ToPortValue(mParamOfPort[i], mPlug->GetParam(mParamOfPort[i])->Value());
      mShownShared[i].store(mRestoredStale[i]);
      mValueChanged[i] = mKindOfPort[i] != PortKind::Trigger;
    }
    mRestored.store(true);
    mEpoch.fetch_add(1);
    mAnnounceAll.store(true);
    return LV2_STATE_SUCCESS;
  }

  // ---- IHostCallbacks (control threads, mControl held) ------------------------------------

  // The processor set a parameter itself (or the host's change moved others): its port's value
  // goes to the render thread when the job ends.
  void InformHostOfParamChange(int paramIdx, double) override
  {
    const int port = PortOfParam(paramIdx);
    if (port < 0)
      return;
    const int i = port - kFirstParamPort;
    // A trigger's press is no setting: it has nothing to keep.
    if (mKindOfPort[i] != PortKind::Trigger)
      mValueChanged[i] = true;
  }

  void ShowMessage(const std::string& line) override
  {
    if (mLog)
      mLog->printf(mLog->handle, mUris.logNote, "%s\n", line.c_str());
  }

private:
  // patch:Set of a slot file is kept until the worker can take it; patch:Get asks for
  // announcements of what the slots hold.
  void ReadControlAtoms()
  {
    const LV2_Atom_Sequence* control = static_cast<const LV2_Atom_Sequence*>(mPorts[kControlPort]);
    if (!control || control->atom.type != mUris.atomSequence)
      return;
    LV2_ATOM_SEQUENCE_FOREACH(control, ev)
    {
      const LV2_Atom_Object* object = mUris.Object(&ev->body);
      if (!object)
        continue;
      int slot = -1;
      const char* text = nullptr;
      uint32_t length = 0;
      if (object->body.otype == mUris.patchGet)
      {
        const LV2_Atom* property = nullptr;
        lv2_atom_object_get(object, mUris.patchProperty, &property, 0);
        slot = mUris.SlotOfProperty(property);
        for (int s = 0; s < kNumSlots; ++s)
          if (!property || s == slot)
            mAnnounce[s] = true;
        // Asked for everything (a UI opening): the values too, so that the UI can put the
        // processor's own on the host's ports.
        if (!property)
          for (int i = 0; i < kNumParamPorts; ++i)
            mAnnounceValue[i] = mKindOfPort[i] != PortKind::Trigger;
      }
      else if (ReadFileSet(mUris, object, &slot, &text, &length))
      {
        // No file system takes a path this long; the render thread says nothing and drops it.
        if (length > kMaxPath)
          continue;
        std::memcpy(mChoice[slot], text, length);
        mChoiceLength[slot] = length;
        mChoicePending[slot] = true;
        mChoiceOrder[slot] = ++mChoiceCounter;
      }
    }
  }

  bool Schedule(JobType type, int param, double value, const char* path, uint32_t pathLength,
                uint32_t epoch)
  {
    mJob.header = JobHeader{type, param, value, epoch, mSerial + 1, pathLength};
    if (pathLength)
      std::memcpy(mJob.path, path, pathLength);
    if (mSchedule->schedule_work(mSchedule->handle, sizeof(JobHeader) + pathLength, &mJob) !=
        LV2_WORKER_SUCCESS)
      return false;
    ++mSerial;
    return true;
  }

  // Render thread: the processor now holds value for port i. What the host's port shows stays
  // without effect until it changes, unless the host moved it after the binding last looked
  // (then the host's move is the newer and is applied).
  void TakeMadeValue(int i, float value)
  {
    const float* port = static_cast<const float*>(mPorts[kFirstParamPort + i]);
    const float shows = port ? *port : mSeen[i];
    if (value != mSeen[i])
    {
      mStale[i] = shows == mSeen[i] || shows == mStale[i] ? shows : kNone;
      mSeen[i] = value;
    }
    mAnnounceValue[i] = true;
  }

  // File choices first (in the order they came), then the ports the host changed. A full
  // worker queue leaves the rest for the next cycle, in the same order.
  void ScheduleChanges()
  {
    const uint32_t epoch = mEpoch.load();
    if (mRestored.exchange(false))
    {
      std::memcpy(mSeen, mRestoredSeen, sizeof mSeen);
      std::memcpy(mStale, mRestoredStale, sizeof mStale);
      for (bool& pending : mMadePending)
        pending = false;
    }
    for (int i = 0; i < kNumParamPorts; ++i)
    {
      if (!mMadePending[i])
        continue;
      mMadePending[i] = false;
      // A change the host sent after that job is applied after it, and wins.
      if (!Later(mHostSerial[i], mMadeSerial[i]))
        TakeMadeValue(i, mMadeValue[i]);
    }
    if (mAnnounceAll.exchange(false) && !Schedule(JobType::Announce, 0, 0.0, nullptr, 0, epoch))
      mAnnounceAll.store(true);
    if (mSendValues.exchange(false) && !Schedule(JobType::Values, 0, 0.0, nullptr, 0, epoch))
      mSendValues.store(true);

    for (;;)
    {
      int next = -1;
      for (int s = 0; s < kNumSlots; ++s)
        if (mChoicePending[s] && (next < 0 || mChoiceOrder[s] < mChoiceOrder[next]))
          next = s;
      if (next < 0)
        break;
      if (!Schedule(JobType::ChooseFile, kFileSelector1 + next, 0.0, mChoice[next],
                    mChoiceLength[next], epoch))
        return;
      mChoicePending[next] = false;
    }

    for (int i = 0; i < kNumParamPorts; ++i)
    {
      const float* port = static_cast<const float*>(mPorts[kFirstParamPort + i]);
      if (!port)
        continue;
      const float v = *port;
      if (v != v)
        continue;
      if (v != mShown[i])
      {
        mShown[i] = v;
        mShownShared[i].store(v, std::memory_order_relaxed);
      }
      // Still what the port showed before the processor's own change (or before a restore).
      if (v == mStale[i])
        continue;
      mStale[i] = kNone;
      // What the processor holds already: an announced value the UI wrote back.
      if (v == mSeen[i])
        continue;
      bool ok = true;
      if (mKindOfPort[i] == PortKind::Trigger)
      {
        if (v > 0.5f && !(mSeen[i] > 0.5f))
          ok = Schedule(JobType::Trigger, mParamOfPort[i], 1.0, nullptr, 0, epoch);
      }
      else
      {
        ok = Schedule(JobType::SetParam, mParamOfPort[i], v, nullptr, 0, epoch);
      }
      if (!ok)
        return;
      mSeen[i] = v;
      mHostSerial[i] = mSerial;
    }
  }

  void Render(uint32_t frames)
  {
    const int inputs = AudioInPorts(mStereo);
    const float* in[2] = {static_cast<const float*>(mPorts[kFirstAudioPort]),
                          inputs == 2 ? static_cast<const float*>(mPorts[kFirstAudioPort + 1])
                                      : nullptr};
    float* out[2] = {static_cast<float*>(mPorts[kFirstAudioPort + inputs]),
                     static_cast<float*>(mPorts[kFirstAudioPort + inputs + 1])};
    double* ins[2] = {mIn[0], mIn[1]};
    double* outs[2] = {mOut[0], mOut[1]};
    for (uint32_t done = 0; done < frames;)
    {
      const int n = static_cast<int>(std::min<uint32_t>(kPiece, frames - done));
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
          mIn[c][i] = in[c] ? in[c][done + i] : 0.0; // mono: a silent second input
      mPlug->HostProcess(ins, outs, n);
      for (int c = 0; c < 2; ++c)
        if (out[c])
          for (int i = 0; i < n; ++i)
            out[c][done + i] = static_cast<float>(mOut[c][i]);
      done += static_cast<uint32_t>(n);
    }
  }

  void WriteNotifications()
  {
    LV2_Atom_Sequence* notify = static_cast<LV2_Atom_Sequence*>(mPorts[kNotifyPort]);
    if (!notify)
      return;
    const uint32_t capacity = notify->atom.size;
    lv2_atom_forge_set_buffer(&mForge, reinterpret_cast<uint8_t*>(notify), capacity);
    LV2_Atom_Forge_Frame sequence;
    if (!lv2_atom_forge_sequence_head(&mForge, &sequence, 0))
      return;
    for (int s = 0; s < kNumSlots; ++s)
    {
      if (!mAnnounce[s])
        continue;
      // Event header, object header, two keys with their values, the path and padding.
      const uint32_t needed = 128 + mKnownLength[s];
      if (mForge.offset + needed > capacity)
        break;
      lv2_atom_forge_frame_time(&mForge, 0);
      ForgeFileSet(&mForge, mUris, s, mKnown[s], mKnownLength[s]);
      mAnnounce[s] = false;
    }
    for (int i = 0; i < kNumParamPorts; ++i)
    {
      if (!mAnnounceValue[i])
        continue;
      // Event header, object header, two keys with an int and a float.
      constexpr uint32_t needed = 96;
      if (mForge.offset + needed > capacity)
        break;
      LV2_Atom_Forge_Frame object;
      lv2_atom_forge_frame_time(&mForge, 0);
      lv2_atom_forge_object(&mForge, &object, 0, mUris.portValue);
      lv2_atom_forge_key(&mForge, mUris.portIndex);
      lv2_atom_forge_int(&mForge, kFirstParamPort + i);
      lv2_atom_forge_key(&mForge, mUris.portValueKey);
      lv2_atom_forge_float(&mForge, mSeen[i]);
      lv2_atom_forge_pop(&mForge, &object);
      mAnnounceValue[i] = false;
    }
    lv2_atom_forge_pop(&mForge, &sequence);
  }

  // Worker side: every slot whose file changed (or all, when asked) goes to the render thread.
  void AnnounceFiles(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                     bool all)
  {
    ByteChunk chunk;
    mPlug->HostGetState(&chunk);
    std::string paths[kNumSlots];
    int end = 0;
    if (!ReadChunkPaths(chunk, paths, &end))
      return;
    for (int s = 0; s < kNumSlots; ++s)
    {
      if ((!all && paths[s] == mAnnounced[s]) || paths[s].size() > kMaxPath)
        continue;
      mAnnounced[s] = paths[s];
      FileResponse r;
      r.type = ResponseType::File;
      r.slot = s;
      r.pathLength = static_cast<uint32_t>(paths[s].size());
      std::memcpy(r.path, paths[s].data(), paths[s].size());
      respond(handle, kFileResponseHeader + r.pathLength, &r);
    }
  }

  bool AnyValueChanged() const
  {
    for (bool changed : mValueChanged)
      if (changed)
        return true;
    return false;
  }

  // Worker side: the ports whose parameters changed during the job (or since the last job), with
  // the processor's values now. A full response queue keeps them for the next job.
  void AnnounceValues(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                      uint32_t serial)
  {
    ValuesResponse r;
    r.type = ResponseType::Values;
    r.epoch = mEpoch.load();
    r.serial = serial;
    r.count = 0;
    for (int i = 0; i < kNumParamPorts; ++i)
      if (mValueChanged[i])
        r.entries[r.count++] = {i, ToPortValue(mParamOfPort[i], mPlug->GetParam(mParamOfPort[i])->Value())};
    if (r.count == 0)
      return;
    const uint32_t size = kValuesResponseHeader + r.count * sizeof(ValuesResponse::Entry);
    if (respond(handle, size, &r) == LV2_WORKER_SUCCESS)
      for (bool& changed : mValueChanged)
        changed = false;
  }

  const bool mStereo;
  const double mRate;
  const LV2_URID_Map* mMap;
  LV2_Worker_Schedule* mSchedule;
  LV2_Log_Log* mLog;
  const int mMaxBlock;
  const Uris mUris;
  std::unique_ptr<IPlugAU> mPlug;
  LV2_Atom_Forge mForge;

  void* mPorts[kFirstAudioPort + 4] = {};
  int mParamOfPort[kNumParamPorts];
  PortKind mKindOfPort[kNumParamPorts];
  // Render thread: the value the processor holds for each port as far as this thread knows (the
  // host's last change, or the processor's own, announced); NaN or the value the host's port
  // showed before the processor's change, which stays without effect until the port changes;
  // what the port showed last cycle; and the serial of the job that took the host's last change.
  float mSeen[kNumParamPorts];
  float mStale[kNumParamPorts];
  float mShown[kNumParamPorts];
  uint32_t mHostSerial[kNumParamPorts] = {};
  uint32_t mSerial = 0;
  bool mAnnounceValue[kNumParamPorts] = {};
  // The processor's own values from the worker, taken up at the next cycle.
  float mMadeValue[kNumParamPorts] = {};
  uint32_t mMadeSerial[kNumParamPorts] = {};
  bool mMadePending[kNumParamPorts] = {};
  double mIn[2][kPiece] = {};
  double mOut[2][kPiece] = {};
  Job mJob;

  // Render thread only.
  char mChoice[kNumSlots][kMaxPath];
  uint32_t mChoiceLength[kNumSlots] = {};
  bool mChoicePending[kNumSlots] = {};
  uint64_t mChoiceOrder[kNumSlots] = {};
  uint64_t mChoiceCounter = 0;
  char mKnown[kNumSlots][kMaxPath];
  uint32_t mKnownLength[kNumSlots] = {};
  bool mAnnounce[kNumSlots] = {};

  // Control threads (worker, state), serialised by mControl.
  std::mutex mControl;
  std::string mAnnounced[kNumSlots];
  bool mValueChanged[kNumParamPorts] = {};

  // What the ports showed, for a save on another thread; and a restore's values (the
  // processor's, and the ports' as saved) for the render thread, which takes them on its next
  // cycle.
  std::atomic<float> mShownShared[kNumParamPorts];
  float mRestoredSeen[kNumParamPorts] = {};
  float mRestoredStale[kNumParamPorts] = {};
  std::atomic<bool> mRestored{false};
  std::atomic<bool> mAnnounceAll{false};
  std::atomic<bool> mSendValues{false};
  std::atomic<uint32_t> mEpoch{0};
};

template <bool Stereo>
LV2_Handle Instantiate(const LV2_Descriptor*, double rate, const char*,
                       const LV2_Feature* const* features)
{
  const LV2_URID_Map* map = nullptr;
  LV2_Worker_Schedule* schedule = nullptr;
  LV2_Log_Log* log = nullptr;
  const LV2_Options_Option* options = nullptr;
  for (int i = 0; features && features[i]; ++i)
  {
    const char* uri = features[i]->URI;
    if (std::strcmp(uri, LV2_URID__map) == 0)
      map = static_cast<const LV2_URID_Map*>(features[i]->data);
    else if (std::strcmp(uri, LV2_WORKER__schedule) == 0)
      schedule = static_cast<LV2_Worker_Schedule*>(features[i]->data);
    else if (std::strcmp(uri, LV2_LOG__log) == 0)
      log = static_cast<LV2_Log_Log*>(features[i]->data);
    else if (std::strcmp(uri, LV2_OPTIONS__options) == 0)
      options = static_cast<const LV2_Options_Option*>(features[i]->data);
  }
  if (!map || !schedule || !(rate > 0.0))
    return nullptr;
  int maxBlock = 0;
  const LV2_URID maxBlockKey = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
  const LV2_URID atomInt = map->map(map->handle, LV2_ATOM__Int);
  for (const LV2_Options_Option* o = options; o && o->key; ++o)
    if (o->key == maxBlockKey && o->type == atomInt && o->size == sizeof(int32_t))
      maxBlock = *static_cast<const int32_t*>(o->value);

  Instance* instance = new (std::nothrow) Instance(Stereo, rate, map, schedule, log, maxBlock);
  if (instance && !instance->Ok())
  {
    delete instance;
    instance = nullptr;
  }
  return instance;
}

Instance* Self(LV2_Handle h)
{
  return static_cast<Instance*>(h);
}

void ConnectPort(LV2_Handle h, uint32_t port, void* data)
{
  Self(h)->Connect(port, data);
}

void Activate(LV2_Handle h)
{
  Self(h)->Activate();
}

void Run(LV2_Handle h, uint32_t frames)
{
  Self(h)->Run(frames);
}

void Deactivate(LV2_Handle) {}

void Cleanup(LV2_Handle h)
{
  delete Self(h);
}

LV2_Worker_Status Work(LV2_Handle h, LV2_Worker_Respond_Function respond,
                       LV2_Worker_Respond_Handle handle, uint32_t size, const void* data)
{
  return Self(h)->Work(respond, handle, size, data);
}

LV2_Worker_Status WorkResponse(LV2_Handle h, uint32_t size, const void* body)
{
  return Self(h)->WorkResponse(size, body);
}

LV2_State_Status Save(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle,
                      uint32_t, const LV2_Feature* const* features)
{
  return Self(h)->Save(store, handle, features);
}

LV2_State_Status Restore(LV2_Handle h, LV2_State_Retrieve_Function retrieve,
                         LV2_State_Handle handle, uint32_t, const LV2_Feature* const* features)
{
  return Self(h)->Restore(retrieve, handle, features);
}

const void* ExtensionData(const char* uri)
{
  static const LV2_Worker_Interface worker = {Work, WorkResponse, nullptr};
  static const LV2_State_Interface state = {Save, Restore};
  if (std::strcmp(uri, LV2_WORKER__interface) == 0)
    return &worker;
  if (std::strcmp(uri, LV2_STATE__interface) == 0)
    return &state;
  return nullptr;
}

// Constant-initialised: nothing runs when the module is loaded.
const LV2_Descriptor kDescriptors[] = {
  {VORLANE_LV2_URI "mono", Instantiate<false>, ConnectPort, Activate, Run, Deactivate, Cleanup,
   ExtensionData},
  {VORLANE_LV2_URI "stereo", Instantiate<true>, ConnectPort, Activate, Run, Deactivate, Cleanup,
   ExtensionData},
};

} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
  return index < 2 ? &kDescriptors[index] : nullptr;
}
