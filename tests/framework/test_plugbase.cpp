// The framework's processor side: class-info restores, the host entry points, the control values
// it keeps with or without an editor, attaching and closing editors, and the mutex.

#include "framework/IGraphics.h"
#include "framework/IPlugAU.h"
#include "support/HostLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int32_t kSub = FourCC("TEST");
constexpr int32_t kMfr = FourCC("Mfrx");

// A processor with four parameters whose state is one double per parameter; a chunk whose
// first byte is 0xEE is refused. It notes what the framework calls, and under which lock.
class TestPlug : public IPlugAU
{
public:
  enum { kSteps, kLevel, kSwitch, kFile, kNum };

  TestPlug()
    : IPlugAU(IPlugInstanceInfo{}, kNum, "1-2 2-2", 10, "Test", "", "Maker", 0x10000, kSub, kMfr,
              64, true)
  {
    GetParam(kSteps)->InitInt("Steps", 0, 0, 3);
    GetParam(kLevel)->InitDouble("Level", 0.5, 0.0, 1.0, 0.01);
    GetParam(kSwitch)->InitBool("Switch", false);
    GetParam(kFile)->InitBool("File", false);
    InitializeControlValues();
  }

  void OnParamChange(int idx) override
  {
    changes.push_back(idx);
    depthSeen.push_back(Mutex().Depth());
    events.push_back("change " + std::to_string(idx));
    if (idx == kSteps && nestOnStep)
      SetParameterFromGUI(kLevel, 0.25);
  }

  void OnSampleRateChange() override
  {
    ratesSeen.push_back(GetSampleRate());
    heldForRate = heldForRate && Mutex().HeldByCurrentThread();
  }

  void OnFileChosen(int idx, const std::string& path) override
  {
    heldForFile = heldForFile && Mutex().HeldByCurrentThread();
    events.push_back("file " + std::to_string(idx) + " " + path);
  }

  void OnGUIOpen() override
  {
    // What the editor's level control holds when the processor hears of the editor.
    IControl* c = GetGUI() ? GetGUI()->FindControlForParam(kLevel) : nullptr;
    levelAtOpen.push_back(c ? c->GetValue() : -1.0);
  }

  int UnserializeState(ByteChunk* chunk, int pos) override
  {
    ++restores;
    if (chunk->Size() > 0 && chunk->GetBytes()[0] == 0xEE)
      return 0;
    return IPlugAU::UnserializeState(chunk, pos);
  }

  std::vector<int> changes;
  std::vector<int> depthSeen;
  std::vector<std::string> events;
  std::vector<double> ratesSeen;
  std::vector<double> levelAtOpen;
  bool heldForRate = true;
  bool heldForFile = true;
  int restores = 0;
  bool nestOnStep = false;
};

// An editor of plain controls, one per parameter of TestPlug, stacked 10 pixels apart.
IGraphics* SmallEditor(IEditorDelegate* delegate, IControl** controls = nullptr)
{
  auto* gui = new IGraphics(delegate, 20, 10 * TestPlug::kNum);
  for (int i = 0; i < TestPlug::kNum; ++i)
  {
    IControl* c = i == TestPlug::kFile
                    ? new IFileSelectorControl(delegate, IRECT(0, 10 * i, 20, 10 * i + 10), i,
                                               IBitmap(), IFileSelectorControl::kFileOpen)
                    : new IControl(delegate, IRECT(0, 10 * i, 20, 10 * i + 10), i);
    gui->AttachControl(c);
    if (controls)
      controls[i] = c;
  }
  return gui;
}

ClassInfo ValidInfo(TestPlug& plug)
{
  return plug.HostGetClassInfo();
}

TEST(ClassInfo, SaveCarriesTheComponentCodesAndTheChunk)
{
  TestPlug plug;
  const ClassInfo info = plug.HostGetClassInfo();
  EXPECT_EQ(*info.version, 0x10000);
  EXPECT_EQ(*info.type, FourCC("aufx"));
  EXPECT_EQ(*info.subtype, kSub);
  EXPECT_EQ(*info.manufacturer, kMfr);
  EXPECT_EQ(*info.name, "");
  ASSERT_TRUE(info.data);
  EXPECT_EQ(info.data->size(), size_t{TestPlug::kNum} * 8u);
}

