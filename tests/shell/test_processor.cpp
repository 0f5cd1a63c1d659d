// A processor straight from the factory, before the host has initialised it, with and without
// an editor.

#include "editor/EditorLayout.h"
#include "editor/IKnobMultiControlText.h"
#include "framework/IGraphics.h"
#include "shell/Vorlane.h"
#include "support/HostLog.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

TEST(NewProcessor, EngineIsSizedFor44100WithEverySlotOff)
{
  std::unique_ptr<Vorlane> plug(MakePlug());
  EXPECT_EQ(plug->GetSampleRate(), 44100.0);
  EXPECT_EQ(plug->Layout().fftSize, 2048);
  EXPECT_EQ(plug->Layout().blockSize, 64);
  EXPECT_EQ(plug->Layout().MaxIRSamples(), 1984);
  EXPECT_EQ(plug->MaxDelaySamples(), 220);
  EXPECT_EQ(plug->LatencySamples(), 64.0);
  EXPECT_EQ(plug->EngineRate(), 0.0) << "the host's first rate must rebuild, 44100 Hz too";
  // The render side is built too, before any rate or render call: it could run at once.
  const EngineBuffers& b = plug->GetEngine().Buffers();
  EXPECT_EQ(b.n, 2048);
  EXPECT_EQ(b.half, 1024);
  EXPECT_EQ(b.m, 64);
  EXPECT_EQ(b.ifftScale, 1.0 / 4096.0);
  EXPECT_EQ(b.blockPos, 0);
  const EngineSettings& st = plug->Settings();
  EXPECT_EQ(st.outputLevel, 0.1);
  EXPECT_TRUE(st.globalOn);
  EXPECT_EQ(st.hostRate, 44100.0);
  for (int s = 0; s < kNumSlots; ++s)
  {
    SCOPED_TRACE(s);
    EXPECT_FALSE(st.slots[s].active);
    EXPECT_TRUE(st.slots[s].audible);
    EXPECT_EQ(st.slots[s].volume, 1.0);
    EXPECT_EQ(st.slots[s].phaseSign, 1.0);
    EXPECT_EQ(st.slots[s].delaySamples, 0);
    EXPECT_EQ(plug->GetEngine().GetSlot(s).ir, nullptr);
    EXPECT_TRUE(plug->Folder(s).empty());
    EXPECT_TRUE(plug->FileName(s).empty());
    EXPECT_TRUE(plug->SelectedFile(s).empty());
    EXPECT_TRUE(plug->FileList(s).empty());
    EXPECT_EQ(plug->FileIndex(s), 0);
  }
  for (int k = 0; k < kNumLinks; ++k)
    EXPECT_FALSE(plug->Linked(k));
  // No editor until a host opens one.
  EXPECT_EQ(plug->GetGUI(), nullptr);
  // Ten declared preset slots, none ever filled.
  EXPECT_EQ(plug->NPresets(), 10);
  plug->HostInitialize();
  EXPECT_EQ(plug->NPresets(), 0);
}

// The host's first rate rebuilds for it, on the calling thread, whatever the rate.
TEST(NewProcessor, TheFirstRateRebuilds)
{
  const struct { double rate; int fftSize; int64_t maxDelay; } cases[] = {
    {44100.0, 2048, 220}, {48000.0, 2048, 240}, {96000.0, 4096, 480},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.rate);
    std::unique_ptr<Vorlane> plug(MakePlug());
    plug->HostSetSampleRate(c.rate);
    EXPECT_EQ(plug->EngineRate(), c.rate);
    EXPECT_EQ(plug->Layout().fftSize, c.fftSize);
    EXPECT_EQ(plug->MaxDelaySamples(), c.maxDelay);
    EXPECT_EQ(plug->Settings().hostRate, c.rate);
  }
}

TEST(NewProcessor, ReportsOneBlockPlusOneSampleOfLatency)
{
  std::unique_ptr<Vorlane> plug(MakePlug());
  EXPECT_EQ(plug->GetLatency(), 65);
}

TEST(NewProcessor, IdentifiesItselfAsTheEffectComponent)
{
  std::unique_ptr<Vorlane> plug(MakePlug());
  EXPECT_STREQ(plug->GetEffectName(), "Vorlane");
  EXPECT_STREQ(plug->GetMfrName(), "Tessaly_plugins");
  EXPECT_STREQ(plug->GetChannelIOStr(), "1-2 2-2");
  EXPECT_EQ(plug->GetEffectVersion(), 0x10000);
  EXPECT_EQ(plug->GetUniqueID(), FourCC("VRNQ"));
  EXPECT_EQ(plug->GetMfrID(), FourCC("Tqsy"));
  EXPECT_EQ(plug->InstanceInfo().mCocoaViewFactoryClassName, "Vorlane_View");
  EXPECT_TRUE(plug->DoesStateChunks());
}

