// Turning a WAV file into an IR spectrum without any processor: the values that reach the
// transform, the transform against a direct DFT, lengths after resampling and the length limit,
// impulses, near silence, and the files it refuses and why.

#include "irfiles/LoadIR.h"
#include "irfiles/WAV_IN.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

namespace {

using vtest::Bytes;

// 16-bit values are multiples of this; 32 of them are still silence, 33 are not.
constexpr double kLsb16 = 1.0 / 32768.0;
constexpr long double kPi = 3.14159265358979323846264338327950288L;

std::vector<double> Constant(size_t n, double v)
{
  return std::vector<double>(n, v);
}

// Deterministic 16-bit values in about -0.5..0.5 with a decay.
std::vector<double> Noise(size_t n, unsigned seed)
{
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> dist(-16000, 16000);
  std::vector<double> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = std::round(dist(rng) * std::exp(-static_cast<double>(i) / 400.0)) * kLsb16;
  return v;
}

struct Bins
{
  std::vector<double> re, im;
  double nyquist = 0.0;
};

Bins BinsOf(const IRSpectrum& s)
{
  const size_t h = static_cast<size_t>(s.FFTSize() / 2);
  return {std::vector<double>(s.Bins().realp, s.Bins().realp + h),
          std::vector<double>(s.Bins().imagp, s.Bins().imagp + h), s.Nyquist()};
}

// An independent DFT of a time signal of N points, scaled by its largest bin below Nyquist:
// what a loaded IR's spectrum must be.
Bins DirectSpectrum(const std::vector<double>& time, int n)
{
  std::vector<std::complex<long double>> twiddle(static_cast<size_t>(n));
  for (int r = 0; r < n; ++r)
  {
    const long double w = -2.0L * kPi * r / n;
    twiddle[static_cast<size_t>(r)] = {std::cos(w), std::sin(w)};
  }
  std::vector<std::complex<long double>> x(static_cast<size_t>(n / 2 + 1));
  long double peak = 0;
  for (int k = 0; k <= n / 2; ++k)
  {
    std::complex<long double> sum = 0;
    for (size_t t = 0; t < time.size(); ++t)
      if (time[t] != 0.0)
        sum += static_cast<long double>(time[t]) * twiddle[(static_cast<size_t>(k) * t) % static_cast<size_t>(n)];
    x[static_cast<size_t>(k)] = sum;
    if (k < n / 2)
      peak = std::max(peak, std::abs(sum));
  }
  Bins b;
  for (int k = 0; k < n / 2; ++k)
  {
    b.re.push_back(static_cast<double>(x[static_cast<size_t>(k)].real() / peak));
    b.im.push_back(k == 0 ? 0.0 : static_cast<double>(x[static_cast<size_t>(k)].imag() / peak));
  }
  b.nyquist = static_cast<double>(x[static_cast<size_t>(n / 2)].real() / peak);
  return b;
}

// The largest difference between two spectra of the same length.
double MaxDifference(const Bins& a, const Bins& b)
{
  double d = std::fabs(a.nyquist - b.nyquist);
  for (size_t k = 0; k < a.re.size(); ++k)
    d = std::max({d, std::fabs(a.re[k] - b.re[k]), std::fabs(a.im[k] - b.im[k])});
  return d;
}

// The time signal behind a spectrum (up to the normalisation), by a direct inverse DFT.
std::vector<double> TimeOf(const IRSpectrum& s)
{
  const int n = s.FFTSize();
  const Bins b = BinsOf(s);
  std::vector<double> c(static_cast<size_t>(n)), sn(static_cast<size_t>(n));
  for (int r = 0; r < n; ++r)
  {
    c[static_cast<size_t>(r)] = std::cos(2.0 * M_PI * r / n);
    sn[static_cast<size_t>(r)] = std::sin(2.0 * M_PI * r / n);
  }
  std::vector<double> t(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
  {
    double sum = b.re[0] + b.nyquist * (i % 2 == 0 ? 1.0 : -1.0);
    for (int k = 1; k < n / 2; ++k)
    {
      const size_t r = (static_cast<size_t>(k) * static_cast<size_t>(i)) % static_cast<size_t>(n);
      sum += 2.0 * (b.re[static_cast<size_t>(k)] * c[r] - b.im[static_cast<size_t>(k)] * sn[r]);
    }
    t[static_cast<size_t>(i)] = sum / n;
  }
  return t;
}

// One past the last value of the IR that is not (numerically) zero.
int64_t LengthOf(const IRSpectrum& s)
{
  const std::vector<double> t = TimeOf(s);
  double top = 0.0;
  for (double v : t)
    top = std::max(top, std::fabs(v));
  int64_t n = static_cast<int64_t>(t.size());
  while (n > 0 && std::fabs(t[static_cast<size_t>(n - 1)]) <= 1e-9 * top)
    --n;
  return n;
}

class LoadIRTest : public testing::Test
{
protected:
  IRLoadResult Load(const std::string& path, double hostRate = 44100.0, int n = 2048, int m = 64)
  {
    return LoadIR(path, hostRate, n, n - m);
  }

  vtest::TempDir dir;
};

TEST_F(LoadIRTest, SameRateFileIsTrimmedRoundedTransformedAndNormalised)
{
  // Three leading values of silence (32 LSB is not above 0.001), then a noisy IR with a quiet
  // value that enters because the IR has started; the file runs past 1024 frames.
  std::vector<double> x = {0.0, 32 * kLsb16, -32 * kLsb16, 0.5, 32 * kLsb16};
  const std::vector<double> tail = Noise(1500, 1);
  x.insert(x.end(), tail.begin(), tail.end());
  const std::string path = dir.Write("ir.wav", vtest::WavFile(16, 1, 44100, x));

  const IRSamples samples = ReadIRSamples(path, 44100.0, 2048);
  ASSERT_EQ(samples.status, IRLoadStatus::Loaded);
  EXPECT_EQ(samples.length, 1024);
  ASSERT_EQ(samples.values.size(), 2048u);
  // The 1024 frames of the IR, one more for the resampler's last segment, then nothing.
  for (size_t k = 0; k < 2048; ++k)
    ASSERT_EQ(samples.values[k], k <= 1024 ? x[k] : 0.0) << k;
  EXPECT_TRUE(samples.messages.empty());

  const IRLoadResult r = Load(path);
  ASSERT_EQ(r.status, IRLoadStatus::Loaded) << r.reason;
  ASSERT_TRUE(r.spectrum);
  EXPECT_EQ(r.spectrum->FFTSize(), 2048);
  EXPECT_EQ(r.folder, dir.Path() + "/");
  EXPECT_EQ(r.name, "ir.wav");
  EXPECT_TRUE(r.messages.empty());

  // What enters the transform: the 1021 values from the first one above the silence threshold,
  // each at single precision.
  std::vector<double> expected(2048, 0.0);
  for (size_t k = 0; k < 1021; ++k)
    expected[k] = static_cast<double>(static_cast<float>(x[3 + k]));
  const Bins direct = DirectSpectrum(expected, 2048);
  const Bins got = BinsOf(*r.spectrum);
  for (size_t k = 0; k < 1024; ++k)
  {
    ASSERT_NEAR(got.re[k], direct.re[k], 1e-12) << k;
    ASSERT_NEAR(got.im[k], direct.im[k], 1e-12) << k;
  }
  EXPECT_EQ(got.im[0], 0.0);
  EXPECT_NEAR(got.nyquist, direct.nyquist, 1e-12);
  // Normalised: the largest bin below Nyquist has magnitude 1.
  double peak = 0.0;
  for (size_t k = 0; k < 1024; ++k)
    peak = std::max(peak, std::hypot(got.re[k], got.im[k]));
  EXPECT_NEAR(peak, 1.0, 1e-12);

  // The two steps make the same spectrum as the one call.
  const Bins twoSteps = BinsOf(*MakeIRSpectrum(samples, 2048, 2048 - 64));
  EXPECT_EQ(twoSteps.re, got.re);
  EXPECT_EQ(twoSteps.im, got.im);
  EXPECT_EQ(twoSteps.nyquist, got.nyquist);
}

TEST_F(LoadIRTest, ValuesAreReadWholeAndEnterTheIRInSinglePrecision)
{
  // 32-bit integers carry more bits than a float: 2^30 + 1 reads as 0.5 + 2^-31, enters as 0.5.
  const int32_t values[] = {(1 << 30) + 1, -1234567891, 987654321};
  const std::string path = dir.Write("int32.wav", vtest::RiffBuilder()
                                                    .Format(1, 1, 44100, 32)
                                                    .Data(vtest::Pcm32({values[0], values[1], values[2]}))
                                                    .Build());
  const IRSamples samples = ReadIRSamples(path, 44100.0, 2048);
  ASSERT_EQ(samples.status, IRLoadStatus::Loaded);
  std::vector<double> asRead(2048, 0.0), asFloat(2048, 0.0);
  for (size_t i = 0; i < 3; ++i)
  {
    asRead[i] = values[i] / 2147483648.0;
    asFloat[i] = static_cast<double>(static_cast<float>(asRead[i]));
    EXPECT_EQ(samples.values[i], asRead[i]) << i;
    EXPECT_NE(asFloat[i], asRead[i]) << i;
  }
  EXPECT_EQ(asFloat[0], 0.5);
  const Bins got = BinsOf(*MakeIRSpectrum(samples, 2048, 2048 - 64));
  EXPECT_LT(MaxDifference(got, DirectSpectrum(asFloat, 2048)), 1e-13);
  EXPECT_GT(MaxDifference(got, DirectSpectrum(asRead, 2048)), 1e-11) << "the test tells them apart";
}

TEST_F(LoadIRTest, OnlyTheFirstChannelIsUsed)
{
  const std::vector<double> left = Noise(1100, 2);
  const std::vector<double> right = Noise(1100, 3);
  const IRLoadResult mono = Load(dir.Write("mono.wav", vtest::WavFile(16, 1, 44100, left)));
  ASSERT_TRUE(mono.spectrum);
  const Bins expected = BinsOf(*mono.spectrum);

  for (int channels : {2, 300})
  {
    SCOPED_TRACE(channels);
    std::vector<double> interleaved;
    for (size_t f = 0; f < left.size(); ++f)
    {
      interleaved.push_back(left[f]);
      for (int c = 1; c < channels; ++c)
        interleaved.push_back(c == 1 ? right[f] : -left[f]);
    }
    const IRLoadResult r =
      Load(dir.Write(std::to_string(channels) + ".wav", vtest::WavFile(16, channels, 44100, interleaved)));
    ASSERT_TRUE(r.spectrum);
    const Bins got = BinsOf(*r.spectrum);
    EXPECT_EQ(got.re, expected.re);
    EXPECT_EQ(got.im, expected.im);
    EXPECT_EQ(got.nyquist, expected.nyquist);
  }
}

// The 1024 frames cover 1023 frame intervals: M = ceil(1023 / fileRate · hostRate) values at
// the host rate, at most N of them kept, and at most N - m of those enter the spectrum.
TEST_F(LoadIRTest, ResampledLengthsAndTheLengthLimit)
{
  struct Case
  {
    int fileRate;
    double hostRate;
    int n, m;
    int64_t read;   // values kept at the host rate
    int64_t length; // values that enter the spectrum
  };
  const Case cases[] = {
    {44100, 44100, 2048, 64, 1024, 1024},  // no resampling: the first 1024 frames
    {48000, 44100, 2048, 64, 940, 940},
    {96000, 44100, 2048, 64, 470, 470},
    {44100, 96000, 4096, 64, 2227, 2227},  // N = 4096 there, so all of M fits
    {22050, 48000, 2048, 64, 2048, 1984},  // M = 2227, cut to N = 2048, then to N - m
    {22050, 48000, 2048, 512, 2048, 1536},
  };
  // A constant IR resamples to non-zero values everywhere, so its length shows.
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.fileRate << " -> " << c.hostRate << ", m " << c.m);
    const std::string file = dir.Write(std::to_string(c.fileRate) + ".wav",
                                       vtest::WavFile(16, 1, c.fileRate, Constant(2048, 0.5)));
    const IRSamples samples = ReadIRSamples(file, c.hostRate, c.n);
    ASSERT_EQ(samples.status, IRLoadStatus::Loaded);
    EXPECT_EQ(samples.length, c.read);
    EXPECT_EQ(samples.values.size(), static_cast<size_t>(c.n));
    EXPECT_EQ(samples.values[0], 0.5);
    const auto spectrum = MakeIRSpectrum(samples, c.n, c.n - c.m);
    ASSERT_TRUE(spectrum);
    EXPECT_EQ(spectrum->FFTSize(), c.n);
    EXPECT_EQ(LengthOf(*spectrum), c.length);
  }
}

