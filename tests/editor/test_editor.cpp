// The editor as a user meets it: the 850 x 520 layout with the committed images, the knobs with
// their value text, the value prompt, defaults, the switches and buttons, and what happens when
// images are missing; and the editor as a view, attached to a processor that was set up before it
// and closed and opened again.

#include "editor/EditorLayout.h"
#include "editor/IKnobMultiControlText.h"
#include "editor/TestPng.h"
#include "framework/IGraphics.h"
#include "params/PairAlignment.h"
#include "shell/Vorlane.h"
#include "support/HostLog.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Hears what a host hears from the editor side, in order.
using vtest::HostLog;

// A processor opened as a host opens it, with the editor attached as the user opens it.
struct Editor
{
  explicit Editor(HostLog* log = nullptr) : plug(MakePlug())
  {
    plug->SetHostCallbacks(log);
    plug->HostSetSampleRate(44100.0);
    plug->HostInitialize();
    plug->AttachGraphics(BuildEditor(plug.get()));
    gui = plug->GetGUI();
  }
  IControl* ControlOf(int paramIdx) const { return gui->FindControlForParam(paramIdx); }
  void Click(int x, int y, const IMouseMod& mod = IMouseMod(true, false))
  {
    gui->OnMouseDown(x, y, mod);
    gui->OnMouseUp(x, y, mod);
  }
  // Sets a parameter as a host does, from a normalised value.
  void SetNormalized(int idx, double v) { plug->HostSetParameter(idx, plug->GetParam(idx)->GetNonNormalized(v)); }
  double Value(int idx) const { return plug->GetParam(idx)->Value(); }

  std::unique_ptr<Vorlane> plug;
  IGraphics* gui = nullptr;
};

const IMouseMod kLeft(true, false);

const IText kValueStyle(11, IColor(255, 255, 255, 255), "Arial", IText::kStyleNormal,
                        IText::kAlignCenter, 0, IText::kQualityDefault);

const IRECT kOutputRect(686, 21, 726, 81);
const IRECT kVolume1Rect(309, 158, 349, 218);
const IRECT kVolume2Rect(746, 158, 786, 218);

IRECT Strip(const IRECT& r) { return IRECT(r.L, r.B - 20, r.R, r.B); }

// The canvas inside r, row by row.
std::vector<uint8_t> Region(const IGraphics& g, const IRECT& r)
{
  std::vector<uint8_t> out;
  for (int y = r.T; y < r.B; ++y)
  {
    const auto* row = &g.Canvas()[(static_cast<size_t>(y) * g.Width() + r.L) * 4];
    out.insert(out.end(), row, row + static_cast<size_t>(r.W()) * 4);
  }
  return out;
}

// What the value style draws for text in r on an empty canvas.
std::vector<uint8_t> Reference(const char* text, const IRECT& r)
{
  IGraphics g(nullptr, 850, 520);
  g.DrawIText(kValueStyle, text, r);
  return Region(g, r);
}

} // namespace

TEST(EditorKnobs, TheFrameShownIsOneHundredAndOneForTheMiddleValue)
{
  // A knob strip whose frames say their own number in their colour.
  vtest::TempDir dir;
  vtest::PngImage knob(40, 40 * 201);
  for (int f = 1; f <= 201; ++f)
    knob.FillRect(0, (f - 1) * 40, 40, f * 40, {uint8_t(f & 255), uint8_t(f >> 8), 77, 255});
  dir.Write("Knob.png", knob.Encode());
  vtest::ResourceDirScope scope(dir.Path());
  Editor e;

  auto frameAt = [&](int x, int y) {
    e.gui->DrawAll();
    const uint8_t* p = &e.gui->Canvas()[(static_cast<size_t>(y) * 850 + x) * 4];
    EXPECT_EQ(p[2], 77);
    return p[0] + 256 * p[1];
  };
  struct Case
  {
    double value;
    int frame;
  };
  const Case cases[] = {{0.0, 1}, {0.5, 101}, {1.0, 201}, {0.2474, 50}, {0.2476, 51}};
  for (const Case& c : cases)
  {
    e.SetNormalized(kOutput, c.value);
    e.SetNormalized(kVolume4, c.value);
    e.SetNormalized(kPan6, c.value);
    EXPECT_EQ(frameAt(706, 41), c.frame) << c.value;
    // Volume 4: middle row, right column; its knob is the top 40 x 40 of the control.
    EXPECT_EQ(frameAt(746 + 20, 281 + 20), c.frame) << c.value;
    EXPECT_EQ(frameAt(703 + 20, 404 + 20), c.frame) << c.value;
  }
}

