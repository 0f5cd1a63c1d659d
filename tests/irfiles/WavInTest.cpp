// The WAV reader against files written by sox and by the byte-level writer of tests/support.

#include "irfiles/WAV_IN.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vtest::Bytes;
using vtest::RiffBuilder;

struct Read
{
  bool ok = false;
  int channels = 0;
  int bits = 0;
  double rate = 0.0;
  std::vector<double> values;
};

Read ReadAll(WAV_IN& in, int status)
{
  Read r;
  r.ok = status != 0;
  if (!r.ok)
  {
    EXPECT_EQ(in.get_num_samples(), 0);
    return r;
  }
  r.channels = in.get_num_channels();
  r.bits = in.get_bits_per_sample();
  r.rate = in.get_sample_rate_hz();
  double v;
  for (int64_t i = 0; i < in.get_num_samples(); ++i)
  {
    EXPECT_TRUE(in.read_current_input(&v));
    r.values.push_back(v);
  }
  EXPECT_EQ(in.more_data_available(), 0);
  return r;
}

Read ReadPath(const std::string& path, int64_t maxFrames = WAV_IN::kAllFrames)
{
  int status = 1;
  WAV_IN in(path.c_str(), &status, maxFrames);
  return ReadAll(in, status);
}

Read ReadBytes(const Bytes& bytes, int64_t maxFrames = WAV_IN::kAllFrames)
{
  int status = 1;
  WAV_IN in(bytes.data(), bytes.size(), &status, maxFrames);
  return ReadAll(in, status);
}

// sox's text format: one line per frame, a time column then one column per channel.
std::string DatFile(int rate, int channels, const std::vector<double>& interleaved)
{
  std::ostringstream out;
  out.precision(17);
  out << "; Sample Rate " << rate << "\n; Channels " << channels << "\n";
  for (size_t f = 0; f * channels < interleaved.size(); ++f)
  {
    out << "  " << static_cast<double>(f) / rate;
    for (int c = 0; c < channels; ++c)
      out << "  " << interleaved[f * channels + c];
    out << "\n";
  }
  return out.str();
}

TEST(WavIn, ReadsFilesWrittenBySoxToExactValues)
{
  // Values that each width holds exactly, so any difference is the reader's.
  const std::vector<double> eightBit = {-1.0, -0.5, -0.0078125, 0.0, 0.0078125, 0.25, 0.9921875};
  const std::vector<double> sixteenBit = {-1.0, -0.000030517578125, 0.0, 0.5, 0.999969482421875,
                                          0.123443603515625};
  const std::vector<double> twentyFourBit = {-1.0, 1.1920928955078125e-7, 0.0, -0.25,
                                             0.9999998807907104};
  const std::vector<double> float32 = {0.0, -0.5, 0.75, -0.000244140625, 0.9375};
  struct Case
  {
    std::vector<std::string> format;
    int bits;
    const std::vector<double>* values;
  };
  const Case cases[] = {
    {{"-b", "8"}, 8, &eightBit},
    {{"-b", "16"}, 16, &sixteenBit},
    // sox writes 24-bit files as WAVE_FORMAT_EXTENSIBLE with a fact chunk.
    {{"-b", "24"}, 24, &twentyFourBit},
    // ...and float files with an 18-byte format chunk and a fact chunk.
    {{"-e", "floating-point", "-b", "32"}, 32, &float32},
  };
  vtest::TempDir dir;
  for (const Case& c : cases)
    for (int channels : {1, 2})
    {
      SCOPED_TRACE(c.format.back() + " bits, channels " + std::to_string(channels));
      // Stereo files carry the values forwards on the left and backwards on the right.
      std::vector<double> interleaved;
      const size_t n = c.values->size();
      for (size_t i = 0; i < n; ++i)
      {
        interleaved.push_back((*c.values)[i]);
        if (channels == 2)
          interleaved.push_back((*c.values)[n - 1 - i]);
      }
      const std::string dat = dir.File("in.dat");
      const std::string text = DatFile(48000, channels, interleaved);
      ASSERT_TRUE(vtest::WriteFileBytes(dat, Bytes(text.begin(), text.end())));
      const std::string wav = dir.File("out.wav");
      std::vector<std::string> args = {"-D", dat};
      args.insert(args.end(), c.format.begin(), c.format.end());
      args.push_back(wav);
      ASSERT_TRUE(vtest::RunSox(args));

      const Read r = ReadPath(wav);
      ASSERT_TRUE(r.ok);
      EXPECT_EQ(r.channels, channels);
      EXPECT_EQ(r.bits, c.bits);
      EXPECT_EQ(r.rate, 48000.0);
      EXPECT_EQ(r.values, interleaved);
    }
}

