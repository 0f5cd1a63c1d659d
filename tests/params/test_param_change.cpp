// Parameter changes as the engine and the editor see them: stored values, value texts, the solo
// rule, the latency rule, the silencing of a slot switched off and the redraw of every change.

#include "ParamsFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct TextCase
{
  const char* what;
  int param;
  double value;
  double rate;
  TextLine line;
  int slot; // 0..5
  const char* text;
};

// The values just off a threshold or a whole number are the ones single precision decides.
const TextCase kTextCases[] = {
  {"pan 0.3 lies just above 0.3: 39.99 truncates", kPan1, 0.3, 44100, TextLine::Pan, 0, "39 %L"},
  {"pan 0.7 lies just below 0.7", kPan4, 0.7, 44100, TextLine::Pan, 3, "39 %R"},
  {"pan centre", kPan1, 0.5, 44100, TextLine::Pan, 0, "<C>"},
  {"pan hard left", kPan1, 0.0, 44100, TextLine::Pan, 0, "100 %L"},
  {"pan quarter", kPan1, 0.25, 44100, TextLine::Pan, 0, "50 %L"},
  {"pan hard right", kPan4, 1.0, 44100, TextLine::Pan, 3, "100 %R"},
  {"HPF 0", kHPF2, 0.0, 44100, TextLine::HighPass, 1, "OFF"},
  {"HPF 0.0005, filter still off", kHPF2, 0.0005, 44100, TextLine::HighPass, 1, "10 Hz"},
  {"HPF 0.001", kHPF2, 0.001, 44100, TextLine::HighPass, 1, "10 Hz"},
  {"HPF 0.5", kHPF2, 0.5, 44100, TextLine::HighPass, 1, "505 Hz"},
  {"HPF 1", kHPF2, 1.0, 44100, TextLine::HighPass, 1, "1000 Hz"},
  {"LPF 1", kLPF6, 1.0, 44100, TextLine::LowPass, 5, "OFF"},
  {"LPF 0.9995 rounds up in the text", kLPF6, 0.9995, 44100, TextLine::LowPass, 5, "12.0 kHz"},
  {"LPF 0 right-aligns", kLPF6, 0.0, 44100, TextLine::LowPass, 5, " 1.0 kHz"},
  {"LPF 0.5", kLPF6, 0.5, 44100, TextLine::LowPass, 5, " 6.5 kHz"},
  {"Delay 0.5 of 220", kDelay3, 0.5, 44100, TextLine::Delay, 2, "110 smp"},
  {"Delay 0.01 lies below 0.01", kDelay3, 0.01, 44100, TextLine::Delay, 2, "2 smp"},
  {"Phase on", kPhase5, 1.0, 44100, TextLine::Phase, 4, "INV"},
  {"Phase off", kPhase5, 0.0, 44100, TextLine::Phase, 4, "NORM"},
  {"Channel right", kChannel1, 1.0, 44100, TextLine::Channel, 0, "RIGHT"},
  {"Channel left", kChannel1, 0.0, 44100, TextLine::Channel, 0, "LEFT"},
  {"Latency 0 at 44.1 kHz", kLatency, 0.0, 44100, TextLine::Latency, 0, " 1.5 ms"},
  {"Latency 1 at 44.1 kHz", kLatency, 1.0, 44100, TextLine::Latency, 0, " 2.9 ms"},
  {"Latency 3 at 44.1 kHz", kLatency, 3.0, 44100, TextLine::Latency, 0, "11.6 ms"},
  {"Latency 3 at 48 kHz", kLatency, 3.0, 48000, TextLine::Latency, 0, "10.7 ms"},
  {"Global Bypass off", kGlobalBypass, 0.0, 44100, TextLine::GlobalBypass, 0, "OFF"},
  {"Global Bypass on", kGlobalBypass, 1.0, 44100, TextLine::GlobalBypass, 0, "ON"},
};

TEST(ParamChange, ValueTexts)
{
  for (const TextCase& c : kTextCases)
  {
    SCOPED_TRACE(c.what);
    auto plug = MakeWithEditor(nullptr, c.rate);
    // Move away first so the text has to be written by this change (Latency reads only the
    // whole part, so it moves to another position).
    const double away = c.param == kLatency ? 3.0 - c.value : (c.value > 0.5 ? 0.2 : 0.8);
    plug->HostSetParameter(c.param, away);
    plug->HostSetParameter(c.param, c.value);
    EXPECT_EQ(plug->Text(c.line, c.slot), c.text);
    // The open editor shows the same line.
    EXPECT_EQ(EditorText(*plug, c.line, c.slot), c.text);
  }
}

