// vorlane render driven as a user or a script drives it: real WAV files written by sox, the
// committed example IRs, and the output read back by the harness's own WAV reader.

#include "cli/CliHarness.h"
#include "params/ParamTable.h"

#include <cmath>

using clitest::ReadWav;
using clitest::ShowState;
using clitest::Vorlane;
using clitest::Wav;

namespace {

class RenderTest : public ::testing::Test
{
protected:
  // A short two-tone stereo clip, different on each side.
  std::string StereoInput(const std::string& name = "in.wav", const char* seconds = "0.2")
  {
    const std::string path = dir.File(name);
    EXPECT_TRUE(vtest::RunSox({"-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", seconds,
                               "sine", "220", "sine", "330", "gain", "-6"}));
    return path;
  }

  std::string Ir(const std::string& name = "closed-4x12-44k-16bit.wav")
  {
    return clitest::CopyExampleIR(dir, name);
  }

  vtest::TempDir dir;
};

TEST_F(RenderTest, EventsRunInTheDocumentedOrder)
{
  const std::string in = StereoInput();
  const std::string a = Ir("closed-4x12-44k-16bit.wav");
  const std::string b = Ir("open-2x12-48k-24bit.wav");
  const std::string base = dir.File("base.state");
  ASSERT_EQ(Vorlane({"render", in, dir.File("o.wav"), "--ir", "1=" + a, "--set", "Volume 1=0.2",
                     "--set", "Bypass 2=1", "--save-state", base}).status, 0);

  // The --set after --state wins; a second --set of the same parameter wins over the first.
  const std::string s1 = dir.File("s1.state");
  // --state is restored first, even when typed last.
  clitest::Run r = Vorlane({"render", in, dir.File("o.wav"), "--set", "Volume 1=0.7", "--set",
                            "kVolume1=0.4", "--save-state", s1, "--state", base});
  ASSERT_EQ(r.status, 0) << r.err;
  auto v = ShowState(s1);
  EXPECT_EQ(v[kVolume1], "0.4");
  EXPECT_EQ(v[kBypass2], "1") << "what the state held and no --set touched stays";
  EXPECT_EQ(v[kFileSelector1], a);

  // --ir after --state replaces the restored file; the later of two --ir for a slot wins.
  const std::string s2 = dir.File("s2.state");
  r = Vorlane({"render", in, dir.File("o.wav"), "--state", base, "--ir", "1=" + b, "--ir",
               "2=" + a, "--ir", "2=" + b, "--save-state", s2});
  ASSERT_EQ(r.status, 0) << r.err;
  v = ShowState(s2);
  EXPECT_EQ(v[kFileSelector1], b);
  EXPECT_EQ(v[kFileSelector2], b);

  // Choosing a file switches its slot on; every --set comes after every --ir, wherever it is
  // typed, so it can switch the slot off again. (A restored state would switch a slot with a
  // file back on, so the sound tells, not a saved state.)
  r = Vorlane({"render", in, dir.File("o.wav"), "--ir", "3=" + a});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("-inf dBFS"), std::string::npos) << r.out;
  r = Vorlane({"render", in, dir.File("o.wav"), "--set", "Bypass 3=0", "--ir", "3=" + a});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("-inf dBFS"), std::string::npos) << r.out;

  // An empty --ir is a cancelled dialog: the slot forgets its file.
  const std::string s4 = dir.File("s4.state");
  r = Vorlane({"render", in, dir.File("o.wav"), "--state", base, "--ir", "1=", "--save-state", s4});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ShowState(s4)[kFileSelector1], "");
}

TEST_F(RenderTest, SetTakesHostNamesAndIdentifiersAndClampsWithoutStepping)
{
  const std::string in = StereoInput();
  const struct { const char* set; int index; const char* shown; } cases[] = {
    {"Volume 1=0.123", kVolume1, "0.123"}, // not stepped to the knob's 0.01
    {"kVolume2=0.75", kVolume2, "0.75"},
    {"PAN 3=7", kPan3, "1"},
    {"kDelay4=-2", kDelay4, "0"},
    {"Link 5&6=1", kLink56, "1"},
    {"Global Bypass=0", kGlobalBypass, "0"},
    {"kLatency=9", kLatency, "3"},
    {"Output=1e-3", kOutput, "0.001"},
  };
  for (const auto& c : cases)
  {
    const std::string state = dir.File("set.state");
    const clitest::Run r = Vorlane({"render", in, dir.File("o.wav"), "--tail", "0", "--set", c.set,
                                    "--save-state", state});
    ASSERT_EQ(r.status, 0) << c.set << ": " << r.err;
    EXPECT_EQ(ShowState(state)[c.index], c.shown) << c.set;
  }
}

