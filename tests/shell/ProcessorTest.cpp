// The processor's host interface: each slot's file with how its load went (chosen, restored,
// cleared), what the listener hears of the processor's own changes, and controls applied on the
// render thread, which the processor's values and everything it publishes later follow.

#include "params/StateCodec.h"
#include "shell/Processor.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<double> Ir()
{
  std::vector<double> v(200, 0.0);
  v[0] = 0.5;
  v[7] = -0.25;
  v[40] = 0.125;
  return v;
}

struct Heard : ProcessorListener
{
  std::vector<std::pair<int, double>> params;
  std::vector<std::pair<int, std::string>> files;
  std::vector<int> latencies;
  std::vector<std::string> messages;
  void ParamChanged(int paramIdx, double value) override { params.push_back({paramIdx, value}); }
  void FileChanged(int slot, const std::string& path) override { files.push_back({slot, path}); }
  void LatencyChanged(int samples) override { latencies.push_back(samples); }
  void Message(const std::string& line) override { messages.push_back(line); }
  void Clear() { *this = Heard(); }
};

// Silence until the volume glides have settled, then an impulse: the left output.
std::vector<double> ImpulseResponse(Processor& p)
{
  std::vector<double> inL(44100, 0.0), inR(44100, 0.0), outL(44100), outR(44100);
  double* in[2] = {inL.data(), inR.data()};
  double* out[2] = {outL.data(), outR.data()};
  for (int k = 0; k < 2; ++k)
    p.Process(in, out, 44100);
  inL[0] = 1.0;
  p.Process(in, out, 4096);
  outL.resize(4096);
  return outL;
}

} // namespace

// A restore keeps the paths it names; each slot says what became of its file.
TEST(ProcessorInterface, EachSlotSaysHowItsFileLoaded)
{
  vtest::TempDir dir;
  const std::string good = dir.Write("good.wav", vtest::WavFile(16, 1, 44100, Ir()));
  const std::string text = dir.Write("text.wav", vtest::Bytes{'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v'});
  const std::string folder = dir.MakeDir("folder.wav");
  const std::string nan = dir.Write("nan.wav", vtest::RiffBuilder()
                                                 .Format(3, 1, 44100, 32)
                                                 .Data(vtest::Float32({0.5f, std::nanf(""), 0.1f}))
                                                 .Build());
  StateBlock block;
  const std::string paths[kNumSlots] = {good, dir.File("gone.wav"), folder, text, nan, ""};
  for (int s = 0; s < kNumSlots; ++s)
    block.paths[s] = paths[s];
  for (int i = kNumSlots; i < kNumParams; ++i)
    block.values[i] = GetParamSpec(i).defaultValue;

  Processor p;
  p.Activate(44100, 0);
  ASSERT_TRUE(p.RestoreState(WriteState(block)));
  const struct
  {
    FileStatus status;
    bool reason;
  } expected[kNumSlots] = {{FileStatus::Loaded, false},         {FileStatus::Missing, false},
                           {FileStatus::NotRegularFile, false}, {FileStatus::DoesNotLoad, true},
                           {FileStatus::DoesNotLoad, true},     {FileStatus::None, false}};
  for (int s = 0; s < kNumSlots; ++s)
  {
    SCOPED_TRACE(s);
    const SlotFileInfo file = p.File(s);
    EXPECT_EQ(file.path, paths[s]);
    EXPECT_EQ(file.status, expected[s].status);
    EXPECT_EQ(!file.reason.empty(), expected[s].reason) << file.reason;
  }

  // A choice that fails leaves the slot with the file it had, and that file's status; a clear
  // leaves it with none.
  p.ChooseFile(0, text);
  EXPECT_EQ(p.File(0).path, good);
  EXPECT_EQ(p.File(0).status, FileStatus::Loaded);
  p.ChooseFile(1, good);
  EXPECT_EQ(p.File(1).status, FileStatus::Loaded);
  p.ClearFile(0);
  EXPECT_EQ(p.File(0).path, "");
  EXPECT_EQ(p.File(0).status, FileStatus::None);
}

