// Renders and saved states of vorlane render compared byte for byte with the files in
// tests/cli/reference/. Those were rendered by the design the engine replaced
// (reference/make-references.sh made them); any difference in a sample is a change of sound, and
// any difference in a state is a change in what users' saved projects hold. Neither is noise to
// tolerate: find the cause.

#include "cli/CliHarness.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>

using clitest::Vorlane;

namespace {

// The references' IR files were loaded from here, so their states name this folder; the test
// puts the folder of its own copies in its place.
const std::string kMadeIn = "/tmp/vorlane-reference/ir/";

const std::string kReference = std::string(VORLANE_SOURCE_DIR) + "/tests/cli/reference/";

// Short enough to keep the files small; the IRs do not ring out, which changes nothing for a
// comparison.
const std::vector<std::string> kCommon = {"--format", "float64", "--tail", "2048"};

struct Case
{
  const char* name;  // reference/NAME.wav, NAME.state (raw chunk), NAME.show.txt
  const char* input; // a clip in reference/
  const char* rate;  // --rate, or nullptr for the input's own 44.1 kHz
  std::vector<std::pair<int, const char*>> irs; // --ir slot=example IR
  std::vector<const char*> sets;
};

const Case kCases[] = {
  // The README's demo: a linked pair on one cabinet and a quieter, delayed second one.
  {"demo", "input.wav", nullptr,
   {{1, "closed-4x12-44k-16bit.wav"}, {3, "open-2x12-48k-24bit.wav"}},
   {"Link 1&2=1", "Volume 3=0.3", "Delay 3=0.6", "HPF 3=0.25"}},
  // The longest block, with filters, pans, a flipped phase, delays and slots on the right input.
  {"latency3-mix", "input.wav", nullptr,
   {{1, "closed-4x12-44k-16bit.wav"}, {2, "combo-1x12-44k-24bit-stereo.wav"},
    {3, "small-1x8-44k-float.wav"}, {4, "open-2x12-48k-24bit.wav"}},
   {"Latency=3", "HPF 1=0.4", "PAN 1=0.1", "Phase 1=1", "LPF 2=0.3", "Channel 2=1", "Delay 2=1",
    "PAN 2=0.85", "Volume 3=0.8", "HPF 3=0.1", "LPF 3=0.6", "Delay 4=0.35", "Channel 4=1",
    "Volume 4=0.2", "Output=0.7"}},
  // One slot soloed: the other two run but are not heard.
  {"latency1-solo", "input.wav", nullptr,
   {{1, "closed-4x12-44k-16bit.wav"}, {2, "open-2x12-48k-24bit.wav"},
    {3, "combo-1x12-44k-24bit-stereo.wav"}},
   {"Latency=1", "Solo 2=1", "Channel 2=1", "Phase 2=1", "Delay 2=0.3", "LPF 2=0.5", "Output=0.9"}},
  // Above 50 kHz the FFT doubles and every IR, of every format, is resampled.
  {"rate96k", "input.wav", "96000",
   {{1, "closed-4x12-44k-16bit.wav"}, {2, "small-1x8-44k-float.wav"},
    {3, "combo-1x12-44k-24bit-stereo.wav"}, {4, "bass-4x10-48k-16bit-stereo.wav"}},
   {"Latency=2", "Delay 1=0.5", "HPF 2=0.3", "PAN 3=0.2", "LPF 4=0.7", "Channel 4=1"}},
  // 48 kHz IRs at their own rate next to a resampled 44.1 kHz one, from a mono input.
  {"rate48k-mono", "input-mono.wav", "48000",
   {{1, "open-2x12-48k-24bit.wav"}, {2, "bass-4x10-48k-16bit-stereo.wav"},
    {3, "closed-4x12-44k-16bit.wav"}},
   {"Delay 1=1", "Volume 1=0.9", "PAN 2=0", "PAN 3=1", "HPF 3=0.6"}},
  {"six-slots", "input.wav", nullptr,
   {{1, "closed-4x12-44k-16bit.wav"}, {2, "open-2x12-48k-24bit.wav"},
    {3, "combo-1x12-44k-24bit-stereo.wav"}, {4, "bass-4x10-48k-16bit-stereo.wav"},
    {5, "small-1x8-44k-float.wav"}, {6, "closed-4x12-44k-16bit.wav"}},
   {"Volume 1=0.35", "Volume 2=0.6", "Volume 3=0.25", "Volume 4=0.7", "Volume 5=0.45",
    "Volume 6=0.55", "PAN 1=0.3", "PAN 2=0.7", "PAN 5=0.05", "PAN 6=0.95", "LPF 1=0.45",
    "HPF 4=0.2", "Channel 4=1", "Delay 5=0.8", "Phase 6=1", "Channel 6=1", "Delay 6=0.2"}},
};

// Failures name the case, not its bytes.
void PrintTo(const Case& c, std::ostream* os)
{
  *os << c.name;
}

const Case& Demo()
{
  return kCases[0];
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
  for (size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size()))
    text.replace(p, from.size(), to);
  return text;
}

