// A processor straight from the factory, before the host has initialised it.

#include "editor/IKnobMultiControlText.h"
#include "shell/Vorlane.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

TEST(NewProcessor, EngineIsSizedFor44100WithEverySlotOff)
{
  std::unique_ptr<Vorlane> plug(MakePlug());
  EXPECT_EQ(plug->GetSampleRate(), 44100.0);
  EXPECT_EQ(plug->mFFTSize, 2048);
  EXPECT_EQ(plug->mHalfFFTSize, 1024);
  EXPECT_EQ(plug->mLog2FFTSize, 11);
  EXPECT_EQ(plug->mBlockSize, 64);
  EXPECT_EQ(plug->mMaxIRSamples, 1984);
  EXPECT_EQ(plug->mMaxDelaySamples, 220);
  EXPECT_EQ(plug->mIFFTScale, 1.0 / 4096.0);
  EXPECT_EQ(plug->mBuffersAllocated, 1);
  EXPECT_EQ(plug->mEngineRate, 0.0) << "the first block must rebuild for the host's rate";
  EXPECT_EQ(plug->mLatencyDirty, 1);
  EXPECT_EQ(plug->mOutputGain, 0.1);
  EXPECT_EQ(plug->mGlobalOn, 1);
  for (int s = 0; s < kNumSlots; ++s)
  {
    EXPECT_EQ(plug->mSlotActive[s], 0);
    EXPECT_EQ(plug->mAudible[s], 1);
    EXPECT_EQ(plug->mVolume[s], 1.0);
    EXPECT_EQ(plug->mPhaseSign[s], 1);
    EXPECT_TRUE(plug->mFolder[s].empty());
    EXPECT_TRUE(plug->mFileName[s].empty());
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

TEST(NewProcessor, EditorHasEveryControlAndTheKeptOnesAreBound)
{
  std::unique_ptr<Vorlane> plug(MakePlug());
  IGraphics* gui = plug->GetGUI();
  ASSERT_NE(gui, nullptr);
  EXPECT_EQ(gui, plug->mGUI);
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

  EXPECT_EQ(plug->mLatencySwitch->ParamIdx(), kLatency);
  for (int s = 0; s < kNumSlots; ++s)
  {
    EXPECT_EQ(plug->mFileSelector[s]->ParamIdx(), kFileSelector1 + s);
    EXPECT_EQ(plug->mBypassSwitch[s]->ParamIdx(), kBypass1 + s);
    EXPECT_EQ(plug->mPhaseSwitch[s]->ParamIdx(), kPhase1 + s);
    EXPECT_EQ(plug->mChannelSwitch[s]->ParamIdx(), kChannel1 + s);
    EXPECT_EQ(plug->mVolumeKnob[s]->ParamIdx(), kVolume1 + s);
    EXPECT_EQ(plug->mPanKnob[s]->ParamIdx(), kPan1 + s);
    for (ITextControl* t : {plug->mChannelText[s], plug->mPhaseText[s], plug->mDelayText[s],
                            plug->mHPFText[s], plug->mLPFText[s], plug->mPanText[s],
                            plug->mFileNameText[s], plug->mFolderText[s]})
      ASSERT_NE(t, nullptr);
    EXPECT_EQ(plug->mChannelText[s]->GetTextForPlug(), "LEFT");
    EXPECT_EQ(plug->mPhaseText[s]->GetTextForPlug(), "NORM");
    EXPECT_EQ(plug->mDelayText[s]->GetTextForPlug(), "0 smp");
    EXPECT_EQ(plug->mHPFText[s]->GetTextForPlug(), "OFF");
    EXPECT_EQ(plug->mLPFText[s]->GetTextForPlug(), "OFF");
    EXPECT_EQ(plug->mPanText[s]->GetTextForPlug(), "<C>");
    EXPECT_EQ(plug->mFileNameText[s]->GetTextForPlug(), "");
    EXPECT_EQ(plug->mFolderText[s]->GetTextForPlug(), "");
  }
  EXPECT_EQ(plug->mGlobalBypassText->GetTextForPlug(), "ON");
  EXPECT_EQ(plug->mLatencyText->GetTextForPlug(), "0 ms");
}

TEST(NewProcessor, ControlsStartAtTheirParametersValueWhichIsTheirDefault)
{
  std::unique_ptr<Vorlane> plug(MakePlug());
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

TEST(NewProcessor, SlotControlsSitOnTheGrid)
{
  std::unique_ptr<Vorlane> plug(MakePlug());
  // The right column is 437 pixels right of the left one, rows 123 apart; the slots' on
  // switches are the exception.
  for (int s = 0; s < kNumSlots; ++s)
  {
    const int dx = (s % 2) * 437, dy = (s / 2) * 123;
    EXPECT_EQ(plug->mFileSelector[s]->GetRECT(), IRECT(63 + dx, 124 + dy, 80 + dx, 141 + dy)) << s;
    EXPECT_EQ(plug->mVolumeKnob[s]->GetRECT(), IRECT(309 + dx, 158 + dy, 349 + dx, 218 + dy)) << s;
    EXPECT_EQ(plug->mFolderText[s]->GetRECT(), IRECT(84 + dx, 127 + dy, 316 + dx, 142 + dy)) << s;
    EXPECT_EQ(plug->mBypassSwitch[s]->GetRECT().L, s % 2 == 0 ? 360 : 435) << s;
    EXPECT_EQ(plug->mBypassSwitch[s]->GetRECT().T, 115 + dy) << s;
  }
}

TEST(NewProcessor, APresetChangeByTheHostRedrawsTheWholeEditor)
{
  std::unique_ptr<Vorlane> plug(MakePlug());
  IGraphics* gui = plug->GetGUI();
  for (int i = 0; i < gui->NControls(); ++i)
    gui->GetControl(i)->SetClean();
  plug->PresetsChangedByHost();
  for (int i = 0; i < gui->NControls(); ++i)
    EXPECT_TRUE(gui->GetControl(i)->IsDirty()) << i;
}

TEST(NewProcessor, SeveralInstancesLiveSideBySide)
{
  std::unique_ptr<Vorlane> a(MakePlug());
  std::unique_ptr<Vorlane> b(MakePlug());
  EXPECT_NE(a->mInputBlock[0], b->mInputBlock[0]);
}

} // namespace
