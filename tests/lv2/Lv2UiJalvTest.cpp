// The plug-in's own UI in jalv.gtk3, a host nobody here wrote (suil embeds the X11 UI), on a
// virtual X server: the window shows exactly what `vorlane editor --screenshot` draws; clicks,
// drags and the wheel change the plug-in's ports as they change the processor's own editor, and
// the values the processor sets itself reach jalv's ports, as the saved state shows.

#include "params/ParamUnits.h"
#include "editor/EditorLayout.h"
#include "framework/ByteChunk.h"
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

namespace {

// One user action, as xdotool performs it in jalv's window and as the same events reach the
// processor's own editor.
struct Action
{
  const char* what;
  int param;
  enum Kind { Drag, Click, Wheel } kind;
  int amount; // Drag: pixels up; Wheel: steps up
};

std::string XdotoolLine(const Action& a)
{
  int x = 0, y = 0;
  ControlCentre(a.param, &x, &y);
  const std::string at = "mousemove " + std::to_string(x) + " " + std::to_string(y);
  switch (a.kind)
  {
    case Action::Drag:
      return at + " mousedown 1 mousemove " + std::to_string(x) + " " +
             std::to_string(y - a.amount) + " mouseup 1";
    case Action::Click:
      // Press and release within a millisecond, inside one of the host's cycles.
      return at + " click 1";
    case Action::Wheel:
      return at + " click --repeat " + std::to_string(a.amount) + " --delay 100 4";
  }
  return at;
}

void Perform(IGraphics* gui, const Action& a)
{
  int x = 0, y = 0;
  ControlCentre(a.param, &x, &y);
  y -= 25; // the editor's own coordinates
  const IMouseMod left(true, false);
  switch (a.kind)
  {
    case Action::Drag:
      gui->OnMouseDown(x, y, left);
      gui->OnMouseDrag(x, y - a.amount, left);
      gui->OnMouseUp(x, y - a.amount, left);
      break;
    case Action::Click:
      gui->OnMouseDown(x, y, left);
      gui->OnMouseUp(x, y, left);
      break;
    case Action::Wheel:
      for (int i = 0; i < a.amount; ++i)
        gui->OnMouseWheel(x, y, IMouseMod(), 1);
      break;
  }
}

} // namespace

// A session whose slot 1 has a file the host's port does not show switched on (it was chosen
// through the file parameter, and the processor switched the slot on itself): in jalv.gtk3 the
// UI puts the processor's value on the port; then a knob dragged, a knob's wheel, a switch, the
// slot's Next button and Link 1&2 clicked change the ports as the same events change the
// processor's own editor, and after the link slot 2's ports hold what it copied. jalv saves its
// ports, so its saved state holds every value as the processor does.
TEST(Lv2UiJalv, ClicksOnKnobsASwitchNextAndLinkChangeThePortsAsInTheProcessorsEditor)
{
  for (const char* tool : {"jalv.gtk3", "Xvfb", "xdotool", "xwd", "compare"})
    if (Program("sh", {"-c", std::string("command -v ") + tool}).status != 0)
      FAIL() << tool << " is missing: run tools/install-deps.sh";
  vtest::TempDir dir;
  const Material m(dir);
  const std::string session = dir.MakeDir("session");
  std::vector<uint8_t> chunk;
  {
    Host host(Plugin(lv2ports::kStereoURI), 44100);
    ASSERT_TRUE(host.Ok());
    host.SendFile(0, m.ir[1]);
    host.SetParam(kVolume1, 0.5f);
    host.Settle();
    ASSERT_EQ(host.Param(kBypass1), 0.0f) << "the host's port shows the slot off";
    chunk = host.Chunk();
    ASSERT_TRUE(host.SaveState(session));
  }

  const std::vector<Action> actions = {
    {"Volume 1 dragged up", kVolume1, Action::Drag, 30},
    {"Pan 3 wheeled", kPan3, Action::Wheel, 3},
    {"Phase 2 switched", kPhase2, Action::Click, 0},
    {"Next of slot 1", kNext1, Action::Click, 0},
    {"Link 1&2", kLink12, Action::Click, 0},
  };
  // The processor with the same state and its own editor: what the window must show before and
  // after, and the values the ports must hold.
  std::unique_ptr<::Vorlane> plug(MakePlug());
  plug->HostActivate(44100, 0);
  plug->HostInitialize();
  ByteChunk state(chunk.data(), int(chunk.size()));
  ASSERT_GT(plug->HostSetState(&state), 0);
  plug->AttachGraphics(BuildEditor(plug.get()));
  const std::string before = dir.Path() + "/before.png";
  const std::string after = dir.Path() + "/after.png";
  plug->GetGUI()->DrawAll();
  ASSERT_TRUE(plug->GetGUI()->WritePNG(before.c_str()));
  std::string lines;
  for (const Action& a : actions)
  {
    Perform(plug->GetGUI(), a);
    lines += XdotoolLine(a) + "\n";
  }
  plug->GetGUI()->DrawAll();
  ASSERT_TRUE(plug->GetGUI()->WritePNG(after.c_str()));
  ASSERT_EQ(plug->SelectedFile(1), plug->SelectedFile(0)) << "the link shares slot 1's file";
  ASSERT_NE(plug->SelectedFile(0), m.ir[1]) << "Next stepped";

  const std::string out = dir.Path() + "/run";
  const lv2test::Run run = Program("bash", {kJalvUiScript, out, lv2ports::kStereoURI, before, after},
                                   {"LV2_PATH=" VORLANE_LV2_DIR, "JALV_ARGS=-l " + session,
                                    "UI_ACTIONS=" + lines});
  ASSERT_EQ(0, run.status) << run.out << run.err;
  const std::string saved = out + "/state/state.ttl";
  for (int p = kNumSlots; p < kNumParams; ++p)
  {
    if (lv2ports::KindOfParam(p) == lv2ports::PortKind::Trigger)
      continue;
    EXPECT_EQ(float(SavedPortValue(saved, lv2ports::SymbolOfParam(p))),
              ToPortValue(p, plug->GetParam(p)->Value()))
      << GetParamSpec(p).identifier;
  }
  EXPECT_EQ(1.0, SavedPortValue(saved, "bypass1")) << "the processor's own switch, on the port";
  EXPECT_EQ(1.0, SavedPortValue(saved, "bypass2"));
  EXPECT_EQ(SavedPortValue(saved, "volume1"), SavedPortValue(saved, "volume2"));
  EXPECT_EQ(ToPortValue(kPan2, 1.0), SavedPortValue(saved, "pan2"));
}