TEST(EditorKnobs, TheValueStripShowsTheParametersHostText)
{
  // Without images only the texts draw, so the strips hold nothing but the value text.
  vtest::TempDir empty;
  vtest::ResourceDirScope scope(empty.Path());
  Editor e;
  e.gui->DrawAll();
  ASSERT_NE(Reference("0.50", Strip(kOutputRect)), Reference("0.51", Strip(kOutputRect)));
  for (const IRECT& r : {kOutputRect, kVolume1Rect, kVolume2Rect})
    EXPECT_EQ(Region(*e.gui, Strip(r)), Reference("0.50", Strip(r))) << r.L << "," << r.T;

  // The text follows the parameter, not the control.
  e.plug->HostSetParameter(kVolume2, 0.75);
  e.gui->DrawAll();
  EXPECT_EQ(Region(*e.gui, Strip(kVolume2Rect)), Reference("0.75", Strip(kVolume2Rect)));
  EXPECT_EQ(Region(*e.gui, Strip(kVolume1Rect)), Reference("0.50", Strip(kVolume1Rect)));
}

TEST(EditorKnobs, ClickingTheValueOpensThePromptAndTypedValuesAreLimited)
{
  HostLog log;
  Editor e(&log);
  IRECT where;
  std::string prefill, typed;
  int maxChars = 0;
  std::string allowed;
  IText style;
  e.gui->mPromptHook = [&](const IRECT& r, const IText& st, const std::string& pre, int max,
                           const std::string& ok, std::string* out) {
    where = r, style = st, prefill = pre, maxChars = max, allowed = ok;
    *out = typed;
    return true;
  };

  typed = "0.75";
  e.Click(700, 70);
  EXPECT_EQ(where, IRECT(686, 61, 726, 81));
  EXPECT_EQ(prefill, "0.50");
  EXPECT_EQ(maxChars, 7);
  EXPECT_EQ(allowed, "0123456789.-+");
  // The knob's own style at nine tenths of its size.
  EXPECT_EQ(style.mSize, 10);
  EXPECT_EQ(style.mFont, "Arial");
  EXPECT_EQ(style.mAlign, IText::kAlignCenter);
  EXPECT_DOUBLE_EQ(e.Value(kOutput), 0.75);

  typed = "2";
  e.Click(700, 80);
  EXPECT_EQ(prefill, "0.75");
  EXPECT_DOUBLE_EQ(e.Value(kOutput), 1.0);

  typed = "-0.5";
  e.Click(315, 200); // volume 1's strip starts at its rectangle's left edge
  EXPECT_DOUBLE_EQ(e.Value(kVolume1), 0.0);
  EXPECT_EQ(log.ValuesOf(kOutput), (std::vector<double>{0.75, 1.0}));
  EXPECT_EQ(e.ControlOf(kVolume1)->GetValue(), 0.0);

  // An entry without a number changes nothing and tells the host nothing.
  for (const char* empty : {"", "-", ".", "+"})
  {
    typed = empty;
    e.Click(700, 70);
    EXPECT_DOUBLE_EQ(e.Value(kOutput), 1.0) << '"' << empty << '"';
  }
  EXPECT_EQ(log.ValuesOf(kOutput), (std::vector<double>{0.75, 1.0}));
}

TEST(EditorKnobs, AClickOnTheKnobChangesNothingButPassesTheValueAgain)
{
  HostLog log;
  Editor e(&log);
  e.gui->mPromptHook = [](const IRECT&, const IText&, const std::string&, int, const std::string&,
                          std::string*) {
    ADD_FAILURE() << "the knob image is no place for the prompt";
    return false;
  };
  e.SetNormalized(kVolume3, 0.3);
  log.mChanges.clear();
  e.Click(329, 281 + 20);
  e.Click(706, 21 + 39); // the knob's last row, just above the strip
  EXPECT_EQ(log.mChanges, (std::vector<std::pair<int, double>>{{kVolume3, 0.3}, {kOutput, 0.5}}));
  EXPECT_DOUBLE_EQ(e.Value(kVolume3), 0.3);
}

