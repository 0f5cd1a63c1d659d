// SPDX-License-Identifier: GPL-3.0-or-later
// The user's files: absolute paths, file identity, whole-file reads, and temporary files that
// become the real output only when everything before them succeeded.

#include "cli/Cli.h"
#include "params/Texts.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {
namespace {

// Names an interrupt must not leave behind: named temporary files, and the name an unnamed one
// has for the moment between its link and its rename. The handler may only use what is safe in
// a signal handler, so the names live in fixed arrays.
constexpr int kMaxTemps = 8;
constexpr size_t kMaxTempName = 4096;
char gTempNames[kMaxTemps][kMaxTempName];
volatile sig_atomic_t gTempInUse[kMaxTemps];

extern "C" void RemoveTempsAndExit(int sig)
{
  const int saved = errno;
  for (int i = 0; i < kMaxTemps; ++i)
    if (gTempInUse[i])
      unlink(gTempNames[i]);
  // The default action runs when the handler returns, the signal being blocked until then.
  signal(sig, SIG_DFL);
  raise(sig);
  errno = saved;
}

// Every signal whose default action ends the process, except the ones no handler can catch
// (SIGKILL: the unnamed temporary file covers it). A signal the caller ignores stays ignored, and
// one another handler owns (a sanitizer's, say) stays with it.
void InstallInterruptCleanup()
{
  static bool installed = false;
  if (installed)
    return;
  installed = true;
  std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                              SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                              SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS};
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGIO
  signals.push_back(SIGIO);
#endif
#ifdef SIGPWR
  signals.push_back(SIGPWR);
#endif
#ifdef SIGRTMIN
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
    signals.push_back(sig);
#endif
  for (int sig : signals)
  {
    struct sigaction old = {};
    if (sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) ||
        old.sa_handler != SIG_DFL)
      continue;
    struct sigaction action = {};
    action.sa_handler = RemoveTempsAndExit;
    sigfillset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

// Registration and removal block every signal, so the handler never sees a name half copied.
class SignalsBlocked
{
public:
  SignalsBlocked()
  {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &mOld);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &mOld, nullptr); }

private:
  sigset_t mOld;
};

int RegisterTemp(const std::string& name)
{
  if (name.size() >= kMaxTempName)
    return -1;
  for (int i = 0; i < kMaxTemps; ++i)
    if (!gTempInUse[i])
    {
      std::memcpy(gTempNames[i], name.c_str(), name.size() + 1);
      gTempInUse[i] = 1;
      return i;
    }
  return -1;
}

void UnregisterTemp(int slot)
{
  if (slot >= 0)
    gTempInUse[slot] = 0;
}