TEST(ClassInfo, RestoreRefusesMissingKeysAndForeignComponentsWithoutTouchingTheState)
{
  struct Case
  {
    const char* what;
    void (*damage)(ClassInfo&);
  };
  const Case cases[] = {
    {"no version", [](ClassInfo& i) { i.version.reset(); }},
    {"no type", [](ClassInfo& i) { i.type.reset(); }},
    {"no subtype", [](ClassInfo& i) { i.subtype.reset(); }},
    {"no manufacturer", [](ClassInfo& i) { i.manufacturer.reset(); }},
    {"no name", [](ClassInfo& i) { i.name.reset(); }},
    {"no data", [](ClassInfo& i) { i.data.reset(); }},
    {"another type", [](ClassInfo& i) { i.type = FourCC("aumu"); }},
    {"another subtype", [](ClassInfo& i) { i.subtype = FourCC("XXXX"); }},
    {"another manufacturer", [](ClassInfo& i) { i.manufacturer = FourCC("Othr"); }},
    {"a refused chunk", [](ClassInfo& i) { i.data->at(0) = 0xEE; }},
  };
  for (const Case& c : cases)
  {
    TestPlug source;
    source.GetParam(1)->Set(0.9);
    ClassInfo info = ValidInfo(source);
    c.damage(info);

    TestPlug target;
    EXPECT_EQ(target.HostSetClassInfo(info), kAudioUnitErr_InvalidPropertyValue) << c.what;
    EXPECT_EQ(target.GetParam(1)->Value(), 0.5) << c.what;
  }
}

TEST(ClassInfo, RestoreAppliesTheChunkAndIgnoresTheVersion)
{
  TestPlug source;
  source.GetParam(0)->Set(2.0);
  source.GetParam(1)->Set(0.75);
  ClassInfo info = ValidInfo(source);
  info.version = 7;

  TestPlug target;
  EXPECT_EQ(target.HostSetClassInfo(info), 0);
  EXPECT_EQ(target.restores, 1);
  EXPECT_EQ(target.GetParam(0)->Value(), 2.0);
  EXPECT_EQ(target.GetParam(1)->Value(), 0.75);
}

TEST(HostEntryPoints, AcceptedStatesMoveTheControlsRefusedOnesDoNot)
{
  for (const bool classInfo : {false, true})
    for (const bool withEditor : {false, true})
    {
      SCOPED_TRACE(std::string(classInfo ? "class info" : "raw chunk") +
                   (withEditor ? ", editor open" : ", no editor"));
      TestPlug source;
      source.GetParam(1)->Set(0.9);
      ByteChunk chunk;
      source.HostGetState(&chunk);

      TestPlug target;
      IControl* level = nullptr;
      if (withEditor)
      {
        IGraphics* gui = new IGraphics(&target, 10, 10);
        level = new IControl(&target, IRECT(0, 0, 5, 5), 1);
        gui->AttachControl(level);
        target.AttachGraphics(gui);
        ASSERT_EQ(level->GetValue(), 0.5);
      }
      target.changes.clear();

      if (classInfo)
        EXPECT_EQ(target.HostSetClassInfo(ValidInfo(source)), 0);
      else
        EXPECT_NE(target.HostSetState(&chunk), 0);
      EXPECT_EQ(target.GetControlValue(1), 0.9);
      if (level)
      {
        EXPECT_EQ(level->GetValue(), 0.9);
        EXPECT_EQ(level->GetDefaultValue(), 0.5) << "the default is the parameter's";
      }

      ByteChunk refused;
      refused.PutBytes("\xEE", 1);
      target.GetParam(1)->Set(0.2);
      EXPECT_EQ(target.HostSetState(&refused), 0);
      EXPECT_EQ(target.GetControlValue(1), 0.9);
      if (level)
      {
        EXPECT_EQ(level->GetValue(), 0.9);
      }
    }
}

TEST(HostEntryPoints, HostSetIsClampedAndGuiSetIsSteppedAndTold)
{
  TestPlug plug;
  vtest::HostLog host;
  plug.SetHostCallbacks(&host);

  plug.HostSetParameter(0, 1.5);
  EXPECT_EQ(plug.GetParam(0)->Value(), 1.5);
  plug.HostSetParameter(0, 9.0);
  EXPECT_EQ(plug.GetParam(0)->Value(), 3.0);
  EXPECT_TRUE(host.mChanges.empty()) << "the host's own sets are not echoed back";

  plug.SetParameterFromGUI(0, 0.5);
  EXPECT_EQ(plug.GetParam(0)->Value(), 2.0);
  ASSERT_EQ(host.mChanges.size(), 1u);
  EXPECT_EQ(host.mChanges[0].first, 0);
  EXPECT_EQ(plug.changes, (std::vector<int>{0, 0, 0}));

  plug.HostSetParameter(99, 1.0); // unknown index: ignored
  EXPECT_EQ(plug.changes.size(), 3u);
}