TEST(ParamChange, ThresholdsAreTestedInSinglePrecision)
{
  auto plug = MakeInitialised();
  const SlotSettings& s1 = plug->Settings().slots[0];
  const SlotSettings& s2 = plug->Settings().slots[1];
  plug->HostSetParameter(kHPF1, 0.0005);
  EXPECT_FALSE(s1.highPassOn);
  // 0.001 in single precision is 0.0010000000475, above the threshold.
  plug->HostSetParameter(kHPF1, 0.001);
  EXPECT_TRUE(s1.highPassOn);
  EXPECT_EQ(s1.highPassHz, static_cast<double>(0.001f * 990.0f + 10.0f));
  plug->HostSetParameter(kHPF1, 0.5);
  EXPECT_EQ(s1.highPassHz, 505.0);
  plug->HostSetParameter(kHPF1, 1.0);
  EXPECT_EQ(s1.highPassHz, 1000.0);
  plug->HostSetParameter(kHPF1, 0.0);
  EXPECT_FALSE(s1.highPassOn);

  plug->HostSetParameter(kLPF2, 0.9995);
  EXPECT_FALSE(s2.lowPassOn);
  EXPECT_EQ(s2.lowPassHz, static_cast<double>(0.9995f * 11000.0f + 1000.0f));
  plug->HostSetParameter(kLPF2, 0.998);
  EXPECT_TRUE(s2.lowPassOn);
  plug->HostSetParameter(kLPF2, 0.0);
  EXPECT_EQ(s2.lowPassHz, 1000.0);
  plug->HostSetParameter(kLPF2, 0.5);
  EXPECT_EQ(s2.lowPassHz, 6500.0);

  plug->HostSetParameter(kVolume3, 0.3);
  EXPECT_EQ(plug->Settings().slots[2].volume, static_cast<double>(0.3f));
  plug->HostSetParameter(kOutput, 0.7);
  EXPECT_EQ(plug->Settings().outputLevel, static_cast<double>(0.7f));

  // The render side runs with exactly what was staged.
  ApplyStaged(*plug);
  const EngineSettings& running = plug->GetEngine().Settings();
  EXPECT_EQ(running.slots[1].lowPassHz, 6500.0);
  EXPECT_TRUE(running.slots[1].lowPassOn);
  EXPECT_FALSE(running.slots[0].highPassOn);
  EXPECT_EQ(running.slots[2].volume, static_cast<double>(0.3f));
  EXPECT_EQ(running.outputLevel, static_cast<double>(0.7f));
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
    EXPECT_DOUBLE_EQ(plug->Settings().slots[1].panGainL, c.left);
    EXPECT_DOUBLE_EQ(plug->Settings().slots[1].panGainR, c.right);
  }
}

TEST(ParamChange, SwitchesSetTheirEngineFlags)
{
  auto plug = MakeInitialised();
  const EngineSettings& st = plug->Settings();
  plug->HostSetParameter(kPhase2, 1.0);
  EXPECT_EQ(st.slots[1].phaseSign, -1.0);
  plug->HostSetParameter(kPhase2, 0.0);
  EXPECT_EQ(st.slots[1].phaseSign, +1.0);

  plug->HostSetParameter(kChannel4, 1.0);
  EXPECT_EQ(st.slots[3].input, InputSource::Right);
  plug->HostSetParameter(kChannel4, 0.0);
  EXPECT_EQ(st.slots[3].input, InputSource::Left);

  plug->HostSetParameter(kBypass6, 1.0);
  EXPECT_TRUE(st.slots[5].active);
  plug->HostSetParameter(kGlobalBypass, 0.0);
  EXPECT_FALSE(st.globalOn);
  plug->HostSetParameter(kGlobalBypass, 1.0);
  EXPECT_TRUE(st.globalOn);
}

TEST(ParamChange, DelayIsTruncatedFromTheLongestDelay)
{
  auto plug = MakeInitialised();
  ASSERT_EQ(plug->MaxDelaySamples(), 220);
  struct { double value; int64_t samples; } cases[] = {
    {0.5, 110}, {0.01, 2}, {1.0, 220}, {0.0, 0}, {0.999, 219},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.value);
    plug->HostSetParameter(kDelay1, c.value);
    EXPECT_EQ(plug->Settings().slots[0].delaySamples, c.samples);
  }
}

TEST(ParamChange, LatencyPicksTheBlockLengthAndTellsTheHost)
{
  HostRecorder host;
  auto plug = MakeInitialised(&host);
  struct { double value; double samples; } cases[] = {
    {0, 64}, {1, 128}, {2, 256}, {3, 512},
    // A host may leave it between positions; the whole part decides.
    {1.5, 128}, {2.99, 256},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.value);
    const int before = plug->GetLatency();
    host.Clear();
    plug->HostSetParameter(kLatency, c.value);
    EXPECT_EQ(plug->LatencySamples(), c.samples);
    // The block length is staged at once, not at some later block, and the host hears of a new
    // latency (only of a new one).
    EXPECT_EQ(plug->Layout().blockSize, static_cast<int>(c.samples));
    EXPECT_EQ(plug->Layout().MaxIRSamples(), plug->Layout().fftSize - static_cast<int64_t>(c.samples));
    EXPECT_EQ(plug->GetLatency(), static_cast<int>(c.samples) + 1);
    const std::vector<int> told =
      before != plug->GetLatency() ? std::vector<int>{static_cast<int>(c.samples) + 1} : std::vector<int>{};
    EXPECT_EQ(host.mLatencies, told);
    // The next render call, however short, runs with it.
    ApplyStaged(*plug);
    EXPECT_EQ(plug->GetEngine().Buffers().m, static_cast<int>(c.samples));
  }
  // From the editor's four positions.
  plug->SetParameterFromGUI(kLatency, 1.0 / 3.0);
  EXPECT_EQ(plug->LatencySamples(), 128.0);
}