TEST_F(LoadIRTest, LyingRatesLoadWithinTheArrays)
{
  struct Case
  {
    const char* what;
    int rate;
    int64_t length;
  };
  const Case cases[] = {
    // 1 Hz asks for 45 million values; the 1984 that fit are made.
    {"1 Hz", 1, 1984},
    // M = 1: the IR is its first value alone.
    {"2^31 - 1 Hz", INT32_MAX, 1},
    // No rate, or a negative one: no resampling, the first 1024 frames.
    {"0 Hz", 0, 1024},
    {"-2^31 Hz", INT32_MIN, 1024},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    const IRLoadResult r = Load(dir.Write("rate.wav", vtest::WavFile(16, 1, c.rate, Constant(1100, 0.5))));
    ASSERT_EQ(r.status, IRLoadStatus::Loaded) << r.reason;
    EXPECT_EQ(LengthOf(*r.spectrum), c.length);
  }
  // The one-value IR of M = 1 is a single impulse.
  const IRLoadResult one = Load(dir.Write("rate.wav", vtest::WavFile(16, 1, INT32_MAX, Constant(1100, 0.5))));
  EXPECT_EQ(BinsOf(*one.spectrum).re, Constant(1024, 1.0));
  EXPECT_EQ(one.spectrum->Nyquist(), 1.0);
}