TEST_F(RenderTest, UnusableSetIsRefusedBeforeAnythingIsWritten)
{
  const std::string in = StereoInput();
  const std::string out = dir.File("o.wav");
  for (const char* set : {"Volume 7=0.5", "Volume 1=-6 bels", "kVolume=0.5", "Volume 1", "=0.5",
                          "Volume 1=loud", "Volume 1=nan", "Volume 1=0.5x"})
  {
    const clitest::Run r = Vorlane({"render", in, out, "--set", set});
    EXPECT_EQ(r.status, 2) << set;
    EXPECT_EQ(clitest::CountLines(r.err), 1) << set << ": " << r.err;
    EXPECT_FALSE(clitest::FileExists(out)) << set;
  }
  EXPECT_NE(Vorlane({"render", in, out, "--set", "Volume 9=1"}).err.find("Volume 9"), std::string::npos);
}

TEST_F(RenderTest, MonoInputFeedsASilentSecondChannel)
{
  const std::string mono = dir.File("mono.wav");
  ASSERT_TRUE(vtest::RunSox({"-n", "-r", "44100", "-c", "1", "-b", "16", mono, "synth", "0.2",
                             "sine", "440", "gain", "-6"}));
  // The same samples as a stereo file whose right channel sox leaves silent.
  const std::string stereo = dir.File("stereo.wav");
  ASSERT_TRUE(vtest::RunSox({mono, "-c", "2", stereo, "remix", "1", "0"}));
  const std::string ir = Ir();
  // Slot 2 listens to the right input, so it shows whether that channel is really silent.
  const std::vector<std::string> settings = {"--ir", "1=" + ir, "--ir", "2=" + ir, "--set",
                                             "Channel 2=1", "--format", "float64"};
  std::vector<std::string> a = {"render", mono, dir.File("a.wav")};
  std::vector<std::string> b = {"render", stereo, dir.File("b.wav")};
  a.insert(a.end(), settings.begin(), settings.end());
  b.insert(b.end(), settings.begin(), settings.end());
  ASSERT_EQ(Vorlane(a).status, 0);
  ASSERT_EQ(Vorlane(b).status, 0);

  Wav wa, wb;
  ASSERT_TRUE(ReadWav(dir.File("a.wav"), &wa));
  ASSERT_TRUE(ReadWav(dir.File("b.wav"), &wb));
  EXPECT_EQ(wa.channels, 2);
  EXPECT_EQ(wa.samples, wb.samples);
  double peak = 0;
  for (double s : wa.samples)
    peak = std::max(peak, std::fabs(s));
  EXPECT_GT(peak, 0.01) << "slot 1 hears the mono input";
}

