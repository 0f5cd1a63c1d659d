// vorlane plot: the curves it measures through the processor (read back from --csv), the picture
// it draws (decoded with libpng), and the options it refuses.

#include "cli/CliHarness.h"
#include "cli/Plot.h"
#include "params/Texts.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

namespace {

// One table of a --csv file: its columns by name.
struct Table
{
  std::vector<std::string> names;
  std::map<std::string, std::vector<double>> columns;
  bool Has(const std::string& name) const { return columns.count(name) != 0; }
  const std::vector<double>& operator[](const std::string& name) const { return columns.at(name); }
};

std::vector<Table> ReadCsv(const std::string& path)
{
  const vtest::Bytes bytes = vtest::ReadFileBytes(path);
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::vector<Table> tables;
  std::string line;
  bool header = true;
  while (std::getline(in, line))
  {
    if (line.empty())
    {
      header = true;
      continue;
    }
    std::vector<std::string> cells;
    std::stringstream fields(line);
    for (std::string cell; std::getline(fields, cell, ',');)
      cells.push_back(cell);
    if (header)
    {
      tables.emplace_back();
      tables.back().names = cells;
      header = false;
      continue;
    }
    Table& t = tables.back();
    for (size_t i = 0; i < cells.size() && i < t.names.size(); ++i)
      t.columns[t.names[i]].push_back(std::strtod(cells[i].c_str(), nullptr));
  }
  return tables;
}

// The value of column at frequency hz, between the two nearest points on the log axis.
double At(const Table& t, const std::string& column, double hz)
{
  const std::vector<double>& f = t["frequency_hz"];
  const std::vector<double>& y = t[column];
  for (size_t i = 1; i < f.size(); ++i)
    if (f[i] >= hz)
    {
      const double a = (std::log(hz) - std::log(f[i - 1])) / (std::log(f[i]) - std::log(f[i - 1]));
      return y[i - 1] + a * (y[i] - y[i - 1]);
    }
  return y.back();
}

double Db(double gain)
{
  return 20.0 * std::log10(gain);
}

// A slot's gain into the mix as the processor reads the settings (single precision): volume,
// then 5 x Output.
double Level(double volume, double output)
{
  return double(float(volume)) * 5.0 * double(float(output));
}

class PlotTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // One unit impulse, then silence: the IR of a slot that changes nothing.
    impulse = dir.Write("impulse.wav", vtest::WavFile(16, 1, 44100, {0.5, 0, 0, 0, 0, 0, 0, 0}));
  }

  // Runs plot with a CSV beside the picture; returns the tables.
  std::vector<Table> Plot(std::vector<std::string> args, const std::string& what = "response")
  {
    const std::string png = dir.File("plot.png"), csv = dir.File("plot.csv");
    args.insert(args.begin(), {"plot", png, "--csv", csv, "--what", what});
    const clitest::Run r = clitest::Vorlane(args);
    EXPECT_EQ(r.status, 0) << r.err;
    if (r.status != 0)
      return {};
    return ReadCsv(csv);
  }

  vtest::TempDir dir;
  std::string impulse;
};

