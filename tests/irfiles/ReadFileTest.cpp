// Loading WAV files into a processor's slots: the IR that reaches the spectrum, the names and
// texts, the missing-file and failure paths, and paths longer than any fixed buffer.

#include "shell/Vorlane.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using vtest::Bytes;

// 16-bit values are multiples of this; 32 of them are still silence, 33 are not.
constexpr double kLsb16 = 1.0 / 32768.0;

class ReadFileTest : public testing::Test
{
protected:
  void Load(int slot, const std::string& path)
  {
    std::string p = path;
    plug->ReadFile(slot, p);
  }

  // Rebuilds the engine for a host rate, as the first block at that rate does.
  void SetHostRate(double rate)
  {
    plug->mCurrentRate = rate;
    plug->setSampleRate(static_cast<float>(rate));
  }

  std::vector<double> IRTime() const
  {
    return std::vector<double>(plug->mIRTime, plug->mIRTime + plug->mFFTSize);
  }

  // One past the last non-zero value of the IR time signal.
  int64_t IRLength() const
  {
    int64_t n = plug->mFFTSize;
    while (n > 0 && plug->mIRTime[n - 1] == 0.0)
      --n;
    return n;
  }

  std::vector<double> Real(int s) const
  {
    return std::vector<double>(plug->mIRSpectrum[s].realp,
                               plug->mIRSpectrum[s].realp + plug->mHalfFFTSize);
  }
  std::vector<double> Imag(int s) const
  {
    return std::vector<double>(plug->mIRSpectrum[s].imagp,
                               plug->mIRSpectrum[s].imagp + plug->mHalfFFTSize);
  }

  std::string FolderText(int s) const { return plug->mFolderText[s]->GetTextForPlug(); }
  std::string NameText(int s) const { return plug->mFileNameText[s]->GetTextForPlug(); }

  std::unique_ptr<Vorlane> plug{MakePlug()};
  vtest::TempDir dir;
};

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

TEST_F(ReadFileTest, SameRateFileIsTrimmedRoundedTransformedAndNormalised)
{
  // Three leading values of silence (32 LSB is not above 0.001), then a noisy IR with a quiet
  // value that enters because the IR has started; the file runs past 1024 frames.
  std::vector<double> x = {0.0, 32 * kLsb16, -32 * kLsb16, 0.5, 32 * kLsb16};
  const std::vector<double> tail = Noise(1500, 1);
  x.insert(x.end(), tail.begin(), tail.end());
  const std::string path = dir.Write("ir.wav", vtest::WavFile(16, 1, 44100, x));

  for (int64_t i = 0; i < plug->mFFTSize; ++i)
    plug->mOverlap[2][i] = plug->mSlotOut[2][i] = 1.0;
  Load(3, path);

  const int64_t n = plug->mFFTSize;
  const std::vector<double> ir = IRTime();
  for (int64_t k = 0; k < n; ++k)
  {
    const double expected = k < 1021 ? static_cast<double>(static_cast<float>(x[3 + k])) : 0.0;
    ASSERT_EQ(ir[k], expected) << k;
  }

  // An independent DFT of the IR, scaled by its largest bin below Nyquist.
  std::vector<std::complex<long double>> twiddle(static_cast<size_t>(n));
  for (int64_t r = 0; r < n; ++r)
  {
    const long double w = -2.0L * 3.14159265358979323846264338327950288L * r / n;
    twiddle[r] = std::complex<long double>(std::cos(w), std::sin(w));
  }
  std::vector<std::complex<long double>> spectrum(n / 2 + 1);
  long double peak = 0;
  for (int64_t k = 0; k <= n / 2; ++k)
  {
    std::complex<long double> sum = 0;
    for (int64_t t = 0; t < 1021; ++t)
      sum += static_cast<long double>(ir[t]) * twiddle[(k * t) % n];
    spectrum[k] = sum;
    if (k < n / 2)
      peak = std::max(peak, std::abs(sum));
  }
  const std::vector<double> re = Real(2), im = Imag(2);
  for (int64_t k = 0; k < n / 2; ++k)
  {
    ASSERT_NEAR(re[k], static_cast<double>(spectrum[k].real() / peak), 1e-12) << k;
    if (k > 0)
    {
      ASSERT_NEAR(im[k], static_cast<double>(spectrum[k].imag() / peak), 1e-12) << k;
    }
  }
  EXPECT_EQ(im[0], 0.0);
  EXPECT_NEAR(plug->mIRNyquist[2], static_cast<double>(spectrum[n / 2].real() / peak), 1e-12);

  for (int64_t i = 0; i < n; ++i)
  {
    ASSERT_EQ(plug->mOverlap[2][i], 0.0);
    ASSERT_EQ(plug->mSlotOut[2][i], 0.0);
  }
  EXPECT_EQ(plug->mFolder[2], dir.Path() + "/");
  EXPECT_EQ(plug->mFileName[2], "ir.wav");
  EXPECT_EQ(NameText(2), "ir.wav");
  EXPECT_EQ(plug->mFileList[2], std::vector<std::string>{"ir.wav"});
  // The other slots are untouched.
  EXPECT_TRUE(plug->mFileName[1].empty());
  EXPECT_EQ(plug->mIRNyquist[1], 0.0);
}

