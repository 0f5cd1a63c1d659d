// The plug-ins in jalv, a host nobody here wrote, headless: a private JACK server with the dummy
// driver, ecasound playing clicks in and recording the plug-in's outputs, jalv restoring a
// session folder (-l DIR) that names a slot file (an IR of three spikes). jalv does not
// compensate latency, and neither does `vorlane render`: both outputs carry the m + 1 samples,
// so they line up as they are, and agree to rounding.
//
// A JACK client that misses a cycle of the dummy driver (a machine busy with other work) loses a
// period of the recording. Clicks keep most of the recording silent, where a lost period changes
// nothing; a run that lost one where it mattered is made again, at most five times.

#include "lv2/Lv2Fixtures.h"
#include "lv2/Lv2Host.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace lv2test;

namespace {

const char kScript[] = VORLANE_SOURCE_DIR "/tests/lv2/hosts/jalv_render.sh";

// Frames of the first frames where the recording differs from the expected output by more than
// rounding (the FFT's blocks may fall elsewhere in the clip, and the recording path drops values
// far below any sound to zero).
int64_t Mismatches(const Audio& got, const Audio& expected, int64_t frames)
{
  int64_t bad = 0;
  for (int64_t f = 0; f < frames; ++f)
    bad += std::fabs(got.samples[size_t(2 * f)] - expected.samples[size_t(2 * f)]) > 1e-6f ||
           std::fabs(got.samples[size_t(2 * f + 1)] - expected.samples[size_t(2 * f + 1)]) > 1e-6f;
  return bad;
}

int64_t FirstSound(const Audio& a)
{
  for (int64_t f = 0; f < a.Frames(); ++f)
    if (std::fabs(a.samples[size_t(2 * f)]) > 1e-4f)
      return f;
  return -1;
}

} // namespace

TEST(Lv2Jalv, BothPluginsRunInJalvAndRestoreASessionFolder)
{
  if (Program("jalv", {"-h"}).status == 127 || Program("jackd", {"--version"}).status == 127 ||
      Program("ecasound", {"--version"}).status == 127)
    FAIL() << "jalv, jackd or ecasound is missing: run tools/install-deps.sh";
  vtest::TempDir dir;
  const std::string ir = dir.Write("spikes.wav", [] {
    std::vector<double> v(400, 0.0);
    v[0] = 1.0;
    v[100] = -0.5;
    v[300] = 0.25;
    return vtest::WavFile(32, 1, 48000, v, true);
  }());
  for (const char* layout : {"mono", "stereo"})
  {
    const bool stereo = std::string(layout) == "stereo";
    SCOPED_TRACE(layout);
    // 1.2 s at 48 kHz, as the JACK server runs, the first click after 0.3 s so that it comes once
    // the host's cycles and the worker's loads are done.
    const int channels = stereo ? 2 : 1;
    std::vector<double> clicks(size_t(57600 * channels), 0.0);
    const int64_t at[] = {14400, 26000, 37000, 49000};
    // The recording path clips at full scale: every output stays below it.
    const double amp[] = {0.25, -0.15, 0.2, 0.1};
    for (int k = 0; k < 4; ++k)
      for (int c = 0; c < channels; ++c)
        clicks[size_t(at[k] * channels + c)] = amp[k] / (c + 1);
    const std::string in = dir.Write(std::string(layout) + "-clicks.wav",
                                     vtest::WavFile(32, channels, 48000, clicks, true));
    Audio input;
    ASSERT_TRUE(ReadWav(in, &input));

    // A session saved by a host: slot files chosen through the patch parameter, ports set.
    const std::string session = dir.MakeDir(std::string("session-") + layout);
    std::vector<uint8_t> chunk;
    {
      Host host(Plugin(stereo ? lv2ports::kStereoURI : lv2ports::kMonoURI), 48000);
      ASSERT_TRUE(host.Ok());
      host.SendFile(0, ir);
      host.SendFile(2, ir);
      host.SetParam(kVolume1, 0.8f);
      host.SetParam(kPan3, 0.2f);
      host.SetParam(kLatency, 2);
      host.Settle();
      chunk = host.Chunk();
      ASSERT_TRUE(host.SaveState(session));
    }
    const std::string state = dir.File(std::string(layout) + ".chunk");
    WriteBytes(state, chunk);
    const std::string expectedPath = dir.File(std::string(layout) + "-cli.wav");
    const lv2test::Run cli = Vorlane({"render", in, expectedPath, "--state", state});
    ASSERT_EQ(cli.status, 0) << cli.err;
    Audio expected;
    ASSERT_TRUE(ReadWav(expectedPath, &expected));

    const std::string out = dir.File(std::string(layout) + "-jalv.wav");
    int64_t bad = -1;
    for (int attempt = 0; attempt < 5 && bad != 0; ++attempt)
    {
      const lv2test::Run jalv =
        Program("bash", {kScript, in, out, stereo ? lv2ports::kStereoURI : lv2ports::kMonoURI,
                         "-l", session}, {"LV2_PATH=" VORLANE_LV2_DIR, "PERIOD=256"});
      ASSERT_EQ(jalv.status, 0) << jalv.out << jalv.err;
      Audio got;
      ASSERT_TRUE(ReadWav(out, &got));
      ASSERT_EQ(got.channels, 2);
      ASSERT_EQ(got.Frames(), input.Frames());
      bad = Mismatches(got, expected, input.Frames());
      if (bad)
        std::printf("jalv attempt %d: %lld frames differ\n", attempt + 1, static_cast<long long>(bad));
    }
    EXPECT_EQ(bad, 0);
    // The first click comes out m + 1 = 257 samples late.
    EXPECT_EQ(FirstSound(expected), at[0] + 257);
  }
}

