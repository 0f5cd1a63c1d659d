// SPDX-License-Identifier: GPL-3.0-or-later
// The LV2 binding: one processor per plug-in instance, driven through its host interface
// (shell/Processor.h) only. Its parts: the control ports' records (Lv2ControlPorts.h), the
// worker's messages (Lv2Jobs.h), the state (Lv2State.*), and this instance that ties them.
//
// run() is the host's real-time thread: it never takes a lock, allocates or opens a file. The
// controls that read no file (On, Volume, Pan, Phase, Solo, Channel, Delay, HPF, LPF, Output,
// Global Bypass) are applied in run() itself, before the cycle's audio, through the processor's
// parameter rules; a host that splits its cycle at automation points gets each change at its
// frame. What reads files or resizes the engine (a file set through the patch parameter, a
// Previous / Next press, the links, Latency) goes to the host's worker as a small fixed-size
// message; the worker calls the processor, which hands what it changed to its engine lock-free.
// run() schedules before it renders, so a host that runs the worker synchronously (freewheel
// export) hears the change in the same cycle.
//
// A file the host sets that the processor does not take (missing, no regular file, no sound in
// it, a relative path or one longer than the file system takes) leaves the slot as it was; the
// worker says why in one line of the host's log and announces the file the slot kept. An empty
// path clears the slot. The plug-in never writes to stdout or stderr.
//
// The processor's parameter values follow what run() applied at its next control call (a job, a
// state save), so a save writes what the ports show and a link copies what is heard.
//
// The state keeps the processor's values in its chunk and what each port showed when it was
// saved; after a restore those port values are without effect as well, so the host's saved port
// values change nothing and only what the host moves after the restore is applied, in whatever
// order it sets both.

#include "lv2/Lv2ControlPorts.h"
#include "lv2/Lv2Jobs.h"
#include "lv2/Lv2Messages.h"
#include "lv2/Lv2Ports.h"
#include "lv2/Lv2State.h"
#include "params/ParamTable.h"
#include "params/ParamUnits.h"
#include "params/Texts.h"
#include "shell/Processor.h"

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

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

using namespace lv2ports;
using namespace lv2jobs;

namespace {

// run() renders host buffers of any length in pieces of this many frames.
constexpr int kPiece = 1024;

class Instance : public ProcessorListener, public JobSender
{
public:
  Instance(bool stereo, double rate, const LV2_URID_Map* map, LV2_Worker_Schedule* schedule,
           LV2_Log_Log* log, int maxBlock)
    : mStereo(stereo), mRate(rate), mSchedule(schedule), mLog(log), mMaxBlock(maxBlock),
      mUris(map)
  {
    lv2_atom_forge_init(&mForge, const_cast<LV2_URID_Map*>(map));
    if (!mPlug.Ok())
      return;
    mPlug.SetListener(this);
    mPlug.Activate(rate, maxBlock);
    if (AnyValueChanged())
      mSendValues.store(true);
  }

  ~Instance() override { mPlug.SetListener(nullptr); }

  bool Ok() const { return mPlug.Ok(); }

  void Connect(uint32_t port, void* data)
  {
    if (port >= static_cast<uint32_t>(NumPorts(mStereo)))
      return;
    mPorts[port] = data;
    if (port >= uint32_t(kFirstParamPort) && port < uint32_t(kFirstAudioPort))
      mControls.Connect(static_cast<int>(port) - kFirstParamPort, static_cast<const float*>(data));
  }

  // Every history restarts silent: a host that deactivated and activated again hears nothing of
  // what came before.
  void Activate()
  {
    std::lock_guard<std::mutex> hold(mControl);
    mPlug.Activate(mRate, mMaxBlock);
    if (AnyValueChanged())
      mSendValues.store(true);
  }

  // ---- Render thread -----------------------------------------------------------------------