// Why a file does not load is the truth the file system and the reader tell, whether the file
// was chosen (the slot stays as it was, its switch too) or restored (the slot keeps naming it
// and is switched off).
TEST(ProcessorInterface, AFileThatDoesNotLoadSaysWhyChosenOrRestored)
{
  vtest::TempDir dir;
  const std::string good = dir.Write("good.wav", vtest::WavFile(16, 1, 44100, Ir()));
  const std::string fifo = dir.File("fifo.wav");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string loop = dir.File("loop.wav");
  ASSERT_EQ(symlink("loop.wav", loop.c_str()), 0);
  struct Case
  {
    const char* what;
    std::string path;
    FileStatus status;
    std::string reason;
  };
  std::vector<Case> cases = {
    {"missing", dir.File("gone.wav"), FileStatus::Missing, ""},
    {"a dangling link", [&] {
       const std::string link = dir.File("dangling.wav");
       EXPECT_EQ(symlink("nowhere.wav", link.c_str()), 0);
       return link;
     }(), FileStatus::Missing, ""},
    {"a folder", dir.MakeDir("folder.wav"), FileStatus::NotRegularFile, ""},
    {"a FIFO", fifo, FileStatus::NotRegularFile, ""},
    {"a device", "/dev/zero", FileStatus::NotRegularFile, ""},
    {"an empty file", dir.Write("empty.wav", {}), FileStatus::DoesNotLoad, "the file is empty"},
    {"a loop of links", loop, FileStatus::DoesNotLoad, "its symbolic links go round in a loop"},
    {"text", dir.Write("text.wav", vtest::Bytes{'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v'}),
     FileStatus::DoesNotLoad, "not a RIFF/WAVE file of 8, 16, 24 or 32-bit PCM or 32-bit float"},
    {"zeros", dir.Write("zeros.wav", vtest::WavFile(16, 1, 44100, std::vector<double>(100, 0.0))),
     FileStatus::DoesNotLoad, "it holds no sound"},
  };
  // Root reads any file.
  if (geteuid() != 0)
  {
    const std::string locked = dir.Write("locked.wav", vtest::WavFile(16, 1, 44100, Ir()));
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    cases.push_back({"a file that may not be read", locked, FileStatus::DoesNotLoad, "it may not be read"});
  }
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    Processor p;
    p.Activate(44100, 0);
    ASSERT_EQ(p.ChooseFile(0, good).status, FileStatus::Loaded);
    ASSERT_EQ(p.Param(kBypass1), 1.0);

    const SlotFileInfo got = p.ChooseFile(0, c.path);
    EXPECT_EQ(got.path, c.path);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.reason, c.reason);
    EXPECT_EQ(p.File(0).path, good);
    EXPECT_EQ(p.File(0).status, FileStatus::Loaded);
    EXPECT_EQ(p.Param(kBypass1), 1.0);
    EXPECT_EQ(p.ChooseFile(1, c.path).status, c.status);
    EXPECT_EQ(p.File(1).status, FileStatus::None);
    EXPECT_EQ(p.Param(kBypass2), 0.0) << "an empty slot is not switched on";

    StateBlock block;
    const std::vector<uint8_t> saved = p.SaveState();
    ASSERT_EQ(ReadStateBlock(saved.data(), saved.size(), &block), StateFault::None);
    block.paths[0] = c.path;
    ASSERT_TRUE(p.RestoreState(WriteState(block)));
    EXPECT_EQ(p.File(0).path, c.path);
    EXPECT_EQ(p.File(0).status, c.status);
    EXPECT_EQ(p.File(0).reason, c.reason);
    EXPECT_EQ(p.Param(kBypass1), 0.0);
  }
}