TEST(NewProcessor, DeclaresEveryParameterFromTheTable)
{
  std::unique_ptr<Vorlane> plug(MakePlug());
  ASSERT_EQ(plug->NParams(), kNumParams);
  for (int i = 0; i < kNumParams; ++i)
  {
    const ParamSpec& s = GetParamSpec(i);
    const IParam* p = plug->GetParam(i);
    EXPECT_STREQ(p->GetNameForHost(), s.hostName) << i;
    EXPECT_EQ(p->GetMin(), s.min) << i;
    EXPECT_EQ(p->GetMax(), s.max) << i;
    EXPECT_EQ(p->Value(), s.defaultValue) << i;
    EXPECT_EQ(p->GetStep(), s.step) << i;
    EXPECT_STREQ(p->GetLabelForHost(), "") << i;
  }
}

// The table hosts and saved projects depend on, written out here on its own rather than read
// from the program's table: index, host name, kind, range, default and step of every parameter.
TEST(NewProcessor, ParametersAreTheOnesHostsKnow)
{
  const struct Family
  {
    int first, count;
    const char* name; // a family's names end in " n"
    IParam::EParamType type;
    double max, def, step;
  } families[] = {
    {0, 6, "File Selector", IParam::kTypeBool, 1, 0, 1},
    {9, 6, "Phase", IParam::kTypeInt, 1, 0, 1},
    {15, 6, "Volume", IParam::kTypeDouble, 1, 0.5, 0.01},
    {21, 6, "PAN", IParam::kTypeDouble, 1, 0.5, 0.01},
    {27, 6, "HPF", IParam::kTypeDouble, 1, 0, 0.01},
    {33, 6, "LPF", IParam::kTypeDouble, 1, 1, 0.01},
    {39, 6, "Bypass", IParam::kTypeInt, 1, 0, 1},
    {45, 6, "Delay", IParam::kTypeDouble, 1, 0, 0.01},
    {51, 6, "Channel", IParam::kTypeInt, 1, 0, 1},
    {57, 6, "Solo", IParam::kTypeInt, 1, 0, 1},
    {66, 6, "Next", IParam::kTypeBool, 1, 0, 1},
    {72, 6, "Previous", IParam::kTypeBool, 1, 0, 1},
    {6, 1, "Link 1&2", IParam::kTypeBool, 1, 0, 1},
    {7, 1, "Link 3&4", IParam::kTypeBool, 1, 0, 1},
    {8, 1, "Link 5&6", IParam::kTypeBool, 1, 0, 1},
    {63, 1, "Latency", IParam::kTypeInt, 3, 0, 1},
    {64, 1, "Output", IParam::kTypeDouble, 1, 0.5, 0.01},
    {65, 1, "Global Bypass", IParam::kTypeBool, 1, 1, 1},
  };
  std::unique_ptr<Vorlane> plug(MakePlug());
  int seen = 0;
  for (const Family& f : families)
    for (int n = 0; n < f.count; ++n, ++seen)
    {
      const int i = f.first + n;
      const IParam* p = plug->GetParam(i);
      const std::string name = f.count == 1 ? f.name : std::string(f.name) + " " + std::to_string(n + 1);
      EXPECT_EQ(p->GetNameForHost(), name) << i;
      EXPECT_EQ(p->Type(), f.type) << i;
      EXPECT_EQ(p->GetMin(), 0.0) << i;
      EXPECT_EQ(p->GetMax(), f.max) << i;
      EXPECT_EQ(p->Value(), f.def) << i;
      EXPECT_EQ(p->GetStep(), f.step) << i;
    }
  EXPECT_EQ(seen, kNumParams);
}

