// What the LV2 plug-in's run() costs when the host moves its controls: a 64-frame cycle at
// 44.1 kHz with six slots on, in which none of the 72 control ports changes, against one in which
// every one does, from the same settings (the controls that read no file are applied in run()
// itself; Links, Latency and the Previous / Next presses are handed to the worker, which this
// host keeps but never runs, so only run()'s own work is timed). The goal: the second costs at most twice the first. Moving
// the on switches takes slots out of the mix every other cycle, which makes those cycles
// cheaper; the third case moves every port but the seven on switches, so every cycle convolves
// all six slots as the first case does.
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVORLANE_BENCH=ON -DVORLANE_TESTS=OFF
//   cmake --build build-bench --target control_ports_bench
//   build-bench/control_ports_bench [--benchmark_repetitions=5]

#include "lv2/Lv2Ports.h"
#include "params/ParamTable.h"

#include <benchmark/benchmark.h>

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" const LV2_Descriptor* lv2_descriptor(uint32_t index);

namespace {

constexpr double kRate = 44100.0;
constexpr uint32_t kFrames = 64;

std::string ExampleIR(const char* name)
{
  return (std::filesystem::path(__FILE__).parent_path().parent_path() / "examples" / "ir" / name)
    .string();
}

class BenchHost
{
public:
  BenchHost()
  {
    mMap.handle = this;
    mMap.map = [](LV2_URID_Map_Handle h, const char* uri) {
      auto* self = static_cast<BenchHost*>(h);
      std::lock_guard<std::mutex> hold(self->mMapLock);
      auto [it, added] = self->mUrids.emplace(uri, LV2_URID(self->mUrids.size() + 1));
      return it->second;
    };
    mSchedule.handle = this;
    mSchedule.schedule_work = [](LV2_Worker_Schedule_Handle h, uint32_t size, const void* data) {
      auto* self = static_cast<BenchHost*>(h);
      if (self->mWorkNow && self->mWorker)
        return self->mWorker->work(self->mHandle, Respond, self, size, data);
      ++self->mKept; // a worker that never gets to it
      return LV2_WORKER_SUCCESS;
    };
    LV2_Feature map{LV2_URID__map, &mMap};
    LV2_Feature schedule{LV2_WORKER__schedule, &mSchedule};
    const LV2_Feature* features[] = {&map, &schedule, nullptr};
    mDescriptor = lv2_descriptor(1); // stereo
    mHandle = mDescriptor->instantiate(mDescriptor, kRate, "", features);
    mWorker = static_cast<const LV2_Worker_Interface*>(mDescriptor->extension_data(LV2_WORKER__interface));
    for (int port = lv2ports::kFirstParamPort; port < lv2ports::kFirstAudioPort; ++port)
    {
      const int param = lv2ports::ParamOfPort(port);
      mControls[port] = static_cast<float>(GetParamSpec(param).defaultValue);
      mDescriptor->connect_port(mHandle, uint32_t(port), &mControls[port]);
    }
    mDescriptor->connect_port(mHandle, lv2ports::kLatencyPort, &mLatency);
    Sequence()->atom.type = mMap.map(this, LV2_ATOM__Sequence);
    ClearAtoms();
    mDescriptor->connect_port(mHandle, lv2ports::kControlPort, mAtoms);
    for (int c = 0; c < 2; ++c)
    {
      mDescriptor->connect_port(mHandle, uint32_t(lv2ports::kFirstAudioPort + c), mIn[c]);
      mDescriptor->connect_port(mHandle, uint32_t(lv2ports::kFirstAudioPort + 2 + c), mOut[c]);
    }
    mDescriptor->activate(mHandle);
  }

  ~BenchHost()
  {
    mDescriptor->deactivate(mHandle);
    mDescriptor->cleanup(mHandle);
  }

  // Six slots on with the example IRs, through the patch parameter and a worker that runs at once.
  void LoadSlots()
  {
    const char* names[] = {"closed-4x12-44k-16bit.wav", "open-2x12-48k-24bit.wav",
                           "small-1x8-44k-float.wav", "combo-1x12-44k-24bit-stereo.wav",
                           "bass-4x10-48k-16bit-stereo.wav", "closed-4x12-44k-16bit.wav"};
    mWorkNow = true;
    for (int s = 0; s < kNumSlots; ++s)
    {
      SendFile(s, ExampleIR(names[s]));
      Run();
      ClearAtoms();
      mControls[lv2ports::PortOfParam(kBypass1 + s)] = 1.0f; // as the UI writes the announced on
    }
    Run();
    mWorkNow = false;
  }

  void Run()
  {
    mDescriptor->run(mHandle, kFrames);
    if (mWorker && mWorker->end_run)
      mWorker->end_run(mHandle);
  }