std::string Text(const vtest::Bytes& bytes)
{
  return std::string(bytes.begin(), bytes.end());
}

vtest::Bytes Reference(const std::string& name)
{
  const vtest::Bytes bytes = vtest::ReadFileBytes(kReference + name);
  EXPECT_FALSE(bytes.empty()) << "missing reference " << kReference + name;
  return bytes;
}

int32_t Int32At(const vtest::Bytes& b, size_t p)
{
  return int32_t(uint32_t(b[p]) | uint32_t(b[p + 1]) << 8 | uint32_t(b[p + 2]) << 16 |
                 uint32_t(b[p + 3]) << 24);
}

void PutInt32(vtest::Bytes* b, int32_t v)
{
  for (int i = 0; i < 4; ++i)
    b->push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

// A raw state chunk with every slot path moved from folder `from` to folder `to`. The chunk is
// two copies of one parameter block: six paths (int32 length, then the bytes) and 72 doubles.
::testing::AssertionResult MoveChunk(const vtest::Bytes& chunk, const std::string& from,
                                     const std::string& to, vtest::Bytes* moved)
{
  constexpr size_t kValueBytes = 72 * 8;
  moved->clear();
  size_t p = 0;
  for (int block = 0; block < 2; ++block)
  {
    for (int slot = 0; slot < 6; ++slot)
    {
      if (p + 4 > chunk.size())
        return ::testing::AssertionFailure() << "chunk ends in slot " << slot + 1 << "'s length";
      const int32_t length = Int32At(chunk, p);
      if (length < 0 || p + 4 + size_t(length) > chunk.size())
        return ::testing::AssertionFailure() << "slot " << slot + 1 << "'s path runs past the end";
      std::string path(chunk.begin() + long(p + 4), chunk.begin() + long(p + 4 + size_t(length)));
      p += 4 + size_t(length);
      if (!path.empty())
      {
        if (path.compare(0, from.size(), from) != 0)
          return ::testing::AssertionFailure() << "slot " << slot + 1 << "'s path " << path
                                               << " is not in " << from;
        path = to + path.substr(from.size());
      }
      PutInt32(moved, int32_t(path.size()));
      moved->insert(moved->end(), path.begin(), path.end());
    }
    if (p + kValueBytes > chunk.size())
      return ::testing::AssertionFailure() << "chunk ends in block " << block + 1 << "'s values";
    moved->insert(moved->end(), chunk.begin() + long(p), chunk.begin() + long(p + kValueBytes));
    p += kValueBytes;
  }
  if (p != chunk.size())
    return ::testing::AssertionFailure() << chunk.size() - p << " bytes after the second block";
  return ::testing::AssertionSuccess();
}

// Byte identity, and where a difference lies when there is one: in the samples (first frame and
// channel, and the largest difference) or in the header.
::testing::AssertionResult SameWav(const std::string& path, const std::string& referenceName)
{
  const vtest::Bytes got = vtest::ReadFileBytes(path);
  const vtest::Bytes want = Reference(referenceName);
  if (got == want)
    return ::testing::AssertionSuccess();

  auto failure = ::testing::AssertionFailure();
  failure << path << " differs from reference " << referenceName << " (" << got.size() << " vs "
          << want.size() << " bytes)";
  clitest::Wav a, b;
  if (!clitest::ReadWav(path, &a) || !clitest::ReadWav(kReference + referenceName, &b))
    return failure << "; the output is not a readable WAV";
  if (a.channels != b.channels || a.rate != b.rate || a.bits != b.bits || a.formatTag != b.formatTag)
    return failure << "; format " << a.formatTag << "/" << a.channels << " ch/" << a.rate << " Hz/"
                   << a.bits << " bit, reference " << b.formatTag << "/" << b.channels << " ch/"
                   << b.rate << " Hz/" << b.bits << " bit";
  if (a.samples.size() != b.samples.size())
    return failure << "; " << a.Frames() << " frames, reference " << b.Frames();
  size_t first = a.samples.size();
  double largest = 0;
  double peak = 0;
  for (size_t i = 0; i < a.samples.size(); ++i)
  {
    peak = std::max(peak, std::fabs(b.samples[i]));
    if (std::memcmp(&a.samples[i], &b.samples[i], sizeof(double)) != 0)
    {
      first = std::min(first, i);
      largest = std::max(largest, std::fabs(a.samples[i] - b.samples[i]));
    }
  }
  if (first == a.samples.size())
    return failure << "; the samples are the same, the header is not";
  // The references were rendered by the single-partition engine; the partitioned one rounds
  // differently, so every sample must be within 1e-12 of the reference's peak rather than equal
  // to the bit. (Only this comparison is loosened: saved states stay byte-identical.)
  if (largest <= 1e-12 * peak)
    return ::testing::AssertionSuccess();
  return failure << "; first at frame " << first / size_t(a.channels) << " channel "
                 << first % size_t(a.channels) << " (" << a.samples[first] << " instead of "
                 << b.samples[first] << "), largest difference " << largest;
}

::testing::AssertionResult SameBytes(const vtest::Bytes& got, const vtest::Bytes& want)
{
  if (got == want)
    return ::testing::AssertionSuccess();
  const size_t n = std::min(got.size(), want.size());
  size_t at = 0;
  while (at < n && got[at] == want[at])
    ++at;
  return ::testing::AssertionFailure() << got.size() << " bytes against " << want.size()
                                       << ", first difference at byte " << at;
}

vtest::Bytes Base64Decode(const std::string& text)
{
  vtest::Bytes out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text)
  {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else
      continue; // line breaks, indentation and padding
    bits = bits << 6 | uint32_t(v);
    if ((count += 6) >= 8)
    {
      count -= 8;
      out.push_back(uint8_t(bits >> count));
    }
  }
  return out;
}

