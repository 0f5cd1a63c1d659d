// Values the processor sets itself, in the plug-in: each goes out on the notify port as a
// PortValue announcement, exactly for the parameters the processor tells its host about and with
// the processor's values; the host's stale ports never undo them; a port written back with the
// announced value (what the UI does) starts no work; a host change that comes after the
// processor's is the one that stays; a restore and a patch:Get announce every value.

#include "lv2/Lv2Fixtures.h"
#include "lv2/Lv2Host.h"

#include "framework/ByteChunk.h"
#include "shell/Vorlane.h"
#include "support/HostLog.h"

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace lv2test;
using lv2ports::ParamOfPort;
using lv2ports::PortOfParam;

namespace {

// The last value announced for each port.
std::map<int, float> LastValues(const std::vector<std::pair<int, float>>& values)
{
  std::map<int, float> last;
  for (const auto& v : values)
    last[v.first] = v.second;
  return last;
}

std::vector<uint8_t> ProcessorChunk(IPlugAU* plug)
{
  ByteChunk chunk;
  plug->HostGetState(&chunk);
  return chunk.Bytes();
}

bool IsTrigger(int port)
{
  return lv2ports::KindOfParam(ParamOfPort(port)) == lv2ports::PortKind::Trigger;
}

// The processor on its own, told the same things, with a host log: the oracle.
struct Reference
{
  explicit Reference(double rate) : plug(MakePlug())
  {
    plug->SetHostCallbacks(&log);
    plug->HostActivate(rate, 0);
    plug->HostInitialize();
  }
  // The ports of the parameters the processor told its host about since the last call, with
  // its values now.
  std::map<int, float> TakeTold()
  {
    std::map<int, float> told;
    for (const auto& change : log.mChanges)
    {
      const int port = PortOfParam(change.first);
      if (port >= 0 && !IsTrigger(port))
        told[port] = ToPortValue(change.first, plug->GetParam(change.first)->Value());
    }
    log.Clear();
    return told;
  }
  vtest::HostLog log;
  std::unique_ptr<::Vorlane> plug;
};

} // namespace

TEST(Lv2Announce, WhatTheProcessorSetsItselfIsAnnouncedWithItsValues)
{
  vtest::TempDir dir;
  const Material m(dir);
  const std::string gone = dir.MakeDir("gone") + "/x.wav";
  WriteBytes(gone, ReadBytes(m.ir[0]));

  Host host(Plugin(lv2ports::kStereoURI), 44100);
  ASSERT_TRUE(host.Ok());
  Reference ref(44100);
  auto choose = [&](int slot, const std::string& path) {
    host.SendFile(slot, path);
    host.Settle();
    ref.plug->HostChooseFile(kFileSelector1 + slot, path);
  };
  auto set = [&](int param, float v) {
    host.SetParam(param, v);
    host.Settle();
    ref.plug->HostSetParameter(param, ThroughPort(param, v));
  };
  struct Step
  {
    const char* what;
    std::function<void()> act;
    std::vector<int> mustAnnounce; // parameters among what the processor told its host
  };
  const std::vector<Step> steps = {
    {"a file into a switched-off slot switches it on", [&] { choose(0, m.ir[1]); }, {kBypass1}},
    {"the host's own change is not sent back", [&] { set(kVolume1, 0.7f); }, {}},
    {"link 1&2 copies slot 1's file, volume, switches, channels and pans",
     [&] { set(kLink12, 1); }, {kBypass2, kVolume2, kChannel2, kPan1, kPan2}},
    {"a file that is gone on a latency reload switches its slot off",
     [&] {
       choose(2, gone);
       host.TakeValues();
       ref.TakeTold();
       std::remove(gone.c_str());
       set(kLatency, 1);
     },
     {kBypass3}},
    {"link 5&6 with neither slot named copies nothing", [&] { set(kLink56, 1); }, {}},
  };
  for (const Step& step : steps)
  {
    SCOPED_TRACE(step.what);
    host.TakeValues();
    ref.TakeTold();
    step.act();
    const std::map<int, float> told = ref.TakeTold();
    EXPECT_EQ(LastValues(host.TakeValues()), told);
    for (int param : step.mustAnnounce)
      EXPECT_EQ(1u, told.count(PortOfParam(param))) << GetParamSpec(param).identifier;
    if (step.mustAnnounce.empty())
    {
      EXPECT_TRUE(told.empty());
    }
    // The host's ports still show what it set, and the processor keeps its own values.
    EXPECT_EQ(host.Chunk(), ProcessorChunk(ref.plug.get()));
  }
  EXPECT_EQ(host.Param(kBypass1), 0.0f);
  EXPECT_EQ(host.Param(kVolume2), float(GetParamSpec(kVolume2).defaultValue));

  // A UI opening asks for everything: every value but the triggers', as the processor holds it.
  host.SendGet();
  host.Settle();
  const std::map<int, float> all = LastValues(host.TakeValues());
  for (int port = lv2ports::kFirstParamPort; port < lv2ports::kFirstAudioPort; ++port)
  {
    const int param = ParamOfPort(port);
    if (IsTrigger(port))
      EXPECT_EQ(0u, all.count(port)) << GetParamSpec(param).identifier;
    else
      EXPECT_EQ(all.at(port), ToPortValue(param, ref.plug->GetParam(param)->Value()))
        << GetParamSpec(param).identifier;
  }
}