std::string Folder(const std::string& path)
{
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string BaseName(const std::string& path)
{
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ".NAME." beside the target, shortened so that the six characters after it still fit in a file
// name of 255 bytes.
std::string HiddenPrefix(const std::string& target)
{
  constexpr size_t kNameMax = 255;
  std::string base = BaseName(target);
  if (base.size() > kNameMax - 8)
    base.resize(kNameMax - 8);
  return Folder(target) + "/." + base + ".";
}

std::string RandomSuffix()
{
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937_64 random(std::random_device{}() ^ uint64_t(getpid()) << 32);
  std::string s(6, 'x');
  for (char& c : s)
    c = kChars[random() % (sizeof kChars - 1)];
  return s;
}

// The mode a plain create (or the file it replaces) would give the output.
mode_t OutputMode(const std::string& target)
{
  struct stat st;
  if (stat(target.c_str(), &st) == 0)
    return st.st_mode & 07777;
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

} // namespace

std::string Escaped(const std::string& text)
{
  return EscapedText(text);
}

namespace {
// Warnings wait for the command's end: a command that fails says only why.
std::vector<std::string> sWarnings;
} // namespace

void Warn(const std::string& message)
{
  sWarnings.push_back(message);
}

void PrintWarnings()
{
  std::fflush(stdout);
  if (gProgressLineOpen && !sWarnings.empty())
    std::fputc('\n', stderr);
  gProgressLineOpen = gProgressLineOpen && sWarnings.empty();
  for (const std::string& message : sWarnings)
    std::fprintf(stderr, "vorlane: warning: %s\n", Escaped(message).c_str());
  sWarnings.clear();
}

void DropWarnings()
{
  sWarnings.clear();
}

bool WritableTarget(const std::string& path, std::string* target, std::string* why)
{
  // A symbolic link is written through: its target gets the output and stays where it is.
  std::string name = path;
  for (int hops = 0;; ++hops)
  {
    struct stat st;
    if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
      break;
    if (hops >= 40)
    {
      *why = "is a loop of symbolic links";
      return false;
    }
    std::vector<char> buffer(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4095) + 1);
    const ssize_t n = readlink(name.c_str(), buffer.data(), buffer.size());
    if (n < 0 || static_cast<size_t>(n) >= buffer.size())
    {
      *why = std::string("is a symbolic link that cannot be read: ") + std::strerror(errno);
      return false;
    }
    const std::string link(buffer.data(), static_cast<size_t>(n));
    name = !link.empty() && link[0] == '/' ? link : Folder(name) + "/" + link;
  }

  struct stat st;
  if (stat(name.c_str(), &st) == 0)
  {
    if (S_ISDIR(st.st_mode))
    {
      *why = "is a folder";
      return false;
    }
    // Renaming over a device, a FIFO or a socket would replace the node itself.
    if (!S_ISREG(st.st_mode))
    {
      *why = "is not a regular file (a device, FIFO or socket); write to a regular file";
      return false;
    }
    // What cp refuses to overwrite is not replaced behind the user's back either.
    if (access(name.c_str(), W_OK) != 0)
    {
      *why = std::string("may not be written: ") + std::strerror(errno);
      return false;
    }
  }
  *target = name;
  return true;
}

std::vector<NamedFile> FilesRead(Processor* plug, const HostOptions& host, const std::string& input)
{
  std::vector<NamedFile> read;
  if (!input.empty())
    read.push_back({input, "INPUT", false});
  if (!host.statePath.empty())
    read.push_back({host.statePath, "the --state file", true});
  for (const SlotFile& ir : host.irs)
    if (!ir.path.empty())
      read.push_back({ir.path, "the IR file of slot " + std::to_string(ir.slot), false});
  // The files the processor holds now, the ones a restored state named among them.
  const std::vector<std::string> slots = SlotPaths(plug);
  for (int s = 0; s < kNumSlots; ++s)
    if (!slots[static_cast<size_t>(s)].empty())
      read.push_back({slots[static_cast<size_t>(s)], "the IR file of slot " + std::to_string(s + 1),
                      false});
  return read;
}

bool CheckWriteTargets(const std::vector<NamedFile>& writes, const std::vector<NamedFile>& reads,
                       std::string* error)
{
  std::vector<std::string> targets;
  for (const NamedFile& w : writes)
  {
    std::string target, why;
    if (!WritableTarget(w.path, &target, &why))
    {
      *error = w.what + " " + w.path + " " + why;
      return false;
    }
    targets.push_back(target);
  }
  for (size_t i = 0; i < writes.size(); ++i)
  {
    const NamedFile& w = writes[i];
    for (const NamedFile& r : reads)
      // Saving over the state that was restored is an ordinary update of a preset.
      if (!(w.isState && r.isState) && SameFile(targets[i], r.path))
      {
        *error = w.what + " " + w.path + " is " + r.what + "; choose another name";
        return false;
      }
    for (size_t j = 0; j < i; ++j)
      if (SameFile(targets[i], targets[j]))
      {
        *error = w.what + " " + w.path + " is " + writes[j].what + "; choose another name";
        return false;
      }
  }
  return true;
}

std::string AbsolutePath(const std::string& path)
{
  std::string joined = path;
  if (path.empty() || path[0] != '/')
  {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd))
      return path;
    joined = std::string(cwd) + "/" + path;
  }
  // Only "." and empty components go: ".." stays, because a symbolic link before it would make
  // dropping it name another file.
  std::string out;
  size_t pos = 0;
  while (pos <= joined.size())
  {
    size_t next = joined.find('/', pos);
    if (next == std::string::npos)
      next = joined.size();
    const std::string part = joined.substr(pos, next - pos);
    if (!part.empty() && part != ".")
      out += "/" + part;
    pos = next + 1;
  }
  return out.empty() ? std::string("/") : out;
}

bool SameFile(const std::string& a, const std::string& b)
{
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return AbsolutePath(a) == AbsolutePath(b);
}

bool IsReadableFile(const std::string& path, std::string* error)
{
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
  {
    *error = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode))
  {
    *error = "not a regular file";
    return false;
  }
  if (access(path.c_str(), R_OK) != 0)
  {
    *error = std::strerror(errno);
    return false;
  }
  return true;
}

