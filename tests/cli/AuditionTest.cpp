// vorlane audition as a guitarist runs it: a sox-written take through the committed example IRs,
// given as files or as a real folder, checked against single renders of the same take and with
// the loudness meter the command itself uses.

#include "cli/CliHarness.h"

#include <ebur128.h>

#include <cmath>
#include <cstdio>
#include <sstream>

using clitest::ReadWav;
using clitest::Vorlane;
using clitest::Wav;

namespace {

// Each test gets a fresh fixture and so its own temporary folder. The helpers write under fixed
// names in it (take.wav, single.wav), so a second call to one replaces what the first call wrote.
class AuditionTest : public ::testing::Test
{
protected:
  // Two plucked strings, stereo, 16 bits at 44.1 kHz. The command and the single renders it is
  // compared with read this one file, so exact comparisons do not depend on sox making the same
  // samples twice. A failing sox is reported here but does not stop the test.
  std::string Take(const char* seconds)
  {
    const std::string path = dir.File("take.wav");
    EXPECT_TRUE(vtest::RunSox({"-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", seconds,
                               "pluck", "110", "pluck", "165", "gain", "-6"}));
    return path;
  }

  // The rows of a --csv list, each split at its commas.
  static std::vector<std::vector<std::string>> Rows(const std::string& csv)
  {
    // The split knows no quoting: a comma inside a file name would shift every later column, so
    // the names used here hold none.
    const vtest::Bytes bytes = vtest::ReadFileBytes(csv);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);)
    {
      std::vector<std::string> cells;
      std::stringstream fields(line);
      for (std::string cell; std::getline(fields, cell, ',');)
        cells.push_back(cell);
      // getline yields no cell after a final comma: "1,a," gives "1" and "a" only. The empty cell
      // is added by hand so that a row whose last column, the note, is empty still has all eight
      // cells and can be indexed up to 7.
      if (!line.empty() && line.back() == ',')
        cells.push_back("");
      rows.push_back(cells);
    }
    return rows;
  }

  // What render writes for one IR in slot with the same options.
  Wav Render(const std::string& take, const std::string& ir, int slot,
             const std::vector<std::string>& options)
  {
    // The samples are returned in memory, so the next call may overwrite single.wav. The caller's
    // options must be the ones audition was given, or the two results cannot match sample for
    // sample.
    std::vector<std::string> args = {"render", take, dir.File("single.wav")};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"--ir", std::to_string(slot) + "=" + ir});
    const clitest::Run r = Vorlane(args);
    EXPECT_EQ(r.status, 0) << r.err;
    Wav w;
    EXPECT_TRUE(ReadWav(dir.File("single.wav"), &w));
    return w;
  }

  vtest::TempDir dir;
};

// first and frames count frames, while samples are interleaved: frame 11025 begins at value 22050.
// The meter is set up for two channels, so w must be stereo. A range shorter than one 400 ms
// gating block has no finite loudness.
double IntegratedLoudness(const Wav& w, int64_t first, int64_t frames)
{
  ebur128_state* meter = ebur128_init(2, static_cast<unsigned long>(w.rate), EBUR128_MODE_I);
  ebur128_add_frames_double(meter, w.samples.data() + 2 * first, static_cast<size_t>(frames));
  double lufs = 0.0;
  ebur128_loudness_global(meter, &lufs);
  ebur128_destroy(&meter);
  return lufs;
}

