// Sizing and rebuilding the engine: the block length from the Latency setting, N and the longest
// delay from the host's rate, and what survives each rebuild.

#include "EngineHarness.h"

#include "support/HostLog.h"
#include "support/TestSupport.h"

#include <cstring>
#include <string>

namespace {

using etest::Engine;
using etest::Signal;

// The lag of a unit-impulse slot at its longest delay: one block plus the delay line.
size_t MeasuredLag(Engine& e)
{
  const Signal in = etest::Random(static_cast<size_t>(e.M() + e.plug->mMaxDelaySamples + 500), 7);
  const etest::Output out = e.Render(in, in, 100);
  for (size_t lag = 0; lag < in.size(); ++lag)
    if (std::fabs(out.left[lag] - in[0]) < 1e-12 && std::fabs(out.left[lag + 1] - in[1]) < 1e-12)
      return lag;
  return 0;
}

TEST(Rate, SizesTheEngineAndItsLongestDelay)
{
  struct Case { double rate; int64_t n; int64_t longestDelay; };
  // Above 819200 Hz 5 ms would outgrow the N-sample delay line, so the delay stops at N, also
  // where 5 ms is more samples than a 64-bit count holds (2^80 Hz, which a float keeps exactly).
  const Case cases[] = {{44100, 2048, 220},  {48000, 2048, 240},  {50000, 2048, 250},
                        {88200, 4096, 441},  {96000, 4096, 480},  {1000000, 4096, 4096},
                        {0x1p80, 4096, 4096}};
  for (const Case& c : cases)
  {
    Engine e(c.rate);
    Vorlane& p = *e.plug;
    EXPECT_EQ(p.mEngineRate, c.rate);
    EXPECT_EQ(p.mFFTSize, c.n);
    EXPECT_EQ(p.mHalfFFTSize, c.n / 2);
    EXPECT_EQ(int64_t(1) << p.mLog2FFTSize, c.n);
    EXPECT_EQ(p.mFFTSetup->Size(), c.n);
    EXPECT_EQ(p.mIRFFTSetup->Size(), c.n);
    EXPECT_EQ(p.mIFFTScale, 1.0 / static_cast<double>(2 * c.n));
    EXPECT_EQ(p.mMaxIRSamples, c.n - 64);
    EXPECT_EQ(p.mMaxDelaySamples, c.longestDelay) << c.rate << " Hz";

    e.UseSlot(0);
    e.SetUnitIR(0);
    p.HostSetParameter(kDelay1, 1.0);
    EXPECT_EQ(p.mDelaySamples[0], c.longestDelay);
    EXPECT_EQ(MeasuredLag(e), static_cast<size_t>(64 + c.longestDelay)) << c.rate << " Hz";
  }
}

TEST(Rate, RebuildsOnlyWhenTheHostRateChanges)
{
  // The first block rebuilds even at the construction rate.
  std::unique_ptr<Vorlane> fresh(MakePlug());
  long setups = FftSetup::SetupCount();
  Signal l(64), r(64);
  double* io[2] = {l.data(), r.data()};
  fresh->HostProcess(io, io, 64);
  EXPECT_EQ(FftSetup::SetupCount() - setups, 2);
  EXPECT_EQ(fresh->mEngineRate, 44100.0);

  Engine e;
  const double* line = e.plug->mDelayLine[0];
  setups = FftSetup::SetupCount();
  e.Render(etest::Random(5000, 1), etest::Random(5000, 2), 64);
  EXPECT_EQ(FftSetup::SetupCount(), setups) << "a block at the engine's rate rebuilt it";
  EXPECT_EQ(e.plug->mDelayLine[0], line);

  e.plug->HostSetSampleRate(96000.0);
  e.Render(etest::Random(100, 3), Signal(100, 0.0));
  e.plug->HostSetSampleRate(44100.0);
  e.Render(etest::Random(100, 3), Signal(100, 0.0));
  EXPECT_EQ(FftSetup::SetupCount() - setups, 4) << "a switch and back is two rebuilds";
  EXPECT_EQ(e.plug->mFFTSize, 2048);
}

TEST(Rate, AHostRateAFloatCannotHoldRebuildsOnlyOnce)
{
  Engine e(44100.1);
  e.UseSlot(0);
  e.SetUnitIR(0);
  const long setups = FftSetup::SetupCount();
  const Signal in = etest::Random(4000, 9);
  const etest::Output out = e.Render(in, in, 64);
  EXPECT_EQ(FftSetup::SetupCount(), setups);
  // Had every call rebuilt, each block would start from cleared buffers.
  for (size_t i = 65; i < in.size(); ++i)
    ASSERT_NEAR(out.left[i], in[i - 65], 1e-12) << i;
}

// A delay is a time. A project saved at 48 kHz replays its Delay values before the first block,
// at the construction rate's 220-sample longest delay; the rebuild for the host's rate makes
// them again. Later rate changes do the same.
TEST(Rate, DelaysFollowTheRate)
{
  std::unique_ptr<Vorlane> p(MakePlug());
  p->HostSetSampleRate(48000.0);
  p->HostInitialize();
  p->HostSetParameter(kDelay1, 1.0);
  p->HostSetParameter(kDelay2, 0.3);
  EXPECT_EQ(p->mDelaySamples[0], 220);
  Signal l(10), r(10);
  double* io[2] = {l.data(), r.data()};
  p->HostProcess(io, io, 10);
  EXPECT_EQ(p->mDelaySamples[0], 240);
  // 0.3 in single precision is 0.30000001192, so 72.0000029 samples.
  EXPECT_EQ(p->mDelaySamples[1], 72);
  EXPECT_EQ(p->mDelayText[0]->GetTextForPlug(), "240 smp");
  EXPECT_EQ(p->mDelayText[1]->GetTextForPlug(), "72 smp");
  EXPECT_EQ(p->mDelaySamples[2], 0);

  p->HostSetSampleRate(96000.0);
  p->HostProcess(io, io, 10);
  EXPECT_EQ(p->mDelaySamples[0], 480);
  EXPECT_EQ(p->mDelaySamples[1], 144);
  EXPECT_EQ(p->mDelayText[1]->GetTextForPlug(), "144 smp");
}

// From a rate whose delay line is longer than the next one's, the delay goes on working.
TEST(Rate, DelayLineShrinksSafely)
{
  Engine e(1000000.0);
  e.UseSlot(0);
  e.SetUnitIR(0);
  e.plug->HostSetParameter(kDelay1, 1.0);
  e.Render(etest::Random(3000, 4), Signal(3000, 0.0), 512);
  ASSERT_GT(e.plug->mDelayPos[0], 2048);
  e.plug->HostSetSampleRate(44100.0);
  e.Render(Signal{}, Signal{});
  EXPECT_LT(e.plug->mDelayPos[0], 2048);
  // New buffers hold no IR until a file is read again.
  e.SetUnitIR(0);
  EXPECT_EQ(MeasuredLag(e), 64u + 220u);
}

// Each setting: its block length, its text, and one block plus one sample reported to the host.
TEST(Latency, SettingsGiveBlockLengthTextAndReportedLatency)
{
  struct Case { int index; int64_t m; const char* text; };
  const Case cases[] = {{1, 128, " 2.9 ms"}, {2, 256, " 5.8 ms"}, {3, 512, "11.6 ms"}, {0, 64, " 1.5 ms"}};
  Engine e;
  vtest::HostLog host;
  e.plug->SetHostCallbacks(&host);
  for (const Case& c : cases)
  {
    e.plug->HostSetParameter(kLatency, c.index);
    EXPECT_EQ(e.plug->mBlockSize, c.m);
    EXPECT_EQ(e.plug->mMaxIRSamples, 2048 - c.m);
    EXPECT_EQ(e.plug->GetLatency(), c.m + 1);
    EXPECT_EQ(e.plug->mLatencyText->GetTextForPlug(), c.text);
    EXPECT_EQ(e.plug->mLatencyDirty, 0);
  }
  EXPECT_EQ(host.mLatencies, (std::vector<int>{129, 257, 513, 65}));
  e.plug->HostSetParameter(kLatency, 0);
  EXPECT_EQ(host.mLatencies.size(), 4u) << "an unchanged latency is not reported again";
  e.plug->SetHostCallbacks(nullptr);
}

// A new block length clears every tail, delay line and the block being filled, and keeps the IR
// spectra; the sound comes back one block and the delay later.
TEST(Latency, ChangeClearsTheRunningStateAndKeepsTheSpectra)
{
  Engine e;
  e.UseSlot(0);
  e.UseSlot(1, true);
  e.SetIR(0, etest::Random(1000, 5));
  e.SetUnitIR(1);
  e.plug->HostSetParameter(kDelay2, 0.5);
  e.Render(etest::Random(1000, 6), etest::Random(1000, 7), 100);
  const Signal spectrum(e.plug->mIRSpectrum[0].realp, e.plug->mIRSpectrum[0].realp + 1024);

  e.plug->HostSetParameter(kLatency, 2);
  const size_t n = 2048;
  auto silent = [n](const double* p) { return etest::Peak(Signal(p, p + n)) == 0.0; };
  for (int s = 0; s < kNumSlots; ++s)
  {
    EXPECT_TRUE(silent(e.plug->mOverlap[s])) << s;
    EXPECT_TRUE(silent(e.plug->mSlotOut[s])) << s;
    EXPECT_TRUE(silent(e.plug->mDelayLine[s])) << s;
  }
  EXPECT_TRUE(silent(e.plug->mInputBlock[0]));
  EXPECT_TRUE(silent(e.plug->mInputBlock[1]));
  EXPECT_EQ(e.plug->mBlockPos, 0);
  EXPECT_EQ(Signal(e.plug->mIRSpectrum[0].realp, e.plug->mIRSpectrum[0].realp + 1024), spectrum);

  e.plug->HostSetParameter(kBypass1, 0.0);
  const Signal in = etest::Random(1000, 8);
  const etest::Output out = e.Render(Signal(in.size(), 0.0), in, 77);
  const size_t lag = 256 + 110;
  for (size_t i = 0; i < in.size(); ++i)
    ASSERT_NEAR(out.left[i], i < lag ? 0.0 : in[i - lag], 1e-13) << i;
}

// The files behind the slots are read again for a new block length or rate; a slot whose folder
// text is two characters or shorter is left alone.
TEST(Latency, LatencyAndRateChangesReloadTheSlotsFiles)
{
  vtest::TempDir dir;
  const std::string first = dir.File("first.wav"), second = dir.File("second.wav");
  ASSERT_TRUE(vtest::RunSox({"-n", "-r", "44100", "-b", "16", first, "synth", "0.01", "sine", "1000"}));
  ASSERT_TRUE(vtest::RunSox({"-n", "-r", "44100", "-b", "16", second, "synth", "0.02", "square", "300"}));

  auto load = [](Vorlane& p, int s, const std::string& path) {
    p.mFileSelector[s]->SetLastSelectedFileFromPlug(path.c_str());
    p.HostSetParameter(kFileSelector1 + s, p.GetParam(kFileSelector1 + s)->Value() > 0.5 ? 0.0 : 1.0);
  };
  auto spectrum = [](const Vorlane& p, int s) {
    const double* re = p.mIRSpectrum[s].realp;
    const double* im = p.mIRSpectrum[s].imagp;
    Signal z(re, re + p.mHalfFFTSize);
    z.insert(z.end(), im, im + p.mHalfFFTSize);
    z.push_back(p.mIRNyquist[s]);
    return z;
  };
  // What a slot holds when `path` is loaded at this rate and latency.
  auto loaded = [&](double rate, int latency, const std::string& path) {
    Engine ref(rate, latency);
    load(*ref.plug, 0, path);
    return spectrum(*ref.plug, 0);
  };

  Engine e;
  load(*e.plug, 0, first);
  load(*e.plug, 1, first);
  ASSERT_EQ(e.plug->mSlotActive[0], 1);
  ASSERT_GT(etest::Peak(spectrum(*e.plug, 0)), 0.5);
  const Signal kept = spectrum(*e.plug, 1);

  // The selectors now name another file, as a later dialog would leave them.
  e.plug->mFileSelector[0]->SetLastSelectedFileFromPlug(second.c_str());
  e.plug->mFileSelector[1]->SetLastSelectedFileFromPlug(second.c_str());
  e.plug->mFolder[1] = "ab";
  e.plug->HostSetParameter(kLatency, 3);
  EXPECT_EQ(spectrum(*e.plug, 0), loaded(44100.0, 3, second));
  EXPECT_EQ(spectrum(*e.plug, 1), kept);

  e.plug->mFileSelector[0]->SetLastSelectedFileFromPlug(first.c_str());
  e.plug->HostSetSampleRate(96000.0);
  e.Render(Signal{}, Signal{});
  EXPECT_EQ(spectrum(*e.plug, 0), loaded(96000.0, 3, first));
  EXPECT_EQ(e.plug->mMaxIRSamples, 4096 - 512);
}

// A host reset leaves the tails ringing: the output is what it would have been without it.
TEST(Reset, LeavesTheOutputUnchanged)
{
  const Signal a = etest::Random(1500, 9), b = etest::Random(1500, 10);
  auto render = [&](bool reset) {
    Engine e;
    e.UseSlot(0);
    e.SetIR(0, etest::Random(1500, 11));
    e.plug->HostSetParameter(kHPF1, 0.3);
    e.Render(a, a, 100);
    if (reset)
      e.plug->HostReset();
    return e.Render(b, b, 100);
  };
  const etest::Output plain = render(false);
  ASSERT_GT(etest::Peak(plain.left), 0.1);
  EXPECT_EQ(render(true).left, plain.left);
}

} // namespace
