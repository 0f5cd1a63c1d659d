// vorlane params: the parameter table as scripts read it.

#include "cli/CliHarness.h"

#include <algorithm>
#include <sstream>

namespace {

TEST(ParamsListTest, PrintsEveryParameterTabSeparatedInIndexOrder)
{
  const clitest::Run r = clitest::Vorlane({"params"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::vector<std::string> all;
  for (std::string line; std::getline(lines, line);)
    all.push_back(line);
  ASSERT_EQ(all.size(), 78u);
  for (size_t i = 0; i < all.size(); ++i)
  {
    EXPECT_EQ(all[i].substr(0, all[i].find('\t')), std::to_string(i));
    EXPECT_EQ(std::count(all[i].begin(), all[i].end(), '\t'), 7) << all[i];
  }
  EXPECT_EQ(all[0], "0\tkFileSelector1\tFile Selector 1\tBool\t0\t1\t0\t1");
  EXPECT_EQ(all[6], "6\tkLink12\tLink 1&2\tBool\t0\t1\t0\t1");
  EXPECT_EQ(all[15], "15\tkVolume1\tVolume 1\tDouble\t0\t1\t0.5\t0.01");
  EXPECT_EQ(all[22], "22\tkPan2\tPAN 2\tDouble\t0\t1\t0.5\t0.01");
  EXPECT_EQ(all[63], "63\tkLatency\tLatency\tInt\t0\t3\t0\t1");
  EXPECT_EQ(all[65], "65\tkGlobalBypass\tGlobal Bypass\tBool\t0\t1\t1\t1");
  EXPECT_EQ(all[77], "77\tkPrevious6\tPrevious 6\tBool\t0\t1\t0\t1");
}

} // namespace