TEST_F(RenderTest, StereoSidesStayApartThroughALinkedPair)
{
  // Through a one-sample IR the linked pair is a plain delay and gain: slot 1 takes the left
  // input to the left, slot 2 the right input to the right. A swapped or mixed channel in the
  // host's buffers shows as a poor fit.
  std::vector<double> impulse(16, 0.0);
  impulse[3] = 0.8;
  const std::string ir = dir.Write("impulse.wav", vtest::WavFile(16, 1, 44100, impulse));
  const std::string in = StereoInput("in.wav", "0.3");
  const clitest::Run r = Vorlane({"render", in, dir.File("o.wav"), "--format", "float64", "--buffer",
                                  "100", "--ir", "1=" + ir, "--set", "Link 1&2=1"});
  ASSERT_EQ(r.status, 0) << r.err;
  Wav x, y;
  ASSERT_TRUE(ReadWav(in, &x));
  ASSERT_TRUE(ReadWav(dir.File("o.wav"), &y));

  for (int side = 0; side < 2; ++side)
  {
    // The best delay and gain over the second half, where every glide has settled.
    const int64_t from = x.Frames() / 2, to = x.Frames();
    double bestResidual = 1e300, bestGain = 0;
    int bestDelay = -1;
    for (int d = 0; d < 700; ++d)
    {
      double xy = 0, xx = 0, yy = 0;
      for (int64_t f = from; f < to; ++f)
      {
        xy += x.At(f, side) * y.At(f + d, side);
        xx += x.At(f, side) * x.At(f, side);
        yy += y.At(f + d, side) * y.At(f + d, side);
      }
      const double gain = xy / xx;
      const double residual = (yy - gain * xy) / std::max(yy, 1e-300);
      if (residual < bestResidual)
      {
        bestResidual = residual;
        bestGain = gain;
        bestDelay = d;
      }
    }
    // The slot filters' gentle edges leave about -70 dB; the other side's tone would leave 0 dB.
    EXPECT_LT(bestResidual, 1e-5) << "side " << side << " at delay " << bestDelay;
    EXPECT_GT(std::fabs(bestGain), 0.01) << "side " << side;
  }
}

TEST_F(RenderTest, MoreThanTwoInputChannelsAreRefused)
{
  const std::string in = dir.File("three.wav");
  ASSERT_TRUE(vtest::RunSox({"-n", "-r", "44100", "-c", "3", "-b", "16", in, "synth", "0.05", "sine", "440"}));
  const clitest::Run r = Vorlane({"render", in, dir.File("o.wav")});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("3 channels"), std::string::npos) << r.err;
  EXPECT_FALSE(clitest::FileExists(dir.File("o.wav")));
}

TEST_F(RenderTest, OutputDoesNotDependOnTheHostBufferSize)
{
  const std::string in = StereoInput("in.wav", "0.15");
  const std::string ir = Ir();
  const std::string ir2 = Ir("combo-1x12-44k-24bit-stereo.wav");
  std::vector<double> reference;
  for (const char* buffer : {"512", "1", "7", "64", "333", "4096"})
  {
    const std::string out = dir.File(std::string("b") + buffer + ".wav");
    const clitest::Run r = Vorlane({"render", in, out, "--buffer", buffer, "--format", "float64",
                                    "--ir", "1=" + ir, "--ir", "3=" + ir2, "--set", "Link 1&2=1",
                                    "--set", "Delay 3=0.7", "--set", "kLatency=2", "--set", "LPF 3=0.4"});
    ASSERT_EQ(r.status, 0) << buffer << ": " << r.err;
    Wav w;
    ASSERT_TRUE(ReadWav(out, &w));
    if (reference.empty())
      reference = w.samples;
    else
      EXPECT_EQ(w.samples, reference) << "--buffer " << buffer;
  }
}

TEST_F(RenderTest, OutputHoldsInputFramesPlusTail)
{
  const std::string in = StereoInput("in.wav", "0.1"); // 4410 frames
  const std::string ir = Ir();
  const struct { std::vector<std::string> extra; int64_t tail; } cases[] = {
    {{"--tail", "0"}, 0},
    {{"--tail", "1"}, 1},
    {{"--tail", "10000", "--buffer", "4096"}, 10000},
    // Default: the reported latency (one block and a sample), 4096 for the longest IR and 5 ms
    // of delay at the host rate.
    {{}, 65 + 4096 + 221},
    {{"--set", "kLatency=3"}, 513 + 4096 + 221},
    {{"--rate", "96000"}, 65 + 4096 + 480},
  };
  for (const auto& c : cases)
  {
    std::vector<std::string> args = {"render", in, dir.File("o.wav"), "--ir", "1=" + ir};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const clitest::Run r = Vorlane(args);
    ASSERT_EQ(r.status, 0) << r.err;
    Wav w;
    ASSERT_TRUE(ReadWav(dir.File("o.wav"), &w));
    EXPECT_EQ(w.Frames(), 4410 + c.tail) << ::testing::PrintToString(c.extra);
    EXPECT_NE(r.out.find(std::to_string(4410 + c.tail) + " frames"), std::string::npos) << r.out;
  }
}

