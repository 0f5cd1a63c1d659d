// The UI module itself (vorlane_ui.so), opened in this process on a private Xvfb and wired to
// the plug-in in a host of our own: twenty open/close cycles leave nothing behind and do not
// change a sample of the output or start any work; the plug-in's own values become the UI's
// port writes, so the host's ports end up holding the processor's values; clicks and drags in
// the window reach the ports, inside ui:touch gestures. The UI and the host's X connection: a
// window the host destroyed closes the UI and never the host, the window is there for the host's
// connection when instantiate returns (in jalv.gtk3 too), and the host's X errors stay its own.

#include "lv2/Lv2Fixtures.h"
#include "lv2/Lv2Host.h"
#include "lv2/Lv2UiHost.h"

#include "editor/EditorLayout.h"
#include "framework/ByteChunk.h"
#include "framework/IGraphics.h"
#include "shell/Vorlane.h"

#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// Last: Xlib's macros (Bool, Status) would clash with names in the headers above.
#include <X11/Xlib.h>

using namespace lv2test;
using lv2ports::ParamOfPort;
using lv2ports::PortOfParam;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true; // the sanitizer's own allocator: its leak check runs at exit
#else
constexpr bool kSanitized = false;
#endif

int OpenFiles()
{
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd"))
  {
    while (readdir(d))
      ++n;
    closedir(d);
  }
  return n;
}

// The centre of the control of paramIdx in the editor's window.
void ControlCentre(int paramIdx, int* x, int* y)
{
  std::unique_ptr<::Vorlane> plug(MakePlug());
  std::unique_ptr<IGraphics> gui(BuildEditor(plug.get()));
  const IRECT r = gui->FindControlForParam(paramIdx)->GetRECT();
  *x = (r.L + r.R) / 2;
  *y = (r.T + r.B) / 2;
}

} // namespace