TEST_F(ReadFileTest, ValuesEnterTheIRInSinglePrecision)
{
  // 32-bit integers carry more bits than a float: 2^30 + 1 reads as 0.5 + 2^-31, enters as 0.5.
  const int32_t values[] = {(1 << 30) + 1, -1234567891, 987654321};
  Load(1, dir.Write("int32.wav", vtest::RiffBuilder()
                                   .Format(1, 1, 44100, 32)
                                   .Data(vtest::Pcm32({values[0], values[1], values[2]}))
                                   .Build()));
  EXPECT_EQ(plug->mIRTime[0], 0.5);
  for (int i = 0; i < 3; ++i)
  {
    const double read = values[i] / 2147483648.0;
    EXPECT_EQ(plug->mIRTime[i], static_cast<double>(static_cast<float>(read))) << i;
    EXPECT_NE(plug->mIRTime[i], read) << i;
  }
  EXPECT_EQ(IRLength(), 3);
}

TEST_F(ReadFileTest, OnlyTheFirstChannelIsUsed)
{
  const std::vector<double> left = Noise(1100, 2);
  const std::vector<double> right = Noise(1100, 3);
  Load(1, dir.Write("mono.wav", vtest::WavFile(16, 1, 44100, left)));
  const std::vector<double> re = Real(0), im = Imag(0);
  const double nyquist = plug->mIRNyquist[0];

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
    const std::string name = std::to_string(channels) + ".wav";
    Load(2, dir.Write(name, vtest::WavFile(16, channels, 44100, interleaved)));
    EXPECT_EQ(plug->mFileName[1], name);
    EXPECT_EQ(Real(1), re);
    EXPECT_EQ(Imag(1), im);
    EXPECT_EQ(plug->mIRNyquist[1], nyquist);
  }
}

TEST_F(ReadFileTest, ResampledLengthsAndTheLengthLimit)
{
  struct Case
  {
    int fileRate;
    double hostRate;
    double latency;
    int64_t length;
  };
  const Case cases[] = {
    {44100, 44100, 64, 1024},  // no resampling: the first 1024 frames
    {48000, 44100, 64, 940},
    {96000, 44100, 64, 470},
    {44100, 96000, 64, 2227},  // N = 4096 there, so all of M fits
    {22050, 48000, 64, 1984},  // M = 2227, cut to N = 2048, then to N - m
    {22050, 48000, 512, 1536},
  };
  // A constant IR resamples to non-zero values everywhere, so its length shows.
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.fileRate << " -> " << c.hostRate << ", m " << c.latency);
    SetHostRate(c.hostRate);
    plug->mLatencySamples = c.latency;
    plug->SetLatency();
    ASSERT_EQ(plug->mMaxIRSamples, plug->mFFTSize - static_cast<int64_t>(c.latency));
    const std::string file = dir.Write(std::to_string(c.fileRate) + ".wav",
                                       vtest::WavFile(16, 1, c.fileRate, Constant(2048, 0.5)));
    Load(1, file);
    EXPECT_EQ(IRLength(), c.length);
    EXPECT_EQ(plug->mIRTime[0], 0.5);
  }
}

