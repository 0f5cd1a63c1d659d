// The plug-in's own UI in jalv.gtk3, a host nobody here wrote (suil embeds the X11 UI), on a
// virtual X server: the window shows exactly what `vorlane editor --screenshot` draws, and a
// click on a switch changes the plug-in's port, as the saved state shows.

#include "editor/EditorLayout.h"
#include "framework/IGraphics.h"
#include "lv2/Lv2Fixtures.h"
#include "lv2/Lv2Host.h"
#include "lv2/Lv2Ports.h"
#include "lv2/UiJalv.h"
#include "shell/Vorlane.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

using namespace lv2test;

TEST(Lv2UiJalv, TheEditorOpensInJalvLooksAsTheScreenshotAndASwitchClickReachesThePort)
{
  for (const char* tool : {"jalv.gtk3", "Xvfb", "xdotool", "xwd", "compare"})
    if (Program("sh", {"-c", std::string("command -v ") + tool}).status != 0)
      FAIL() << tool << " is missing: run tools/install-deps.sh";
  vtest::TempDir dir;
  const std::string before = dir.Path() + "/before.png";
  const std::string after = dir.Path() + "/after.png";
  const lv2test::Run refBefore = lv2test::Vorlane({"editor", "--screenshot", before});
  ASSERT_EQ(0, refBefore.status) << refBefore.err;
  const lv2test::Run refAfter = lv2test::Vorlane({"editor", "--screenshot", after, "--set", "kPhase1=1"});
  ASSERT_EQ(0, refAfter.status) << refAfter.err;
  ASSERT_NE(0, Program("cmp", {"-s", before, after}).status) << "the click must show";

  int x = 0, y = 0;
  ControlCentre(kPhase1, &x, &y);
  const std::string actions = "mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1";
  const std::string out = dir.Path() + "/session";
  const lv2test::Run run = Program("bash", {kJalvUiScript, out, lv2ports::kStereoURI, before, after},
                          {"LV2_PATH=" VORLANE_LV2_DIR, "UI_ACTIONS=" + actions});
  ASSERT_EQ(0, run.status) << run.out << run.err;
  EXPECT_EQ(1.0, SavedPortValue(out + "/state/state.ttl", "phase1"));
  EXPECT_EQ(0.0, SavedPortValue(out + "/state/state.ttl", "phase2")) << "only the switch clicked";
}

// A session saved by a host, restored by jalv: the UI asks the plug-in for its files and shows
// them, with the port values jalv restores, as the command line's editor shows the same state.
TEST(Lv2UiJalv, ARestoredSessionShowsItsFilesAndValuesAsTheScreenshot)
{
  for (const char* tool : {"jalv.gtk3", "Xvfb", "xdotool", "xwd", "compare"})
    if (Program("sh", {"-c", std::string("command -v ") + tool}).status != 0)
      FAIL() << tool << " is missing: run tools/install-deps.sh";
  vtest::TempDir dir;
  const std::string irs = dir.MakeDir("a folder of impulse responses");
  const std::string ir = irs + "/small room.wav";
  ASSERT_TRUE(vtest::WriteFileBytes(ir, vtest::WavFile(16, 1, 44100, {0.5, 0.25, 0.1})));
  const std::string session = dir.MakeDir("session");
  std::vector<uint8_t> chunk;
  {
    Host host(Plugin(lv2ports::kStereoURI), 44100);
    ASSERT_TRUE(host.Ok());
    host.SendFile(0, ir);
    host.SendFile(3, ir);
    host.SetParam(kBypass1, 1.0f);
    host.SetParam(kBypass4, 1.0f);
    host.SetParam(kVolume1, 0.8f);
    host.SetParam(kPan4, 0.2f);
    host.SetParam(kDelay4, 0.5f);
    host.SetParam(kLatency, 2);
    host.Settle();
    chunk = host.Chunk();
    ASSERT_TRUE(host.SaveState(session));
  }
  const std::string state = dir.File("session.chunk");
  WriteBytes(state, chunk);
  const std::string expected = dir.Path() + "/expected.png";
  const lv2test::Run ref = lv2test::Vorlane({"editor", "--screenshot", expected, "--state", state});
  ASSERT_EQ(0, ref.status) << ref.err;
  const std::string blank = dir.Path() + "/default.png";
  ASSERT_EQ(0, lv2test::Vorlane({"editor", "--screenshot", blank}).status);
  ASSERT_NE(0, Program("cmp", {"-s", blank, expected}).status) << "the session must show";

  const std::string out = dir.Path() + "/run";
  const lv2test::Run run = Program("bash", {kJalvUiScript, out, lv2ports::kStereoURI, expected, expected},
                                   {"LV2_PATH=" VORLANE_LV2_DIR, "JALV_ARGS=-l " + session});
  ASSERT_EQ(0, run.status) << run.out << run.err;
}
