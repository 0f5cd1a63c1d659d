// The processor's side of loading WAV files into its slots: the spectrum the engine gets, the
// names and texts, the slot's sound and the input block through a load, the missing-file and
// failure paths, and paths longer than any fixed buffer.

#include "editor/EditorLayout.h"
#include "framework/IGraphics.h"
#include "irfiles/LoadIR.h"
#include "shell/Vorlane.h"
#include "support/HostLog.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using vtest::Bytes;

// Deterministic 16-bit values in about -0.5..0.5 with a decay.
std::vector<double> Noise(size_t n, unsigned seed)
{
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> dist(-16000, 16000);
  std::vector<double> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = std::round(dist(rng) * std::exp(-static_cast<double>(i) / 400.0)) / 32768.0;
  return v;
}

struct Bins
{
  std::vector<double> re, im;
  double nyquist = 0.0;
  bool operator==(const Bins& o) const { return re == o.re && im == o.im && nyquist == o.nyquist; }
};

Bins BinsOf(const IRSpectrum* s)
{
  if (!s)
    return {};
  const size_t h = static_cast<size_t>(s->FFTSize() / 2);
  return {std::vector<double>(s->Bins().realp, s->Bins().realp + h),
          std::vector<double>(s->Bins().imagp, s->Bins().imagp + h), s->Nyquist()};
}

class ReadFileTest : public testing::Test
{
protected:
  void SetUp() override
  {
    plug->SetHostCallbacks(&host);
    plug->HostSetSampleRate(44100.0);
    plug->HostInitialize();
    host.Clear();
  }

  void Load(int slot, const std::string& path) { plug->ReadFile(slot, path); }

  // The engine takes what the processor staged, without rendering.
  void Apply()
  {
    double in[2][1] = {}, out[2][1] = {};
    double* ins[2] = {in[0], in[1]};
    double* outs[2] = {out[0], out[1]};
    plug->ProcessDoubleReplacing(ins, outs, 0);
  }

  // Renders frames of a constant on both inputs.
  void Render(int frames, double value)
  {
    std::vector<double> l(static_cast<size_t>(frames), value), r(l), ol(l.size()), orr(l.size());
    double* ins[2] = {l.data(), r.data()};
    double* outs[2] = {ol.data(), orr.data()};
    plug->ProcessDoubleReplacing(ins, outs, frames);
  }

  // The spectrum slot s (0-based) convolves with, once the engine has taken what is staged.
  Bins SlotBins(int s)
  {
    Apply();
    return BinsOf(plug->GetEngine().GetSlot(s).ir);
  }

  // What the loader makes of path for the processor's rate and layout.
  Bins Expected(const std::string& path) const
  {
    const IRLoadResult r = LoadIR(path, plug->Settings().hostRate, plug->Layout().fftSize,
                                  plug->Layout().MaxIRSamples());
    return BinsOf(r.spectrum.get());
  }

  std::unique_ptr<Vorlane> plug{MakePlug()};
  vtest::HostLog host;
  vtest::TempDir dir;
};

TEST_F(ReadFileTest, TheEngineGetsTheLoadersSpectrumAndTheSlotShowsTheFile)
{
  const std::string path = dir.Write("ir.wav", vtest::WavFile(16, 1, 44100, Noise(1500, 1)));
  plug->HostChooseFile(kFileSelector3, path);
  const Bins got = SlotBins(2);
  ASSERT_EQ(got.re.size(), 1024u);
  EXPECT_TRUE(got == Expected(path));
  EXPECT_EQ(plug->Folder(2), dir.Path() + "/");
  EXPECT_EQ(plug->FileName(2), "ir.wav");
  EXPECT_EQ(plug->Text(TextLine::FileName, 2), "ir.wav");
  EXPECT_EQ(plug->Text(TextLine::Folder, 2), FolderText(dir.Path() + "/"));
  EXPECT_EQ(plug->FileList(2), std::vector<std::string>{"ir.wav"});
  EXPECT_EQ(plug->FileIndex(2), 0);
  // The other slots are untouched.
  for (int s : {0, 1, 3, 4, 5})
  {
    EXPECT_TRUE(plug->FileName(s).empty()) << s;
    EXPECT_EQ(plug->GetEngine().GetSlot(s).ir, nullptr) << s;
  }
  EXPECT_TRUE(host.mMessages.empty());

  // At another rate the chosen file is loaded again for that rate and its N.
  plug->HostSetSampleRate(96000.0);
  const Bins at96k = SlotBins(2);
  EXPECT_EQ(at96k.re.size(), 2048u);
  EXPECT_TRUE(at96k == Expected(path));
}

