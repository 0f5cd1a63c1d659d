// The editor inside the LV2 UI against the editor attached to a processor: after the same host
// steps (port values, files) both draw the same canvas and show the same texts and control
// values; and the same clicks send the same changes, as port writes and patch:Set messages in
// the UI and as parameter changes from the processor's editor.

#include "params/ParamUnits.h"
#include "editor/EditorLayout.h"
#include "framework/IGraphics.h"
#include "lv2/Lv2Ports.h"
#include "lv2ui/SinkLog.h"
#include "lv2ui/UiDelegate.h"
#include "shell/Vorlane.h"
#include "support/HostLog.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using lv2ports::ParamOfPort;
using lv2ports::PortOfParam;

using uitest::SinkLog;

// The processor with its editor, opened as a host opens it.
struct PluginSide
{
  explicit PluginSide(double rate) : plug(MakePlug())
  {
    plug->SetHostCallbacks(&log);
    plug->HostSetSampleRate(rate);
    plug->HostInitialize();
    plug->AttachGraphics(BuildEditor(plug.get()));
    gui = plug->GetGUI();
  }
  vtest::HostLog log;
  std::unique_ptr<Vorlane> plug;
  IGraphics* gui = nullptr;
};

// The UI's delegate with its own editor, as the UI module builds them.
struct UiSide
{
  explicit UiSide(double rate) : delegate(&sink, rate), gui(BuildEditor(&delegate))
  {
    delegate.Attach(gui.get());
  }
  ~UiSide() { delegate.Attach(nullptr); }
  SinkLog sink;
  UiDelegate delegate;
  std::unique_ptr<IGraphics> gui;
};

struct Step
{
  int param;
  double value; // in the parameter's units, as a port carries it
};

// Steps of every kind of text and control: knobs, switches, enumerations.
const std::vector<Step> kSteps = {
  {kBypass1, 1.0}, {kDelay1, 0.5},   {kPan2, 0.3},    {kHPF3, 0.2},    {kLPF4, 0.4},
  {kPhase5, 1.0},  {kChannel6, 1.0}, {kVolume1, 0.7}, {kOutput, 0.35}, {kGlobalBypass, 0.0},
  {kLatency, 2.0}, {kSolo3, 1.0},    {kLink34, 1.0},  {kDelay6, 1.0},  {kPan1, 0.8},
  {kHPF2, 0.0005}, {kLPF5, 0.9995},  {kBypass4, 1.0},
};

void ExpectSameView(PluginSide& p, UiSide& u)
{
  for (int line = 0; line < kSlotTextLines; ++line)
    for (int s = 0; s < kNumSlots; ++s)
      EXPECT_EQ(u.delegate.Text(static_cast<TextLine>(line), s),
                p.plug->Text(static_cast<TextLine>(line), s))
        << "line " << line << " slot " << s + 1;
  EXPECT_EQ(u.delegate.Text(TextLine::GlobalBypass), p.plug->Text(TextLine::GlobalBypass));
  EXPECT_EQ(u.delegate.Text(TextLine::Latency), p.plug->Text(TextLine::Latency));
  for (int i = kNumSlots; i < kNumParams; ++i)
    EXPECT_DOUBLE_EQ(u.delegate.EditorControlValue(i), p.plug->GetControlValue(i))
      << GetParamSpec(i).identifier;
  p.gui->DrawAll();
  u.gui->DrawAll();
  EXPECT_TRUE(p.gui->Canvas() == u.gui->Canvas()) << "the canvases differ";
}

class UiSameView : public ::testing::TestWithParam<double>
{
};

