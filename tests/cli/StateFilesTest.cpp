// State files through the real binary: raw chunks and .aupreset property lists saved, restored,
// shown, and refused with a reason.

#include "cli/CliHarness.h"
#include "params/ParamTable.h"
#include "params/StateCodec.h"

#include <algorithm>
#include <cmath>

using clitest::ShowState;
using clitest::Vorlane;

namespace {

// The component codes as the effect's registry entry packs them: 'aufx', 'VRNQ', 'Tqsy'.
const char kType[] = "<integer>1635083896</integer>";
// A code is four ASCII characters packed with the first in the highest byte: 'V' 'R' 'N' 'Q' are
// 0x56 0x52 0x4E 0x51, and 0x56524E51 is 1448234577. Adding 1 changes just the last character,
// giving 'VRNR'.
const char kSubtype[] = "<integer>1448234577</integer>";
const char kManufacturer[] = "<integer>1416721273</integer>";

// Encodes three bytes at a time into four characters, as one unbroken line. The single byte 0x4D
// gives n = 0x4D0000, whose upper two six-bit groups are 19 and 16, so the result is "TQ==". Empty
// input gives an empty string.
std::string Base64(const vtest::Bytes& bytes)
{
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3)
  {
    // Bytes past the end count as zero, so a short last group still fills its 24 bits and bytes is
    // never read out of range.
    const uint32_t n = uint32_t(bytes[i]) << 16 | (i + 1 < bytes.size() ? uint32_t(bytes[i + 1]) << 8 : 0) |
                       (i + 2 < bytes.size() ? uint32_t(bytes[i + 2]) : 0);
    out += digits[(n >> 18) & 63];
    out += digits[(n >> 12) & 63];
    // The last two characters depend on whether the second and third bytes exist: one leftover
    // byte ends in "==", two end in a single "=".
    out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? digits[n & 63] : '=';
  }
  return out;
}

// A property list as another system's host writes one: its own key order and layout.
std::string Preset(const std::vector<std::pair<std::string, std::string>>& entries)
{
  // Entries come as an ordered list of pairs, not a map, so a test decides the key order and can
  // leave a key out. Keys and values are pasted in without escaping, and each value must already
  // be a complete element such as an integer or string tag.
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                    "<plist version=\"1.0\">\n<dict>\n";
  for (const auto& e : entries)
    xml += "  <key>" + e.first + "</key>\n  " + e.second + "\n";
  return xml + "</dict>\n</plist>\n";
}

vtest::Bytes Text(const std::string& s)
{
  return vtest::Bytes(s.begin(), s.end());
}

// GoogleTest builds a new fixture for each test, so every test has its own dir and inputs, and
// names such as s.state can be used again without clashing.
class StateFilesTest : public ::testing::Test
{
protected:
  // A fatal failure here keeps the test body from running, so no test goes on without its input
  // clip.
  void SetUp() override
  {
    ASSERT_TRUE(vtest::RunSox({"-n", "-r", "44100", "-c", "2", "-b", "16", dir.File("in.wav"),
                               "synth", "0.1", "sine", "300"}));
    in = dir.File("in.wav");
    irA = clitest::CopyExampleIR(dir, "closed-4x12-44k-16bit.wav");
    irB = clitest::CopyExampleIR(dir, "combo-1x12-44k-24bit-stereo.wav");
  }