TEST(EditorKnobs, DoubleClickReturnsToTheDefaultEvenAfterAStateRestore)
{
  // Saved and restored as a host project does it, through the class-info dictionary, after
  // which the framework sets every control from its parameter.
  ClassInfo info;
  {
    Editor saved;
    saved.plug->HostSetParameter(kVolume1, 0.2);
    saved.plug->HostSetParameter(kOutput, 0.9);
    info = saved.plug->HostGetClassInfo();
  }
  // Open while the project is restored, and opened only after it (the usual order: a host
  // restores the project, the user opens the editor later).
  for (const bool openedAfter : {false, true})
  {
    SCOPED_TRACE(openedAfter ? "editor opened after the restore" : "editor open during the restore");
    Editor e;
    if (openedAfter)
      e.plug->AttachGraphics(nullptr);
    ASSERT_EQ(e.plug->HostSetClassInfo(info), 0);
    if (openedAfter)
    {
      e.plug->AttachGraphics(BuildEditor(e.plug.get()));
      e.gui = e.plug->GetGUI();
    }
    ASSERT_DOUBLE_EQ(e.ControlOf(kVolume1)->GetValue(), 0.2);
    ASSERT_DOUBLE_EQ(e.ControlOf(kOutput)->GetValue(), 0.9);
    e.gui->OnMouseDblClick(329, 170, kLeft);
    e.gui->OnMouseUp(329, 170, kLeft);
    e.gui->OnMouseDblClick(706, 30, kLeft);
    e.gui->OnMouseUp(706, 30, kLeft);
    EXPECT_DOUBLE_EQ(e.Value(kVolume1), 0.5);
    EXPECT_DOUBLE_EQ(e.Value(kOutput), 0.5);
    EXPECT_DOUBLE_EQ(e.ControlOf(kVolume1)->GetValue(), 0.5);
    // Every control's double-click value is its parameter's default.
    for (int i = 0; i < e.gui->NControls(); ++i)
    {
      const IControl* c = e.gui->GetControl(i);
      if (c->ParamIdx() < 0)
        continue;
      const IParam* p = e.plug->GetParam(c->ParamIdx());
      EXPECT_EQ(c->GetDefaultValue(), p->GetNormalized(p->GetDefault())) << p->GetNameForHost();
    }

    // A knob that was never given a value has no default to return to.
    HostLog log;
    e.plug->SetHostCallbacks(&log);
    IKnobMultiControlText loose(e.plug.get(), kOutputRect, kOutput, IBitmap(), kValueStyle);
    loose.OnMouseDblClick(706, 30, kLeft);
    EXPECT_EQ(loose.GetValue(), 0.0);
    EXPECT_TRUE(log.mChanges.empty());
    EXPECT_DOUBLE_EQ(e.Value(kOutput), 0.5);
    e.plug->SetHostCallbacks(nullptr);
  }
}

TEST(EditorDelayKnobs, AnAltClickLinesTheSlotUpWithItsPartner)
{
  vtest::TempDir dir;
  // The far microphone's IR sounds 37 samples after the near one's, inverted.
  vtest::WriteShiftedPair(dir, 44100, 37, true, "near.wav", "far.wav");
  const PairAlignment expected = AlignPair(37, true, 0.0, 44100.0);
  ASSERT_TRUE(expected.inRange);
  const IMouseMod altClick(true, false, false, false, true);
  const struct Case
  {
    const char* name;
    const char* slot1;
    const char* slot2;
    int clicked;              // slot 0..5
    IMouseMod mod;
    std::vector<std::pair<int, double>> changes; // what the host hears
    // How the hand clicks: once; with the pointer moving a little while the button is down;
    // twice in a row, the second press coming as a double-click.
    enum { Once, Wobbling, Twice } how = Once;
  } cases[] = {
    // Slot 1 plays the earlier IR, so its Delay waits; slot 2's Phase turns.
    {"the later slot", "near.wav", "far.wav", 1, altClick,
     {{kDelay1, expected.firstValue}, {kPhase2, 1.0}}},
    // Aligned the other way round, slot 1 waits all the same and turns its own Phase.
    {"the earlier slot", "near.wav", "far.wav", 0, altClick,
     {{kDelay1, expected.firstValue}, {kPhase1, 1.0}}},
    // The alignment stays as it is made.
    {"the later slot, wobbling", "near.wav", "far.wav", 1, altClick,
     {{kDelay1, expected.firstValue}, {kPhase2, 1.0}}, Case::Wobbling},
    {"the earlier slot, twice", "near.wav", "far.wav", 0, altClick,
     {{kDelay1, expected.firstValue}, {kPhase1, 1.0}}, Case::Twice},
    {"a plain click", "near.wav", "far.wav", 1, kLeft, {}},
    {"a partner without a file", "", "far.wav", 1, altClick, {}},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    HostLog log;
    Editor e(&log);
    if (*c.slot1)
      e.plug->HostChooseFile(kFileSelector1, dir.File(c.slot1));
    e.plug->HostChooseFile(kFileSelector2, dir.File(c.slot2));
    log.Clear();
    const IRECT r = e.ControlOf(kDelay1 + c.clicked)->GetRECT();
    const int x = (r.L + r.R) / 2, y = (r.T + r.B) / 2;
    if (c.how == Case::Wobbling)
    {
      e.gui->OnMouseDown(x, y, c.mod);
      e.gui->OnMouseDrag(x, y - 2, c.mod);
      e.gui->OnMouseUp(x, y - 2, c.mod);
    }
    else
      e.Click(x, y, c.mod);
    if (c.how == Case::Twice)
    {
      e.gui->OnMouseDblClick(x, y, c.mod);
      e.gui->OnMouseUp(x, y, c.mod);
    }
    EXPECT_EQ(log.mChanges, c.changes);
    // Each change inside a gesture of its own: the press's on the knob clicked, and one more
    // around each other control's.
    for (const auto& change : c.changes)
    {
      const auto begin = std::find(log.mGestures.begin(), log.mGestures.end(),
                                   std::make_pair(change.first, true));
      EXPECT_NE(begin, log.mGestures.end()) << change.first;
      EXPECT_NE(std::find(begin, log.mGestures.end(), std::make_pair(change.first, false)),
                log.mGestures.end()) << change.first;
    }
    if (c.changes.size() == 2)
    {
      // The processor now plays the two slots in time and in phase.
      const EngineSettings& s = e.plug->Settings();
      EXPECT_EQ(s.slots[0].delaySamples, 38);
      EXPECT_EQ(s.slots[1].delaySamples, 0);
      EXPECT_EQ(s.slots[0].phaseSign * (c.clicked == 0 ? -1 : 1), s.slots[1].phaseSign *
                                                                   (c.clicked == 1 ? -1 : 1));
      EXPECT_DOUBLE_EQ(e.ControlOf(kDelay1)->GetValue(), expected.firstValue);
    }
  }
}

