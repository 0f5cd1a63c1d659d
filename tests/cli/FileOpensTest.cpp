// What the real binary opens, seen by strace: a render has no editor, so it must not read the
// editor's images or start up the font machinery (which costs a font scan on a cold cache and
// fails on a machine without fonts), while the screenshot, which draws the editor, does both;
// and a render from a saved state reads each IR file once.

#include "cli/CliHarness.h"

#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <fstream>
#include <sstream>

namespace {

// end is given in lower case.
bool EndsWithNoCase(const std::string& s, const std::string& end)
{
  if (s.size() < end.size())
    return false;
  return std::equal(end.rbegin(), end.rend(), s.rbegin(),
                    [](char e, char c) { return std::tolower(static_cast<unsigned char>(c)) == e; });
}

bool Contains(const std::string& s, const std::string& part)
{
  return s.find(part) != std::string::npos;
}

// The paths a process tree tried to open (found or not), from strace's log of open and openat.
std::vector<std::string> OpenedPaths(const std::string& log)
{
  std::vector<std::string> paths;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line))
  {
    size_t call = line.find("openat(");
    if (call == std::string::npos)
      call = line.find("open(");
    if (call == std::string::npos)
      continue;
    const size_t quote = line.find('"', call);
    if (quote == std::string::npos)
      continue;
    std::string path;
    for (size_t i = quote + 1; i < line.size() && line[i] != '"'; ++i)
    {
      if (line[i] == '\\' && i + 1 < line.size())
        ++i;
      path += line[i];
    }
    paths.push_back(path);
  }
  return paths;
}

struct Opens
{
  std::vector<std::string> all, images, fonts;
};

// Runs vorlane with args under strace -f and sorts what it opened.
Opens TracedRun(const vtest::TempDir& dir, const std::string& name, const std::vector<std::string>& args)
{
  const std::string log = dir.File(name + ".trace");
  // LeakSanitizer cannot run under ptrace; in a sanitizer build the traced run goes without it.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asanOptions =
    "ASAN_OPTIONS=" + std::string(asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0";
  std::vector<std::string> words = {"env", asanOptions, "strace", "-f", "-e", "trace=openat,open",
                                    "-o", log, VORLANE_CLI_PATH};
  words.insert(words.end(), args.begin(), args.end());
  const clitest::Run run = clitest::Program(words);
  Opens o;
  if (run.status == 127)
  {
    ADD_FAILURE() << "strace is not installed; run tools/install-deps.sh (it installs the strace package)";
    return o;
  }
  EXPECT_EQ(run.status, 0) << name << ": " << run.err;
  o.all = OpenedPaths(log);
  EXPECT_FALSE(o.all.empty()) << name << ": strace logged no opens (" << run.err << ")";
  for (const std::string& p : o.all)
  {
    if (Contains(p, "/resources/img") || EndsWithNoCase(p, ".png"))
      o.images.push_back(p);
    // Font files, and fontconfig's configuration and caches (not its shared library, which the
    // binary links and the loader maps in either way).
    const bool fontFile = EndsWithNoCase(p, ".ttf") || EndsWithNoCase(p, ".otf") || EndsWithNoCase(p, ".pfb");
    const bool fontconfig = p.rfind("/etc/fonts", 0) == 0 || Contains(p, "/fontconfig/") ||
                            EndsWithNoCase(p, "fonts.conf") || Contains(p, ".cache-");
    if (fontFile || fontconfig)
      o.fonts.push_back(p);
  }
  return o;
}

std::string Joined(const std::vector<std::string>& paths)
{
  std::ostringstream s;
  for (const std::string& p : paths)
    s << "\n  " << p;
  return s.str();
}

TEST(FileOpensTest, ARenderOpensNoImageAndNoFontWhileTheScreenshotOpensBoth)
{
  vtest::TempDir dir;
  const std::string in = dir.File("in.wav");
  ASSERT_TRUE(vtest::RunSox({"-n", "-r", "44100", "-c", "2", "-b", "16", in, "synth", "0.1", "sine",
                             "220", "sine", "330"}));
  const std::string ir = clitest::CopyExampleIR(dir, "closed-4x12-44k-16bit.wav");
  const std::string out = dir.File("out.wav");
  const std::string state = dir.File("saved.state");

  const Opens render = TracedRun(dir, "render", {"render", in, out, "--ir", "1=" + ir, "--set",
                                                 "Volume 1=0.3", "--set", "PAN 1=0.2",
                                                 "--save-state", state});
  EXPECT_TRUE(render.images.empty()) << "images opened by a render:" << Joined(render.images);
  EXPECT_TRUE(render.fonts.empty()) << "font files opened by a render:" << Joined(render.fonts);
  // The trace saw the render's own files, so an empty list above means something.
  EXPECT_NE(std::find(render.all.begin(), render.all.end(), ir), render.all.end()) << Joined(render.all);
  EXPECT_TRUE(clitest::FileExists(out));
  EXPECT_TRUE(clitest::FileExists(state));

  const Opens shot = TracedRun(dir, "screenshot",
                               {"editor", "--screenshot", dir.File("shot.png"), "--ir", "1=" + ir});
  EXPECT_TRUE(std::any_of(shot.images.begin(), shot.images.end(),
                          [](const std::string& p) { return EndsWithNoCase(p, "background850x520.png"); }))
    << "the editor's background was not seen opened:" << Joined(shot.images);
  EXPECT_TRUE(std::any_of(shot.fonts.begin(), shot.fonts.end(),
                          [](const std::string& p) {
                            return EndsWithNoCase(p, ".ttf") || EndsWithNoCase(p, ".otf") ||
                                   EndsWithNoCase(p, ".pfb");
                          }))
    << "no font file was seen opened for the value texts:" << Joined(shot.fonts);
}

// The restore reads each slot's file once, whatever its passes, its replay and the Latency
// change among the restored values ask, and what the command line says of the slots' files it
// learns from that processor, not from another one of its own.
TEST(FileOpensTest, ARenderFromAStateOpensEachIRFileOnce)
{
  vtest::TempDir dir;
  const std::string in = dir.File("in.wav");
  ASSERT_TRUE(vtest::RunSox({"-n", "-r", "44100", "-c", "1", "-b", "16", in, "synth", "0.05", "sine",
                             "220"}));
  const std::string a = clitest::CopyExampleIR(dir, "closed-4x12-44k-16bit.wav");
  const std::string b = clitest::CopyExampleIR(dir, "open-2x12-48k-24bit.wav");
  const std::string state = dir.File("saved.state");
  const clitest::Run save = clitest::Program({VORLANE_CLI_PATH, "render", in, dir.File("first.wav"),
                                              "--ir", "1=" + a, "--ir", "2=" + b, "--set",
                                              "Latency=2", "--save-state", state});
  ASSERT_EQ(save.status, 0) << save.err;

  const Opens render = TracedRun(dir, "restore", {"render", in, dir.File("out.wav"), "--state", state});
  for (const std::string& ir : {a, b})
    EXPECT_EQ(std::count(render.all.begin(), render.all.end(), ir), 1) << ir << Joined(render.all);
}

} // namespace
