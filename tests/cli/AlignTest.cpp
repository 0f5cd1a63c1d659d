// vorlane align on pairs of real WAV files (written here and by sox): the lag it finds at the
// host rates users run, the --set lines and the state it writes, and that those really line the
// two slots up in a render.

#include "cli/CliHarness.h"
#include "params/ParamTable.h"

#include <cmath>
#include <cstdlib>

using clitest::ReadWav;
using clitest::Vorlane;
using clitest::Wav;

namespace {

enum class Lead { Bleed, Silence };

void WritePair(const vtest::TempDir& dir, int rate, int delay, Lead lead,
               const std::string& reference, const std::string& other)
{
  vtest::WriteShiftedPair(dir, rate, delay, lead == Lead::Bleed, reference, other);
}

struct Found
{
  double lag = NAN;
  bool inverted = false;
  std::vector<std::string> sets;
};

Found Parse(const clitest::Run& r)
{
  Found f;
  const size_t at = r.out.find("lag ");
  if (at != std::string::npos)
    f.lag = std::strtod(r.out.c_str() + at + 4, nullptr);
  f.inverted = r.out.find("matches better inverted") != std::string::npos;
  for (size_t p = r.out.find("--set "); p != std::string::npos; p = r.out.find("--set ", p + 1))
    f.sets.push_back(r.out.substr(p + 6, r.out.find('\n', p) - p - 6));
  return f;
}

TEST(AlignTest, FindsAKnownShiftAtEveryHostRateAndFileRate)
{
  vtest::TempDir dir;
  const struct
  {
    int fileRate, hostRate;
    Lead lead;
    bool sox; // the pair written at 48 kHz, then converted by sox to fileRate
    double lag;
  } cases[] = {
    {44100, 44100, Lead::Bleed, false, 37.0},
    {48000, 48000, Lead::Bleed, false, 37.0},
    {96000, 96000, Lead::Bleed, false, 37.0},
    // The slot resamples: 37 samples of a 48 kHz file are 74 at 96 kHz.
    {48000, 96000, Lead::Bleed, false, 74.0},
    {96000, 44100, Lead::Bleed, false, 37.0 * 44100.0 / 96000.0},
    {44100, 44100, Lead::Bleed, true, 37.0 * 44100.0 / 48000.0},
    {96000, 48000, Lead::Bleed, true, 37.0},
    // Leading silence never reaches a slot: the two slots already line up.
    {48000, 48000, Lead::Silence, false, 0.0},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.fileRate) + " Hz files at " + std::to_string(c.hostRate) +
                 " Hz" + (c.sox ? " (sox)" : ""));
    std::string ref = dir.File("ref.wav"), other = dir.File("other.wav");
    if (c.sox)
    {
      WritePair(dir, 48000, 37, c.lead, "ref48.wav", "other48.wav");
      ASSERT_TRUE(vtest::RunSox({dir.File("ref48.wav"), "-r", std::to_string(c.fileRate), ref}));
      ASSERT_TRUE(
        vtest::RunSox({dir.File("other48.wav"), "-r", std::to_string(c.fileRate), other}));
    }
    else
      WritePair(dir, c.fileRate, 37, c.lead, "ref.wav", "other.wav");
    const clitest::Run r = Vorlane({"align", ref, other, "--rate", std::to_string(c.hostRate)});
    ASSERT_EQ(r.status, 0) << r.err;
    const Found f = Parse(r);
    EXPECT_NEAR(f.lag, c.lag, 1.0) << r.out;
    EXPECT_TRUE(f.inverted) << r.out;
  }
}

// The peak frame of a render's left side, and its sign.
int64_t PeakFrame(const Wav& w, double* sign)
{
  int64_t best = 0;
  for (int64_t i = 0; i < w.Frames(); ++i)
    if (std::fabs(w.At(i, 0)) > std::fabs(w.At(best, 0)))
      best = i;
  *sign = w.At(best, 0) < 0.0 ? -1.0 : 1.0;
  return best;
}