// Automation that computes a NaN, or a stream format with an infinite rate, must not reach the
// processor: every range and every buffer size is made from these numbers.
TEST(HostEntryPoints, ValuesThatAreNotNumbersAreIgnored)
{
  TestPlug plug;
  plug.HostSetParameter(1, 0.75);
  plug.changes.clear();
  plug.HostSetParameter(1, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(plug.GetParam(1)->Value(), 0.75);
  EXPECT_TRUE(plug.changes.empty());
  // Infinities are numbers: they go to the ends of the range.
  plug.HostSetParameter(1, std::numeric_limits<double>::infinity());
  EXPECT_EQ(plug.GetParam(1)->Value(), 1.0);

  plug.HostSetSampleRate(48000.0);
  for (double rate : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                      0.0, -44100.0})
  {
    plug.HostSetSampleRate(rate);
    EXPECT_EQ(plug.GetSampleRate(), 48000.0) << rate;
  }
}

TEST(HostEntryPoints, InitializeReplaysEveryParameterAndDropsUnfilledPresets)
{
  TestPlug plug;
  EXPECT_EQ(plug.NPresets(), 10);
  plug.HostInitialize();
  EXPECT_EQ(plug.changes, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(plug.NPresets(), 0);
  // Opened again (a host re-initialising), the presets stay dropped.
  plug.HostInitialize();
  EXPECT_EQ(plug.NPresets(), 0);
}

TEST(HostEntryPoints, LatencyChangesAreReportedOnce)
{
  TestPlug plug;
  vtest::HostLog host;
  plug.SetHostCallbacks(&host);
  EXPECT_EQ(plug.GetLatency(), 64);
  plug.SetReportedLatency(129);
  plug.SetReportedLatency(129);
  EXPECT_EQ(plug.GetLatency(), 129);
  EXPECT_EQ(host.mLatencies, (std::vector<int>{129}));
}

TEST(HostEntryPoints, HostBypassCopiesInputWithoutProcessing)
{
  TestPlug plug;
  plug.HostSetBypassed(true);
  std::vector<double> inL{1, 2, 3}, inR{4, 5, 6}, outL(3), outR(3);
  double* in[2] = {inL.data(), inR.data()};
  double* out[2] = {outL.data(), outR.data()};
  plug.HostProcess(in, out, 3);
  EXPECT_EQ(outL, inL);
  EXPECT_EQ(outR, inR);
}

TEST(ProcessorMutex, NestedParameterChangesReenterOnTheSameThread)
{
  TestPlug plug;
  plug.nestOnStep = true;
  plug.SetParameterFromGUI(0, 1.0);
  // The change of parameter 0 set parameter 1 from inside its own handler.
  EXPECT_EQ(plug.changes, (std::vector<int>{0, 1}));
  EXPECT_EQ(plug.depthSeen, (std::vector<int>{1, 2}));
  EXPECT_EQ(plug.GetParam(1)->Value(), 0.25);
  EXPECT_EQ(plug.Mutex().Depth(), 0);
  EXPECT_FALSE(plug.Mutex().HeldByCurrentThread());
}

TEST(ProcessorMutex, OtherThreadsWaitForTheOutermostHolder)
{
  IMutex mutex;
  std::atomic<bool> entered{false};
  mutex.Enter();
  mutex.Enter();
  std::thread other([&] {
    IMutexLock lock(mutex);
    entered = true;
  });
  mutex.Leave();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(entered) << "released the lock while still held once";
  mutex.Leave();
  other.join();
  EXPECT_TRUE(entered);
}

// The render thread must never wait for a control thread: a file load holding the mutex for
// tens of milliseconds would drop audio. HostProcess finishes while another thread holds the
// lock, and takes no lock of its own.
TEST(HostEntryPoints, HostProcessTakesNoLockWhileAControlThreadHoldsIt)
{
  TestPlug plug;
  std::promise<void> held, letGo;
  std::shared_future<void> letGoFuture = letGo.get_future().share();
  std::thread control([&] {
    IMutexLock lock(plug.Mutex());
    held.set_value();
    letGoFuture.wait();
  });
  held.get_future().wait();

  long entries = -1;
  std::vector<double> outL(4);
  auto render = std::async(std::launch::async, [&] {
    const long before = IMutex::EntriesOnThisThread();
    std::vector<double> inL{1, 2, 3, 4}, inR{5, 6, 7, 8}, outR(4);
    double* in[2] = {inL.data(), inR.data()};
    double* out[2] = {outL.data(), outR.data()};
    plug.HostProcess(in, out, 4);
    plug.HostSetBypassed(true);
    plug.HostProcess(in, out, 4);
    plug.HostSetBypassed(false);
    entries = IMutex::EntriesOnThisThread() - before;
  });
  const bool finished = render.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  letGo.set_value();
  control.join();
  render.wait();
  EXPECT_TRUE(finished) << "HostProcess waited for the control thread's lock";
  EXPECT_EQ(entries, 0);
  EXPECT_EQ(outL, (std::vector<double>{1, 2, 3, 4}));
}

TEST(HostEntryPoints, ANewRateReachesTheProcessorUnderTheMutex)
{
  TestPlug plug;
  plug.HostSetSampleRate(48000.0);
  for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()})
    plug.HostSetSampleRate(bad);
  EXPECT_EQ(plug.ratesSeen, (std::vector<double>{48000.0})) << "refused rates reach nobody";
  EXPECT_TRUE(plug.heldForRate);
  EXPECT_EQ(plug.GetMaxBlockFrames(), 0);

  // Activation gives the longest block and the rate, before audio starts; a block length that
  // is not positive keeps the one given before.
  plug.HostActivate(96000.0, 512);
  EXPECT_EQ(plug.GetMaxBlockFrames(), 512);
  EXPECT_EQ(plug.GetSampleRate(), 96000.0);
  plug.HostActivate(44100.0, 0);
  EXPECT_EQ(plug.GetMaxBlockFrames(), 512);
  EXPECT_EQ(plug.ratesSeen, (std::vector<double>{48000.0, 96000.0, 44100.0}));
  EXPECT_TRUE(plug.heldForRate);
  EXPECT_FALSE(plug.Mutex().HeldByCurrentThread());
}

