// Sizing and rebuilding the engine through the processor: the block length from the Latency
// setting, N and the longest delay from the host's rate, when a rebuild happens (on the host
// thread that sets the rate, never in a render call), and what each rebuild keeps or reloads.

#include "EngineHarness.h"

#include "irfiles/LoadIR.h"
#include "support/HostLog.h"
#include "support/TestSupport.h"

#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

using etest::Plug;
using etest::Signal;

// The lag of a unit-impulse slot: one block plus the delay line. The mix gain is the default 2.5.
size_t MeasuredLag(Plug& e)
{
  const Signal in = etest::Random(static_cast<size_t>(e.M() + e.plug->MaxDelaySamples() + 500), 7);
  const etest::Output out = e.Render(in, in, 100);
  const double g = etest::kDefaultMixGain;
  for (size_t lag = 0; lag + 1 < in.size(); ++lag)
    if (std::fabs(out.left[lag] - g * in[0]) < 1e-12 && std::fabs(out.left[lag + 1] - g * in[1]) < 1e-12)
      return lag;
  return 0;
}

// What slot s's engine holds, as numbers; empty without an IR.
Signal SlotSpectrum(const Plug& e, int s)
{
  const IRSpectrum* ir = e.GetSlot(s).ir;
  return ir ? etest::Flatten(*ir) : Signal{};
}

// What the loader makes of path for this rate and layout.
Signal Loaded(const std::string& path, double rate, int n, int m)
{
  const IRLoadResult r = LoadIR(path, rate, n, n - m);
  EXPECT_EQ(r.status, IRLoadStatus::Loaded) << path;
  return r.spectrum ? etest::Flatten(*r.spectrum) : Signal{};
}

TEST(Rate, SizesTheEngineAndItsLongestDelay)
{
  struct Case { double rate; int n; int64_t longestDelay; };
  // Above 819200 Hz 5 ms would outgrow the N-sample delay line, so the delay stops at N, also
  // where 5 ms is more samples than a 64-bit count holds (2^80 Hz, which a float keeps exactly).
  const Case cases[] = {{44100, 2048, 220},  {48000, 2048, 240},  {50000, 2048, 250},
                        {88200, 4096, 441},  {96000, 4096, 480},  {1000000, 4096, 4096},
                        {0x1p80, 4096, 4096}};
  vtest::TempDir dir;
  for (const Case& c : cases)
  {
    Plug e(c.rate);
    Vorlane& p = *e.plug;
    EXPECT_EQ(p.EngineRate(), c.rate);
    EXPECT_EQ(p.Layout().fftSize, c.n);
    EXPECT_EQ(p.Layout().MaxIRSamples(), c.n - 64);
    EXPECT_EQ(p.MaxDelaySamples(), c.longestDelay) << c.rate << " Hz";
    const EngineBuffers& b = e.Buffers();
    EXPECT_EQ(b.n, c.n);
    EXPECT_EQ(b.half, c.n / 2);
    EXPECT_EQ(b.m, 64);
    // The block transforms are 2m points, whatever N.
    EXPECT_EQ(b.fft->Size(), 2 * 64);
    // The head's partitions of m and the tail's of B take the IR's N - m samples whole.
    const int covered = b.headPartitions * 64 + b.tailPartitions * b.tailSize;
    EXPECT_GE(covered, c.n - 64);
    EXPECT_LT(covered - (c.n - 64), std::max(64, b.tailSize)) << "a partition holds nothing";
    EXPECT_EQ(b.ifftScale, 1.0 / static_cast<double>(2 * c.n));

    p.HostSetParameter(kDelay1, 1.0);
    EXPECT_EQ(p.Settings().slots[0].delaySamples, c.longestDelay);
    // A WAV file can say any rate up to 2^32 - 1 Hz: an impulse at the host's rate is heard as
    // one, so the lag shows the delay the engine runs.
    if (c.rate > static_cast<double>(INT_MAX))
      continue;
    e.Choose(0, etest::WriteImpulse(dir, "impulse" + std::to_string(static_cast<int>(c.rate)) + ".wav",
                                    static_cast<int>(c.rate)));
    ASSERT_TRUE(p.Settings().slots[0].active);
    EXPECT_EQ(MeasuredLag(e), static_cast<size_t>(64 + c.longestDelay)) << c.rate << " Hz";
  }
}