TEST_F(ReadFileTest, AnEditorOpenDuringTheLoadShowsTheTexts)
{
  plug->AttachGraphics(BuildEditor(plug.get()));
  const std::string path = dir.Write("sub/cab.wav", vtest::WavFile(16, 1, 44100, {0.5}));
  Load(5, path);
  int seen = 0;
  for (int i = 0; i < plug->GetGUI()->NControls(); ++i)
    if (auto* t = dynamic_cast<ITextControl*>(plug->GetGUI()->GetControl(i)))
    {
      if (t->TextId() == TextId(TextLine::FileName, 4))
      {
        EXPECT_EQ(t->GetTextForPlug(), "cab.wav");
        ++seen;
      }
      if (t->TextId() == TextId(TextLine::Folder, 4))
      {
        EXPECT_EQ(t->GetTextForPlug(), plug->Text(TextLine::Folder, 4));
        ++seen;
      }
    }
  EXPECT_EQ(seen, 2);
}

// A new file in a playing slot, in the middle of a block: the slot crossfades and sounds on, with
// no frame of silence where the collected block or the old IR's tail would have been lost.
TEST_F(ReadFileTest, ALoadWhilePlayingLosesNoFrame)
{
  Load(2, dir.Write("a.wav", vtest::WavFile(16, 1, 44100, Noise(1000, 2))));
  plug->HostSetParameter(kBypass2, 1.0);
  Render(1000, 0.5);
  Load(2, dir.Write("b.wav", vtest::WavFile(16, 1, 44100, Noise(1000, 3))));
  std::vector<double> in(300, 0.5), outL(300), outR(300);
  double* ins[2] = {in.data(), in.data()};
  double* outs[2] = {outL.data(), outR.data()};
  plug->ProcessDoubleReplacing(ins, outs, 300);
  for (size_t i = 0; i < outL.size(); ++i)
    ASSERT_NE(outL[i], 0.0) << "frame " << i << " after the load";
}

