// One processor driven from five threads at once, as a host drives it. The render thread renders
// without pause through HostProcess while four control threads work on the same processor: one
// chooses files for the slots, steps through their folders and toggles the links; one changes
// Latency and the stream rate; one saves and restores state and class info (and restores the
// same states into a second instance beside it); and an editor thread attaches an editor, draws
// it and clicks through it. The render thread must never take a lock and must always hear
// finite audio. When every thread has stopped, the processor, its engine and its editor must
// agree, and its state must restore into the processor itself and into a fresh instance alike,
// as the same bytes.
//
// Built with -DVORLANE_TSAN=ON this is the race detector's test (ctest -L tsan). Every thread's
// work is bounded by counts, never by the clock, so a slow machine does the same work.

#include "editor/EditorLayout.h"
#include "framework/IControl.h"
#include "framework/IGraphics.h"
#include "framework/IMutex.h"
#include "shell/Vorlane.h"
#include "support/EngineExpect.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kFrames = 64;
constexpr int kControlThreads = 4;
// The render thread stops at this many buffers even if the control threads are still busy.
constexpr long kMaxBuffers = 200000;
constexpr double kRates[] = {44100.0, 48000.0, 96000.0};

// What the processor tells its host, from whichever control thread caused it.
class CountingHost : public IHostCallbacks
{
public:
  void InformHostOfParamChange(int, double) override { ++mChanges; }
  void BeginInformHostOfParamChange(int) override { ++mGesturesBegun; }
  void EndInformHostOfParamChange(int) override { ++mGesturesEnded; }
  void LatencyChanged(int samples) override
  {
    mLastLatency = samples;
    ++mLatencyChanges;
  }

  std::atomic<int> mChanges{0};
  std::atomic<int> mGesturesBegun{0};
  std::atomic<int> mGesturesEnded{0};
  std::atomic<int> mLastLatency{0};
  std::atomic<int> mLatencyChanges{0};
};

// Two folders of IRs, so that Next and Previous have neighbours and a link can pair files from
// different folders: example cabinets copied as they ship, and files sox writes at other rates
// and widths.
struct IRFolders
{
  vtest::TempDir dir;
  std::vector<std::string> files;
};

void MakeIRFolders(IRFolders* f)
{
  const std::string examples = std::string(VORLANE_SOURCE_DIR) + "/examples/ir/";
  for (const char* name : {"closed-4x12-44k-16bit.wav", "open-2x12-48k-24bit.wav",
                           "small-1x8-44k-float.wav"})
  {
    const vtest::Bytes bytes = vtest::ReadFileBytes(examples + name);
    ASSERT_FALSE(bytes.empty()) << examples << name;
    f->files.push_back(f->dir.Write(std::string("cabs/") + name, bytes));
  }
  f->dir.MakeDir("rooms");
  const std::string sweep = f->dir.File("rooms/sweep-48k-24bit.wav");
  ASSERT_TRUE(vtest::RunSox({"-n", "-r", "48000", "-b", "24", sweep, "synth", "0.02", "sine",
                             "200:4000", "fade", "q", "0", "0.02", "0.015"}));
  f->files.push_back(sweep);
  const std::string square = f->dir.File("rooms/square-96k-stereo.wav");
  ASSERT_TRUE(vtest::RunSox({"-n", "-r", "96000", "-c", "2", "-b", "16", square, "synth", "0.01",
                             "square", "300", "fade", "q", "0", "0.01", "0.01"}));
  f->files.push_back(square);
}

// ---- The editor's gestures, in editor pixels ---------------------------------------------------

IRECT RectOf(IGraphics* gui, int paramIdx)
{
  const IControl* c = gui->FindControlForParam(paramIdx);
  return c ? c->GetRECT() : IRECT();
}

void Click(IGraphics* gui, int paramIdx)
{
  const IRECT r = RectOf(gui, paramIdx);
  const int x = (r.L + r.R) / 2, y = (r.T + r.B) / 2;
  gui->OnMouseDown(x, y, IMouseMod(true, false));
  gui->OnMouseUp(x, y, IMouseMod(true, false));
}

void DoubleClick(IGraphics* gui, int paramIdx)
{
  const IRECT r = RectOf(gui, paramIdx);
  const int x = (r.L + r.R) / 2, y = (r.T + r.B) / 2;
  const IMouseMod left(true, false);
  gui->OnMouseDown(x, y, left);
  gui->OnMouseUp(x, y, left);
  gui->OnMouseDblClick(x, y, left);
  gui->OnMouseUp(x, y, left);
}

