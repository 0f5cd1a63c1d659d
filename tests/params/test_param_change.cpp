// Parameter changes as the engine and the editor see them: stored values, value texts, the solo
// rule, the latency rule, the silencing of a slot switched off and the redraw of every change.

#include "ParamsFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace {

struct TextCase
{
  const char* what;
  int param;
  double value;
  double rate;
  ITextControl* (*control)(Vorlane&);
  const char* text;
};

ITextControl* PanText1(Vorlane& p) { return p.mPanText[0]; }
ITextControl* PanText4(Vorlane& p) { return p.mPanText[3]; }
ITextControl* HPFText2(Vorlane& p) { return p.mHPFText[1]; }
ITextControl* LPFText6(Vorlane& p) { return p.mLPFText[5]; }
ITextControl* DelayText3(Vorlane& p) { return p.mDelayText[2]; }
ITextControl* PhaseText5(Vorlane& p) { return p.mPhaseText[4]; }
ITextControl* ChannelText1(Vorlane& p) { return p.mChannelText[0]; }
ITextControl* LatencyText(Vorlane& p) { return p.mLatencyText; }
ITextControl* GlobalText(Vorlane& p) { return p.mGlobalBypassText; }

// The values just off a threshold or a whole number are the ones single precision decides.
const TextCase kTextCases[] = {
  {"pan 0.3 lies just above 0.3: 39.99 truncates", kPan1, 0.3, 44100, PanText1, "39 %L"},
  {"pan 0.7 lies just below 0.7", kPan4, 0.7, 44100, PanText4, "39 %R"},
  {"pan centre", kPan1, 0.5, 44100, PanText1, "<C>"},
  {"pan hard left", kPan1, 0.0, 44100, PanText1, "100 %L"},
  {"pan quarter", kPan1, 0.25, 44100, PanText1, "50 %L"},
  {"pan hard right", kPan4, 1.0, 44100, PanText4, "100 %R"},
  {"HPF 0", kHPF2, 0.0, 44100, HPFText2, "OFF"},
  {"HPF 0.0005, filter still off", kHPF2, 0.0005, 44100, HPFText2, "10 Hz"},
  {"HPF 0.001", kHPF2, 0.001, 44100, HPFText2, "10 Hz"},
  {"HPF 0.5", kHPF2, 0.5, 44100, HPFText2, "505 Hz"},
  {"HPF 1", kHPF2, 1.0, 44100, HPFText2, "1000 Hz"},
  {"LPF 1", kLPF6, 1.0, 44100, LPFText6, "OFF"},
  {"LPF 0.9995 rounds up in the text", kLPF6, 0.9995, 44100, LPFText6, "12.0 kHz"},
  {"LPF 0 right-aligns", kLPF6, 0.0, 44100, LPFText6, " 1.0 kHz"},
  {"LPF 0.5", kLPF6, 0.5, 44100, LPFText6, " 6.5 kHz"},
  {"Delay 0.5 of 220", kDelay3, 0.5, 44100, DelayText3, "110 smp"},
  {"Delay 0.01 lies below 0.01", kDelay3, 0.01, 44100, DelayText3, "2 smp"},
  {"Phase on", kPhase5, 1.0, 44100, PhaseText5, "INV"},
  {"Phase off", kPhase5, 0.0, 44100, PhaseText5, "NORM"},
  {"Channel right", kChannel1, 1.0, 44100, ChannelText1, "RIGHT"},
  {"Channel left", kChannel1, 0.0, 44100, ChannelText1, "LEFT"},
  {"Latency 0 at 44.1 kHz", kLatency, 0.0, 44100, LatencyText, " 1.5 ms"},
  {"Latency 1 at 44.1 kHz", kLatency, 1.0, 44100, LatencyText, " 2.9 ms"},
  {"Latency 3 at 44.1 kHz", kLatency, 3.0, 44100, LatencyText, "11.6 ms"},
  {"Latency 3 at 48 kHz", kLatency, 3.0, 48000, LatencyText, "10.7 ms"},
  {"Global Bypass off", kGlobalBypass, 0.0, 44100, GlobalText, "OFF"},
  {"Global Bypass on", kGlobalBypass, 1.0, 44100, GlobalText, "ON"},
};

TEST(ParamChange, ValueTexts)
{
  for (const TextCase& c : kTextCases)
  {
    SCOPED_TRACE(c.what);
    auto plug = MakeInitialised(nullptr, c.rate);
    // Move away first so the text has to be written by this change (Latency reads only the
    // whole part, so it moves to another position).
    const double away = c.param == kLatency ? 3.0 - c.value : (c.value > 0.5 ? 0.2 : 0.8);
    plug->HostSetParameter(c.param, away);
    plug->HostSetParameter(c.param, c.value);
    EXPECT_EQ(c.control(*plug)->GetTextForPlug(), c.text);
  }
}

