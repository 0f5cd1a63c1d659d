// The desktop portal's dialog against a fake portal (a small python3-dbus program) on a private
// dbus-daemon: what the call carries, a choice, a cancel, a refusal that falls back to the next
// dialog, a request closed with the UI, and no portal or no bus at all; and the decoding of what
// a portal answers.

#include "lv2/Lv2Ports.h"
#include "lv2ui/DialogFixtures.h"
#include "lv2ui/PortalDialog.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Drives PortalDialog, both directly and through the UI's FileDialog, against two child processes:
// a dbus-daemon listening in a temporary directory and a Python script that logs what it is asked.
// PrivateBus::SetUp starts the daemon and points the session bus address at it, so it has to
// finish before a dialog starts. Tests that want a portal then call StartPortal with a mode, open
// a dialog, poll or idle it until its state changes, and check the sink or the log. The
// PortalAnswers test needs neither process.
extern char** environ;

using dialogtest::EnvVar;
using dialogtest::PollUntilDone;

namespace {

// The path is joined from adjacent literals at compile time, so the macro must expand to a string
// literal.
constexpr char kFakePortal[] = VORLANE_SOURCE_DIR "/tests/lv2ui/portal/fake_portal.py";

TEST(PortalAnswers, FileUrisDecodeToLocalPathsAndNothingElse)
{
  struct Case
  {
    const char* uri;
    bool ok;
    const char* path;
  };
  // The second case decodes %C3%A9 to the two UTF-8 bytes of one letter and %25 to a plain percent
  // sign. Its expected literal is split after \xA9 because the c of "cho" is a hex digit and would
  // be read into the escape. The refused escapes are one cut short, one that is not hex, and a
  // zero byte, which would end a C string early.
  const Case cases[] = {
    {"file:///home/me/IRs/hall.wav", true, "/home/me/IRs/hall.wav"},
    {"file:///home/me/my%20IRs/%C3%A9cho%25.wav", true, "/home/me/my IRs/\xC3\xA9" "cho%.wav"},
    {"file://localhost/srv/plate.wav", true, "/srv/plate.wav"},
    {"file:///run/user/1000/doc/7f3a/room.wav", true, "/run/user/1000/doc/7f3a/room.wav"},
    {"file://fileserver/share/room.wav", false, ""},  // another machine's
    {"https://example.org/room.wav", false, ""},
    {"file:///bad%2", false, ""},
    {"file:///bad%zzescape.wav", false, ""},
    {"file:///nul%00.wav", false, ""},
    {"file://", false, ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.uri);
    // A marker value: a refused URI must leave the caller's string untouched, not cleared.
    std::string path = "unchanged";
    EXPECT_EQ(c.ok, PathOfFileUri(c.uri, &path));
    EXPECT_EQ(c.ok ? c.path : "unchanged", path);
  }
  // The unique name :1.42 loses its colon and its dot becomes an underscore, giving 1_42 in the
  // path.
  EXPECT_EQ("/org/freedesktop/portal/desktop/request/1_42/vorlane7",
            PortalRequestPath(":1.42", "vorlane7"));
  // The window id is written in hex without 0x; id 0 means no window and gives an empty string.
  EXPECT_EQ("x11:3a0000c", PortalParentWindow(0x3a0000c));
  EXPECT_EQ("", PortalParentWindow(0));
}

// A python3 that has the D-Bus and GLib bindings (Debian's python3-dbus and python3-gi).
std::string PythonWithDbus()
{
  // The shell's exit status is 0 only if both imports succeed. The system interpreter is tried as
  // well, since the first python3 on the PATH may be another one without the bindings.
  for (const char* python : {"python3", "/usr/bin/python3"})
    if (std::system((std::string(python) + " -c 'import dbus, gi' > /dev/null 2>&1").c_str()) == 0)
      return python;
  return std::string();
}

// Returns the child's pid, or -1 if it could not be started. The caller has to signal and reap the
// child.
pid_t Spawn(const std::vector<std::string>& args)
{
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  // The pointers borrow from args, which outlives the call; posix_spawnp does not write through
  // them, so casting away const is harmless.
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // Passing environ hands the child the variables as they stand now, including those an EnvVar has
  // set.
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits about 10 s (2000 sleeps of 5 ms) and checks only that the path exists, not what it holds.
bool WaitForFile(const std::string& path)
{
  for (int i = 0; i < 2000; ++i)
  {
    if (access(path.c_str(), F_OK) == 0)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A file that does not exist yet reads as an empty string, so callers can poll the log before
// anything is written.
std::string ReadAll(const std::string& path)
{
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A session bus of the test's own, with the address in the environment; StartPortal adds the
// fake portal to it.
class PrivateBus : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Skipping returns from SetUp, and the test body does not run. TearDown still does, which is
    // why the pids start at -1.
    if (!PortalDialog::Built())
      GTEST_SKIP() << "built without libdbus-1: the UI has no portal dialog";
    mPython = PythonWithDbus();
    ASSERT_FALSE(mPython.empty()) << "no python3 with dbus and gi: run tools/install-deps.sh";
    const std::string socket = mDir.File("bus");
    const std::string config = mDir.File("bus.conf");
    // The temporary stream closes at the end of this statement, so the configuration is complete
    // on disk before the daemon reads it.
    std::ofstream(config)
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig><type>session</type><listen>unix:path=" << socket << "</listen>"
         "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
         "<allow receive_sender=\"*\"/>"
         "<allow own=\"*\"/></policy></busconfig>\n";
    // With --nofork the daemon stays the process that was spawned, so mBusPid is the one to kill
    // and reap.
    mBusPid = Spawn({"dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile"});
    ASSERT_GT(mBusPid, 0) << "dbus-daemon is missing: run tools/install-deps.sh";
    ASSERT_TRUE(WaitForFile(socket)) << "dbus-daemon did not come up";
    mAddress = std::make_unique<EnvVar>("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket);
    mLog = mDir.File("portal.log");
  }

  void TearDown() override
  {
    StopPortal();
    if (mBusPid > 0)
    {
      kill(mBusPid, SIGTERM);
      waitpid(mBusPid, nullptr, 0);
    }
  }

  void StartPortal(const std::string& mode)
  {
    // Both variables last only until this function returns; the child got its own copy when it was
    // spawned.
    EnvVar m("FAKE_PORTAL_MODE", mode);
    EnvVar log("FAKE_PORTAL_LOG", mLog);
    mPortalPid = Spawn({mPython, kFakePortal});
    ASSERT_GT(mPortalPid, 0);
    ASSERT_TRUE(WaitForFile(mLog + ".ready")) << "the fake portal did not come up";
  }

  void StopPortal()
  {
    if (mPortalPid > 0)
    {
      kill(mPortalPid, SIGTERM);
      waitpid(mPortalPid, nullptr, 0);
    }
    // Makes a second call do nothing: a test may stop the portal itself, and TearDown calls this
    // again.
    mPortalPid = -1;
  }

  std::string Log() const { return ReadAll(mLog); }

  vtest::TempDir mDir;
  std::string mPython, mLog;
  pid_t mBusPid = -1, mPortalPid = -1;
  std::unique_ptr<EnvVar> mAddress;
};

TEST_F(PrivateBus, AFileChosenInThePortalGoesOutAsThePatchSet)
{
  vtest::TempDir home;
  const std::string music = home.MakeDir("Music");
  const std::string folder = home.MakeDir("my IRs");
  const std::string ir = home.Write("my IRs/\xC3\xA9" "cho room.wav", vtest::WavFile(16, 1, 48000, {0.5}));
  EnvVar h("HOME", home.Path());
  EnvVar kind("VORLANE_FILE_DIALOG", nullptr); // the portal comes first of its own accord
  StartPortal("choose:file://" + folder + "/%C3%A9cho%20room.wav");
  dialogtest::UiWithDialog ui;
  ui.ClickControl(kFileSelector5);
  ASSERT_TRUE(ui.dialog->Open());
  EXPECT_EQ(DialogKind::Portal, ui.dialog->Kind());
  ASSERT_TRUE(ui.IdleUntilClosed());
  // Slots count from 0 in the sink, so the fifth selector sends index 4.
  const std::vector<std::pair<int, std::string>> sent = {{4, ir}};
  EXPECT_EQ(sent, ui.sink.files);
  const std::vector<std::pair<int, float>> on = {{lv2ports::PortOfParam(kBypass5), 1.0f}};
  EXPECT_EQ(on, ui.sink.writes);

  // The call: the host's window, the slot's folder, a WAV filter, one file, a token of its own.
  const std::string call = Log();
  EXPECT_NE(std::string::npos, call.find("\"parent\": \"x11:2a\"")) << call;
  EXPECT_NE(std::string::npos, call.find("\"folder\": \"" + music + "\"")) << call;
  EXPECT_NE(std::string::npos,
            call.find("[\"WAV files\", [[0, \"*.wav\"], [0, \"*.WAV\"], [1, \"audio/x-wav\"]"))
    << call;
  EXPECT_NE(std::string::npos, call.find("\"multiple\": false")) << call;
  EXPECT_NE(std::string::npos, call.find("\"token\": \"vorlane")) << call;
}

TEST_F(PrivateBus, ACancelSendsNothing)
{
  StartPortal("cancel");
  PortalDialog d;
  ASSERT_TRUE(d.Start("/", 0));
  std::string path;
  EXPECT_EQ(DialogState::Cancelled, PollUntilDone(d, &path));
  EXPECT_FALSE(d.Running());
  EXPECT_NE(std::string::npos, Log().find("\"parent\": \"\"")) << "no window known, none named";
}

TEST_F(PrivateBus, ARefusedCallFallsBackToTheNextDialog)
{
  vtest::TempDir empty, home;
  EnvVar path("PATH", empty.Path()); // no zenity, no kdialog: the drawn list is next
  EnvVar h("HOME", home.Path());
  EnvVar kind("VORLANE_FILE_DIALOG", "portal");
  StartPortal("error");
  dialogtest::UiWithDialog ui;
  ui.ClickControl(kFileSelector1);
  ASSERT_EQ(DialogKind::Portal, ui.dialog->Kind());
  // The refusal is only noticed from Idle, so the loop keeps calling it, for about 20 s at most.
  // It waits for ListOpen because Open is already true while the portal is being asked.
  for (int i = 0; i < 4000 && !ui.dialog->ListOpen(); ++i)
  {
    ui.dialog->Idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(ui.dialog->ListOpen());
  EXPECT_TRUE(ui.dialog->Open());
  // This home has no Music folder, so the list starts in the home itself.
  EXPECT_EQ(home.Path(), ui.dialog->List().Folder());
}

// A portal that takes the call and never answers it: after a few seconds the next dialog comes
// up, and the request is closed so that a late portal dialog does not come up beside it.
TEST_F(PrivateBus, APortalThatNeverAnswersTheCallGivesWayToTheNextDialog)
{
  vtest::TempDir empty, home;
  EnvVar path("PATH", empty.Path());
  EnvVar h("HOME", home.Path());
  EnvVar kind("VORLANE_FILE_DIALOG", "portal");
  StartPortal("mute");
  dialogtest::UiWithDialog ui;
  ui.ClickControl(kFileSelector6);
  ASSERT_EQ(DialogKind::Portal, ui.dialog->Kind());
  for (int i = 0; i < 4000 && !ui.dialog->ListOpen(); ++i)
  {
    ui.dialog->Idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(ui.dialog->ListOpen());
  // The close reaches the script's log from another process, so the log is polled rather than read
  // once.
  for (int i = 0; i < 2000 && Log().find("\"closed\"") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_NE(std::string::npos, Log().find("\"closed\"")) << Log();
}

TEST_F(PrivateBus, AnOpenRequestIsClosedWithTheUiAndEndsWhenThePortalGoes)
{
  StartPortal("never");
  {
    EnvVar kind("VORLANE_FILE_DIALOG", "portal");
    // Destroyed at the end of this block, which resets the dialog while its request is still
    // pending; the log must then show the close.
    dialogtest::UiWithDialog ui;
    ui.ClickControl(kFileSelector2);
    ASSERT_EQ(DialogKind::Portal, ui.dialog->Kind());
    for (int i = 0; i < 20; ++i)
    {
      ui.dialog->Idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(ui.dialog->Open());
  }
  for (int i = 0; i < 2000 && Log().find("\"closed\"") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_NE(std::string::npos, Log().find("\"closed\": \"/org/freedesktop/portal/desktop/request/"))
    << Log();

  // A second request, made without the UI, to the portal that is still running. It has to stay
  // Running for 40 polls, about 200 ms, so that the end seen below comes from the portal's exit.
  PortalDialog d;
  ASSERT_TRUE(d.Start("/", 0));
  std::string path;
  for (int i = 0; i < 40; ++i)
  {
    ASSERT_EQ(DialogState::Running, d.Poll(&path));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  StopPortal();
  // A portal that vanishes after taking the request counts as a cancel, not as a reason to wait
  // on.
  EXPECT_EQ(DialogState::Cancelled, PollUntilDone(d, &path));
}

TEST_F(PrivateBus, NoPortalOnTheBusOrNoBusAtAllStartsNothing)
{
  PortalDialog d;
  // SetUp started the bus, but StartPortal was not called.
  EXPECT_FALSE(d.Start("/", 0)) << "a bus without a portal";
  {
    EnvVar gone("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + mDir.File("no such bus"));
    EXPECT_FALSE(d.Start("/", 0));
  }
  {
    vtest::TempDir runtime;
    EnvVar none("DBUS_SESSION_BUS_ADDRESS", nullptr);
    // An empty runtime directory keeps the lookup from finding the session bus of the machine
    // running the tests.
    EnvVar dir("XDG_RUNTIME_DIR", runtime.Path());
    EXPECT_FALSE(d.Start("/", 0)) << "no address and no socket: nothing is started";
  }
  EXPECT_FALSE(d.Running());
}

} // namespace
