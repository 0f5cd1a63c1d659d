// SPDX-License-Identifier: GPL-3.0-or-later
#include "lv2ui/ChildDialog.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr char kTitle[] = "Open an impulse response";

std::string WithSlash(const std::string& folder)
{
  return !folder.empty() && folder.back() == '/' ? folder : folder + "/";
}

} // namespace

std::vector<std::string> DialogArguments(DialogProgram program, const std::string& folder,
                                         unsigned long parent)
{
  std::vector<std::string> args;
  if (program == DialogProgram::Zenity)
  {
    // A name ending in a slash opens the folder with nothing selected.
    args = {"zenity", "--file-selection", std::string("--title=") + kTitle,
            "--filename=" + WithSlash(folder), "--file-filter=WAV files | *.wav *.WAV"};
    if (parent)
      args.push_back("--attach=" + std::to_string(parent));
  }
  else
  {
    args = {"kdialog", "--title", kTitle};
    if (parent)
    {
      args.push_back("--attach");
      args.push_back(std::to_string(parent));
    }
    args.push_back("--getopenfilename");
    args.push_back(WithSlash(folder));
    args.push_back("*.wav *.WAV|WAV files");
  }
  return args;
}

std::string FindOnPath(const std::string& name)
{
  const char* env = std::getenv("PATH");
  const std::string path = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= path.size())
  {
    size_t end = path.find(':', start);
    if (end == std::string::npos)
      end = path.size();
    // An empty entry is the current folder, which a plug-in host's is no place to run from.
    if (end > start)
    {
      const std::string candidate = path.substr(start, end - start) + "/" + name;
      struct stat st;
      if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    start = end + 1;
  }
  return std::string();
}

ChildDialog::~ChildDialog()
{
  Close();
}

bool ChildDialog::Start(DialogProgram program, const std::string& folder, unsigned long parent)
{
  Close();
  const std::vector<std::string> args = DialogArguments(program, folder, parent);
  const std::string file = FindOnPath(args[0]);
  if (file.empty())
    return false;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    return false;
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);

  // Its answer on the pipe, nothing to read, and what it says to people thrown away: inside a
  // host Vorlane prints nothing, and neither do the programs it starts.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Nor does it keep the host's sockets and files open while the user browses.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
  // The host's blocked or ignored signals are no business of the dialog's; a group of its own
  // lets a close end whatever the program started too.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, file.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(fds[1]);
  if (failed != 0)
  {
    close(fds[0]);
    return false;
  }
  // The child makes its own process group, but where posix_spawn returns before the child has
  // run (a fork in place of a vfork), a Close() at once would find no group to end and then wait
  // for a dialog nobody can see. Making the group here too closes that gap; it fails harmlessly
  // once the child has made it and started the dialog.
  setpgid(pid, pid);
  mPid = pid;
  mOut = fds[0];
  mText.clear();
  return true;
}

void ChildDialog::Drain()
{
  if (mOut < 0)
    return;
  char buffer[4096];
  for (;;)
  {
    const ssize_t n = read(mOut, buffer, sizeof buffer);
    if (n > 0)
    {
      // A path is at most a few kilobytes; a program that writes on is not answering.
      if (mText.size() < 65536)
        mText.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n == 0 || errno != EAGAIN)
    {
      close(mOut);
      mOut = -1;
    }
    return;
  }
}

DialogState ChildDialog::Poll(std::string* path)
{
  if (mPid <= 0)
    return DialogState::Cancelled;
  Drain();
  int status = 0;
  const pid_t r = waitpid(mPid, &status, WNOHANG);
  if (r == 0 || (r < 0 && errno == EINTR))
    return DialogState::Running;
  // ECHILD: a host that reaps every child took it; its output is all there is to go by.
  const bool known = r == mPid;
  Drain();
  const size_t newline = mText.find('\n');
  const bool answered = known ? WIFEXITED(status) && WEXITSTATUS(status) == 0
                              : newline != std::string::npos;
  const std::string line = mText.substr(0, newline);
  Finish();
  if (!answered || line.empty())
    return DialogState::Cancelled;
  *path = line;
  return DialogState::Chosen;
}

void ChildDialog::Close()
{
  if (mPid > 0)
  {
    if (kill(-mPid, SIGKILL) != 0)
      kill(mPid, SIGKILL);
    while (waitpid(mPid, nullptr, 0) < 0 && errno == EINTR)
    {
    }
  }
  Finish();
}

void ChildDialog::Finish()
{
  if (mOut >= 0)
    close(mOut);
  mOut = -1;
  mPid = -1;
  mText.clear();
}