TEST_P(UiSameView, PortEventsAndAnnouncedFilesShowWhatTheProcessorShows)
{
  const double rate = GetParam();
  PluginSide p(rate > 0.0 ? rate : 44100.0);
  UiSide u(rate);
  ExpectSameView(p, u); // on opening: the defaults

  for (const Step& step : kSteps)
  {
    // A port carries single precision in its units, to the plug-in as to the UI.
    const float port = ToPortValue(step.param, step.value);
    p.plug->HostSetParameter(step.param, FromPortValue(step.param, port));
    u.delegate.PortEvent(PortOfParam(step.param), port);
  }
  ExpectSameView(p, u);

  // A file in a folder with a long path, and one in a short one; the plug-in announces each.
  vtest::TempDir dir;
  const std::string deep = dir.Path() + "/a folder whose name is long enough to be cut short/and deeper";
  ASSERT_EQ(0, system(("mkdir -p '" + deep + "'").c_str()));
  const std::string first = deep + "/a room.wav";
  const std::string second = dir.Write("hall.wav", vtest::WavFile(16, 2, 44100, {0.5, 0.25, 0.1, 0.0}));
  ASSERT_TRUE(vtest::WriteFileBytes(first, vtest::WavFile(24, 1, 48000, {0.9, -0.3})));
  p.plug->HostChooseFile(kFileSelector1, first);
  p.plug->HostChooseFile(kFileSelector4, second);
  u.delegate.FileAnnounced(0, first);
  u.delegate.FileAnnounced(3, second);
  ASSERT_FALSE(p.plug->Text(TextLine::FileName, 0).empty());
  ExpectSameView(p, u);
}

// 0: a host that gives no rate (the UI takes 44100); 96000 has the longer block.
INSTANTIATE_TEST_SUITE_P(Rates, UiSameView, ::testing::Values(0.0, 44100.0, 48000.0, 96000.0));

// The UI's window repaints only what a change touched, and ends up showing what a full repaint
// shows: after each port event, announced file and mouse gesture.
TEST(UiDrawing, PaintingOnlyWhatChangedEndsAsPaintingEverything)
{
  UiSide u(44100.0);
  vtest::TempDir dir;
  const std::string file = dir.Write("cab.wav", vtest::WavFile(16, 1, 44100, {0.5, 0.25}));
  u.gui->DrawAll();
  EXPECT_TRUE(u.gui->DrawDirty().empty()) << "nothing changed";
  const size_t whole = static_cast<size_t>(u.gui->Width()) * u.gui->Height();
  auto expectPartialIsWhole = [&](const std::string& what) {
    const std::vector<IRECT> rects = u.gui->DrawDirty();
    EXPECT_FALSE(rects.empty()) << what;
    size_t painted = 0;
    for (const IRECT& r : rects)
      painted += static_cast<size_t>(r.W()) * r.H();
    EXPECT_LT(painted, whole / 4) << what << ": only what changed is painted";
    const std::vector<uint8_t> partial = u.gui->Canvas();
    u.gui->DrawAll();
    EXPECT_TRUE(partial == u.gui->Canvas()) << what;
  };
  for (const Step& step : kSteps)
  {
    u.delegate.PortEvent(PortOfParam(step.param), ToPortValue(step.param, step.value));
    expectPartialIsWhole(GetParamSpec(step.param).identifier);
  }
  u.delegate.FileAnnounced(2, file);
  expectPartialIsWhole("an announced file");
  const IRECT knob = u.gui->FindControlForParam(kDelay2)->GetRECT();
  const IMouseMod left(true, false);
  u.gui->OnMouseDown(knob.L + 5, knob.T + 5, left);
  u.gui->OnMouseDrag(knob.L + 5, knob.T - 30, left);
  u.gui->OnMouseUp(knob.L + 5, knob.T - 30, left);
  expectPartialIsWhole("a drag");

  // Something the window drew over the canvas goes when its rectangle is invalidated.
  const std::vector<uint8_t> clean = u.gui->Canvas();
  const IRECT over(100, 100, 180, 140);
  u.gui->DrawIText(IText(), "0000000", over);
  ASSERT_FALSE(clean == u.gui->Canvas());
  u.gui->Invalidate(over);
  EXPECT_EQ(u.gui->DrawDirty(), (std::vector<IRECT>{over}));
  EXPECT_TRUE(clean == u.gui->Canvas());
}

// What the processor's editor told the host, as the port writes the UI should make: every
// change of a parameter that has a port, in order.
std::vector<std::pair<int, float>> AsPortWrites(const PluginSide& p)
{
  std::vector<std::pair<int, float>> out;
  for (const auto& c : p.log.mChanges)
  {
    const int port = PortOfParam(c.first);
    if (port >= 0)
      out.emplace_back(port, ToPortValue(c.first, p.plug->GetParam(c.first)->GetNonNormalized(c.second)));
  }
  return out;
}

