// One processor driven from three threads at once, as a host drives it: the render thread
// processes blocks, the editor thread clicks, drags and steps through files, and a host thread
// saves and restores state and changes the Latency setting. Built with -DVORLANE_TSAN=ON this is
// the race detector's test; in a normal build it still checks that nothing crashes, every block
// stays finite and every saved chunk restores.

#include "editor/IKnobMultiControlText.h"
#include "shell/Vorlane.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Counts what the host hears; the processor calls it from whichever thread changed a value.
class CountingHost : public IHostCallbacks
{
public:
  void InformHostOfParamChange(int, double) override { ++mChanges; }
  std::atomic<int> mChanges{0};
};

void Click(IGraphics* gui, const IRECT& r)
{
  const int x = (r.L + r.R) / 2;
  const int y = (r.T + r.B) / 2;
  gui->OnMouseDown(x, y, IMouseMod(true, false));
  gui->OnMouseUp(x, y, IMouseMod(true, false));
}

void ClickParam(IGraphics* gui, int paramIdx)
{
  if (IControl* c = gui->FindControlForParam(paramIdx))
    Click(gui, c->GetRECT());
}

void Drag(IGraphics* gui, const IRECT& r, int dy)
{
  const int x = (r.L + r.R) / 2;
  const int y = (r.T + r.B) / 2;
  gui->OnMouseDown(x, y, IMouseMod(true, false));
  gui->OnMouseDrag(x, y + dy, IMouseMod(true, false));
  gui->OnMouseUp(x, y + dy, IMouseMod(true, false));
}

TEST(Concurrency, RenderEditorAndHostThreadsShareOneProcessor)
{
  vtest::TempDir dir;
  std::vector<std::string> files;
  for (int f = 0; f < 3; ++f)
  {
    std::vector<double> ir(200, 0.0);
    ir[static_cast<size_t>(f * 7)] = 0.75;
    ir[static_cast<size_t>(f * 7 + 20)] = -0.25;
    files.push_back(dir.Write("ir" + std::to_string(f) + ".wav", vtest::WavFile(16, 1, 44100, ir)));
  }

  CountingHost host;
  std::unique_ptr<Vorlane> plug(MakePlug());
  plug->SetHostCallbacks(&host);
  plug->HostSetSampleRate(44100.0);
  plug->HostInitialize();
  IGraphics* gui = plug->GetGUI();
  int dialogs = 0; // the dialog runs on the editor thread only
  gui->mFileDialogHook = [&](const std::string&, const std::string&, std::string* path) {
    *path = files[static_cast<size_t>(dialogs++ % 3)];
    return true;
  };

  std::atomic<int> badBlocks{0};
  std::atomic<int> badLatencies{0};
  std::atomic<int> refusedRestores{0};
  std::atomic<int> restores{0};
  std::atomic<bool> stop{false};

  std::thread render([&] {
    constexpr int kFrames = 96;
    std::vector<double> inL(kFrames), inR(kFrames), outL(kFrames), outR(kFrames);
    double* in[2] = {inL.data(), inR.data()};
    double* out[2] = {outL.data(), outR.data()};
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> noise(-0.5, 0.5);
    while (!stop)
    {
      for (int i = 0; i < kFrames; ++i)
      {
        inL[static_cast<size_t>(i)] = noise(rng);
        inR[static_cast<size_t>(i)] = noise(rng);
      }
      plug->HostProcess(in, out, kFrames);
      // Hosts read the reported latency on their own threads, without the processor's lock.
      const int latency = plug->GetLatency();
      if (latency != 65 && latency != 129 && latency != 257 && latency != 513)
        ++badLatencies;
      for (int i = 0; i < kFrames; ++i)
        if (!std::isfinite(outL[static_cast<size_t>(i)]) || !std::isfinite(outR[static_cast<size_t>(i)]))
        {
          ++badBlocks;
          break;
        }
    }
  });

  std::thread editor([&] {
    std::mt19937 rng(2);
    for (int step = 0; step < 400; ++step)
    {
      const int s = static_cast<int>(rng() % kNumSlots);
      switch (rng() % 9)
      {
        case 0: Click(gui, plug->mFileSelector[s]->GetRECT()); break;
        case 1: ClickParam(gui, kNext1 + s); break;
        case 2: ClickParam(gui, kPrevious1 + s); break;
        case 3: ClickParam(gui, kLink12 + s % kNumLinks); break;
        case 4: Drag(gui, plug->mVolumeKnob[s]->GetRECT(), static_cast<int>(rng() % 41) - 20); break;
        case 5: Drag(gui, plug->mPanKnob[s]->GetRECT(), static_cast<int>(rng() % 41) - 20); break;
        case 6: ClickParam(gui, (rng() % 2 ? kBypass1 : kChannel1) + s); break;
        case 7:
          plug->SetParameterFromGUI((rng() % 2 ? kSolo1 : kDelay1) + s,
                                    static_cast<double>(rng() % 101) / 100.0);
          break;
        case 8: gui->DrawAll(); break;
      }
    }
  });

  std::thread hostThread([&] {
    std::mt19937 rng(3);
    // A second instance that only this thread uses: a project with two instances restores them
    // side by side with the first one's render thread.
    std::unique_ptr<Vorlane> copy(MakePlug());
    copy->HostInitialize();
    for (int step = 0; step < 120; ++step)
    {
      switch (rng() % 4)
      {
        case 0:
        {
          ByteChunk chunk;
          plug->HostGetState(&chunk);
          ++restores;
          if (plug->HostSetState(&chunk) <= 0)
            ++refusedRestores;
          ByteChunk again(chunk.GetBytes(), chunk.Size());
          if (copy->HostSetState(&again) <= 0)
            ++refusedRestores;
          break;
        }
        case 1:
        {
          const ClassInfo info = plug->HostGetClassInfo();
          ++restores;
          if (plug->HostSetClassInfo(info) != 0)
            ++refusedRestores;
          break;
        }
        case 2: plug->HostSetParameter(kLatency, static_cast<double>(rng() % 4)); break;
        case 3:
          plug->HostSetParameter(kHPF1 + static_cast<int>(rng() % kNumSlots),
                                 static_cast<double>(rng() % 101) / 100.0);
          break;
      }
    }
  });

  editor.join();
  hostThread.join();
  stop = true;
  render.join();

  EXPECT_EQ(badBlocks.load(), 0);
  EXPECT_EQ(badLatencies.load(), 0);
  EXPECT_EQ(refusedRestores.load(), 0) << "of " << restores.load() << " restores";
  EXPECT_GT(dialogs, 0);
  EXPECT_GT(host.mChanges.load(), 0);

  // What the threads left behind is still a state that a new instance accepts.
  ByteChunk finalState;
  plug->HostGetState(&finalState);
  std::unique_ptr<Vorlane> fresh(MakePlug());
  fresh->HostInitialize();
  ByteChunk restoreMe(finalState.GetBytes(), finalState.Size());
  EXPECT_GT(fresh->HostSetState(&restoreMe), 0);
}

} // namespace