// A session whose slot 1 file became a FIFO after it was saved, restored by jalv: slot 1 is
// switched off and plays nothing, jalv's console shows the plug-in's one line about it (through
// log:log), and slot 3 sounds as the command line renders it alone.
TEST(Lv2Jalv, ASessionFileThatIsNoLongerARegularFileIsLoggedAndSilent)
{
  if (Program("jalv", {"-h"}).status == 127 || Program("jackd", {"--version"}).status == 127 ||
      Program("ecasound", {"--version"}).status == 127)
    FAIL() << "jalv, jackd or ecasound is missing: run tools/install-deps.sh";
  vtest::TempDir dir;
  const auto spikes = [] {
    std::vector<double> v(400, 0.0);
    v[0] = 1.0;
    v[100] = -0.5;
    v[300] = 0.25;
    return vtest::WavFile(32, 1, 48000, v, true);
  }();
  const std::string first = dir.Write("first.wav", spikes);
  const std::string third = dir.Write("third.wav", spikes);
  std::vector<double> clicks(size_t(57600 * 2), 0.0);
  for (const int64_t at : {14400, 26000, 37000, 49000})
    clicks[size_t(2 * at)] = clicks[size_t(2 * at + 1)] = 0.2;
  const std::string in = dir.Write("clicks.wav", vtest::WavFile(32, 2, 48000, clicks, true));
  Audio input;
  ASSERT_TRUE(ReadWav(in, &input));

  const std::string session = dir.MakeDir("session");
  std::vector<uint8_t> alone;
  {
    Host host(Plugin(lv2ports::kStereoURI), 48000);
    ASSERT_TRUE(host.Ok());
    host.SendFile(2, third);
    host.Settle();
    alone = host.Chunk();
    host.SendFile(0, first);
    host.Settle();
    ASSERT_TRUE(host.SaveState(session));
  }
  ASSERT_EQ(std::remove(first.c_str()), 0);
  ASSERT_EQ(mkfifo(first.c_str(), 0644), 0);

  const std::string state = dir.File("alone.chunk");
  WriteBytes(state, alone);
  const std::string expectedPath = dir.File("cli.wav");
  const lv2test::Run cli = Vorlane({"render", in, expectedPath, "--state", state});
  ASSERT_EQ(cli.status, 0) << cli.err;
  Audio expected;
  ASSERT_TRUE(ReadWav(expectedPath, &expected));

  const std::string out = dir.File("jalv.wav");
  int64_t bad = -1;
  std::string console;
  for (int attempt = 0; attempt < 5 && bad != 0; ++attempt)
  {
    const lv2test::Run jalv = Program("bash", {kScript, in, out, lv2ports::kStereoURI, "-l", session},
                                      {"LV2_PATH=" VORLANE_LV2_DIR, "PERIOD=256"});
    ASSERT_EQ(jalv.status, 0) << jalv.out << jalv.err;
    Audio got;
    ASSERT_TRUE(ReadWav(out, &got));
    ASSERT_EQ(got.Frames(), input.Frames());
    bad = Mismatches(got, expected, input.Frames());
    const std::vector<uint8_t> log = ReadBytes(out + ".jalv.log");
    console.assign(log.begin(), log.end());
  }
  EXPECT_EQ(bad, 0);
  EXPECT_GT(FirstSound(expected), 0);
  const std::string line = "Vorlane: slot 1 is off: its file " + first + " is not a regular file\n";
  const size_t at = console.find(line);
  EXPECT_NE(at, std::string::npos) << console;
  EXPECT_EQ(console.find("Vorlane", at + line.size()), std::string::npos) << console;
  EXPECT_EQ(console.find("Vorlane"), at) << console;
}
