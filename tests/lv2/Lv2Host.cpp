/*
 * Drives one plug-in instance inside the test process, standing in for an LV2 host. Construction
 * builds the feature list, instantiates, then connects the ports and activates. Tests change
 * control values and append events between cycles; Run hands them to the plug-in, delivers the
 * worker's answers and collects what the notify port sent. Worker jobs run either inside the
 * scheduling call or on a thread of the Host's own, with a ring of messages in each direction.
 * Settle runs empty cycles until scheduled work is done and its results have come out, and the
 * state functions save and restore through the plug-in's own interface or lilv.
 */
#include "lv2/Lv2Host.h"
#include "params/ParamUnits.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/patch/patch.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
// The leak check at exit reads the sanitizer's own record of the dynamic TLS blocks that
// __tls_get_addr handed out; in programs that open our modules the way a host does, that record
// has been seen to name a block at a nonsense address (depending only on how the program is laid
// out), and the check crashed instead of reporting. Without that interception the blocks are
// ordinary heap blocks reached through each thread's vector, so the check still covers them.
extern "C" const char* __asan_default_options()
{
  return "intercept_tls_get_addr=0";
}
#endif

namespace lv2test {
namespace {

// The two containers mirror each other: ids finds the number of a URI, and uris holds the URI at
// that index. The empty first entry keeps 0 unused, since LV2 reserves it to mean no URID, so the
// first URI mapped gets 1. A URI mapped again keeps its number. The lock is there because both the
// plug-in's run thread and its worker may map.
struct UridTable
{
  std::mutex lock;
  std::map<std::string, LV2_URID> ids;
  std::vector<std::string> uris{""};
  LV2_URID_Map map;
  LV2_URID_Unmap unmap;

  UridTable()
  {
    map.handle = this;
    map.map = [](LV2_URID_Map_Handle h, const char* uri) -> LV2_URID {
      UridTable* t = static_cast<UridTable*>(h);
      std::lock_guard<std::mutex> hold(t->lock);
      auto it = t->ids.find(uri);
      if (it != t->ids.end())
        return it->second;
      const LV2_URID id = static_cast<LV2_URID>(t->uris.size());
      t->uris.emplace_back(uri);
      t->ids.emplace(uri, id);
      return id;
    };
    unmap.handle = this;
    unmap.unmap = [](LV2_URID_Unmap_Handle h, LV2_URID id) -> const char* {
      UridTable* t = static_cast<UridTable*>(h);
      std::lock_guard<std::mutex> hold(t->lock);
      return id < t->uris.size() ? t->uris[id].c_str() : nullptr;
    };
  }
};

// One table serves the whole process, so numbers agree between hosts, lilv and atoms built by a
// test.
UridTable& Table()
{
  static UridTable table;
  return table;
}

constexpr size_t kAtomBuffer = 1u << 16;

} // namespace

LV2_URID_Map* Map() { return &Table().map; }
LV2_URID_Unmap* Unmap() { return &Table().unmap; }
LV2_URID Urid(const char* uri) { return Map()->map(Map()->handle, uri); }

// Created on first use and kept for the rest of the process, as plug-in pointers from Plugin()
// belong to it. The bundle path ends in a slash because lilv requires that of a bundle URI.
LilvWorld* World()
{
  static LilvWorld* world = [] {
    LilvWorld* w = lilv_world_new();
    // The LV2 specifications (for lilv's own checks) and nothing but our bundle.
    LilvNode* bundle = lilv_new_file_uri(w, nullptr, VORLANE_LV2_BUNDLE "/");
    lilv_world_load_specifications(w);
    lilv_world_load_bundle(w, bundle);
    lilv_node_free(bundle);
    return w;
  }();
  return world;
}

// Gives null when the bundle has no plug-in of that URI; the Host constructor accepts that null
// and stays without an instance.
const LilvPlugin* Plugin(const char* uri)
{
  LilvNode* node = lilv_new_uri(World(), uri);
  const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(World()), node);
  lilv_node_free(node);
  return plugin;
}

// ---- MessageRing ----------------------------------------------------------------------------

MessageRing::MessageRing(size_t capacity) : mBytes(capacity) {}

