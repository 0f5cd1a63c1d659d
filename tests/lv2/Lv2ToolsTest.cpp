// The bundle as the LV2 tools see it: lv2_validate (lv2-dev with sordi) finds no error in the
// generated Turtle, and lv2info lists every port with its range.

#include "lv2/Lv2Fixtures.h"
#include "lv2/Lv2Host.h"

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace lv2test;

namespace {

// Returns the full paths of the bundle's .ttl files, sorted. A directory that can't be opened
// gives an empty list, which the caller's size assertion turns into a failure.
std::vector<std::string> BundleTurtle()
{
  std::vector<std::string> files;
  if (DIR* d = opendir(VORLANE_LV2_BUNDLE))
  {
    while (dirent* e = readdir(d))
    {
      const std::string name = e->d_name;
      // The length is tested first because size() - 4 would wrap around for "." and "..", and
      // compare would then throw.
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ttl") == 0)
        files.push_back(std::string(VORLANE_LV2_BUNDLE) + "/" + name);
    }
    closedir(d);
  }
  // readdir promises no order; sorting keeps the validator's arguments the same from run to run.
  std::sort(files.begin(), files.end());
  return files;
}

} // namespace

TEST(Lv2Tools, Lv2ValidateFindsNoErrorInTheBundle)
{
  const std::vector<std::string> files = BundleTurtle();
  ASSERT_EQ(files.size(), 3u); // the manifest, the plug-ins and the UI
  const lv2test::Run run = Program("lv2_validate", files);
  ASSERT_NE(run.status, 127) << "lv2_validate is missing: run tools/install-deps.sh (lv2-dev, sordi)";
  // Its exit status says nothing; the summary line does.
  const std::string all = run.out + run.err;
  // Both streams are joined, so it doesn't matter which one carries the summary. "Found" is part
  // of the match because "0 errors" alone would also accept "Found 10 errors".
  EXPECT_NE(all.find("Found 0 errors"), std::string::npos) << all;
}

TEST(Lv2Tools, Lv2infoListsTheX11UIOfBothPlugins)
{
  for (const char* uri : {lv2ports::kMonoURI, lv2ports::kStereoURI})
  {
    SCOPED_TRACE(uri);
    const lv2test::Run run = Program("lv2info", {uri}, {"LV2_PATH=" VORLANE_LV2_DIR});
    ASSERT_EQ(run.status, 0) << run.err;
    // The tabs and newline match the URI as a whole line. Both searches below start from here, so
    // text printed earlier can't satisfy them.
    const size_t ui = run.out.find(std::string("\t\t") + lv2ports::kUiURI + "\n");
    ASSERT_NE(ui, std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Class:  http://lv2plug.in/ns/extensions/ui#X11UI", ui), std::string::npos);
    EXPECT_NE(run.out.find(std::string("vorlane.lv2/") + lv2ports::kUiBinary, ui), std::string::npos);
  }
}

TEST(Lv2Tools, Lv2infoListsEveryPortWithItsRange)
{
  for (bool stereo : {false, true})
  {
    const char* uri = stereo ? lv2ports::kStereoURI : lv2ports::kMonoURI;
    SCOPED_TRACE(uri);
    const lv2test::Run run = Program("lv2info", {uri}, {"LV2_PATH=" VORLANE_LV2_DIR});
    ASSERT_NE(run.status, 127) << "lv2info is missing: run tools/install-deps.sh (lilv-utils)";
    ASSERT_EQ(run.status, 0) << run.err;
    for (int port = 0; port < lv2ports::NumPorts(stereo); ++port)
    {
      const std::string head = "\tPort " + std::to_string(port) + ":\n";
      const size_t at = run.out.find(head);
      ASSERT_NE(at, std::string::npos) << head;
      const size_t end = run.out.find("\tPort ", at + head.size());
      // A port's block ends where the next heading starts. The last port has none after it, so end
      // is npos and substr takes the rest.
      const std::string block = run.out.substr(at, end == std::string::npos ? end : end - at);
      const int param = lv2ports::ParamOfPort(port);
      // Ports that carry no parameter give a negative number; for these only the heading is
      // required.
      if (param >= 0)
      {
        EXPECT_NE(block.find("Symbol:      " + lv2ports::SymbolOfParam(param) + "\n"), std::string::npos) << block;
        EXPECT_NE(block.find("Minimum:"), std::string::npos) << block;
        EXPECT_NE(block.find("Maximum:"), std::string::npos) << block;
        EXPECT_NE(block.find("Default:"), std::string::npos) << block;
      }
    }
    // Ports count from 0, so the number NumPorts is the first that must not appear: with three
    // ports, 0 to 2 exist and 3 does not.
    EXPECT_EQ(run.out.find("\tPort " + std::to_string(lv2ports::NumPorts(stereo)) + ":"), std::string::npos);
    EXPECT_NE(run.out.find("Has latency:       yes, reported by port 2"), std::string::npos);
  }
}

// A good neighbour in a host's process: the module exports its entry point and nothing else, so
// none of its classes can collide with a host's or another plug-in's.
TEST(Lv2Tools, ModuleExportsOnlyTheEntryPoint)
{
  // -D reads the dynamic symbol table, and --defined-only drops the symbols the module merely
  // imports.
  const lv2test::Run run =
    Program("nm", {"-D", "--defined-only", VORLANE_LV2_BUNDLE "/" + std::string(lv2ports::kBinary)});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> symbols;
  size_t start = 0;
  while (start < run.out.size())
  {
    const size_t end = run.out.find('\n', start);
    const std::string line = run.out.substr(start, end - start);
    const size_t space = line.rfind(' ');
    // The name follows the last space: "0000 T lv2_descriptor" gives "lv2_descriptor". Without a
    // space, npos + 1 wraps to 0 and the whole line is kept.
    if (!line.empty())
      symbols.push_back(line.substr(space + 1));
    start = end == std::string::npos ? run.out.size() : end + 1;
  }
  EXPECT_EQ(symbols, std::vector<std::string>{"lv2_descriptor"});
}