bool ReadWholeFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>* bytes,
                   std::string* error)
{
  if (!IsReadableFile(path, error))
  {
    *error = "cannot read " + path + ": " + *error;
    return false;
  }
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f)
  {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  bytes->clear();
  uint8_t buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
  {
    bytes->insert(bytes->end(), buffer, buffer + got);
    if (bytes->size() > maxBytes)
    {
      std::fclose(f);
      *error = path + " is too large (more than " + std::to_string(maxBytes) + " bytes)";
      return false;
    }
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed)
  {
    *error = "cannot read " + path;
    return false;
  }
  return true;
}

TempFile::~TempFile()
{
  Discard();
}

bool TempFile::Create(const std::string& path, std::string* error)
{
  Discard();
  InstallInterruptCleanup();
  std::string target, why;
  if (!WritableTarget(path, &target, &why))
  {
    *error = path + " " + why;
    return false;
  }
  mTarget = target;
  const std::string folder = Folder(target);
  const mode_t mode = OutputMode(target);

#ifdef O_TMPFILE
  // An unnamed file in the target's folder: nothing to clean up after any end of the process,
  // SIGKILL and a power cut included. It gets a name only in Commit.
  const int unnamed = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (unnamed >= 0)
  {
    const std::string proc = "/proc/self/fd/" + std::to_string(unnamed);
    // Linking it needs /proc; without it the named file below serves.
    if (access(proc.c_str(), F_OK) == 0)
    {
      mFd = unnamed;
      mProcPath = proc;
      fchmod(mFd, mode);
      return true;
    }
    close(unnamed);
  }
#endif

  // Hidden and beside the target, so the final rename stays on one file system.
  const std::string name = HiddenPrefix(target) + "XXXXXX";
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  int fd = -1;
  {
    SignalsBlocked blocked;
    fd = mkostemp(buffer.data(), O_CLOEXEC);
    if (fd >= 0)
      mSlot = RegisterTemp(buffer.data());
  }
  if (fd < 0)
  {
    *error = "cannot create a file in " + folder + ": " + std::strerror(errno);
    return false;
  }
  mFd = fd;
  mTemp = buffer.data();
  // mkstemp makes the file private; the output gets the mode a plain create would give it.
  fchmod(mFd, mode);
  return true;
}

bool TempFile::Write(const std::vector<uint8_t>& bytes, std::string* error)
{
  size_t done = 0;
  while (done < bytes.size())
  {
    const ssize_t n = write(mFd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
    {
      *error = "cannot write " + mTarget + ": " + std::strerror(n < 0 ? errno : ENOSPC);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool TempFile::Commit(std::string* error)
{
  if (mFd < 0)
  {
    *error = "nothing to write to " + mTarget;
    return false;
  }
  if (fsync(mFd) != 0)
  {
    *error = "cannot write " + mTarget + ": " + std::strerror(errno);
    Discard();
    return false;
  }

  if (!mProcPath.empty())
  {
    // A link cannot replace a file, so the unnamed file gets a hidden name of its own for the
    // moment before the rename, registered like a named temporary file.
    for (int attempt = 0; attempt < 100 && mTemp.empty(); ++attempt)
    {
      const std::string name = HiddenPrefix(mTarget) + RandomSuffix();
      SignalsBlocked blocked;
      if (linkat(AT_FDCWD, mProcPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
      {
        mTemp = name;
        mSlot = RegisterTemp(mTemp);
      }
      else if (errno != EEXIST)
        break;
    }
    if (mTemp.empty())
    {
      *error = "cannot create a file in " + Folder(mTarget) + ": " + std::strerror(errno);
      Discard();
      return false;
    }
    mProcPath.clear();
  }

  const bool closed = close(mFd) == 0;
  mFd = -1;
  if (!closed)
  {
    *error = "cannot write " + mTarget + ": " + std::strerror(errno);
    Discard();
    return false;
  }
  if (std::rename(mTemp.c_str(), mTarget.c_str()) != 0)
  {
    *error = "cannot replace " + mTarget + ": " + std::strerror(errno);
    Discard();
    return false;
  }
  SignalsBlocked blocked;
  UnregisterTemp(mSlot);
  mSlot = -1;
  mTemp.clear();
  return true;
}

void TempFile::Discard()
{
  if (mFd >= 0)
    close(mFd);
  mFd = -1;
  mProcPath.clear();
  SignalsBlocked blocked;
  if (!mTemp.empty())
    unlink(mTemp.c_str());
  UnregisterTemp(mSlot);
  mSlot = -1;
  mTemp.clear();
}

} // namespace cli