TEST_F(PlotTest, UnitImpulseIsAFlatLineAtTheLevelOfVolumePanAndOutput)
{
  struct Case
  {
    std::vector<std::string> sets;
    double slot, left, right; // gains
  };
  const Case cases[] = {
    {{}, Level(0.5, 0.5), Level(0.5, 0.5), Level(0.5, 0.5)},
    {{"Volume 1=1", "Output=0.2"}, Level(1.0, 0.2), Level(1.0, 0.2), Level(1.0, 0.2)},
    {{"Volume 1=0.3", "Output=0.9"}, Level(0.3, 0.9), Level(0.3, 0.9), Level(0.3, 0.9)},
    // A pan takes gain from one side only; a delay and an inverted phase leave the magnitude.
    {{"PAN 1=0.2", "Delay 1=0.5", "Phase 1=1"},
     Level(0.5, 0.5), Level(0.5, 0.5), Level(0.5, 0.5) * 2.0 * double(0.2f)},
  };
  for (const Case& c : cases)
  {
    std::vector<std::string> args = {"--ir", "1=" + impulse};
    for (const std::string& s : c.sets)
      args.insert(args.end(), {"--set", s});
    const std::vector<Table> tables = Plot(args, "both");
    ASSERT_EQ(tables.size(), 2u);
    const Table& response = tables[0];
    const std::string what = "with " + ::testing::PrintToString(c.sets);
    EXPECT_EQ(response.names, (std::vector<std::string>{"frequency_hz", "slot1_db", "left_db",
                                                        "right_db"})) << what;
    const std::vector<double>& f = response["frequency_hz"];
    ASSERT_GT(f.size(), 400u);
    EXPECT_DOUBLE_EQ(f.front(), 20.0);
    EXPECT_DOUBLE_EQ(f.back(), 22050.0);
    for (size_t i = 0; i < f.size(); ++i)
    {
      ASSERT_NEAR(response["slot1_db"][i], Db(c.slot), 1e-6) << what << " at " << f[i] << " Hz";
      ASSERT_NEAR(response["left_db"][i], Db(c.left), 1e-6) << what << " at " << f[i] << " Hz";
      ASSERT_NEAR(response["right_db"][i], Db(c.right), 1e-6) << what << " at " << f[i] << " Hz";
    }

    // The IR as loaded: normalised to a spectral peak of 1, at time 0 whatever the slot's delay,
    // phase, pan and volume.
    const Table& ir = tables[1];
    ASSERT_TRUE(ir.Has("time_ms") && ir.Has("slot1")) << what;
    ASSERT_GE(ir["slot1"].size(), 1u);
    EXPECT_DOUBLE_EQ(ir["time_ms"][0], 0.0);
    EXPECT_NEAR(ir["slot1"][0], 1.0, 1e-6) << what;
    for (size_t i = 1; i < ir["slot1"].size(); ++i)
      EXPECT_NEAR(ir["slot1"][i], 0.0, 1e-6) << what << " at sample " << i;
  }
}

TEST_F(PlotTest, FiltersAtTheirCutoffHaveTheGainQ)
{
  const double q = 0.7;
  const double level = Db(Level(0.5, 0.5));
  struct Case
  {
    std::string set;
    double cutoff;
    double passHz; // well inside the pass band
  };
  const Case cases[] = {
    {"HPF 1=0.3", HighPassCutoff(0.3f), 15000.0},
    {"HPF 1=0.02", HighPassCutoff(0.02f), 8000.0},
    {"LPF 1=0.4", LowPassCutoff(0.4f), 30.0},
    {"LPF 1=0.05", LowPassCutoff(0.05f), 30.0},
  };
  for (const Case& c : cases)
  {
    const std::vector<Table> tables = Plot({"--ir", "1=" + impulse, "--set", c.set});
    ASSERT_EQ(tables.size(), 1u);
    const Table& t = tables[0];
    EXPECT_NEAR(At(t, "slot1_db", c.cutoff) - level, Db(q), 0.01) << c.set << ", " << c.cutoff << " Hz";
    EXPECT_NEAR(At(t, "slot1_db", c.passHz) - level, 0.0, 0.05) << c.set;
    // Second order: an octave past the cutoff is about 12 dB down already.
    const double stop = c.set[0] == 'H' ? c.cutoff / 4.0 : c.cutoff * 4.0;
    EXPECT_LT(At(t, "slot1_db", stop) - level, -20.0) << c.set;
    EXPECT_NEAR(At(t, "left_db", c.cutoff), At(t, "slot1_db", c.cutoff), 1e-9) << c.set;
  }
}