TEST(NewProcessor, HostTextsAtTheDefaults)
{
  std::unique_ptr<Vorlane> plug(MakePlug());
  const struct { int idx; const char* text; } cases[] = {
    {kGlobalBypass, "on"}, {kFileSelector1, "off"}, {kLink34, "off"},  {kPrevious6, "off"},
    {kNext2, "off"},       {kLatency, "0"},         {kPhase1, "0"},    {kBypass4, "0"},
    {kChannel5, "0"},      {kSolo6, "0"},           {kOutput, "0.50"}, {kVolume3, "0.50"},
    {kPan2, "0.50"},       {kLPF1, "1.00"},         {kHPF6, "0.00"},   {kDelay5, "0.00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(plug->GetParam(c.idx)->GetDisplayForHost(), c.text) << c.idx;
}

// Controls and text lines of the editor, found as a host's editor would find them.
template <typename T>
T* ControlFor(IGraphics* gui, int paramIdx)
{
  return dynamic_cast<T*>(gui->FindControlForParam(paramIdx));
}

ITextControl* TextControl(IGraphics* gui, TextLine line, int slot = 0)
{
  for (int i = 0; i < gui->NControls(); ++i)
    if (auto* t = dynamic_cast<ITextControl*>(gui->GetControl(i)))
      if (t->TextId() == TextId(line, slot))
        return t;
  return nullptr;
}

std::unique_ptr<Vorlane> WithEditor()
{
  std::unique_ptr<Vorlane> plug(MakePlug());
  plug->AttachGraphics(BuildEditor(plug.get()));
  return plug;
}

TEST(NewProcessor, EditorHasEveryControlAndTheKeptOnesAreBound)
{
  std::unique_ptr<Vorlane> plug = WithEditor();
  IGraphics* gui = plug->GetGUI();
  ASSERT_NE(gui, nullptr);
  EXPECT_EQ(gui->GetDelegate(), plug.get());
  EXPECT_EQ(gui->Width(), 850);
  EXPECT_EQ(gui->Height(), 520);
  EXPECT_EQ(gui->NControls(), 128);

  // Every parameter has exactly one control.
  int perParam[kNumParams] = {};
  for (int i = 0; i < gui->NControls(); ++i)
  {
    const int p = gui->GetControl(i)->ParamIdx();
    if (p >= 0)
      ++perParam[p];
  }
  for (int p = 0; p < kNumParams; ++p)
    EXPECT_EQ(perParam[p], 1) << p;

  EXPECT_NE(ControlFor<ISwitchControl>(gui, kLatency), nullptr);
  for (int s = 0; s < kNumSlots; ++s)
  {
    SCOPED_TRACE(s);
    EXPECT_NE(ControlFor<IFileSelectorControl>(gui, kFileSelector1 + s), nullptr);
    EXPECT_NE(ControlFor<ISwitchControl>(gui, kBypass1 + s), nullptr);
    EXPECT_NE(ControlFor<ISwitchControl>(gui, kPhase1 + s), nullptr);
    EXPECT_NE(ControlFor<ISwitchControl>(gui, kChannel1 + s), nullptr);
    EXPECT_NE(ControlFor<IKnobMultiControlText>(gui, kVolume1 + s), nullptr);
    EXPECT_NE(ControlFor<IKnobMultiControl>(gui, kPan1 + s), nullptr);
    EXPECT_NE(ControlFor<IContactControl>(gui, kNext1 + s), nullptr);
    EXPECT_NE(ControlFor<IContactControl>(gui, kPrevious1 + s), nullptr);
    for (int l = 0; l < kSlotTextLines; ++l)
      ASSERT_NE(TextControl(gui, static_cast<TextLine>(l), s), nullptr) << "line " << l;
    // The editor shows what the processor holds, which is each line's first text.
    const struct { TextLine line; const char* text; } texts[] = {
      {TextLine::Channel, "LEFT"}, {TextLine::Phase, "NORM"}, {TextLine::Delay, "0 smp"},
      {TextLine::HighPass, "OFF"}, {TextLine::LowPass, "OFF"}, {TextLine::Pan, "<C>"},
      {TextLine::FileName, ""},    {TextLine::Folder, ""},
    };
    for (const auto& t : texts)
    {
      EXPECT_EQ(plug->Text(t.line, s), t.text);
      EXPECT_EQ(TextControl(gui, t.line, s)->GetTextForPlug(), t.text);
    }
  }
  for (TextLine line : {TextLine::GlobalBypass, TextLine::Latency})
    ASSERT_NE(TextControl(gui, line), nullptr);
  EXPECT_EQ(plug->Text(TextLine::GlobalBypass), "ON");
  EXPECT_EQ(TextControl(gui, TextLine::GlobalBypass)->GetTextForPlug(), "ON");
  EXPECT_EQ(plug->Text(TextLine::Latency), "0 ms");
  EXPECT_EQ(TextControl(gui, TextLine::Latency)->GetTextForPlug(), "0 ms");
}

TEST(NewProcessor, ControlsStartAtTheirParametersValueWhichIsTheirDefault)
{
  std::unique_ptr<Vorlane> plug = WithEditor();
  IGraphics* gui = plug->GetGUI();
  for (int i = 0; i < gui->NControls(); ++i)
  {
    IControl* c = gui->GetControl(i);
    if (c->ParamIdx() < 0)
      continue;
    const double expected = plug->GetParam(c->ParamIdx())->GetNormalized();
    EXPECT_EQ(c->GetValue(), expected) << i;
    EXPECT_EQ(c->GetDefaultValue(), expected) << i;
  }
}

// An editor opened on a processor that has moved away from its defaults shows the values, and a
// double-click returns to the parameter's default, not to what the control first showed.
TEST(NewProcessor, AnEditorOpenedLaterStartsAtTheValuesWithTheDefaultsForDoubleClicks)
{
  std::unique_ptr<Vorlane> plug(MakePlug());
  plug->HostInitialize();
  plug->HostSetParameter(kVolume2, 0.8);
  plug->HostSetParameter(kPan5, 0.1);
  plug->HostSetParameter(kLatency, 2.0);
  plug->AttachGraphics(BuildEditor(plug.get()));
  IGraphics* gui = plug->GetGUI();
  for (int i = 0; i < gui->NControls(); ++i)
  {
    IControl* c = gui->GetControl(i);
    const int p = c->ParamIdx();
    if (p < 0)
      continue;
    EXPECT_EQ(c->GetValue(), plug->GetParam(p)->GetNormalized()) << i;
    EXPECT_EQ(c->GetDefaultValue(), plug->GetParam(p)->GetNormalized(GetParamSpec(p).defaultValue)) << i;
  }
  EXPECT_DOUBLE_EQ(gui->FindControlForParam(kVolume2)->GetValue(), 0.8);
  EXPECT_EQ(TextControl(gui, TextLine::Pan, 4)->GetTextForPlug(), plug->Text(TextLine::Pan, 4));
  EXPECT_EQ(TextControl(gui, TextLine::Latency)->GetTextForPlug(), " 5.8 ms");

  IControl* volume = gui->FindControlForParam(kVolume2);
  const IRECT& r = volume->GetRECT();
  const int x = (r.L + r.R) / 2, y = (r.T + r.B) / 2;
  gui->OnMouseDown(x, y, IMouseMod(true, false));
  gui->OnMouseUp(x, y, IMouseMod(true, false));
  gui->OnMouseDblClick(x, y, IMouseMod(true, false));
  gui->OnMouseUp(x, y, IMouseMod(true, false));
  EXPECT_EQ(plug->GetParam(kVolume2)->Value(), 0.5);
  EXPECT_EQ(plug->Settings().slots[1].volume, 0.5);
}

TEST(NewProcessor, SlotControlsSitOnTheGrid)
{
  std::unique_ptr<Vorlane> plug = WithEditor();
  IGraphics* gui = plug->GetGUI();
  // The right column is 437 pixels right of the left one, rows 123 apart; the slots' on
  // switches are the exception.
  for (int s = 0; s < kNumSlots; ++s)
  {
    const int dx = (s % 2) * 437, dy = (s / 2) * 123;
    EXPECT_EQ(gui->FindControlForParam(kFileSelector1 + s)->GetRECT(), IRECT(63 + dx, 124 + dy, 80 + dx, 141 + dy)) << s;
    EXPECT_EQ(gui->FindControlForParam(kVolume1 + s)->GetRECT(), IRECT(309 + dx, 158 + dy, 349 + dx, 218 + dy)) << s;
    EXPECT_EQ(TextControl(gui, TextLine::Folder, s)->GetRECT(), IRECT(84 + dx, 127 + dy, 316 + dx, 142 + dy)) << s;
    EXPECT_EQ(gui->FindControlForParam(kBypass1 + s)->GetRECT().L, s % 2 == 0 ? 360 : 435) << s;
    EXPECT_EQ(gui->FindControlForParam(kBypass1 + s)->GetRECT().T, 115 + dy) << s;
  }
}

TEST(NewProcessor, APresetChangeByTheHostRedrawsTheWholeEditor)
{
  std::unique_ptr<Vorlane> plug = WithEditor();
  IGraphics* gui = plug->GetGUI();
  int redraws = 0;
  gui->mRedrawHook = [&redraws] { ++redraws; };
  for (int i = 0; i < gui->NControls(); ++i)
    gui->GetControl(i)->SetClean();
  plug->PresetsChangedByHost();
  for (int i = 0; i < gui->NControls(); ++i)
    EXPECT_TRUE(gui->GetControl(i)->IsDirty()) << i;
  EXPECT_GT(redraws, 0);
}

// Without an editor there is nothing to redraw, and nothing else moves.
TEST(NewProcessor, APresetChangeByTheHostWithoutAnEditorChangesNothing)
{
  vtest::HostLog host;
  std::unique_ptr<Vorlane> plug(MakePlug());
  plug->SetHostCallbacks(&host);
  plug->HostInitialize();
  plug->HostSetParameter(kVolume3, 0.2);
  ByteChunk before;
  plug->HostGetState(&before);
  host.Clear();
  plug->PresetsChangedByHost();
  EXPECT_EQ(plug->GetGUI(), nullptr);
  ByteChunk after;
  plug->HostGetState(&after);
  EXPECT_EQ(after.Bytes(), before.Bytes());
  EXPECT_TRUE(host.mChanges.empty());
  EXPECT_TRUE(host.mLatencies.empty());
}

TEST(NewProcessor, SeveralInstancesLiveSideBySide)
{
  std::unique_ptr<Vorlane> a(MakePlug());
  std::unique_ptr<Vorlane> b(MakePlug());
  EXPECT_NE(&a->GetEngine().Buffers(), &b->GetEngine().Buffers());
  EXPECT_NE(a->GetEngine().Buffers().blocks[0], b->GetEngine().Buffers().blocks[0]);
  // What one is told leaves the other alone.
  a->HostSetParameter(kLatency, 3.0);
  EXPECT_EQ(a->Layout().blockSize, 512);
  EXPECT_EQ(b->Layout().blockSize, 64);
}

// Destroyed in every early state a host may leave it in: straight from the factory, with only a
// rate, with an editor, with a file, never having rendered. (Run under the sanitizers, a
// double free or a leak of the engine's buffers shows here.)
TEST(NewProcessor, AProcessorThatNeverRenderedIsDestroyedCleanly)
{
  vtest::TempDir dir;
  std::vector<double> v(64, 0.0);
  v[0] = 0.5;
  const std::string ir = dir.Write("ir.wav", vtest::WavFile(16, 1, 44100, v));
  for (int stage = 0; stage < 5; ++stage)
  {
    SCOPED_TRACE(stage);
    std::unique_ptr<Vorlane> plug(MakePlug());
    if (stage >= 1)
      plug->HostSetSampleRate(96000.0);
    if (stage >= 2)
      plug->HostInitialize();
    if (stage >= 3)
      plug->HostChooseFile(kFileSelector1, ir);
    if (stage == 4)
      plug->AttachGraphics(BuildEditor(plug.get()));
    // Changes staged and never taken by a render call are freed with the processor.
    plug->HostSetParameter(kLatency, 2.0);
    EXPECT_EQ(plug->GetEngine().Buffers().m, 64) << "nothing rendered, nothing taken";
    plug.reset();
  }
}

// A processor that works with no editor never builds one: no image is opened for it.
TEST(NewProcessor, WithoutAnEditorNoEditorIsEverBuilt)
{
  vtest::TempDir dir;
  std::vector<double> v(64, 0.0);
  v[0] = 0.5;
  v[9] = -0.25;
  const std::string ir = dir.Write("ir.wav", vtest::WavFile(16, 1, 44100, v));
  std::unique_ptr<Vorlane> plug(MakePlug());
  plug->HostActivate(48000.0, 256);
  plug->HostInitialize();
  plug->HostChooseFile(kFileSelector2, ir);
  plug->SetParameterFromGUI(kLink12, 1.0);
  plug->SetParameterFromGUI(kNext1, 1.0);
  plug->SetParameterFromGUI(kNext1, 0.0);
  plug->PresetsChangedByHost();
  std::vector<double> l(256, 0.25), r(256, -0.25);
  double* ins[2] = {l.data(), r.data()};
  double* outs[2] = {l.data(), r.data()};
  for (int i = 0; i < 8; ++i)
    plug->HostProcess(ins, outs, 256);
  ByteChunk state;
  plug->HostGetState(&state);
  EXPECT_EQ(plug->HostSetState(&state), state.Size() / 2);
  EXPECT_EQ(plug->GetGUI(), nullptr);
  // The texts exist all the same, for an editor opened later.
  EXPECT_EQ(plug->Text(TextLine::FileName, 0), "ir.wav");
  EXPECT_EQ(plug->Text(TextLine::Channel, 1), "RIGHT");
}

} // namespace