TEST(WavIn, SoxThirtyTwoBitIntegerIsExtensibleAndFails)
{
  // 32-bit files must name their encoding with tag 1 or 3; sox writes the extensible tag.
  vtest::TempDir dir;
  const std::string wav = dir.File("int32.wav");
  ASSERT_TRUE(vtest::RunSox({"-n", "-r", "44100", "-e", "signed-integer", "-b", "32", wav,
                             "synth", "0.001", "sine", "1000"}));
  EXPECT_FALSE(ReadPath(wav).ok);
}

TEST(WavIn, ConvertsEachWidthByItsScale)
{
  struct Case
  {
    const char* name;
    int tag;
    int bits;
    Bytes data;
    std::vector<double> expected;
  };
  const Case cases[] = {
    {"8-bit unsigned", 1, 8, vtest::Pcm8({0, 128, 255, 1}), {-1.0, 0.0, 0.9921875, -0.9921875}},
    {"16-bit", 1, 16, vtest::Pcm16({-32768, 32767, 0, -1}),
     {-1.0, 0.999969482421875, 0.0, -0.000030517578125}},
    // Bytes 00 00 80 are -2^23; 80 00 00 is +128, the low bytes being unsigned.
    {"24-bit", 1, 24, Bytes{0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x80, 0x00, 0x00, 0xFF, 0xFF, 0xFF},
     {-1.0, 0.9999998807907104, 128 * 1.1920928955078125e-7, -1.1920928955078125e-7}},
    {"32-bit float", 3, 32, vtest::Float32({0.0f, -0.5f, 1.5f, 0.1f}),
     {0.0, -0.5, 1.5, static_cast<double>(0.1f)}},
    {"32-bit integer", 1, 32, vtest::Pcm32({INT32_MIN, INT32_MAX, 1 << 30, -1}),
     {-1.0, 2147483647.0 / 2147483648.0, 0.5, -1.0 / 2147483648.0}},
    // Below 32 bits the float tag is read as integer PCM (what the EXTENSIBLE tag and other
    // encodings get is FormatTagTest's).
    {"16-bit with tag 3", 3, 16, vtest::Pcm16({16384}), {0.5}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const Read r = ReadBytes(RiffBuilder().Format(c.tag, 1, 44100, c.bits).Data(c.data).Build());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.bits, c.bits);
    EXPECT_EQ(r.values, c.expected);
  }
}

TEST(WavIn, WalksChunksAndFormatExtensions)
{
  const Bytes data = vtest::Pcm16({-16384, 8192, 4096, -2048});
  const std::vector<double> expected = {-0.5, 0.25, 0.125, -0.0625};
  struct Case
  {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
    {"format chunk of 18 bytes", RiffBuilder().Format(1, 2, 44100, 16, 18).Data(data).Build()},
    {"format chunk of 40 bytes", RiffBuilder().Format(1, 2, 44100, 16, 40).Data(data).Build()},
    {"extensible PCM", RiffBuilder().Extensible(1, 2, 44100, 16).Data(data).Build()},
    {"fact, LIST and cue before data", RiffBuilder()
                                          .Format(1, 2, 44100, 16)
                                          .Chunk("fact", vtest::Pcm32({2}))
                                          .Chunk("LIST", Bytes{'I', 'N', 'F', 'O', 'a', 'b'})
                                          .Chunk("cue ", Bytes(28, 0))
                                          .Data(data)
                                          .Build()},
    // A 3-byte chunk is followed by its pad byte; skipping without it would land inside "data".
    {"odd-sized chunk with its pad byte",
     RiffBuilder().Format(1, 2, 44100, 16).Chunk("odd ", Bytes{1, 2, 3}).Data(data).Build()},
    {"chunks after data are never reached",
     RiffBuilder().Format(1, 2, 44100, 16).Data(data).Chunk("LIST", Bytes(9, 7)).Build()},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const Read r = ReadBytes(c.file);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.channels, 2);
    EXPECT_EQ(r.rate, 44100.0);
    EXPECT_EQ(r.values, expected);
  }
}