void Drag(IGraphics* gui, int paramIdx, int dy)
{
  const IRECT r = RectOf(gui, paramIdx);
  const int x = (r.L + r.R) / 2, y = (r.T + r.B) / 2;
  const IMouseMod left(true, false);
  gui->OnMouseDown(x, y, left);
  gui->OnMouseDrag(x, y + dy / 2, left);
  gui->OnMouseDrag(x, y + dy, left);
  gui->OnMouseUp(x, y + dy, left);
}

// A press on the value strip under a knob that shows its value opens the value prompt.
void PressValueStrip(IGraphics* gui, int paramIdx)
{
  const IRECT r = RectOf(gui, paramIdx);
  const int x = (r.L + r.R) / 2, y = r.B - 4;
  gui->OnMouseDown(x, y, IMouseMod(true, false));
  gui->OnMouseUp(x, y, IMouseMod(true, false));
}

void Wheel(IGraphics* gui, int paramIdx, int d)
{
  const IRECT r = RectOf(gui, paramIdx);
  gui->OnMouseWheel((r.L + r.R) / 2, (r.T + r.B) / 2, IMouseMod(), d);
}

template <size_t N>
int Pick(std::mt19937& rng, const int (&choices)[N])
{
  return choices[rng() % N];
}

// ---- Checks ----------------------------------------------------------------------------------

bool AllFinite(const std::vector<double>& a, const std::vector<double>& b, int n)
{
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(a[static_cast<size_t>(i)]) || !std::isfinite(b[static_cast<size_t>(i)]))
      return false;
  return true;
}

void ExpectSameSettings(const EngineSettings& a, const EngineSettings& b, const char* what)
{
  SCOPED_TRACE(what);
  vtest::ExpectSameSettings(a, b);
}

std::vector<uint8_t> SaveState(Vorlane& plug)
{
  ByteChunk chunk;
  plug.HostGetState(&chunk);
  return chunk.Bytes();
}

int RestoreState(Vorlane& plug, const std::vector<uint8_t>& bytes)
{
  ByteChunk chunk(bytes.data(), static_cast<int>(bytes.size()));
  return plug.HostSetState(&chunk);
}

