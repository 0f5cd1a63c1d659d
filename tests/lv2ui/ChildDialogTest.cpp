// The zenity and kdialog dialogs against fake programs of the same names on PATH (small shell
// scripts that record their arguments and answer as told): what they are started with, how
// their answers are read, that the UI's loop goes on while one is open, and that a UI closed
// meanwhile leaves no process behind.

#include "lv2/Lv2Ports.h"
#include "lv2ui/ChildDialog.h"
#include "lv2ui/DialogFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using dialogtest::EnvVar;
using dialogtest::PollUntilDone;

namespace {

// The fake dialog: writes its arguments (one a line) to $FAKE_DIALOG_LOG, says something on
// stderr as real dialogs do, and then does what $FAKE_DIALOG says.
constexpr char kFakeDialog[] = R"(#!/bin/sh
ls /proc/$$/fd > "$FAKE_DIALOG_LOG.fds"
printf '%s\n' "$@" > "$FAKE_DIALOG_LOG.part" && mv "$FAKE_DIALOG_LOG.part" "$FAKE_DIALOG_LOG"
echo "Gtk-WARNING: a fake dialog talks on stderr" >&2
case "$FAKE_DIALOG" in
  choose:*) printf '%s\n' "${FAKE_DIALOG#choose:}" ;;
  choose-then-fail:*) printf '%s\n' "${FAKE_DIALOG#choose-then-fail:}"; exit 1 ;;
  cancel) exit 1 ;;
  nothing) ;;
  sleep) sleep 1000 & echo $! > "$FAKE_DIALOG_LOG.sleeper"; wait ;;
esac
)";

