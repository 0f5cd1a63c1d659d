// The command line against a hostile but realistic user: nodes that are not files, links,
// read-only outputs, signals in the middle of a render, NaN in the input, presets built to
// exhaust the parser, states whose IR is gone, names holding newlines.

#include "cli/CliHarness.h"
#include "params/ParamTable.h"
#include "params/StateCodec.h"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <limits>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using clitest::CountLines;
using clitest::Vorlane;

namespace {

// ---- Running the tool with a hostile environment -----------------------------------------------

struct Hostile
{
  // RLIM_INFINITY leaves the limit the tests run under alone. Any other value, in bytes, becomes
  // both the soft and the hard limit of the child before the tool starts.
  rlim_t fileSizeLimit = RLIM_INFINITY;
  // Takes effect when the tests run as root. Any other user keeps its own identity, because file
  // permissions already bind it.
  bool asNobody = false;          // drop root, so a permission is a permission
  std::string tool = VORLANE_CLI_PATH; // a copy nobody can reach, for asNobody
  // Zero sends nothing. The signal goes out at most once per run, and only if the text of the
  // progress bar shows up on stderr, so the arguments must include --progress.
  int signalOnProgress = 0;       // sent once the progress bar is drawn
  bool closeStderrOnProgress = false; // the reader of the progress bar goes away
};

// Forks, runs the tool with stdout discarded and stderr piped back, and acts on the child while
// its output arrives. The result holds stderr and the status, and nothing is stored in its out. A
// death by signal is reported as a shell does it, 128 plus the number, so SIGTERM (15) gives 143.
clitest::Run RunHostile(const std::vector<std::string>& args, const Hostile& h)
{
  clitest::Run run;
  int errPipe[2];
  if (pipe(errPipe) != 0)
    return run;
  std::vector<std::string> words = {h.tool};
  words.insert(words.end(), args.begin(), args.end());
  // The pointers lead into the strings of words, so words must not change or go away before execv.
  // Building the list before the fork also spares the child any allocation.
  std::vector<char*> argv;
  for (std::string& w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0)
  {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    // The child must give up its copy of the read end. While it held one, the pipe would still
    // have a reader after the parent closed its own, and the tool would get no SIGPIPE.
    close(errPipe[0]);
    close(errPipe[1]);
    // The test runner may ignore or block signals; the tool starts as a shell would start it.
    for (int sig = 1; sig < NSIG; ++sig)
      signal(sig, SIG_DFL);
    // The signal mask survives execv, just as ignored signals do. A signal left blocked here would
    // stay pending in the tool and the test would wait for a death that does not come.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (h.fileSizeLimit != RLIM_INFINITY)
    {
      // Resource limits are inherited across execv. A write that would take a file beyond this
      // size raises SIGXFSZ, whose default action, restored above, ends the process.
      const rlimit limit = {h.fileSizeLimit, h.fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Groups go first, then the group id, then the user id: once setuid has given up root, the
    // other two calls would be refused. Status 126 tells this failure apart from 127, a tool that
    // could not be started.
    if (h.asNobody && getuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // As long as the parent holds a write end, read would not report the end of the stream when the
  // tool exits, and the loop below would hang.
  close(errPipe[1]);
  bool acted = false;
  char buffer[4096];
  for (;;)
  {
    const ssize_t n = read(errPipe[0], buffer, sizeof buffer);
    if (n <= 0)
      break;
    run.err.append(buffer, size_t(n));
    // The search covers everything received so far and not just the last buffer, since the marker
    // may be split between two reads.
    if (!acted && run.err.find("rendering [") != std::string::npos)
    {
      acted = true;
      if (h.signalOnProgress)
        kill(pid, h.signalOnProgress);
      // Leaving the loop leads straight to the close below, which removes the last reader. The
      // tool's next write to stderr then raises SIGPIPE.
      if (h.closeStderrOnProgress)
        break;
    }
  }
  // This has to come before waitpid. A tool still writing to a full pipe that nobody reads would
  // block, and the wait for it would block too.
  close(errPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// Text without a newline comes back whole, because find then returns npos and substr stops at the
// end.
std::string FirstLine(const std::string& text)
{
  return text.substr(0, text.find('\n'));
}

// The tool's own lines on stderr (a sanitizer build may add a report of its suppressions).
std::string ToolLines(const std::string& err)
{
  // The prefix compared below is nine characters with its space. A shorter line simply compares
  // unequal. Each line kept gets a newline, even if the last one in err had none.
  std::istringstream lines(err);
  std::string line, out;
  while (std::getline(lines, line))
    if (line.compare(0, 9, "vorlane: ") == 0)
      out += line + "\n";
  return out;
}

bool Contains(const std::string& text, const std::string& part)
{
  return text.find(part) != std::string::npos;
}

// Uses lstat, which does not follow links, so a link reports S_IFLNK whatever it points to. A path
// that does not exist gives 0, which matches no node type.
mode_t NodeType(const std::string& path)
{
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// Why nobody may not run tool or write in folder; empty when it may. A checkout in a folder
// only its owner enters (a private temporary folder, root's home) is out of nobody's reach.
std::string WhyNobodyCannot(const std::string& tool, const std::string& folder)
{
  // The check runs in a child because a process that has given up root cannot take it back, and
  // the test itself still needs its rights.
  const pid_t pid = fork();
  if (pid == 0)
  {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
      _exit(1);
    // access judges by the real user id, which setuid called as root changes together with the
    // effective one, so the answer holds for nobody. Creating a file in a folder needs both write
    // and search permission on it. The exit codes are those the switch below turns into text.
    _exit(access(tool.c_str(), X_OK) != 0 ? 2 : access(folder.c_str(), W_OK | X_OK) != 0 ? 3 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  switch (WIFEXITED(status) ? WEXITSTATUS(status) : -1)
  {
    case 0: return "";
    case 1: return "this user cannot become nobody";
    case 2: return "nobody cannot run " + tool;
    case 3: return "nobody cannot write in " + folder;
    default: return "the check as nobody did not run";
  }
}

class HostileTest : public clitest::ClipAndIRTest
{
protected:
  // A raw state with slot 1 holding ir (and whatever else args add), saved as name.
  std::string SaveState(const std::string& name, std::vector<std::string> extra = {})
  {
    // The state is a by-product of a real render, so each IR named here or in extra must load at
    // this moment. Tests that need a broken IR damage it after this call.
    const std::string state = dir.File(name);
    std::vector<std::string> args = {"render", in, dir.File("state-render.wav"), "--tail", "0",
                                     "--ir", "1=" + ir, "--save-state", state};
    args.insert(args.end(), extra.begin(), extra.end());
    const clitest::Run r = Vorlane(args);
    // EXPECT and not ASSERT, because a fatal assertion can be used only in a function that returns
    // void.
    EXPECT_EQ(r.status, 0) << r.err;
    // The rendered audio is removed so that later folder listings see the state file and nothing
    // else from this helper.
    unlink(dir.File("state-render.wav").c_str());
    return state;
  }
};

// ---- 1, 2: what is written ----------------------------------------------------------------------

TEST_F(HostileTest, NodesThatAreNotRegularFilesAreNeverReplaced)
{
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string sock = dir.File("sock");
  const int s = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // sun_path is a small fixed array, and strcpy also writes the terminating zero, hence strictly
  // less than its size. A long temporary folder name fails here instead of overrunning the
  // address.
  ASSERT_LT(sock.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, sock.c_str());
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Closing the descriptor leaves the socket's node in the folder, and that node is what the
  // commands are pointed at.
  close(s);
  const std::string out = dir.File("o.wav");

  for (const std::string& node : {fifo, sock})
  {
    const mode_t type = NodeType(node);
    const std::vector<std::vector<std::string>> commands = {
      {"render", in, node},
      {"render", in, out, "--save-state", node},
      {"editor", "--screenshot", node},
    };
    for (const auto& args : commands)
    {
      SCOPED_TRACE(::testing::PrintToString(args));
      // Opening a FIFO for writing blocks until a reader appears, and there is none here. To
      // answer at all, the tool has to look at the node's type before it opens the node in the
      // ordinary way.
      const clitest::Run r = Vorlane(args);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(CountLines(r.err), 1) << r.err;
      EXPECT_TRUE(Contains(r.err, "not a regular file")) << r.err;
      EXPECT_EQ(NodeType(node), type) << "the node was replaced";
      EXPECT_FALSE(clitest::FileExists(out)) << "refused before anything is written";
    }
  }
  // The full listing also catches what the checks in the loop do not look for, such as a temporary
  // file under another name.
  EXPECT_EQ(clitest::ListFolder(dir.Path()),
            (std::vector<std::string>{"closed-4x12-44k-16bit.wav", "fifo", "in.wav", "sock"}));
}

TEST_F(HostileTest, ALinkedOutputWritesItsTarget)
{
  const std::string elsewhere = dir.MakeDir("elsewhere");
  const std::string target = elsewhere + "/real.wav";
  // A relative link, resolved against the link's own folder, and a dangling one.
  ASSERT_EQ(symlink("elsewhere/real.wav", dir.File("link.wav").c_str()), 0);
  ASSERT_EQ(symlink((elsewhere + "/new.wav").c_str(), dir.File("dangling.wav").c_str()), 0);
  // The target is relative to elsewhere and does not exist yet, so this link is both relative and
  // dangling.
  ASSERT_EQ(symlink("real.state", (elsewhere + "/state-link").c_str()), 0);
  // Three bytes are no valid WAV, so ReadWav can succeed on the target later only if the render
  // wrote through the link.
  vtest::WriteFileBytes(target, {1, 2, 3});

  clitest::Run r = Vorlane({"render", in, dir.File("link.wav"), "--ir", "1=" + ir,
                            "--save-state", elsewhere + "/state-link"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Vorlane({"render", in, dir.File("dangling.wav")});
  ASSERT_EQ(r.status, 0) << r.err;

  EXPECT_EQ(NodeType(dir.File("link.wav")), S_IFLNK) << "the link itself stays";
  EXPECT_EQ(NodeType(dir.File("dangling.wav")), S_IFLNK);
  EXPECT_EQ(NodeType(elsewhere + "/state-link"), S_IFLNK);
  clitest::Wav wav;
  EXPECT_TRUE(clitest::ReadWav(target, &wav));
  EXPECT_TRUE(clitest::ReadWav(elsewhere + "/new.wav", &wav));
  EXPECT_EQ(clitest::ShowState(elsewhere + "/real.state")[0], ir);
  EXPECT_EQ(clitest::ListFolder(elsewhere),
            (std::vector<std::string>{"new.wav", "real.state", "real.wav", "state-link"}))
    << "no temporary file left beside the target";
  EXPECT_EQ(clitest::ListFolder(dir.Path()),
            (std::vector<std::string>{"closed-4x12-44k-16bit.wav", "dangling.wav", "elsewhere",
                                      "in.wav", "link.wav"}));

  // A link to a file the render reads is that file.
  ASSERT_EQ(symlink("closed-4x12-44k-16bit.wav", dir.File("ir-link.wav").c_str()), 0);
  // Output and IR differ as text but are one file once the link is resolved. A comparison of the
  // two names alone would let the render overwrite its own input.
  r = Vorlane({"render", in, dir.File("ir-link.wav"), "--ir", "1=" + ir});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, "IR file of slot 1")) << r.err;
}

TEST_F(HostileTest, AnOutputTheUserMayNotWriteIsRefused)
{
  Hostile h;
  h.asNobody = true;
  // As root every file is writable: the tool then runs as nobody, from a copy in a folder open to
  // it (the build may be where nobody cannot go), on files in a folder opened to it.
  vtest::TempDir toolDir;
  if (getuid() == 0)
  {
    // The folder is opened to everyone so that a refusal comes from the mode of the file itself
    // and not from the folder around it.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
    ASSERT_EQ(chmod(toolDir.Path().c_str(), 0755), 0);
    h.tool = toolDir.File("vorlane");
    vtest::WriteFileBytes(h.tool, vtest::ReadFileBytes(VORLANE_CLI_PATH));
    ASSERT_EQ(chmod(h.tool.c_str(), 0755), 0);
    const std::string why = WhyNobodyCannot(h.tool, dir.Path());
    if (!why.empty())
      GTEST_SKIP() << why;
  }
  const std::string out = dir.File("o.wav");
  const std::string state = dir.File("s.state");
  const vtest::Bytes old = {'k', 'e', 'e', 'p'};
  vtest::WriteFileBytes(out, old);
  vtest::WriteFileBytes(state, old);
  // Replacing a file by rename needs write permission on the folder, not on the file. The folder
  // here is writable, so a tool that did not check the file's own mode would replace it without an
  // error.
  ASSERT_EQ(chmod(out.c_str(), 0444), 0);
  ASSERT_EQ(chmod(state.c_str(), 0444), 0);
  // The second command pairs this writable output with a read-only state. It must not appear,
  // which shows that both targets are checked before either is written.
  const std::string fresh = dir.File("fresh.wav");

  for (const auto& args : std::vector<std::vector<std::string>>{
         {"render", in, out}, {"render", in, fresh, "--save-state", state}, {"editor", "--screenshot", out}})
  {
    SCOPED_TRACE(::testing::PrintToString(args));
    const clitest::Run r = RunHostile(args, h);
    ASSERT_NE(r.status, 126) << "cannot run as nobody";
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(CountLines(r.err), 1) << r.err;
    EXPECT_TRUE(Contains(r.err, "may not be written")) << r.err;
    EXPECT_EQ(vtest::ReadFileBytes(out), old);
    EXPECT_EQ(vtest::ReadFileBytes(state), old);
    EXPECT_FALSE(clitest::FileExists(fresh));
  }
  // The four are the example IR, the input, and the two read-only files.
  EXPECT_EQ(clitest::ListFolder(dir.Path()).size(), 4u);
}

TEST_F(HostileTest, ScreenshotChecksEveryFileItReadsLikeRender)
{
  const std::string state = SaveState("s.state");
  const vtest::Bytes irBytes = vtest::ReadFileBytes(ir);
  // The IR is named only inside the state file.
  clitest::Run r = Vorlane({"editor", "--screenshot", ir, "--state", state});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(CountLines(r.err), 1) << r.err;
  EXPECT_TRUE(Contains(r.err, "IR file of slot 1")) << r.err;
  EXPECT_EQ(vtest::ReadFileBytes(ir), irBytes) << "the IR was overwritten";
  // Here the screenshot would overwrite the very state it is drawn from, a file named on the
  // command line this time and not inside another file.
  r = Vorlane({"editor", "--screenshot", state, "--state", state});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, "--state file")) << r.err;
}

// ---- 3: non-finite input -------------------------------------------------------------------------

// A float WAV of stereo noise in which some samples are replaced.
std::string FloatInput(const vtest::TempDir& dir, const std::string& name,
                       const std::vector<std::pair<size_t, double>>& replaced)
{
  // 6000 stereo frames, interleaved, so the indices in replaced run from 0 to 11999 and are not
  // checked. The generator starts from a fixed seed: two files made here are equal except at the
  // replaced samples. Its top 24 bits are scaled to the range from -0.25 up to, but not including,
  // 0.25.
  std::vector<double> values(2 * 6000);
  uint32_t x = 99;
  for (double& v : values)
  {
    x = x * 1664525u + 1013904223u;
    v = (double(x >> 8) / double(1 << 24) - 0.5) * 0.5;
  }
  for (const auto& r : replaced)
    values[r.first] = r.second;
  return dir.Write(name, vtest::WavFile(32, 2, 44100, values, true));
}

// The peak the summary line prints.
std::string PrintedPeak(const std::string& out)
{
  // Takes what stands between "peak " and the next comma with a space: "peak -6.0 dBFS, ..." gives
  // "-6.0 dBFS". A line without a peak gives an empty string, which matches no result of PeakOf.
  const size_t a = out.find("peak ");
  const size_t b = out.find(", ", a);
  return a == std::string::npos ? std::string() : out.substr(a + 5, b - a - 5);
}

// Computes from the file read back the text the summary should hold, with the same single decimal:
// a largest sample of 0.5 gives "-6.0 dBFS". A NaN among the samples is passed over, because
// std::max keeps its first argument when the comparison fails.
std::string PeakOf(const clitest::Wav& wav)
{
  double peak = 0.0;
  for (double v : wav.samples)
    peak = std::max(peak, std::fabs(v));
  char text[32];
  std::snprintf(text, sizeof text, "%.1f dBFS", 20.0 * std::log10(peak));
  return text;
}

TEST_F(HostileTest, NonFiniteInputNeverSticks)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Interleaved indices: frame 1000 left, frame 2000 both, frame 4500 right.
  const std::vector<std::pair<size_t, double>> bad = {{2000, nan}, {4000, inf}, {4001, -inf}, {9001, nan}};
  // The reference input has the same noise with zeros where the other has its bad samples.
  // Rendering both turns "counts as silence" into a plain comparison of two outputs.
  std::vector<std::pair<size_t, double>> zero;
  for (const auto& b : bad)
    zero.push_back({b.first, 0.0});
  const std::string badIn = FloatInput(dir, "bad.wav", bad);
  const std::string zeroIn = FloatInput(dir, "zero.wav", zero);

  for (const char* format : {"float32", "pcm16"})
  {
    SCOPED_TRACE(format);
    const std::string outBad = dir.File(std::string("bad-") + format + ".wav");
    const std::string outZero = dir.File(std::string("zero-") + format + ".wav");
    const std::vector<std::string> slots = {"--ir", "1=" + ir, "--ir", "2=" + ir, "--set", "Channel 2=1",
                                            "--format", format};
    std::vector<std::string> args = {"render", badIn, outBad};
    args.insert(args.end(), slots.begin(), slots.end());
    const clitest::Run r = Vorlane(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // One line for them (the example IR's length has a line of its own).
    EXPECT_EQ(r.err.find("not finite"), r.err.rfind("not finite")) << r.err;
    // The comparison above also holds when the phrase is absent, since both searches then return
    // npos, so this line proves it is there. Samples are counted, not frames: frame 2000 is bad on
    // both sides and counts twice.
    EXPECT_TRUE(Contains(r.err, "warning") && Contains(r.err, " 4 samples that are not finite")) << r.err;
    args = {"render", zeroIn, outZero};
    args.insert(args.end(), slots.begin(), slots.end());
    ASSERT_EQ(Vorlane(args).status, 0);

    clitest::Wav a, b;
    ASSERT_TRUE(clitest::ReadWav(outBad, &a));
    ASSERT_TRUE(clitest::ReadWav(outZero, &b));
    for (double v : a.samples)
    {
      ASSERT_TRUE(std::isfinite(v));
    }
    // The comparison is exact and covers everything after the bad samples. A NaN kept in a filter
    // or a convolution would spread into later output and show up here.
    EXPECT_EQ(a.samples, b.samples) << "the bad samples count as silence, and nothing more";
    EXPECT_EQ(PrintedPeak(r.out), PeakOf(a)) << r.out;
  }
}

TEST_F(HostileTest, TheSummaryPrintsThePeakOfWhatWasWritten)
{
  const double inf = std::numeric_limits<double>::infinity();
  // Interleaved index 3000 is frame 1500 on the left, and 3001 below is the same frame on the
  // right. The checks with At(1500, 0) and At(1500, 1) rely on this.
  const std::string infIn = FloatInput(dir, "inf.wav", {{3000, inf}});
  const std::string nanIn = FloatInput(dir, "nan.wav", {{3001, std::numeric_limits<double>::quiet_NaN()}});

  // Switched off, the input reaches the output as it is: pcm16 clips the infinity at full scale,
  // float32 keeps a NaN, and the summary says so instead of printing the peak around it.
  clitest::Run r = Vorlane({"render", infIn, dir.File("inf16.wav"), "--format", "pcm16", "--set", "Global Bypass=0"});
  ASSERT_EQ(r.status, 0) << r.err;
  clitest::Wav wav;
  ASSERT_TRUE(clitest::ReadWav(dir.File("inf16.wav"), &wav));
  // The largest positive 16-bit value is 32767, one step short of full scale when samples are
  // divided by 32768.
  EXPECT_EQ(wav.At(1500, 0), 32767.0 / 32768.0);
  EXPECT_EQ(PrintedPeak(r.out), PeakOf(wav)) << r.out;

  r = Vorlane({"render", nanIn, dir.File("nan32.wav"), "--set", "Global Bypass=0"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(clitest::ReadWav(dir.File("nan32.wav"), &wav));
  EXPECT_TRUE(std::isnan(wav.At(1500, 1)));
  EXPECT_TRUE(Contains(PrintedPeak(r.out), "not a number")) << r.out;

  // An integer file cannot hold a NaN: it gets silence there.
  r = Vorlane({"render", nanIn, dir.File("nan24.wav"), "--format", "pcm24", "--set", "Global Bypass=0"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(clitest::ReadWav(dir.File("nan24.wav"), &wav));
  EXPECT_EQ(wav.At(1500, 1), 0.0);
  EXPECT_EQ(PrintedPeak(r.out), PeakOf(wav)) << r.out;
}

// ---- 4: bounded presets --------------------------------------------------------------------------

// A binary property list (bplist00), object by object: containers refer to objects added before.
class BinaryPlist
{
public:
  // The marker 0x13 means an integer of two to the power of three, that is eight, bytes, stored
  // with the highest byte first. Small values take the full eight bytes too. Like the other
  // adders, it returns the index that containers use to refer to the object.
  int Int(int64_t v)
  {
    vtest::Bytes b = {0x13};
    for (int k = 7; k >= 0; --k)
      b.push_back(uint8_t(uint64_t(v) >> (8 * k)));
    return Add(b);
  }
  // Type 5 is an ASCII string whose count is in bytes, so s must hold plain ASCII.
  int String(const std::string& s)
  {
    vtest::Bytes b = Marker(0x5, s.size());
    b.insert(b.end(), s.begin(), s.end());
    return Add(b);
  }
  int Data(const vtest::Bytes& d)
  {
    vtest::Bytes b = Marker(0x4, d.size());
    b.insert(b.end(), d.begin(), d.end());
    return Add(b);
  }
  int Array(const std::vector<int>& refs)
  {
    vtest::Bytes b = Marker(0xA, refs.size());
    for (int r : refs)
      PutRef(b, r);
    return Add(b);
  }
  int Dict(const std::vector<std::pair<int, int>>& entries)
  {
    // The format wants the references to all keys first and then those to all values, in the same
    // order, hence two passes over the entries.
    vtest::Bytes b = Marker(0xD, entries.size());
    for (const auto& e : entries)
      PutRef(b, e.first);
    for (const auto& e : entries)
      PutRef(b, e.second);
    return Add(b);
  }
  // An array that refers to itself.
  int SelfArray()
  {
    // The reference is written before Add runs, when the size of the list is exactly the index the
    // new array will get. As the first object it would hold a reference to 0, which is itself.
    vtest::Bytes b = Marker(0xA, 1);
    PutRef(b, int(mObjects.size()));
    return Add(b);
  }
  // Lays out the header, the objects, a table with the offset of each object, and the 32-byte
  // trailer from which a reader starts. top is the index of the root object. Objects keep the
  // order they were added in, so the indices handed out earlier stay valid.
  vtest::Bytes Build(int top) const
  {
    vtest::Bytes out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<uint32_t> offsets;
    for (const vtest::Bytes& o : mObjects)
    {
      offsets.push_back(uint32_t(out.size()));
      out.insert(out.end(), o.begin(), o.end());
    }
    const uint64_t table = out.size();
    for (uint32_t o : offsets)
      for (int k = 3; k >= 0; --k)
        out.push_back(uint8_t(o >> (8 * k)));
    vtest::Bytes trailer(32, 0);
    trailer[6] = 4; // offset size
    trailer[7] = 2; // reference size
    // Three eight-byte numbers, highest byte first, fill the rest of the trailer: the number of
    // objects, the root's index, and where the offset table starts.
    for (int k = 0; k < 8; ++k)
    {
      trailer[8 + k] = uint8_t(uint64_t(mObjects.size()) >> (8 * (7 - k)));
      trailer[16 + k] = uint8_t(uint64_t(top) >> (8 * (7 - k)));
      trailer[24 + k] = uint8_t(table >> (8 * (7 - k)));
    }
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
  }

private:
  static vtest::Bytes Marker(uint8_t type, size_t n)
  {
    // Counts up to 14 fit in the low half of the marker: an array of two is 0xA2. The value 15
    // there announces a separate integer instead, so 15 bytes of data start with 4F 12 00 00 00
    // 0F.
    if (n < 15)
      return {uint8_t(type << 4 | n)};
    return {uint8_t(type << 4 | 0xF), 0x12, uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
  }
  // Two bytes per reference, matching the reference size in the trailer, which limits a list to
  // 65536 objects.
  static void PutRef(vtest::Bytes& b, int r)
  {
    b.push_back(uint8_t(r >> 8));
    b.push_back(uint8_t(r));
  }
  int Add(const vtest::Bytes& b)
  {
    mObjects.push_back(b);
    return int(mObjects.size()) - 1;
  }
  std::vector<vtest::Bytes> mObjects;
};

// The class-info keys of this effect, as numbers and a name, plus data.
int ClassInfo(BinaryPlist& p, const vtest::Bytes& chunk, std::vector<std::pair<int, int>> extra = {})
{
  std::vector<std::pair<int, int>> entries = {
    {p.String("data"), p.Data(chunk)},
    {p.String("manufacturer"), p.Int(1416721273)},
    {p.String("name"), p.String("Hostile")},
    {p.String("subtype"), p.Int(1448234577)},
    {p.String("type"), p.Int(1635083896)},
  };
  // One object is referred to under two keys. The rule against objects used more than once must
  // therefore spare leaves, or the good preset below would be refused.
  const int zero = p.Int(0);
  entries.push_back({p.String("version"), zero});
  // Writers share equal leaves; that costs nothing and stays accepted.
  entries.push_back({p.String("x-also-zero"), zero});
  entries.insert(entries.end(), extra.begin(), extra.end());
  return p.Dict(entries);
}

TEST_F(HostileTest, PresetsAreParsedWithinBounds)
{
  const vtest::Bytes chunk = vtest::ReadFileBytes(SaveState("s.state"));

  BinaryPlist good;
  // The argument is evaluated before Build runs, so the dictionary and everything it refers to are
  // already in the list, and its index becomes the root.
  const vtest::Bytes goodBytes = good.Build(ClassInfo(good, chunk));
  // Arrays that each hold the one below twice: copied out, the tree doubles with every level
  // (kept shallow here, so that a parser without the bound only wastes a little).
  BinaryPlist doubling;
  // Twelve levels on one leaf are 13 objects, but following each reference reaches the leaf 2 to
  // the power of 12, or 4096, times.
  int level = doubling.Int(1);
  for (int k = 0; k < 12; ++k)
    level = doubling.Array({level, level});
  const vtest::Bytes doublingBytes = doubling.Build(ClassInfo(doubling, chunk, {{doubling.String("x"), level}}));
  BinaryPlist cycle;
  const int self = cycle.SelfArray();
  const vtest::Bytes cycleBytes = cycle.Build(ClassInfo(cycle, chunk, {{cycle.String("x"), self}}));
  BinaryPlist deep;
  // Each array is referred to once, so the only bound this preset breaks is the one on depth.
  int inner = deep.Int(1);
  for (int k = 0; k < 200; ++k)
    inner = deep.Array({inner});
  const vtest::Bytes deepBytes = deep.Build(ClassInfo(deep, chunk, {{deep.String("x"), inner}}));

  // 200,000 nested arrays in 3 MB, and 100,000 in less than 1 MiB.
  std::string huge = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
  // An opening and a closing tag are 15 characters together, which makes 3,000,000 bytes for the
  // 200,000 pairs. The size alone has to be enough for the refusal.
  for (int k = 0; k < 200000; ++k)
    huge += "<array>";
  for (int k = 0; k < 200000; ++k)
    huge += "</array>";
  huge += "</plist>";
  std::string nested = "<plist version=\"1.0\">";
  // 700,000 bytes pass the size bound, so the depth has to stop this one. The arrays are never
  // closed, and the expected message is about nesting, not about the missing end.
  for (int k = 0; k < 100000; ++k)
    nested += "<array>";

  const struct { const char* name; vtest::Bytes bytes; const char* reason; } refused[] = {
    {"huge.aupreset", vtest::Bytes(huge.begin(), huge.end()), "too large"},
    {"nested.aupreset", vtest::Bytes(nested.begin(), nested.end()), "nested deeper than"},
    {"doubling.aupreset", doublingBytes, "more than once"},
    {"cycle.aupreset", cycleBytes, "more than once"},
    {"deep.aupreset", deepBytes, "nested deeper than"},
  };
  for (const auto& c : refused)
  {
    SCOPED_TRACE(c.name);
    const std::string file = dir.Write(c.name, c.bytes);
    // The three commands that read a state are each tried, so that none of them gets round the
    // bounds by a path of its own.
    for (const auto& args : std::vector<std::vector<std::string>>{
           {"state", "show", file},
           {"render", in, dir.File("o.wav"), "--state", file},
           {"editor", "--screenshot", dir.File("o.png"), "--state", file}})
    {
      const clitest::Run r = Vorlane(args);
      EXPECT_EQ(r.status, 2) << args[0];
      EXPECT_EQ(CountLines(r.err), 1) << r.err;
      EXPECT_TRUE(Contains(r.err, c.reason)) << r.err;
    }
  }
  EXPECT_FALSE(clitest::FileExists(dir.File("o.wav")));

  // Within bounds: a binary preset and an XML one with a comment restore.
  const std::string binary = dir.Write("binary.aupreset", goodBytes);
  clitest::Run r = Vorlane({"state", "show", binary});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FirstLine(r.out), "0\tFile Selector 1\t" + ir);
  const std::string xmlFile = dir.File("x.aupreset");
  r = Vorlane({"render", in, dir.File("o.wav"), "--state", binary, "--save-state", xmlFile});
  ASSERT_EQ(r.status, 0) << r.err;
  const vtest::Bytes saved = vtest::ReadFileBytes(xmlFile);
  std::string xml(saved.begin(), saved.end());
  xml.insert(xml.find("<plist"), "<!-- saved by a <host> of its own -->\n");
  dir.Write("commented.aupreset", vtest::Bytes(xml.begin(), xml.end()));
  r = Vorlane({"state", "show", dir.File("commented.aupreset")});
  EXPECT_EQ(r.status, 2) << "a '<' inside a comment is not guessed at";
  // With the two angle brackets gone the comment is otherwise the same, so the difference between
  // refusal and success is the '<' alone.
  xml.replace(xml.find("<host>"), 6, "host");
  dir.Write("commented.aupreset", vtest::Bytes(xml.begin(), xml.end()));
  r = Vorlane({"state", "show", dir.File("commented.aupreset")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FirstLine(r.out), "0\tFile Selector 1\t" + ir);
}

// ---- 5: a state whose IR is gone -----------------------------------------------------------------

TEST_F(HostileTest, AStateWhoseIRIsGoneIsNotRenderedSilently)
{
  const std::string second = clitest::CopyExampleIR(dir, "closed-4x12-44k-16bit.wav", "second.wav");
  const std::string state = SaveState("s.state", {"--ir", "3=" + second});
  // The files are spoiled after the state was saved, because the render inside SaveState needs
  // both. Slot 1 now names nothing and slot 3 names a file that is no WAV, two different reasons
  // to report.
  ASSERT_EQ(unlink(ir.c_str()), 0);
  vtest::WriteFileBytes(second, {'n', 'o', 't', ' ', 'a', ' ', 'W', 'A', 'V'});
  const std::string out = dir.File("o.wav");

  for (const auto& args : std::vector<std::vector<std::string>>{
         {"render", in, out, "--state", state}, {"editor", "--screenshot", dir.File("o.png"), "--state", state}})
  {
    SCOPED_TRACE(args[0]);
    // Taken anew for each command, since the allowed run of the previous one leaves its output in
    // the folder.
    const std::vector<std::string> before = clitest::ListFolder(dir.Path());
    clitest::Run r = Vorlane(args);
    EXPECT_EQ(r.status, 2);
    // Two slots are broken but a refusal is a single line, and it names the first of them.
    EXPECT_EQ(CountLines(r.err), 1) << r.err;
    EXPECT_TRUE(Contains(r.err, "slot 1") && Contains(r.err, ir) && Contains(r.err, "missing")) << r.err;
    EXPECT_TRUE(Contains(r.err, "--allow-missing-ir")) << r.err;
    EXPECT_EQ(clitest::ListFolder(dir.Path()), before) << "nothing written";

    std::vector<std::string> allowed = args;
    allowed.push_back("--allow-missing-ir");
    r = Vorlane(allowed);
    ASSERT_EQ(r.status, 0) << r.err;
    // Both slots are off: a render says too that nothing can sound.
    EXPECT_EQ(CountLines(ToolLines(r.err)), args[0] == "render" ? 3 : 2) << r.err;
    // The warnings come in slot order, so the first line is about slot 1 and the second about slot
    // 3.
    std::istringstream lines(ToolLines(r.err));
    std::string one, three;
    std::getline(lines, one);
    std::getline(lines, three);
    EXPECT_TRUE(Contains(one, "warning") && Contains(one, "slot 1") && Contains(one, ir)) << one;
    EXPECT_TRUE(Contains(three, "slot 3") && Contains(three, second) && Contains(three, "does not load")) << three;
  }

  // state show marks the slots in a fourth field and fails on neither.
  const clitest::Run r = Vorlane({"state", "show", state});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(CountLines(r.out), kNumParams);
  EXPECT_TRUE(Contains(r.out, "0\tFile Selector 1\t" + ir + "\tmissing\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "\n2\tFile Selector 3\t" + second + "\tdoes not load\n")) << r.out;
  // Slot n is parameter n - 1. A slot that was left empty is no error: its value is empty and the
  // fourth field is absent.
  EXPECT_TRUE(Contains(r.out, "\n1\tFile Selector 2\t\n")) << r.out;
}

TEST_F(HostileTest, AStateNamingWhatIsNoIRFileSaysWhatItIs)
{
  const std::string fifo = dir.File("fifo.wav");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string empty = dir.Write("empty.wav", {});
  // Opening a FIFO to read waits for a writer and /dev/zero has no end, so a tool that tried to
  // load these first would hang. The type has to be settled before the content is read.
  const struct { const char* what; std::string path; std::string message; std::string field; } cases[] = {
    {"a folder", dir.MakeDir("folder.wav"), "is not a regular file", "not a regular file"},
    {"a FIFO", fifo, "is not a regular file", "not a regular file"},
    {"a device", "/dev/zero", "is not a regular file", "not a regular file"},
    // The reader's own reason follows.
    {"an empty file", empty, "does not load: ", "does not load"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    // The block is encoded directly, because SaveState would first have to render with these
    // paths, and that is what must fail.
    StateBlock block;
    block.paths[0] = c.path;
    block.values[kBypass1] = 1.0;
    const std::string state = dir.Write("s.state", WriteState(block));
    const std::string named = "slot 1, " + c.path + ", " + c.message;

    clitest::Run r = Vorlane({"render", in, dir.File("o.wav"), "--state", state});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(CountLines(r.err), 1) << r.err;
    EXPECT_TRUE(Contains(r.err, named)) << r.err;
    r = Vorlane({"render", in, dir.File("o.wav"), "--state", state, "--allow-missing-ir"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(ToolLines(r.err), "warning: --state " + state + ": the IR file of " + named)) << r.err;
    r = Vorlane({"state", "show", state});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FirstLine(r.out), "0\tFile Selector 1\t" + c.path + "\t" + c.field);
  }
}

// ---- 6: no temporary file left behind ------------------------------------------------------------

class HostileSignalTest : public HostileTest
{
protected:
  void SetUp() override
  {
    HostileTest::SetUp();
    long_ = dir.File("long.wav");
    // 30 seconds of 16-bit stereo at 44100 Hz are about 5.3 MB. The length keeps the render busy
    // long enough for a signal to arrive in its middle.
    ASSERT_TRUE(vtest::RunSox({"-n", "-r", "44100", "-c", "2", "-b", "16", long_, "synth", "30", "pinknoise"}));
  }
  std::string long_;
};

TEST_F(HostileSignalTest, NoTemporaryFileOutlivesASignal)
{
  const std::vector<std::string> before = clitest::ListFolder(dir.Path());
  const std::string out = dir.File("o.wav");
  // --progress is essential: RunHostile acts when it sees the bar. With --save-state a second
  // output is pending too, so the listing afterwards covers both.
  const std::vector<std::string> args = {"render", long_, out, "--ir", "1=" + ir, "--buffer", "16",
                                         "--progress", "--save-state", dir.File("s.state")};
  struct Case
  {
    const char* name;
    Hostile h;
    int signal;
  };
  std::vector<Case> cases;
  // SIGKILL cannot be caught, so removing the temporary file in a signal handler would not be
  // enough to pass that case.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGKILL})
  {
    Case c = {strsignal(sig), {}, sig};
    c.h.signalOnProgress = sig;
    cases.push_back(c);
  }
  Case pipeCase = {"closed progress pipe", {}, SIGPIPE};
  pipeCase.h.closeStderrOnProgress = true;
  cases.push_back(pipeCase);
  Case sizeCase = {"file size limit", {}, SIGXFSZ};
  // 1 MiB is well below what 30 seconds of stereo need, so the limit strikes while the audio is
  // being written.
  sizeCase.h.fileSizeLimit = 1 << 20;
  cases.push_back(sizeCase);

  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const clitest::Run r = RunHostile(args, c.h);
    // The status must still name the signal, SIGINT giving 130, so a tool that tidies up and then
    // exits with an ordinary code fails here.
    EXPECT_EQ(r.status, 128 + c.signal) << r.err;
    EXPECT_EQ(clitest::ListFolder(dir.Path()), before) << "a temporary file or a partial output stayed";
  }
}

TEST_F(HostileTest, OutputNamesUpToTheLongestFileNameWork)
{
  // 251 characters and ".wav" make 255, the usual limit for one file name. A temporary name made
  // by adding to the output's name would be too long to create.
  const std::string longest = std::string(251, 'n') + ".wav";
  const clitest::Run r = Vorlane({"render", in, dir.File(longest), "--save-state", dir.File(std::string(255, 's'))});
  ASSERT_EQ(r.status, 0) << r.err;
  clitest::Wav wav;
  EXPECT_TRUE(clitest::ReadWav(dir.File(longest), &wav));
  EXPECT_EQ(clitest::ListFolder(dir.Path()).size(), 4u);
}

// ---- 7: one line per message, parseable listings -------------------------------------------------

TEST_F(HostileTest, ControlCharactersAreEscaped)
{
  const std::string odd = clitest::CopyExampleIR(dir, "closed-4x12-44k-16bit.wav", "odd\nname\t.wav");
  const std::string state = dir.File("s.state");
  const std::string out = dir.File("new\nline.wav");
  clitest::Run r = Vorlane({"render", in, out, "--ir", "1=" + odd, "--save-state", state});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(CountLines(r.out), 1) << r.out;
  EXPECT_TRUE(Contains(r.out, "new\\nline.wav")) << r.out;

  r = Vorlane({"state", "show", state});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(CountLines(r.out), kNumParams) << r.out;
  // The doubled backslashes stand for one each: the listing shows a backslash and a letter where
  // the name has a newline or a tab. A raw tab would pass for a field separator.
  EXPECT_EQ(FirstLine(r.out), "0\tFile Selector 1\t" + dir.Path() + "/odd\\nname\\t.wav");

  r = Vorlane({"render", in, dir.File("o.wav"), "--ir", "1=" + dir.File("no\nsuch\x1b.wav")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(CountLines(r.err), 1) << r.err;
  EXPECT_TRUE(Contains(r.err, "no\\nsuch\\x1b.wav")) << r.err;
}

// ---- 8: small ones -------------------------------------------------------------------------------

TEST_F(HostileTest, ValuesThatUnderflowAreNumbers)
{
  const std::string state = dir.File("s.state");
  // Both values are below the smallest normal double. strtod may report a range error for them as
  // it does for overflow, so a parser that refuses every range error would reject valid numbers.
  clitest::Run r = Vorlane({"render", in, dir.File("o.wav"), "--set", "Volume 1=1e-320", "--set",
                            "PAN 2=-4.9e-324", "--save-state", state});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::map<int, std::string> shown = clitest::ShowState(state);
  // Either zero or the tiny value itself is accepted. The next check accepts a negative zero as
  // well, since it compares equal to 0.0.
  EXPECT_LT(std::fabs(std::strtod(shown.at(kVolume1).c_str(), nullptr)), 1e-300);
  EXPECT_EQ(std::strtod(shown.at(kPan2).c_str(), nullptr), 0.0);
  // Two overflows, two words strtod would accept, and a number with a letter after it. The last
  // starts like the valid value above, so the whole text must be consumed.
  for (const char* value : {"1e400", "-1e400", "inf", "nan", "1e-320x"})
  {
    r = Vorlane({"render", in, dir.File("o.wav"), "--set", std::string("Volume 1=") + value});
    EXPECT_EQ(r.status, 2) << value;
    EXPECT_TRUE(Contains(r.err, "not a number")) << r.err;
  }
}

TEST_F(HostileTest, AnIRInAnotherEncodingIsRefused)
{
  // sox's A-law: 8-bit samples the reader would otherwise take for PCM.
  const std::string alaw = dir.File("alaw.wav");
  ASSERT_TRUE(vtest::RunSox({"-n", "-r", "44100", "-e", "a-law", "-b", "8", "-c", "1", alaw, "synth",
                             "0.01", "sine", "440"}));
  // The sample size is that of 8-bit PCM, so the encoding named in the file's header is what must
  // lead to the refusal.
  const clitest::Run r = Vorlane({"render", in, dir.File("o.wav"), "--ir", "1=" + alaw});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, "did not load")) << r.err;
}

} // namespace
