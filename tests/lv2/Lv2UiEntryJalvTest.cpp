// Typing a value into the UI in jalv.gtk3 on a virtual X server: a double-click on a knob's value
// opens the field, keys typed there reach the plug-in's port when the user accepts, and the
// window then shows what `vorlane editor --screenshot --set` draws. Keys reach the field both
// ways they can in that host: straight from the server while the UI's window has the input focus
// (which the field takes), and forwarded by suil's GTK wrapper while jalv's window has it.
// Escape, and a press outside the field, leave every value as it was.

#include "params/ParamUnits.h"
#include "lv2/Lv2Fixtures.h"
#include "lv2/Lv2Ports.h"
#include "lv2/UiJalv.h"

#include <string>
#include <vector>

using namespace lv2test;

namespace {

void RequireTools()
{
  for (const char* tool : {"jalv.gtk3", "Xvfb", "xdotool", "xwd", "compare"})
    if (Program("sh", {"-c", std::string("command -v ") + tool}).status != 0)
      FAIL() << tool << " is missing: run tools/install-deps.sh";
}

// xdotool lines: a double-click on the value of paramIdx, which opens its field.
std::string DoubleClickValue(int paramIdx)
{
  int x = 0, y = 0;
  ValueCentre(paramIdx, &x, &y);
  return "mousemove " + std::to_string(x) + " " + std::to_string(y) +
         " click --repeat 2 --delay 80 1\n";
}

std::string ClickControl(int paramIdx)
{
  int x = 0, y = 0;
  ControlCentre(paramIdx, &x, &y);
  return "mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1\n";
}

} // namespace

TEST(Lv2UiEntryJalv, AValueTypedIntoTheFieldReachesThePortAndShowsAsTheScreenshot)
{
  RequireTools();
  vtest::TempDir dir;
  const std::string before = dir.Path() + "/before.png";
  const std::string after = dir.Path() + "/after.png";
  ASSERT_EQ(0, lv2test::Vorlane({"editor", "--screenshot", before}).status);
  const lv2test::Run ref = lv2test::Vorlane(
    {"editor", "--screenshot", after, "--set", "kVolume2=0.73", "--set", "kOutput=0.2"});
  ASSERT_EQ(0, ref.status) << ref.err;

  // The pointer leaves the editor before each value is typed, so no key finds the UI's window
  // by the pointer. Volume 2 with the UI's window holding the input focus, as the field takes it;
  // the output with jalv's window holding it, so only suil's forwarding brings the keys.
  const std::string actions = DoubleClickValue(kVolume2) + "mousemove 700 800\n" +
                              "type --delay 40 0.73\n" + "key Return\n" +
                              DoubleClickValue(kOutput) + "windowfocus $WIN\n" +
                              "mousemove 700 800\n" + "type --delay 40 .2\n" + "key KP_Enter\n";
  const std::string out = dir.Path() + "/session";
  const lv2test::Run run =
    Program("bash", {kJalvUiScript, out, lv2ports::kStereoURI, before, after},
            {"LV2_PATH=" VORLANE_LV2_DIR, "UI_ACTIONS=" + actions});
  ASSERT_EQ(0, run.status) << run.out << run.err;
  const std::string state = out + "/state/state.ttl";
  // The ports hold dB; the fields took the processor's values.
  EXPECT_FLOAT_EQ(ToPortValue(kVolume2, 0.73), static_cast<float>(SavedPortValue(state, "volume2")));
  EXPECT_FLOAT_EQ(ToPortValue(kOutput, 0.2), static_cast<float>(SavedPortValue(state, "output")));
  EXPECT_FLOAT_EQ(ToPortValue(kVolume1, 0.5), static_cast<float>(SavedPortValue(state, "volume1")))
    << "only the fields typed in";
}

TEST(Lv2UiEntryJalv, EscapeAndAPressOutsideTheFieldLeaveTheValuesAlone)
{
  RequireTools();
  vtest::TempDir dir;
  const std::string before = dir.Path() + "/before.png";
  ASSERT_EQ(0, lv2test::Vorlane({"editor", "--screenshot", before}).status);

  // The press that cancels the second field lands on a switch, which must not move.
  const std::string actions = DoubleClickValue(kVolume2) + "type --delay 40 0.9\n" +
                              "key Escape\n" + DoubleClickValue(kVolume3) +
                              "type --delay 40 0.2\n" + ClickControl(kPhase1);
  const std::string out = dir.Path() + "/session";
  const lv2test::Run run =
    Program("bash", {kJalvUiScript, out, lv2ports::kStereoURI, before, before},
            {"LV2_PATH=" VORLANE_LV2_DIR, "UI_ACTIONS=" + actions});
  ASSERT_EQ(0, run.status) << run.out << run.err;
  const std::string state = out + "/state/state.ttl";
  EXPECT_FLOAT_EQ(ToPortValue(kVolume2, 0.5), static_cast<float>(SavedPortValue(state, "volume2")));
  EXPECT_FLOAT_EQ(ToPortValue(kVolume3, 0.5), static_cast<float>(SavedPortValue(state, "volume3")));
  EXPECT_EQ(0.0, SavedPortValue(state, "phase1"));
}