  // Every control port between two values of its range (but the on switches, unless
  // withSwitches); the triggers press every other call.
  void MoveEveryPort(bool second, bool withSwitches)
  {
    for (int port = lv2ports::kFirstParamPort; port < lv2ports::kFirstAudioPort; ++port)
    {
      const int param = lv2ports::ParamOfPort(port);
      if (!withSwitches && (InFamily(param, kBypass1) || param == kGlobalBypass))
        continue;
      const ParamSpec& entry = GetParamSpec(param);
      const double span = entry.max - entry.min;
      mControls[port] = static_cast<float>(entry.min + span * (second ? 0.75 : 0.25));
      if (entry.kind != ParamKind::Double)
        mControls[port] = static_cast<float>(second ? entry.max : entry.min);
    }
  }

  long Kept() const { return mKept; }

private:
  static LV2_Worker_Status Respond(LV2_Worker_Respond_Handle h, uint32_t size, const void* data)
  {
    auto* self = static_cast<BenchHost*>(h);
    return self->mWorker->work_response(self->mHandle, size, data);
  }

  void SendFile(int slot, const std::string& path)
  {
    // patch:Set { patch:property <fileN>, patch:value "path"^^atom:Path } at frame 0.
    const LV2_URID object = mMap.map(this, LV2_ATOM__Object);
    const LV2_URID set = mMap.map(this, "http://lv2plug.in/ns/ext/patch#Set");
    const LV2_URID property = mMap.map(this, "http://lv2plug.in/ns/ext/patch#property");
    const LV2_URID value = mMap.map(this, "http://lv2plug.in/ns/ext/patch#value");
    const LV2_URID urid = mMap.map(this, LV2_ATOM__URID);
    const LV2_URID atomPath = mMap.map(this, LV2_ATOM__Path);
    const LV2_URID file = mMap.map(this, lv2ports::FileURI(slot).c_str());
    std::vector<uint8_t> body;
    auto put = [&body](const void* p, size_t n) {
      const uint8_t* b = static_cast<const uint8_t*>(p);
      body.insert(body.end(), b, b + n);
      while (body.size() % 8)
        body.push_back(0);
    };
    const uint32_t pathSize = uint32_t(path.size() + 1);
    LV2_Atom_Object_Body ob{0, set};
    put(&ob, sizeof ob);
    LV2_Atom_Property_Body key{property, 0, {sizeof(LV2_URID), urid}};
    put(&key, sizeof key);
    put(&file, sizeof file);
    LV2_Atom_Property_Body val{value, 0, {pathSize, atomPath}};
    put(&val, sizeof val);
    put(path.c_str(), pathSize);
    LV2_Atom_Event ev{};
    ev.time.frames = 0;
    ev.body.type = object;
    ev.body.size = uint32_t(body.size());
    uint8_t* events = mAtoms + sizeof(LV2_Atom_Sequence);
    std::memcpy(events, &ev, sizeof ev);
    std::memcpy(events + sizeof ev, body.data(), body.size());
    Sequence()->atom.size = uint32_t(sizeof(LV2_Atom_Sequence_Body) + sizeof ev + body.size());
  }

  LV2_Atom_Sequence* Sequence() { return reinterpret_cast<LV2_Atom_Sequence*>(mAtoms); }
  void ClearAtoms()
  {
    Sequence()->atom.size = sizeof(LV2_Atom_Sequence_Body);
    Sequence()->body.unit = 0;
    Sequence()->body.pad = 0;
  }

  std::mutex mMapLock;
  std::map<std::string, LV2_URID> mUrids;
  LV2_URID_Map mMap{};
  LV2_Worker_Schedule mSchedule{};
  const LV2_Descriptor* mDescriptor = nullptr;
  const LV2_Worker_Interface* mWorker = nullptr;
  LV2_Handle mHandle = nullptr;
  bool mWorkNow = false;
  long mKept = 0;
  float mControls[lv2ports::kFirstAudioPort] = {};
  float mLatency = 0.0f;
  float mIn[2][kFrames] = {};
  float mOut[2][kFrames] = {};
  // The control port's sequence: its header, then room for one event.
  alignas(8) uint8_t mAtoms[8192] = {};
};

void Cycle(benchmark::State& state)
{
  const bool move = state.range(0) != 0;
  const bool withSwitches = state.range(0) == 1;
  BenchHost host;
  host.LoadSlots();
  // Every case starts from the same settings (filters on, delays, pans), so the cycles differ
  // only by what changes.
  host.MoveEveryPort(false, false);
  for (int i = 0; i < 100; ++i)
    host.Run();
  bool second = false;
  for (auto _ : state)
  {
    if (move)
      host.MoveEveryPort(second = !second, withSwitches);
    host.Run();
  }
  state.counters["jobs kept"] = double(host.Kept());
}

} // namespace

// 0: no port changes; 1: all 72 change; 2: all but the on switches change.
BENCHMARK(Cycle)->ArgName("moved")->Arg(0)->Arg(1)->Arg(2)->MinTime(2.0);
BENCHMARK_MAIN();