TEST(EditorDelayKnobs, ALinkedPairPlaysOneFileAndIsLinedUpAsItStands)
{
  vtest::TempDir dir;
  vtest::WriteShiftedPair(dir, 44100, 37, true, "near.wav", "far.wav");
  HostLog log;
  Editor e(&log);
  e.plug->HostChooseFile(kFileSelector1, dir.File("near.wav"));
  e.SetNormalized(kLink12, 1.0);
  e.SetNormalized(kDelay1, 0.5);
  e.SetNormalized(kPhase1, 1.0);
  log.Clear();
  const IRECT r = e.ControlOf(kDelay2)->GetRECT();
  e.Click((r.L + r.R) / 2, (r.T + r.B) / 2, IMouseMod(true, false, false, false, true));
  // The same IR in both: no lag, so the Delay goes, and slot 2 takes slot 1's phase.
  EXPECT_EQ(log.mChanges, (std::vector<std::pair<int, double>>{{kDelay1, 0.0}, {kPhase2, 1.0}}));
}

TEST(EditorSwitches, LatencyCyclesThroughItsFourPositions)
{
  Editor e;
  ASSERT_FALSE(e.ControlOf(kLatency)->GetRECT().Empty());
  std::vector<double> seen;
  for (int i = 0; i < 5; ++i)
  {
    e.Click(650, 35);
    seen.push_back(e.Value(kLatency));
  }
  EXPECT_EQ(seen, (std::vector<double>{1, 2, 3, 0, 1}));
}

TEST(EditorSwitches, PreviousAndNextSendOneOnPressAndZeroOnRelease)
{
  HostLog log;
  Editor e(&log);
  e.gui->OnMouseDown(90, 150, kLeft); // previous, slot 1
  EXPECT_EQ(e.Value(kPrevious1), 1.0);
  e.gui->OnMouseUp(90, 150, kLeft);
  EXPECT_EQ(e.Value(kPrevious1), 0.0);
  e.Click(780, 150 + 123); // next, slot 4
  EXPECT_EQ(log.ValuesOf(kPrevious1), (std::vector<double>{1, 0}));
  EXPECT_EQ(log.ValuesOf(kNext4), (std::vector<double>{1, 0}));
}