TEST(AlignTest, SavedStateLinesTheSlotsUpInARender)
{
  vtest::TempDir dir;
  WritePair(dir, 48000, 37, Lead::Bleed, "near.wav", "far.wav");
  std::vector<double> click(4000, 0.0);
  click[100] = 0.5;
  const std::string in = dir.Write("click.wav", vtest::WavFile(16, 1, 48000, click));
  // Either order: the earlier IR's slot waits, whichever slot it is in.
  for (const bool farFirst : {false, true})
  {
    SCOPED_TRACE(farFirst ? "the later IR first" : "the later IR second");
    const std::string a = dir.File(farFirst ? "far.wav" : "near.wav");
    const std::string b = dir.File(farFirst ? "near.wav" : "far.wav");
    const std::string state = dir.File("pair.state");
    clitest::Run r = Vorlane({"align", a, b, "--rate", "48000", "--slots", "3,5", "--save-state", state});
    ASSERT_EQ(r.status, 0) << r.err;
    const Found f = Parse(r);
    EXPECT_NEAR(f.lag, farFirst ? -37.0 : 37.0, 0.5) << r.out;
    ASSERT_EQ(f.sets.size(), 3u) << r.out;
    EXPECT_EQ(f.sets[0].rfind(farFirst ? "kDelay5=" : "kDelay3=", 0), 0u) << f.sets[0];
    EXPECT_EQ(f.sets[2], "kPhase5=1");

    // Each slot alone, through the saved state: the two peaks fall on one frame, and the
    // second slot's phase turned brings them to one sign.
    double signs[2];
    int64_t frames[2];
    for (int k = 0; k < 2; ++k)
    {
      r = Vorlane({"render", in, dir.File("o.wav"), "--state", state, "--format", "float64",
                   "--set", k == 0 ? "kBypass5=0" : "kBypass3=0"});
      ASSERT_EQ(r.status, 0) << r.err;
      Wav w;
      ASSERT_TRUE(ReadWav(dir.File("o.wav"), &w));
      frames[k] = PeakFrame(w, &signs[k]);
    }
    EXPECT_EQ(frames[0], frames[1]);
    EXPECT_EQ(signs[0], signs[1]);
  }
}

TEST(AlignTest, LagBeyondTheDelayRangeIsReportedAndNotApplied)
{
  vtest::TempDir dir;
  // 300 samples at 48 kHz are 6.25 ms; a Delay makes up at most 239.
  WritePair(dir, 48000, 300, Lead::Bleed, "ref.wav", "other.wav");
  const std::string ref = dir.File("ref.wav"), other = dir.File("other.wav");
  clitest::Run r = Vorlane({"align", ref, other, "--rate", "48000"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NEAR(Parse(r).lag, 300.0, 1.0) << r.out;
  EXPECT_TRUE(Parse(r).sets.empty()) << r.out;
  EXPECT_EQ(clitest::CountLines(r.err), 1) << r.err;
  EXPECT_NE(r.err.find("beyond the Delay range (239 samples"), std::string::npos) << r.err;

  r = Vorlane({"align", ref, other, "--rate", "48000", "--save-state", dir.File("s.state")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(clitest::CountLines(r.err), 1) << r.err;
  EXPECT_FALSE(clitest::FileExists(dir.File("s.state")));
}

TEST(AlignTest, BadInputsExitTwoWithOneLineAndWriteNothing)
{
  vtest::TempDir dir;
  WritePair(dir, 48000, 37, Lead::Bleed, "ref.wav", "other.wav");
  const std::string ref = dir.File("ref.wav"), other = dir.File("other.wav");
  const std::string silent = dir.Write("silent.wav", vtest::WavFile(16, 1, 48000, {0, 0, 0, 0}));
  const std::string text = dir.Write("notes.wav", vtest::Bytes{'h', 'i'});
  const std::string out = dir.File("out.state");
  const std::string linked = dir.File("linked.state");
  const std::string in = dir.Write("in.wav", vtest::WavFile(16, 1, 48000, {0.5, 0.0}));
  ASSERT_EQ(Vorlane({"render", in, dir.File("o.wav"), "--set", "kLink12=1", "--save-state",
                     linked}).status, 0);
  const struct
  {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
    {{"align", ref}, "usage: vorlane align"},
    {{"align", ref, dir.File("gone.wav")}, "cannot read OTHER"},
    {{"align", text, other}, "REFERENCE"},
    {{"align", ref, silent}, "holds no sound"},
    {{"align", ref, other, "--rate", "10"}, "--rate takes"},
    {{"align", ref, other, "--slots", "2,2"}, "--slots takes two different slots"},
    {{"align", ref, other, "--slots", "1,7"}, "--slots takes"},
    {{"align", ref, other, "--state", dir.File("none.state"), "--save-state", out}, "--state"},
    {{"align", ref, other, "--save-state", ref}, "REFERENCE"},
    {{"align", ref, other, "--state", linked, "--save-state", out}, "are linked in --state"},
    {{"align", ref, other, "--what"}, "unknown option --what"},
  };
  const std::vector<std::string> before = clitest::ListFolder(dir.Path());
  for (const auto& c : cases)
  {
    const clitest::Run r = Vorlane(c.args);
    EXPECT_EQ(r.status, 2) << c.says << "\n" << r.out;
    EXPECT_EQ(clitest::CountLines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(clitest::ListFolder(dir.Path()), before) << c.says;
  }
}

} // namespace
