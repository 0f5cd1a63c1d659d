// vorlane params: the parameter table as scripts read it.

#include "cli/CliHarness.h"

#include <algorithm>
#include <sstream>

namespace {

TEST(ParamsListTest, PrintsAHeaderThenEveryParameterTabSeparatedInIndexOrder)
{
  const clitest::Run r = clitest::Vorlane({"params"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::vector<std::string> all;
  for (std::string line; std::getline(lines, line);)
    all.push_back(line);
  // One header and 78 parameters, numbered 0 to 77. Adding or removing a parameter changes this
  // count and may move the rows checked by index below.
  ASSERT_EQ(all.size(), 79u);
  EXPECT_EQ(all[0], "#index\tidentifier\thost name\tkind\tmin\tmax\tdefault\tstep\tunit\t"
                    "unit min\tunit max");
  // With the header gone, the position in the list equals the parameter's index, which the loop
  // and the rows below rely on.
  all.erase(all.begin());
  for (size_t i = 0; i < all.size(); ++i)
  {
    EXPECT_EQ(all[i].substr(0, all[i].find('\t')), std::to_string(i));
    // Ten tabs separate the eleven columns of the header. An empty field still needs its tab, or
    // scripts would read the following columns shifted.
    EXPECT_EQ(std::count(all[i].begin(), all[i].end(), '\t'), 10) << all[i];
  }
  // The parameter's own columns keep their place; the unit and its range follow, each end a
  // value --set takes.
  EXPECT_EQ(all[0], "0\tkFileSelector1\tFile Selector 1\tBool\t0\t1\t0\t1\toff/on\toff\ton");
  EXPECT_EQ(all[6], "6\tkLink12\tLink 1&2\tBool\t0\t1\t0\t1\toff/on\toff\ton");
  EXPECT_EQ(all[9], "9\tkPhase1\tPhase 1\tInt\t0\t1\t0\t1\tNORM/INV\tNORM\tINV");
  // The limits appear twice, as raw values and in the unit: 0 is shown as -inf dB and 1 as 0.0 dB.
  EXPECT_EQ(all[15], "15\tkVolume1\tVolume 1\tDouble\t0\t1\t0.5\t0.01\tdB\t-inf dB\t0.0 dB");
  EXPECT_EQ(all[22], "22\tkPan2\tPAN 2\tDouble\t0\t1\t0.5\t0.01\t%L/%R\t100 %L\t100 %R");
  EXPECT_EQ(all[27], "27\tkHPF1\tHPF 1\tDouble\t0\t1\t0\t0.01\tHz\t10 Hz\t1000 Hz");
  EXPECT_EQ(all[33], "33\tkLPF1\tLPF 1\tDouble\t0\t1\t1\t0.01\tHz\t1000 Hz\t12000 Hz");
  EXPECT_EQ(all[45], "45\tkDelay1\tDelay 1\tDouble\t0\t1\t0\t0.01\tms/smp\t0 ms\t5 ms");
  EXPECT_EQ(all[56], "56\tkChannel6\tChannel 6\tInt\t0\t1\t0\t1\tLEFT/RIGHT\tLEFT\tRIGHT");
  // The range need not end at 1: the raw values 0 to 3 stand for 64 to 512 samples.
  EXPECT_EQ(all[63], "63\tkLatency\tLatency\tInt\t0\t3\t0\t1\tsmp\t64 smp\t512 smp");
  EXPECT_EQ(all[64], "64\tkOutput\tOutput\tDouble\t0\t1\t0.5\t0.01\tdB\t-inf dB\t14.0 dB");
  EXPECT_EQ(all[65], "65\tkGlobalBypass\tGlobal Bypass\tBool\t0\t1\t1\t1\toff/on\toff\ton");
  EXPECT_EQ(all[77], "77\tkPrevious6\tPrevious 6\tBool\t0\t1\t0\t1\toff/on\toff\ton");
}

} // namespace