TEST(ParamChange, ThresholdsAreTestedInSinglePrecision)
{
  auto plug = MakeInitialised();
  plug->HostSetParameter(kHPF1, 0.0005);
  EXPECT_EQ(plug->mHPFOn[0], 0);
  // 0.001 in single precision is 0.0010000000475, above the threshold.
  plug->HostSetParameter(kHPF1, 0.001);
  EXPECT_EQ(plug->mHPFOn[0], 1);
  EXPECT_EQ(plug->mHPFValue[0], static_cast<double>(0.001f));
  EXPECT_EQ(plug->mHPFFreq[0], static_cast<double>(0.001f * 990.0f + 10.0f));
  plug->HostSetParameter(kHPF1, 0.5);
  EXPECT_EQ(plug->mHPFFreq[0], 505.0);
  plug->HostSetParameter(kHPF1, 1.0);
  EXPECT_EQ(plug->mHPFFreq[0], 1000.0);
  plug->HostSetParameter(kHPF1, 0.0);
  EXPECT_EQ(plug->mHPFOn[0], 0);

  plug->HostSetParameter(kLPF2, 0.9995);
  EXPECT_EQ(plug->mLPFOn[1], 0);
  EXPECT_EQ(plug->mLPFFreq[1], static_cast<double>(0.9995f * 11000.0f + 1000.0f));
  plug->HostSetParameter(kLPF2, 0.998);
  EXPECT_EQ(plug->mLPFOn[1], 1);
  plug->HostSetParameter(kLPF2, 0.0);
  EXPECT_EQ(plug->mLPFFreq[1], 1000.0);
  plug->HostSetParameter(kLPF2, 0.5);
  EXPECT_EQ(plug->mLPFFreq[1], 6500.0);

  plug->HostSetParameter(kVolume3, 0.3);
  EXPECT_EQ(plug->mVolume[2], static_cast<double>(0.3f));
  plug->HostSetParameter(kOutput, 0.7);
  EXPECT_EQ(plug->mOutputGain, static_cast<double>(0.7f));
}

TEST(ParamChange, PanGainsLowerOnlyTheFarSide)
{
  auto plug = MakeInitialised();
  struct { double pan, left, right; } cases[] = {
    {0.5, 1.0, 1.0},
    {0.0, 1.0, 0.0},
    {1.0, 0.0, 1.0},
    {0.25, 1.0, 0.5},
    {0.3, 1.0, 2.0 * static_cast<double>(0.3f)},
    {0.75, 0.5, 1.0},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.pan);
    plug->HostSetParameter(kPan2, c.pan);
    EXPECT_EQ(plug->mPanValue[1], static_cast<double>(static_cast<float>(c.pan)));
    EXPECT_DOUBLE_EQ(plug->mPanGainL[1], c.left);
    EXPECT_DOUBLE_EQ(plug->mPanGainR[1], c.right);
  }
}

TEST(ParamChange, SwitchesSetTheirEngineFlags)
{
  auto plug = MakeInitialised();
  plug->HostSetParameter(kPhase2, 1.0);
  EXPECT_EQ(plug->mPhaseSign[1], -1);
  plug->HostSetParameter(kPhase2, 0.0);
  EXPECT_EQ(plug->mPhaseSign[1], +1);

  plug->HostSetParameter(kChannel4, 1.0);
  EXPECT_EQ(plug->mUseLeft[3], 0);
  EXPECT_EQ(plug->mUseRight[3], 2);
  plug->HostSetParameter(kChannel4, 0.0);
  EXPECT_EQ(plug->mUseLeft[3], 1);
  EXPECT_EQ(plug->mUseRight[3], 0);

  plug->HostSetParameter(kBypass6, 1.0);
  EXPECT_EQ(plug->mSlotActive[5], 1);
  plug->HostSetParameter(kGlobalBypass, 0.0);
  EXPECT_EQ(plug->mGlobalOn, 0);
  plug->HostSetParameter(kGlobalBypass, 1.0);
  EXPECT_EQ(plug->mGlobalOn, 1);
}

TEST(ParamChange, DelayIsTruncatedFromTheLongestDelay)
{
  auto plug = MakeInitialised();
  ASSERT_EQ(plug->mMaxDelaySamples, 220);
  struct { double value; int64_t samples; } cases[] = {
    {0.5, 110}, {0.01, 2}, {1.0, 220}, {0.0, 0}, {0.999, 219},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.value);
    plug->HostSetParameter(kDelay1, c.value);
    EXPECT_EQ(plug->mDelaySamples[0], c.samples);
  }
}

TEST(ParamChange, LatencyPicksTheBlockLengthAndMarksItDirty)
{
  auto plug = MakeInitialised();
  struct { double value; double samples; } cases[] = {
    {0, 64}, {1, 128}, {2, 256}, {3, 512},
    // A host may leave it between positions; the whole part decides.
    {1.5, 128}, {2.99, 256},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.value);
    plug->mLatencyDirty = 0;
    plug->HostSetParameter(kLatency, c.value);
    EXPECT_EQ(plug->mLatencySamples, c.samples);
    // The block length is applied at once, not at the next block, and the host hears of it.
    EXPECT_EQ(plug->mBlockSize, static_cast<int64_t>(c.samples));
    EXPECT_EQ(plug->mMaxIRSamples, plug->mFFTSize - static_cast<int64_t>(c.samples));
    EXPECT_EQ(plug->GetLatency(), static_cast<int>(c.samples) + 1);
  }
  // From the editor's four positions.
  plug->SetParameterFromGUI(kLatency, 1.0 / 3.0);
  EXPECT_EQ(plug->mLatencySamples, 128.0);
}