// The host's port, in the order a UI and a user move it after the processor switched slot 1 on:
// the stale value changes nothing, the announced value written back changes nothing either, a
// later move is the host's again. The on switch reads no file: run() applies it, and no move
// sends the worker anything.
TEST(Lv2Announce, AStalePortChangesNothingAndTheValueWrittenBackStartsNoWork)
{
  vtest::TempDir dir;
  const Material m(dir);
  Host host(Plugin(lv2ports::kStereoURI), 44100);
  ASSERT_TRUE(host.Ok());
  host.SendFile(0, m.ir[0]);
  host.Settle();
  ASSERT_EQ(LastValues(host.TakeValues()), (std::map<int, float>{{PortOfParam(kBypass1), 1.0f}}));

  struct Move
  {
    const char* what;
    float port;       // what the host's port shows from now on
    double processor; // the slot's switch in the processor afterwards
  };
  const Move moves[] = {
    {"the host's port still shows off", 0.0f, 1.0},
    {"the UI writes the announced on", 1.0f, 1.0},
    {"the user switches the slot off", 0.0f, 0.0},
    {"and on again", 1.0f, 1.0},
  };
  for (const Move& move : moves)
  {
    SCOPED_TRACE(move.what);
    const uint64_t before = host.Scheduled();
    host.SetParam(kBypass1, move.port);
    for (int cycle = 0; cycle < 4; ++cycle)
      host.Settle();
    EXPECT_EQ(host.Scheduled(), before);
    EXPECT_EQ(ChunkValue(host.Chunk(), kBypass1), move.processor);
    EXPECT_TRUE(host.TakeValues().empty()) << "nothing the processor set itself";
  }
}

// The worker is late: the host moves slot 2's volume after the link that copies slot 1's volume
// there was sent, before its answer came. The host's move is applied last in the processor, so
// the plug-in must not announce the link's volume (a UI would write it back and undo the move).
TEST(Lv2Announce, AHostMoveAfterTheProcessorsChangeWinsWhenTheWorkerIsLate)
{
  vtest::TempDir dir;
  const Material m(dir);
  Host host(Plugin(lv2ports::kStereoURI), 44100, WorkerMode::Thread, 256);
  ASSERT_TRUE(host.Ok());
  host.SendFile(0, m.ir[1]);
  host.SetParam(kVolume1, 0.7f);
  host.Settle();
  host.TakeValues();

  LinkThenAHostMoveOfVolume2WhileTheWorkerIsLate(host, 0.25f);

  const std::map<int, float> told = LastValues(host.TakeValues());
  EXPECT_EQ(0u, told.count(PortOfParam(kVolume2)));
  EXPECT_EQ(1.0f, told.at(PortOfParam(kBypass2))) << "the link's other values are announced";
  EXPECT_EQ(ChunkValue(host.Chunk(), kVolume2), ThroughPort(kVolume2, 0.25f));
  // The port keeps its value, and it starts nothing more.
  const uint64_t before = host.Scheduled();
  host.Settle();
  EXPECT_EQ(host.Scheduled(), before);
  EXPECT_EQ(ChunkValue(host.Chunk(), kVolume2), ThroughPort(kVolume2, 0.25f));
}

// A session saved by a host without the UI: its ports kept their stale values, the state the
// processor's. Restored, the plug-in announces every value it holds, so a UI opened on it puts
// them on the host's ports; the restored stale ports change nothing.
TEST(Lv2Announce, ARestoreAnnouncesTheProcessorsValuesAndItsStalePortsStayWithoutEffect)
{
  vtest::TempDir dir;
  const Material m(dir);
  const std::string session = dir.MakeDir("session");
  std::vector<uint8_t> chunk;
  {
    Host saved(Plugin(lv2ports::kStereoURI), 44100);
    ASSERT_TRUE(saved.Ok());
    saved.SendFile(0, m.ir[2]);
    saved.SetParam(kVolume1, 0.6f);
    saved.Settle();
    saved.SetParam(kLink12, 1);
    saved.Settle();
    chunk = saved.Chunk();
    ASSERT_EQ(saved.Param(kBypass2), 0.0f);
    ASSERT_EQ(ChunkValue(chunk, kBypass2), 1.0);
    ASSERT_TRUE(saved.SaveState(session));
  }
  Host restored(Plugin(lv2ports::kStereoURI), 44100);
  ASSERT_TRUE(restored.RestoreStateFile(session + "/state.ttl"));
  restored.Settle();
  EXPECT_EQ(restored.Param(kBypass2), 0.0f) << "the host's port as it saved it";
  const std::map<int, float> told = LastValues(restored.TakeValues());
  for (int port = lv2ports::kFirstParamPort; port < lv2ports::kFirstAudioPort; ++port)
  {
    if (!IsTrigger(port))
    {
      EXPECT_EQ(told.at(port), ToPortValue(ParamOfPort(port), ChunkValue(chunk, ParamOfPort(port))))
        << GetParamSpec(ParamOfPort(port)).identifier;
    }
  }
  for (int cycle = 0; cycle < 3; ++cycle)
    restored.Settle();
  EXPECT_EQ(restored.Chunk(), chunk);
}