TEST(Concurrency, RenderThreadRunsLockFreeBesideFourControlThreads)
{
  IRFolders irs;
  MakeIRFolders(&irs);
  if (HasFatalFailure())
    return;
  const std::vector<std::string>& files = irs.files;

  CountingHost host;
  std::unique_ptr<Vorlane> plug(MakePlug());
  plug->SetHostCallbacks(&host);
  plug->HostSetSampleRate(44100.0);
  plug->HostInitialize();
  // Something to hear from the first buffer on.
  plug->HostChooseFile(kFileSelector1, files[0]);
  plug->HostChooseFile(kFileSelector4, files[3]);

  std::atomic<bool> rendering{false};
  std::atomic<int> finished{0};
  auto waitForRender = [&] {
    while (!rendering.load())
      std::this_thread::yield();
  };

  // ---- Render thread ----
  long buffers = 0;
  long renderLockEntries = -1;
  int badBlocks = 0;
  int badLatencies = 0;
  std::thread render([&] {
    std::vector<double> inL(kFrames), inR(kFrames), outL(kFrames), outR(kFrames);
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> noise(-0.5, 0.5);
    const long entriesBefore = IMutex::EntriesOnThisThread();
    for (; buffers < kMaxBuffers && finished.load() < kControlThreads; ++buffers)
    {
      // Mostly whole blocks; now and then a short buffer that ends inside a block, and now and
      // then in place, as hosts do.
      const int n = buffers % 7 == 3 ? 37 : kFrames;
      const bool inPlace = buffers % 5 == 1;
      for (int i = 0; i < n; ++i)
      {
        inL[static_cast<size_t>(i)] = noise(rng);
        inR[static_cast<size_t>(i)] = noise(rng);
      }
      double* in[2] = {inL.data(), inR.data()};
      double* out[2] = {outL.data(), outR.data()};
      plug->HostProcess(in, inPlace ? in : out, n);
      if (!(inPlace ? AllFinite(inL, inR, n) : AllFinite(outL, outR, n)))
        ++badBlocks;
      // Hosts read the reported latency on their own threads, without the processor's lock.
      const int latency = plug->GetLatency();
      if (latency != 65 && latency != 129 && latency != 257 && latency != 513)
        ++badLatencies;
      rendering.store(true);
    }
    renderLockEntries = IMutex::EntriesOnThisThread() - entriesBefore;
  });

  // ---- (1) Files: choose, step, link ----
  std::thread filesThread([&] {
    waitForRender();
    std::mt19937 rng(11);
    for (int step = 0; step < 100; ++step)
    {
      const int s = static_cast<int>(rng() % kNumSlots);
      switch (rng() % 8)
      {
        case 0:
        case 1: plug->HostChooseFile(kFileSelector1 + s, files[rng() % files.size()]); break;
        case 2: plug->HostChooseFile(kFileSelector1 + s, ""); break; // a cancelled dialog
        case 3:
        case 4:
          plug->HostSetParameter(kNext1 + s, 1.0);
          plug->HostSetParameter(kNext1 + s, 0.0);
          break;
        case 5:
          plug->HostSetParameter(kPrevious1 + s, 1.0);
          plug->HostSetParameter(kPrevious1 + s, 0.0);
          break;
        default: plug->HostSetParameter(kLink12 + s % kNumLinks, rng() % 2 ? 1.0 : 0.0); break;
      }
    }
    ++finished;
  });

  // ---- (2) Latency, rate, host bypass ----
  std::thread rateThread([&] {
    waitForRender();
    std::mt19937 rng(12);
    for (int step = 0; step < 32; ++step)
    {
      switch (rng() % 5)
      {
        case 0:
        case 1: plug->HostSetParameter(kLatency, static_cast<double>(rng() % 4)); break;
        case 2:
        case 3: plug->HostSetSampleRate(kRates[rng() % 3]); break;
        default: plug->HostSetBypassed(rng() % 2 == 0); break;
      }
    }
    plug->HostSetBypassed(false);
    ++finished;
  });

  // ---- (3) State and class info, and a second instance restored beside the first ----
  int restores = 0;
  int refusedRestores = 0;
  std::thread stateThread([&] {
    // A project with two instances restores them side by side with the first one's render
    // thread; the second one's editor draws from the same image and font caches.
    std::unique_ptr<Vorlane> copy(MakePlug());
    copy->HostSetSampleRate(48000.0);
    copy->HostInitialize();
    IGraphics* copyGui = BuildEditor(copy.get());
    copy->AttachGraphics(copyGui);
    waitForRender();
    std::mt19937 rng(13);
    for (int step = 0; step < 32; ++step)
    {
      if (step % 16 == 0)
        copyGui->DrawAll();
      const int s = static_cast<int>(rng() % kNumSlots);
      switch (rng() % 4)
      {
        case 0:
        {
          const std::vector<uint8_t> saved = SaveState(*plug);
          restores += 2;
          if (RestoreState(*plug, saved) <= 0)
            ++refusedRestores;
          if (RestoreState(*copy, saved) <= 0)
            ++refusedRestores;
          break;
        }
        case 1:
        {
          const ClassInfo info = plug->HostGetClassInfo();
          restores += 2;
          if (plug->HostSetClassInfo(info) != 0)
            ++refusedRestores;
          if (copy->HostSetClassInfo(info) != 0)
            ++refusedRestores;
          break;
        }
        default:
        {
          constexpr int kFamilies[] = {kHPF1, kLPF1, kDelay1, kVolume1, kPan1, kSolo1};
          plug->HostSetParameter(Pick(rng, kFamilies) + s, static_cast<double>(rng() % 101) / 100.0);
          break;
        }
      }
    }
    ++finished;
  });

  // ---- (4) Editor: attach, draw, click ----
  IGraphics* gui = nullptr;
  int dialogs = 0;
  int prompts = 0;
  int missingControls = 0;
  std::thread editor([&] {
    std::mt19937 rng(14);
    waitForRender();
    gui = BuildEditor(plug.get());
    // The hooks run on this thread only, with the processor mutex let go.
    gui->mFileDialogHook = [&](const std::string&, const std::string&, std::string* path) {
      ++dialogs;
      if (dialogs % 5 == 0)
        return false; // cancelled
      *path = files[static_cast<size_t>(dialogs) % files.size()];
      return true;
    };
    gui->mPromptHook = [&](const IRECT&, const IText&, const std::string&, int, const std::string&,
                           std::string* typed) {
      ++prompts;
      *typed = std::to_string(prompts % 100 / 100.0);
      return true;
    };
    plug->AttachGraphics(gui);
    for (int p = 0; p < kNumParams; ++p)
      if (!gui->FindControlForParam(p))
        ++missingControls;

    constexpr int kKnobs[] = {kVolume1, kPan1, kHPF1, kLPF1, kDelay1};
    constexpr int kSwitches[] = {kBypass1, kPhase1, kChannel1, kSolo1};
    for (int step = 0; step < 240; ++step)
    {
      // A full redraw is by far the slowest gesture under the race detector: a few suffice.
      if (step % 60 == 0)
        gui->DrawAll();
      const int s = static_cast<int>(rng() % kNumSlots);
      switch (rng() % 12)
      {
        case 0:
        case 1: Click(gui, kFileSelector1 + s); break;
        case 2: Click(gui, kNext1 + s); break;
        case 3: Click(gui, kPrevious1 + s); break;
        case 4: Click(gui, kLink12 + s % kNumLinks); break;
        case 5:
        case 6: Click(gui, Pick(rng, kSwitches) + s); break;
        case 7: Drag(gui, Pick(rng, kKnobs) + s, static_cast<int>(rng() % 41) - 20); break;
        case 8: DoubleClick(gui, Pick(rng, kKnobs) + s); break;
        case 9: Wheel(gui, Pick(rng, kKnobs) + s, static_cast<int>(rng() % 7) - 3); break;
        case 10:
          if (rng() % 4 == 0)
            PressValueStrip(gui, kOutput);
          else
            PressValueStrip(gui, kVolume1 + s);
          break;
        default:
        {
          constexpr int kGlobal[] = {kLatency, kGlobalBypass, kOutput};
          const int p = Pick(rng, kGlobal);
          if (p == kOutput)
            Drag(gui, p, static_cast<int>(rng() % 21) - 10);
          else
            Click(gui, p);
          break;
        }
      }
    }
    gui->DrawAll();
    ++finished;
  });

  filesThread.join();
  rateThread.join();
  stateThread.join();
  editor.join();
  render.join();

  // ---- What the threads saw ----
  EXPECT_GT(buffers, 0);
  EXPECT_EQ(renderLockEntries, 0) << "the render thread entered a lock over " << buffers
                                  << " buffers";
  EXPECT_EQ(badBlocks, 0) << "of " << buffers << " buffers";
  EXPECT_EQ(badLatencies, 0);
  EXPECT_EQ(refusedRestores, 0) << "of " << restores << " restores";
  EXPECT_EQ(missingControls, 0);
  EXPECT_GT(dialogs, 0);
  EXPECT_GT(prompts, 0);
  EXPECT_GT(host.mChanges.load(), 0);
  // Every press the editor began it also ended, whatever ran in between.
  EXPECT_GT(host.mGesturesBegun.load(), 0);
  EXPECT_EQ(host.mGesturesBegun.load(), host.mGesturesEnded.load());
  EXPECT_GT(host.mLatencyChanges.load(), 0);
  EXPECT_EQ(host.mLastLatency.load(), plug->GetLatency());

  // ---- One more render call takes what the control threads left staged ----
  plug->HostWaitForPendingLoads();
  {
    std::vector<double> inL(kFrames), inR(kFrames), outL(kFrames), outR(kFrames);
    for (int i = 0; i < kFrames; ++i)
    {
      inL[static_cast<size_t>(i)] = std::sin(0.1 * i);
      inR[static_cast<size_t>(i)] = std::cos(0.07 * i);
    }
    double* in[2] = {inL.data(), inR.data()};
    double* out[2] = {outL.data(), outR.data()};
    const long entries = IMutex::EntriesOnThisThread();
    plug->HostProcess(in, out, kFrames);
    EXPECT_EQ(IMutex::EntriesOnThisThread(), entries);
    EXPECT_TRUE(AllFinite(outL, outR, kFrames));
  }
  const Engine& engine = plug->GetEngine();
  ExpectSameSettings(engine.Settings(), plug->Settings(), "running against staged");
  const EngineLayout& layout = plug->Layout();
  EXPECT_EQ(engine.Buffers().layout.fftSize, layout.fftSize);
  EXPECT_EQ(engine.Buffers().layout.blockSize, layout.blockSize);
  EXPECT_EQ(engine.Buffers().n, layout.fftSize);
  EXPECT_EQ(engine.Buffers().m, layout.blockSize);
  EXPECT_EQ(static_cast<double>(layout.blockSize), plug->LatencySamples());
  EXPECT_EQ(plug->GetLatency(), layout.blockSize + 1);
  EXPECT_EQ(layout.fftSize, plug->EngineRate() > 50000.0 ? 4096 : 2048);
  EXPECT_EQ(plug->EngineRate(), static_cast<double>(static_cast<float>(plug->GetSampleRate())));
  for (int s = 0; s < kNumSlots; ++s)
  {
    SCOPED_TRACE("slot " + std::to_string(s + 1) + " " + plug->SelectedFile(s));
    const IRSpectrum* ir = engine.GetSlot(s).ir;
    if (ir)
    {
      EXPECT_EQ(ir->FFTSize(), layout.fftSize);
      EXPECT_EQ(ir->Epoch(), engine.Epoch());
    }
    // Only loadable files were ever chosen, so a slot that names one plays it.
    if (std::find(files.begin(), files.end(), plug->SelectedFile(s)) != files.end())
    {
      EXPECT_NE(ir, nullptr);
    }
  }

  // ---- The editor shows what the processor holds ----
  ASSERT_EQ(plug->GetGUI(), gui);
  for (int i = 0; i < gui->NControls(); ++i)
  {
    const IControl* c = gui->GetControl(i);
    if (c->ParamIdx() < 0)
      continue;
    EXPECT_EQ(c->GetValue(), plug->GetControlValue(c->ParamIdx())) << "parameter " << c->ParamIdx();
  }
  for (int l = 0; l <= static_cast<int>(TextLine::Latency); ++l)
  {
    const TextLine line = static_cast<TextLine>(l);
    for (int s = 0; s < (l < kSlotTextLines ? kNumSlots : 1); ++s)
    {
      const IControl* found = nullptr;
      for (int i = 0; i < gui->NControls() && !found; ++i)
        if (const auto* t = dynamic_cast<const ITextControl*>(gui->GetControl(i)))
          if (t->TextId() == TextId(line, s))
            found = t;
      ASSERT_NE(found, nullptr) << "text " << TextId(line, s);
      EXPECT_EQ(static_cast<const ITextControl*>(found)->GetTextForPlug(), plug->Text(line, s))
        << "text " << TextId(line, s);
    }
  }

  // ---- The state: a restore into the worn processor and into a fresh one give the same ----
  // A state saved while Next or Previous was held replays the press, so every restore of it
  // steps again; the state thread may have restored one such state last. The host lets go of
  // them first.
  for (int s = 0; s < kNumSlots; ++s)
  {
    plug->HostSetParameter(kNext1 + s, 0.0);
    plug->HostSetParameter(kPrevious1 + s, 0.0);
  }
  // A replay also switches on every slot that has a file and re-runs the links, so the state a
  // random run leaves is not yet one a restore gives back; restored once, it is, wherever it
  // goes.
  const std::vector<uint8_t> left = SaveState(*plug);
  ASSERT_GT(RestoreState(*plug, left), 0);
  const std::vector<uint8_t> settled = SaveState(*plug);
  std::unique_ptr<Vorlane> fresh(MakePlug());
  fresh->HostSetSampleRate(plug->GetSampleRate());
  fresh->HostInitialize();
  ASSERT_GT(RestoreState(*fresh, left), 0);
  EXPECT_EQ(SaveState(*fresh), settled);
  std::unique_ptr<Vorlane> again(MakePlug());
  again->HostSetSampleRate(plug->GetSampleRate());
  again->HostInitialize();
  ASSERT_GT(RestoreState(*again, settled), 0);
  EXPECT_EQ(SaveState(*again), settled);
  ExpectSameSettings(fresh->Settings(), plug->Settings(), "fresh against worn");
  EXPECT_EQ(fresh->LatencySamples(), plug->LatencySamples());
  for (int s = 0; s < kNumSlots; ++s)
  {
    SCOPED_TRACE("slot " + std::to_string(s + 1));
    EXPECT_EQ(fresh->SelectedFile(s), plug->SelectedFile(s));
    EXPECT_EQ(fresh->Folder(s), plug->Folder(s));
    EXPECT_EQ(fresh->FileName(s), plug->FileName(s));
    // A slot without a file keeps the listing of the folder it had, which no state holds.
    if (!plug->Folder(s).empty())
    {
      EXPECT_EQ(fresh->FileList(s), plug->FileList(s));
      EXPECT_EQ(fresh->FileIndex(s), plug->FileIndex(s));
    }
  }
  for (int l = 0; l <= static_cast<int>(TextLine::Latency); ++l)
  {
    const TextLine line = static_cast<TextLine>(l);
    for (int s = 0; s < (l < kSlotTextLines ? kNumSlots : 1); ++s)
    {
      // A cancelled dialog empties the folder but keeps the listing, and a step then names a
      // bare file that is not found: the slot's lines go on showing its last file, which no
      // state holds.
      if ((line == TextLine::FileName || line == TextLine::Folder) && plug->Folder(s).empty())
        continue;
      EXPECT_EQ(fresh->Text(line, s), plug->Text(line, s)) << "text " << TextId(line, s);
    }
  }
}

} // namespace
