// What a new user meets first on the command line: --set in the editor's units, the warnings
// that say when a render will not sound as the settings suggest, and the help.

#include "cli/CliHarness.h"
#include "params/ParamTable.h"

#include <cmath>
#include <cstdlib>

namespace {

using clitest::Vorlane;

bool Contains(const std::string& text, const std::string& part)
{
  return text.find(part) != std::string::npos;
}

// Setup gives each test a clip and a short IR. Tests that check how --set is understood go through
// Rendered, which takes the value on a round trip: command line, render, saved state, `state
// show`. Tests about refusals, warnings and exit status call Vorlane directly.
class FirstUseTest : public ::testing::Test
{
protected:
  // A failed ASSERT here is fatal for the setup, so googletest skips the test body instead of
  // running it without its files.
  void SetUp() override
  {
    in = dir.File("in.wav");
    ASSERT_TRUE(vtest::RunSox({"-n", "-r", "44100", "-c", "2", "-b", "16", in, "synth", "0.1", "sine", "300"}));
    // A short IR the engine keeps whole: no warning of its own.
    shortIR = dir.File("short.wav");
    // 512 samples fit in the 1024 the engine keeps at 44.1 kHz, as the long-IR test below expects.
    // -R makes sox's noise the same on every run, and the fade-out over the last 500 samples
    // brings it down to silence.
    ASSERT_TRUE(vtest::RunSox({"-R", "-n", "-r", "44100", "-c", "1", "-b", "16", shortIR, "synth", "512s",
                               "noise", "fade", "0", "512s", "500s"}));
  }

  // Renders with sets and returns the state's values as `state show` prints them.
  std::map<int, std::string> Rendered(const std::vector<std::string>& extra, clitest::Run* run = nullptr)
  {
    const std::string state = dir.File("s.state");
    std::vector<std::string> args = {"render", in, dir.File("o.wav"), "--tail", "0", "--ir",
                                     "1=" + shortIR, "--save-state", state};
    // The caller's options follow the fixed ones. Slot 1 always has an IR here, so a plain setting
    // does not draw the warning that nothing can sound.
    args.insert(args.end(), extra.begin(), extra.end());
    const clitest::Run r = Vorlane(args);
    if (run)
      *run = r;
    // EXPECT rather than ASSERT, because googletest's fatal assertions only compile in functions
    // that return void.
    EXPECT_EQ(r.status, 0) << r.err;
    return clitest::ShowState(state);
  }