TEST(WavIn, RejectsWhatItCannotRead)
{
  const Bytes data = vtest::Pcm16({1000, 2000});
  const Bytes good = RiffBuilder().Format(1, 1, 44100, 16).Data(data).Build();
  Bytes noWave = good;
  noWave[8] = 'X';
  Bytes fmtFourthByte = good;
  fmtFourthByte[15] = 'X';  // not examined: still read
  struct Case
  {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
    {"empty file", Bytes{}},
    {"shorter than the 36-byte header", Bytes(good.begin(), good.begin() + 35)},
    {"RIFX", RiffBuilder("RIFX").Format(1, 1, 44100, 16).Data(data).Build()},
    {"form type not WAVE", noWave},
    {"JUNK chunk first",
     RiffBuilder().Chunk("JUNK", Bytes(28, 0)).Format(1, 1, 44100, 16).Data(data).Build()},
    {"12 bits per sample", RiffBuilder().Format(1, 1, 44100, 12).Data(data).Build()},
    {"0 bits per sample", RiffBuilder().Format(1, 1, 44100, 0).Data(data).Build()},
    {"32-bit with tag 2", RiffBuilder().Format(2, 1, 44100, 32).Data(vtest::Pcm32({1})).Build()},
    {"32-bit extensible", RiffBuilder().Extensible(3, 1, 44100, 32).Data(vtest::Pcm32({1})).Build()},
    {"no data chunk", RiffBuilder().Format(1, 1, 44100, 16).Chunk("LIST", Bytes(4, 0)).Build()},
    {"header only", RiffBuilder().Format(1, 1, 44100, 16).Build()},
    {"cut inside a chunk header",
     [&] { Bytes b = RiffBuilder().Format(1, 1, 44100, 16).Build(); b.insert(b.end(), {'d', 'a'}); return b; }()},
    {"chunk size past the end", RiffBuilder()
                                    .Format(1, 1, 44100, 16)
                                    .Raw(Bytes{'L', 'I', 'S', 'T', 0xFF, 0xFF, 0xFF, 0xFF})
                                    .Data(data)
                                    .Build()},
    {"no channels", RiffBuilder().Format(1, 0, 44100, 16).Data(data).Build()},
    {"negative channel count", RiffBuilder().Format(1, 0x8000, 44100, 16).Data(data).Build()},
    {"format chunk of 14 bytes", [&] {
       Bytes b = good;
       b[16] = 14;
       return b;
     }()},
    {"format size past the end", [&] {
       Bytes b = good;
       b[16] = b[17] = b[18] = b[19] = 0xFF;
       return b;
     }()},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ReadBytes(c.file).ok);
  }
  EXPECT_TRUE(ReadBytes(fmtFourthByte).ok);

  // The same through the file path constructor, and a file that does not exist.
  vtest::TempDir dir;
  EXPECT_FALSE(ReadPath(dir.Write("rifx.wav", cases[2].file)).ok);
  EXPECT_FALSE(ReadPath(dir.File("missing.wav")).ok);
  EXPECT_FALSE(ReadPath(dir.Path()).ok);  // a folder is no file
  // A FIFO would block the loading thread until someone writes to it; it is refused at once.
  const std::string fifo = dir.File("pipe.wav");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(ReadPath(fifo).ok);
}