  void Run(uint32_t frames)
  {
    mPlug.BeginRenderCycle();
    ReadControlAtoms();
    mControls.TakeProcessorValues(mPlug);
    mControls.ApplyHostChanges(mPlug, *this, ScheduleFileJobs());
    Render(frames);
    if (float* latency = static_cast<float*>(mPorts[kLatencyPort]))
      *latency = static_cast<float>(mPlug.Latency());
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

    std::lock_guard<std::mutex> hold(mControl);
    // A change the host made before a restore must not land on the restored state.
    if (job.type != JobType::Announce && job.epoch != mEpoch.load())
      return LV2_WORKER_SUCCESS;
    switch (job.type)
    {
      case JobType::SetParam:
        // The ports hold the editor's units (Hz, dB, ...), the processor its own values.
        mPlug.SetParam(job.param, FromPortValue(job.param, static_cast<float>(job.value)));
        break;
      case JobType::Trigger:
        // A press and its release, as the editor's button sends them; the release keeps a
        // saved state from stepping again when it is restored.
        mPlug.SetParam(job.param, 1.0);
        mPlug.SetParam(job.param, 0.0);
        break;
      case JobType::ChooseFile:
      {
        const int slot = job.param - kFileSelector1;
        if (slot < 0 || slot >= kNumSlots)
          return LV2_WORKER_ERR_UNKNOWN;
        // An earlier job may have taken the newest choice already.
        if (mChoices[slot].Take())
          Choose(slot, mChoices[slot].Current());
        break;
      }
      case JobType::Announce:
        for (bool& changed : mFileChanged)
          changed = true;
        break;
      case JobType::Values:
        break;
    }
    AnnounceFiles(respond, handle);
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
        mControls.Made(r.entries[e].port, r.entries[e].value, r.serial);
      return LV2_WORKER_SUCCESS;
    }
    if (type != ResponseType::File || size < sizeof(FileResponse))
      return LV2_WORKER_ERR_UNKNOWN;
    FileResponse r;
    std::memcpy(&r, data, sizeof r);
    if (r.slot < 0 || r.slot >= kNumSlots)
      return LV2_WORKER_ERR_UNKNOWN;
    // An earlier response may have taken the newest path already, and it goes out as well.
    if (mFiles[r.slot].Take())
      mAnnounce[r.slot] = true;
    return LV2_WORKER_SUCCESS;
  }

  // ---- State (host thread) -------------------------------------------------------------------

  LV2_State_Status Save(LV2_State_Store_Function store, LV2_State_Handle handle,
                        const LV2_Feature* const* features)
  {
    std::lock_guard<std::mutex> hold(mControl);
    lv2state::Saved saved;
    // The processor takes up what run() applied first, so the chunk holds what the ports show.
    saved.chunk = mPlug.SaveState();
    for (int i = 0; i < kNumParamPorts; ++i)
      saved.ports[i] = mControls.Shown(i);
    for (int s = 0; s < kNumSlots; ++s)
      saved.paths[s] = mPlug.File(s).path;
    return lv2state::Save(mUris, saved, store, handle, features);
  }