TEST_F(LoadIRTest, SingleImpulseGivesAllOnesWhereverItStands)
{
  struct Case
  {
    size_t position;
    double value;
    double expected;
  };
  for (const Case& c : {Case{0, 0.5, 1.0}, Case{700, 0.9, 1.0}, Case{1023, -0.25, -1.0}})
  {
    SCOPED_TRACE(testing::Message() << c.value << " at " << c.position);
    std::vector<double> x(1200, 0.0);
    x[c.position] = c.value;
    const IRLoadResult r = Load(dir.Write("impulse.wav", vtest::WavFile(32, 1, 44100, x, true)));
    ASSERT_TRUE(r.spectrum);
    const Bins b = BinsOf(*r.spectrum);
    EXPECT_EQ(b.re, Constant(1024, c.expected));
    EXPECT_EQ(b.im, Constant(1024, 0.0));
    EXPECT_EQ(b.nyquist, c.expected);
  }
  // Past frame 1023 the impulse is not part of the IR at all: the file loads, silent.
  std::vector<double> late(1200, 0.0);
  late[1024] = 0.5;
  const IRLoadResult r = Load(dir.Write("late.wav", vtest::WavFile(32, 1, 44100, late, true)));
  ASSERT_EQ(r.status, IRLoadStatus::Loaded);
  EXPECT_EQ(BinsOf(*r.spectrum).re, Constant(1024, 0.0));
}