// A folder of fake zenity and kdialog programs put first on PATH for one test.
struct FakeDialogs
{
  FakeDialogs()
    : bin(dir.MakeDir("bin")), log(dir.File("args")),
      path("PATH", bin + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")),
      logVar("FAKE_DIALOG_LOG", log), mode("FAKE_DIALOG", "cancel")
  {
    for (const char* name : {"zenity", "kdialog"})
    {
      const std::string file = bin + "/" + name;
      std::ofstream(file) << kFakeDialog;
      chmod(file.c_str(), 0755);
    }
  }
  // The arguments of the last start, once it has written them (at most 10 s).
  std::vector<std::string> Arguments() const
  {
    for (int i = 0; i < 2000 && access(log.c_str(), F_OK) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::ifstream f(log);
    std::vector<std::string> args;
    for (std::string line; std::getline(f, line);)
      args.push_back(line);
    return args;
  }
  pid_t Sleeper() const
  {
    const std::string file = log + ".sleeper";
    for (int i = 0; i < 2000; ++i)
    {
      std::ifstream f(file);
      pid_t pid = 0;
      if (f >> pid && pid > 0)
        return pid;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }

  vtest::TempDir dir;
  std::string bin, log;
  EnvVar path, logVar, mode;
};

// Gone for good: no process, or one that only waits for its parent (init) to collect it.
bool Gone(pid_t pid)
{
  if (kill(pid, 0) != 0)
    return errno == ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// What a test's own stderr received while it ran a step.
class StderrCapture
{
public:
  StderrCapture() : mFile(mDir.File("stderr"))
  {
    std::fflush(stderr);
    mSaved = dup(STDERR_FILENO);
    const int fd = open(mFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  std::string Stop()
  {
    std::fflush(stderr);
    dup2(mSaved, STDERR_FILENO);
    close(mSaved);
    std::ifstream f(mFile);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }

private:
  vtest::TempDir mDir;
  std::string mFile;
  int mSaved = -1;
};

TEST(ChildDialog, StartsEachProgramWithTheFolderTheWavFilterAndTheHostsWindow)
{
  FakeDialogs fake;
  struct Case
  {
    DialogProgram program;
    unsigned long parent;
    std::vector<std::string> args;
  };
  // A folder with a space and a leading dash in a name: it reaches the program as one argument.
  const std::string folder = fake.dir.MakeDir("-my IRs");
  const std::vector<Case> cases = {
    {DialogProgram::Zenity, 0x1a2b,
     {"--file-selection", "--title=Open an impulse response", "--filename=" + folder + "/",
      "--file-filter=WAV files | *.wav *.WAV", "--attach=6699"}},
    {DialogProgram::Zenity, 0,
     {"--file-selection", "--title=Open an impulse response", "--filename=" + folder + "/",
      "--file-filter=WAV files | *.wav *.WAV"}},
    {DialogProgram::Kdialog, 0x1a2b,
     {"--title", "Open an impulse response", "--attach", "6699", "--getopenfilename", folder + "/",
      "*.wav *.WAV|WAV files"}},
    {DialogProgram::Kdialog, 0,
     {"--title", "Open an impulse response", "--getopenfilename", folder + "/",
      "*.wav *.WAV|WAV files"}},
  };
  // A descriptor of the host's that is not closed on exec: the dialog must not hold it.
  const int null = open("/dev/null", O_RDONLY);
  const int hostFile = dup2(null, 200);
  close(null);
  ASSERT_EQ(200, hostFile);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.args.front() + (c.parent ? " with a parent" : ""));
    unlink(fake.log.c_str());
    ChildDialog d;
    ASSERT_TRUE(d.Start(c.program, folder, c.parent));
    std::string path;
    EXPECT_EQ(DialogState::Cancelled, PollUntilDone(d, &path));
    EXPECT_EQ(c.args, fake.Arguments());
    std::ifstream fds(fake.log + ".fds");
    std::vector<std::string> open;
    for (std::string fd; fds >> fd;)
      open.push_back(fd);
    EXPECT_FALSE(open.empty());
    EXPECT_EQ(open.end(), std::find(open.begin(), open.end(), "200"));
  }
  close(hostFile);
}

TEST(ChildDialog, ExitZeroWithAPathIsAChoiceAndEverythingElseACancel)
{
  FakeDialogs fake;
  struct Case
  {
    DialogProgram program;
    std::string mode;
    DialogState state;
    std::string path;
  };
  const std::string chosen = "/home/someone/IR files/a hall, reversed.wav";
  const std::vector<Case> cases = {
    {DialogProgram::Zenity, "choose:" + chosen, DialogState::Chosen, chosen},
    {DialogProgram::Kdialog, "choose:" + chosen, DialogState::Chosen, chosen},
    {DialogProgram::Zenity, "cancel", DialogState::Cancelled, ""},
    {DialogProgram::Kdialog, "cancel", DialogState::Cancelled, ""},
    {DialogProgram::Zenity, "nothing", DialogState::Cancelled, ""}, // exit 0, no path
    {DialogProgram::Zenity, "choose-then-fail:" + chosen, DialogState::Cancelled, ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.mode);
    EnvVar mode("FAKE_DIALOG", c.mode);
    ChildDialog d;
    StderrCapture err;
    ASSERT_TRUE(d.Start(c.program, "/", 0));
    std::string path;
    const DialogState state = PollUntilDone(d, &path);
    EXPECT_EQ("", err.Stop()) << "the dialog's stderr goes nowhere";
    EXPECT_EQ(c.state, state);
    EXPECT_EQ(c.path, state == DialogState::Chosen ? path : "");
    EXPECT_FALSE(d.Running());
  }
}

TEST(ChildDialog, AProgramThatIsNotInstalledDoesNotStart)
{
  vtest::TempDir empty;
  EnvVar path("PATH", empty.Path());
  ChildDialog d;
  EXPECT_FALSE(d.Start(DialogProgram::Zenity, "/", 0));
  EXPECT_FALSE(d.Start(DialogProgram::Kdialog, "/", 0));
  EXPECT_FALSE(d.Running());
  EXPECT_EQ("", FindOnPath("zenity"));
}

TEST(ChildDialog, PollingAnOpenDialogNeverWaitsAndClosingEndsAndReapsIt)
{
  FakeDialogs fake;
  EnvVar mode("FAKE_DIALOG", "sleep");
  for (bool byDestructor : {false, true})
  {
    SCOPED_TRACE(byDestructor ? "closed by the owner going" : "closed");
    pid_t child = -1, sleeper = -1;
    {
      ChildDialog d;
      ASSERT_TRUE(d.Start(DialogProgram::Zenity, "/", 0));
      child = d.Pid();
      sleeper = fake.Sleeper();
      ASSERT_GT(sleeper, 0);
      // The user takes their time: every look comes back at once, still open (a look that
      // waited for the dialog would hang here).
      std::string path;
      for (int i = 0; i < 200; ++i)
        ASSERT_EQ(DialogState::Running, d.Poll(&path));
      if (!byDestructor)
      {
        d.Close();
        EXPECT_FALSE(d.Running());
      }
    }
    // Reaped: no longer a child of ours, and no zombie left.
    EXPECT_EQ(-1, waitpid(child, nullptr, WNOHANG));
    EXPECT_EQ(ECHILD, errno);
    EXPECT_TRUE(Gone(child));
    // What the program started went with it.
    for (int i = 0; i < 400 && !Gone(sleeper); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(Gone(sleeper));
  }
}

// ---- Through the editor's file buttons -------------------------------------------------------

// The slot's folder, else the folder used last, else the music folder, else home; a folder that
// is gone is passed over.
TEST(FileDialogStart, TheFolderIsTheSlotsElseTheLastUsedElseMusicElseHome)
{
  vtest::TempDir home;
  home.MakeDir("Desktop");
  const std::string music = home.MakeDir("Music");
  const std::string irs = home.MakeDir("irs");
  const std::string last = home.MakeDir("last");
  vtest::TempDir bare; // a home with no Music folder
  vtest::TempDir xdg;  // a desktop whose music folder is elsewhere
  const std::string songs = xdg.MakeDir("Songs");
  xdg.MakeDir("config");
  {
    std::ofstream f(xdg.File("config/user-dirs.dirs"));
    f << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
      << "XDG_MUSIC_DIR=\"$HOME/Songs\"\n";
  }
  struct Case
  {
    std::string home, config, dir, lastUsed, expected;
  };
  const std::string none;
  const std::vector<Case> cases = {
    {home.Path(), none, irs + "/", last, irs},                // the slot's folder first
    {home.Path(), none, irs + "/../irs//", none, irs},
    {home.Path(), none, "~", none, home.Path()},
    {home.Path(), none, kNoFolderYet, last, last},           // no folder yet: the one used last
    {home.Path(), none, home.Path() + "/gone away/", last, last},
    {home.Path(), none, kNoFolderYet, none, music},          // nothing used yet: ~/Music
    {home.Path(), none, "", home.Path() + "/gone", music},
    {bare.Path(), none, kNoFolderYet, none, bare.Path()},    // no music folder: home
    {xdg.Path(), xdg.File("config"), kNoFolderYet, none, songs}, // the desktop's own
    {home.Path() + "/not there", none, kNoFolderYet, none, "/"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE("HOME=" + c.home + " dir=" + c.dir + " last=" + c.lastUsed);
    EnvVar h("HOME", c.home.c_str());
    EnvVar x("XDG_CONFIG_HOME", c.config.empty() ? nullptr : c.config.c_str());
    EXPECT_EQ(c.expected, StartFolder(c.dir, c.lastUsed));
  }
}

TEST(FileDialogStart, AFileChosenInZenityGoesOutAsThePatchSetAndSwitchesTheSlotOn)
{
  FakeDialogs fake;
  vtest::TempDir home;
  const std::string music = home.MakeDir("Music");
  const std::string picked = home.MakeDir("picked");
  const std::string ir = home.Write("picked/plate.wav", vtest::WavFile(16, 1, 48000, {0.5, 0.25}));
  EnvVar h("HOME", home.Path());
  EnvVar kind("VORLANE_FILE_DIALOG", "zenity");
  EnvVar mode("FAKE_DIALOG", "choose:" + ir);
  dialogtest::UiWithDialog ui;
  ui.ClickControl(kFileSelector3);
  ASSERT_TRUE(ui.dialog->Open());
  EXPECT_EQ(DialogKind::Zenity, ui.dialog->Kind());
  ASSERT_TRUE(ui.IdleUntilClosed());
  const std::vector<std::string> args = fake.Arguments();
  ASSERT_GE(args.size(), 5u);
  EXPECT_EQ("--filename=" + music + "/", args[2]) << "the slot's first dialog starts in ~/Music";
  EXPECT_EQ("--attach=42", args.back());
  ASSERT_EQ(1u, ui.sink.files.size());
  EXPECT_EQ(std::make_pair(2, ir), ui.sink.files[0]);
  const std::vector<std::pair<int, float>> on = {{lv2ports::PortOfParam(kBypass3), 1.0f}};
  EXPECT_EQ(on, ui.sink.writes);
  EXPECT_GT(ui.redraws, 0);

  // The next dialog of that slot starts where the file was.
  unlink(fake.log.c_str());
  EnvVar cancel("FAKE_DIALOG", "cancel");
  ui.ClickControl(kFileSelector3);
  ASSERT_TRUE(ui.IdleUntilClosed());
  EXPECT_EQ("--filename=" + picked + "/", fake.Arguments()[2]);
  EXPECT_EQ(1u, ui.sink.files.size()) << "a cancelled dialog sends nothing";
}

TEST(FileDialogStart, ASecondPressWhileADialogIsOpenOpensNothingAndClosingTheUiEndsTheDialog)
{
  FakeDialogs fake;
  EnvVar kind("VORLANE_FILE_DIALOG", "zenity");
  EnvVar mode("FAKE_DIALOG", "sleep");
  dialogtest::UiWithDialog ui;
  ui.ClickControl(kFileSelector1);
  ASSERT_TRUE(ui.dialog->Open());
  const pid_t child = ui.dialog->Child().Pid();
  const pid_t sleeper = fake.Sleeper();
  ASSERT_GT(sleeper, 0);
  ui.ClickControl(kFileSelector2);
  for (int i = 0; i < 50; ++i)
    ui.dialog->Idle();
  EXPECT_TRUE(ui.dialog->Open());
  EXPECT_EQ(child, ui.dialog->Child().Pid()) << "still the first dialog";
  auto* second = dynamic_cast<IFileSelectorControl*>(ui.gui->FindControlForParam(kFileSelector2));
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(IFileSelectorControl::kFSDone, second->GetState()) << "the second press is answered";
  EXPECT_FALSE(ui.dialog->ListOpen());

  ui.dialog.reset(); // the UI closes
  EXPECT_EQ(-1, waitpid(child, nullptr, WNOHANG));
  EXPECT_TRUE(Gone(child));
  for (int i = 0; i < 400 && !Gone(sleeper); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(Gone(sleeper));
  EXPECT_TRUE(ui.sink.files.empty());
}

TEST(FileDialogStart, WithNoDialogProgramInstalledTheDrawnListOpens)
{
  vtest::TempDir empty, home;
  EnvVar path("PATH", empty.Path());
  EnvVar h("HOME", home.Path());
  EnvVar bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + empty.Path() + "/no bus");
  for (const char* forced : {"zenity", "kdialog", static_cast<const char*>(nullptr)})
  {
    SCOPED_TRACE(forced ? forced : "unset");
    EnvVar kind("VORLANE_FILE_DIALOG", forced);
    dialogtest::UiWithDialog ui;
    ui.ClickControl(kFileSelector1);
    EXPECT_EQ(DialogKind::List, ui.dialog->Kind());
    EXPECT_TRUE(ui.dialog->ListOpen());
    EXPECT_EQ(home.Path(), ui.dialog->List().Folder());
  }
}

} // namespace
