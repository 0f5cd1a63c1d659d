// A file chosen through the UI's file button in jalv.gtk3 on a virtual X server, in a real zenity
// dialog or the desktop portal's, driven by the keyboard, or in the list the editor draws itself: the plug-in loads it
// into the slot, the editor shows it as the command line's editor shows the same state, and the
// session jalv saves holds the file and the slot switched on.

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

namespace {

bool Installed(const char* tool)
{
  return Program("sh", {"-c", std::string("command -v ") + tool}).status == 0;
}

// The editor before, and once slot 1 holds ir: the state of our own host after the same
// patch:Set, drawn by the command line.
void References(const vtest::TempDir& dir, const std::string& ir, std::string* before, std::string* after)
{
  *before = dir.Path() + "/before.png";
  ASSERT_EQ(0, lv2test::Vorlane({"editor", "--screenshot", *before}).status);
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
  *after = dir.Path() + "/after.png";
  const lv2test::Run ref = lv2test::Vorlane({"editor", "--screenshot", *after, "--state", state});
  ASSERT_EQ(0, ref.status) << ref.err;
  ASSERT_NE(0, Program("cmp", {"-s", *before, *after}).status) << "the choice must show";
}

// The press on slot 1's file button, as an xdotool line.
std::string PressFileButton()
{
  int x = 0, y = 0;
  ControlCentre(kFileSelector1, &x, &y);
  return "mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1\n";
}

// The session jalv saved holds ir for slot 1 and the slot on.
void ExpectSaved(const std::string& out, const std::string& ir)
{
  const std::string saved = out + "/state/state.ttl";
  EXPECT_EQ(1.0, SavedPortValue(saved, "bypass1")) << "the slot is on";
  EXPECT_EQ(0.0, SavedPortValue(saved, "bypass2"));
  std::ifstream f(saved);
  std::stringstream text;
  text << f.rdbuf();
  EXPECT_NE(std::string::npos, text.str().find(lv2ports::FileURI(0))) << text.str();
  // jalv keeps the file beside the state, as a link to the one chosen.
  bool linked = false;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(out + "/state", ec))
    if (std::filesystem::equivalent(e.path(), ir, ec))
      linked = true;
  EXPECT_TRUE(linked) << "no file in the saved state is the chosen one";
}

// The desktop's file chooser (a GTK one in both cases): the file button, then ctrl+L for a typed
// location, the path, Return.
void ChooseInDesktopDialog(const std::vector<std::string>& env)
{
  vtest::TempDir dir;
  const std::string irs = dir.MakeDir("room tones");
  const std::string ir = irs + "/small hall.wav";
  ASSERT_EQ(0, std::system(("sox -n -r 44100 -b 24 '" + ir +
                            "' synth 0.02 pinknoise fade 0 0.02 0.02 gain -3").c_str()));
  std::string before, after;
  References(dir, ir, &before, &after);
  const std::string actions = PressFileButton() +
                              "focus-window Open an impulse response\n"
                              "key ctrl+l\n"
                              "type --delay 20 '" + ir + "'\n"
                              "key Return\n";
  const std::string out = dir.Path() + "/session";
  std::vector<std::string> all = {"LV2_PATH=" VORLANE_LV2_DIR, "UI_ACTIONS=" + actions,
                                  "HOME=" + dir.Path(), "NO_AT_BRIDGE=1"};
  all.insert(all.end(), env.begin(), env.end());
  const lv2test::Run run = Program("bash", {kJalvUiScript, out, lv2ports::kStereoURI, before, after}, all);
  ASSERT_EQ(0, run.status) << run.out << run.err;
  ExpectSaved(out, ir);
}

} // namespace

TEST(Lv2UiDialogJalv, AFileChosenInZenityLoadsIntoTheSlotAndTheSavedSessionKeepsIt)
{
  for (const char* tool : {"jalv.gtk3", "Xvfb", "xdotool", "xwd", "compare", "zenity"})
    if (!Installed(tool))
      FAIL() << tool << " is missing: run tools/install-deps.sh";
  ChooseInDesktopDialog({"VORLANE_FILE_DIALOG=zenity"});
}

// The desktop portal on a session bus of the script's own, answering through its GTK back end;
// with the portal forced, a call that failed would bring up the drawn list, and no dialog of
// that title.
TEST(Lv2UiDialogJalv, AFileChosenThroughTheDesktopPortalLoadsIntoTheSlot)
{
  for (const char* tool : {"jalv.gtk3", "Xvfb", "xdotool", "xwd", "compare", "dbus-daemon",
                           "dbus-send", "/usr/libexec/xdg-desktop-portal",
                           "/usr/libexec/xdg-desktop-portal-gtk"})
    if (!Installed(tool))
      FAIL() << tool << " is missing: run tools/install-deps.sh";
  ChooseInDesktopDialog({"VORLANE_FILE_DIALOG=portal", "UI_PORTAL=1"});
}

// The drawn list gets the keys inside the host's window: Down to the file, Return opens it, and
// the list leaves the editor as the reference shows it.
TEST(Lv2UiDialogJalv, AFileChosenByKeyInTheDrawnListLoadsIntoTheSlot)
{
  for (const char* tool : {"jalv.gtk3", "Xvfb", "xdotool", "xwd", "compare"})
    if (!Installed(tool))
      FAIL() << tool << " is missing: run tools/install-deps.sh";
  vtest::TempDir dir;
  const std::string home = dir.MakeDir("home");
  const std::string ir = home + "/small hall.wav";
  ASSERT_EQ(0, std::system(("sox -n -r 44100 -b 16 '" + ir + "' synth 0.02 sine 200 gain -3").c_str()));
  std::string before, after;
  References(dir, ir, &before, &after);
  // The list starts in the home folder (there is no Music folder): the parent line, then the file.
  const std::string actions = PressFileButton() + "key Down\nkey Return\n";
  const std::string out = dir.Path() + "/session";
  const lv2test::Run run =
    Program("bash", {kJalvUiScript, out, lv2ports::kStereoURI, before, after},
            {"LV2_PATH=" VORLANE_LV2_DIR, "UI_ACTIONS=" + actions, "VORLANE_FILE_DIALOG=list",
             "HOME=" + home});
  ASSERT_EQ(0, run.status) << run.out << run.err;
  ExpectSaved(out, ir);
}