TEST(HostChooseFile, TheProcessorHearsThePathFirstThenTheParameterFlips)
{
  TestPlug plug;
  vtest::HostLog host;
  plug.SetHostCallbacks(&host);

  plug.HostChooseFile(TestPlug::kFile, "/irs/room.wav");
  plug.HostChooseFile(TestPlug::kFile, ""); // a cancelled dialog flips it too
  plug.HostChooseFile(TestPlug::kFile, "/irs/hall.wav");
  EXPECT_EQ(plug.events, (std::vector<std::string>{"file 3 /irs/room.wav", "change 3", "file 3 ",
                                                   "change 3", "file 3 /irs/hall.wav", "change 3"}));
  EXPECT_EQ(host.ValuesOf(TestPlug::kFile), (std::vector<double>{1, 0, 1}));
  EXPECT_EQ(plug.GetParam(TestPlug::kFile)->Value(), 1.0);
  EXPECT_EQ(plug.GetControlValue(TestPlug::kFile), 1.0);
  EXPECT_TRUE(plug.heldForFile);

  plug.events.clear();
  plug.HostChooseFile(-1, "/x.wav");
  plug.HostChooseFile(TestPlug::kNum, "/x.wav");
  EXPECT_TRUE(plug.events.empty());
}

TEST(HostChooseFile, TheEditorsDialogGoesTheSameWayAndItsControlShowsTheFlip)
{
  TestPlug plug;
  vtest::HostLog host;
  plug.SetHostCallbacks(&host);
  IControl* controls[TestPlug::kNum] = {};
  IGraphics* gui = SmallEditor(&plug, controls);
  plug.AttachGraphics(gui);
  const int y = 10 * TestPlug::kFile + 5;

  // No dialog hook: the binding has no dialog, which counts as cancelled.
  gui->OnMouseDown(5, y, IMouseMod(true, false));
  gui->OnMouseUp(5, y, IMouseMod(true, false));
  gui->mFileDialogHook = [](const std::string&, const std::string&, std::string* path) {
    *path = "/irs/plate.wav";
    return true;
  };
  gui->OnMouseDown(5, y, IMouseMod(true, false));
  gui->OnMouseUp(5, y, IMouseMod(true, false));
  EXPECT_EQ(plug.events,
            (std::vector<std::string>{"file 3 ", "change 3", "file 3 /irs/plate.wav", "change 3"}));
  EXPECT_EQ(host.ValuesOf(TestPlug::kFile), (std::vector<double>{1, 0}));
  EXPECT_EQ(controls[TestPlug::kFile]->GetValue(), 0.0);
  plug.HostChooseFile(TestPlug::kFile, "/irs/other.wav");
  EXPECT_EQ(controls[TestPlug::kFile]->GetValue(), 1.0);
  // The press and its release are one gesture for the host.
  EXPECT_EQ(host.mGestures, (std::vector<std::pair<int, bool>>{{TestPlug::kFile, true},
                                                               {TestPlug::kFile, false},
                                                               {TestPlug::kFile, true},
                                                               {TestPlug::kFile, false}}));
}

