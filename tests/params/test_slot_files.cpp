// The file parameters with real WAV files in real folders: choosing a file, stepping through its
// folder with Previous and Next, and linking two slots into a stereo pair.

#include "ParamsFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// An IR with a single impulse at position at: its normalised spectrum is flat.
vtest::Bytes Impulse(int at)
{
  std::vector<double> v(64, 0.0);
  v[static_cast<size_t>(at)] = 0.5;
  return vtest::WavFile(16, 1, 44100, v);
}

// An IR with two impulses: a spectrum with ripples, told apart from a flat one.
vtest::Bytes TwoImpulses()
{
  std::vector<double> v(64, 0.0);
  v[0] = 0.5;
  v[3] = 0.25;
  return vtest::WavFile(16, 1, 44100, v);
}

bool FlatSpectrum(const Vorlane& plug, int slot)
{
  const SplitSpectrum& sp = plug.mIRSpectrum[slot - 1];
  for (int64_t k = 1; k < plug.mHalfFFTSize; ++k)
    if (std::abs(sp.realp[k] - 1.0) > 1e-9 || std::abs(sp.imagp[k]) > 1e-9)
      return false;
  return true;
}

std::string Path(Vorlane& plug, int slot)
{
  return plug.mFolder[slot - 1] + plug.mFileName[slot - 1];
}

// A folder of three IRs beside a file the listing leaves out.
struct ThreeFiles : ::testing::Test
{
  vtest::TempDir dir;
  HostRecorder host;
  std::unique_ptr<Vorlane> plug = MakeInitialised(&host);

  void SetUp() override
  {
    dir.Write("a.wav", Impulse(0));
    dir.Write("b.wav", Impulse(1));
    dir.Write("c.wav", Impulse(2));
    dir.Write("notes.txt", {'x'});
  }

  std::string File(const std::string& name) const { return dir.File(name); }

  // The listing in the order the folder was read.
  const std::vector<std::string>& List(int slot) const { return plug->mFileList[slot - 1]; }
};

TEST_F(ThreeFiles, ChoosingAFileLoadsItAndSwitchesTheSlotOn)
{
  ChooseFile(*plug, 2, File("b.wav"));
  EXPECT_EQ(plug->mFolder[1], dir.Path() + "/");
  EXPECT_EQ(plug->mFileName[1], "b.wav");
  EXPECT_EQ(plug->mFileNameText[1]->GetTextForPlug(), "b.wav");
  EXPECT_EQ(List(2).size(), 3u);
  EXPECT_EQ(List(2).at(static_cast<size_t>(plug->mFileIndex[1])), "b.wav");
  EXPECT_EQ(plug->mSlotActive[1], 1);
  EXPECT_EQ(plug->GetParam(kBypass2)->Value(), 1.0);
  EXPECT_EQ(host.Last(kBypass2), 1.0);
}

TEST_F(ThreeFiles, ACancelledDialogForgetsTheNameAndLeavesTheSwitch)
{
  ChooseFile(*plug, 3, File("a.wav"));
  plug->HostSetParameter(kBypass3, 0.0);
  host.Clear();
  ChooseFile(*plug, 3, "");
  EXPECT_EQ(plug->mFileName[3 - 1], "");
  EXPECT_EQ(plug->mFolder[3 - 1], "");
  EXPECT_EQ(plug->mSlotActive[2], 0);
  EXPECT_EQ(host.Count(kBypass3), 0);
}

