// The WAV reader reads integer PCM and float, said by the format tag or by an EXTENSIBLE
// sub-format; any other encoding (A-law, mu-law, a tag it does not know) is refused instead of
// being read as PCM noise.

#include "irfiles/WAV_IN.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using vtest::Bytes;
using vtest::RiffBuilder;

namespace {

bool Reads(const Bytes& file, std::vector<double>* values = nullptr)
{
  int status = 1;
  WAV_IN reader(file.data(), file.size(), &status);
  if (status == 0)
    return false;
  double v = 0.0;
  while (values && reader.more_data_available() && reader.read_current_input(&v))
    values->push_back(v);
  return true;
}

// An EXTENSIBLE file whose sub-format GUID has been changed at byte index (0..15).
Bytes WithGuidByte(int subFormat, int index, uint8_t value)
{
  Bytes b = RiffBuilder().Extensible(subFormat, 1, 44100, 16).Data(vtest::Pcm16({16384})).Build();
  // RIFF header (12), "fmt " header (8), 24 bytes of the format chunk, then the GUID.
  b[12 + 8 + 24 + static_cast<size_t>(index)] = value;
  return b;
}

TEST(FormatTag, OtherEncodingsAreRefused)
{
  const Bytes pcm16 = vtest::Pcm16({16384, -8192});
  const struct { const char* name; Bytes file; } refused[] = {
    {"tag 0x1234", RiffBuilder().Format(0x1234, 1, 44100, 16).Data(pcm16).Build()},
    {"A-law (6), 8 bits", RiffBuilder().Format(6, 1, 8000, 8, 18).Data(Bytes{0xd5, 0x55}).Build()},
    {"mu-law (7), 8 bits", RiffBuilder().Format(7, 1, 8000, 8, 18).Data(Bytes{0xff, 0x7f}).Build()},
    {"ADPCM (2), 16 bits", RiffBuilder().Format(2, 1, 44100, 16).Data(pcm16).Build()},
    {"tag 0", RiffBuilder().Format(0, 2, 44100, 24).Data(Bytes(6, 1)).Build()},
    {"EXTENSIBLE with an A-law sub-format", RiffBuilder().Extensible(6, 1, 8000, 8).Data(Bytes{1}).Build()},
    {"EXTENSIBLE with sub-format 0x1234", RiffBuilder().Extensible(0x1234, 1, 44100, 16).Data(pcm16).Build()},
    // The tag says EXTENSIBLE, but the chunk is too short to say what the samples are.
    {"EXTENSIBLE in a 16-byte format chunk", RiffBuilder().Format(0xFFFE, 1, 44100, 16).Data(pcm16).Build()},
    {"EXTENSIBLE in an 18-byte format chunk", RiffBuilder().Format(0xFFFE, 1, 44100, 16, 18).Data(pcm16).Build()},
    // PCM's tag in the first two bytes of a GUID that is not the PCM GUID.
    {"PCM tag in another GUID", WithGuidByte(1, 15, 0x72)},
    {"PCM tag in another GUID, early byte", WithGuidByte(1, 4, 0x11)},
  };
  for (const auto& c : refused)
    EXPECT_FALSE(Reads(c.file)) << c.name;
}

TEST(FormatTag, PcmAndFloatByTagOrSubFormatStillRead)
{
  const Bytes pcm16 = vtest::Pcm16({16384, -8192});
  const struct { const char* name; Bytes file; std::vector<double> values; } read[] = {
    {"PCM", RiffBuilder().Format(1, 1, 44100, 16).Data(pcm16).Build(), {0.5, -0.25}},
    {"float", RiffBuilder().Format(3, 1, 44100, 32).Data(vtest::Float32({0.5f, -0.25f})).Build(), {0.5, -0.25}},
    {"EXTENSIBLE PCM, 16 bits", RiffBuilder().Extensible(1, 1, 44100, 16).Data(pcm16).Build(), {0.5, -0.25}},
    {"EXTENSIBLE PCM, 24 bits",
     RiffBuilder().Extensible(1, 1, 48000, 24).Data(vtest::Pcm24({4194304, -2097152})).Build(), {0.5, -0.25}},
    {"EXTENSIBLE PCM, 8 bits", RiffBuilder().Extensible(1, 1, 8000, 8).Data(vtest::Pcm8({192, 96})).Build(),
     {0.5, -0.25}},
    // The extension's own length field (22) is not what places the data: the chunk size is.
    {"EXTENSIBLE PCM with a LIST chunk after the format chunk",
     RiffBuilder().Extensible(1, 1, 44100, 16).Chunk("LIST", Bytes(5, 9)).Data(pcm16).Build(), {0.5, -0.25}},
  };
  for (const auto& c : read)
  {
    std::vector<double> values;
    EXPECT_TRUE(Reads(c.file, &values)) << c.name;
    EXPECT_EQ(values, c.values) << c.name;
  }
}

TEST(FormatTag, SoxCompandedFilesAreRefused)
{
  // What sox writes for A-law and mu-law: 8-bit samples under tags 6 and 7, which the width
  // check alone would let through as PCM.
  vtest::TempDir dir;
  for (const char* encoding : {"a-law", "u-law"})
  {
    const std::string wav = dir.File(std::string(encoding) + ".wav");
    ASSERT_TRUE(vtest::RunSox({"-n", "-r", "8000", "-e", encoding, "-b", "8", "-c", "1", wav,
                               "synth", "0.01", "sine", "440"}));
    int status = 1;
    WAV_IN reader(wav.c_str(), &status);
    EXPECT_EQ(status, 0) << encoding;
  }
  // sox's own PCM at the same width still reads.
  const std::string pcm = dir.File("pcm.wav");
  ASSERT_TRUE(vtest::RunSox({"-n", "-r", "8000", "-e", "unsigned-integer", "-b", "8", "-c", "1", pcm,
                             "synth", "0.01", "sine", "440"}));
  int status = 1;
  WAV_IN reader(pcm.c_str(), &status);
  EXPECT_EQ(status, 1);
}

} // namespace