// A missing file leaves a loaded slot as it was, its switch too, and the host hears nothing; the
// slot's own file gone (a reload) switches the slot off, and the host hears that.
TEST_F(ReadFileTest, AMissingFileChangesNothingUnlessItIsTheSlotsOwn)
{
  const std::string good = dir.Write("Cab.wav", vtest::WavFile(16, 1, 44100, Noise(600, 4)));
  dir.Write("other.wav", vtest::WavFile(16, 1, 44100, {0.5}));
  const std::string missing[] = {
    dir.File("cab.wav"),          // same file on a case-insensitive file system; not here
    dir.File("CAB.WAV"),
    dir.File("absent.wav"),
    dir.File("no-such-folder/Cab.wav"),
    "Cab.wav",                    // no separator: no folder to look in
    dir.Path() + "/",             // a folder, no name
  };
  for (const bool withEditor : {false, true})
  {
    if (withEditor)
      plug->AttachGraphics(BuildEditor(plug.get()));
    for (const std::string& path : missing)
    {
      SCOPED_TRACE(path + (withEditor ? ", editor open" : ""));
      Load(2, good);
      plug->HostSetParameter(kBypass2, 1.0);
      ASSERT_TRUE(plug->Settings().slots[1].active);
      const Bins before = SlotBins(1);
      const std::vector<std::string> list = plug->FileList(1);
      const int index = plug->FileIndex(1);
      host.Clear();

      Load(2, path);
      EXPECT_EQ(plug->GetParam(kBypass2)->Value(), 1.0);
      EXPECT_TRUE(plug->Settings().slots[1].active);
      EXPECT_TRUE(host.mChanges.empty());
      EXPECT_EQ(plug->Folder(1), dir.Path() + "/");
      EXPECT_EQ(plug->FileName(1), "Cab.wav");
      EXPECT_EQ(plug->Text(TextLine::FileName, 1), "Cab.wav");
      EXPECT_TRUE(SlotBins(1) == before);
      EXPECT_EQ(plug->FileList(1), list);
      EXPECT_EQ(plug->FileIndex(1), index);
    }
  }

  // Chosen by the host as the dialog would: the slot keeps its file and its switch.
  host.Clear();
  plug->HostChooseFile(kFileSelector2, dir.File("absent.wav"));
  EXPECT_TRUE(host.ValuesOf(kBypass2).empty());
  EXPECT_EQ(plug->FileName(1), "Cab.wav");

  std::remove(good.c_str());
  Load(2, good);
  EXPECT_EQ(plug->GetParam(kBypass2)->Value(), 0.0);
  EXPECT_EQ(plug->GetControlValue(kBypass2), 0.0);
  EXPECT_EQ(plug->GetGUI()->FindControlForParam(kBypass2)->GetValue(), 0.0);
  EXPECT_FALSE(plug->Settings().slots[1].active);
  EXPECT_EQ(host.ValuesOf(kBypass2), std::vector<double>{0.0});
  EXPECT_EQ(plug->FileName(1), "Cab.wav");
}

TEST_F(ReadFileTest, UnreadableFileChangesNothing)
{
  const std::string good = dir.Write("good.wav", vtest::WavFile(16, 1, 44100, Noise(600, 5)));
  const struct
  {
    const char* name;
    Bytes bytes;
  } bad[] = {
    {"text.wav", Bytes{'h', 'e', 'l', 'l', 'o'}},
    {"empty.wav", Bytes{}},
    {"rifx.wav", vtest::RiffBuilder("RIFX").Format(1, 1, 44100, 16).Data(vtest::Pcm16({1})).Build()},
    {"nochannels.wav", vtest::RiffBuilder().Format(1, 0, 44100, 16).Data(vtest::Pcm16({1})).Build()},
    {"nan.wav", vtest::RiffBuilder().Format(3, 1, 44100, 32).Data(vtest::Float32({0.5f, NAN, 0.25f})).Build()},
    {"infinite.wav", vtest::RiffBuilder().Format(3, 1, 44100, 32).Data(vtest::Float32({0.5f, -INFINITY})).Build()},
  };
  for (const auto& b : bad)
  {
    SCOPED_TRACE(b.name);
    Load(5, good);
    plug->HostSetParameter(kBypass5, 1.0);
    const Bins before = SlotBins(4);
    const std::string path = dir.Write(b.name, b.bytes);
    host.Clear();
    Load(5, path);
    EXPECT_EQ(plug->FileName(4), "good.wav");
    EXPECT_EQ(plug->Text(TextLine::FileName, 4), "good.wav");
    EXPECT_TRUE(SlotBins(4) == before);
    EXPECT_TRUE(plug->Settings().slots[4].active);
    EXPECT_TRUE(host.mChanges.empty());
  }
  // A folder whose name ends in .wav is listed and found, but is no file.
  dir.MakeDir("folder.wav");
  Load(5, dir.File("folder.wav"));
  EXPECT_EQ(plug->FileName(4), "good.wav");
}