TEST(ParamChange, SwitchingASlotOffSilencesItsBuffersEveryTime)
{
  auto plug = MakeInitialised();
  const size_t n = static_cast<size_t>(plug->mFFTSize);
  auto fill = [&](double v) {
    std::fill(plug->mOverlap[2], plug->mOverlap[2] + n, v);
    std::fill(plug->mSlotOut[2], plug->mSlotOut[2] + n, v);
  };
  auto all = [&](double v) {
    return std::all_of(plug->mOverlap[2], plug->mOverlap[2] + n, [v](double x) { return x == v; }) &&
           std::all_of(plug->mSlotOut[2], plug->mSlotOut[2] + n, [v](double x) { return x == v; });
  };
  plug->HostSetParameter(kBypass3, 1.0);
  for (int time = 0; time < 2; ++time)
  {
    SCOPED_TRACE(time);
    fill(0.25);
    plug->HostSetParameter(kBypass3, 0.0);
    EXPECT_EQ(plug->mSlotActive[2], 0);
    EXPECT_TRUE(all(0.0));
  }
  // Switching on leaves the buffers to the engine.
  fill(0.25);
  plug->HostSetParameter(kBypass3, 1.0);
  EXPECT_EQ(plug->mSlotActive[2], 1);
  EXPECT_TRUE(all(0.25));
  // Other slots are not touched.
  std::fill(plug->mSlotOut[3], plug->mSlotOut[3] + n, 0.5);
  plug->HostSetParameter(kBypass3, 0.0);
  EXPECT_EQ(plug->mSlotOut[3][n - 1], 0.5);
}

bool Audible(const Vorlane& plug, const char* expected)
{
  for (int s = 0; s < kNumSlots; ++s)
    if ((plug.mAudible[s] == 1) != (expected[s] == '1'))
      return false;
  return true;
}

std::string AudibleString(const Vorlane& plug)
{
  std::string out;
  for (int s = 0; s < kNumSlots; ++s)
    out += plug.mAudible[s] == 1 ? '1' : '0';
  return out;
}

TEST(ParamChange, SoloSequence)
{
  auto plug = MakeInitialised();
  struct { int param; double value; const char* audible; } steps[] = {
    {kSolo2, 1, "010000"},
    {kSolo5, 1, "010010"},
    {kSolo2, 0, "000010"},
    // Confirming an unsoloed slot off while another is soloed keeps it muted.
    {kSolo3, 0, "000010"},
    {kSolo5, 0, "111111"},
    {kSolo1, 1, "100000"},
    {kSolo1, 1, "100000"},
    {kSolo1, 0, "111111"},
  };
  for (const auto& st : steps)
  {
    plug->HostSetParameter(st.param, st.value);
    EXPECT_EQ(AudibleString(*plug), st.audible) << "after " << st.param << " = " << st.value;
  }
}

// With any slot soloed exactly the soloed slots are heard, with none all are, whatever the order
// of solo changes.
TEST(ParamChange, SoloInvariantOverRandomSequences)
{
  auto plug = MakeInitialised();
  std::mt19937 rng(1234);
  for (int step = 0; step < 500; ++step)
  {
    const int s = static_cast<int>(rng() % kNumSlots);
    const double value = (rng() % 2) ? 1.0 : 0.0;
    if (rng() % 2)
      plug->HostSetParameter(kSolo1 + s, value);
    else
      plug->SetParameterFromGUI(kSolo1 + s, value);

    char expected[kNumSlots + 1] = {};
    bool any = false;
    for (int o = 0; o < kNumSlots; ++o)
      any |= plug->GetParam(kSolo1 + o)->Value() >= 0.5;
    for (int o = 0; o < kNumSlots; ++o)
      expected[o] = (!any || plug->GetParam(kSolo1 + o)->Value() >= 0.5) ? '1' : '0';
    ASSERT_TRUE(Audible(*plug, expected))
      << "step " << step << ": audible " << AudibleString(*plug) << ", expected " << expected;
  }
}

TEST(ParamChange, AnyChangeRedrawsTheWholeEditor)
{
  auto plug = MakeInitialised();
  IGraphics* gui = plug->GetGUI();
  int redraws = 0;
  gui->mRedrawHook = [&redraws] { ++redraws; };
  for (int i : {int(kVolume1), int(kOutput), int(kNext3), int(kPrevious2), int(kLink34), int(kSolo6)})
  {
    SCOPED_TRACE(i);
    for (int c = 0; c < gui->NControls(); ++c)
      gui->GetControl(c)->SetClean();
    const int before = redraws;
    // The same value again: nothing changes, yet everything redraws.
    plug->HostSetParameter(i, plug->GetParam(i)->Value());
    EXPECT_GT(redraws, before);
    for (int c = 0; c < gui->NControls(); ++c)
      EXPECT_TRUE(gui->GetControl(c)->IsDirty()) << "control " << c;
  }
}

} // namespace