TEST(EditorFileSelectors, ACancelledDialogTogglesWithAnEmptySelection)
{
  vtest::TempDir dir;
  const std::string ir = dir.Write("ir.wav", vtest::WavFile(16, 1, 44100, {0.5, 0.25}));
  HostLog log;
  Editor e(&log);
  e.plug->HostChooseFile(kFileSelector3, ir);
  ASSERT_EQ(e.plug->SelectedFile(2), ir);
  log.Clear();
  std::string startDir;
  e.gui->mFileDialogHook = [&](const std::string& dir, const std::string& ext, std::string*) {
    startDir = dir;
    EXPECT_EQ(ext, "txt wav");
    return false;
  };
  e.Click(70, 130 + 123); // slot 3
  EXPECT_EQ(e.plug->SelectedFile(2), "");
  std::string file = "x";
  static_cast<IFileSelectorControl*>(e.ControlOf(kFileSelector3))->GetLastSelectedFileForPlug(&file);
  EXPECT_EQ(file, "");
  // A file chosen by the host is not the button's own choice: its dialog still starts on the
  // desktop.
  EXPECT_EQ(startDir, "~/Desktop");
  EXPECT_EQ(log.ValuesOf(kFileSelector3), (std::vector<double>{0}));
  e.Click(70, 130 + 123);
  EXPECT_EQ(log.ValuesOf(kFileSelector3), (std::vector<double>{0, 1}));
  EXPECT_EQ(e.ControlOf(kFileSelector3)->GetValue(), 1.0);
  EXPECT_EQ(e.plug->GetControlValue(kFileSelector3), 1.0);
  // The cancelled dialog forgets the file but leaves the slot on.
  EXPECT_EQ(e.plug->FileName(2), "");
  EXPECT_EQ(e.Value(kBypass3), 1.0);
}

TEST(EditorFileSelectors, TheyDrawNothingWhileNoDialogIsOpen)
{
  Editor e;
  IGraphics bgOnly(nullptr, 850, 520);
  bgOnly.AttachBackground(1000, "resources/img/Background850x520.png");
  bgOnly.DrawAll();
  e.gui->DrawAll();
  for (int s = 0; s < kNumSlots; ++s)
  {
    const IRECT r = e.ControlOf(kFileSelector1 + s)->GetRECT();
    EXPECT_EQ(Region(*e.gui, r), Region(bgOnly, r)) << s;
  }
  std::vector<uint8_t> during;
  e.gui->mFileDialogHook = [&](const std::string&, const std::string&, std::string*) {
    e.gui->DrawAll();
    during = Region(*e.gui, e.ControlOf(kFileSelector6)->GetRECT());
    return false;
  };
  e.Click(510, 130 + 2 * 123); // slot 6
  EXPECT_NE(during, Region(bgOnly, e.ControlOf(kFileSelector6)->GetRECT()));
}

TEST(EditorLayout, EveryParameterControlIsReachableAllOverItsImage)
{
  // Nothing attached later (text lines above all) may cover a control the user needs to click.
  // The file-name lines do overlap the knobs' top two rows (to y 160, knobs from 158), which the
  // knob frames leave empty; so the corners are probed three pixels in.
  Editor e;
  int checked = 0;
  for (int i = 0; i < e.gui->NControls(); ++i)
  {
    IControl* c = e.gui->GetControl(i);
    if (c->ParamIdx() < 0)
      continue;
    const IRECT r = c->GetRECT();
    ASSERT_FALSE(r.Empty()) << "control " << i + 1 << " has no image size";
    EXPECT_LE(r.R, 850);
    EXPECT_LE(r.B, 520);
    const int in = std::min(3, std::min(r.W(), r.H()) / 2);
    for (auto [x, y] : {std::pair{r.L + in, r.T + in}, {r.R - 1 - in, r.T + in}, {r.L + in, r.B - 1 - in},
                        {r.R - 1 - in, r.B - 1 - in}, {(r.L + r.R) / 2, (r.T + r.B) / 2}})
      EXPECT_EQ(e.gui->ControlAt(x, y), c) << "control " << i + 1 << " at " << x << "," << y;
    ++checked;
  }
  EXPECT_EQ(checked, kNumParams);
}

TEST(EditorLayout, MissingImagesNeitherCrashNorBlockTheKnobs)
{
  vtest::TempDir empty;
  vtest::ResourceDirScope scope(empty.Path());
  HostLog log;
  Editor e(&log);
  e.gui->DrawAll();
  EXPECT_TRUE(e.gui->WritePNG(empty.File("shot.png").c_str()));
  // Switches take their size from their image, so without one there is nothing to click...
  EXPECT_TRUE(e.ControlOf(kLatency)->GetRECT().Empty());
  e.Click(650, 35);
  EXPECT_EQ(e.Value(kLatency), 0.0);
  // ...while the knobs with value text keep their rectangle and work as before.
  e.gui->OnMouseDown(706, 40, kLeft);
  e.gui->OnMouseDrag(706, 16, kLeft);
  e.gui->OnMouseUp(706, 16, kLeft);
  EXPECT_NEAR(e.Value(kOutput), 0.6, 1e-9);
}