TEST_F(LoadIRTest, NearSilentIRLoadsAsSilence)
{
  std::vector<double> quiet(1024);
  for (size_t i = 0; i < quiet.size(); ++i)
    quiet[i] = (i % 3 == 0 ? 32 : -32) * kLsb16;
  const IRLoadResult r = Load(dir.Write("quiet.wav", vtest::WavFile(16, 1, 44100, quiet)));
  ASSERT_EQ(r.status, IRLoadStatus::Loaded);
  ASSERT_TRUE(r.spectrum);
  const Bins b = BinsOf(*r.spectrum);
  EXPECT_EQ(b.re, Constant(1024, 0.0));
  EXPECT_EQ(b.im, Constant(1024, 0.0));
  EXPECT_EQ(b.nyquist, 0.0);
  EXPECT_EQ(r.name, "quiet.wav");

  // One value of 33 LSB is enough to start the IR.
  quiet[500] = 33 * kLsb16;
  const IRLoadResult started = Load(dir.Write("quiet.wav", vtest::WavFile(16, 1, 44100, quiet)));
  const Bins b2 = BinsOf(*started.spectrum);
  EXPECT_TRUE(std::any_of(b2.re.begin(), b2.re.end(), [](double x) { return x != 0.0; }));
}

TEST_F(LoadIRTest, AFileIsFoundOnlyByItsExactNameInItsFolder)
{
  dir.Write("Cab.wav", vtest::WavFile(16, 1, 44100, Noise(600, 4)));
  const std::string missing[] = {
    dir.File("cab.wav"),          // same file on a case-insensitive file system; not here
    dir.File("CAB.WAV"),
    dir.File("absent.wav"),
    dir.File("no-such-folder/Cab.wav"),
    "Cab.wav",                    // no separator: no folder to look in
    dir.Path() + "/",             // a folder, no name
    "",
  };
  for (const std::string& path : missing)
  {
    SCOPED_TRACE(path);
    const long reads = IRFileReads();
    const IRLoadResult r = Load(path);
    EXPECT_EQ(r.status, IRLoadStatus::Missing);
    EXPECT_FALSE(r.spectrum);
    EXPECT_FALSE(r.reason.empty());
    EXPECT_EQ(IRFileReads(), reads) << "a missing file is not opened";
    std::string folder, name;
    SplitFilename(path, &folder, &name);
    EXPECT_EQ(r.folder, folder);
    EXPECT_EQ(r.name, name);
  }
  const long reads = IRFileReads();
  EXPECT_EQ(Load(dir.File("Cab.wav")).status, IRLoadStatus::Loaded);
  EXPECT_EQ(IRFileReads(), reads + 1);
}