// The gestures the processor's editor told the host of, as ui:touch on the ports.
std::vector<std::pair<int, bool>> AsTouches(const PluginSide& p)
{
  std::vector<std::pair<int, bool>> out;
  for (const auto& g : p.log.mGestures)
    if (PortOfParam(g.first) >= 0)
      out.emplace_back(PortOfParam(g.first), g.second);
  return out;
}

struct Gesture
{
  const char* name;
  int param; // the control clicked
  bool doubleClick;
  int dragY; // a drag of this many pixels after the press (0: none)
  int wheel = 0; // wheel steps instead of a press
};

TEST(UiClicks, SendTheChangesTheProcessorsEditorMakes)
{
  const std::vector<Gesture> gestures = {
    {"knob drag", kVolume2, false, -30},   {"knob wheel", kPan3, false, 0, 3},
    {"knob double-click", kVolume2, true, 0}, {"switch", kBypass1, false, 0},
    {"switch again", kBypass1, false, 0},  {"phase switch", kPhase4, false, 0},
    {"Next", kNext1, false, 0},            {"Previous", kPrevious2, false, 0},
    {"link", kLink12, false, 0},           {"solo", kSolo5, false, 0},
    {"latency", kLatency, false, 0},       {"global switch", kGlobalBypass, false, 0},
  };
  const IMouseMod left(true, false);
  for (const Gesture& g : gestures)
  {
    SCOPED_TRACE(g.name);
    PluginSide p(48000.0);
    UiSide u(48000.0);
    IControl* control = p.gui->FindControlForParam(g.param);
    ASSERT_NE(nullptr, control);
    const IRECT r = control->GetRECT();
    const int x = (r.L + r.R) / 2, y = (r.T + r.B) / 2;
    for (IGraphics* gui : {p.gui, u.gui.get()})
    {
      if (g.wheel)
      {
        for (int i = 0; i < g.wheel; ++i)
          gui->OnMouseWheel(x, y, IMouseMod(), -1);
        continue;
      }
      gui->OnMouseDown(x, y, left);
      if (g.dragY)
        gui->OnMouseDrag(x, y + g.dragY, left);
      gui->OnMouseUp(x, y + g.dragY, left);
      if (g.doubleClick)
      {
        gui->OnMouseDblClick(x, y, left);
        gui->OnMouseUp(x, y, left);
      }
    }
    // A button's quick release goes out at the UI's next idle.
    u.delegate.Idle();
    const auto expected = AsPortWrites(p);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(expected, u.sink.writes);
    EXPECT_EQ(AsTouches(p), u.sink.touches);
    EXPECT_TRUE(u.sink.files.empty());
    // Both show the result alike.
    ExpectSameView(p, u);
  }
}

TEST(UiClicks, AnAltClickOnADelayKnobLinesThePairUpAsTheProcessorsEditorDoes)
{
  vtest::TempDir dir;
  vtest::WriteShiftedPair(dir, 48000, 37, true, "near.wav", "far.wav");
  PluginSide p(48000.0);
  UiSide u(48000.0);
  // Slot 4 plays the later IR, slot 3 the earlier: the UI knows them from the announcements.
  p.plug->HostChooseFile(kFileSelector3, dir.File("near.wav"));
  p.plug->HostChooseFile(kFileSelector4, dir.File("far.wav"));
  u.delegate.FileAnnounced(2, dir.File("near.wav"));
  u.delegate.FileAnnounced(3, dir.File("far.wav"));
  p.log.Clear();
  const IRECT r = p.gui->FindControlForParam(kDelay4)->GetRECT();
  const int x = (r.L + r.R) / 2, y = (r.T + r.B) / 2;
  const IMouseMod altClick(true, false, false, false, true);
  for (IGraphics* gui : {p.gui, u.gui.get()})
  {
    gui->OnMouseDown(x, y, altClick);
    gui->OnMouseUp(x, y, altClick);
  }
  const auto expected = AsPortWrites(p);
  ASSERT_EQ(expected.size(), 2u) << "slot 3's Delay and slot 4's Phase";
  EXPECT_EQ(expected, u.sink.writes);
  EXPECT_EQ(AsTouches(p), u.sink.touches);
}