// A message is a 4-byte length followed by its bytes. The positions only grow and are reduced
// modulo the capacity when indexing, so w - r is the number of bytes in use. With a capacity of
// 16, a 5-byte message takes 9; a second one finds 7 free and is refused whole, never written in
// part.
bool MessageRing::Write(uint32_t size, const void* data)
{
  const size_t r = mRead.load(std::memory_order_acquire);
  const size_t w = mWrite.load(std::memory_order_relaxed);
  const size_t need = sizeof(uint32_t) + size;
  if (mBytes.size() - (w - r) < need)
    return false;
  const uint8_t* header = reinterpret_cast<const uint8_t*>(&size);
  for (size_t i = 0; i < sizeof size; ++i)
    mBytes[(w + i) % mBytes.size()] = header[i];
  for (size_t i = 0; i < size; ++i)
    mBytes[(w + sizeof size + i) % mBytes.size()] = static_cast<const uint8_t*>(data)[i];
  // Released only after the bytes are in place, so a reader that sees the new position also sees
  // the message. This holds for one writing thread and one reading thread per ring.
  mWrite.store(w + need, std::memory_order_release);
  return true;
}

bool MessageRing::Peek(size_t offset, void* out, size_t n) const
{
  for (size_t i = 0; i < n; ++i)
    static_cast<uint8_t*>(out)[i] = mBytes[(offset + i) % mBytes.size()];
  return true;
}

bool MessageRing::Read(std::vector<uint8_t>* buffer, uint32_t* size)
{
  const size_t r = mRead.load(std::memory_order_relaxed);
  const size_t w = mWrite.load(std::memory_order_acquire);
  if (w == r)
    return false;
  uint32_t n = 0;
  Peek(r, &n, sizeof n);
  // The buffer grows but never shrinks, so its size may exceed the message; callers must use the
  // returned size.
  if (buffer->size() < n)
    buffer->resize(n);
  Peek(r + sizeof n, buffer->data(), n);
  *size = n;
  // Advancing the position hands the space back to the writer, so it must come after the copy.
  mRead.store(r + sizeof n + n, std::memory_order_release);
  return true;
}

void (*Host::sEnterRealtime)() = nullptr;
void (*Host::sLeaveRealtime)() = nullptr;

// ---- Host -----------------------------------------------------------------------------------

Host::Host(const LilvPlugin* plugin, double rate, WorkerMode mode, int blockFrames)
  : mPlugin(plugin), mMode(mode)
{
  // A null plug-in leaves the Host without an instance.
  if (!plugin)
    return;
  // Init runs twice: with no descriptor it only builds the features, which must exist before
  // instantiation; with one it sets up buffers and ports, which need the handle.
  Init(nullptr, rate, nullptr, blockFrames);
  mInstance = lilv_plugin_instantiate(plugin, rate, mFeatures);
  if (!mInstance)
    return;
  mDescriptor = lilv_instance_get_descriptor(mInstance);
  mHandle = lilv_instance_get_handle(mInstance);
  Init(mDescriptor, rate, nullptr, blockFrames);
}

// Takes a descriptor directly, bypassing lilv, so mInstance is not set here. SaveState and
// RestoreState pass mInstance to lilv and therefore need the other constructor.
Host::Host(const LV2_Descriptor* descriptor, double rate, WorkerMode mode, int blockFrames)
  : mMode(mode)
{
  Init(nullptr, rate, nullptr, blockFrames);
  mDescriptor = descriptor;
  mHandle = descriptor->instantiate(descriptor, rate, VORLANE_LV2_BUNDLE "/", mFeatures);
  if (mHandle)
    Init(descriptor, rate, nullptr, blockFrames);
}