// The processor moves controls as a user would, editor or not; an editor opened later must show
// what those moves left, so the framework keeps the values itself.
TEST(ControlValues, AreKeptWithoutAnEditorAndShownByOneAttachedLater)
{
  TestPlug plug;
  vtest::HostLog host;
  plug.SetHostCallbacks(&host);
  EXPECT_EQ(plug.GetControlValue(TestPlug::kLevel), 0.5) << "the declared value";

  plug.HostSetParameter(TestPlug::kSteps, 2.0);
  plug.SetParameterFromGUI(TestPlug::kLevel, 0.3);
  EXPECT_DOUBLE_EQ(plug.GetControlValue(TestPlug::kSteps), 2.0 / 3.0);
  EXPECT_EQ(plug.GetControlValue(TestPlug::kLevel), 0.3);

  // From the processor: the control moves, the parameter does not, nobody hears of it.
  plug.changes.clear();
  host.Clear();
  plug.SetParameterFromPlug(TestPlug::kSwitch, 1.0, false);
  plug.SetParameterFromPlug(TestPlug::kLevel, 0.8, true);
  EXPECT_EQ(plug.GetControlValue(TestPlug::kSwitch), 1.0);
  EXPECT_EQ(plug.GetControlValue(TestPlug::kLevel), 0.8);
  EXPECT_EQ(plug.GetParam(TestPlug::kSwitch)->Value(), 0.0);
  EXPECT_EQ(plug.GetParam(TestPlug::kLevel)->Value(), 0.3);
  EXPECT_TRUE(plug.changes.empty());
  EXPECT_TRUE(host.mChanges.empty());

  // Indices that name no parameter read as 0 and change nothing.
  plug.SetParameterFromPlug(TestPlug::kNum, 1.0, true);
  plug.SetParameterFromPlug(-1, 1.0, true);
  EXPECT_EQ(plug.GetControlValue(TestPlug::kNum), 0.0);
  EXPECT_EQ(plug.GetControlValue(-1), 0.0);

  IControl* controls[TestPlug::kNum] = {};
  plug.AttachGraphics(SmallEditor(&plug, controls));
  const double shown[TestPlug::kNum] = {2.0 / 3.0, 0.8, 1.0, 0.0};
  for (int i = 0; i < TestPlug::kNum; ++i)
  {
    EXPECT_DOUBLE_EQ(controls[i]->GetValue(), shown[i]) << i;
    EXPECT_EQ(controls[i]->GetDefaultValue(), plug.GetParam(i)->GetNormalized(plug.GetParam(i)->GetDefault()))
      << i;
  }
  EXPECT_EQ(plug.levelAtOpen, (std::vector<double>{0.8})) << "OnGUIOpen after the values";
  EXPECT_TRUE(plug.changes.empty()) << "attaching changes no parameter";
}