TEST_F(PlotTest, OppositePhasesOfOneIRCancelInTheMix)
{
  // A cabinet-like IR written by sox: a decaying burst of pink noise.
  const std::string cab = dir.File("cab.wav");
  ASSERT_TRUE(vtest::RunSox({"-n", "-r", "44100", "-b", "24", cab, "synth", "0.02", "pinknoise",
                             "fade", "q", "0", "0.02", "0.018"}));

  const std::vector<Table> same =
    Plot({"--ir", "1=" + cab, "--ir", "2=" + cab});
  const std::vector<Table> opposite =
    Plot({"--ir", "1=" + cab, "--ir", "2=" + cab, "--set", "Phase 2=1"});
  ASSERT_EQ(same.size(), 1u);
  ASSERT_EQ(opposite.size(), 1u);

  const Table& t = opposite[0];
  const std::vector<double>& s1 = t["slot1_db"];
  const std::vector<double>& s2 = t["slot2_db"];
  ASSERT_FALSE(s1.empty());
  // Each slot alone is the IR's uneven response, the same for both.
  EXPECT_GT(*std::max_element(s1.begin(), s1.end()) - *std::min_element(s1.begin(), s1.end()), 6.0);
  for (size_t i = 0; i < s1.size(); ++i)
  {
    ASSERT_TRUE(std::isfinite(s1[i]));
    ASSERT_NEAR(s1[i], s2[i], 1e-9) << i;
    // Together in phase they add up to twice the amplitude; in opposite phase to nothing.
    ASSERT_NEAR(same[0]["left_db"][i], s1[i] + Db(2.0), 1e-6) << i;
    ASSERT_NEAR(same[0]["right_db"][i], s1[i] + Db(2.0), 1e-6) << i;
    ASSERT_LT(t["left_db"][i], -200.0) << i;
    ASSERT_LT(t["right_db"][i], -200.0) << i;
  }
}

TEST_F(PlotTest, EmptySlotsSolosAndTheGlobalBypassAreShownAsTheySound)
{
  // Slot 1 muted by slot 3's solo, slot 2 on without a file, slot 3 heard alone.
  const std::vector<std::string> base = {"--ir", "1=" + impulse, "--ir", "3=" + impulse, "--set",
                                         "Bypass 2=1", "--set", "Solo 3=1", "--set", "Volume 3=0.8"};
  std::vector<Table> tables = Plot(base);
  ASSERT_EQ(tables.size(), 1u);
  Table t = tables[0];
  EXPECT_EQ(t.names, (std::vector<std::string>{"frequency_hz", "slot1_db", "slot2_db", "slot3_db",
                                               "left_db", "right_db"}));
  for (size_t i = 0; i < t["frequency_hz"].size(); ++i)
  {
    ASSERT_TRUE(std::isinf(t["slot1_db"][i]) && t["slot1_db"][i] < 0) << i;
    ASSERT_TRUE(std::isinf(t["slot2_db"][i]) && t["slot2_db"][i] < 0) << i;
    ASSERT_NEAR(t["slot3_db"][i], Db(Level(0.8, 0.5)), 1e-6) << i;
    ASSERT_NEAR(t["left_db"][i], Db(Level(0.8, 0.5)), 1e-6) << i;
  }

  // Switched off, the whole effect passes the input through: no slot is heard.
  std::vector<std::string> off = base;
  off.insert(off.end(), {"--set", "Global Bypass=0"});
  tables = Plot(off, "both");
  ASSERT_EQ(tables.size(), 2u);
  t = tables[0];
  EXPECT_EQ(t.names, (std::vector<std::string>{"frequency_hz", "left_db", "right_db"}));
  for (size_t i = 0; i < t["frequency_hz"].size(); ++i)
  {
    ASSERT_NEAR(t["left_db"][i], 0.0, 1e-9) << i;
    ASSERT_NEAR(t["right_db"][i], 0.0, 1e-9) << i;
  }
  // The IRs are still loaded in the slots that have files.
  EXPECT_EQ(tables[1].names, (std::vector<std::string>{"time_ms", "slot1", "slot3"}));
}

