// `vorlane lv2-preset` against what a user may hand it: an OUT that is already there (another
// bundle, the plug-in's own), states holding values far outside every range, and names a Turtle
// reader would refuse. What it writes is read back by a real Turtle reader (sordi).

#include "cli/CliHarness.h"
#include "params/ParamTable.h"
#include "params/StateCodec.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using clitest::CountLines;
using clitest::Vorlane;

namespace {

bool Contains(const std::string& text, const std::string& part)
{
  return text.find(part) != std::string::npos;
}

// The folder's entries with the bytes of each regular file, links as their targets.
std::map<std::string, std::string> Snapshot(const std::string& folder)
{
  std::map<std::string, std::string> all;
  for (const std::string& name : clitest::ListFolder(folder))
  {
    const std::string path = folder + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
      continue;
    if (S_ISLNK(st.st_mode))
    {
      char target[4096];
      const ssize_t n = readlink(path.c_str(), target, sizeof target);
      all[name] = "-> " + std::string(target, n > 0 ? size_t(n) : 0);
    }
    else if (S_ISDIR(st.st_mode))
    {
      all[name] = "folder";
      for (const auto& inner : Snapshot(path))
        all[name + "/" + inner.first] = inner.second;
    }
    else
    {
      const vtest::Bytes bytes = vtest::ReadFileBytes(path);
      all[name] = std::string(bytes.begin(), bytes.end());
    }
  }
  return all;
}

// Each control port's symbol and value in a preset, as a Turtle reader reads the file; fails when
// the reader refuses it.
::testing::AssertionResult ReadPorts(const std::string& ttl, std::map<std::string, std::string>* ports)
{
  const clitest::Run r = clitest::Program({"sordi", "-o", "ntriples", ttl, "file://" + ttl});
  if (r.status == 127)
    return ::testing::AssertionFailure() << "sordi is missing: run tools/install-deps.sh (sordi)";
  if (r.status != 0 || !r.err.empty())
    return ::testing::AssertionFailure() << "sordi refused " << ttl << ": " << r.err;
  // A port is a blank node with an lv2:symbol and a pset:value.
  std::map<std::string, std::string> symbolOf, valueOf;
  std::istringstream lines(r.out);
  std::string line;
  const std::string symbol = " <http://lv2plug.in/ns/lv2core#symbol> \"";
  const std::string value = " <http://lv2plug.in/ns/ext/presets#value> \"";
  while (std::getline(lines, line))
  {
    const std::string node = line.substr(0, line.find(' '));
    for (const auto* key : {&symbol, &value})
    {
      const size_t at = line.find(*key);
      if (at == std::string::npos)
        continue;
      const size_t from = at + key->size();
      const std::string text = line.substr(from, line.find('"', from) - from);
      (key == &symbol ? symbolOf : valueOf)[node] = text;
    }
  }
  ports->clear();
  for (const auto& s : symbolOf)
    (*ports)[s.second] = valueOf.count(s.first) ? valueOf.at(s.first) : "(no value)";
  return ::testing::AssertionSuccess();
}

class PresetBundleTest : public clitest::ClipAndIRTest
{
protected:
  void SetUp() override
  {
    ClipAndIRTest::SetUp();
    state = dir.File("s.chunk");
    const clitest::Run r = Vorlane({"render", in, dir.File("x.wav"), "--tail", "0", "--ir", "1=" + ir,
                                    "--save-state", state});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  std::string state;
};

TEST_F(PresetBundleTest, AnOutThatExistsIsLeftAsItIs)
{
  // A plug-in bundle (what a copy of the plug-in's own looks like to the command), an empty
  // folder, a link to a folder and a link to nothing.
  const std::string bundle = dir.MakeDir("spaces/vorlane.lv2");
  vtest::WriteFileBytes(bundle + "/manifest.ttl", {'k', 'e', 'e', 'p'});
  vtest::WriteFileBytes(bundle + "/vorlane.ttl", {'t', 't', 'l'});
  const std::string empty = dir.MakeDir("spaces/empty.preset.lv2");
  const std::string linked = dir.File("spaces/linked.preset.lv2");
  ASSERT_EQ(symlink("vorlane.lv2", linked.c_str()), 0);
  const std::string dangling = dir.File("spaces/dangling.preset.lv2");
  ASSERT_EQ(symlink("nowhere", dangling.c_str()), 0);
  const auto before = Snapshot(dir.File("spaces"));

  for (const std::string& out : {bundle, empty, linked, dangling})
  {
    SCOPED_TRACE(out);
    const clitest::Run r = Vorlane({"lv2-preset", state, out, "--name", "x"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(CountLines(r.err), 1) << r.err;
    EXPECT_TRUE(Contains(r.err, "exists")) << r.err;
    EXPECT_EQ(Snapshot(dir.File("spaces")), before);
  }
}

TEST_F(PresetBundleTest, NamesThatAreNotUtf8AreRefused)
{
  const struct { const char* what; std::vector<std::string> extra; std::string out; } cases[] = {
    {"stray bytes", {"--name", "bad\xff\xfe"}, "a.preset.lv2"},
    {"an overlong '/'", {"--name", "\xc0\xaf"}, "b.preset.lv2"},
    {"a surrogate", {"--name", "\xed\xa0\x80"}, "c.preset.lv2"},
    {"a character cut short", {"--name=cut \xe2\x82"}, "d.preset.lv2"},
    {"past U+10FFFF", {"--name", "\xf4\x90\x80\x80"}, "e.preset.lv2"},
    {"OUT's own name", {}, "bad\xff.preset.lv2"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"lv2-preset", state, dir.File(c.out)};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const clitest::Run r = Vorlane(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(CountLines(r.err), 1) << r.err;
    EXPECT_TRUE(Contains(r.err, "UTF-8")) << r.err;
    EXPECT_FALSE(clitest::FileExists(dir.File(c.out)));
  }
}

TEST_F(PresetBundleTest, APresetHoldsTheValuesTheProcessorHoldsAndParses)
{
  // The saved state with values no control reaches, slots 1 and 2 linked (so slot 2 follows slot
  // 1), and slot 3's file in a folder whose name is not UTF-8 and holds URI delimiters.
  const std::string odd = dir.MakeDir("odd \xff <#>") + "/ir \"1\".wav";
  vtest::WriteFileBytes(odd, vtest::ReadFileBytes(ir));
  const vtest::Bytes saved = vtest::ReadFileBytes(state);
  StateBlock block;
  ASSERT_EQ(ReadStateBlock(saved.data(), saved.size(), &block), StateFault::None);
  const double inf = std::numeric_limits<double>::infinity();
  block.paths[2] = odd;
  block.values[kLink12] = 1.0;
  block.values[kVolume1] = inf;
  block.values[kVolume2] = -inf;
  block.values[kPan1] = 1e300;
  block.values[kPan2] = -1e300;
  block.values[kHPF3] = -inf;
  block.values[kDelay3] = 1e300;
  block.values[kChannel3] = 0.6;
  block.values[kLatency] = inf;
  block.values[kOutput] = -1e300;
  const std::string hostile = dir.Write("hostile.chunk", WriteState(block));
  // The processor's own save of it holds only values it takes.
  const std::string held = dir.File("held.chunk");
  clitest::Run r = Vorlane({"render", in, dir.File("x.wav"), "--tail", "0", "--state", hostile,
                            "--save-state", held});
  ASSERT_EQ(r.status, 0) << r.err;

  // A name with quotes, a backslash, control characters and letters beyond ASCII.
  const std::string name = "Crunch \"\xc3\xbc\" \\ \xf0\x9f\x8e\xb8\n\x1b[31m";
  const std::string bundle = dir.File("hostile.preset.lv2");
  r = Vorlane({"lv2-preset", hostile, bundle, "--name", name});
  ASSERT_EQ(r.status, 0) << r.err;
  // The summary is one line, with the name's control characters escaped as everywhere else.
  EXPECT_EQ(CountLines(r.out), 1) << r.out;
  EXPECT_TRUE(Contains(r.out, "\"Crunch \"\xc3\xbc\" \\\\ \xf0\x9f\x8e\xb8\\n\\x1b[31m\"")) << r.out;
  const std::string heldBundle = dir.File("held.preset.lv2");
  r = Vorlane({"lv2-preset", held, heldBundle, "--name", name});
  ASSERT_EQ(r.status, 0) << r.err;

  std::map<std::string, std::string> ports, heldPorts, manifest;
  ASSERT_TRUE(ReadPorts(bundle + "/manifest.ttl", &manifest));
  ASSERT_TRUE(ReadPorts(bundle + "/preset.ttl", &ports));
  ASSERT_TRUE(ReadPorts(heldBundle + "/preset.ttl", &heldPorts));
  EXPECT_EQ(ports.size(), size_t(kNumParams - kNumSlots));
  for (const auto& p : ports)
  {
    char* end = nullptr;
    const double v = std::strtod(p.second.c_str(), &end);
    EXPECT_TRUE(*end == '\0' && std::isfinite(v)) << p.first << " " << p.second;
  }
  EXPECT_EQ(ports, heldPorts) << "the ports hold what the processor made of the state";
}

TEST_F(PresetBundleTest, ASlotWhoseFileIsGoneKeepsItsSwitchWithAWarning)
{
  // Where the preset is used the file may well be there: the slot is on as the state has it.
  ASSERT_EQ(unlink(ir.c_str()), 0);
  const std::string bundle = dir.File("gone.preset.lv2");
  const clitest::Run r = Vorlane({"lv2-preset", state, bundle});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(CountLines(r.err), 1) << r.err;
  EXPECT_TRUE(Contains(r.err, "warning: ") && Contains(r.err, "slot 1, " + ir + ", is missing")) << r.err;
  std::map<std::string, std::string> ports;
  ASSERT_TRUE(ReadPorts(bundle + "/preset.ttl", &ports));
  EXPECT_EQ(std::strtod(ports["bypass1"].c_str(), nullptr), 1.0);
  EXPECT_EQ(std::strtod(ports["bypass2"].c_str(), nullptr), 0.0);
}

} // namespace