void Host::Init(const LV2_Descriptor* descriptor, double, const char*, int blockFrames)
{
  if (!descriptor)
  {
    mSchedule.handle = this;
    mSchedule.schedule_work = ScheduleWork;
    mMapFeature = {LV2_URID__map, Map()};
    mUnmapFeature = {LV2_URID__unmap, Unmap()};
    mScheduleFeature = {LV2_WORKER__schedule, &mSchedule};
    mLog.handle = this;
    mLog.printf = LogPrintf;
    mLog.vprintf = LogVprintf;
    mLogFeature = {LV2_LOG__log, &mLog};
    mFeatures[0] = &mMapFeature;
    mFeatures[1] = &mUnmapFeature;
    mFeatures[2] = &mScheduleFeature;
    mFeatures[3] = &mLogFeature;
    // LV2 feature arrays end with a null pointer.
    mFeatures[4] = nullptr;
    return;
  }
  mStereo = std::strcmp(descriptor->URI, lv2ports::kStereoURI) == 0;
  mWorker = static_cast<const LV2_Worker_Interface*>(descriptor->extension_data(LV2_WORKER__interface));
  mState = static_cast<const LV2_State_Interface*>(descriptor->extension_data(LV2_STATE__interface));
  mControls.assign(static_cast<size_t>(kNumParams), 0.0f);
  for (int p = 0; p < kNumParams; ++p)
    mControls[size_t(p)] = ToPortValue(p, GetParamSpec(p).defaultValue);
  mControlIn.assign(kAtomBuffer, 0);
  mNotify.assign(kAtomBuffer, 0);
  mSilence.assign(size_t(blockFrames), 0.0f);
  mScratchL.assign(size_t(blockFrames), 0.0f);
  mScratchR.assign(size_t(blockFrames), 0.0f);
  mWorkBuffer.resize(8192);
  mResponseBuffer.resize(8192);
  ResetControl();
  // The first kNumSlots parameters are files and have no control port; they travel as events on
  // the control atom port. From here on the plug-in holds addresses inside these vectors, so they
  // must not be resized.
  for (int p = kNumSlots; p < kNumParams; ++p)
    descriptor->connect_port(mHandle, uint32_t(lv2ports::PortOfParam(p)), &mControls[size_t(p)]);
  descriptor->connect_port(mHandle, lv2ports::kLatencyPort, &mLatency);
  descriptor->connect_port(mHandle, lv2ports::kControlPort, mControlIn.data());
  descriptor->connect_port(mHandle, lv2ports::kNotifyPort, mNotify.data());
  if (descriptor->activate)
    descriptor->activate(mHandle);
  // Started last, since the loop uses mWorker and mHandle.
  if (mMode == WorkerMode::Thread)
    mThread = std::thread([this] { WorkerLoop(); });
}

Host::~Host()
{
  // The worker is joined before the instance goes away, because a job in progress still uses the
  // handle. Requests left in the ring are not run.
  mStop.store(true);
  if (mThread.joinable())
    mThread.join();
  if (mInstance)
  {
    lilv_instance_deactivate(mInstance);
    lilv_instance_free(mInstance);
  }
  else if (mHandle)
  {
    if (mDescriptor->deactivate)
      mDescriptor->deactivate(mHandle);
    mDescriptor->cleanup(mHandle);
  }
}

// Takes the value in parameter units, where SetPort takes the raw port value. Either way the
// plug-in sees it at its next run, as the port points straight at this element.
void Host::SetParam(int param, float value)
{
  mControls[size_t(param)] = ToPortValue(param, value);
}

float Host::Param(int param) const
{
  return static_cast<float>(FromPortValue(param, mControls[size_t(param)]));
}

void Host::SetPort(int param, float portValue)
{
  mControls[size_t(param)] = portValue;
}

float Host::Port(int param) const
{
  return mControls[size_t(param)];
}

// An empty sequence still has a body, its unit and pad fields, so the size starts at 8 and not 0.
// Unit 0 means time stamps count frames.
void Host::ResetControl()
{
  LV2_Atom_Sequence* seq = reinterpret_cast<LV2_Atom_Sequence*>(mControlIn.data());
  seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
  seq->atom.type = Urid(LV2_ATOM__Sequence);
  seq->body.unit = 0;
  seq->body.pad = 0;
  mControlUsed = 0;
}

// Several events can be queued for one cycle: each starts where the sequence's current size ends,
// and the size then grows by the new event. All are stamped frame 0, so they stay in time order
// and suit even a cycle of no frames.
void Host::AppendEvent(const std::function<void(LV2_Atom_Forge*)>& write)
{
  LV2_Atom_Forge forge;
  lv2_atom_forge_init(&forge, Map());
  LV2_Atom_Sequence* seq = reinterpret_cast<LV2_Atom_Sequence*>(mControlIn.data());
  // Append to the sequence already built for this cycle.
  lv2_atom_forge_set_buffer(&forge, mControlIn.data() + sizeof(LV2_Atom) + seq->atom.size,
                            kAtomBuffer - sizeof(LV2_Atom) - seq->atom.size);
  const uint32_t before = forge.offset;
  lv2_atom_forge_frame_time(&forge, 0);
  write(&forge);
  // Events in a sequence start on 8-byte boundaries, so one of 52 bytes counts as 56.
  seq->atom.size += lv2_atom_pad_size(forge.offset - before);
}