// A rebuild makes the engine's buffers anew, with their FFT setup: the setups made so far count
// the rebuilds.
TEST(Rate, RebuildsOnTheHostThreadOnlyWhenTheHostRateChanges)
{
  Signal l(64), r(64);
  double* io[2] = {l.data(), r.data()};

  // A new processor's render calls build nothing, whatever its rate; the first rate set does,
  // even at the construction rate.
  std::unique_ptr<Vorlane> fresh(MakePlug());
  long setups = FftSetup::SetupCount();
  fresh->HostProcess(io, io, 64);
  EXPECT_EQ(FftSetup::SetupCount(), setups) << "a render call rebuilt";
  EXPECT_EQ(fresh->EngineRate(), 0.0);
  fresh->HostSetSampleRate(44100.0);
  const long perRebuild = FftSetup::SetupCount() - setups;
  ASSERT_GT(perRebuild, 0) << "the first rate set rebuilt nothing";
  EXPECT_EQ(fresh->EngineRate(), 44100.0);

  Plug e;
  const double* line = e.GetSlot(0).delayLine;
  setups = FftSetup::SetupCount();
  e.plug->HostSetSampleRate(44100.0);
  e.plug->HostActivate(44100.0, 512);
  e.Render(etest::Random(5000, 1), etest::Random(5000, 2), 64);
  EXPECT_EQ(FftSetup::SetupCount(), setups) << "the same rate again rebuilt the engine";
  EXPECT_EQ(e.GetSlot(0).delayLine, line);

  // The rebuild is done when HostSetSampleRate returns; the next render call only takes it.
  e.plug->HostSetSampleRate(96000.0);
  EXPECT_EQ(FftSetup::SetupCount() - setups, perRebuild);
  EXPECT_EQ(e.plug->EngineRate(), 96000.0);
  EXPECT_EQ(e.plug->Layout().fftSize, 4096);
  e.Render(etest::Random(100, 3), Signal(100, 0.0));
  EXPECT_EQ(FftSetup::SetupCount() - setups, perRebuild);
  EXPECT_EQ(e.Buffers().n, 4096);
  e.plug->HostSetSampleRate(44100.0);
  e.Render(etest::Random(100, 3), Signal(100, 0.0));
  EXPECT_EQ(FftSetup::SetupCount() - setups, 2 * perRebuild) << "a switch and back is two rebuilds";
  EXPECT_EQ(e.Buffers().n, 2048);

  // The host's "before audio starts" rebuilds the same way, once.
  setups = FftSetup::SetupCount();
  e.plug->HostActivate(48000.0, 256);
  e.plug->HostActivate(48000.0, 256);
  EXPECT_EQ(FftSetup::SetupCount() - setups, perRebuild);
  EXPECT_EQ(e.plug->EngineRate(), 48000.0);
}

TEST(Rate, AHostRateAFloatCannotHoldRebuildsOnlyOnce)
{
  vtest::TempDir dir;
  const std::string ir = dir.File("ir.wav");
  ASSERT_TRUE(vtest::RunSox({"-n", "-r", "44100", "-b", "16", ir, "synth", "0.02", "square", "300"}));
  const Signal a = etest::Random(3000, 9), b = etest::Random(3000, 10);
  auto render = [&](bool setTheRateAgain, long* rebuilds) {
    Plug e(44100.1);
    EXPECT_EQ(e.plug->EngineRate(), static_cast<double>(44100.1f));
    e.Choose(0, ir);
    e.Render(a, a, 64);
    const long setups = FftSetup::SetupCount();
    if (setTheRateAgain)
    {
      e.plug->HostSetSampleRate(44100.1);
      e.plug->HostActivate(44100.1, 64);
    }
    *rebuilds = FftSetup::SetupCount() - setups;
    return e.Render(b, b, 64);
  };
  long rebuilds = 0;
  const etest::Output plain = render(false, &rebuilds);
  ASSERT_GT(etest::Peak(plain.left), 0.1);
  const etest::Output again = render(true, &rebuilds);
  EXPECT_EQ(rebuilds, 0);
  // Had the same rate rebuilt, the tails would have been cut.
  EXPECT_EQ(again.left, plain.left);
}

// A delay is a time. A project restored before the host sets its rate replays its Delay values
// at the construction rate's 220-sample longest delay; the rate makes them again, and so does
// every later rate change, for the engine as well as the texts.
TEST(Rate, DelaysFollowTheRate)
{
  std::unique_ptr<Vorlane> p(MakePlug());
  p->HostInitialize();
  p->HostSetParameter(kDelay1, 1.0);
  p->HostSetParameter(kDelay2, 0.3);
  EXPECT_EQ(p->Settings().slots[0].delaySamples, 220);
  p->HostSetSampleRate(48000.0);
  EXPECT_EQ(p->Settings().slots[0].delaySamples, 240);
  // 0.3 in single precision is 0.30000001192, so 72.0000029 samples.
  EXPECT_EQ(p->Settings().slots[1].delaySamples, 72);
  EXPECT_EQ(p->Text(TextLine::Delay, 0), "240 smp");
  EXPECT_EQ(p->Text(TextLine::Delay, 1), "72 smp");
  EXPECT_EQ(p->Settings().slots[2].delaySamples, 0);

  p->HostSetSampleRate(96000.0);
  EXPECT_EQ(p->Settings().slots[0].delaySamples, 480);
  EXPECT_EQ(p->Settings().slots[1].delaySamples, 144);
  EXPECT_EQ(p->Text(TextLine::Delay, 1), "144 smp");
  double* none[2] = {nullptr, nullptr};
  p->ProcessDoubleReplacing(none, none, 0);
  EXPECT_EQ(p->GetEngine().Settings().slots[0].delaySamples, 480);
  EXPECT_EQ(p->GetEngine().Settings().slots[1].delaySamples, 144);
}