TEST_F(ThreeFiles, AFileThatFailsToLoadStillSwitchesTheSlotOn)
{
  const std::string bad = dir.Write("broken.wav", {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v'});
  ChooseFile(*plug, 4, bad);
  EXPECT_EQ(plug->mSlotActive[3], 1);
  EXPECT_EQ(host.Last(kBypass4), 1.0);
}

TEST_F(ThreeFiles, NextAndPreviousWrapAround)
{
  ChooseFile(*plug, 2, File("a.wav"));
  const std::vector<std::string> list = List(2);
  ASSERT_EQ(list.size(), 3u);
  // Start on the second listed file, whatever order the folder returns.
  ChooseFile(*plug, 2, File(list[1]));
  ASSERT_EQ(plug->mFileIndex[1], 1);

  struct { int param; int index; } steps[] = {
    {kNext2, 2}, {kNext2, 0}, {kPrevious2, 2}, {kPrevious2, 1}, {kPrevious2, 0}, {kPrevious2, 2},
  };
  for (const auto& st : steps)
  {
    ClickParam(*plug, st.param);
    SCOPED_TRACE(st.param == kNext2 ? "Next" : "Previous");
    EXPECT_EQ(plug->mFileIndex[1], st.index);
    EXPECT_EQ(plug->mFileName[1], list[static_cast<size_t>(st.index)]);
    EXPECT_EQ(plug->mFileNameText[1]->GetTextForPlug(), list[static_cast<size_t>(st.index)]);
    // The selector follows, so the state and every later reload name the file heard.
    EXPECT_EQ(RememberedFile(*plug, 2), File(list[static_cast<size_t>(st.index)]));
  }
}

TEST_F(ThreeFiles, AReloadAfterSteppingKeepsTheSteppedFile)
{
  ChooseFile(*plug, 1, File("a.wav"));
  ClickParam(*plug, kNext1);
  const std::string stepped = plug->mFileName[0];
  ASSERT_NE(stepped, "a.wav");
  // A latency change reloads every slot from its selector.
  plug->HostSetParameter(kLatency, 2.0);
  EXPECT_EQ(plug->mFileName[0], stepped);
  // So does the first block's rebuild for the host's rate.
  double in[2][64] = {}, out[2][64] = {};
  double* ins[2] = {in[0], in[1]};
  double* outs[2] = {out[0], out[1]};
  plug->HostSetSampleRate(48000.0);
  plug->HostProcess(ins, outs, 64);
  EXPECT_EQ(plug->mFileName[0], stepped);
}

TEST_F(ThreeFiles, TheReleaseAndAHalfPressNeverStep)
{
  ChooseFile(*plug, 5, File("a.wav"));
  const int index = plug->mFileIndex[4];
  plug->SetParameterFromGUI(kNext5, 0.0);
  plug->SetParameterFromGUI(kPrevious5, 0.0);
  // A host may set a Bool to 0.5 without stepping it; only a value above 0.5 is a press.
  plug->HostSetParameter(kNext5, 0.5);
  EXPECT_EQ(plug->mFileIndex[4], index);
  EXPECT_EQ(plug->mFileName[4], "a.wav");
}

TEST_F(ThreeFiles, AnIndexOutsideTheListStartsFromEitherEnd)
{
  ChooseFile(*plug, 1, File("a.wav"));
  const std::vector<std::string> list = List(1);
  struct { int index; int param; int expected; } cases[] = {
    {7, kNext1, 0}, {3, kNext1, 0}, {7, kPrevious1, 2}, {-4, kNext1, 0}, {-4, kPrevious1, 2},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.index);
    plug->mFileIndex[0] = c.index;
    plug->SetParameterFromGUI(c.param, 1.0);
    plug->SetParameterFromGUI(c.param, 0.0);
    EXPECT_EQ(plug->mFileName[0], list[static_cast<size_t>(c.expected)]);
  }
}

TEST(SlotFiles, AOneFileFolderReloadsTheSameFile)
{
  vtest::TempDir dir;
  const std::string only = dir.Write("only.wav", Impulse(0));
  auto plug = MakeInitialised();
  ChooseFile(*plug, 3, only);
  ASSERT_TRUE(FlatSpectrum(*plug, 3));
  for (int param : {int(kNext3), int(kPrevious3)})
  {
    // Rewritten on disk: a press loads it again.
    vtest::WriteFileBytes(only, TwoImpulses());
    ClickParam(*plug, param);
    EXPECT_EQ(plug->mFileName[2], "only.wav");
    EXPECT_EQ(plug->mFileIndex[2], 0);
    EXPECT_FALSE(FlatSpectrum(*plug, 3));
    vtest::WriteFileBytes(only, Impulse(0));
    ClickParam(*plug, param);
    EXPECT_TRUE(FlatSpectrum(*plug, 3));
  }
}

TEST(SlotFiles, SteppingAnEmptyListDoesNothing)
{
  HostRecorder host;
  auto plug = MakeInitialised(&host);
  const std::vector<uint8_t> before = SaveState(*plug);
  host.Clear();
  plug->SetParameterFromGUI(kNext1, 1.0);
  plug->SetParameterFromGUI(kPrevious6, 1.0);
  EXPECT_EQ(plug->mFileName[0], "");
  EXPECT_EQ(plug->mFileIndex[0], 0);
  EXPECT_EQ(host.mChanges.size(), 2u) << "only the two presses themselves";
  plug->SetParameterFromGUI(kNext1, 0.0);
  plug->SetParameterFromGUI(kPrevious6, 0.0);
  EXPECT_EQ(SaveState(*plug), before);
}

TEST_F(ThreeFiles, LinkWithAFileInTheLowerSlot)
{
  ChooseFile(*plug, 1, File("b.wav"));
  plug->HostSetParameter(kVolume1, 0.3);
  plug->HostSetParameter(kPan1, 0.6);
  host.Clear();

  ClickParam(*plug, kLink12);

  EXPECT_EQ(plug->mLink[0], 1);
  EXPECT_EQ(Path(*plug, 2), File("b.wav"));
  EXPECT_EQ(Path(*plug, 1), File("b.wav"));
  EXPECT_EQ(RememberedFile(*plug, 2), File("b.wav"));
  struct { int param; double value; } expected[] = {
    {kChannel1, 0.0}, {kChannel2, 1.0}, {kPan1, 0.0}, {kPan2, 1.0},
    {kBypass1, 1.0}, {kBypass2, 1.0}, {kVolume2, 0.3},
  };
  for (const auto& e : expected)
  {
    SCOPED_TRACE(GetParamSpec(e.param).hostName);
    EXPECT_DOUBLE_EQ(plug->GetParam(e.param)->Value(), e.value);
  }
  // Every value that moved reached the host; Bypass 1 and 2 even though 1 was already on.
  for (int param : {int(kChannel2), int(kPan1), int(kPan2), int(kBypass1), int(kBypass2), int(kVolume2)})
    EXPECT_GE(host.Count(param), 1) << GetParamSpec(param).hostName;
  EXPECT_DOUBLE_EQ(host.Last(kVolume2), 0.3);
  EXPECT_EQ(host.Last(kPan1), 0.0);
  EXPECT_EQ(host.Last(kBypass1), 1.0);
  // An unchanged value is not pushed.
  EXPECT_EQ(host.Count(kChannel1), 0);
  // And the engine follows the pushed values.
  EXPECT_EQ(plug->mSlotActive[1], 1);
  EXPECT_EQ(plug->mUseRight[1], 2);
  EXPECT_EQ(plug->mUseLeft[0], 1);
  EXPECT_EQ(plug->mPanGainR[0], 0.0);
  EXPECT_EQ(plug->mPanGainL[1], 0.0);
  EXPECT_EQ(plug->mVolume[1], static_cast<double>(0.3f));
}

TEST_F(ThreeFiles, LinkWithAFileInTheHigherSlot)
{
  ChooseFile(*plug, 4, File("c.wav"));
  plug->HostSetParameter(kVolume4, 0.7);
  plug->HostSetParameter(kBypass3, 0.0);
  host.Clear();

  ClickParam(*plug, kLink34);

  EXPECT_EQ(plug->mLink[1], 1);
  EXPECT_EQ(Path(*plug, 3), File("c.wav"));
  EXPECT_EQ(RememberedFile(*plug, 3), File("c.wav"));
  EXPECT_DOUBLE_EQ(plug->GetParam(kVolume3)->Value(), 0.7);
  EXPECT_EQ(plug->GetParam(kChannel3)->Value(), 0.0);
  EXPECT_EQ(plug->GetParam(kChannel4)->Value(), 1.0);
  EXPECT_EQ(plug->GetParam(kPan3)->Value(), 0.0);
  EXPECT_EQ(plug->GetParam(kPan4)->Value(), 1.0);
  EXPECT_EQ(plug->GetParam(kBypass3)->Value(), 1.0);
  EXPECT_EQ(plug->GetParam(kBypass4)->Value(), 1.0);
  EXPECT_EQ(host.Last(kBypass3), 1.0);
  // Every value that moved reached the host, and the engine followed it.
  EXPECT_DOUBLE_EQ(host.Last(kVolume3), 0.7);
  EXPECT_EQ(host.Last(kChannel4), 1.0);
  EXPECT_EQ(host.Last(kPan3), 0.0);
  EXPECT_EQ(host.Last(kPan4), 1.0);
  EXPECT_EQ(plug->mSlotActive[2], 1);
  EXPECT_EQ(plug->mUseRight[3], 2);
  EXPECT_EQ(plug->mPanGainR[2], 0.0);
  EXPECT_EQ(plug->mPanGainL[3], 0.0);
  EXPECT_EQ(plug->mVolume[2], static_cast<double>(0.7f));
  // Only the first pair repeats an unchanged "on" to the host.
  EXPECT_EQ(host.Count(kBypass4), 0);
  EXPECT_EQ(host.Count(kChannel3), 0);
}

TEST_F(ThreeFiles, LinkWithNoFileOnlySetsTheFlag)
{
  const std::vector<double> before = ControlValues(*plug);
  host.Clear();
  ClickParam(*plug, kLink56);
  EXPECT_EQ(plug->mLink[2], 1);
  ASSERT_EQ(host.mChanges.size(), 1u);
  EXPECT_EQ(host.mChanges[0].first, kLink56);
  std::vector<double> after = ControlValues(*plug);
  // Only the link's own control and parameter moved.
  size_t differing = 0;
  for (size_t i = 0; i < after.size(); ++i)
    differing += after[i] != before[i];
  EXPECT_EQ(differing, 2u);
}

TEST_F(ThreeFiles, SteppingALinkedPairStepsBoth)
{
  ChooseFile(*plug, 6, File("a.wav"));
  ClickParam(*plug, kLink56);
  const std::vector<std::string> list = List(6);
  const int start = plug->mFileIndex[5];
  for (int press = 1; press <= 3; ++press)
  {
    ClickParam(*plug, kPrevious6);
    const int expected = (start - press + 3) % 3;
    EXPECT_EQ(plug->mFileIndex[5], expected);
    EXPECT_EQ(plug->mFileIndex[4], expected);
    EXPECT_EQ(plug->mFileName[5], list[static_cast<size_t>(expected)]);
    EXPECT_EQ(plug->mFileName[4], list[static_cast<size_t>(expected)]);
    EXPECT_EQ(RememberedFile(*plug, 5), File(list[static_cast<size_t>(expected)]));
  }
}

TEST_F(ThreeFiles, UnlinkingKeepsEverythingAndStepsAlone)
{
  ChooseFile(*plug, 1, File("a.wav"));
  ClickParam(*plug, kLink12);
  ASSERT_EQ(plug->mFileName[1], "a.wav");
  const std::vector<double> linked = ControlValues(*plug);
  ClickParam(*plug, kLink12);
  EXPECT_EQ(plug->mLink[0], 0);
  const std::vector<double> unlinked = ControlValues(*plug);
  size_t differing = 0;
  for (size_t i = 0; i < linked.size(); ++i)
    differing += linked[i] != unlinked[i];
  EXPECT_EQ(differing, 2u) << "only the link switch and its parameter";

  ClickParam(*plug, kNext1);
  EXPECT_NE(plug->mFileName[0], "a.wav");
  EXPECT_EQ(plug->mFileName[1], "a.wav");
}

// Both slots named, slot 1 stepped since its file was chosen: the pair ends on the file slot 1
// plays, not on the one its dialog chose.
TEST_F(ThreeFiles, LinkAfterSteppingSharesTheSteppedFile)
{
  ChooseFile(*plug, 1, File("a.wav"));
  ChooseFile(*plug, 2, File("b.wav"));
  ClickParam(*plug, kNext1);
  const std::string stepped = Path(*plug, 1);
  ASSERT_NE(stepped, File("a.wav"));
  host.Clear();
  ClickParam(*plug, kLink12);
  EXPECT_EQ(Path(*plug, 1), stepped);
  EXPECT_EQ(Path(*plug, 2), stepped);
  // Both slots were on already: the host hears "on" once for each all the same.
  EXPECT_EQ(host.Count(kBypass1), 1);
  EXPECT_EQ(host.Count(kBypass2), 1);
  EXPECT_EQ(host.Last(kBypass2), 1.0);
}

TEST_F(ThreeFiles, ASteppedFileThatVanishedSwitchesTheSlotOff)
{
  ChooseFile(*plug, 2, File("a.wav"));
  const std::vector<std::string> list = List(2);
  const std::string next = list[static_cast<size_t>((plug->mFileIndex[1] + 1) % 3)];
  std::remove(File(next).c_str());
  ClickParam(*plug, kNext2);
  EXPECT_EQ(plug->mSlotActive[1], 0);
  EXPECT_EQ(plug->GetParam(kBypass2)->Value(), 0.0);
  EXPECT_EQ(host.Last(kBypass2), 0.0);
}

} // namespace