  vtest::TempDir dir;
  std::string in;
  std::string shortIR;
};

TEST_F(FirstUseTest, SetTakesTheEditorsUnitsAndNamesInAnyCase)
{
  // The expected values are what the state stores, not the units typed. Worked through: 300 Hz in
  // a range of 10 to 1000 Hz is 290/990 = 0.293; 1.5 ms of at most 5 ms is 0.3; 0 dB is a gain of
  // 1, which is 1/5 = 0.2 for Output; 30%L is 0.5 - 0.30/2 = 0.35, and -50% lies left of centre at
  // 0.25. Latency takes either a sample count (256 gives setting 2) or the setting's own number.
  const struct { const char* set; int index; double value; } cases[] = {
    {"HPF 1=300Hz", kHPF1, (300.0 - 10.0) / 990.0},
    {"hpf 2=1kHz", kHPF2, 1.0},
    {"HPF 3=OFF", kHPF3, 0.0},
    {"LPF 1=6.5 kHz", kLPF1, 0.5},
    {"LPF 2=off", kLPF2, 1.0},
    {"Delay 2=1.5ms", kDelay2, 0.3},
    {"Volume 1=-6dB", kVolume1, std::pow(10.0, -6.0 / 20.0)},
    {"Volume 2=-inf", kVolume2, 0.0},
    {"Output=0dB", kOutput, 0.2}, // the output level's gain runs to 5
    {"PAN 1=30%L", kPan1, 0.35},
    {"Pan 2=30%r", kPan2, 0.65},
    {"pan 3=-50%", kPan3, 0.25},
    {"PAN 4=C", kPan4, 0.5},
    {"Phase 1=INV", kPhase1, 1.0},
    {"phase 2=norm", kPhase2, 0.0},
    {"Channel 2=RIGHT", kChannel2, 1.0},
    {"Latency=256", kLatency, 2.0},
    {"latency=512smp", kLatency, 3.0},
    {"Latency=1", kLatency, 1.0}, // the setting itself, as before
    {"Solo 3=on", kSolo3, 1.0},
    {"kvolume4=0.25", kVolume4, 0.25},
    {"GLOBAL BYPASS=off", kGlobalBypass, 0.0},
  };
  for (const auto& c : cases)
  {
    clitest::Run r;
    const std::map<int, std::string> v = Rendered({"--set", c.set}, &r);
    // The value comes back as printed decimal text, so it is compared with a tolerance. An index
    // missing from the output makes at() throw, which fails the test.
    EXPECT_NEAR(std::atof(v.at(c.index).c_str()), c.value, 1e-5) << c.set;
    // Only warnings about --set are ruled out, not all output: soloing slot 3 while the IR sits in
    // slot 1 rightly warns that nothing can sound.
    EXPECT_FALSE(Contains(r.err, "--set")) << c.set << ": in range, no warning: " << r.err;
  }
}

// The delay in samples depends on the host rate: 66 samples is a different value at 48 kHz,
// where the longest delay is 240 samples, and the processor's truncation lands on 66.
TEST_F(FirstUseTest, DelayInSamplesCountsAtTheHostRate)
{
  for (const int rate : {44100, 48000, 96000})
  {
    const std::map<int, std::string> v =
      Rendered({"--rate", std::to_string(rate), "--set", "Delay 3=66smp"});
    // The longest delay is a whole number of samples: 44100 * 0.005 = 220.5 gives 220, so 66
    // samples is stored as 66/220 = 0.3. At 48000 it is 66/240 = 0.275, at 96000 66/480 = 0.1375.
    const double longest = std::floor(rate * 0.005);
    // Narrowed to float before the multiplication, as rounding matters here: a value a hair too
    // small would give 65.99999, which the integer cast below turns into 65.
    const float value = static_cast<float>(std::atof(v.at(kDelay3).c_str()));
    EXPECT_EQ(static_cast<long long>(longest * double(value)), 66) << rate;
  }
}

TEST_F(FirstUseTest, AValueOutsideTheRangeIsClampedWithOneWarningSayingToWhat)
{
  const struct { const char* set; int index; const char* shown; const char* said; } cases[] = {
    {"HPF 1=2000Hz", kHPF1, "1", "set to 1000 Hz"},
    {"HPF 1=300", kHPF1, "1", "set to 1000 Hz"}, // a bare number is the parameter's own value
    {"LPF 1=500Hz", kLPF1, "0", "set to 1000 Hz"},
    {"Delay 1=9ms", kDelay1, "1", "set to 5 ms"},
    {"PAN 1=150%L", kPan1, "0", "set to 100 %L"},
    {"Volume 1=+6dB", kVolume1, "1", "set to 0.0 dB"},
    {"kLatency=9", kLatency, "3", "set to 512 smp"},
  };
  for (const auto& c : cases)
  {
    clitest::Run r;
    const std::map<int, std::string> v = Rendered({"--set", c.set}, &r);
    // Compared as text, since a clamped value is an end of its range and prints as a plain whole
    // number.
    EXPECT_EQ(v.at(c.index), c.shown) << c.set;
    // First and last match being the same place means there is no second warning. Both would also
    // be npos with no warning at all, which the next check rules out.
    EXPECT_EQ(r.err.find("warning: --set"), r.err.rfind("warning: --set")) << r.err;
    EXPECT_TRUE(Contains(r.err, std::string("warning: --set ") + c.set + " is outside ")) << r.err;
    EXPECT_TRUE(Contains(r.err, c.said)) << c.set << ": " << r.err;
  }
}

TEST_F(FirstUseTest, AValueInNoUnitOfTheParameterIsRefused)
{
  // Unlike a number out of range, these are refused rather than clamped. 100smp has a valid unit
  // but is not one of the latency choices, and infdB fails although -inf is accepted as silence.
  for (const char* set : {"HPF 1=300ms", "Phase 1=SIDEWAYS", "Channel 1=LEFTISH", "PAN 1=30%X",
                          "Volume 1=6 dBFS", "Latency=100smp", "Bypass 1=maybe", "Volume 1=infdB"})
  {
    const clitest::Run r = Vorlane({"render", in, dir.File("x.wav"), "--set", set});
    EXPECT_EQ(r.status, 2) << set;
    EXPECT_EQ(clitest::CountLines(r.err), 1) << set << ": " << r.err;
    EXPECT_FALSE(clitest::FileExists(dir.File("x.wav"))) << set;
  }
}

TEST_F(FirstUseTest, ARenderThatCannotSoundSaysWhy)
{
  // "1=SHORT" stands for the fixture's IR path and is replaced when the arguments are built below.
  const struct { const char* what; std::vector<std::string> args; const char* why; } cases[] = {
    {"no IR", {}, "no slot is on with an IR"},
    {"the slot switched off", {"--ir", "1=SHORT", "--set", "Bypass 1=off"}, "no slot is on with an IR"},
    {"volume at 0", {"--ir", "1=SHORT", "--set", "Volume 1=-inf"}, "volume 0"},
    {"another slot soloed", {"--ir", "1=SHORT", "--set", "Solo 2=on"}, "solo"},
    {"Output at 0", {"--ir", "1=SHORT", "--set", "Output=0"}, "Output is at 0"},
  };
  for (const auto& c : cases)
  {
    std::vector<std::string> args = {"render", in, dir.File("o.wav")};
    for (const std::string& a : c.args)
      args.push_back(a == "1=SHORT" ? "1=" + shortIR : a);
    const clitest::Run r = Vorlane(args);
    // A silent render is still a success: the cause is told in a warning, and the exit status
    // stays 0.
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(clitest::CountLines(r.err), 1) << c.what << ": " << r.err;
    EXPECT_TRUE(Contains(r.err, "warning: nothing can sound") && Contains(r.err, c.why))
      << c.what << ": " << r.err;
  }
  // What sounds says nothing; nor does the global switch off, which passes the input.
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"--ir", "1=" + shortIR}, {"--set", "Global Bypass=off"}})
  {
    // The second set loads no IR, which by itself would draw the "no slot is on" warning, so the
    // empty error output shows that the global switch suppresses it.
    std::vector<std::string> args = {"render", in, dir.File("o.wav")};
    args.insert(args.end(), extra.begin(), extra.end());
    const clitest::Run r = Vorlane(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(FirstUseTest, AnIntegerOutputThatClipsSaysHowManySamplesAndThePeak)
{
  const std::string loud = dir.File("loud.wav");
  ASSERT_TRUE(vtest::RunSox({"-n", "-r", "44100", "-c", "1", "-b", "16", loud, "synth", "0.2", "sine", "200",
                             "vol", "0.99"}));
  for (const char* format : {"pcm16", "pcm24", "float32"})
  {
    const std::string out = dir.File(std::string("o-") + format + ".wav");
    // Output=1 is the parameter's own value, the top of its range: a gain of 5, about +14 dB, on a
    // sine that already peaks at 0.99.
    const clitest::Run r = Vorlane({"render", loud, out, "--ir", "1=" + shortIR, "--set",
                                    "Output=1", "--set", "Volume 1=0dB", "--format", format});
    ASSERT_EQ(r.status, 0) << r.err;
    if (std::string(format) == "float32")
    {
      EXPECT_EQ(r.err, "") << "a float file keeps what is over full scale";
      continue;
    }
    clitest::Wav w;
    ASSERT_TRUE(clitest::ReadWav(out, &w));
    int64_t atFullScale = 0;
    // The threshold sits just under 1 because the largest positive 16-bit sample is 32767/32768 =
    // 0.99997.
    for (const double x : w.samples)
      atFullScale += std::fabs(x) >= 0.9999;
    ASSERT_GT(atFullScale, 0);
    EXPECT_EQ(clitest::CountLines(r.err), 1) << r.err;
    EXPECT_TRUE(Contains(r.err, "warning: OUTPUT " + out + " clips: ")) << r.err;
    // The count is of samples beyond full scale, which the file holds at full scale.
    const size_t at = r.err.find("clips: ") + 7;
    // atoll reads the digits that follow "clips: " (7 characters) and gives 0 if there are none,
    // which fails the next check.
    const long long count = std::atoll(r.err.c_str() + at);
    EXPECT_GT(count, 0);
    // At most, not equal: a sample that reaches full scale without passing it is counted in the
    // file but did not clip.
    EXPECT_LE(count, atFullScale) << r.err;
    EXPECT_TRUE(Contains(r.err, "dBFS before clipping")) << r.err;
    EXPECT_TRUE(Contains(r.err, "peak +")) << "the peak is above full scale: " << r.err;
  }
}

TEST_F(FirstUseTest, AnIRLongerThanTheEngineKeepsSaysBothLengths)
{
  const std::string longIR = dir.File("long.wav");
  // 0.5 s at 44100 Hz is the 22050 samples expected in the message, and 1024/44100 s is its 23.2
  // ms.
  ASSERT_TRUE(vtest::RunSox({"-R", "-n", "-r", "44100", "-c", "1", "-b", "16", longIR, "synth", "0.5", "noise",
                             "fade", "0", "0.5", "0.45"}));
  clitest::Run r = Vorlane({"render", in, dir.File("o.wav"), "--ir", "2=" + longIR});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(clitest::CountLines(r.err), 1) << r.err;
  EXPECT_TRUE(Contains(r.err, "warning: slot 2: the IR " + longIR +
                                " is 22050 samples (500.0 ms) long; the engine keeps 1024 "
                                "samples (23.2 ms) of it at 44100 Hz"))
    << r.err;
  // Through a state as well, and in plot.
  const std::string state = dir.File("long.state");
  ASSERT_EQ(Vorlane({"render", in, dir.File("o.wav"), "--ir", "2=" + longIR, "--save-state", state}).status, 0);
  // plot gets no --ir here, so the slot's file can only come from the state.
  r = Vorlane({"plot", dir.File("p.png"), "--state", state});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "slot 2: the IR")) << r.err;
}