TEST(UiClicks, AKnobDragIsOneTouchAroundItsPortWrites)
{
  UiSide u(48000.0);
  const IRECT r = u.gui->FindControlForParam(kVolume2)->GetRECT();
  const int x = (r.L + r.R) / 2, y = (r.T + r.B) / 2;
  const IMouseMod left(true, false);
  u.gui->OnMouseDown(x, y, left);
  for (int step = 1; step <= 3; ++step)
    u.gui->OnMouseDrag(x, y - 10 * step, left);
  u.gui->OnMouseUp(x, y - 30, left);
  // The press, each step and the release may each write the port; all of it inside one touch.
  const std::string port = std::to_string(PortOfParam(kVolume2));
  ASSERT_GE(u.sink.order.size(), 5u);
  EXPECT_EQ(u.sink.order.front(), "grab " + port);
  EXPECT_EQ(u.sink.order.back(), "release " + port);
  for (size_t i = 1; i + 1 < u.sink.order.size(); ++i)
    EXPECT_EQ(u.sink.order[i], "write " + port) << i;
}

// What the plug-in announces it set itself (a slot switched on by its file) is shown and written
// to the port where the host's port showed something else, once; what the host shows already is
// not sent back.
TEST(UiAnnouncements, AValueThePluginSetItselfIsWrittenToItsPortOnce)
{
  UiSide u(44100.0);
  const int bypass1 = PortOfParam(kBypass1);
  const int volume2 = PortOfParam(kVolume2);
  u.delegate.PortEvent(bypass1, 0.0f); // the host's port, stale
  struct Case
  {
    const char* what;
    int port;
    float value;
    bool written;
  };
  const Case cases[] = {
    {"the slot switched on by its file", bypass1, 1.0f, true},
    {"the same again", bypass1, 1.0f, false},
    {"a copied volume", volume2, ToPortValue(kVolume2, 0.25), true},
    {"a port without a parameter", lv2ports::kLatencyPort, 65.0f, false},
    {"the notify port", lv2ports::kNotifyPort, 1.0f, false},
    {"a button, which has no value to keep", PortOfParam(kNext3), 1.0f, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    u.sink.writes.clear();
    EXPECT_EQ(u.delegate.ValueAnnounced(c.port, c.value), c.written);
    if (c.written)
    {
      EXPECT_EQ(u.sink.writes, (std::vector<std::pair<int, float>>{{c.port, c.value}}));
      const IParam* p = u.delegate.EditorParam(ParamOfPort(c.port));
      EXPECT_DOUBLE_EQ(u.delegate.EditorControlValue(ParamOfPort(c.port)),
                       p->GetNormalized(FromPortValue(ParamOfPort(c.port), c.value)));
    }
    else
    {
      EXPECT_TRUE(u.sink.writes.empty());
    }
  }
  // The host's port event that follows the write changes nothing more.
  u.sink.writes.clear();
  EXPECT_FALSE(u.delegate.PortEvent(bypass1, 1.0f));
  EXPECT_TRUE(u.sink.writes.empty());
}

// A host applies the UI's writes once per cycle, and a cycle that saw a press and its release
// together would hear only the release: a quick click's release waits for the next idle, a
// release after an idle goes out at once.
TEST(UiClicks, AQuickClickOnNextReleasesAtTheNextIdle)
{
  UiSide u(48000.0);
  const IRECT r = u.gui->FindControlForParam(kNext2)->GetRECT();
  const int x = (r.L + r.R) / 2, y = (r.T + r.B) / 2;
  const int port = PortOfParam(kNext2);
  const IMouseMod left(true, false);
  u.gui->OnMouseDown(x, y, left);
  u.gui->OnMouseUp(x, y, left);
  EXPECT_EQ(u.sink.writes, (std::vector<std::pair<int, float>>{{port, 1.0f}}));
  u.delegate.Idle();
  EXPECT_EQ(u.sink.writes, (std::vector<std::pair<int, float>>{{port, 1.0f}, {port, 0.0f}}));
  u.delegate.Idle();
  EXPECT_EQ(u.sink.writes.size(), 2u) << "once";

  u.sink.writes.clear();
  u.gui->OnMouseDown(x, y, left);
  u.delegate.Idle();
  u.gui->OnMouseUp(x, y, left);
  EXPECT_EQ(u.sink.writes, (std::vector<std::pair<int, float>>{{port, 1.0f}, {port, 0.0f}}));
}

TEST(UiClicks, AFileChosenInTheDialogGoesOutAsAPatchSet)
{
  vtest::TempDir dir;
  const std::string ir = dir.Write("plate.wav", vtest::WavFile(16, 1, 48000, {0.5, 0.25}));
  PluginSide p(48000.0);
  UiSide u(48000.0);
  for (int slot = 0; slot < kNumSlots; ++slot)
  {
    for (IGraphics* gui : {p.gui, u.gui.get()})
    {
      gui->mFileDialogHook = [&](const std::string&, const std::string& extensions, std::string* path) {
        EXPECT_NE(std::string::npos, extensions.find("wav"));
        *path = ir;
        return true;
      };
      IControl* selector = gui->FindControlForParam(kFileSelector1 + slot);
      ASSERT_NE(nullptr, selector);
      const IRECT r = selector->GetRECT();
      gui->OnMouseDown((r.L + r.R) / 2, (r.T + r.B) / 2, IMouseMod(true, false));
      gui->OnMouseUp((r.L + r.R) / 2, (r.T + r.B) / 2, IMouseMod(true, false));
    }
    EXPECT_EQ(ir, p.plug->SelectedFile(slot));
    ASSERT_EQ(static_cast<size_t>(slot + 1), u.sink.files.size());
    EXPECT_EQ(slot, u.sink.files.back().first);
    EXPECT_EQ(ir, u.sink.files.back().second);
    // The slot's switch goes on with its file, on the port as in the processor.
    EXPECT_EQ(AsPortWrites(p), u.sink.writes);
    EXPECT_DOUBLE_EQ(1.0, u.delegate.EditorControlValue(kBypass1 + slot));
  }
  // A cancelled dialog sends nothing.
  u.gui->mFileDialogHook = [](const std::string&, const std::string&, std::string*) { return false; };
  const IRECT r = u.gui->FindControlForParam(kFileSelector1)->GetRECT();
  u.gui->OnMouseDown(r.L + 1, r.T + 1, IMouseMod(true, false));
  u.gui->OnMouseUp(r.L + 1, r.T + 1, IMouseMod(true, false));
  EXPECT_EQ(static_cast<size_t>(kNumSlots), u.sink.files.size());
}

TEST(UiPorts, EveryParameterPortMovesItsControlAndNothingElseDoes)
{
  UiSide u(44100.0);
  for (int port = lv2ports::kFirstParamPort; port < lv2ports::kFirstAudioPort; ++port)
  {
    const int param = ParamOfPort(port);
    const ParamSpec& entry = GetParamSpec(param);
    const float other = ToPortValue(param, entry.max == entry.defaultValue ? entry.min : entry.max);
    EXPECT_TRUE(u.delegate.PortEvent(port, other)) << entry.identifier;
    EXPECT_FALSE(u.delegate.PortEvent(port, other))
      << entry.identifier << ": the same value again changes nothing";
  }
  // The atom ports, the latency output and the audio ports carry no parameter.
  for (int port : {lv2ports::kControlPort, lv2ports::kNotifyPort, lv2ports::kLatencyPort,
                   lv2ports::kFirstAudioPort, lv2ports::kFirstAudioPort + 3})
    EXPECT_FALSE(u.delegate.PortEvent(port, 1.0f)) << port;
  EXPECT_TRUE(u.sink.writes.empty()) << "the host's values are not sent back";
}

} // namespace

// A slot's file button opens its dialog in the folder of the file the plug-in says the slot
// holds, whether the file came before the editor opened or after; the others keep none.
TEST(UiFiles, AnAnnouncedFileIsWhereItsSlotsDialogStarts)
{
  SinkLog sink;
  UiDelegate delegate(&sink, 44100.0);
  delegate.FileAnnounced(1, "/irs/closed/room 2.wav"); // before the editor opens
  std::unique_ptr<IGraphics> gui(BuildEditor(&delegate));
  delegate.Attach(gui.get());
  delegate.FileAnnounced(4, "/irs/open/hall.wav");
  auto dirOf = [&](int slot) {
    auto* selector = dynamic_cast<IFileSelectorControl*>(gui->FindControlForParam(kFileSelector1 + slot));
    return selector ? selector->GetLastSelectedDirForPlug() : std::string("(no selector)");
  };
  EXPECT_EQ(dirOf(1), "/irs/closed/");
  EXPECT_EQ(dirOf(4), "/irs/open/");
  EXPECT_EQ(dirOf(0), "");
  delegate.Attach(nullptr);
}