TEST(ControlValues, UserInputSendsOnlyChangesAndAPushAlwaysSends)
{
  for (const bool withEditor : {false, true})
  {
    SCOPED_TRACE(withEditor ? "editor open" : "no editor");
    TestPlug plug;
    vtest::HostLog host;
    plug.SetHostCallbacks(&host);
    IControl* controls[TestPlug::kNum] = {};
    if (withEditor)
      plug.AttachGraphics(SmallEditor(&plug, controls));

    plug.SetControlFromUserInput(TestPlug::kLevel, 0.5); // what it shows already
    EXPECT_TRUE(plug.changes.empty());
    EXPECT_TRUE(host.mChanges.empty());

    plug.SetControlFromUserInput(TestPlug::kLevel, 0.7);
    EXPECT_EQ(plug.GetParam(TestPlug::kLevel)->Value(), 0.7);
    EXPECT_EQ(plug.changes, (std::vector<int>{TestPlug::kLevel}));
    plug.PushControl(TestPlug::kLevel);
    EXPECT_EQ(host.ValuesOf(TestPlug::kLevel), (std::vector<double>{0.7, 0.7}));

    // A push sends what the control shows, even when the parameter holds something else.
    plug.SetParameterFromPlug(TestPlug::kLevel, 0.2, true);
    plug.PushControl(TestPlug::kLevel);
    EXPECT_EQ(plug.GetParam(TestPlug::kLevel)->Value(), 0.2);
    EXPECT_EQ(host.ValuesOf(TestPlug::kLevel), (std::vector<double>{0.7, 0.7, 0.2}));
    EXPECT_EQ(plug.changes.size(), 3u);
    if (withEditor)
    {
      EXPECT_EQ(controls[TestPlug::kLevel]->GetValue(), 0.2);
    }
  }
}

// A project restored before the editor is opened: the editor shows the restored values, and a
// double-click still returns to the parameter's default, not to the restored value.
TEST(Editor, AttachedAfterARestoreItsDoubleClickGoesToTheDefault)
{
  TestPlug source;
  source.GetParam(TestPlug::kLevel)->Set(0.2);
  ByteChunk chunk;
  source.HostGetState(&chunk);

  TestPlug plug;
  ASSERT_NE(plug.HostSetState(&chunk), 0);
  IControl* controls[TestPlug::kNum] = {};
  IGraphics* gui = SmallEditor(&plug, controls);
  plug.AttachGraphics(gui);
  EXPECT_EQ(controls[TestPlug::kLevel]->GetValue(), 0.2);
  EXPECT_EQ(controls[TestPlug::kLevel]->GetDefaultValue(), 0.5);
  gui->OnMouseDblClick(5, 10 * TestPlug::kLevel + 5, IMouseMod(true, false));
  gui->OnMouseUp(5, 10 * TestPlug::kLevel + 5, IMouseMod(true, false));
  EXPECT_EQ(plug.GetParam(TestPlug::kLevel)->Value(), 0.5);
  EXPECT_EQ(plug.GetControlValue(TestPlug::kLevel), 0.5);
}

TEST(Editor, ClosingReplacingAndReopeningKeepTheProcessorsValues)
{
  // A control that notes when its editor is destroyed.
  struct Noting : IControl
  {
    Noting(IEditorDelegate* d, bool* gone) : IControl(d, IRECT(0, 0, 5, 5), TestPlug::kLevel), mGone(gone) {}
    ~Noting() override { *mGone = true; }
    bool* mGone;
  };
  TestPlug plug;
  bool firstGone = false, secondGone = false;
  auto* first = new IGraphics(&plug, 10, 10);
  first->AttachControl(new Noting(&plug, &firstGone));
  plug.AttachGraphics(first);
  plug.HostSetParameter(TestPlug::kLevel, 0.6);

  plug.AttachGraphics(nullptr);
  EXPECT_TRUE(firstGone);
  EXPECT_EQ(plug.GetGUI(), nullptr);
  // Closed: the processor goes on moving controls and writing texts without an editor.
  plug.HostSetParameter(TestPlug::kLevel, 0.4);
  plug.SetParameterFromPlug(TestPlug::kSteps, 1.0, true);
  plug.SetEditorText(0, "text");
  plug.RedrawEditor();

  for (int round = 0; round < 3; ++round)
  {
    IControl* controls[TestPlug::kNum] = {};
    plug.AttachGraphics(SmallEditor(&plug, controls));
    EXPECT_EQ(controls[TestPlug::kLevel]->GetValue(), 0.4) << round;
    EXPECT_EQ(controls[TestPlug::kSteps]->GetValue(), 1.0) << round;
    plug.AttachGraphics(nullptr);
  }
  EXPECT_EQ(plug.GetParam(TestPlug::kLevel)->Value(), 0.4);
  EXPECT_EQ(plug.levelAtOpen, (std::vector<double>{0.5, 0.4, 0.4, 0.4}));

  // A new editor replaces an open one, and the processor's end takes its editor with it.
  {
    TestPlug owner;
    auto* second = new IGraphics(&owner, 10, 10);
    second->AttachControl(new Noting(&owner, &secondGone));
    owner.AttachGraphics(second);
    bool thirdGone = false;
    auto* third = new IGraphics(&owner, 10, 10);
    third->AttachControl(new Noting(&owner, &thirdGone));
    owner.AttachGraphics(third);
    EXPECT_TRUE(secondGone);
    EXPECT_FALSE(thirdGone);
    EXPECT_EQ(owner.GetGUI(), third);
  }
}