TEST_F(PlotTest, AStateDrawsWhatItsOptionsDrewAndAGoneFileIsSaidOnce)
{
  const std::string own = dir.Write("own.wav", vtest::WavFile(16, 1, 44100, {0.25, 0.5, 0, 0, 0}));
  const std::string state = dir.File("s.aupreset");
  const std::string png = dir.File("p.png"), csv = dir.File("p.csv");
  clitest::Run r = clitest::Vorlane({"plot", png, "--csv", csv, "--ir", "1=" + impulse, "--ir",
                                     "2=" + own, "--set", "HPF 2=0.4", "--set", "PAN 2=0.1",
                                     "--save-state", state});
  ASSERT_EQ(r.status, 0) << r.err;
  const vtest::Bytes direct = vtest::ReadFileBytes(csv);
  r = clitest::Vorlane({"plot", png, "--csv", csv, "--state", state});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(vtest::ReadFileBytes(csv), direct) << "the restored state plots the same numbers";

  // The state's file for slot 2 is gone: refused, or with --allow-missing-ir one warning (not one
  // for every processor the plot opens) and slot 2 left off.
  ASSERT_EQ(std::remove(own.c_str()), 0);
  const std::vector<std::string> before = clitest::ListFolder(dir.Path());
  r = clitest::Vorlane({"plot", dir.File("q.png"), "--state", state});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--allow-missing-ir"), std::string::npos) << r.err;
  EXPECT_EQ(clitest::ListFolder(dir.Path()), before);
  r = clitest::Vorlane({"plot", png, "--csv", csv, "--state", state, "--allow-missing-ir"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(clitest::CountLines(r.err), 1) << r.err;
  EXPECT_NE(r.err.find("slot 2"), std::string::npos) << r.err;
  const std::vector<Table> tables = ReadCsv(csv);
  ASSERT_EQ(tables.size(), 1u);
  const Table& t = tables[0];
  EXPECT_TRUE(t.Has("slot1_db"));
  for (size_t i = 0; i < t["frequency_hz"].size(); ++i)
  {
    ASSERT_NEAR(t["left_db"][i], Db(Level(0.5, 0.5)), 1e-6) << i;
    if (t.Has("slot2_db"))
    {
      ASSERT_TRUE(std::isinf(t["slot2_db"][i])) << i;
    }
  }
}

struct Image
{
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

Image ReadPng(const std::string& path)
{
  Image img;
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str()))
    return img;
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
    return img;
  img.width = int(image.width);
  img.height = int(image.height);
  img.rgba = std::move(pixels);
  return img;
}

TEST_F(PlotTest, PictureHasTheRequestedSizeAndDrawsEveryCurveWhereItLies)
{
  // Five flat lines apart from each other: slot 1 centred, slot 2 hard left, slot 3 hard right.
  const std::string png = dir.File("five.png");
  const clitest::Run r = clitest::Vorlane(
    {"plot", png, "--size", "900x500", "--ir", "1=" + impulse, "--ir", "2=" + impulse, "--ir",
     "3=" + impulse, "--set", "PAN 2=0", "--set", "Volume 2=0.25", "--set", "PAN 3=1", "--set",
     "Volume 3=0.1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(clitest::CountLines(r.out), 1);
  const Image img = ReadPng(png);
  ASSERT_EQ(img.width, 900);
  ASSERT_EQ(img.height, 500);

  // The middle row of each colour's pixels inside the plot (the legend is at the right and
  // shows every colour too).
  auto middleRow = [&](const cli::PlotColour& c, int right) {
    std::vector<int> rows;
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < right; ++x)
      {
        const uint8_t* p = &img.rgba[size_t(y * img.width + x) * 4];
        if (p[0] == c.r && p[1] == c.g && p[2] == c.b)
          rows.push_back(y);
      }
    if (rows.size() < 20)
      return -int(rows.size()) - 1;
    return rows[rows.size() / 2];
  };
  const int plotRight = img.width * 6 / 10;
  // Mix left 1.875, mix right 1.5, slot 1 1.25, slot 2 0.625, slot 3 0.25: top to bottom.
  const int order[] = {cli::kMixLeftStyle, cli::kMixRightStyle, 0, 1, 2};
  int above = -1;
  for (int style : order)
  {
    const int row = middleRow(cli::kPlotColours[style], plotRight);
    EXPECT_GT(row, above) << "curve " << style << " lies below the one above it";
    above = std::max(above, row);
  }
  // Slots that are off draw nothing anywhere.
  for (int style = 3; style < 6; ++style)
    EXPECT_EQ(middleRow(cli::kPlotColours[style], img.width), -1) << "slot " << style + 1;
}

// Pixels of a colour inside the plot area (the left six tenths), where the legend is not.
int ColourPixels(const Image& img, const cli::PlotColour& c)
{
  int n = 0;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width * 6 / 10; ++x)
    {
      const uint8_t* p = &img.rgba[size_t(y * img.width + x) * 4];
      n += p[0] == c.r && p[1] == c.g && p[2] == c.b;
    }
  return n;
}

// A curve another covers exactly still shows, and the summary counts the slots heard.
TEST_F(PlotTest, CoveredCurvesStillShowAndTheSummaryCountsTheSlotsHeard)
{
  // A linked pair on one file: slots 1 and 2 draw the same IR, solid lines both.
  const std::string png = dir.File("pair.png");
  const std::string cab = clitest::CopyExampleIR(dir, "closed-4x12-44k-16bit.wav");
  clitest::Run r = clitest::Vorlane({"plot", png, "--what", "ir", "--ir", "1=" + cab,
                                     "--set", "Link 1&2=1", "--set", "PAN 1=0.5", "--set", "PAN 2=0.5"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(", 2 slots heard at "), std::string::npos) << r.out;
  Image img = ReadPng(png);
  ASSERT_GT(img.width, 0);
  EXPECT_GT(ColourPixels(img, cli::kPlotColours[0]), 200) << "slot 1 under slot 2";
  EXPECT_GT(ColourPixels(img, cli::kPlotColours[1]), 200);

  // The global switch off: the input passes, no slot is heard.
  r = clitest::Vorlane({"plot", dir.File("off.png"), "--ir", "1=" + impulse, "--ir", "3=" + impulse,
                        "--set", "Global Bypass=0"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(", 0 slots heard at "), std::string::npos) << r.out;
  // Solo: only the soloed slot counts.
  r = clitest::Vorlane({"plot", dir.File("solo.png"), "--ir", "1=" + impulse, "--ir", "3=" + impulse,
                        "--set", "Solo 3=1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(", 1 slot heard at "), std::string::npos) << r.out;
}

TEST_F(PlotTest, BadOptionsExitTwoAndWriteNothing)
{
  const std::string png = dir.File("out.png");
  const std::string csv = dir.File("out.csv");
  const std::string state = dir.Write("bad.state", {1, 2, 3});
  const std::vector<std::vector<std::string>> cases = {
    {"plot"},
    {"plot", png, dir.File("second.png")},
    {"plot", png, "--what", "phase"},
    {"plot", png, "--what"},
    {"plot", png, "--size", "1200"},
    {"plot", png, "--size", "100x100"},
    {"plot", png, "--size", "1200x-700"},
    {"plot", png, "--rate", "12"},
    {"plot", png, "--set", "Nothing=1"},
    {"plot", png, "--set", "Volume 1=loud"},
    {"plot", png, "--ir", "7=" + impulse},
    {"plot", png, "--ir", "1=" + dir.File("missing.wav")},
    {"plot", png, "--ir", "1=" + state},
    {"plot", png, "--state", state},
    {"plot", png, "--tail", "100"},
    {"plot", png, "--csv="},
    {"plot", png, "--csv", png},
    {"plot", impulse, "--ir", "1=" + impulse},
    {"plot", png, "--csv", impulse, "--ir", "1=" + impulse},
    {"plot", png, "--csv", csv, "--ir", "1=" + dir.File("missing.wav")},
  };
  const std::vector<std::string> before = clitest::ListFolder(dir.Path());
  const vtest::Bytes impulseBytes = vtest::ReadFileBytes(impulse);
  for (const auto& args : cases)
  {
    const clitest::Run r = clitest::Vorlane(args);
    const std::string what = ::testing::PrintToString(args);
    EXPECT_EQ(r.status, 2) << what;
    EXPECT_EQ(clitest::CountLines(r.err), 1) << what << ": " << r.err;
    EXPECT_EQ(r.err.rfind("vorlane: ", 0), 0u) << what << ": " << r.err;
    EXPECT_EQ(clitest::ListFolder(dir.Path()), before) << what;
  }
  EXPECT_EQ(vtest::ReadFileBytes(impulse), impulseBytes);

  // A failed plot leaves an older picture as it was.
  vtest::WriteFileBytes(png, {'o', 'l', 'd'});
  const clitest::Run r = clitest::Vorlane({"plot", png, "--ir", "1=" + dir.File("missing.wav")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(vtest::ReadFileBytes(png), (vtest::Bytes{'o', 'l', 'd'}));
}

} // namespace