TEST(EditorLayout, TheCommittedImagesHaveWholeFramesThatFitTheLayout)
{
  IGraphics g(nullptr, 850, 520);
  const struct
  {
    const char* path;
    int frames;
  } images[] = {
    {"resources/img/Background850x520.png", 1}, {"resources/img/BypassSwitch.png", 2},
    {"resources/img/latency.png", 4},           {"resources/img/Knob.png", 201},
    {"resources/img/FileSelector.png", 1},      {"resources/img/PhaseSwitchLeft.png", 2},
    {"resources/img/PhaseSwitchRight.png", 2},  {"resources/img/OnOffSwitchLeft.png", 2},
    {"resources/img/OnOffSwitchRight.png", 2},  {"resources/img/SoloButton.png", 2},
    {"resources/img/ChannelSelector.png", 2},   {"resources/img/LinkSwitch.png", 2},
    {"resources/img/Previous.png", 1},          {"resources/img/Next.png", 1},
  };
  for (const auto& img : images)
  {
    const IBitmap b = g.LoadIBitmap(1, img.path, img.frames);
    ASSERT_NE(b.mData, nullptr) << img.path;
    EXPECT_EQ(b.H % img.frames, 0) << img.path;
  }
  const IBitmap bg = g.LoadIBitmap(1000, images[0].path, 1);
  EXPECT_EQ(bg.W, 850);
  EXPECT_EQ(bg.H, 520);
  // The knob frame sits above the 20-pixel value strip of a 40 x 60 knob with value text.
  const IBitmap knob = g.LoadIBitmap(102, "resources/img/Knob.png", 201);
  EXPECT_EQ(knob.W, 40);
  EXPECT_LE(knob.FrameHeight(), 40);
  // The file-selector image covers the button's rectangle exactly.
  const IBitmap fs = g.LoadIBitmap(100, "resources/img/FileSelector.png", 1);
  EXPECT_EQ(fs.W, 17);
  EXPECT_EQ(fs.H, 17);
}

// ---- The editor as a view of the processor ------------------------------------------------------