TEST(Lv2UiModule, TwentyOpenCloseCyclesLeakNothingAndLeaveTheOutputAsWithoutTheUi)
{
  if (VirtualDisplay::Missing())
    GTEST_SKIP() << "no Xvfb: run tools/install-deps.sh";
  VirtualDisplay display;
  ASSERT_TRUE(display.Ok()) << display.Error();
  vtest::TempDir dir;
  const Material m(dir);
  Audio clip;
  ASSERT_TRUE(ReadWav(m.stereo, &clip));
  std::vector<float> input = clip.samples;
  input.insert(input.end(), clip.samples.begin(), clip.samples.end());
  const int block = 256;
  const int64_t frames = int64_t(input.size() / 2);

  struct Result
  {
    std::vector<float> out;
    uint64_t jobs = 0;
  };
  auto render = [&](bool withUi) {
    Result result;
    Host host(Plugin(lv2ports::kStereoURI), clip.rate);
    EXPECT_TRUE(host.Ok());
    std::unique_ptr<UiSession> ui;
    if (withUi)
      ui = std::make_unique<UiSession>(&host, clip.rate);
    host.SendFile(0, m.ir[1]);
    host.SendFile(2, m.ir[3]);
    std::vector<float> inL(block), inR(block), outL(block), outR(block);
    const float* ins[2] = {inL.data(), inR.data()};
    float* outs[2] = {outL.data(), outR.data()};
    result.out.reserve(size_t(2 * (frames + block)));
    int cycles = 0;
    int filesBefore = 0;
    bool wrote = false;
    size_t heapAfterFifth = 0;
    for (int64_t pos = 0, b = 0; pos < frames; pos += block, ++b)
    {
      // The host's own moves, the same in both runs, while the UI is open or closed; they make
      // the processor set values itself (switches, what the links copy).
      switch (b)
      {
        case 2: host.SetParam(kVolume1, 0.6f); break;
        case 7: host.SetParam(kLink12, 1); break;
        case 11: host.SetParam(kNext3, 1); break;
        case 12: host.SetParam(kNext3, 0); break;
        case 16: host.SetParam(kLink34, 1); break;
        case 21: host.SetParam(kPan2, 0.3f); break;
        default: break;
      }
      if (ui && cycles < 20 && b % 6 == 0)
      {
        if (cycles == 0)
          filesBefore = OpenFiles();
        EXPECT_TRUE(ui->Open());
        EXPECT_EQ(ui->ParentChildren(), 1);
      }
      const int n = int(std::min<int64_t>(block, frames - pos));
      for (int i = 0; i < n; ++i)
      {
        inL[size_t(i)] = input[size_t(2 * (pos + i))];
        inR[size_t(i)] = input[size_t(2 * (pos + i) + 1)];
      }
      host.Run(ins, outs, uint32_t(n));
      for (int i = 0; i < n; ++i)
      {
        result.out.push_back(outL[size_t(i)]);
        result.out.push_back(outR[size_t(i)]);
      }
      if (ui)
        ui->AfterRun();
      if (ui && ui->IsOpen() && b % 6 == 4)
      {
        wrote |= !ui->writes.empty();
        ui->Close();
        ++cycles;
        EXPECT_EQ(ui->ParentChildren(), 0) << "cycle " << cycles << ": the UI's window is gone";
        host.TakeValues();
        host.TakeAnnounced();
        // What this test keeps of the session goes too, so that only the UI and the plug-in
        // hold memory here.
        ui->writes = {};
        ui->touches = {};
        ui->order = {};
        if (!kSanitized && cycles == 5)
          heapAfterFifth = mallinfo2().uordblks;
        // One UI holds two 850 x 520 canvases (3.5 MB): anything it left behind would add up
        // over fifteen cycles. Xlib sometimes keeps a few bytes more of its own once (176 were
        // seen), so a margin far below one cycle's worth is allowed; the sanitizer build's leak
        // check counts exactly.
        if (!kSanitized && cycles == 20)
        {
          const size_t now = mallinfo2().uordblks;
          EXPECT_LE(now, heapAfterFifth + 2048) << "heap in use after 5 and 20 cycles";
        }
      }
    }
    if (ui)
    {
      EXPECT_EQ(cycles, 20);
      EXPECT_EQ(OpenFiles(), filesBefore) << "every display connection closed";
      EXPECT_TRUE(wrote) << "the UI put the processor's values on the ports";
    }
    result.jobs = host.Scheduled();
    return result;
  };
  const Result without = render(false);
  const Result with = render(true);
  ASSERT_EQ(with.out.size(), without.out.size());
  for (size_t i = 0; i < with.out.size(); ++i)
    ASSERT_EQ(with.out[i], without.out[i]) << "frame " << i / 2 << " channel " << i % 2;
  EXPECT_EQ(with.jobs, without.jobs) << "the UI's writes of announced values started work";
  bool sound = false;
  for (float v : without.out)
    sound |= v != 0.0f;
  EXPECT_TRUE(sound);
}