TEST_F(ReadFileTest, SingleImpulseGivesAllOnesWhereverItStands)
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
    Load(4, dir.Write("impulse.wav", vtest::WavFile(32, 1, 44100, x, true)));
    EXPECT_EQ(Real(3), Constant(static_cast<size_t>(plug->mHalfFFTSize), c.expected));
    EXPECT_EQ(Imag(3), Constant(static_cast<size_t>(plug->mHalfFFTSize), 0.0));
    EXPECT_EQ(plug->mIRNyquist[3], c.expected);
  }
  // Past frame 1023 the impulse is not part of the IR at all.
  std::vector<double> late(1200, 0.0);
  late[1024] = 0.5;
  Load(4, dir.Write("late.wav", vtest::WavFile(32, 1, 44100, late, true)));
  EXPECT_EQ(Real(3), Constant(static_cast<size_t>(plug->mHalfFFTSize), 0.0));
}

TEST_F(ReadFileTest, NearSilentIRSilencesTheSlotButShowsItsName)
{
  Load(1, dir.Write("loud.wav", vtest::WavFile(16, 1, 44100, {0.5})));
  ASSERT_EQ(plug->mIRNyquist[0], 1.0);
  std::vector<double> quiet(1024);
  for (size_t i = 0; i < quiet.size(); ++i)
    quiet[i] = (i % 3 == 0 ? 32 : -32) * kLsb16;
  Load(1, dir.Write("quiet.wav", vtest::WavFile(16, 1, 44100, quiet)));
  EXPECT_EQ(Real(0), Constant(static_cast<size_t>(plug->mHalfFFTSize), 0.0));
  EXPECT_EQ(Imag(0), Constant(static_cast<size_t>(plug->mHalfFFTSize), 0.0));
  EXPECT_EQ(plug->mIRNyquist[0], 0.0);
  EXPECT_EQ(plug->mFileName[0], "quiet.wav");
  EXPECT_EQ(NameText(0), "quiet.wav");
}

TEST_F(ReadFileTest, MissingFileSwitchesTheSlotOffAndChangesNothingElse)
{
  const std::string good = dir.Write("Cab.wav", vtest::WavFile(16, 1, 44100, Noise(600, 4)));
  dir.Write("other.wav", vtest::WavFile(16, 1, 44100, {0.5}));
  const std::string missing[] = {
    dir.File("cab.wav"),          // same file on a case-insensitive file system; not here
    dir.File("CAB.WAV"),
    dir.File("absent.wav"),
    dir.File("no-such-folder/Cab.wav"),
    "Cab.wav",                    // no separator: no folder to look in
    dir.Path() + "/",             // a folder, no name
  };
  for (const std::string& path : missing)
  {
    SCOPED_TRACE(path);
    Load(2, good);
    plug->HostSetParameter(kBypass2, 1.0);
    ASSERT_EQ(plug->mSlotActive[1], 1);
    plug->mFileIndex[1] = 0;
    const std::vector<double> re = Real(1);
    const std::vector<std::string> list = plug->mFileList[1];

    Load(2, path);
    EXPECT_EQ(plug->GetParam(kBypass2)->Value(), 0.0);
    EXPECT_EQ(plug->mBypassSwitch[1]->GetValue(), 0.0);
    EXPECT_EQ(plug->mSlotActive[1], 0);
    EXPECT_EQ(plug->mFolder[1], dir.Path() + "/");
    EXPECT_EQ(plug->mFileName[1], "Cab.wav");
    EXPECT_EQ(NameText(1), "Cab.wav");
    EXPECT_EQ(Real(1), re);
    EXPECT_EQ(plug->mFileList[1], list);
    EXPECT_EQ(plug->mFileIndex[1], 0);
  }
}

TEST_F(ReadFileTest, UnreadableFileChangesNothing)
{
  const std::string good = dir.Write("good.wav", vtest::WavFile(16, 1, 44100, Noise(600, 5)));
  const struct
  {
    const char* name;
    Bytes bytes;
  } bad[] = {
    {"text.wav", Bytes{'h', 'e', 'l', 'l', 'o'}},
    {"empty.wav", Bytes{}},
    {"rifx.wav", vtest::RiffBuilder("RIFX").Format(1, 1, 44100, 16).Data(vtest::Pcm16({1})).Build()},
    {"nochannels.wav", vtest::RiffBuilder().Format(1, 0, 44100, 16).Data(vtest::Pcm16({1})).Build()},
    {"nan.wav", vtest::RiffBuilder().Format(3, 1, 44100, 32).Data(vtest::Float32({0.5f, NAN, 0.25f})).Build()},
    {"infinite.wav", vtest::RiffBuilder().Format(3, 1, 44100, 32).Data(vtest::Float32({0.5f, -INFINITY})).Build()},
  };
  for (const auto& b : bad)
  {
    SCOPED_TRACE(b.name);
    Load(5, good);
    plug->HostSetParameter(kBypass5, 1.0);
    const std::vector<double> re = Real(4);
    const std::string path = dir.Write(b.name, b.bytes);
    Load(5, path);
    EXPECT_EQ(plug->mFileName[4], "good.wav");
    EXPECT_EQ(NameText(4), "good.wav");
    EXPECT_EQ(Real(4), re);
    EXPECT_EQ(plug->mSlotActive[4], 1);
  }
  // A folder whose name ends in .wav is listed and found, but is no file.
  dir.MakeDir("folder.wav");
  Load(5, dir.File("folder.wav"));
  EXPECT_EQ(plug->mFileName[4], "good.wav");
}