namespace {

// One folder of IRs as a user keeps them: one written by sox, two written here, and one whose
// name is 200 characters long.
struct IrFolder
{
  IrFolder()
  {
    dir.MakeDir("irs");
    room = dir.File("irs/room.wav");
    EXPECT_TRUE(vtest::RunSox({"-n", "-r", "44100", "-b", "24", room, "synth", "0.02", "sine",
                               "300", "fade", "0", "0.02", "0.02"}));
    hall = dir.Write("irs/hall.wav", vtest::WavFile(16, 2, 48000, {0.5, -0.25, 0.25, 0.5, -0.125, 0.0}));
    plate = dir.Write("irs/plate.wav", vtest::WavFile(24, 1, 96000, {0.0, 0.75, -0.5, 0.25}));
    longName = dir.Write("irs/" + std::string(196, 'n') + ".wav",
                         vtest::WavFile(32, 1, 44100, {0.125, 0.5, -0.5}, true));
  }
  vtest::TempDir dir;
  std::string room, hall, plate, longName;
};

using Step = std::function<void(Vorlane&)>;

// What a host and its user do to a processor before (or while) the editor is open, in groups:
// a new rate, files chosen, a link, stepping through the folder, a file that has gone, and
// every kind of parameter moved.
std::vector<Step> SetUpSteps(const IrFolder& f)
{
  return {
    [](Vorlane& p) {
      p.HostSetSampleRate(48000.0);
      p.HostInitialize();
    },
    [&f](Vorlane& p) {
      p.HostChooseFile(kFileSelector1, f.room);
      p.HostSetParameter(kLink12, 1.0);
      p.HostChooseFile(kFileSelector3, f.longName);
    },
    [&f](Vorlane& p) {
      p.HostChooseFile(kFileSelector4, f.dir.File("irs/gone.wav"));
      p.HostChooseFile(kFileSelector6, f.hall);
      p.HostSetParameter(kNext6, 1.0);
      p.HostSetParameter(kNext6, 0.0);
      p.HostChooseFile(kFileSelector5, f.plate);
    },
    [](Vorlane& p) {
      p.HostSetParameter(kPan6, 0.3);
      p.HostSetParameter(kHPF6, 0.4);
      p.HostSetParameter(kLPF6, 0.6);
      p.HostSetParameter(kDelay6, 0.5);
      p.HostSetParameter(kPhase6, 1.0);
      p.HostSetParameter(kChannel5, 1.0);
      p.HostSetParameter(kVolume6, 0.8);
    },
    [](Vorlane& p) {
      p.HostSetParameter(kSolo6, 1.0);
      p.HostSetParameter(kOutput, 0.7);
      p.HostSetParameter(kLatency, 2.0);
      p.HostSetParameter(kGlobalBypass, 0.0);
    },
  };
}

// Differing pixels of two canvases of the same size.
int DifferingPixels(const IGraphics& a, const IGraphics& b)
{
  int n = 0;
  for (size_t i = 0; i + 3 < a.Canvas().size(); i += 4)
    n += !std::equal(&a.Canvas()[i], &a.Canvas()[i] + 4, &b.Canvas()[i]);
  return n;
}

// Two editors of the same layout show the same: every control's value, double-click value,
// visibility and text, and every pixel.
void ExpectSameView(IGraphics& a, IGraphics& b)
{
  ASSERT_EQ(a.NControls(), b.NControls());
  for (int i = 0; i < a.NControls(); ++i)
  {
    const IControl* x = a.GetControl(i);
    const IControl* y = b.GetControl(i);
    EXPECT_EQ(x->GetValue(), y->GetValue()) << "control " << i << ", parameter " << x->ParamIdx();
    EXPECT_EQ(x->GetDefaultValue(), y->GetDefaultValue()) << "control " << i;
    EXPECT_EQ(x->IsHidden(), y->IsHidden()) << "control " << i;
    if (auto* t = dynamic_cast<const ITextControl*>(x))
    {
      EXPECT_EQ(t->GetTextForPlug(), static_cast<const ITextControl*>(y)->GetTextForPlug())
        << "text " << t->TextId();
    }
  }
  a.DrawAll();
  b.DrawAll();
  EXPECT_EQ(DifferingPixels(a, b), 0);
}

// Every text the processor holds, in text-id order.
std::vector<std::string> AllTexts(const Vorlane& p)
{
  std::vector<std::string> texts;
  for (int l = 0; l <= static_cast<int>(TextLine::Latency); ++l)
    for (int s = 0; s < (l < kSlotTextLines ? kNumSlots : 1); ++s)
      texts.push_back(p.Text(static_cast<TextLine>(l), s));
  return texts;
}

std::vector<uint8_t> SavedState(Vorlane& p)
{
  ByteChunk chunk;
  p.HostGetState(&chunk);
  return chunk.Bytes();
}

// Renders blocks of a fixed two-channel signal; between blocks, between(block) runs.
std::vector<double> Render(Vorlane& p, int blocks, const std::function<void(int)>& between = {})
{
  constexpr int kFrames = 200;
  std::vector<double> out;
  std::vector<double> inL(kFrames), inR(kFrames), outL(kFrames), outR(kFrames);
  for (int b = 0; b < blocks; ++b)
  {
    if (between)
      between(b);
    for (int i = 0; i < kFrames; ++i)
    {
      const int n = b * kFrames + i;
      inL[static_cast<size_t>(i)] = (n % 37 == 0 ? 0.9 : 0.0) + 0.1 * std::sin(0.05 * n);
      inR[static_cast<size_t>(i)] = n % 53 == 0 ? -0.7 : 0.0;
    }
    double* in[2] = {inL.data(), inR.data()};
    double* o[2] = {outL.data(), outR.data()};
    p.HostProcess(in, o, kFrames);
    out.insert(out.end(), outL.begin(), outL.end());
    out.insert(out.end(), outR.begin(), outR.end());
  }
  return out;
}

} // namespace