TEST_F(ReadFileTest, EmptyPathForgetsTheNamesButKeepsTheSound)
{
  dir.Write("b.wav", vtest::WavFile(16, 1, 44100, {0.5}));
  Load(6, dir.Write("a.wav", vtest::WavFile(16, 1, 44100, Noise(600, 6))));
  const Bins before = SlotBins(5);
  const std::vector<std::string> list = plug->FileList(5);
  const int index = plug->FileIndex(5);
  ASSERT_EQ(list.size(), 2u);

  Load(6, "");
  EXPECT_TRUE(plug->Folder(5).empty());
  EXPECT_TRUE(plug->FileName(5).empty());
  EXPECT_EQ(plug->Text(TextLine::Folder, 5), "");
  EXPECT_EQ(plug->Text(TextLine::FileName, 5), "");
  EXPECT_TRUE(SlotBins(5) == before);
  EXPECT_EQ(plug->FileList(5), list);
  EXPECT_EQ(plug->FileIndex(5), index);
}

TEST_F(ReadFileTest, NoCallDropsTheInputBlock)
{
  const std::string good = dir.Write("good.wav", vtest::WavFile(16, 1, 44100, Noise(600, 7)));
  const std::string bad = dir.Write("bad.wav", Bytes{'x'});
  const struct
  {
    const char* what;
    int slot;
    std::string path;
  } calls[] = {
    {"a load", 1, good},         {"a failing read", 1, bad}, {"a missing file", 1, dir.File("no.wav")},
    {"an empty path", 1, ""},    {"slot 0", 0, good},        {"slot 7", 7, good},
  };
  for (const auto& c : calls)
  {
    SCOPED_TRACE(c.what);
    // Read once the engine has taken everything staged: a new layout brings new buffers.
    Apply();
    const EngineBuffers& b = plug->GetEngine().Buffers();
    // Collect 17 frames of a 64-frame block.
    const int64_t pos = b.blockPos;
    Render(17, 0.25);
    ASSERT_EQ(b.blockPos, (pos + 17) % b.m);
    ASSERT_EQ(b.InputBlock(0)[(pos + 16) % b.m], 0.25);
    Load(c.slot, c.path);
    Apply();
    for (int ch = 0; ch < 2; ++ch)
      for (int i = 0; i < 17; ++i)
        ASSERT_EQ(b.InputBlock(ch)[(pos + i) % b.m], 0.25) << ch << " " << i;
    EXPECT_EQ(b.blockPos, (pos + 17) % b.m) << "the block goes on where it was";
  }
  // Slots outside 1..6 change no slot.
  for (int s = 1; s < kNumSlots; ++s)
    EXPECT_TRUE(plug->FileName(s).empty());
}

TEST_F(ReadFileTest, FolderTextShowsTheEndOfTheFolder)
{
  const std::string b40(40, 'b');
  const std::string c70(70, 'c');
  // The temporary folder is /<tmp>/vorlane-test-XXXXXX, so the names below decide where the
  // text starts.
  const std::string root = dir.Path();
  struct Case
  {
    std::string sub;
    std::string text;
  };
  std::vector<Case> cases = {
    // "aaaaaaaaaa/" + 40 b + "/" is 52 characters, so the text starts at the b's.
    {"aaaaaaaaaa/" + b40 + "/", ".../" + b40 + "/"},
    // "aaaaa/" + 40 b + "/" is exactly 47: it stays.
    {"aaaaa/" + b40 + "/", ".../aaaaa/" + b40 + "/"},
    // A last folder name longer than 47 moves the start past its own separator.
    {c70 + "/", ".../"},
  };
  // Short enough: everything after the first '/'. Only where the temporary folder itself is
  // short enough (TMPDIR may be long); the relative path below checks it everywhere.
  if (root.size() + 3 <= 47)
    cases.push_back({"ir/", ".../" + root.substr(1) + "/ir/"});
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.sub);
    const std::string path = dir.Write(c.sub + "ir.wav", vtest::WavFile(16, 1, 44100, {0.5}));
    Load(1, path);
    EXPECT_EQ(plug->Folder(0), root + "/" + c.sub);
    EXPECT_EQ(plug->Text(TextLine::Folder, 0), c.text);
  }

  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(root.c_str()), 0);
  dir.Write("short/ir/ir.wav", vtest::WavFile(16, 1, 44100, {0.5}));
  Load(1, "short/ir/ir.wav");
  EXPECT_EQ(chdir(cwd), 0);
  EXPECT_EQ(plug->Folder(0), "short/ir/");
  EXPECT_EQ(plug->Text(TextLine::Folder, 0), ".../ir/");
}

