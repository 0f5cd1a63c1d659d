// State through state:interface: what a session saves into its folder restores into a new
// instance with the same chunk and the same sound, whatever order the host sets ports and state
// in; the host's mapped copy of a file wins when it names one; a damaged state changes nothing;
// a slot whose file does not load is restored off, and the host's log says why.

#include "lv2/Lv2Fixtures.h"
#include "lv2/Lv2Host.h"

#include "framework/ByteChunk.h"
#include "params/StateCodec.h"

#include <lv2/atom/atom.h>
#include <lv2/state/state.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace lv2test;

namespace {


// A session: two files chosen through the patch parameter (their switches come on while the
// host's ports stay off), a link that copied slot 1's volume to slot 2 and was undone (slot 2's
// port still shows the volume it had before), settings on ports.
void MakeSession(Host* host, const Material& m)
{
  host->SendFile(0, m.ir[1]);
  host->SendFile(3, m.ir[3]);
  host->SetParam(kVolume1, 0.8f);
  host->SetParam(kVolume2, 0.3f);
  host->SetParam(kLatency, 1);
  host->SetParam(kPan4, 0.1f);
  host->Settle();
  host->SetParam(kLink12, 1);
  host->Settle();
  host->SetParam(kLink12, 0);
  host->Settle();
}

// Renders the clip through the host, and the command line from the chunk as a raw state.
void ExpectSoundOfChunk(Host* host, const std::vector<uint8_t>& chunk, const Material& m,
                        const vtest::TempDir& dir)
{
  Audio in;
  ASSERT_TRUE(ReadWav(m.stereo, &in));
  const std::string state = dir.File("chunk.bin");
  WriteBytes(state, chunk);
  const lv2test::Run run = Vorlane({"render", m.stereo, dir.File("cli.wav"), "--state", state,
                                    "--tail", "5000"});
  ASSERT_EQ(run.status, 0) << run.err;
  Audio expected;
  ASSERT_TRUE(ReadWav(dir.File("cli.wav"), &expected));
  const std::vector<float> out = host->Render(in.samples, 2, 5000, 512);
  ASSERT_EQ(out.size(), expected.samples.size());
  for (size_t i = 0; i < out.size(); ++i)
    ASSERT_EQ(out[i], expected.samples[i]) << "frame " << i / 2;
}

std::map<std::string, float> PortValues(const Host& host)
{
  std::map<std::string, float> v;
  for (int p = kNumSlots; p < kNumParams; ++p)
    v[lv2ports::SymbolOfParam(p)] = host.Port(p);
  return v;
}

void SetPorts(Host* host, const std::map<std::string, float>& values)
{
  for (int p = kNumSlots; p < kNumParams; ++p)
    host->SetPort(p, values.at(lv2ports::SymbolOfParam(p)));
}

} // namespace

TEST(Lv2State, SessionFolderRestoresTheSameChunkAndSoundInAnyOrder)
{
  vtest::TempDir dir;
  const Material m(dir);
  Audio in;
  ASSERT_TRUE(ReadWav(m.stereo, &in));

  Host saved(Plugin(lv2ports::kStereoURI), in.rate);
  ASSERT_TRUE(saved.Ok());
  MakeSession(&saved, m);
  const std::vector<uint8_t> chunk = saved.Chunk();
  const std::map<std::string, float> ports = PortValues(saved);
  // The processor's own changes are in the chunk, not on the host's ports.
  EXPECT_EQ(ports.at("bypass1"), 0.0f);
  EXPECT_EQ(ports.at("volume2"), ToPortValue(kVolume2, 0.3f));
  EXPECT_NE(ChunkValue(chunk, kVolume2), 0.3);
  const std::string session = dir.MakeDir("session");
  ASSERT_TRUE(saved.SaveState(session));

  struct Order
  {
    const char* what;
    std::function<void(Host*, LilvState*)> restore;
  };
  const Order orders[] = {
    {"lilv: state and ports together", [](Host* h, LilvState* s) { h->RestoreState(s); }},
    {"ports first, then the state",
     [&](Host* h, LilvState* s) {
       SetPorts(h, ports);
       lilv_state_restore(s, h->Instance(), nullptr, nullptr, 0, nullptr);
     }},
    {"the state first, then the ports",
     [&](Host* h, LilvState* s) {
       lilv_state_restore(s, h->Instance(), nullptr, nullptr, 0, nullptr);
       SetPorts(h, ports);
     }},
  };
  for (const Order& order : orders)
  {
    SCOPED_TRACE(order.what);
    LilvState* state = lilv_state_new_from_file(World(), Map(), nullptr,
                                                (session + "/state.ttl").c_str());
    ASSERT_NE(state, nullptr);
    Host restored(Plugin(lv2ports::kStereoURI), in.rate);
    ASSERT_TRUE(restored.Ok());
    order.restore(&restored, state);
    lilv_state_free(state);
    restored.Settle();
    EXPECT_EQ(restored.Chunk(), chunk);
    // Host file choosers learn what the slots hold.
    EXPECT_EQ(restored.AnnouncedFile(0), m.ir[1]);
    EXPECT_EQ(restored.AnnouncedFile(1), m.ir[1]);
    EXPECT_EQ(restored.AnnouncedFile(3), m.ir[3]);
    ExpectSoundOfChunk(&restored, chunk, m, dir);
    // Still the same after the host's ports have run a while.
    EXPECT_EQ(restored.Chunk(), chunk);
  }

  // A port the host moves after the restore, before the first cycle (a host applying a preset,
  // then its own automation), is applied; the ports it left alone still change nothing.
  Host moved(Plugin(lv2ports::kStereoURI), in.rate);
  ASSERT_TRUE(moved.RestoreStateFile(session + "/state.ttl"));
  moved.SetParam(kVolume3, 0.9f);
  moved.Settle();
  const std::vector<uint8_t> after = moved.Chunk();
  EXPECT_EQ(ChunkValue(after, kVolume3), ThroughPort(kVolume3, 0.9f));
  EXPECT_EQ(ChunkValue(after, kVolume2), ChunkValue(chunk, kVolume2));
  EXPECT_EQ(ChunkValue(after, kBypass1), 1.0);
}