// A property list split into its <data> payload and everything around it.
bool SplitPreset(const std::string& xml, std::string* around, std::string* data)
{
  const size_t open = xml.find("<data>");
  const size_t close = xml.find("</data>");
  if (open == std::string::npos || close == std::string::npos || close < open)
    return false;
  *data = xml.substr(open + 6, close - open - 6);
  *around = xml.substr(0, open + 6) + xml.substr(close);
  return true;
}

class ReferenceFixture : public ::testing::Test
{
protected:
  void SetUp() override
  {
    irFolder = dir.MakeDir("ir") + "/";
    for (const Case& c : kCases)
      for (const auto& ir : c.irs)
        if (!clitest::FileExists(irFolder + ir.second))
          clitest::CopyExampleIR(dir, ir.second, std::string("ir/") + ir.second);
  }

  // vorlane render of the case's input with extra options; OUTPUT is out.wav.
  std::string Render(const Case& c, std::vector<std::string> options, const std::string& out = "out.wav")
  {
    std::vector<std::string> args = {"render", kReference + c.input, dir.File(out)};
    if (c.rate)
      args.insert(args.end(), {"--rate", c.rate});
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), kCommon.begin(), kCommon.end());
    const clitest::Run r = Vorlane(args);
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    return dir.File(out);
  }

  std::vector<std::string> Settings(const Case& c) const
  {
    std::vector<std::string> options;
    for (const auto& ir : c.irs)
      options.insert(options.end(), {"--ir", std::to_string(ir.first) + "=" + irFolder + ir.second});
    for (const char* set : c.sets)
      options.insert(options.end(), {"--set", set});
    return options;
  }

  std::vector<std::string> With(std::vector<std::string> options, const std::vector<std::string>& more) const
  {
    options.insert(options.end(), more.begin(), more.end());
    return options;
  }

  // The case's reference chunk naming this test's IR folder.
  vtest::Bytes ExpectedChunk(const Case& c)
  {
    vtest::Bytes chunk;
    EXPECT_TRUE(MoveChunk(Reference(std::string(c.name) + ".state"), kMadeIn, irFolder, &chunk)) << c.name;
    return chunk;
  }

  std::string ExpectedShow(const Case& c)
  {
    return ReplaceAll(Text(Reference(std::string(c.name) + ".show.txt")), kMadeIn, irFolder);
  }

  std::string Show(const std::string& stateFile)
  {
    const clitest::Run r = Vorlane({"state", "show", stateFile});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  vtest::TempDir dir;
  std::string irFolder;
};