TEST_F(LoadIRTest, UnreadableFilesAndValuesThatAreNotNumbersAreRefused)
{
  const struct
  {
    const char* name;
    Bytes bytes;
    bool readerRefuses; // else the reader takes it and the values are refused
    const char* why = ""; // what the reason says, when it is the values
  } bad[] = {
    {"text.wav", Bytes{'h', 'e', 'l', 'l', 'o'}, true},
    {"empty.wav", Bytes{}, true},
    {"rifx.wav", vtest::RiffBuilder("RIFX").Format(1, 1, 44100, 16).Data(vtest::Pcm16({1})).Build(), true},
    {"nochannels.wav", vtest::RiffBuilder().Format(1, 0, 44100, 16).Data(vtest::Pcm16({1})).Build(), true},
    {"nan.wav", vtest::RiffBuilder().Format(3, 1, 44100, 32).Data(vtest::Float32({0.5f, NAN, 0.25f})).Build(), false},
    {"infinite.wav", vtest::RiffBuilder().Format(3, 1, 44100, 32).Data(vtest::Float32({0.5f, -INFINITY})).Build(), false},
    // Resampled, one value that is not a number spreads to its neighbours; all are caught.
    {"nan48k.wav", vtest::RiffBuilder().Format(3, 1, 48000, 32).Data(vtest::Float32({0.5f, 0.25f, NAN, 0.1f})).Build(), false},
    // Nothing a slot could hear: no frames, zeros, values below the smallest normal float (also
    // resampled). An IR whose sound comes after what the slot keeps is not one of them.
    {"noframes.wav", vtest::RiffBuilder().Format(1, 1, 44100, 16).Data(vtest::Pcm16({})).Build(), false, "holds no sound"},
    {"zeros.wav", vtest::WavFile(16, 2, 44100, std::vector<double>(2000, 0.0)), false, "holds no sound"},
    {"subnormal.wav", vtest::RiffBuilder().Format(3, 1, 44100, 32).Data(vtest::Float32({1e-40f, -1e-39f, 0.0f})).Build(), false, "holds no sound"},
    {"subnormal96k.wav", vtest::RiffBuilder().Format(3, 1, 96000, 32).Data(vtest::Float32({1e-40f, -1e-39f, 1e-40f})).Build(), false, "holds no sound"},
  };
  for (const auto& b : bad)
  {
    SCOPED_TRACE(b.name);
    const std::string path = dir.Write(b.name, b.bytes);
    const IRLoadResult r = Load(path);
    EXPECT_EQ(r.status, IRLoadStatus::Unreadable);
    EXPECT_FALSE(r.spectrum);
    EXPECT_FALSE(r.reason.empty());
    EXPECT_NE(r.reason.find(b.why), std::string::npos) << r.reason;
    EXPECT_EQ(r.name, b.name);
    const IRSamples samples = ReadIRSamples(path, 44100.0, 2048);
    EXPECT_EQ(samples.status, b.readerRefuses ? IRLoadStatus::Unreadable : IRLoadStatus::Loaded);
    EXPECT_FALSE(MakeIRSpectrum(samples, 2048, 1984));
  }
  // A folder whose name ends in .wav is found in its folder, but is no file.
  dir.MakeDir("folder.wav");
  EXPECT_EQ(Load(dir.File("folder.wav")).status, IRLoadStatus::Unreadable);
  // Samples for another N, or none at all, make no spectrum.
  const IRSamples good = ReadIRSamples(dir.Write("good.wav", vtest::WavFile(16, 1, 44100, {0.5})), 44100.0, 2048);
  EXPECT_FALSE(MakeIRSpectrum(good, 4096, 4032));
  EXPECT_FALSE(MakeIRSpectrum(IRSamples{}, 2048, 1984));
}