namespace {

// A host of the test's own: a state with the chunk and one file property, and a mapPath that
// turns the stored abstract path into a file in the session folder.
struct FakeSession
{
  std::vector<uint8_t> chunk;
  std::string file1;       // stored abstract path of slot 1; "" for none
  std::string folder;      // what absolute_path resolves against
  uint32_t chunkType = 0;

  static const void* Retrieve(LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type,
                              uint32_t* flags)
  {
    FakeSession* s = static_cast<FakeSession*>(h);
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    if (key == Urid(lv2ports::kChunkURI))
    {
      *size = s->chunk.size();
      *type = s->chunkType;
      return s->chunk.data();
    }
    if (key == Urid(lv2ports::FileURI(0).c_str()) && !s->file1.empty())
    {
      *size = s->file1.size() + 1;
      *type = Urid(LV2_ATOM__Path);
      return s->file1.c_str();
    }
    return nullptr;
  }
  static char* Absolute(LV2_State_Map_Path_Handle h, const char* path)
  {
    const std::string full = static_cast<FakeSession*>(h)->folder + "/" + path;
    return strdup(full.c_str());
  }
  static char* Abstract(LV2_State_Map_Path_Handle, const char* path) { return strdup(path); }

  LV2_State_Status RestoreInto(Host* host)
  {
    LV2_State_Map_Path map = {this, Abstract, Absolute};
    const LV2_Feature feature = {LV2_STATE__mapPath, &map};
    const LV2_Feature* features[] = {&feature, nullptr};
    return host->StateInterface()->restore(host->Handle(), Retrieve, this, 0, features);
  }
};

} // namespace

TEST(Lv2State, MappedFileWinsWhenItNamesAFileAndDamagedStateChangesNothing)
{
  vtest::TempDir dir;
  const Material m(dir);
  Host source(Plugin(lv2ports::kStereoURI), 44100);
  ASSERT_TRUE(source.Ok());
  source.SendFile(0, m.ir[2]);
  source.SetParam(kVolume1, 0.6f);
  source.Settle();
  const std::vector<uint8_t> chunk = source.Chunk();

  // The session was moved: the original file is gone, the host's copy is in the session folder.
  const std::string moved = dir.MakeDir("moved");
  WriteBytes(moved + "/c.wav", ReadBytes(m.ir[2]));
  std::remove(m.ir[2].c_str());

  struct Case
  {
    const char* what;
    std::string stored;
    std::string expectedPath;
  };
  const Case cases[] = {
    {"the host's copy names a file", "c.wav", moved + "/c.wav"},
    {"the mapped path names nothing: the chunk's path stays", "nothing.wav", m.ir[2]},
    {"no file property: the chunk's path", "", m.ir[2]},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    Host host(Plugin(lv2ports::kStereoURI), 44100);
    ASSERT_TRUE(host.Ok());
    FakeSession session{chunk, c.stored, moved, Urid(LV2_ATOM__Chunk)};
    EXPECT_EQ(session.RestoreInto(&host), LV2_STATE_SUCCESS);
    host.Settle();
    EXPECT_EQ(ChunkPaths(host.Chunk())[0], c.expectedPath);
    EXPECT_EQ(host.AnnouncedFile(0), c.expectedPath);
  }

  // Damaged states are refused and leave the instance as it was.
  Host host(Plugin(lv2ports::kStereoURI), 44100);
  ASSERT_TRUE(host.Ok());
  host.SendFile(1, m.ir[0]);
  host.Settle();
  const std::vector<uint8_t> before = host.Chunk();
  struct Damage
  {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t type;
  };
  const std::vector<Damage> damages = {
    {"cut short inside its first block",
     std::vector<uint8_t>(chunk.begin(), chunk.begin() + long(chunk.size() / 4)),
     Urid(LV2_ATOM__Chunk)},
    {"empty", {}, Urid(LV2_ATOM__Chunk)},
    {"not a chunk", chunk, Urid(LV2_ATOM__String)},
  };
  for (const Damage& d : damages)
  {
    SCOPED_TRACE(d.what);
    FakeSession session{d.bytes, "", moved, d.type};
    EXPECT_NE(session.RestoreInto(&host), LV2_STATE_SUCCESS);
    host.Settle();
    EXPECT_EQ(host.Chunk(), before);
  }
}