// From a rate whose delay line is longer than the next one's, the delay goes on working.
TEST(Rate, DelayLineShrinksSafely)
{
  vtest::TempDir dir;
  Plug e(1000000.0);
  e.Choose(0, etest::WriteImpulse(dir, "fast.wav", 1000000));
  e.plug->HostSetParameter(kDelay1, 1.0);
  e.Render(etest::Random(3000, 4), Signal(3000, 0.0), 512);
  ASSERT_GT(e.GetSlot(0).delayPos, 2048);
  e.plug->HostSetSampleRate(44100.0);
  e.Sync();
  EXPECT_LT(e.GetSlot(0).delayPos, 2048);
  // The 1 MHz impulse is resampled for the new rate; an impulse at this rate shows the lag.
  e.Choose(0, etest::WriteImpulse(dir, "plain.wav", 44100));
  EXPECT_EQ(MeasuredLag(e), 64u + 220u);
}

// Each setting: its block length, its text, and one block plus one sample reported to the host.
TEST(Latency, SettingsGiveBlockLengthTextAndReportedLatency)
{
  struct Case { int index; int m; const char* text; };
  const Case cases[] = {{1, 128, " 2.9 ms"}, {2, 256, " 5.8 ms"}, {3, 512, "11.6 ms"}, {0, 64, " 1.5 ms"}};
  Plug e;
  vtest::HostLog host;
  e.plug->SetHostCallbacks(&host);
  for (const Case& c : cases)
  {
    e.plug->HostSetParameter(kLatency, c.index);
    EXPECT_EQ(e.plug->Layout().blockSize, c.m);
    EXPECT_EQ(e.plug->Layout().MaxIRSamples(), 2048 - c.m);
    EXPECT_EQ(e.plug->LatencySamples(), c.m);
    EXPECT_EQ(e.plug->GetLatency(), c.m + 1);
    EXPECT_EQ(e.plug->Text(TextLine::Latency), c.text);
    e.Sync();
    EXPECT_EQ(e.Buffers().m, c.m);
  }
  EXPECT_EQ(host.mLatencies, (std::vector<int>{129, 257, 513, 65}));
  e.plug->HostSetParameter(kLatency, 0);
  EXPECT_EQ(host.mLatencies.size(), 4u) << "an unchanged latency is not reported again";
  e.plug->SetHostCallbacks(nullptr);
}

// A new block length clears every tail, delay line and the block being filled, and loads each
// slot's file again for it; the sound comes back one block and the delay later.
TEST(Latency, ChangeClearsTheRunningStateAndReloadsTheIRs)
{
  vtest::TempDir dir;
  const std::string tone = dir.File("tone.wav");
  ASSERT_TRUE(vtest::RunSox({"-n", "-r", "44100", "-b", "16", tone, "synth", "0.02", "square", "300"}));
  Plug e;
  e.Choose(0, tone);
  e.Choose(1, etest::WriteImpulse(dir, "impulse.wav", 44100));
  e.plug->HostSetParameter(kChannel2, 1.0);
  e.plug->HostSetParameter(kDelay2, 0.5);
  e.Render(etest::Random(1000, 6), etest::Random(1000, 7), 100);
  ASSERT_GT(e.GetSlot(0).headValid, 0);
  ASSERT_FALSE(etest::AllZero(e.GetSlot(1).delayLine, 2048));

  e.plug->HostSetParameter(kLatency, 2);
  e.Sync();
  const int64_t n = 2048;
  for (int s = 0; s < kNumSlots; ++s)
  {
    EXPECT_TRUE(etest::AllZero(e.GetSlot(s).out, n)) << s;
    EXPECT_TRUE(etest::AllZero(e.GetSlot(s).delayLine, n)) << s;
  }
  const int64_t held = e.Buffers().BlocksLength();
  EXPECT_TRUE(etest::AllZero(e.Buffers().blocks[0], held));
  EXPECT_TRUE(etest::AllZero(e.Buffers().blocks[1], held));
  EXPECT_EQ(e.Buffers().blockPos, 0);
  EXPECT_EQ(SlotSpectrum(e, 0), Loaded(tone, 44100.0, 2048, 256));

  e.plug->HostSetParameter(kBypass1, 0.0);
  const Signal in = etest::Random(1000, 8);
  const etest::Output out = e.Render(Signal(in.size(), 0.0), in, 77);
  const Signal want = etest::Delayed(in, 256 + 110, etest::kDefaultMixGain);
  for (size_t i = 0; i < in.size(); ++i)
    ASSERT_NEAR(out.left[i], want[i], 1e-12) << i;
}