TEST(Lv2UiModule, AnnouncedValuesReachTheHostsPortsAndClicksComeAsTouchedWrites)
{
  if (VirtualDisplay::Missing())
    GTEST_SKIP() << "no Xvfb: run tools/install-deps.sh";
  VirtualDisplay display;
  ASSERT_TRUE(display.Ok()) << display.Error();
  vtest::TempDir dir;
  const Material m(dir);
  Host host(Plugin(lv2ports::kStereoURI), 44100);
  ASSERT_TRUE(host.Ok());
  UiSession ui(&host, 44100);
  ASSERT_TRUE(ui.Open());
  auto cycles = [&] {
    for (int i = 0; i < 4; ++i)
    {
      host.Settle();
      ui.AfterRun();
    }
  };
  // Every port the host shows holds what the processor holds.
  auto expectPortsHoldTheProcessorsValues = [&] {
    const std::vector<uint8_t> chunk = host.Chunk();
    for (int p = kNumSlots; p < kNumParams; ++p)
    {
      if (lv2ports::KindOfParam(p) != lv2ports::PortKind::Trigger)
      {
        EXPECT_EQ(host.Param(p), float(ChunkValue(chunk, p))) << GetParamSpec(p).identifier;
      }
    }
  };

  // A file chosen through the host's file parameter: the slot's switch comes on in the port.
  host.SendFile(0, m.ir[1]);
  cycles();
  EXPECT_EQ(host.Param(kBypass1), 1.0f);
  EXPECT_EQ(ui.touches.size(), 0u) << "no gesture of the user's";
  expectPortsHoldTheProcessorsValues();

  struct Click
  {
    const char* what;
    int param;
    int dragY; // pixels up; 0 for a click
    std::vector<int> copied; // parameters the processor sets itself on the click
  };
  const Click clicks[] = {
    {"Volume 1 dragged", kVolume1, 40, {}},
    {"Link 1&2", kLink12, 0, {kBypass2, kChannel2, kVolume2, kPan1, kPan2}},
    {"Phase 2 switch", kPhase2, 0, {}},
  };
  for (const Click& c : clicks)
  {
    SCOPED_TRACE(c.what);
    int x = 0, y = 0;
    ControlCentre(c.param, &x, &y);
    ui.order.clear();
    ui.writes.clear();
    const float before = host.Param(c.param);
    if (c.dragY)
      ui.Press(x, y, y - c.dragY, 4);
    else
      ui.Press(x, y);
    const std::string port = std::to_string(PortOfParam(c.param));
    ASSERT_GE(ui.order.size(), 3u);
    EXPECT_EQ(ui.order.front(), "grab " + port);
    EXPECT_EQ(ui.order.back(), "release " + port);
    for (size_t i = 1; i + 1 < ui.order.size(); ++i)
      EXPECT_EQ(ui.order[i], "write " + port);
    EXPECT_NE(host.Param(c.param), before);
    const size_t gestureWrites = ui.writes.size();
    const uint64_t jobsBefore = host.Scheduled();
    cycles();
    // The click's change (run() applies a control that reads no file itself, the worker the
    // rest), and no write-back.
    EXPECT_EQ(host.Scheduled() - jobsBefore, IsRenderControl(c.param) ? 0u : 1u);
    // What the processor set itself came back as writes on its ports.
    for (int p : c.copied)
    {
      bool written = false;
      for (size_t i = gestureWrites; i < ui.writes.size(); ++i)
        written |= ui.writes[i].first == PortOfParam(p);
      EXPECT_TRUE(written) << GetParamSpec(p).identifier;
    }
    expectPortsHoldTheProcessorsValues();
  }
  EXPECT_EQ(host.Param(kVolume2), host.Param(kVolume1)) << "the link copied the dragged volume";
  EXPECT_EQ(host.Param(kPan2), 1.0f);

  // The wheel moves a knob without a gesture; Next is a button, held down for a few cycles, then
  // clicked quickly (press and release before the UI's next idle), and each steps once.
  int x = 0, y = 0;
  ControlCentre(kPan3, &x, &y);
  ui.touches.clear();
  ui.Wheel(x, y, 3);
  EXPECT_NE(host.Param(kPan3), float(GetParamSpec(kPan3).defaultValue));
  EXPECT_TRUE(ui.touches.empty());
  cycles();
  ControlCentre(kNext1, &x, &y);
  ui.order.clear();
  ui.Down(x, y);
  cycles();
  ui.Up(x, y);
  cycles();
  const std::string next = std::to_string(PortOfParam(kNext1));
  EXPECT_EQ(ui.order, (std::vector<std::string>{"grab " + next, "write " + next, "write " + next,
                                                 "release " + next}));
  // The files after slot 1's in its folder's listing, as the processor steps.
  std::unique_ptr<::Vorlane> ref(MakePlug());
  ref->HostActivate(44100, 0);
  ref->HostInitialize();
  ref->HostChooseFile(kFileSelector1, m.ir[1]);
  ref->HostSetParameter(kNext1, 1.0);
  ref->HostSetParameter(kNext1, 0.0);
  ASSERT_NE(ref->SelectedFile(0), m.ir[1]);
  EXPECT_EQ(host.AnnouncedFile(0), ref->SelectedFile(0));
  EXPECT_EQ(host.AnnouncedFile(1), ref->SelectedFile(0)) << "the linked partner steps along";
  expectPortsHoldTheProcessorsValues();
  ui.Click(x, y);
  cycles();
  ref->HostSetParameter(kNext1, 1.0);
  ref->HostSetParameter(kNext1, 0.0);
  EXPECT_EQ(host.AnnouncedFile(0), ref->SelectedFile(0)) << "the quick click stepped too";
  EXPECT_EQ(host.Param(kNext1), 0.0f) << "and let go";
}