// A restored slot whose file is missing or no IR file (a FIFO, a folder, a device, an empty
// file) is switched off and plays nothing, whatever it played before; one line in the host's log
// says why, and the slot keeps naming the file.
TEST(Lv2State, ASlotWhoseRestoredFileDoesNotLoadIsSwitchedOffAndLogged)
{
  vtest::TempDir dir;
  const Material m(dir);
  Audio in;
  ASSERT_TRUE(ReadWav(m.stereo, &in));
  const std::vector<float> clip(in.samples.begin(), in.samples.begin() + 2 * 4096);

  Host source(Plugin(lv2ports::kStereoURI), in.rate);
  ASSERT_TRUE(source.Ok());
  source.SendFile(0, m.ir[0]);
  source.SendFile(1, m.ir[1]);
  source.Settle();
  const std::vector<uint8_t> chunk = source.Chunk();
  ASSERT_EQ(ChunkValue(chunk, kBypass1), 1.0);
  ASSERT_EQ(ChunkValue(chunk, kBypass2), 1.0);
  StateBlock block;
  ASSERT_EQ(ReadStateBlock(chunk.data(), chunk.size(), &block), StateFault::None);

  Host reference(Plugin(lv2ports::kStereoURI), in.rate);
  reference.SendFile(1, m.ir[1]);
  reference.Settle();
  const std::vector<float> onlySlot2 = reference.Render(clip, 2, 2000, 256);

  const std::string fifo = dir.File("fifo.wav");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const struct
  {
    const char* what;
    std::string path;
    std::string said;
  } cases[] = {
    {"missing", dir.File("gone.wav"), "is missing"},
    {"a FIFO", fifo, "is not a regular file"},
    {"a folder", dir.MakeDir("folder.wav"), "is not a regular file"},
    {"a device", "/dev/null", "is not a regular file"},
    {"an empty file", dir.Write("empty.wav", {}), "does not load (the file is empty)"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    block.paths[0] = c.path;
    FakeSession session{WriteState(block), "", dir.Path(), Urid(LV2_ATOM__Chunk)};
    Host host(Plugin(lv2ports::kStereoURI), in.rate);
    ASSERT_TRUE(host.Ok());
    // Playing another file before the restore; the ports show what the state holds, as a host
    // that restores them with it.
    host.SendFile(0, m.ir[2]);
    host.SendFile(1, m.ir[1]);
    host.SetParam(kBypass1, 1);
    host.SetParam(kBypass2, 1);
    host.Settle();
    host.TakeLog();

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(session.RestoreInto(&host), LV2_STATE_SUCCESS);
    host.Settle();
    EXPECT_EQ(testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr(), "");

    EXPECT_EQ(host.TakeLog(), std::vector<std::string>{"Warning: Vorlane: slot 1 is off: its file " +
                                                       c.path + " " + c.said});
    const std::vector<uint8_t> restored = host.Chunk();
    EXPECT_EQ(ChunkPaths(restored)[0], c.path);
    EXPECT_EQ(ChunkValue(restored, kBypass1), 0.0);
    EXPECT_EQ(ChunkValue(restored, kBypass2), 1.0);
    EXPECT_EQ(host.AnnouncedFile(0), c.path);
    EXPECT_EQ(host.AnnouncedFile(1), m.ir[1]);
    EXPECT_TRUE(SameSamples(host.Render(clip, 2, 2000, 256), onlySlot2));
  }
}
