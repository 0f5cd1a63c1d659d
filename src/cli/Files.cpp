// SPDX-License-Identifier: GPL-3.0-or-later
// The user's files: absolute paths, file identity, whole-file reads, and temporary files that
// become the real output only when everything before them succeeded.

#include "cli/Cli.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {
namespace {

// Temporary files an interrupt must not leave behind. The handler may only use what is safe in
// a signal handler, so the names live in fixed arrays.
constexpr int kMaxTemps = 4;
constexpr size_t kMaxTempName = 4096;
char gTempNames[kMaxTemps][kMaxTempName];
volatile sig_atomic_t gTempInUse[kMaxTemps];

extern "C" void RemoveTempsAndExit(int sig)
{
  for (int i = 0; i < kMaxTemps; ++i)
    if (gTempInUse[i])
      unlink(gTempNames[i]);
  std::signal(sig, SIG_DFL);
  raise(sig);
}

void InstallInterruptCleanup()
{
  static bool installed = false;
  if (installed)
    return;
  installed = true;
  for (int sig : {SIGINT, SIGTERM, SIGHUP})
    std::signal(sig, RemoveTempsAndExit);
}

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

} // namespace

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

bool TempFile::Create(const std::string& target, std::string* error)
{
  Discard();
  InstallInterruptCleanup();
  struct stat st;
  if (stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
  {
    *error = target + " is a folder";
    return false;
  }
  mTarget = target;
  // Hidden and beside the target, so the final rename stays on one file system.
  std::string name = Folder(target) + "/." + BaseName(target) + ".XXXXXX";
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  mSlot = -1;
  const int fd = mkstemp(buffer.data());
  if (fd < 0)
  {
    *error = "cannot create a file in " + Folder(target) + ": " + std::strerror(errno);
    return false;
  }
  mFd = fd;
  mTemp = buffer.data();
  mSlot = RegisterTemp(mTemp);

  // mkstemp makes the file private; the output gets the mode a plain create (or the file it
  // replaces) would have.
  mode_t mode = 0;
  if (stat(target.c_str(), &st) == 0)
    mode = st.st_mode & 07777;
  else
  {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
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
      *error = "cannot write " + mTarget + ": " + std::strerror(errno);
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
  const bool synced = fsync(mFd) == 0;
  const bool closed = close(mFd) == 0;
  mFd = -1;
  if (!synced || !closed)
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
  if (!mTemp.empty())
    unlink(mTemp.c_str());
  UnregisterTemp(mSlot);
  mSlot = -1;
  mTemp.clear();
}

} // namespace cli