TEST_F(RenderTest, DefaultTailLetsTheLongestSlotRingOut)
{
  // One click, rendered through the longest block, the longest delay and an IR; a far longer
  // tail must add nothing but silence after the default one.
  std::vector<double> values(64, 0.0);
  values[0] = 0.9;
  const std::string click = dir.Write("click.wav", vtest::WavFile(16, 1, 44100, values));
  const std::string ir = Ir("open-2x12-48k-24bit.wav");
  const std::vector<std::string> settings = {"--format", "float64", "--ir", "1=" + ir, "--set",
                                             "kLatency=3", "--set", "Delay 1=1"};
  std::vector<std::string> a = {"render", click, dir.File("default.wav")};
  std::vector<std::string> b = {"render", click, dir.File("long.wav"), "--tail", "20000"};
  a.insert(a.end(), settings.begin(), settings.end());
  b.insert(b.end(), settings.begin(), settings.end());
  ASSERT_EQ(Vorlane(a).status, 0);
  ASSERT_EQ(Vorlane(b).status, 0);
  Wav wa, wb;
  ASSERT_TRUE(ReadWav(dir.File("default.wav"), &wa));
  ASSERT_TRUE(ReadWav(dir.File("long.wav"), &wb));
  ASSERT_LT(wa.Frames(), wb.Frames());
  double peak = 0, after = 0;
  for (int64_t f = 0; f < wb.Frames(); ++f)
    for (int c = 0; c < 2; ++c)
    {
      double& m = f < wa.Frames() ? peak : after;
      m = std::max(m, std::fabs(wb.At(f, c)));
    }
  EXPECT_GT(peak, 0.01);
  EXPECT_LT(after, peak * 1e-4) << "the default tail cuts the ring-out short";
}

TEST_F(RenderTest, FormatsAndRatesOfTheOutput)
{
  const std::string in = StereoInput("in.wav", "0.05"); // 2205 frames at 44100 Hz
  const struct { const char* format; int tag; int bits; const char* rate; int hz; } cases[] = {
    {"float32", 3, 32, nullptr, 44100}, {"float64", 3, 64, nullptr, 44100},
    {"pcm16", 1, 16, "48000", 48000},  {"pcm24", 1, 24, "96000", 96000},
  };
  for (const auto& c : cases)
  {
    std::vector<std::string> args = {"render", in, dir.File("o.wav"), "--tail", "0", "--format",
                                     c.format, "--set", "Global Bypass=0"};
    if (c.rate)
      args.insert(args.end(), {"--rate", c.rate});
    ASSERT_EQ(Vorlane(args).status, 0) << c.format;
    Wav w;
    ASSERT_TRUE(ReadWav(dir.File("o.wav"), &w));
    EXPECT_EQ(w.formatTag, c.tag) << c.format;
    EXPECT_EQ(w.bits, c.bits) << c.format;
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.rate, c.hz) << "the host rate, not the input's";
    EXPECT_EQ(w.Frames(), 2205) << "no resampling of the input";
  }
}

TEST_F(RenderTest, ReportsProgressAndASummary)
{
  const std::string in = StereoInput();
  clitest::Run r = Vorlane({"render", in, dir.File("o.wav"), "--progress"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("100%"), std::string::npos) << r.err;
  EXPECT_EQ(clitest::CountLines(r.out), 1) << r.out;
  for (const char* part : {"frames", " s at 44100 Hz", "peak", "dBFS", "real time"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part << " in " << r.out;

  r = Vorlane({"render", in, dir.File("o.wav"), "--ir", "1=" + Ir()});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err.find("rendering ["), std::string::npos) << "no bar when stderr is not a terminal";
}

TEST_F(RenderTest, EveryExampleIRLoadsAndSounds)
{
  const std::string in = StereoInput();
  for (const std::string& name : clitest::ListFolder(std::string(VORLANE_SOURCE_DIR) + "/examples/ir"))
  {
    const std::string ir = Ir(name);
    const clitest::Run r = Vorlane({"render", in, dir.File("o.wav"), "--ir", "1=" + ir});
    ASSERT_EQ(r.status, 0) << name << ": " << r.err;
    EXPECT_EQ(r.out.find("-inf dBFS"), std::string::npos) << name << " renders silence";
  }
}

} // namespace