TEST_F(FirstUseTest, AFailingCommandSaysOnlyWhyItFailed)
{
  // Two things are wrong at once: OUTPUT is a folder, and 2000 Hz alone would draw a clamping
  // warning. Only the error may be printed.
  const clitest::Run r = Vorlane({"render", in, dir.Path(), "--set", "HPF 1=2000Hz"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(clitest::CountLines(r.err), 1) << r.err;
  EXPECT_FALSE(Contains(r.err, "warning")) << r.err;
}

TEST(HelpTest, EverySubcommandHasHelpAndTheShortUsageNamesThemAll)
{
  const clitest::Run usage = Vorlane({});
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(clitest::CountLines(usage.err), 1) << usage.err;
  for (const char* command : {"params", "render", "state", "editor", "plot", "lv2-preset"})
  {
    // The spaces on both sides keep "state" from matching inside an option such as --state.
    EXPECT_TRUE(Contains(usage.err, std::string(" ") + command + " ")) << command << ": " << usage.err;
    // The last form has a stray argument before -h: a request for help wins over a usage error.
    // The first entry spells out its type so that the list's element type can be deduced.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{command, "--help"}, {"--help", command}, {command, "x", "-h"}})
    {
      const clitest::Run r = Vorlane(words);
      EXPECT_EQ(r.status, 0) << ::testing::PrintToString(words) << ": " << r.err;
      EXPECT_EQ(r.err, "");
      // rfind with position 0 can only match at the very start, so this tests for a prefix. Help
      // goes to standard output with status 0, while the bare command's usage line goes to
      // standard error with status 2.
      EXPECT_EQ(r.out.rfind(std::string("usage: vorlane ") + command, 0), 0u) << r.out;
    }
  }
  EXPECT_TRUE(Contains(Vorlane({"render", "--help"}).out, "\"HPF 1=300Hz\""));
  const clitest::Run all = Vorlane({"--help"});
  EXPECT_EQ(all.status, 0);
  EXPECT_TRUE(Contains(all.out, "vorlane --version"));
  const clitest::Run version = Vorlane({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("vorlane ", 0), 0u) << version.out;
  EXPECT_EQ(clitest::CountLines(version.out), 1);
}

} // namespace