// Files as users have them: written by sox, at other rates and in other layouts, load to the
// same spectrum as the same values written byte by byte.
TEST_F(LoadIRTest, SoxFilesLoadLikeTheSameValuesWrittenHere)
{
  const std::string soxFile = dir.File("sox.wav");
  ASSERT_TRUE(vtest::RunSox({"-n", "-r", "48000", "-b", "24", "-c", "2", soxFile, "synth", "0.03",
                             "sine", "440", "fade", "0", "0.03", "0.03"}));
  int status = 1;
  WAV_IN reader(soxFile.c_str(), &status);
  ASSERT_NE(status, 0);
  std::vector<double> values;
  double v = 0.0;
  while (reader.more_data_available() && reader.read_current_input(&v))
    values.push_back(v);
  const std::string mine = dir.Write("mine.wav", vtest::WavFile(24, 2, 48000, values));

  for (const double rate : {44100.0, 96000.0})
  {
    SCOPED_TRACE(rate);
    const int n = rate > 50000.0 ? 4096 : 2048;
    const IRLoadResult a = LoadIR(soxFile, rate, n, n - 128);
    const IRLoadResult b = LoadIR(mine, rate, n, n - 128);
    ASSERT_TRUE(a.spectrum && b.spectrum);
    EXPECT_EQ(MaxDifference(BinsOf(*a.spectrum), BinsOf(*b.spectrum)), 0.0);
    EXPECT_GT(LengthOf(*a.spectrum), 900) << "a sounding IR";
  }
}

TEST(SplitFilename, TheLastSeparatorOfEitherKindEndsTheFolder)
{
  struct Case
  {
    const char* path;
    const char* folder;
    const char* name;
  };
  const Case cases[] = {
    {"/irs/cab/room.wav", "/irs/cab/", "room.wav"},
    {"room.wav", "", "room.wav"},
    {"irs\\room.wav", "irs\\", "room.wav"},
    {"C:\\irs/sub\\room.wav", "C:\\irs/sub\\", "room.wav"},
    {"/irs\\odd/room.wav", "/irs\\odd/", "room.wav"},
    {"/irs/", "/irs/", ""},
    {"/", "/", ""},
    {"", "", ""},
  };
  for (const Case& c : cases)
  {
    std::string folder = "x", name = "y";
    SplitFilename(c.path, &folder, &name);
    EXPECT_EQ(folder, c.folder) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
  }
}

TEST(FileValidation, FindsExactlyTheNamedEntry)
{
  vtest::TempDir dir;
  dir.Write("Room.wav", Bytes{'x'});
  dir.MakeDir("sub");
  const std::string folder = dir.Path() + "/";
  struct Case
  {
    std::string folder;
    std::string name;
    int found;
  };
  const Case cases[] = {
    {folder, "Room.wav", 1},
    {dir.Path(), "Room.wav", 1}, // the folder needs no trailing separator to be opened
    {folder, "room.wav", 0},
    {folder, "Room.wav ", 0},
    {folder, "Room", 0},
    {folder, "sub", 1},          // any kind of entry
    {folder, "", 0},
    {dir.File("sub/"), "Room.wav", 0},
    {dir.File("missing/"), "Room.wav", 0},
    {"", "Room.wav", 0},
  };
  for (const Case& c : cases)
  {
    int found = 7;
    FileValidation(c.folder, c.name, &found);
    EXPECT_EQ(found, c.found) << c.folder << " | " << c.name;
  }
}

} // namespace