// The expected output is built from separate renders and compared exactly, so a tail running from
// one part into the next, a wrong gap or a setting lost after the first part would show.
TEST_F(AuditionTest, OutputIsEachIRsRenderJoinedByTheGap)
{
  const std::string take = Take("0.3");
  const std::vector<std::string> irs = {
    clitest::CopyExampleIR(dir, "closed-4x12-44k-16bit.wav"),
    clitest::CopyExampleIR(dir, "open-2x12-48k-24bit.wav"),
    clitest::CopyExampleIR(dir, "small-1x8-44k-float.wav")};
  // The slot's settings and the user's own --set come with every part.
  const std::vector<std::string> options = {"--format", "float64", "--set", "kHPF2=0.3",
                                            "--set", "kPan2=0.2"};
  std::vector<std::string> args = {"audition", take, dir.File("shootout.wav")};
  args.insert(args.end(), irs.begin(), irs.end());
  args.insert(args.end(), options.begin(), options.end());
  // The slot given here must agree with the 2 in kHPF2 and kPan2 above and with the slot passed to
  // Render below; otherwise the settings would act on a slot that does not play the IR.
  args.insert(args.end(), {"--slot", "2", "--gap", "0.25", "--csv", dir.File("list.csv"),
                           "--plot", dir.File("sheet.png"), "--progress"});
  const clitest::Run r = Vorlane(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("auditioning ["), std::string::npos) << r.err;

  Wav out;
  ASSERT_TRUE(ReadWav(dir.File("shootout.wav"), &out));
  std::vector<double> expected;
  // In frames: 0.25 * 44100 = 11025.
  const int64_t gap = 11025; // 0.25 s at 44.1 kHz
  std::vector<int64_t> starts;
  for (const std::string& ir : irs)
  {
    // Silence goes between parts only, neither before the first nor after the last. Two channels
    // make 2 * 11025 = 22050 zeros.
    if (!expected.empty())
      expected.insert(expected.end(), size_t(2 * gap), 0.0);
    // Taken after the gap was added, so it is the frame where the part itself begins, not the end
    // of the part before.
    starts.push_back(int64_t(expected.size() / 2));
    const Wav single = Render(take, ir, 2, options);
    expected.insert(expected.end(), single.samples.begin(), single.samples.end());
  }
  // Tag 3 is IEEE float. With 64 bits ReadWav copies the stored doubles unchanged, which is what
  // allows exact equality below.
  EXPECT_EQ(out.formatTag, 3);
  EXPECT_EQ(out.bits, 64);
  // The lengths must agree before the loop indexes both vectors, and the loop stops at the first
  // difference rather than reporting thousands.
  ASSERT_EQ(out.samples.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(out.samples[i], expected[i]) << "sample " << i;

  // The list says where each part starts and how long it is, in the order played.
  const auto rows = Rows(dir.File("list.csv"));
  // One row more than there are IRs, for the header; part i is therefore in row i + 1.
  ASSERT_EQ(rows.size(), irs.size() + 1);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"index", "file", "start_s", "length_s",
                                               "integrated_lufs", "sample_peak_dbfs", "gain_db",
                                               "note"}));
  for (size_t i = 0; i < irs.size(); ++i)
  {
    EXPECT_EQ(rows[i + 1][1], irs[i]);
    // One frame lasts about 22.7 microseconds at 44.1 kHz, so a tolerance of one microsecond still
    // pins the start to the exact frame.
    EXPECT_NEAR(std::stod(rows[i + 1][2]), double(starts[i]) / 44100.0, 1e-6);
    EXPECT_EQ(std::stod(rows[i + 1][6]), 0.0) << "no gain without --match-loudness";
  }
  // A PNG opens with an eight-byte signature whose second to fourth bytes are the letters PNG; the
  // test looks no further into the picture.
  const vtest::Bytes png = vtest::ReadFileBytes(dir.File("sheet.png"));
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png[1], 'P');
}