  LV2_State_Status Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                           const LV2_Feature* const* features)
  {
    lv2state::Retrieved got;
    const LV2_State_Status status = lv2state::Retrieve(mUris, retrieve, handle, features, &got);
    if (status != LV2_STATE_SUCCESS)
      return status;

    std::lock_guard<std::mutex> hold(mControl);
    if (!mPlug.RestoreState(got.chunk))
      return LV2_STATE_ERR_UNKNOWN;
    // What the host's ports will show stays without effect until the host moves them; the
    // processor's values, restored, go out as announcements.
    float values[kNumParamPorts];
    for (int i = 0; i < kNumParamPorts; ++i)
    {
      values[i] = ToPortValue(mControls.Param(i), mPlug.Param(mControls.Param(i)));
      mValueChanged[i] = mControls.Kind(i) != PortKind::Trigger;
    }
    mControls.StageRestore(values, got.ports);
    mEpoch.fetch_add(1);
    mAnnounceAll.store(true);
    // The processor switched off each slot whose file did not load; the user hears why.
    for (int s = 0; s < kNumSlots; ++s)
    {
      const SlotFileInfo file = mPlug.File(s);
      if (file.status != FileStatus::None && file.status != FileStatus::Loaded)
        Warn("slot " + std::to_string(s + 1) + " is off: its file " + Described(file));
    }
    return LV2_STATE_SUCCESS;
  }

  // ---- ProcessorListener (control threads, mControl held) ------------------------------------

  // The processor set a parameter itself (or the host's change moved others): its port's value
  // goes to the render thread when the job ends.
  void ParamChanged(int paramIdx, double) override
  {
    const int port = PortOfParam(paramIdx);
    if (port < 0)
      return;
    const int i = port - kFirstParamPort;
    // A trigger's press is no setting: it has nothing to keep.
    if (mControls.Kind(i) != PortKind::Trigger)
      mValueChanged[i] = true;
  }

  void FileChanged(int slot, const std::string&) override { mFileChanged[slot] = true; }

  void Message(const std::string& line) override { Log(mUris.logNote, line); }

