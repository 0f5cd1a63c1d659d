/*
 * Runs the command-line program as a child process and reads back what it leaves: exit status,
 * both output streams and WAV files. Vorlane puts the program's path before the arguments and
 * hands over to Program, which forks, drains the pipes and only then waits; ShowState goes the
 * same way and parses the printed table. ReadWav decodes the file's bytes itself, so samples are
 * checked without relying on the program's own reader. Small file and text helpers complete it.
 */
#include "cli/CliHarness.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace clitest {
namespace {

// Little-endian, as WAV stores numbers. The caller makes sure four bytes are there. Widening
// before the shift keeps a top byte of 128 or more out of an int's sign bit.
uint32_t U32(const vtest::Bytes& b, size_t p)
{
  return uint32_t(b[p]) | uint32_t(b[p + 1]) << 8 | uint32_t(b[p + 2]) << 16 | uint32_t(b[p + 3]) << 24;
}

int U16(const vtest::Bytes& b, size_t p)
{
  return int(b[p]) | int(b[p + 1]) << 8;
}

} // namespace

Run Vorlane(const std::vector<std::string>& args)
{
  std::vector<std::string> words = {VORLANE_CLI_PATH};
  words.insert(words.end(), args.begin(), args.end());
  return Program(words);
}

// No shell is involved, so spaces in a path need no quoting. words is a copy because execvp wants
// writable strings, and argv points into them; it must not change afterwards.
Run Program(std::vector<std::string> words)
{
  Run run;
  int outPipe[2], errPipe[2];
  if (words.empty() || pipe(outPipe) != 0 || pipe(errPipe) != 0)
    return run;
  std::vector<char*> argv;
  for (std::string& w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0)
  {
    // The originals are closed once duplicated, leaving the child's streams as its only ends of
    // the pipes.
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    close(outPipe[0]);
    close(errPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    execvp(argv[0], argv.data());
    // Reached only when execvp fails. _exit skips the exit handlers and buffered output copied
    // from the test process.
    _exit(127);
  }
  // While the parent held a write end, read would never report the end and the loop below would
  // not finish.
  close(outPipe[1]);
  close(errPipe[1]);
  // Both pipes are drained together so that neither can fill up and stall the child.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  while (open > 0 && poll(fds, 2, -1) > 0)
    for (int i = 0; i < 2; ++i)
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
      {
        char buffer[4096];
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0)
          sinks[i]->append(buffer, size_t(n));
        else
        {
          close(fds[i].fd);
          // poll ignores a negative descriptor, so the finished pipe drops out while the other is
          // still read.
          fds[i].fd = -1;
          --open;
        }
      }
  int status = 0;
  // Waiting before the pipes are empty could hang: the child may be blocked writing to a full one.
  waitpid(pid, &status, 0);
  // Death by a signal gives 128 plus its number, as in a shell: signal 11 gives 139, which no test
  // takes for an exit status of 2.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

::testing::AssertionResult ReadWav(const std::string& path, Wav* wav)
{
  const vtest::Bytes b = vtest::ReadFileBytes(path);
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
    return ::testing::AssertionFailure() << path << " is not a RIFF/WAVE file";
  *wav = Wav();
  size_t p = 12;
  bool haveFormat = false;
  while (p + 8 <= b.size())
  {
    // The outer RIFF size is not used; the walk trusts each chunk's own size, checked against the
    // bytes present.
    const uint32_t size = U32(b, p + 4);
    const size_t body = p + 8;
    if (body + size > b.size())
      return ::testing::AssertionFailure() << path << ": chunk runs past the end";
    if (std::memcmp(&b[p], "fmt ", 4) == 0)
    {
      wav->formatTag = U16(b, body);
      wav->channels = U16(b, body + 2);
      wav->rate = int(U32(b, body + 4));
      wav->bits = U16(b, body + 14);
      haveFormat = true;
    }
    else if (std::memcmp(&b[p], "data", 4) == 0)
    {
      if (!haveFormat)
        return ::testing::AssertionFailure() << path << ": data before fmt";
      const int bytes = wav->bits / 8;
      // A partial sample at the end is ignored. 24-bit values are placed in the top three bytes
      // and shifted down by 8 to carry the sign: FF FF FF becomes -1, then -1/8388608.
      for (size_t q = body; q + size_t(bytes) <= body + size; q += size_t(bytes))
      {
        double v = 0;
        if (wav->formatTag == 3 && bytes == 4)
        {
          float f;
          std::memcpy(&f, &b[q], 4);
          v = f;
        }
        else if (wav->formatTag == 3 && bytes == 8)
          std::memcpy(&v, &b[q], 8);
        else if (bytes == 2)
          v = int16_t(U16(b, q)) / 32768.0;
        else if (bytes == 3)
          v = double(int32_t(uint32_t(b[q]) << 8 | uint32_t(b[q + 1]) << 16 | uint32_t(b[q + 2]) << 24) >> 8) /
              8388608.0;
        else
          return ::testing::AssertionFailure() << path << ": unexpected encoding";
        wav->samples.push_back(v);
      }
      return ::testing::AssertionSuccess();
    }
    // Chunks are padded to even length: a size of 5 moves on by 6.
    p = body + size + (size & 1);
  }
  return ::testing::AssertionFailure() << path << ": no data chunk";
}

std::map<int, std::string> ShowState(const std::string& stateFile)
{
  std::map<int, std::string> values;
  const Run run = Vorlane({"state", "show", stateFile});
  EXPECT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  std::string line;
  while (std::getline(lines, line))
  {
    const size_t a = line.find('\t');
    const size_t b = line.find('\t', a + 1);
    // Lines without two tabs are passed over. The value is everything after the second tab,
    // further tabs included.
    if (a == std::string::npos || b == std::string::npos)
      continue;
    values[std::stoi(line.substr(0, a))] = line.substr(b + 1);
  }
  return values;
}

std::string CopyExampleIR(const vtest::TempDir& dir, const std::string& name, const std::string& as)
{
  const vtest::Bytes bytes = vtest::ReadFileBytes(std::string(VORLANE_SOURCE_DIR) + "/examples/ir/" + name);
  EXPECT_FALSE(bytes.empty()) << name;
  // A copy lets a test delete or replace the IR without touching the example. A folder named in as
  // must already exist.
  return dir.Write(as.empty() ? name : as, bytes);
}

std::vector<std::string> ListFolder(const std::string& folder)
{
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str()))
  {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.push_back(e->d_name);
    closedir(d);
  }
  // readdir promises no order; sorting lets two listings be compared directly. A folder that
  // cannot be opened gives an empty list.
  std::sort(names.begin(), names.end());
  return names;
}

int CountLines(const std::string& text)
{
  // A last line without a newline is not counted.
  return int(std::count(text.begin(), text.end(), '\n'));
}

bool FileExists(const std::string& path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

void ClipAndIRTest::SetUp()
{
  in = dir.File("in.wav");
  ASSERT_TRUE(vtest::RunSox({"-n", "-r", "44100", "-c", "2", "-b", "16", in, "synth", "0.1", "sine", "300"}));
  ir = CopyExampleIR(dir, "closed-4x12-44k-16bit.wav");
}

} // namespace clitest