// The folder holds two IRs that load, one .wav that does not and one file of another kind, and the
// state adds a missing file in another slot. Each must be handled without disturbing the parts
// that play.
TEST_F(AuditionTest, FolderSkipsWhatDoesNotLoadAndKeepsTheListingOrder)
{
  const std::string take = Take("0.2");
  const std::string folder = dir.MakeDir("cabs");
  clitest::CopyExampleIR(dir, "closed-4x12-44k-16bit.wav", "cabs/a cab.wav");
  clitest::CopyExampleIR(dir, "combo-1x12-44k-24bit-stereo.wav", "cabs/b.wav");
  dir.Write("cabs/broken.wav", vtest::Bytes{'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v'});
  dir.Write("cabs/notes.txt", vtest::Bytes{'x'});

  // A state whose slot 2 file has gone since: said once, not once a part.
  const std::string gone = clitest::CopyExampleIR(dir, "small-1x8-44k-float.wav", "gone.wav");
  const std::string state = dir.File("old.state");
  // The state has to be saved while the file still exists; only then is the file removed, so that
  // the state names something that is gone.
  ASSERT_EQ(Vorlane({"render", take, dir.File("o.wav"), "--ir", "2=" + gone, "--save-state",
                     state}).status, 0);
  ASSERT_EQ(std::remove(gone.c_str()), 0);
  // Shared with the single renders below, so both sides meet the same missing file in slot 2 and
  // differ only in how many parts they play.
  const std::vector<std::string> options = {"--format", "float64", "--state", state,
                                            "--allow-missing-ir"};

  // A gap of 0 makes the expected output a plain concatenation. No --slot is given, and the
  // comparison renders put the IR in slot 1.
  std::vector<std::string> args = {"audition", take, dir.File("out.wav"), folder, "--gap", "0",
                                   "--csv", dir.File("list.csv")};
  args.insert(args.end(), options.begin(), options.end());
  const clitest::Run r = Vorlane(args);
  ASSERT_EQ(r.status, 0) << r.err;
  // One line for the missing file and one for the broken IR. Two parts are played, so a warning
  // repeated for each part would make three.
  EXPECT_EQ(clitest::CountLines(r.err), 2) << r.err;
  EXPECT_NE(r.err.find("gone.wav, is missing"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("broken.wav skipped"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("2 parts (1 IR skipped)"), std::string::npos) << r.out;

  // Three WAV files are listed, in the folder's listing order; the one that does not load is
  // listed as skipped and takes no time in OUTPUT.
  const auto rows = Rows(dir.File("list.csv"));
  // The header and three .wav files; notes.txt must not get a row.
  ASSERT_EQ(rows.size(), 4u);
  std::vector<double> expected;
  int skipped = 0;
  for (size_t i = 1; i < rows.size(); ++i)
  {
    // Given a folder, the list holds bare file names, unlike the paths it holds for IRs given one
    // by one. That is why the folder is put in front again for Render.
    if (rows[i][1] == "broken.wav")
    {
      ++skipped;
      EXPECT_NE(rows[i][7].find("skipped: "), std::string::npos) << rows[i][7];
      EXPECT_EQ(rows[i][2], "");
      continue;
    }
    const Wav single = Render(take, folder + "/" + rows[i][1], 1, options);
    expected.insert(expected.end(), single.samples.begin(), single.samples.end());
  }
  EXPECT_EQ(skipped, 1);
  Wav out;
  ASSERT_TRUE(ReadWav(dir.File("out.wav"), &out));
  // Vector equality checks the length too, so any time given to the skipped IR would fail here.
  EXPECT_EQ(out.samples, expected);
}

TEST_F(AuditionTest, MatchLoudnessBringsEveryPartToTheFirst)
{
  // Two seconds give the loudness meter several gating blocks in each part; the short takes of the
  // other tests would leave it little or nothing to measure.
  const std::string take = Take("2");
  const std::vector<std::string> irs = {
    clitest::CopyExampleIR(dir, "bass-4x10-48k-16bit-stereo.wav"),
    clitest::CopyExampleIR(dir, "open-2x12-48k-24bit.wav"),
    clitest::CopyExampleIR(dir, "combo-1x12-44k-24bit-stereo.wav"),
    clitest::CopyExampleIR(dir, "small-1x8-44k-float.wav")};
  // Indexed by match, so false is 0 and true is 1. The first entry of each is 0, the first part's
  // distance from itself.
  std::vector<double> spread[2]; // without, with --match-loudness
  for (const bool match : {false, true})
  {
    std::vector<std::string> args = {"audition", take, dir.File("out.wav")};
    args.insert(args.end(), irs.begin(), irs.end());
    args.insert(args.end(), {"--gap", "0.5", "--csv", dir.File("list.csv")});
    if (match)
      args.push_back("--match-loudness");
    const clitest::Run r = Vorlane(args);
    ASSERT_EQ(r.status, 0) << r.err;
    Wav out;
    ASSERT_TRUE(ReadWav(dir.File("out.wav"), &out));
    const auto rows = Rows(dir.File("list.csv"));
    ASSERT_EQ(rows.size(), irs.size() + 1);
    double first = 0.0;
    for (size_t i = 1; i < rows.size(); ++i)
    {
      // Seconds from the list are turned back into frames. Rounding matters: a decimal that lands
      // just under a whole frame would otherwise lose one.
      const int64_t start = std::llround(std::stod(rows[i][2]) * out.rate);
      const int64_t length = std::llround(std::stod(rows[i][3]) * out.rate);
      const double lufs = IntegratedLoudness(out, start, length);
      EXPECT_NEAR(std::stod(rows[i][4]), lufs, 0.01) << "the list gives the part as written";
      if (i == 1)
        first = lufs;
      spread[match].push_back(std::fabs(lufs - first));
    }
  }
  // Guards the check after it: IRs that were equally loud to begin with would pass that check even
  // if --match-loudness did nothing.
  double widest = 0.0;
  for (const double d : spread[0])
    widest = std::max(widest, d);
  EXPECT_GT(widest, 0.3) << "the example IRs differ in loudness, or the test shows nothing";
  for (size_t i = 0; i < spread[1].size(); ++i)
    EXPECT_LT(spread[1][i], 0.1) << "part " << i + 1;
}

// A skipped IR's line says why the slot refused it, as --ir would: here a file of zeros.
TEST_F(AuditionTest, ASkippedIRSaysWhyItDoesNotLoad)
{
  const std::string take = Take("0.1");
  const std::string zeros = dir.File("zeros.wav");
  // -D turns sox's dither off, so the samples stay exactly zero; dither noise would count as
  // sound. 0.02 s are 882 frames.
  ASSERT_TRUE(vtest::RunSox({"-D", "-n", "-r", "44100", "-b", "16", "-c", "1", zeros, "trim", "0",
                             "0.02"}));
  const std::string ir = clitest::CopyExampleIR(dir, "closed-4x12-44k-16bit.wav");
  const clitest::Run r = Vorlane({"audition", take, dir.File("out.wav"), zeros, ir, "--csv",
                                  dir.File("list.csv")});
  // One IR that loads is enough for success; the refused one costs a warning and a row, not the
  // exit status.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("zeros.wav skipped: it holds no sound"), std::string::npos) << r.err;
  const auto rows = Rows(dir.File("list.csv"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1][7], "skipped: it holds no sound");
}

TEST_F(AuditionTest, BadInputsExitTwoWithOneLineAndWriteNothing)
{
  const std::string take = Take("0.1");
  const std::string ir = clitest::CopyExampleIR(dir, "closed-4x12-44k-16bit.wav");
  const std::string broken = dir.Write("broken.wav", vtest::Bytes{'R', 'I', 'F', 'F'});
  const std::string empty = dir.MakeDir("empty");
  const std::string out = dir.File("out.wav");
  const struct
  {
    std::vector<std::string> args;
    const char* says;
    // Defaulted so that a case names only its arguments and message; a case that prints more lines
    // can give its own count.
    int lines = 1;
  } cases[] = {
    {{"audition", take, out}, "usage: vorlane audition"},
    // A command that fails says only why: the skipped IRs' warnings are not printed.
    {{"audition", take, out, broken, broken}, "none of the 2 IRs loads"},
    {{"audition", take, out, ir, "--slot", "7"}, "--slot takes"},
    {{"audition", take, out, ir, "--gap", "-1"}, "--gap takes"},
    {{"audition", take, out, ir, "--tail", "0"}, "--tail is render's only"},
    {{"audition", take, out, ir, "--bogus"}, "audition: unknown option --bogus"},
    {{"audition", dir.File("missing.wav"), out, ir}, "cannot read INPUT"},
    {{"audition", take, out, empty}, "holds no .wav file"},
    {{"audition", take, out, empty, ir}, "one FOLDER or IR files"},
    {{"audition", take, out, ir, "--csv", take}, "INPUT"},
    {{"audition", take, out, ir, "--set", "nothing=1"}, "unknown parameter"},
  };
  // Taken once every input exists, so a name that appears later was left by a failing command. It
  // is compared after each case, which ties a stray file to the case that wrote it.
  const std::vector<std::string> before = clitest::ListFolder(dir.Path());
  for (const auto& c : cases)
  {
    const clitest::Run r = Vorlane(c.args);
    EXPECT_EQ(r.status, 2) << c.says;
    EXPECT_EQ(clitest::CountLines(r.err), c.lines) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(clitest::ListFolder(dir.Path()), before) << c.says;
  }
}

} // namespace