private:
  // One line in the host's log, never on stdout or stderr: control threads only.
  void Log(LV2_URID type, const std::string& line)
  {
    if (mLog)
      mLog->printf(mLog->handle, type, "Vorlane: %s\n", EscapedText(line).c_str());
  }
  void Warn(const std::string& line) { Log(mUris.logWarning, line); }

  // A file and what became of it: "/a/b.wav does not load (it holds no sound)".
  static std::string Described(const SlotFileInfo& file)
  {
    std::string text = file.path + " " + FileStatusWords(file.status);
    if (!file.reason.empty())
      text += " (" + file.reason + ")";
    return text;
  }

  // Worker, mControl held: a host's choice of a file for slot. A path that names no file it can
  // take is refused with a line in the log and leaves the slot as it was; the slot's file is
  // told again either way, so the host shows what the slot holds.
  void Choose(int slot, const PathHandover::Path& chosen)
  {
    const std::string where = "slot " + std::to_string(slot + 1) + ": ";
    std::string refused;
    if (chosen.length > kMaxPath)
    {
      refused = "a path of " + std::to_string(chosen.length) +
                " bytes is longer than the file system takes (" + std::to_string(kMaxPath) + ")";
    }
    else
    {
      const std::string path(chosen.bytes, chosen.length);
      if (path.empty())
      {
        mPlug.ClearFile(slot);
        return;
      }
      SlotFileInfo got;
      got.path = path;
      // A relative path would name whatever the host's working folder holds.
      if (path[0] != '/')
        refused = path + " is not an absolute path";
      else if ((got = mPlug.ChooseFile(slot, path)).status != FileStatus::Loaded)
        refused = Described(got);
    }
    if (refused.empty())
      return;
    const std::string kept = mPlug.File(slot).path;
    Warn(where + refused + (kept.empty() ? "; the slot stays empty" : "; the slot keeps " + kept));
    mFileChanged[slot] = true;
  }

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
          mControls.AnnounceAll();
      }
      else if (ReadFileSet(mUris, object, &slot, &text, &length))
      {
        // A path longer than any the file system takes goes on with its length, for the
        // worker to refuse.
        mChoices[slot].Write(text, length);
        mChoicePending[slot] = true;
        mChoiceOrder[slot] = ++mChoiceCounter;
      }
    }
  }

  bool Schedule(JobType type, int param, double value)
  {
    mJob = JobHeader{type, param, value, mEpoch.load(), mSerial + 1};
    if (mSchedule->schedule_work(mSchedule->handle, sizeof mJob, &mJob) != LV2_WORKER_SUCCESS)
      return false;
    ++mSerial;
    return true;
  }

  // JobSender, render thread: a port's change for the worker.
  bool Send(JobType type, int param, double value) override
  {
    return Schedule(type, param, value);
  }
  uint32_t Serial() const override { return mSerial; }

  // The announcements asked for, then the file choices in the order they came; false when the
  // worker's queue is full, and what did not go waits for the next cycle.
  bool ScheduleFileJobs()
  {
    if (mAnnounceAll.exchange(false) && !Schedule(JobType::Announce, 0, 0.0))
    {
      mAnnounceAll.store(true);
      return false;
    }
    if (mSendValues.exchange(false) && !Schedule(JobType::Values, 0, 0.0))
    {
      mSendValues.store(true);
      return false;
    }
    for (;;)
    {
      int next = -1;
      for (int s = 0; s < kNumSlots; ++s)
        if (mChoicePending[s] && (next < 0 || mChoiceOrder[s] < mChoiceOrder[next]))
          next = s;
      if (next < 0)
        return true;
      if (!Schedule(JobType::ChooseFile, kFileSelector1 + next, 0.0))
        return false;
      mChoicePending[next] = false;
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
      mPlug.Process(ins, outs, n);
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
      const PathHandover::Path& known = mFiles[s].Current();
      const uint32_t needed = 128 + known.length;
      if (mForge.offset + needed > capacity)
        break;
      lv2_atom_forge_frame_time(&mForge, 0);
      ForgeFileSet(&mForge, mUris, s, known.bytes, known.length);
      mAnnounce[s] = false;
    }
    mControls.WriteAnnouncements(&mForge, mUris, capacity);
    lv2_atom_forge_pop(&mForge, &sequence);
  }

  // Worker side: every slot whose file changed (or all, when asked) goes to the render thread.
  void AnnounceFiles(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle)
  {
    for (int s = 0; s < kNumSlots; ++s)
    {
      if (!mFileChanged[s])
        continue;
      const std::string path = mPlug.File(s).path;
      mFileChanged[s] = false;
      // No file has a longer name (a state made elsewhere may hold one).
      if (path.size() > kMaxPath)
        continue;
      mFiles[s].Write(path.data(), static_cast<uint32_t>(path.size()));
      const FileResponse r{ResponseType::File, s};
      // A full response queue: told with the next job.
      if (respond(handle, sizeof r, &r) != LV2_WORKER_SUCCESS)
        mFileChanged[s] = true;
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
        r.entries[r.count++] = {i, static_cast<float>(mPlug.Param(mControls.Param(i)))};
    if (r.count == 0)
      return;
    const uint32_t size = kValuesResponseHeader + r.count * sizeof(ValuesResponse::Entry);
    if (respond(handle, size, &r) == LV2_WORKER_SUCCESS)
      for (bool& changed : mValueChanged)
        changed = false;
  }

  const bool mStereo;
  const double mRate;
  LV2_Worker_Schedule* mSchedule;
  LV2_Log_Log* mLog;
  const int mMaxBlock;
  const lv2state::Uris mUris;
  Processor mPlug;
  LV2_Atom_Forge mForge;

  // ---- Render thread only.
  void* mPorts[kFirstAudioPort + 4] = {};
  ControlPorts mControls;
  uint32_t mSerial = 0; // jobs sent
  double mIn[2][kPiece] = {};
  double mOut[2][kPiece] = {};
  Job mJob;
  // File choices whose job is not sent yet, and the slots to announce.
  bool mChoicePending[kNumSlots] = {};
  uint64_t mChoiceOrder[kNumSlots] = {};
  uint64_t mChoiceCounter = 0;
  bool mAnnounce[kNumSlots] = {};

  // ---- Control threads (worker, state), serialised by mControl.
  std::mutex mControl;
  bool mValueChanged[kNumParamPorts] = {};
  bool mFileChanged[kNumSlots] = {};

  // ---- Between the threads.
  // The host's file choices, render thread to worker; the slots' files, worker to render
  // thread (written on the worker, announced from the render thread).
  PathHandover mChoices[kNumSlots];
  PathHandover mFiles[kNumSlots];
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
  // A rate the processor cannot run at (nan included) gets no instance.
  if (!map || !schedule || !(rate >= kMinRate && rate <= kMaxRate))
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