// ---- The UI and the host's X connection ------------------------------------------------------

namespace {

// The host's own X error handler, as a host with one has it: it keeps which connection each
// error came on.
std::vector<Display*> gHostErrors;
int HostErrorHandler(Display* display, XErrorEvent*)
{
  gHostErrors.push_back(display);
  return 0;
}
int OtherHostErrorHandler(Display*, XErrorEvent*)
{
  return 0;
}

// The process's X error handler as it is now.
XErrorHandler CurrentErrorHandler()
{
  const XErrorHandler current = XSetErrorHandler(HostErrorHandler);
  XSetErrorHandler(current);
  return current;
}

// A request that fails with BadWindow on display.
void FailOn(Display* display)
{
  const Window w = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XDestroyWindow(display, w);
  XDestroyWindow(display, w);
  XSync(display, False);
}

} // namespace

// A host that closes its window before it closes the UI destroys the UI's window with it. The
// host here keeps Xlib's own error handler, which ends the process on any X error, so each case
// runs in a process of its own, which must end of itself: the UI says it is closed at its first
// idle after, asks nothing more of the X server at the idles the host still calls (the plug-in's
// values changing meanwhile), and closes; closed with no idle in between, it closes all the same;
// given a parent that is not there, instantiate fails.
TEST(Lv2UiModule, AWindowTheHostDestroyedClosesTheUiAndNeverTheHost)
{
  if (VirtualDisplay::Missing())
    GTEST_SKIP() << "no Xvfb: run tools/install-deps.sh";
  VirtualDisplay display;
  ASSERT_TRUE(display.Ok()) << display.Error();
  struct Case
  {
    const char* what;
    bool openAfter;  // the parent is destroyed before the UI opens
    int idlesAfter;  // host cycles after the parent went, each with a changed value and an idle
  };
  const Case cases[] = {
    {"idled and told of changes after its window went", false, 3},
    {"closed with no idle after its window went", false, 0},
    {"given a parent that is not there", true, 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    const auto run = [&c] {
      std::string failed;
      {
        Host host(Plugin(lv2ports::kStereoURI), 44100);
        UiSession ui(&host, 44100);
        if (c.openAfter)
        {
          ui.DestroyParent();
          if (ui.Open())
            failed += "instantiate gave a UI in a parent that is not there; ";
        }
        else
        {
          if (!ui.Open() || ui.Idle() != 0)
            failed += "the UI did not open; ";
          ui.DestroyParent();
          for (int i = 0; i < c.idlesAfter; ++i)
          {
            host.SetPort(kPhase2, float(1 - i % 2));
            if (ui.AfterRun() == 0)
              failed += "an idle after the window went said the UI is open; ";
          }
          for (const std::string& line : ui.logged)
            failed += "logged: " + line;
          ui.Close();
        }
      }
      std::fprintf(stderr, "%s", failed.c_str());
      std::fflush(stderr);
      _exit(failed.empty() ? 0 : 3);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
  }
}

// suil asks about the UI's window on the host's connection as soon as instantiate gave it. On a
// server that takes the requests of the UI's connection later than the host's (one that is busy,
// say with a host that just ended), the window is there all the same: jalv.gtk3 (whose error
// handler ends it on any error on its connection) was ended by a BadWindow here.
TEST(Lv2UiModule, TheWindowInstantiateGivesIsThereForTheHostsConnection)
{
  if (VirtualDisplay::Missing())
    GTEST_SKIP() << "no Xvfb: run tools/install-deps.sh";
  VirtualDisplay display;
  ASSERT_TRUE(display.Ok()) << display.Error();
  SlowConnections slow(display.Name(), 1, std::chrono::milliseconds(300));
  ASSERT_TRUE(slow.Ok()) << slow.Error();
  setenv("DISPLAY", slow.Name().c_str(), 1);
  Host host(Plugin(lv2ports::kStereoURI), 44100);
  ASSERT_TRUE(host.Ok());
  UiSession ui(&host, 44100); // the host's connection: the first, which is served at once
  gHostErrors.clear();
  const XErrorHandler before = XSetErrorHandler(HostErrorHandler);
  ASSERT_TRUE(ui.Open());
  XWindowAttributes a = {};
  EXPECT_NE(0, XGetWindowAttributes(ui.Connection(), ui.UiWindow(), &a));
  EXPECT_TRUE(gHostErrors.empty()) << "the host's connection got an X error on the UI's window";
  ui.Close();
  XSetErrorHandler(before);
}

// The UIs' error handler is the process's: errors on the host's own connection still reach the
// host's handler while UIs are open, those on a UI's connection never do (one UI closed, one
// still open, whose window went before it closed); the host's handler is back once the last UI
// closed, and one the host put in while a UI was open stays when it closes.
TEST(Lv2UiModule, TheHostsXErrorsReachItsOwnHandlerAndTheUisNeverDo)
{
  if (VirtualDisplay::Missing())
    GTEST_SKIP() << "no Xvfb: run tools/install-deps.sh";
  VirtualDisplay display;
  ASSERT_TRUE(display.Ok()) << display.Error();
  Host host(Plugin(lv2ports::kStereoURI), 44100);
  ASSERT_TRUE(host.Ok());
  gHostErrors.clear();
  const XErrorHandler before = XSetErrorHandler(HostErrorHandler);
  {
    UiSession first(&host, 44100), second(&host, 44100);
    ASSERT_TRUE(first.Open());
    ASSERT_TRUE(second.Open());
    FailOn(first.Connection());
    EXPECT_EQ(gHostErrors, std::vector<Display*>{first.Connection()});
    first.Close();
    second.DestroyParent();
    second.Close();
    EXPECT_EQ(gHostErrors.size(), 1u) << "an error on the UI's connection reached the host";
    EXPECT_TRUE(CurrentErrorHandler() == HostErrorHandler) << "the host's handler is not back";

    UiSession third(&host, 44100);
    ASSERT_TRUE(third.Open());
    XSetErrorHandler(OtherHostErrorHandler);
    third.Close();
    EXPECT_TRUE(CurrentErrorHandler() == OtherHostErrorHandler) << "the host's new handler went";
  }
  XSetErrorHandler(before);
}

// The crash as jalv.gtk3 met it: its connection served before the UI's, which the server takes
// late; jalv keeps running once the UI is up, and after a press on slot 1's file button that
// opens the drawn list.
TEST(Lv2UiModule, JalvKeepsRunningWhenTheServerTakesTheUisRequestsLate)
{
  for (const char* tool : {"jalv.gtk3", "Xvfb", "xdotool", "jackd", "lv2info"})
    if (Program("sh", {"-c", std::string("command -v ") + tool}).status != 0)
      FAIL() << tool << " is missing: run tools/install-deps.sh";
  VirtualDisplay display;
  ASSERT_TRUE(display.Ok()) << display.Error();
  SlowConnections slow(display.Name(), 1, std::chrono::milliseconds(300));
  ASSERT_TRUE(slow.Ok()) << slow.Error();
  vtest::TempDir dir;
  int x = 0, y = 0;
  ControlCentre(kFileSelector1, &x, &y);
  const std::string click =
    "mousemove " + std::to_string(x) + " " + std::to_string(y + 25) + " click 1\n";
  const lv2test::Run run =
    Program("bash", {VORLANE_SOURCE_DIR "/tests/lv2/hosts/jalv_ui_stays.sh", dir.Path() + "/jalv",
                     lv2ports::kStereoURI},
            {"LV2_PATH=" VORLANE_LV2_DIR, "JALV_DISPLAY=" + slow.Name(), "UI_ACTIONS=" + click,
             "VORLANE_FILE_DIALOG=list", "HOME=" + dir.Path(), "NO_AT_BRIDGE=1"});
  EXPECT_EQ(0, run.status) << run.out << run.err;
}