// A clear silences the slot (after its fade); a cancelled dialog only makes it forget its file.
TEST(ProcessorInterface, AClearSilencesTheSlotACancelledDialogDoesNot)
{
  vtest::TempDir dir;
  const std::string good = dir.Write("good.wav", vtest::WavFile(16, 1, 44100, Ir()));
  for (const bool clear : {true, false})
  {
    SCOPED_TRACE(clear ? "clear" : "cancelled dialog");
    Processor p;
    p.Activate(44100, 256);
    p.ChooseFile(0, good);
    const std::vector<double> before = ImpulseResponse(p);
    ASSERT_GT(*std::max_element(before.begin(), before.end()), 0.01);
    if (clear)
      p.ClearFile(0);
    else
      p.ChooseFile(0, "");
    EXPECT_EQ(p.File(0).path, "");
    EXPECT_EQ(p.File(0).status, FileStatus::None);
    const std::vector<double> after = ImpulseResponse(p);
    for (size_t i = 0; i < after.size(); ++i)
      if (clear)
        ASSERT_EQ(after[i], 0.0) << "frame " << i;
      else
        ASSERT_NEAR(after[i], before[i], 1e-12) << "frame " << i; // blocks fall elsewhere
    if (clear)
    {
      // Nothing to step to from a cleared slot.
      p.SetParam(kNext1, 1.0);
      p.SetParam(kNext1, 0.0);
      EXPECT_EQ(p.File(0).path, "");
    }
  }
}

// The listener hears what the processor does itself, not the host's own sets.
TEST(ProcessorInterface, TheListenerHearsWhatTheProcessorChangesItself)
{
  vtest::TempDir dir;
  const std::string good = dir.Write("good.wav", vtest::WavFile(16, 1, 44100, Ir()));
  Processor p;
  Heard heard;
  p.SetListener(&heard);
  p.Activate(44100, 0);
  heard.Clear();

  p.ChooseFile(1, good);
  EXPECT_EQ(heard.files, (std::vector<std::pair<int, std::string>>{{1, good}}));
  EXPECT_NE(std::find(heard.params.begin(), heard.params.end(), std::make_pair(int(kBypass2), 1.0)),
            heard.params.end())
    << "the file switched its slot on";
  heard.Clear();

  p.SetParam(kVolume2, 0.3);
  EXPECT_TRUE(heard.params.empty());
  p.SetParam(kLatency, 2);
  EXPECT_EQ(heard.latencies, std::vector<int>{257});
  heard.Clear();

  // A link: slot 1 takes slot 2's file and volume.
  p.SetParam(kLink12, 1);
  EXPECT_EQ(heard.files, (std::vector<std::pair<int, std::string>>{{0, good}}));
  EXPECT_NE(std::find(heard.params.begin(), heard.params.end(), std::make_pair(int(kVolume1), 0.3)),
            heard.params.end());
  heard.Clear();

  p.SetListener(nullptr);
}

// A control the render thread applied is the processor's value at its next control call, and
// what the control side publishes later is measured against it: a restore of the value the
// processor held before the render thread's change still sounds.
TEST(ProcessorInterface, RenderThreadControlsBecomeTheProcessorsValues)
{
  vtest::TempDir dir;
  const std::string good = dir.Write("good.wav", vtest::WavFile(16, 1, 44100, Ir()));
  Processor p;
  p.Activate(44100, 256);
  p.ChooseFile(0, good);
  const std::vector<uint8_t> saved = p.SaveState(); // Volume 1 at its default, 0.5

  p.BeginRenderCycle();
  // Values a render thread has come as single precision (LV2 ports are floats).
  p.ApplyOnRenderThread(kVolume1, 0.8f);
  p.ApplyOnRenderThread(kPan1, 0.25f);
  EXPECT_EQ(p.Param(kVolume1), double(0.8f));
  EXPECT_EQ(p.Param(kPan1), 0.25);
  StateBlock block;
  const std::vector<uint8_t> now = p.SaveState();
  ASSERT_EQ(ReadStateBlock(now.data(), now.size(), &block), StateFault::None);
  EXPECT_EQ(block.values[kVolume1], double(0.8f));

  ASSERT_TRUE(p.RestoreState(saved));
  EXPECT_EQ(p.Param(kVolume1), 0.5);
  Processor fresh;
  fresh.Activate(44100, 256);
  ASSERT_TRUE(fresh.RestoreState(saved));
  p.BeginRenderCycle();
  const std::vector<double> got = ImpulseResponse(p);
  const std::vector<double> want = ImpulseResponse(fresh);
  double peak = 0.0;
  for (size_t i = 0; i < want.size(); ++i)
  {
    ASSERT_NEAR(got[i], want[i], 1e-12) << "frame " << i;
    peak = std::max(peak, std::fabs(want[i]));
  }
  EXPECT_GT(peak, 0.01);
}