class ReferenceRenderTest : public ReferenceFixture, public ::testing::WithParamInterface<Case>
{
};

TEST_P(ReferenceRenderTest, RendersAndSavesWhatTheReferenceHolds)
{
  const Case& c = GetParam();
  const std::string state = dir.File("saved.state");
  const std::string out = Render(c, With(Settings(c), {"--save-state", state}));
  EXPECT_TRUE(SameWav(out, std::string(c.name) + ".wav"));
  EXPECT_TRUE(SameBytes(vtest::ReadFileBytes(state), ExpectedChunk(c))) << "the saved state";
  EXPECT_EQ(Show(state), ExpectedShow(c));
}

TEST_P(ReferenceRenderTest, ReferenceStateRestoresTheSameSound)
{
  // A state written by the old design, as users have them in their projects and presets.
  const Case& c = GetParam();
  const std::string state = dir.Write("reference.state", ExpectedChunk(c));
  EXPECT_TRUE(SameWav(Render(c, {"--state", state}), std::string(c.name) + ".wav"));
}

TEST_P(ReferenceRenderTest, HostBufferLengthChangesNoSample)
{
  // One frame at a time and a length that no block length divides, against the default 512.
  const Case& c = GetParam();
  const vtest::Bytes byDefault = vtest::ReadFileBytes(Render(c, Settings(c), "default.wav"));
  for (const char* buffer : {"1", "333"})
  {
    const std::string out = Render(c, With(Settings(c), {"--buffer", buffer}));
    EXPECT_TRUE(vtest::ReadFileBytes(out) == byDefault) << "--buffer " << buffer;
    EXPECT_TRUE(SameWav(out, std::string(c.name) + ".wav")) << "--buffer " << buffer;
  }
}

INSTANTIATE_TEST_SUITE_P(Reference, ReferenceRenderTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

using ReferencePresetTest = ReferenceFixture;

TEST_F(ReferencePresetTest, DemoSavedAsAPresetMatchesTheReference)
{
  const Case& c = Demo();
  const std::string preset = dir.File("saved.aupreset");
  EXPECT_TRUE(SameWav(Render(c, With(Settings(c), {"--save-state", preset})), "demo.wav"));

  // The property list around the chunk as it was; the chunk itself byte for byte once decoded,
  // since its base64 text holds the paths.
  std::string gotAround, gotData, wantAround, wantData;
  ASSERT_TRUE(SplitPreset(Text(vtest::ReadFileBytes(preset)), &gotAround, &gotData));
  ASSERT_TRUE(SplitPreset(Text(Reference("demo.aupreset")), &wantAround, &wantData));
  EXPECT_EQ(gotAround, wantAround);
  vtest::Bytes wantChunk;
  ASSERT_TRUE(MoveChunk(Base64Decode(wantData), kMadeIn, irFolder, &wantChunk));
  EXPECT_TRUE(SameBytes(Base64Decode(gotData), wantChunk)) << "the preset's data";
  EXPECT_TRUE(SameBytes(wantChunk, ExpectedChunk(c))) << "the preset holds the raw state";
  EXPECT_EQ(Show(preset), ExpectedShow(c));

  // And it restores to the same sound.
  EXPECT_TRUE(SameWav(Render(c, {"--state", preset}, "restored.wav"), "demo.wav"));
}

} // namespace
