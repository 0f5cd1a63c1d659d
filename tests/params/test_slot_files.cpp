// The file parameters with real WAV files in real folders: choosing a file, stepping through its
// folder with Previous and Next, and linking two slots into a stereo pair; and all of it again on
// a processor that has no editor.

#include "ParamsFixture.h"
#include "support/EngineExpect.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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

// Whether the IR slot (1..6) renders with is flat. The engine takes what was staged first.
bool FlatSpectrum(Vorlane& plug, int slot)
{
  ApplyStaged(plug);
  const IRSpectrum* ir = plug.GetEngine().GetSlot(slot - 1).ir;
  if (!ir)
    return false;
  const int half = ir->FFTSize() / 2;
  for (int k = 1; k < half; ++k)
    if (std::abs(ir->Bins().realp[k] - 1.0) > 1e-9 || std::abs(ir->Bins().imagp[k]) > 1e-9)
      return false;
  return true;
}

// A folder of three IRs beside a file the listing leaves out, and a processor whose editor is
// open: these tests are about what the user's clicks do.
struct ThreeFiles : ::testing::Test
{
  vtest::TempDir dir;
  HostRecorder host;
  std::unique_ptr<Vorlane> plug = MakeWithEditor(&host);

  void SetUp() override
  {
    dir.Write("a.wav", Impulse(0));
    dir.Write("b.wav", Impulse(1));
    dir.Write("c.wav", Impulse(2));
    dir.Write("notes.txt", {'x'});
  }

  std::string File(const std::string& name) const { return dir.File(name); }

  // The listing in the order the folder was read.
  const std::vector<std::string>& List(int slot) const { return plug->FileList(slot - 1); }
};

TEST_F(ThreeFiles, ChoosingAFileLoadsItAndSwitchesTheSlotOn)
{
  ChooseFile(*plug, 2, File("b.wav"));
  EXPECT_EQ(plug->Folder(1), dir.Path() + "/");
  EXPECT_EQ(plug->FileName(1), "b.wav");
  EXPECT_EQ(plug->SelectedFile(1), File("b.wav"));
  EXPECT_EQ(plug->Text(TextLine::FileName, 1), "b.wav");
  EXPECT_EQ(EditorText(*plug, TextLine::FileName, 1), "b.wav");
  EXPECT_EQ(EditorText(*plug, TextLine::Folder, 1), plug->Text(TextLine::Folder, 1));
  EXPECT_EQ(List(2).size(), 3u);
  EXPECT_EQ(List(2).at(static_cast<size_t>(plug->FileIndex(1))), "b.wav");
  EXPECT_TRUE(plug->Settings().slots[1].active);
  EXPECT_EQ(plug->GetParam(kBypass2)->Value(), 1.0);
  EXPECT_EQ(plug->GetGUI()->FindControlForParam(kBypass2)->GetValue(), 1.0);
  EXPECT_EQ(host.Last(kBypass2), 1.0);
  // The click on the selector is one gesture of the host's.
  ASSERT_FALSE(host.mGestures.empty());
  EXPECT_EQ(host.mGestures.front(), std::make_pair(int(kFileSelector2), true));
  EXPECT_EQ(host.mGestures.back(), std::make_pair(int(kFileSelector2), false));
  ApplyStaged(*plug);
  EXPECT_NE(plug->GetEngine().GetSlot(1).ir, nullptr);
}

TEST_F(ThreeFiles, ACancelledDialogForgetsTheNameAndLeavesTheSwitch)
{
  ChooseFile(*plug, 3, File("a.wav"));
  plug->HostSetParameter(kBypass3, 0.0);
  host.Clear();
  ChooseFile(*plug, 3, "");
  EXPECT_EQ(plug->FileName(2), "");
  EXPECT_EQ(plug->Folder(2), "");
  EXPECT_EQ(plug->SelectedFile(2), "");
  EXPECT_EQ(plug->Text(TextLine::FileName, 2), "");
  EXPECT_EQ(EditorText(*plug, TextLine::FileName, 2), "");
  EXPECT_FALSE(plug->Settings().slots[2].active);
  EXPECT_EQ(host.Count(kBypass3), 0);
}

