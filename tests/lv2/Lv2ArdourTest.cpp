// The stereo plug-in in Ardour, a host nobody here wrote, headless (ardour7-lua, the Dummy
// backend): a session with a track holding Vorlane, a slot file given through an LV2 preset made
// by `vorlane lv2-preset` (Ardour's Lua cannot set a file parameter), a control value set by the
// session, an export, and the session saved again and exported once more. Ardour compensates
// the reported latency, so its export lines up with the input: it equals `vorlane render` with
// the same state and settings, m + 1 samples earlier, sample for sample but for the FFT's
// rounding noise (around 1e-18), which another process's plans and float modes make otherwise.

#include "lv2/Lv2Fixtures.h"
#include "lv2/Lv2Host.h"

#include <cmath>
#include <string>
#include <vector>

using namespace lv2test;

namespace {

const char kScript[] = VORLANE_SOURCE_DIR "/tests/lv2/hosts/ardour_render.sh";

} // namespace

TEST(Lv2Ardour, SessionWithAPresetExportsWhatVorlaneRenders)
{
  if (Program("ardour7-lua", {"--version"}).status == 127)
    FAIL() << "ardour7-lua is missing: run tools/install-deps.sh (ardour)";
  vtest::TempDir dir;
  std::vector<double> spikes(400, 0.0);
  spikes[0] = 1.0;
  spikes[100] = -0.5;
  spikes[300] = 0.25;
  const std::string ir = dir.Write("spikes.wav", vtest::WavFile(32, 1, 48000, spikes, true));
  // 2 s of stereo clicks at the session's rate.
  std::vector<double> clicks(size_t(2 * 96000), 0.0);
  const int64_t at[] = {14400, 30000, 50000, 70000};
  const double amp[] = {0.25, -0.15, 0.2, 0.3};
  for (int k = 0; k < 4; ++k)
  {
    clicks[size_t(2 * at[k])] = amp[k];
    clicks[size_t(2 * at[k] + 1)] = amp[k] / 2;
  }
  const std::string in = dir.Write("clicks.wav", vtest::WavFile(32, 2, 48000, clicks, true));

  // Ardour's controls are in the editor's units, as --set takes them too: dB and per cent.
  // The preset: slot 1's file and Latency 256, from a state the command line saved.
  const std::string state = dir.File("s.chunk");
  const lv2test::Run saved = Vorlane({"render", in, dir.File("x.wav"), "--ir", "1=" + ir,
                                      "--set", "Latency=2", "--save-state", state});
  ASSERT_EQ(saved.status, 0) << saved.err;
  const std::string presets = dir.MakeDir("presets");
  const lv2test::Run preset = Vorlane({"lv2-preset", state, presets + "/Spikes.preset.lv2",
                                       "--name", "Spikes"});
  ASSERT_EQ(preset.status, 0) << preset.err;

  const lv2test::Run cli = Vorlane({"render", in, dir.File("cli.wav"), "--state", state, "--set",
                                    "Volume 1=-2dB", "--set", "PAN 1=40%L"});
  ASSERT_EQ(cli.status, 0) << cli.err;
  Audio expected;
  ASSERT_TRUE(ReadWav(dir.File("cli.wav"), &expected));

  const std::string out = dir.File("ardour.wav"), resaved = dir.File("resaved.wav");
  const lv2test::Run ardour = Program(
    "bash", {kScript, in, out, std::string(lv2ports::kStereoURI) + "|Spikes|volume1=-2,pan1=-40",
             resaved},
    {"LV2_PATH=" VORLANE_LV2_DIR ":" + presets});
  ASSERT_EQ(ardour.status, 0) << ardour.out << ardour.err;
  // Ardour read the latency port (m + 1 for Latency 256) and compensated it.
  EXPECT_NE(ardour.err.find("plugins: Vorlane=257"), std::string::npos) << ardour.err;

  const int64_t latency = 257;
  for (const std::string& path : {out, resaved})
  {
    SCOPED_TRACE(path);
    Audio got;
    ASSERT_TRUE(ReadWav(path, &got));
    ASSERT_EQ(got.channels, 2);
    ASSERT_EQ(got.Frames(), 96000);
    int64_t differ = 0, sounding = 0;
    for (int64_t f = 0; f < got.Frames(); ++f)
      for (int c = 0; c < 2; ++c)
      {
        const float g = got.samples[size_t(2 * f + c)];
        differ += std::fabs(g - expected.samples[size_t(2 * (f + latency) + c)]) > 1e-6f;
        sounding += std::fabs(g) > 1e-6f;
      }
    EXPECT_EQ(differ, 0);
    // Three spikes per click on each side, at the clicks' own frames.
    EXPECT_EQ(sounding, 4 * 3 * 2);
    EXPECT_NE(got.samples[size_t(2 * at[0])], 0.0f);
  }
}