TEST_F(ReadFileTest, EmptyPathForgetsTheNamesButKeepsTheSound)
{
  dir.Write("b.wav", vtest::WavFile(16, 1, 44100, {0.5}));
  Load(6, dir.Write("a.wav", vtest::WavFile(16, 1, 44100, Noise(600, 6))));
  const std::vector<double> re = Real(5), im = Imag(5);
  const double nyquist = plug->mIRNyquist[5];
  const std::vector<std::string> list = plug->mFileList[5];
  const int32_t index = plug->mFileIndex[5];
  ASSERT_EQ(list.size(), 2u);

  Load(6, "");
  EXPECT_TRUE(plug->mFolder[5].empty());
  EXPECT_TRUE(plug->mFileName[5].empty());
  EXPECT_EQ(FolderText(5), "");
  EXPECT_EQ(NameText(5), "");
  EXPECT_EQ(Real(5), re);
  EXPECT_EQ(Imag(5), im);
  EXPECT_EQ(plug->mIRNyquist[5], nyquist);
  EXPECT_EQ(plug->mFileList[5], list);
  EXPECT_EQ(plug->mFileIndex[5], index);
}

TEST_F(ReadFileTest, EveryCallClearsTheInputBlocks)
{
  const std::string good = dir.Write("good.wav", vtest::WavFile(16, 1, 44100, Noise(600, 7)));
  const std::string bad = dir.Write("bad.wav", Bytes{'x'});
  const struct
  {
    const char* what;
    int slot;
    std::string path;
  } calls[] = {
    {"a load", 1, good},         {"a failing read", 1, bad}, {"a missing file", 1, dir.File("no.wav")},
    {"an empty path", 1, ""},    {"slot 0", 0, good},        {"slot 7", 7, good},
  };
  for (const auto& c : calls)
  {
    SCOPED_TRACE(c.what);
    for (int ch = 0; ch < 2; ++ch)
      for (int64_t i = 0; i < plug->mBlockSize; ++i)
        plug->mInputBlock[ch][i] = 0.25;
    plug->mBlockPos = 17;
    Load(c.slot, c.path);
    for (int ch = 0; ch < 2; ++ch)
      for (int64_t i = 0; i < plug->mFFTSize; ++i)
        ASSERT_EQ(plug->mInputBlock[ch][i], 0.0) << ch << " " << i;
    EXPECT_EQ(plug->mBlockPos, 17);
  }
  // Slots outside 1..6 change no slot.
  for (int s = 1; s < kNumSlots; ++s)
    EXPECT_TRUE(plug->mFileName[s].empty());
}

TEST_F(ReadFileTest, FolderTextShowsTheEndOfTheFolder)
{
  const std::string b40(40, 'b');
  const std::string c70(70, 'c');
  // The temporary folder is /<tmp>/vorlane-test-XXXXXX, so the names below decide where the
  // text starts.
  const std::string root = dir.Path();
  struct Case
  {
    std::string sub;
    std::string text;
  };
  std::vector<Case> cases = {
    // "aaaaaaaaaa/" + 40 b + "/" is 52 characters, so the text starts at the b's.
    {"aaaaaaaaaa/" + b40 + "/", ".../" + b40 + "/"},
    // "aaaaa/" + 40 b + "/" is exactly 47: it stays.
    {"aaaaa/" + b40 + "/", ".../aaaaa/" + b40 + "/"},
    // A last folder name longer than 47 moves the start past its own separator.
    {c70 + "/", ".../"},
  };
  // Short enough: everything after the first '/'. Only where the temporary folder itself is
  // short enough (TMPDIR may be long); the relative path below checks it everywhere.
  if (root.size() + 3 <= 47)
    cases.push_back({"ir/", ".../" + root.substr(1) + "/ir/"});
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.sub);
    const std::string path = dir.Write(c.sub + "ir.wav", vtest::WavFile(16, 1, 44100, {0.5}));
    Load(1, path);
    EXPECT_EQ(plug->mFolder[0], root + "/" + c.sub);
    EXPECT_EQ(FolderText(0), c.text);
  }

  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(root.c_str()), 0);
  dir.Write("short/ir/ir.wav", vtest::WavFile(16, 1, 44100, {0.5}));
  Load(1, "short/ir/ir.wav");
  EXPECT_EQ(chdir(cwd), 0);
  EXPECT_EQ(plug->mFolder[0], "short/ir/");
  EXPECT_EQ(FolderText(0), ".../ir/");
}