void Host::SendFile(int slot, const std::string& path)
{
  AppendEvent([&](LV2_Atom_Forge* forge) {
    LV2_Atom_Forge_Frame frame;
    lv2_atom_forge_object(forge, &frame, 0, Urid(LV2_PATCH__Set));
    lv2_atom_forge_key(forge, Urid(LV2_PATCH__property));
    lv2_atom_forge_urid(forge, Urid(lv2ports::FileURI(slot).c_str()));
    lv2_atom_forge_key(forge, Urid(LV2_PATCH__value));
    lv2_atom_forge_path(forge, path.c_str(), uint32_t(path.size()));
    lv2_atom_forge_pop(forge, &frame);
  });
}

void Host::SendGet()
{
  AppendEvent([&](LV2_Atom_Forge* forge) {
    LV2_Atom_Forge_Frame frame;
    lv2_atom_forge_object(forge, &frame, 0, Urid(LV2_PATCH__Get));
    lv2_atom_forge_pop(forge, &frame);
  });
}

// Copies the atom as it stands, header included, so its type and key numbers must come from Map().
void Host::SendAtom(const LV2_Atom* atom)
{
  AppendEvent([&](LV2_Atom_Forge* forge) {
    lv2_atom_forge_write(forge, atom, lv2_atom_total_size(atom));
  });
}

// Called by the plug-in from its run. mAccept lets that many requests through before mRefuse
// starts turning them away: with 2 and 1, the first two pass, the third is refused and the fourth
// passes. Refused requests are not counted, or Settle would wait for work that never happens.
LV2_Worker_Status Host::ScheduleWork(LV2_Worker_Schedule_Handle h, uint32_t size, const void* data)
{
  Host* host = static_cast<Host*>(h);
  if (host->mAccept > 0)
    --host->mAccept;
  else if (host->mRefuse > 0)
  {
    --host->mRefuse;
    return LV2_WORKER_ERR_NO_SPACE;
  }
  if (host->mMode == WorkerMode::Synchronous)
  {
    host->mScheduled.fetch_add(1);
    // The job runs at once, inside the plug-in's run, but its answers only enter the response ring
    // and are delivered after run returns.
    host->mWorker->work(host->mHandle, Respond, host, size, data);
    host->mWorked.fetch_add(1);
    return LV2_WORKER_SUCCESS;
  }
  if (!host->mRequests.Write(size, data))
    return LV2_WORKER_ERR_NO_SPACE;
  host->mScheduled.fetch_add(1);
  return LV2_WORKER_SUCCESS;
}

LV2_Worker_Status Host::Respond(LV2_Worker_Respond_Handle h, uint32_t size, const void* data)
{
  return static_cast<Host*>(h)->mResponses.Write(size, data) ? LV2_WORKER_SUCCESS
                                                             : LV2_WORKER_ERR_NO_SPACE;
}

int Host::LogPrintf(LV2_Log_Handle h, LV2_URID type, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  const int n = LogVprintf(h, type, format, args);
  va_end(args);
  return n;
}

int Host::LogVprintf(LV2_Log_Handle h, LV2_URID type, const char* format, va_list args)
{
  Host* host = static_cast<Host*>(h);
  // Measuring the length uses up an argument list, so that is done on a copy and the original is
  // left for the real formatting.
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0)
    return n;
  std::string text(size_t(n) + 1, '\0');
  std::vsnprintf(&text[0], text.size(), format, args);
  text.resize(size_t(n));
  // One trailing newline is dropped from the stored line; the returned count still includes it.
  if (!text.empty() && text.back() == '\n')
    text.pop_back();
  const char* uri = Unmap()->unmap(Unmap()->handle, type);
  std::string kind = uri ? uri : "?";
  // Keeps what follows the last # or /, so a type ending in "log#Error" gives "Error". Without
  // either character the search gives npos, and adding 1 wraps to 0, which keeps the whole text.
  kind = kind.substr(kind.find_last_of("#/") + 1);
  // Lines may arrive from the worker thread as well as from run.
  std::lock_guard<std::mutex> hold(host->mLogLock);
  host->mLogLines.push_back(kind + ": " + text);
  return n;
}