TEST_F(ThreeFiles, AFileThatFailsToLoadLeavesAnEmptySlotOff)
{
  const std::string bad = dir.Write("broken.wav", {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v'});
  ChooseFile(*plug, 4, bad);
  EXPECT_FALSE(plug->Settings().slots[3].active);
  EXPECT_EQ(host.Count(kBypass4), 0);
  EXPECT_EQ(plug->SelectedFile(3), "") << "a later reload takes the slot's own file, none";
  ApplyStaged(*plug);
  EXPECT_EQ(plug->GetEngine().GetSlot(3).ir, nullptr) << "nothing was installed";
}

TEST_F(ThreeFiles, NextAndPreviousWrapAround)
{
  ChooseFile(*plug, 2, File("a.wav"));
  const std::vector<std::string> list = List(2);
  ASSERT_EQ(list.size(), 3u);
  // Start on the second listed file, whatever order the folder returns.
  ChooseFile(*plug, 2, File(list[1]));
  ASSERT_EQ(plug->FileIndex(1), 1);

  struct { int param; int index; } steps[] = {
    {kNext2, 2}, {kNext2, 0}, {kPrevious2, 2}, {kPrevious2, 1}, {kPrevious2, 0}, {kPrevious2, 2},
  };
  for (const auto& st : steps)
  {
    ClickParam(*plug, st.param);
    SCOPED_TRACE(st.param == kNext2 ? "Next" : "Previous");
    const std::string& name = list[static_cast<size_t>(st.index)];
    EXPECT_EQ(plug->FileIndex(1), st.index);
    EXPECT_EQ(plug->FileName(1), name);
    EXPECT_EQ(plug->Text(TextLine::FileName, 1), name);
    EXPECT_EQ(EditorText(*plug, TextLine::FileName, 1), name);
    // The selector follows, so the state and every later reload name the file heard.
    EXPECT_EQ(plug->SelectedFile(1), File(name));
  }
}

TEST_F(ThreeFiles, AReloadAfterSteppingKeepsTheSteppedFile)
{
  ChooseFile(*plug, 1, File("a.wav"));
  ClickParam(*plug, kNext1);
  const std::string stepped = plug->FileName(0);
  ASSERT_NE(stepped, "a.wav");
  // A latency change reloads every slot from its selector.
  plug->HostSetParameter(kLatency, 2.0);
  EXPECT_EQ(plug->FileName(0), stepped);
  // So does the rebuild for a new host rate, which installs the IR again for the new rate.
  plug->HostSetSampleRate(48000.0);
  EXPECT_EQ(plug->FileName(0), stepped);
  EXPECT_EQ(plug->SelectedFile(0), File(stepped));
  double in[2][64] = {}, out[2][64] = {};
  double* ins[2] = {in[0], in[1]};
  double* outs[2] = {out[0], out[1]};
  plug->HostProcess(ins, outs, 64);
  EXPECT_EQ(plug->FileName(0), stepped);
  ASSERT_NE(plug->GetEngine().GetSlot(0).ir, nullptr);
  EXPECT_EQ(plug->GetEngine().GetSlot(0).ir->FFTSize(), 2048);
}

TEST_F(ThreeFiles, TheReleaseAndAHalfPressNeverStep)
{
  ChooseFile(*plug, 5, File("a.wav"));
  const int index = plug->FileIndex(4);
  plug->SetParameterFromGUI(kNext5, 0.0);
  plug->SetParameterFromGUI(kPrevious5, 0.0);
  // A host may set a Bool to 0.5 without stepping it; only a value above 0.5 is a press.
  plug->HostSetParameter(kNext5, 0.5);
  EXPECT_EQ(plug->FileIndex(4), index);
  EXPECT_EQ(plug->FileName(4), "a.wav");
}

// A slot keeps its index when its listing is rebuilt without its file in it, so the index may lie
// past the end of a shorter listing: Next then starts at the first file, Previous at the last.
TEST_F(ThreeFiles, AnIndexOutsideTheListStartsFromEitherEnd)
{
  const std::string big = dir.MakeDir("big");
  for (const char* name : {"p.wav", "q.wav", "r.wav", "s.wav", "t.wav", "u.wav", "v.wav", "w.wav"})
    dir.Write(std::string("big/") + name, Impulse(0));
  ChooseFile(*plug, 1, File("a.wav"));
  const std::vector<std::string> list = List(1);
  ASSERT_EQ(list.size(), 3u);
  struct { int index; int param; int expected; } cases[] = {
    {7, kNext1, 0}, {3, kNext1, 0}, {7, kPrevious1, 2},
    // One past the end steps back onto the last file.
    {3, kPrevious1, 2},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.index);
    // The slot's index comes from the big folder's listing, then its own folder is listed again
    // without a current file.
    plug->EntryList(1, big + "/", "");
    const std::vector<std::string> bigList = plug->FileList(0);
    ASSERT_EQ(bigList.size(), 8u);
    plug->EntryList(1, big + "/", bigList[static_cast<size_t>(c.index)]);
    plug->EntryList(1, dir.Path() + "/", "");
    ASSERT_EQ(plug->FileIndex(0), c.index);
    ASSERT_EQ(plug->FileList(0), list);
    plug->SetParameterFromGUI(c.param, 1.0);
    plug->SetParameterFromGUI(c.param, 0.0);
    EXPECT_EQ(plug->FileName(0), list[static_cast<size_t>(c.expected)]);
    EXPECT_EQ(plug->FileIndex(0), c.expected);
    EXPECT_EQ(plug->Folder(0), dir.Path() + "/");
  }
}

TEST(SlotFiles, AOneFileFolderReloadsTheSameFile)
{
  vtest::TempDir dir;
  const std::string only = dir.Write("only.wav", Impulse(0));
  auto plug = MakeWithEditor();
  ChooseFile(*plug, 3, only);
  ASSERT_TRUE(FlatSpectrum(*plug, 3));
  for (int param : {int(kNext3), int(kPrevious3)})
  {
    // Rewritten on disk: a press loads it again.
    vtest::WriteFileBytes(only, TwoImpulses());
    ClickParam(*plug, param);
    EXPECT_EQ(plug->FileName(2), "only.wav");
    EXPECT_EQ(plug->FileIndex(2), 0);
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
  EXPECT_EQ(plug->FileName(0), "");
  EXPECT_EQ(plug->FileIndex(0), 0);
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

  EXPECT_TRUE(plug->Linked(0));
  EXPECT_EQ(LoadedPath(*plug, 2), File("b.wav"));
  EXPECT_EQ(LoadedPath(*plug, 1), File("b.wav"));
  EXPECT_EQ(plug->SelectedFile(1), File("b.wav"));
  EXPECT_EQ(EditorText(*plug, TextLine::FileName, 1), "b.wav");
  struct { int param; double value; } expected[] = {
    {kChannel1, 0.0}, {kChannel2, 1.0}, {kPan1, 0.0}, {kPan2, 1.0},
    {kBypass1, 1.0}, {kBypass2, 1.0}, {kVolume2, 0.3},
  };
  for (const auto& e : expected)
  {
    SCOPED_TRACE(GetParamSpec(e.param).hostName);
    EXPECT_DOUBLE_EQ(plug->GetParam(e.param)->Value(), e.value);
    // The editor's controls moved with them.
    EXPECT_DOUBLE_EQ(plug->GetGUI()->FindControlForParam(e.param)->GetValue(),
                     plug->GetParam(e.param)->GetNormalized());
  }
  // Every value that moved reached the host; Bypass 1 and 2 even though 1 was already on.
  for (int param : {int(kChannel2), int(kPan1), int(kPan2), int(kBypass1), int(kBypass2), int(kVolume2)})
    EXPECT_GE(host.Count(param), 1) << GetParamSpec(param).hostName;
  EXPECT_DOUBLE_EQ(host.Last(kVolume2), 0.3);
  EXPECT_EQ(host.Last(kPan1), 0.0);
  EXPECT_EQ(host.Last(kBypass1), 1.0);
  // An unchanged value is not pushed.
  EXPECT_EQ(host.Count(kChannel1), 0);
  // The click is one gesture on the link switch.
  ASSERT_FALSE(host.mGestures.empty());
  EXPECT_EQ(host.mGestures.front(), std::make_pair(int(kLink12), true));
  EXPECT_EQ(host.mGestures.back(), std::make_pair(int(kLink12), false));
  // And the engine follows the pushed values.
  const EngineSettings& st = plug->Settings();
  EXPECT_TRUE(st.slots[1].active);
  EXPECT_EQ(st.slots[1].input, InputSource::Right);
  EXPECT_EQ(st.slots[0].input, InputSource::Left);
  EXPECT_EQ(st.slots[0].panGainR, 0.0);
  EXPECT_EQ(st.slots[1].panGainL, 0.0);
  EXPECT_EQ(st.slots[1].volume, static_cast<double>(0.3f));
  ApplyStaged(*plug);
  EXPECT_NE(plug->GetEngine().GetSlot(1).ir, nullptr);
  EXPECT_EQ(plug->GetEngine().Settings().slots[1].input, InputSource::Right);
}

TEST_F(ThreeFiles, LinkWithAFileInTheHigherSlot)
{
  ChooseFile(*plug, 4, File("c.wav"));
  plug->HostSetParameter(kVolume4, 0.7);
  plug->HostSetParameter(kBypass3, 0.0);
  host.Clear();

  ClickParam(*plug, kLink34);

  EXPECT_TRUE(plug->Linked(1));
  EXPECT_EQ(LoadedPath(*plug, 3), File("c.wav"));
  EXPECT_EQ(plug->SelectedFile(2), File("c.wav"));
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
  const EngineSettings& st = plug->Settings();
  EXPECT_TRUE(st.slots[2].active);
  EXPECT_EQ(st.slots[3].input, InputSource::Right);
  EXPECT_EQ(st.slots[2].panGainR, 0.0);
  EXPECT_EQ(st.slots[3].panGainL, 0.0);
  EXPECT_EQ(st.slots[2].volume, static_cast<double>(0.7f));
  // Only the first pair repeats an unchanged "on" to the host.
  EXPECT_EQ(host.Count(kBypass4), 0);
  EXPECT_EQ(host.Count(kChannel3), 0);
}

TEST_F(ThreeFiles, LinkWithNoFileOnlySetsTheFlag)
{
  const std::vector<double> before = ControlValues(*plug);
  const std::vector<std::string> texts = AllTexts(*plug);
  host.Clear();
  ClickParam(*plug, kLink56);
  EXPECT_TRUE(plug->Linked(2));
  ASSERT_EQ(host.mChanges.size(), 1u);
  EXPECT_EQ(host.mChanges[0].first, kLink56);
  std::vector<double> after = ControlValues(*plug);
  // Only the link's own value moved: what its control shows, the parameter, the editor's switch.
  size_t differing = 0;
  for (size_t i = 0; i < after.size(); ++i)
    differing += after[i] != before[i];
  EXPECT_EQ(differing, 3u);
  EXPECT_EQ(AllTexts(*plug), texts);
}

TEST_F(ThreeFiles, SteppingALinkedPairStepsBoth)
{
  ChooseFile(*plug, 6, File("a.wav"));
  ClickParam(*plug, kLink56);
  const std::vector<std::string> list = List(6);
  const int start = plug->FileIndex(5);
  for (int press = 1; press <= 3; ++press)
  {
    SCOPED_TRACE(press);
    ClickParam(*plug, kPrevious6);
    const int expected = (start - press + 3) % 3;
    const std::string& name = list[static_cast<size_t>(expected)];
    EXPECT_EQ(plug->FileIndex(5), expected);
    EXPECT_EQ(plug->FileIndex(4), expected);
    EXPECT_EQ(plug->FileName(5), name);
    EXPECT_EQ(plug->FileName(4), name);
    EXPECT_EQ(plug->Text(TextLine::FileName, 4), name);
    EXPECT_EQ(plug->SelectedFile(4), File(name));
    EXPECT_EQ(plug->SelectedFile(5), File(name));
  }
}

TEST_F(ThreeFiles, UnlinkingKeepsEverythingAndStepsAlone)
{
  ChooseFile(*plug, 1, File("a.wav"));
  ClickParam(*plug, kLink12);
  ASSERT_EQ(plug->FileName(1), "a.wav");
  const std::vector<double> linked = ControlValues(*plug);
  ClickParam(*plug, kLink12);
  EXPECT_FALSE(plug->Linked(0));
  const std::vector<double> unlinked = ControlValues(*plug);
  size_t differing = 0;
  for (size_t i = 0; i < linked.size(); ++i)
    differing += linked[i] != unlinked[i];
  EXPECT_EQ(differing, 3u) << "only the link switch: its shown value, its parameter, its control";

  ClickParam(*plug, kNext1);
  EXPECT_NE(plug->FileName(0), "a.wav");
  EXPECT_EQ(plug->FileName(1), "a.wav");
}

// Both slots named, slot 1 stepped since its file was chosen: the pair ends on the file slot 1
// plays, not on the one its dialog chose.
TEST_F(ThreeFiles, LinkAfterSteppingSharesTheSteppedFile)
{
  ChooseFile(*plug, 1, File("a.wav"));
  ChooseFile(*plug, 2, File("b.wav"));
  ClickParam(*plug, kNext1);
  const std::string stepped = LoadedPath(*plug, 1);
  ASSERT_NE(stepped, File("a.wav"));
  host.Clear();
  ClickParam(*plug, kLink12);
  EXPECT_EQ(LoadedPath(*plug, 1), stepped);
  EXPECT_EQ(LoadedPath(*plug, 2), stepped);
  // Both slots were on already: the host hears "on" once for each all the same.
  EXPECT_EQ(host.Count(kBypass1), 1);
  EXPECT_EQ(host.Count(kBypass2), 1);
  EXPECT_EQ(host.Last(kBypass2), 1.0);
}

TEST_F(ThreeFiles, ASteppedFileThatVanishedSwitchesTheSlotOff)
{
  ChooseFile(*plug, 2, File("a.wav"));
  const std::vector<std::string> list = List(2);
  const std::string next = list[static_cast<size_t>((plug->FileIndex(1) + 1) % 3)];
  std::remove(File(next).c_str());
  ClickParam(*plug, kNext2);
  EXPECT_FALSE(plug->Settings().slots[1].active);
  EXPECT_EQ(plug->GetParam(kBypass2)->Value(), 0.0);
  EXPECT_EQ(plug->GetGUI()->FindControlForParam(kBypass2)->GetValue(), 0.0);
  EXPECT_EQ(host.Last(kBypass2), 0.0);
}

// ---- Without an editor --------------------------------------------------------------------------

// The user's session, once clicked through an open editor and once sent to a processor without
// one through the same entry points the editor's controls call (a host's generic view, or an
// editor running in another process).
struct Session
{
  vtest::TempDir dir;
  std::string a, b, c, cab;

  Session()
  {
    std::vector<double> v(300, 0.0);
    v[0] = 0.5, v[7] = -0.25, v[200] = 0.125;
    a = dir.Write("a.wav", vtest::WavFile(16, 1, 44100, v));
    v[30] = 0.4;
    b = dir.Write("b.wav", vtest::WavFile(24, 2, 44100, v));
    v[100] = -0.4;
    c = dir.Write("c.wav", vtest::WavFile(16, 1, 44100, v));
    cab = dir.File("cab.wav");
  }

  // Clicks through plug's editor, or the same calls without one.
  static void Choose(Vorlane& plug, int slot, const std::string& path)
  {
    if (plug.GetGUI())
      ChooseFile(plug, slot, path);
    else
      plug.FileChosenFromGUI(kFileSelector1 + slot - 1, path);
  }
  static void Switch(Vorlane& plug, int paramIdx)
  {
    if (plug.GetGUI())
      return ClickParam(plug, paramIdx);
    plug.SetParameterFromGUI(paramIdx, plug.GetControlValue(paramIdx) >= 0.5 ? 0.0 : 1.0);
  }
  static void Press(Vorlane& plug, int paramIdx)
  {
    if (plug.GetGUI())
      return ClickParam(plug, paramIdx);
    plug.SetParameterFromGUI(paramIdx, 1.0);
    plug.SetParameterFromGUI(paramIdx, 0.0);
  }

  void Run(Vorlane& plug) const
  {
    Choose(plug, 1, a);
    Press(plug, kNext1);
    Choose(plug, 3, cab);
    Switch(plug, kLink12);   // a file in the lower slot
    Press(plug, kPrevious2); // linked stepping
    Choose(plug, 6, c);
    Switch(plug, kLink56);   // a file in the higher slot
    Switch(plug, kLink34);
    Switch(plug, kLink34);   // unlinked again
    Press(plug, kNext3);
    Switch(plug, kPhase4);
    Switch(plug, kChannel3);
    Switch(plug, kSolo3);
    plug.SetParameterFromGUI(kVolume3, 0.35);
    plug.SetParameterFromGUI(kPan3, 0.3);
    plug.SetParameterFromGUI(kHPF3, 0.2);
    plug.SetParameterFromGUI(kLPF6, 0.4);
    plug.SetParameterFromGUI(kDelay1, 0.5);
    plug.SetParameterFromGUI(kOutput, 0.3);
    plug.HostSetParameter(kLatency, 1.0);
  }
};

std::vector<double> Render(Vorlane& plug)
{
  std::vector<double> heard;
  std::vector<double> l(300), r(300);
  uint32_t seed = 99;
  for (int buffer = 0; buffer < 20; ++buffer)
  {
    for (size_t i = 0; i < l.size(); ++i)
    {
      seed = seed * 1664525u + 1013904223u;
      l[i] = static_cast<double>(seed >> 8) / double(1 << 24) - 0.5;
      r[i] = i % 50 == 0 ? 0.8 : 0.0;
    }
    double* ins[2] = {l.data(), r.data()};
    double* outs[2] = {l.data(), r.data()};
    plug.HostProcess(ins, outs, static_cast<int>(l.size()));
    heard.insert(heard.end(), l.begin(), l.end());
    heard.insert(heard.end(), r.begin(), r.end());
  }
  return heard;
}

// What the processor shows of itself, editor or not: parameters, what the controls show, the
// files and listings, the texts, the staged engine. The File Selector values only flip with each
// dialog (the state holds the paths instead); restored is false when they may differ.
void ExpectSameProcessor(const Vorlane& withEditor, const Vorlane& without, bool sameDialogs = true)
{
  for (int i = 0; i < kNumParams; ++i)
  {
    if (!sameDialogs && i <= kFileSelector6)
      continue;
    EXPECT_EQ(withEditor.GetParam(i)->Value(), without.GetParam(i)->Value()) << "parameter " << i;
    EXPECT_EQ(withEditor.GetControlValue(i), without.GetControlValue(i)) << "control of " << i;
  }
  for (int s = 0; s < kNumSlots; ++s)
  {
    SCOPED_TRACE(s);
    EXPECT_EQ(withEditor.Folder(s), without.Folder(s));
    EXPECT_EQ(withEditor.FileName(s), without.FileName(s));
    EXPECT_EQ(withEditor.SelectedFile(s), without.SelectedFile(s));
    EXPECT_EQ(withEditor.FileList(s), without.FileList(s));
    EXPECT_EQ(withEditor.FileIndex(s), without.FileIndex(s));
    vtest::ExpectSameSlotSettings(withEditor.Settings().slots[s], without.Settings().slots[s]);
  }
  for (int k = 0; k < kNumLinks; ++k)
    EXPECT_EQ(withEditor.Linked(k), without.Linked(k)) << "link " << k;
  EXPECT_EQ(withEditor.LatencySamples(), without.LatencySamples());
  EXPECT_EQ(withEditor.GetLatency(), without.GetLatency());
  EXPECT_EQ(AllTexts(withEditor), AllTexts(without));
  // And the open editor shows every one of those texts.
  for (int l = 0; l <= static_cast<int>(TextLine::Latency); ++l)
  {
    const TextLine line = static_cast<TextLine>(l);
    for (int s = 0; s < (l < kSlotTextLines ? kNumSlots : 1); ++s)
      EXPECT_EQ(EditorText(withEditor, line, s), withEditor.Text(line, s)) << "line " << l << " slot " << s;
  }
}

TEST(WithoutAnEditor, LoadsLinksStepsAndRestoresAsWithOne)
{
  Session session;
  ASSERT_TRUE(vtest::RunSox({"-n", "-r", "48000", "-b", "24", session.cab, "synth", "0.02",
                             "sine", "300", "fade", "q", "0", "0.02", "0.02"}));
  HostRecorder hostA, hostB;
  auto withEditor = MakeWithEditor(&hostA);
  auto without = MakeInitialised(&hostB);
  hostA.Clear();
  hostB.Clear();
  session.Run(*withEditor);
  session.Run(*without);
  ASSERT_EQ(without->GetGUI(), nullptr);

  EXPECT_TRUE(withEditor->Linked(0));
  EXPECT_TRUE(withEditor->Linked(2));
  EXPECT_EQ(withEditor->FileName(1), withEditor->FileName(0));
  EXPECT_EQ(hostA.mChanges, hostB.mChanges);
  EXPECT_EQ(hostA.mLatencies, hostB.mLatencies);
  EXPECT_EQ(hostA.mMessages, hostB.mMessages);
  // Only the clicks are gestures.
  EXPECT_FALSE(hostA.mGestures.empty());
  EXPECT_TRUE(hostB.mGestures.empty());
  {
    SCOPED_TRACE("clicked and sent");
    ExpectSameProcessor(*withEditor, *without);
  }
  const std::vector<uint8_t> saved = SaveState(*withEditor);
  EXPECT_EQ(SaveState(*without), saved);

  // Restored into new instances, one with its editor open and one without.
  HostRecorder hostC, hostD;
  auto restoredWith = MakeWithEditor(&hostC);
  auto restoredWithout = MakeInitialised(&hostD);
  hostC.Clear();
  hostD.Clear();
  EXPECT_GT(RestoreState(*restoredWith, saved), 600);
  EXPECT_GT(RestoreState(*restoredWithout, saved), 600);
  EXPECT_EQ(hostC.mChanges, hostD.mChanges);
  EXPECT_EQ(hostC.mLatencies, hostD.mLatencies);
  EXPECT_EQ(SaveState(*restoredWith), saved);
  EXPECT_EQ(SaveState(*restoredWithout), saved);
  {
    SCOPED_TRACE("restored with and without an editor");
    ExpectSameProcessor(*restoredWith, *restoredWithout);
  }
  {
    SCOPED_TRACE("saved and restored");
    ExpectSameProcessor(*withEditor, *restoredWithout, false);
  }
  // The restored editor's controls show the restored values.
  IGraphics* gui = restoredWith->GetGUI();
  for (int i = 0; i < gui->NControls(); ++i)
  {
    const int p = gui->GetControl(i)->ParamIdx();
    if (p >= 0)
    {
      EXPECT_EQ(gui->GetControl(i)->GetValue(), restoredWith->GetControlValue(p)) << "control " << i;
    }
  }

  const std::vector<double> heard = Render(*withEditor);
  double energy = 0.0;
  for (double x : heard)
    energy += x * x;
  EXPECT_GT(energy, 1.0);
  EXPECT_EQ(Render(*without), heard);
  EXPECT_EQ(Render(*restoredWith), heard);
  EXPECT_EQ(Render(*restoredWithout), heard);
}

// An editor opened on a processor that has worked without one shows what the processor holds,
// and closing it again changes nothing.
TEST(WithoutAnEditor, AnEditorOpenedLaterShowsEverything)
{
  Session session;
  ASSERT_TRUE(vtest::RunSox({"-n", "-r", "44100", "-b", "16", session.cab, "synth", "0.01",
                             "sine", "500"}));
  auto plug = MakeInitialised();
  session.Run(*plug);
  const std::vector<uint8_t> saved = SaveState(*plug);
  plug->AttachGraphics(BuildEditor(plug.get()));
  IGraphics* gui = plug->GetGUI();
  ASSERT_NE(gui, nullptr);
  for (int i = 0; i < gui->NControls(); ++i)
  {
    const int p = gui->GetControl(i)->ParamIdx();
    if (p >= 0)
    {
      EXPECT_EQ(gui->GetControl(i)->GetValue(), plug->GetControlValue(p)) << "control " << i;
    }
  }
  for (int l = 0; l <= static_cast<int>(TextLine::Latency); ++l)
  {
    const TextLine line = static_cast<TextLine>(l);
    for (int s = 0; s < (l < kSlotTextLines ? kNumSlots : 1); ++s)
      EXPECT_EQ(EditorText(*plug, line, s), plug->Text(line, s)) << "line " << l << " slot " << s;
  }
  EXPECT_EQ(EditorText(*plug, TextLine::FileName, 0), plug->FileName(0));
  plug->AttachGraphics(nullptr);
  EXPECT_EQ(plug->GetGUI(), nullptr);
  EXPECT_EQ(SaveState(*plug), saved);
  // And it goes on working without it.
  plug->HostSetParameter(kNext1, 1.0);
  EXPECT_NE(SaveState(*plug), saved);
}

} // namespace
