// The stereo plug-in in Ardour, a host nobody here wrote, headless (ardour7-lua, the Dummy
// backend): a session with a track holding Vorlane, a slot file given through an LV2 preset made
// by `vorlane lv2-preset` (Ardour's Lua cannot set a file parameter), a control value set by the
// session, an export, and the session saved again and exported once more. Ardour compensates
// the reported latency, so its export lines up with the input: it equals `vorlane render` with
// the same state and settings, m + 1 samples earlier, sample for sample but for the FFT's
// rounding noise (around 1e-18), which another process's plans and float modes make otherwise.

#include "lv2/Lv2Fixtures.h"
#include "lv2/Lv2Host.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using namespace lv2test;

namespace {

const char kScript[] = VORLANE_SOURCE_DIR "/tests/lv2/hosts/ardour_render.sh";
const char kTagsScript[] = VORLANE_SOURCE_DIR "/tests/lv2/hosts/ardour_tags.lua";

std::string Lower(std::string s)
{
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The value of attribute name="..." in one line of Ardour's XML, empty when it has none.
std::string Attribute(const std::string& line, const std::string& name)
{
  const std::string key = " " + name + "=\"";
  const size_t at = line.find(key);
  if (at == std::string::npos)
    return {};
  const size_t from = at + key.size();
  return line.substr(from, line.find('"', from) - from);
}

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

// Ardour's plug-in selector finds a plug-in by a word of its name or of its tags; a plug-in that
// no tag file of Ardour's names is tagged with its class's label. People looking for an IR
// loader type these words, and each finds both plug-ins.
TEST(Lv2Ardour, TheSelectorsSearchWordsFindBothPlugins)
{
  if (Program("ardour7-lua", {"--version"}).status == 127)
    FAIL() << "ardour7-lua is missing: run tools/install-deps.sh (ardour)";
  vtest::TempDir dir;
  const std::string config = dir.MakeDir("config/ardour7");
  const lv2test::Run ardour =
    Program("ardour7-lua", {kTagsScript, dir.File("session")},
            {"LV2_PATH=" VORLANE_LV2_DIR, "XDG_CONFIG_HOME=" + dir.File("config")});
  ASSERT_EQ(ardour.status, 0) << ardour.out << ardour.err;

  std::string names[2], categories[2], tags[2], tagFile;
  const std::string uris[2] = {lv2ports::kMonoURI, lv2ports::kStereoURI};
  std::istringstream lines(ardour.out);
  for (std::string line; std::getline(lines, line);)
  {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string x; std::getline(fields, x, '\t');)
      f.push_back(x);
    if (f.size() == 2 && f[0] == "tags")
      tagFile = f[1];
    for (int k = 0; k < 2; ++k)
      if (f.size() == 4 && f[0] == "plugin" && f[1] == uris[k])
      {
        names[k] = f[2];
        categories[k] = f[3];
      }
  }
  ASSERT_FALSE(tagFile.empty()) << ardour.out;
  const vtest::Bytes bytes = vtest::ReadFileBytes(tagFile);
  std::istringstream xml(std::string(bytes.begin(), bytes.end()));
  for (std::string line; std::getline(xml, line);)
    for (int k = 0; k < 2; ++k)
      if (Attribute(line, "id") == uris[k])
        tags[k] = Attribute(line, "tags");

  for (int k = 0; k < 2; ++k)
  {
    SCOPED_TRACE(uris[k]);
    EXPECT_EQ(names[k], k ? "Vorlane" : "Vorlane Mono");
    EXPECT_EQ(categories[k], "Cabinet simulator, IR convolution (impulse responses)");
    ASSERT_FALSE(tags[k].empty()) << "Ardour lists no tags for it";
    const std::string searched = Lower(names[k] + " " + tags[k]);
    for (const char* word : {"impulse", "cabinet", "IR", "convolution", "vorlane"})
      EXPECT_NE(searched.find(Lower(word)), std::string::npos) << word << " in " << searched;
  }
}
