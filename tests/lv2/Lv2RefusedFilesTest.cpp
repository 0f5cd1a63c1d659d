// Files a host sets through the patch parameter that the plug-in cannot take, an empty path, and
// paths as long as the file system takes: what the slot plays, what the notify port announces and
// what the state saves always agree, and each refusal is one line in the host's log (nothing on
// stdout or stderr).

#include "lv2/Lv2Fixtures.h"
#include "lv2/Lv2Host.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace lv2test;

namespace {

using Announced = std::vector<std::pair<int, std::string>>;

bool StartsWith(const std::string& text, const std::string& start)
{
  return text.compare(0, start.size(), start) == 0;
}

bool EndsWith(const std::string& text, const std::string& end)
{
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The first frames of the clip (stereo, interleaved).
std::vector<float> Head(const Audio& in, int64_t frames)
{
  return std::vector<float>(in.samples.begin(), in.samples.begin() + 2 * frames);
}

} // namespace

// A file that does not load is refused with one line in the log: the slot keeps what it had
// (nothing and off, or its file, its IR and its switch), and the notify port says so.
TEST(Lv2RefusedFiles, AFileThatDoesNotLoadLeavesTheSlotAsItWasAndIsLoggedOnce)
{
  vtest::TempDir dir;
  const Material m(dir);
  Audio in;
  ASSERT_TRUE(ReadWav(m.stereo, &in));
  const std::vector<float> clip = Head(in, 4096);

  const std::string fifo = dir.File("fifo.wav");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string loop = dir.File("loop.wav");
  ASSERT_EQ(symlink("loop.wav", loop.c_str()), 0);
  const std::string huge = dir.Write("huge.wav", {});
  ASSERT_EQ(truncate(huge.c_str(), 2LL << 30), 0) << "a sparse file of 2 GB of zeros";
  const std::string headerOnly = dir.File("header-only.wav");
  ASSERT_TRUE(vtest::RunSox({"-n", "-r", "44100", "-c", "1", "-b", "16", headerOnly, "trim", "0", "0"}));
  const std::string zeros = dir.File("zeros.wav");
  ASSERT_TRUE(vtest::RunSox({"-n", "-r", "44100", "-c", "1", "-b", "24", zeros, "trim", "0", "0.05"}));
  const std::string tooLong = "/" + std::string(PATH_MAX - 1, 'a');

  struct Case
  {
    const char* what;
    std::string path;
    std::string said; // what the line says of the path
  };
  const std::vector<Case> cases = {
    {"missing", dir.File("gone.wav"), dir.File("gone.wav") + " is missing"},
    {"a folder", dir.MakeDir("folder.wav"), dir.File("folder.wav") + " is not a regular file"},
    {"a FIFO", fifo, fifo + " is not a regular file"},
    {"a device", "/dev/zero", "/dev/zero is not a regular file"},
    {"an empty file", dir.Write("empty.wav", {}), dir.File("empty.wav") + " does not load (the file is empty)"},
    {"a loop of symbolic links", loop, loop + " does not load (its symbolic links go round in a loop)"},
    {"a relative path", "irs/a.wav", "irs/a.wav is not an absolute path"},
    {"2 GB without a header", huge, huge + " does not load (not a RIFF/WAVE file"},
    {"a header and no frames (sox)", headerOnly, headerOnly + " does not load (it holds no sound)"},
    {"only zeros (sox)", zeros, zeros + " does not load (it holds no sound)"},
    {"PATH_MAX bytes", tooLong,
     "a path of " + std::to_string(PATH_MAX) + " bytes is longer than the file system takes (" +
       std::to_string(PATH_MAX - 1) + ")"},
  };

  for (const bool loaded : {false, true})
  {
    // What the slot sounds when nothing is refused.
    Host twin(Plugin(lv2ports::kStereoURI), in.rate);
    ASSERT_TRUE(twin.Ok());
    if (loaded)
      twin.SendFile(0, m.ir[0]);
    twin.Settle();
    const std::vector<float> expected = twin.Render(clip, 2, 2000, 256);
    const std::string held = loaded ? m.ir[0] : "";

    for (const Case& c : cases)
    {
      SCOPED_TRACE(std::string(c.what) + (loaded ? ", over a loaded slot" : ", in an empty slot"));
      Host host(Plugin(lv2ports::kStereoURI), in.rate);
      ASSERT_TRUE(host.Ok());
      if (loaded)
        host.SendFile(0, m.ir[0]);
      host.Settle();
      const std::vector<uint8_t> before = host.Chunk();
      host.TakeAnnounced();
      host.TakeLog();

      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      host.SendFile(0, c.path);
      host.Settle();
      const std::string out = testing::internal::GetCapturedStdout();
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(out + err, "");

      const std::vector<std::string> log = host.TakeLog();
      ASSERT_EQ(log.size(), 1u);
      EXPECT_TRUE(StartsWith(log[0], "Warning: Vorlane: slot 1: " + c.said)) << log[0];
      EXPECT_TRUE(EndsWith(log[0], loaded ? "; the slot keeps " + held : "; the slot stays empty"))
        << log[0];
      EXPECT_EQ(host.TakeAnnounced(), (Announced{{0, held}}));
      EXPECT_EQ(host.Chunk(), before);
      EXPECT_EQ(ChunkValue(host.Chunk(), kBypass1), loaded ? 1.0 : 0.0);
      EXPECT_TRUE(SameSamples(host.Render(clip, 2, 2000, 256), expected));
    }
  }
}

// An empty path clears a loaded slot: it fades out over max(m, 5 ms) while the other slot plays
// on untouched, the notify port says it is empty, and a state saved then restores it empty.
TEST(Lv2RefusedFiles, AnEmptyPathSilencesTheSlotAnnouncesItAndSavesIt)
{
  vtest::TempDir dir;
  const Material m(dir);
  Audio in;
  ASSERT_TRUE(ReadWav(m.stereo, &in));
  const int block = 256;
  const int64_t clear = 40 * block; // the cycle whose events clear slot 1
  const int64_t fade = std::max<int64_t>(64, std::lround(0.005 * in.rate));

  auto render = [&](Host& host, bool clearing) {
    std::vector<float> out;
    std::vector<float> l(block), r(block), ol(block), orr(block);
    const float* ins[2] = {l.data(), r.data()};
    float* outs[2] = {ol.data(), orr.data()};
    for (int64_t pos = 0; pos < in.Frames(); pos += block)
    {
      if (clearing && pos == clear)
        host.SendFile(0, "");
      for (int i = 0; i < block; ++i)
      {
        const bool live = pos + i < in.Frames();
        l[size_t(i)] = live ? in.samples[size_t(2 * (pos + i))] : 0.0f;
        r[size_t(i)] = live ? in.samples[size_t(2 * (pos + i) + 1)] : 0.0f;
      }
      host.Run(ins, outs, block);
      for (int i = 0; i < block; ++i)
      {
        out.push_back(ol[size_t(i)]);
        out.push_back(orr[size_t(i)]);
      }
    }
    return out;
  };
  auto open = [&](bool first, bool second) {
    auto host = std::make_unique<Host>(Plugin(lv2ports::kStereoURI), in.rate);
    if (first)
      host->SendFile(0, m.ir[0]);
    if (second)
      host->SendFile(1, m.ir[3]);
    host->Settle();
    return host;
  };

  std::unique_ptr<Host> both = open(true, true), onlySecond = open(false, true);
  const std::vector<float> withBoth = render(*both, false);
  const std::vector<float> withSecond = render(*onlySecond, false);
  std::unique_ptr<Host> host = open(true, true);
  host->TakeAnnounced();
  const std::vector<float> got = render(*host, true);
  host->Settle();

  ASSERT_EQ(got.size(), withBoth.size());
  const size_t switchAt = size_t(2 * clear), silentFrom = size_t(2 * (clear + block + fade + 1));
  bool faded = false;
  for (size_t i = 0; i < got.size(); ++i)
  {
    if (i < switchAt)
      ASSERT_EQ(got[i], withBoth[i]) << "frame " << i / 2 << ", before the clear";
    else if (i >= silentFrom)
      ASSERT_NEAR(got[i], withSecond[i], 1e-6f) << "frame " << i / 2 << ", after the fade";
    else
      faded = faded || std::fabs(got[i] - withSecond[i]) > 1e-4f;
  }
  EXPECT_TRUE(faded) << "slot 1 fades out rather than stopping at the clear";

  EXPECT_EQ(host->TakeAnnounced(), (Announced{{0, ""}}));
  EXPECT_EQ(host->AnnouncedFile(0), "");
  EXPECT_EQ(ChunkPaths(host->Chunk())[0], "");
  EXPECT_TRUE(host->TakeLog().empty()) << "a clear is no refusal";

  const std::string session = dir.MakeDir("session");
  ASSERT_TRUE(host->SaveState(session));
  Host restored(Plugin(lv2ports::kStereoURI), in.rate);
  restored.SendFile(0, m.ir[2]); // the restore replaces it with nothing
  restored.Settle();
  ASSERT_TRUE(restored.RestoreStateFile(session + "/state.ttl"));
  restored.Settle();
  EXPECT_EQ(ChunkPaths(restored.Chunk())[0], "");
  EXPECT_EQ(restored.AnnouncedFile(0), "");
  std::unique_ptr<Host> reference = open(false, true);
  EXPECT_TRUE(SameSamples(restored.Render(Head(in, 8192), 2, 2000, block),
                          reference->Render(Head(in, 8192), 2, 2000, block)));
}

// A path up to the longest the file system takes loads, on a worker thread and in a host that
// works synchronously, and is announced and saved whole.
TEST(Lv2RefusedFiles, APathAsLongAsTheFileSystemTakesLoads)
{
  vtest::TempDir dir;
  const Material m(dir);
  for (const size_t length : {size_t(2049), size_t(3000), size_t(PATH_MAX - 1)})
  {
    const std::string path = LongPath(dir.Path(), length);
    ASSERT_EQ(path.size(), length);
    WriteBytes(path, ReadBytes(m.ir[1]));
    for (const WorkerMode mode : {WorkerMode::Synchronous, WorkerMode::Thread})
    {
      SCOPED_TRACE(std::to_string(length) + (mode == WorkerMode::Thread ? " bytes, worker thread" : " bytes"));
      Host host(Plugin(lv2ports::kStereoURI), 44100, mode);
      ASSERT_TRUE(host.Ok());
      host.SendFile(4, path);
      host.Settle();
      // Compared whole, without printing thousands of bytes.
      EXPECT_TRUE(host.TakeAnnounced() == (Announced{{4, path}}));
      EXPECT_TRUE(ChunkPaths(host.Chunk())[4] == path);
      EXPECT_EQ(ChunkValue(host.Chunk(), kBypass5), 1.0);
      EXPECT_TRUE(host.TakeLog().empty());
      // patch:Get asks again: the whole path goes out once more.
      host.SendGet();
      host.Settle();
      EXPECT_TRUE(host.AnnouncedFile(4) == path);
    }
  }
}