// The files behind the slots are read again for a new block length or rate, each from the path
// its file selector remembers (chosen, stepped to or restored); a slot whose folder text is two
// characters or shorter is left alone, and keeps its IR through a new block length.
TEST(Latency, LatencyAndRateChangesReloadTheFileTheSelectorRemembers)
{
  vtest::TempDir dir;
  const std::string first = dir.File("first.wav"), second = dir.File("second.wav");
  ASSERT_TRUE(vtest::RunSox({"-n", "-r", "44100", "-b", "16", first, "synth", "0.01", "sine", "1000"}));
  ASSERT_TRUE(vtest::RunSox({"-n", "-r", "44100", "-b", "16", second, "synth", "0.02", "square", "300"}));
  dir.MakeDir("a");
  ASSERT_TRUE(vtest::RunSox({"-n", "-r", "44100", "-b", "16", dir.File("a/short.wav"), "synth", "0.01",
                             "sawtooth", "500"}));

  Plug e;
  // A relative path in a one-letter folder: its folder text "a/" is too short for a reload.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.Path().c_str()), 0);
  e.Choose(1, "a/short.wav");
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_EQ(e.plug->Folder(1), "a/");
  e.Sync();
  const Signal kept = SlotSpectrum(e, 1);
  ASSERT_FALSE(kept.empty());

  // Chosen, then stepped: the selector follows the step.
  e.Choose(0, first);
  ASSERT_EQ(e.plug->FileList(0).size(), 2u);
  e.plug->HostSetParameter(kNext1, 1.0);
  e.plug->HostSetParameter(kNext1, 0.0);
  ASSERT_EQ(e.plug->SelectedFile(0), second);
  e.plug->HostSetParameter(kLatency, 3);
  e.Sync();
  EXPECT_EQ(SlotSpectrum(e, 0), Loaded(second, 44100.0, 2048, 512));
  EXPECT_EQ(SlotSpectrum(e, 1), kept) << "the short-folder slot kept its IR";

  // A new rate drops every IR and reloads the named files.
  e.Choose(0, first);
  e.plug->HostSetSampleRate(96000.0);
  e.Sync();
  EXPECT_EQ(SlotSpectrum(e, 0), Loaded(first, 96000.0, 4096, 512));
  EXPECT_EQ(e.GetSlot(1).ir, nullptr) << "an IR made for another rate stayed";
  EXPECT_EQ(e.plug->Layout().MaxIRSamples(), 4096 - 512);

  // A restored state names the file: the restore loads it, and a later block length reloads it.
  Plug saved(44100.0, 1);
  saved.Choose(0, second);
  ByteChunk state;
  saved.plug->HostGetState(&state);
  ASSERT_GT(e.plug->HostSetState(&state), 0);
  EXPECT_EQ(e.plug->SelectedFile(0), second);
  e.Sync();
  EXPECT_EQ(SlotSpectrum(e, 0), Loaded(second, 96000.0, 4096, 128));
  e.plug->HostSetParameter(kLatency, 2);
  e.Sync();
  EXPECT_EQ(SlotSpectrum(e, 0), Loaded(second, 96000.0, 4096, 256));
}

// A host reset leaves the tails ringing: the output is what it would have been without it.
TEST(Reset, LeavesTheOutputUnchanged)
{
  vtest::TempDir dir;
  const std::string ir = dir.File("ir.wav");
  ASSERT_TRUE(vtest::RunSox({"-n", "-r", "44100", "-b", "16", ir, "synth", "0.02", "square", "300"}));
  const Signal a = etest::Random(1500, 9), b = etest::Random(1500, 10);
  auto render = [&](bool reset) {
    Plug e;
    e.Choose(0, ir);
    e.plug->HostSetParameter(kHPF1, 0.3);
    e.Render(a, a, 100);
    if (reset)
      e.plug->HostReset();
    return e.Render(b, b, 100);
  };
  const etest::Output plain = render(false);
  ASSERT_GT(etest::Peak(plain.left), 0.01);
  EXPECT_EQ(render(true).left, plain.left);
}

} // namespace