TEST(Editor, MessagesGoToTheHostWhenThereIsOne)
{
  TestPlug plug;
  plug.ShowMessage("before a host"); // heard by nobody, and no crash
  vtest::HostLog host;
  plug.SetHostCallbacks(&host);
  plug.ShowMessage("line one");
  plug.ShowMessage("line two");
  EXPECT_EQ(host.mMessages, (std::vector<std::string>{"line one", "line two"}));
}

// The processor publishes what a hold changed when the outermost hold ends; a nested release
// must not publish half a change, and publishing must still be inside the lock so no other
// control thread slips in between.
TEST(ProcessorMutex, TheReleaseHookRunsOnceForEachOutermostHoldStillLocked)
{
  IMutex mutex;
  int runs = 0;
  bool heldInHook = true;
  int depthInHook = 0;
  mutex.SetReleaseHook([&] {
    ++runs;
    heldInHook = heldInHook && mutex.HeldByCurrentThread();
    depthInHook = mutex.Depth();
    // A hook that takes the lock itself does not run itself again.
    IMutexLock again(mutex);
  });
  mutex.Enter();
  mutex.Enter();
  mutex.Leave();
  EXPECT_EQ(runs, 0);
  mutex.Leave();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(heldInHook);
  EXPECT_EQ(depthInHook, 1);
  EXPECT_FALSE(mutex.HeldByCurrentThread());
  {
    IMutexLock lock(mutex);
  }
  EXPECT_EQ(runs, 2);

  std::thread other([&] { IMutexLock lock(mutex); });
  other.join();
  EXPECT_EQ(runs, 3) << "on any thread";

  mutex.SetReleaseHook(nullptr);
  {
    IMutexLock lock(mutex);
  }
  EXPECT_EQ(runs, 3);

  // Through a processor: a change that nests another is one hold, so one release.
  TestPlug plug;
  int published = 0;
  plug.Mutex().SetReleaseHook([&] { ++published; });
  plug.nestOnStep = true;
  plug.SetParameterFromGUI(TestPlug::kSteps, 1.0);
  EXPECT_EQ(plug.changes, (std::vector<int>{TestPlug::kSteps, TestPlug::kLevel}));
  EXPECT_EQ(published, 1);
  plug.HostChooseFile(TestPlug::kFile, "/a.wav");
  EXPECT_EQ(published, 2);
  plug.Mutex().SetReleaseHook(nullptr);
}

TEST(ProcessorMutex, EntriesAreCountedForTheCallingThreadOnly)
{
  IMutex a, b;
  const long before = IMutex::EntriesOnThisThread();
  a.Enter();
  a.Enter();
  b.Enter();
  b.Leave();
  a.Leave();
  a.Leave();
  EXPECT_EQ(IMutex::EntriesOnThisThread() - before, 3);

  long otherCount = -1;
  std::thread other([&] {
    const long start = IMutex::EntriesOnThisThread();
    for (int i = 0; i < 5; ++i)
    {
      IMutexLock lock(a);
    }
    otherCount = IMutex::EntriesOnThisThread() - start;
  });
  other.join();
  EXPECT_EQ(otherCount, 5);
  EXPECT_EQ(IMutex::EntriesOnThisThread() - before, 3);
}

TEST(ProcessorMutex, WaitingForPendingLoadsReturnsOnlyOnceTheOtherThreadLeft)
{
  TestPlug plug;
  std::promise<void> inside;
  std::atomic<bool> left{false};
  std::thread loader([&] {
    IMutexLock lock(plug.Mutex());
    inside.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    left = true;
  });
  inside.get_future().wait();
  plug.HostWaitForPendingLoads();
  EXPECT_TRUE(left);
  loader.join();
  EXPECT_FALSE(plug.Mutex().HeldByCurrentThread());
}

} // namespace