  // A state with files, a link and moved knobs, saved as FILE.
  void SaveRichState(const std::string& file)
  {
    // The render is only a vehicle for --save-state, hence the zero tail. Link 1&2 is set after
    // the files are chosen, and slot 2 gets no --ir of its own, so whatever file it reports comes
    // through the link.
    const clitest::Run r = Vorlane({"render", in, dir.File("o.wav"), "--tail", "0", "--ir", "1=" + irA,
                                    "--ir", "3=" + irB, "--set", "Link 1&2=1", "--set", "Volume 3=0.3",
                                    "--set", "PAN 3=0.25", "--set", "kLatency=2", "--set", "Solo 3=1",
                                    "--set", "Output=0.8", "--save-state", file});
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // Restores FILE for a render and expects the refusal to name reason.
  void ExpectRefused(const std::string& file, const std::string& reason)
  {
    // SaveRichState leaves an o.wav in the same folder, so the refused render needs a name of its
    // own for the check that no output exists.
    const std::string out = dir.File("refused.wav");
    const clitest::Run r = Vorlane({"render", in, out, "--state", file});
    EXPECT_EQ(r.status, 2) << file;
    EXPECT_EQ(clitest::CountLines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(reason), std::string::npos) << "expected '" << reason << "' in " << r.err;
    EXPECT_FALSE(clitest::FileExists(out)) << "a refused state writes no output";
    EXPECT_NE(r.err.find("--state"), std::string::npos) << r.err;
    // state show gives the same reason, under its own name: no --state was typed.
    const clitest::Run shown = Vorlane({"state", "show", file});
    EXPECT_EQ(shown.status, 2);
    EXPECT_EQ(clitest::CountLines(shown.err), 1) << shown.err;
    EXPECT_NE(shown.err.find(reason), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find("state show"), std::string::npos) << shown.err;
    // This searches the whole message, path included, so a test file's name must not contain
    // "--state" itself.
    EXPECT_EQ(shown.err.find("--state"), std::string::npos) << shown.err;
  }

  vtest::TempDir dir;
  std::string in, irA, irB;
};

TEST_F(StateFilesTest, RawAndPresetStatesRoundTripByteForByte)
{
  for (const char* name : {"a.state", "a.aupreset"})
  {
    const std::string first = dir.File(name);
    SaveRichState(first);
    // The prefix leaves the extension at the end, so both saves of a pair are in the same format.
    const std::string second = dir.File(std::string("again-") + name);
    const clitest::Run r = Vorlane({"render", in, dir.File("o.wav"), "--state", first, "--save-state", second});
    ASSERT_EQ(r.status, 0) << r.err;
    const vtest::Bytes a = vtest::ReadFileBytes(first), b = vtest::ReadFileBytes(second);
    // Two empty files would also compare equal.
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, b) << name;
  }
  // A raw state and a preset saved from the same settings hold the same state.
  EXPECT_EQ(ShowState(dir.File("a.state")), ShowState(dir.File("a.aupreset")));
  const vtest::Bytes presetBytes = vtest::ReadFileBytes(dir.File("a.aupreset"));
  const std::string preset(presetBytes.begin(), presetBytes.end());
  EXPECT_NE(preset.find("<key>subtype</key>"), std::string::npos);
  // Sixty characters are twenty whole Base64 groups, the chunk's first 45 bytes, so padding cannot
  // affect the match.
  EXPECT_NE(preset.find(Base64(vtest::ReadFileBytes(dir.File("a.state"))).substr(0, 60)), std::string::npos)
    << "\"data\" holds the raw chunk";
}

