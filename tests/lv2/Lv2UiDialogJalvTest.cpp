// A file chosen through the UI's file button in jalv.gtk3 on a virtual X server, in a real zenity
// dialog driven by the keyboard: the plug-in loads it into the slot, the editor shows it as the
// command line's editor shows the same state, and the session jalv saves holds the file and the
// slot switched on.

#include "lv2/Lv2Fixtures.h"
#include "lv2/Lv2Host.h"
#include "lv2/Lv2Ports.h"
#include "lv2/UiJalv.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using namespace lv2test;

TEST(Lv2UiDialogJalv, AFileChosenInZenityLoadsIntoTheSlotAndTheSavedSessionKeepsIt)
{
  for (const char* tool : {"jalv.gtk3", "Xvfb", "xdotool", "xwd", "compare", "zenity"})
    if (Program("sh", {"-c", std::string("command -v ") + tool}).status != 0)
      FAIL() << tool << " is missing: run tools/install-deps.sh";
  vtest::TempDir dir;
  const std::string irs = dir.MakeDir("room tones");
  const std::string ir = irs + "/small hall.wav";
  ASSERT_EQ(0, std::system(("sox -n -r 44100 -b 24 '" + ir + "' synth 0.02 pinknoise fade 0 0.02 0.02 gain -3").c_str()));

  // What the editor shows once the slot holds the file: the state of our own host after the
  // same patch:Set, drawn by the command line.
  const std::string before = dir.Path() + "/before.png";
  ASSERT_EQ(0, lv2test::Vorlane({"editor", "--screenshot", before}).status);
  std::vector<uint8_t> chunk;
  {
    Host host(Plugin(lv2ports::kStereoURI), 44100);
    ASSERT_TRUE(host.Ok());
    host.SendFile(0, ir);
    host.Settle();
    chunk = host.Chunk();
  }
  const std::string state = dir.File("chosen.chunk");
  WriteBytes(state, chunk);
  const std::string after = dir.Path() + "/after.png";
  const lv2test::Run ref = lv2test::Vorlane({"editor", "--screenshot", after, "--state", state});
  ASSERT_EQ(0, ref.status) << ref.err;
  ASSERT_NE(0, Program("cmp", {"-s", before, after}).status) << "the choice must show";

  // The file button, then the dialog: ctrl+L for a typed location, the path, Return.
  int x = 0, y = 0;
  ControlCentre(kFileSelector1, &x, &y);
  const std::string actions = "mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1\n"
                              "focus-window Open an impulse response\n"
                              "key ctrl+l\n"
                              "type --delay 20 '" + ir + "'\n"
                              "key Return\n";
  const std::string out = dir.Path() + "/session";
  const lv2test::Run run =
    Program("bash", {kJalvUiScript, out, lv2ports::kStereoURI, before, after},
            {"LV2_PATH=" VORLANE_LV2_DIR, "UI_ACTIONS=" + actions, "VORLANE_FILE_DIALOG=zenity",
             "HOME=" + dir.Path(), "NO_AT_BRIDGE=1"});
  ASSERT_EQ(0, run.status) << run.out << run.err;

  const std::string saved = out + "/state/state.ttl";
  EXPECT_EQ(1.0, SavedPortValue(saved, "bypass1")) << "the slot is on";
  EXPECT_EQ(0.0, SavedPortValue(saved, "bypass2"));
  // jalv keeps the file beside the state, as a link to the one chosen.
  std::ifstream f(saved);
  std::stringstream text;
  text << f.rdbuf();
  EXPECT_NE(std::string::npos, text.str().find(lv2ports::FileURI(0))) << text.str();
  bool linked = false;
  for (const auto& e : std::filesystem::directory_iterator(out + "/state"))
  {
    std::error_code ec;
    if (std::filesystem::equivalent(e.path(), ir, ec))
      linked = true;
  }
  EXPECT_TRUE(linked) << "no file in the saved state is the chosen one";
}