std::vector<std::string> Host::TakeLog()
{
  std::lock_guard<std::mutex> hold(mLogLock);
  std::vector<std::string> lines;
  lines.swap(mLogLines);
  return lines;
}

void Host::WorkerLoop()
{
  std::vector<uint8_t> buffer(8192);
  while (!mStop.load())
  {
    uint32_t size = 0;
    // While held, the loop takes no request, so they pile up in the ring. mHeld tells HoldWorker
    // that the thread has reached this point and is not in the middle of a job.
    if (mHold.load())
    {
      mHeld.store(true);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    mHeld.store(false);
    if (mRequests.Read(&buffer, &size))
    {
      mWorker->work(mHandle, Respond, this, size, buffer.data());
      mWorked.fetch_add(1);
    }
    else
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

void Host::HoldWorker(bool hold)
{
  mHold.store(hold);
  if (!hold)
    return;
  // Setting the flag does not stop a job already started, so wait for the thread to acknowledge
  // it. Without a worker thread there is nothing to wait for.
  while (mThread.joinable() && !mHeld.load())
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// Runs on the thread that called run, directly after it, as the LV2 worker extension asks. end_run
// is optional in that interface and is called even when no answers came.
void Host::DeliverResponses()
{
  uint32_t size = 0;
  while (mResponses.Read(&mResponseBuffer, &size))
    mWorker->work_response(mHandle, size, mResponseBuffer.data());
  if (mWorker->end_run)
    mWorker->end_run(mHandle);
}

void Host::ReadNotify()
{
  const LV2_Atom_Sequence* seq = reinterpret_cast<const LV2_Atom_Sequence*>(mNotify.data());
  // Run sets the type to 0 beforehand, so a plug-in that wrote no sequence is passed over here.
  if (seq->atom.type != Urid(LV2_ATOM__Sequence))
    return;
  LV2_ATOM_SEQUENCE_FOREACH(seq, ev)
  {
    const LV2_Atom_Object* obj = reinterpret_cast<const LV2_Atom_Object*>(&ev->body);
    if (ev->body.type != Urid(LV2_ATOM__Object))
      continue;
    const uint8_t* whole = reinterpret_cast<const uint8_t*>(&ev->body);
    // Copied whole, header included, because the next cycle overwrites the notify buffer. Objects
    // of kinds not decoded below are kept too.
    mNotifyObjects.emplace_back(whole, whole + lv2_atom_total_size(&ev->body));
    if (obj->body.otype == Urid(lv2ports::kPortValueURI))
    {
      // lv2_atom_object_get fills in only the keys it finds, so null marks a missing one.
      const LV2_Atom* index = nullptr;
      const LV2_Atom* value = nullptr;
      lv2_atom_object_get(obj, Urid(lv2ports::kPortIndexURI), &index,
                          Urid(lv2ports::kPortValueKeyURI), &value, 0);
      if (index && index->type == Urid(LV2_ATOM__Int) && value &&
          value->type == Urid(LV2_ATOM__Float))
        mValues.emplace_back(reinterpret_cast<const LV2_Atom_Int*>(index)->body,
                             reinterpret_cast<const LV2_Atom_Float*>(value)->body);
      continue;
    }
    if (obj->body.otype != Urid(LV2_PATCH__Set))
      continue;
    const LV2_Atom* property = nullptr;
    const LV2_Atom* value = nullptr;
    lv2_atom_object_get(obj, Urid(LV2_PATCH__property), &property, Urid(LV2_PATCH__value), &value, 0);
    if (!property || !value || value->type != Urid(LV2_ATOM__Path))
      continue;
    const LV2_URID key = reinterpret_cast<const LV2_Atom_URID*>(property)->body;
    for (int s = 0; s < 6; ++s)
      if (key == Urid(lv2ports::FileURI(s).c_str()))
      {
        const char* text = static_cast<const char*>(LV2_ATOM_BODY_CONST(value));
        // A path atom's size counts its terminator; strnlen drops it and cannot read past the
        // atom.
        const std::string path(text, strnlen(text, value->size));
        mAnnounced.emplace_back(s, path);
        mLastAnnounced[s] = path;
      }
  }
}

void Host::Run(const float* const* in, float* const* out, uint32_t frames)
{
  const int inputs = lv2ports::AudioInPorts(mStereo);
  for (int c = 0; c < inputs; ++c)
    mDescriptor->connect_port(mHandle, uint32_t(lv2ports::kFirstAudioPort + c), const_cast<float*>(in[c]));
  for (int c = 0; c < 2; ++c)
    mDescriptor->connect_port(mHandle, uint32_t(lv2ports::kFirstAudioPort + inputs + c), out[c]);
  LV2_Atom_Sequence* notify = reinterpret_cast<LV2_Atom_Sequence*>(mNotify.data());
  // By LV2 convention the host states the room available in an output atom port before each run:
  // 65536 less the 8-byte atom header, so 65528. The plug-in overwrites this, so it is set again
  // each cycle.
  notify->atom.size = uint32_t(kAtomBuffer - sizeof(LV2_Atom));
  notify->atom.type = 0;
  // The optional hooks enclose the plug-in's run and the delivery of answers; the Host's own
  // allocating work in ReadNotify stays outside them.
  if (sEnterRealtime)
    sEnterRealtime();
  mDescriptor->run(mHandle, frames);
  DeliverResponses();
  if (sLeaveRealtime)
    sLeaveRealtime();
  // Cleared only after the run, so events appended between two cycles reach exactly one of them.
  ResetControl();
  ReadNotify();
}

void Host::Settle()
{
  float* out[2] = {mScratchL.data(), mScratchR.data()};
  const float* in[2] = {mSilence.data(), mSilence.data()};
  // A cycle of no frames takes the events and port changes, the worker answers, and the next
  // such cycle sends out what it answered. A worker thread's answers are taken after that next
  // cycle's run, and go out in the one after it.
  Run(in, out, 0);
  // Compares jobs finished with jobs accepted. A held worker must be released first, or this wait
  // does not end while a request is pending.
  while (mWorked.load() < mScheduled.load())
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  Run(in, out, 0);
  if (mMode == WorkerMode::Thread)
    Run(in, out, 0);
}

// Output is always interleaved stereo, with tail frames of silence fed after the input. 1000
// stereo samples are 500 frames; with a tail of 100 and blocks of 256, the cycles run 256, 256 and
// 88 frames and 1200 floats come back.
std::vector<float> Host::Render(const std::vector<float>& input, int channels, int64_t tail,
                                int block)
{
  const int64_t inFrames = int64_t(input.size()) / channels;
  const int64_t total = inFrames + tail;
  std::vector<float> output(size_t(total) * 2);
  const size_t b = static_cast<size_t>(block);
  std::vector<float> inL(b), inR(b), outL(b), outR(b);
  for (int64_t pos = 0; pos < total;)
  {
    const int n = int(std::min<int64_t>(block, total - pos));
    for (int i = 0; i < n; ++i)
    {
      const int64_t f = pos + i;
      const bool live = f < inFrames;
      inL[size_t(i)] = live ? input[size_t(f * channels)] : 0.0f;
      // Mono input leaves the right channel silent rather than copying the left.
      inR[size_t(i)] = live && channels == 2 ? input[size_t(f * channels + 1)] : 0.0f;
    }
    const float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    Run(in, out, uint32_t(n));
    for (int i = 0; i < n; ++i)
    {
      output[size_t(2 * (pos + i))] = outL[size_t(i)];
      output[size_t(2 * (pos + i) + 1)] = outR[size_t(i)];
    }
    pos += n;
  }
  return output;
}

// Swapping empties the list, so each call returns only what was announced since the last one.
// mLastAnnounced is left alone.
std::vector<std::pair<int, std::string>> Host::TakeAnnounced()
{
  std::vector<std::pair<int, std::string>> out;
  out.swap(mAnnounced);
  return out;
}

std::vector<std::pair<int, float>> Host::TakeValues()
{
  std::vector<std::pair<int, float>> out;
  out.swap(mValues);
  return out;
}

std::vector<std::vector<uint8_t>> Host::TakeNotifyObjects()
{
  std::vector<std::vector<uint8_t>> out;
  out.swap(mNotifyObjects);
  return out;
}

// Calls the plug-in's save directly with a store callback that keeps the one value under the chunk
// key and acknowledges the rest. The result is empty if that key is not stored.
std::vector<uint8_t> Host::Chunk()
{
  struct Capture
  {
    LV2_URID key;
    std::vector<uint8_t> bytes;
  } capture{Urid(lv2ports::kChunkURI), {}};
  auto store = [](LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t,
                  uint32_t) -> LV2_State_Status {
    Capture* c = static_cast<Capture*>(h);
    if (key == c->key)
      c->bytes.assign(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + size);
    return LV2_STATE_SUCCESS;
  };
  const LV2_Feature* none[] = {nullptr};
  mState->save(mHandle, store, &capture, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, none);
  return capture.bytes;
}

namespace {

const void* GetPortValue(const char* symbol, void* user, uint32_t* size, uint32_t* type)
{
  Host* host = static_cast<Host*>(user);
  for (int p = kNumSlots; p < kNumParams; ++p)
    if (lv2ports::SymbolOfParam(p) == symbol)
    {
      // The pointer is returned to lilv, so the value must outlive this call; the next call on the
      // same thread overwrites it.
      static thread_local float value;
      value = host->Port(p);
      *size = sizeof(float);
      *type = Urid(LV2_ATOM__Float);
      return &value;
    }
  *size = 0;
  *type = 0;
  return nullptr;
}

void SetPortValue(const char* symbol, void* user, const void* value, uint32_t size, uint32_t type)
{
  Host* host = static_cast<Host*>(user);
  // Only floats are taken, the type GetPortValue reports. The raw port value goes in unconverted,
  // so saving and restoring mirror each other.
  if (size != sizeof(float) || type != Urid(LV2_ATOM__Float))
    return;
  for (int p = kNumSlots; p < kNumParams; ++p)
    if (lv2ports::SymbolOfParam(p) == symbol)
      host->SetPort(p, *static_cast<const float*>(value));
}

} // namespace

bool Host::SaveState(const std::string& dir)
{
  // Everything in one folder, as a session keeps a plug-in's state: lilv links outside files in.
  LilvState* state = lilv_state_new_from_instance(mPlugin, mInstance, Map(), nullptr, dir.c_str(),
                                                  dir.c_str(), dir.c_str(), GetPortValue, this,
                                                  LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
  if (!state)
    return false;
  const int rc = lilv_state_save(World(), Map(), Unmap(), state, nullptr, dir.c_str(), "state.ttl");
  lilv_state_free(state);
  return rc == 0;
}

bool Host::RestoreState(LilvState* state)
{
  if (!state)
    return false;
  // lilv returns no status here, so true means only that there was a state to apply. Restored port
  // values land in mControls and reach the plug-in at the next cycle, which is why tests settle
  // afterwards.
  lilv_state_restore(state, mInstance, SetPortValue, this, 0, nullptr);
  return true;
}

bool Host::RestoreStateFile(const std::string& stateTtl)
{
  LilvState* state = lilv_state_new_from_file(World(), Map(), nullptr, stateTtl.c_str());
  const bool restored = RestoreState(state);
  lilv_state_free(state);
  return restored;
}

// Fixes an order that real threads would leave to chance: the link is switched on and volume 2
// moved in two separate cycles before the worker handles anything scheduled by either. It needs a
// Host in Thread mode, since synchronous work ignores the hold.
void LinkThenAHostMoveOfVolume2WhileTheWorkerIsLate(Host& host, float volume2)
{
  std::vector<float> silence(256, 0.0f), l(256), r(256);
  const float* in[2] = {silence.data(), silence.data()};
  float* out[2] = {l.data(), r.data()};
  host.HoldWorker(true);
  host.SetParam(kLink12, 1);
  host.Run(in, out, 256);
  host.SetParam(kVolume2, volume2);
  host.Run(in, out, 256);
  // Released before settling, because Settle waits for the queued jobs to finish.
  host.HoldWorker(false);
  host.Settle();
  host.Settle();
}

} // namespace lv2test