TEST_F(StateFilesTest, StateShowPrintsSlotPathsThenEveryParameter)
{
  const std::string state = dir.File("s.aupreset");
  SaveRichState(state);
  const clitest::Run r = Vorlane({"state", "show", state});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(clitest::CountLines(r.out), kNumParams);
  // The first row has no newline before it, so it is compared by itself. The other searches begin
  // with a newline to pin the index: "6\tLink" without one could match the end of a longer number.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "0\tFile Selector 1\t" + irA);
  EXPECT_NE(r.out.find("\n1\tFile Selector 2\t" + irA + "\n"), std::string::npos) << "the link shares slot 1's file";
  EXPECT_NE(r.out.find("\n2\tFile Selector 3\t" + irB + "\n"), std::string::npos);
  EXPECT_NE(r.out.find("\n3\tFile Selector 4\t\n"), std::string::npos);
  // Rows 22, 65 and 77 are parameters SaveRichState never sets by name, which shows that untouched
  // ones are printed too.
  for (const char* line : {"\n6\tLink 1&2\t1\n", "\n17\tVolume 3\t0.3\n", "\n23\tPAN 3\t0.25\n",
                           "\n22\tPAN 2\t1\n", "\n59\tSolo 3\t1\n", "\n63\tLatency\t2\n",
                           "\n64\tOutput\t0.8\n", "\n65\tGlobal Bypass\t1\n", "\n77\tPrevious 6\t0\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
}

TEST_F(StateFilesTest, PresetWrittenElsewhereRestores)
{
  const std::string raw = dir.File("s.state");
  SaveRichState(raw);
  // The line breaks and spaces around the Base64 text have to be skipped by the reader for the
  // chunk to decode.
  const std::string data = "<data>\n" + Base64(vtest::ReadFileBytes(raw)) + "\n  </data>";
  // Keys in another order, an extra key some hosts add, and a preset name.
  const std::string preset = dir.Write("other.aupreset", Text(Preset({
    {"version", "<integer>65536</integer>"}, {"type", kType}, {"subtype", kSubtype},
    {"manufacturer", kManufacturer}, {"name", "<string>Crunch</string>"},
    {"element-name", "<string>Vorlane</string>"}, {"data", data}})));
  EXPECT_EQ(ShowState(preset), ShowState(raw));
}

TEST_F(StateFilesTest, RefusedPresetsGiveTheReason)
{
  const std::string raw = dir.File("s.state");
  SaveRichState(raw);
  const vtest::Bytes chunk = vtest::ReadFileBytes(raw);
  const std::string data = "<data>" + Base64(chunk) + "</data>";
  const std::pair<std::string, std::string> version{"version", "<integer>65536</integer>"},
    type{"type", kType}, subtype{"subtype", kSubtype}, manufacturer{"manufacturer", kManufacturer},
    name{"name", "<string></string>"}, good{"data", data};
  // Each of the first eight cases departs from a complete preset in one entry, so the reason can
  // be tied to that entry. In short.aupreset the chunk is cut to 100 bytes before encoding: the
  // Base64 is well formed, ending in "==" because 100 is 33 * 3 + 1, and only the state inside is
  // incomplete.
  const struct { const char* file; std::string text; const char* reason; } cases[] = {
    {"subtype.aupreset", Preset({version, type, {"subtype", "<integer>1448234578</integer>"}, manufacturer, name, good}),
     "subtype 'VRNR'"},
    {"maker.aupreset", Preset({version, type, subtype, {"manufacturer", "<integer>1</integer>"}, name, good}),
     "manufacturer"},
    {"type.aupreset", Preset({version, {"type", "<integer>1635085685</integer>"}, subtype, manufacturer, name, good}),
     "type 'aumu'"},
    {"noname.aupreset", Preset({version, type, subtype, manufacturer, good}), "\"name\" is missing"},
    {"noversion.aupreset", Preset({type, subtype, manufacturer, name, good}), "\"version\" is missing"},
    {"nodata.aupreset", Preset({version, type, subtype, manufacturer, name}), "\"data\" is missing"},
    {"text.aupreset", Preset({version, type, {"subtype", "<string>VRNQ</string>"}, manufacturer, name, good}),
     "\"subtype\" is not a 32-bit number"},
    {"short.aupreset",
     Preset({version, type, subtype, manufacturer, name,
             {"data", "<data>" + Base64(vtest::Bytes(chunk.begin(), chunk.begin() + 100)) + "</data>"}}),
     "cut short"},
    {"array.aupreset", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>", "dictionary"},
    {"garbage.aupreset", "this is not a property list", "not a property list"},
  };
  for (const auto& c : cases)
  {
    // Failures are reported at lines inside ExpectRefused, the same for every case; the trace adds
    // which file was being tried.
    SCOPED_TRACE(c.file);
    ExpectRefused(dir.Write(c.file, Text(c.text)), c.reason);
  }
}

TEST_F(StateFilesTest, RawChunkThatCannotBeReadWholeIsRefused)
{
  const std::string raw = dir.File("s.state");
  SaveRichState(raw);
  const vtest::Bytes chunk = vtest::ReadFileBytes(raw);
  ExpectRefused(dir.Write("cut.state", vtest::Bytes(chunk.begin(), chunk.begin() + 120)), "cut short");
  ExpectRefused(dir.Write("empty.state", {}), "cut short");
  // File only makes the path here and nothing is written to it, so the reason looked for is the
  // file's own name.
  ExpectRefused(dir.File("missing.state"), "missing.state");
  // Whole, but holding a value that is not a number: readable, and refused.
  StateBlock block;
  // The later steps change and rewrite this block, so the test stops if the chunk did not decode.
  ASSERT_EQ(ReadStateBlock(chunk.data(), chunk.size(), &block), StateFault::None);
  // Decoding, changing one value and encoding again keeps the chunk complete. It therefore gets
  // past the "cut short" check, and the refusal comes from the processor instead.
  block.values[kVolume2] = std::nan("");
  ExpectRefused(dir.Write("nan.state", WriteState(block)), "the processor refused the state chunk");
}

} // namespace