TEST(WavIn, DataSizeIsTakenInWholeSamplesAndOnlyAsFarAsTheFileGoes)
{
  const Bytes seven = {0x00, 0x40, 0x00, 0x20, 0x00, 0x10, 0x55};
  const Read odd = ReadBytes(RiffBuilder().Format(1, 1, 44100, 16).Data(seven).Build());
  ASSERT_TRUE(odd.ok);
  EXPECT_EQ(odd.values, (std::vector<double>{0.5, 0.25, 0.125}));

  // The chunk claims a million values but the file holds three and a half.
  const Read past = ReadBytes(RiffBuilder().Format(1, 1, 44100, 16).Data(seven, 2000000).Build());
  ASSERT_TRUE(past.ok);
  EXPECT_EQ(past.values, (std::vector<double>{0.5, 0.25, 0.125}));

  // A size of 4 GB with nothing behind it reads nothing, without asking for the memory.
  const Read huge = ReadBytes(RiffBuilder().Format(1, 1, 44100, 8).Data({}, 0xFFFFFFFF).Build());
  ASSERT_TRUE(huge.ok);
  EXPECT_TRUE(huge.values.empty());

  vtest::TempDir dir;
  const Read fromFile =
    ReadPath(dir.Write("past.wav", RiffBuilder().Format(1, 1, 44100, 16).Data(seven, 2000000).Build()));
  ASSERT_TRUE(fromFile.ok);
  EXPECT_EQ(fromFile.values, past.values);
}

TEST(WavIn, MaxFramesBoundsWhatIsReadInWholeFrames)
{
  std::vector<double> values;
  for (int i = 0; i < 20; ++i)
    values.push_back((i - 10) / 16.0);
  vtest::TempDir dir;
  const std::string path = dir.Write("stereo.wav", vtest::WavFile(24, 2, 44100, values));
  const Read capped = ReadPath(path, 3);
  ASSERT_TRUE(capped.ok);
  EXPECT_EQ(capped.values, std::vector<double>(values.begin(), values.begin() + 6));
  EXPECT_EQ(ReadPath(path, 100).values, values);
  EXPECT_TRUE(ReadPath(path, 0).values.empty());
}

// The reader prints nothing: inside a plug-in host stdout is nobody's, and a line written from a
// loader thread there could interleave with the host's own. It keeps what it has to say instead.
TEST(WavIn, ReadingPastTheEndRecordsAMessageAndKeepsThePosition)
{
  const std::string pastEnd = "attempt to read past end of input buffer!";
  const std::string notReady = "input file not ready (or not loaded)!!!";
  int status = 1;
  const Bytes file = vtest::WavFile(16, 2, 44100, {0.5, -0.5, 0.25, -0.25});
  testing::internal::CaptureStdout();
  WAV_IN in(file.data(), file.size(), &status);
  ASSERT_EQ(status, 1);
  EXPECT_EQ(in.get_num_samples(), 4);
  EXPECT_EQ(in.get_num_channels(), 2);
  double v = 0.0;
  for (double expected : {0.5, -0.5, 0.25, -0.25})
  {
    EXPECT_NE(in.more_data_available(), 0);
    EXPECT_TRUE(in.read_current_input(&v));
    EXPECT_EQ(v, expected);
  }
  EXPECT_TRUE(in.Messages().empty()) << "reads within the data say nothing";
  EXPECT_EQ(in.more_data_available(), 0);
  for (int twice = 0; twice < 2; ++twice)
  {
    v = 7.0;
    EXPECT_FALSE(in.read_current_input(&v));
    EXPECT_EQ(v, 7.0);
  }
  EXPECT_EQ(in.Messages(), (std::vector<std::string>{pastEnd, pastEnd}));

  const Bytes empty = RiffBuilder().Format(1, 1, 44100, 16).Data({}).Build();
  status = 1;
  WAV_IN none(empty.data(), empty.size(), &status);
  ASSERT_EQ(status, 1);
  EXPECT_EQ(none.get_num_samples(), 0);
  EXPECT_EQ(none.more_data_available(), 0);
  EXPECT_FALSE(none.read_current_input(&v));
  EXPECT_EQ(none.Messages(), std::vector<std::string>{notReady});

  // A failed reader answers the same way.
  status = 1;
  WAV_IN failed("", &status);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(failed.read_current_input(&v));
  EXPECT_EQ(failed.Messages(), std::vector<std::string>{notReady});
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

} // namespace