TEST_F(ReadFileTest, FolderWithoutSlashLoadsAndIsShownFromItsStart)
{
  // A folder that only has '\\' separators: relative to the working directory, a sub-folder
  // literally named "ir\" holds the name, and the full path is a file named "ir\x.wav" beside it.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.Path().c_str()), 0);
  dir.Write("ir\\/x.wav", Bytes{'n', 'o', 't', ' ', 'r', 'e', 'a', 'd'});
  dir.Write("ir\\x.wav", vtest::WavFile(16, 1, 44100, {0.5}));
  Load(1, "ir\\x.wav");
  const Bins got = SlotBins(0);
  EXPECT_EQ(chdir(cwd), 0);
  EXPECT_EQ(plug->Folder(0), "ir\\");
  EXPECT_EQ(plug->FileName(0), "x.wav");
  EXPECT_EQ(plug->Text(TextLine::Folder, 0), ".../ir\\");
  EXPECT_EQ(got.nyquist, 1.0);
}

TEST_F(ReadFileTest, LongNamesAndFoldersAreKeptAndSavedWhole)
{
  // A 200-character file name in a folder of more than 1100 characters.
  std::string sub;
  for (int i = 0; i < 11; ++i)
    sub += std::string(99, static_cast<char>('a' + i)) + "/";
  const std::string name = std::string(196, 'n') + ".wav";
  const std::string path = dir.Write(sub + name, vtest::WavFile(16, 1, 44100, {0.5}));
  ASSERT_GT(path.size(), 1300u);

  // Chosen as a host or the dialog chooses it.
  plug->HostChooseFile(kFileSelector2, path);
  EXPECT_EQ(plug->Folder(1), dir.Path() + "/" + sub);
  EXPECT_EQ(plug->FileName(1), name);
  EXPECT_EQ(plug->SelectedFile(1), path);
  EXPECT_EQ(plug->FileList(1), std::vector<std::string>{name});
  EXPECT_EQ(SlotBins(1).nyquist, 1.0);
  // Shown shortened: the editor's line holds 63 characters.
  EXPECT_EQ(plug->Text(TextLine::FileName, 1), std::string(60, 'n') + "...");
  // Every folder name is longer than 47 characters, so the start moves past them all.
  EXPECT_EQ(plug->Text(TextLine::Folder, 1), ".../");

  // The state saves the whole path as the slot's string, and a restore finds the file again.
  ByteChunk chunk;
  plug->HostGetState(&chunk);
  std::string saved[2];
  int pos = chunk.GetStr(&saved[0], 0);
  ASSERT_GT(pos, 0);
  chunk.GetStr(&saved[1], pos);
  EXPECT_TRUE(saved[0].empty());
  EXPECT_EQ(saved[1], path);
  std::unique_ptr<Vorlane> restored(MakePlug());
  restored->HostSetSampleRate(44100.0);
  ASSERT_NE(restored->HostSetState(&chunk), 0);
  EXPECT_EQ(restored->FileName(1), name);
  EXPECT_EQ(restored->Text(TextLine::FileName, 1), plug->Text(TextLine::FileName, 1));

  // A 63-character name is short enough to be shown as it is.
  const std::string name63 = std::string(59, 'm') + ".wav";
  Load(3, dir.Write(name63, vtest::WavFile(16, 1, 44100, {0.5})));
  EXPECT_EQ(plug->Text(TextLine::FileName, 2), name63);
}

} // namespace