// A host opens the editor long after the project was set up; it must show exactly what an
// editor open all along shows, down to the pixel: the view holds nothing of its own.
TEST(EditorAsAView, AttachedLateItShowsWhatAnEditorOpenAllAlongShows)
{
  IrFolder f;
  std::unique_ptr<Vorlane> early(MakePlug()), late(MakePlug()), fresh(MakePlug());
  early->AttachGraphics(BuildEditor(early.get()));
  for (const Step& step : SetUpSteps(f))
  {
    step(*early);
    step(*late);
  }
  ASSERT_EQ(late->GetGUI(), nullptr);
  late->AttachGraphics(BuildEditor(late.get()));
  ExpectSameView(*early->GetGUI(), *late->GetGUI());

  // The editors show the processor's texts, the long name shortened while the processor keeps
  // it whole.
  for (Vorlane* p : {early.get(), late.get()})
  {
    const std::vector<std::string> texts = AllTexts(*p);
    for (int id = 0; id < static_cast<int>(texts.size()); ++id)
    {
      bool found = false;
      for (int i = 0; i < p->GetGUI()->NControls(); ++i)
        if (auto* t = dynamic_cast<ITextControl*>(p->GetGUI()->GetControl(i)); t && t->TextId() == id)
        {
          found = true;
          EXPECT_EQ(t->GetTextForPlug(), texts[static_cast<size_t>(id)]) << "text " << id;
        }
      EXPECT_TRUE(found) << "no control for text " << id;
    }
  }
  EXPECT_EQ(late->FileName(2).size(), 200u);
  EXPECT_EQ(late->Text(TextLine::FileName, 2), late->FileName(2).substr(0, 60) + "...");

  // The comparison sees the set-up: an untouched processor's editor looks different.
  fresh->HostInitialize();
  fresh->AttachGraphics(BuildEditor(fresh.get()));
  fresh->GetGUI()->DrawAll();
  EXPECT_GT(DifferingPixels(*late->GetGUI(), *fresh->GetGUI()), 1000);

  // And they go on alike: a click in each, then a host change, seen the same by both.
  for (Vorlane* p : {early.get(), late.get()})
  {
    p->GetGUI()->OnMouseDown(650, 35, kLeft); // latency
    p->GetGUI()->OnMouseUp(650, 35, kLeft);
    p->HostSetParameter(kPan1, 0.9);
  }
  ExpectSameView(*early->GetGUI(), *late->GetGUI());
}

// Opening and closing the editor is a matter of the view: it must change nothing the host saves
// or hears, and nothing the processor renders.
TEST(EditorAsAView, ClosingAndReopeningChangesNeitherStateNorOutput)
{
  IrFolder f;
  HostLog plainLog, viewedLog;
  std::unique_ptr<Vorlane> plain(MakePlug()), viewed(MakePlug());
  plain->SetHostCallbacks(&plainLog);
  viewed->SetHostCallbacks(&viewedLog);
  int round = 0;
  for (const Step& step : SetUpSteps(f))
  {
    step(*plain);
    // Open across some steps, opened and closed between others.
    if (round % 2 == 0)
    {
      viewed->AttachGraphics(BuildEditor(viewed.get()));
      step(*viewed);
      viewed->GetGUI()->DrawAll();
      viewed->AttachGraphics(nullptr);
    }
    else
    {
      step(*viewed);
      for (int i = 0; i < 2; ++i)
      {
        viewed->AttachGraphics(BuildEditor(viewed.get()));
        viewed->GetGUI()->DrawAll();
        viewed->AttachGraphics(nullptr);
      }
    }
    ++round;
  }
  plain->HostWaitForPendingLoads();
  viewed->HostWaitForPendingLoads();

  EXPECT_EQ(SavedState(*viewed), SavedState(*plain));
  EXPECT_EQ(AllTexts(*viewed), AllTexts(*plain));
  for (int i = 0; i < kNumParams; ++i)
  {
    EXPECT_EQ(viewed->GetParam(i)->Value(), plain->GetParam(i)->Value()) << i;
    EXPECT_EQ(viewed->GetControlValue(i), plain->GetControlValue(i)) << i;
  }
  for (int s = 0; s < kNumSlots; ++s)
  {
    EXPECT_EQ(viewed->SelectedFile(s), plain->SelectedFile(s)) << s;
    EXPECT_EQ(viewed->FileList(s), plain->FileList(s)) << s;
    EXPECT_EQ(viewed->FileIndex(s), plain->FileIndex(s)) << s;
  }
  EXPECT_EQ(viewedLog.mChanges, plainLog.mChanges);
  EXPECT_EQ(viewedLog.mLatencies, plainLog.mLatencies);
  EXPECT_EQ(viewedLog.mMessages, plainLog.mMessages);
  EXPECT_EQ(viewed->GetLatency(), plain->GetLatency());

  // Rendered while the editor comes and goes between blocks.
  const std::vector<double> expected = Render(*plain, 24);
  const std::vector<double> got = Render(*viewed, 24, [&](int block) {
    if (block % 3 == 0)
      viewed->AttachGraphics(BuildEditor(viewed.get()));
    else if (block % 3 == 2)
      viewed->AttachGraphics(nullptr);
    if (viewed->GetGUI())
      viewed->GetGUI()->DrawAll();
  });
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "the output differs";
  double energy = 0.0;
  for (double v : expected)
    energy += v * v;
  EXPECT_GT(energy, 1e-3) << "the processor renders sound at all";
  EXPECT_EQ(SavedState(*viewed), SavedState(*plain));
}