TEST_F(ReadFileTest, FolderWithoutSlashLoadsAndIsShownFromItsStart)
{
  // A folder that only has '\\' separators: relative to the working directory, a sub-folder
  // literally named "ir\" holds the name, and the full path is a file named "ir\x.wav" beside it.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.Path().c_str()), 0);
  dir.Write("ir\\/x.wav", Bytes{'n', 'o', 't', ' ', 'r', 'e', 'a', 'd'});
  dir.Write("ir\\x.wav", vtest::WavFile(16, 1, 44100, {0.5}));
  Load(1, "ir\\x.wav");
  EXPECT_EQ(chdir(cwd), 0);
  EXPECT_EQ(plug->mFolder[0], "ir\\");
  EXPECT_EQ(plug->mFileName[0], "x.wav");
  EXPECT_EQ(FolderText(0), ".../ir\\");
  EXPECT_EQ(plug->mIRNyquist[0], 1.0);
}

TEST_F(ReadFileTest, LongNamesAndFoldersAreKeptAndSavedWhole)
{
  // A 200-character file name in a folder of more than 1100 characters.
  std::string sub;
  for (int i = 0; i < 11; ++i)
    sub += std::string(99, static_cast<char>('a' + i)) + "/";
  const std::string name = std::string(196, 'n') + ".wav";
  const std::string path = dir.Write(sub + name, vtest::WavFile(16, 1, 44100, {0.5}));
  ASSERT_GT(path.size(), 1300u);

  Load(2, path);
  EXPECT_EQ(plug->mFolder[1], dir.Path() + "/" + sub);
  EXPECT_EQ(plug->mFileName[1], name);
  EXPECT_EQ(plug->mFileList[1], std::vector<std::string>{name});
  EXPECT_EQ(plug->mIRNyquist[1], 1.0);
  // Shown shortened: the editor's line holds 63 characters.
  EXPECT_EQ(NameText(1), std::string(60, 'n') + "...");
  // Every folder name is longer than 47 characters, so the start moves past them all.
  EXPECT_EQ(FolderText(1), ".../");

  // The state saves the whole path as the slot's string.
  ByteChunk chunk;
  plug->HostGetState(&chunk);
  std::string saved[2];
  int pos = chunk.GetStr(&saved[0], 0);
  ASSERT_GT(pos, 0);
  chunk.GetStr(&saved[1], pos);
  EXPECT_TRUE(saved[0].empty());
  EXPECT_EQ(saved[1], path);

  // A 63-character name is short enough to be shown as it is.
  const std::string name63 = std::string(59, 'm') + ".wav";
  Load(3, dir.Write(name63, vtest::WavFile(16, 1, 44100, {0.5})));
  EXPECT_EQ(NameText(2), name63);
}

TEST_F(ReadFileTest, LyingRatesLoadWithinTheArrays)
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
    Load(1, dir.Write("rate.wav", vtest::WavFile(16, 1, c.rate, Constant(1100, 0.5))));
    EXPECT_EQ(IRLength(), c.length);
    EXPECT_EQ(plug->mFileName[0], "rate.wav");
  }
  // The one-value IR of M = 1 is a single impulse.
  Load(1, dir.Write("rate.wav", vtest::WavFile(16, 1, INT32_MAX, Constant(1100, 0.5))));
  EXPECT_EQ(Real(0), Constant(static_cast<size_t>(plug->mHalfFFTSize), 1.0));
  EXPECT_EQ(plug->mIRNyquist[0], 1.0);
}

} // namespace