// Renders n frames of noise into both inputs.
void RenderNoise(Vorlane& plug, int n, uint32_t seed)
{
  std::vector<double> l(static_cast<size_t>(n)), r(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
  {
    seed = seed * 1664525u + 1013904223u;
    l[static_cast<size_t>(i)] = static_cast<double>(seed >> 8) / double(1 << 24) - 0.5;
    r[static_cast<size_t>(i)] = -l[static_cast<size_t>(i)];
  }
  double* ins[2] = {l.data(), r.data()};
  double* outs[2] = {l.data(), r.data()};
  plug.HostProcess(ins, outs, n);
}

// A slot's result and history, as the render side left them (a result mixed through the pool
// leaves only its last samples with the slot).
std::vector<double> SlotBuffers(const Vorlane& plug, int s)
{
  const Slot& slot = plug.GetEngine().GetSlot(s);
  const size_t n = static_cast<size_t>(plug.GetEngine().Buffers().n);
  std::vector<double> v(slot.out, slot.out + n);
  v.insert(v.end(), {slot.pendingLast, slot.resultLast, static_cast<double>(slot.headValid)});
  return v;
}

bool AllZero(const std::vector<double>& v)
{
  return std::all_of(v.begin(), v.end(), [](double x) { return x == 0.0; });
}

TEST(ParamChange, SwitchingASlotOffSilencesItsBuffersEveryTime)
{
  vtest::TempDir dir;
  std::vector<double> ir(200, 0.0);
  ir[0] = 0.5;
  ir[70] = -0.25;
  ir[150] = 0.125;
  const std::string file = dir.Write("ir.wav", vtest::WavFile(16, 1, 44100, ir));
  auto plug = MakeInitialised();
  // Choosing a file switches the slot on.
  plug->HostChooseFile(kFileSelector3, file);
  plug->HostChooseFile(kFileSelector4, file);
  ASSERT_TRUE(plug->Settings().slots[2].active);

  for (int time = 0; time < 2; ++time)
  {
    SCOPED_TRACE(time);
    plug->HostSetParameter(kBypass3, 1.0);
    RenderNoise(*plug, 1000, 11 + static_cast<uint32_t>(time));
    ASSERT_FALSE(AllZero(SlotBuffers(*plug, 2))) << "the slot rang before it was switched off";
    plug->HostSetParameter(kBypass3, 0.0);
    EXPECT_FALSE(plug->Settings().slots[2].active);
    ApplyStaged(*plug);
    EXPECT_FALSE(plug->GetEngine().Settings().slots[2].active);
    EXPECT_TRUE(AllZero(SlotBuffers(*plug, 2)));
    // And it stays silent while it is off.
    RenderNoise(*plug, 300, 5);
    EXPECT_TRUE(AllZero(SlotBuffers(*plug, 2)));
  }

  // "On" again over a slot that is on (as every replay of a restore sends it) leaves its tail
  // ringing; switching one slot off leaves the others alone.
  plug->HostSetParameter(kBypass3, 1.0);
  RenderNoise(*plug, 1000, 3);
  const std::vector<double> ringing3 = SlotBuffers(*plug, 2);
  const std::vector<double> ringing4 = SlotBuffers(*plug, 3);
  ASSERT_FALSE(AllZero(ringing4));
  plug->HostSetParameter(kBypass3, 1.0);
  ApplyStaged(*plug);
  EXPECT_EQ(SlotBuffers(*plug, 2), ringing3);
  plug->HostSetParameter(kBypass3, 0.0);
  ApplyStaged(*plug);
  EXPECT_EQ(SlotBuffers(*plug, 3), ringing4);
}

std::string AudibleString(const EngineSettings& settings)
{
  std::string out;
  for (int s = 0; s < kNumSlots; ++s)
    out += settings.slots[s].audible ? '1' : '0';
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
    EXPECT_EQ(AudibleString(plug->Settings()), st.audible) << "after " << st.param << " = " << st.value;
    ApplyStaged(*plug);
    EXPECT_EQ(AudibleString(plug->GetEngine().Settings()), st.audible) << "running, after " << st.param;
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

    std::string expected(kNumSlots, '0');
    bool any = false;
    for (int o = 0; o < kNumSlots; ++o)
      any |= plug->GetParam(kSolo1 + o)->Value() >= 0.5;
    for (int o = 0; o < kNumSlots; ++o)
      expected[static_cast<size_t>(o)] = (!any || plug->GetParam(kSolo1 + o)->Value() >= 0.5) ? '1' : '0';
    ASSERT_EQ(AudibleString(plug->Settings()), expected) << "step " << step;
    EXPECT_EQ(plug->SoloValue(s), value) << "step " << step;
  }
}

TEST(ParamChange, AnyChangeRedrawsTheWholeEditor)
{
  auto plug = MakeWithEditor();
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
