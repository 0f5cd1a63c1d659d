// The user's files survive every mistake: OUTPUT may not name a file the render reads, a failed
// render leaves neither a partial output nor a temporary file, and bad usage writes nothing.

#include "cli/CliHarness.h"

#include <unistd.h>

using clitest::Vorlane;

namespace {

class FileSafetyTest : public clitest::ClipAndIRTest
{
protected:
  // Runs args, expects exit 2 with one line, and the folder exactly as it was before.
  void ExpectRefusedAndUntouched(const std::vector<std::string>& args, const std::string& reason)
  {
    std::vector<std::pair<std::string, vtest::Bytes>> before;
    for (const std::string& name : clitest::ListFolder(dir.Path()))
      before.push_back({name, vtest::ReadFileBytes(dir.File(name))});
    const clitest::Run r = Vorlane(args);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(clitest::CountLines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(reason), std::string::npos) << "expected '" << reason << "' in " << r.err;
    std::vector<std::pair<std::string, vtest::Bytes>> after;
    for (const std::string& name : clitest::ListFolder(dir.Path()))
      after.push_back({name, vtest::ReadFileBytes(dir.File(name))});
    EXPECT_EQ(after, before) << "files created, removed or changed";
  }
};

TEST_F(FileSafetyTest, OutputMayNotBeAFileTheRenderReads)
{
  const std::string state = dir.File("s.state");
  ASSERT_EQ(Vorlane({"render", in, dir.File("o.wav"), "--ir", "2=" + ir, "--save-state", state}).status, 0);
  unlink(dir.File("o.wav").c_str());
  ASSERT_EQ(link(in.c_str(), dir.File("alias.wav").c_str()), 0);
  ASSERT_EQ(symlink(ir.c_str(), dir.File("ir-link.wav").c_str()), 0);

  ExpectRefusedAndUntouched({"render", in, in}, "is INPUT");
  ExpectRefusedAndUntouched({"render", in, dir.File("alias.wav")}, "is INPUT");
  ExpectRefusedAndUntouched({"render", dir.Path() + "/./in.wav", in}, "is INPUT");
  ExpectRefusedAndUntouched({"render", in, ir, "--ir", "1=" + ir}, "IR file of slot 1");
  ExpectRefusedAndUntouched({"render", in, dir.File("ir-link.wav"), "--ir", "4=" + ir}, "IR file of slot 4");
  // A file the restored state loads counts too.
  ExpectRefusedAndUntouched({"render", in, ir, "--state", state}, "IR file of slot 2");
  ExpectRefusedAndUntouched({"render", in, state, "--state", state}, "--state file");
  ExpectRefusedAndUntouched({"render", in, dir.File("o.wav"), "--save-state", in}, "INPUT");
  ExpectRefusedAndUntouched({"render", in, dir.File("o.wav"), "--save-state", dir.File("o.wav")}, "OUTPUT");
}

TEST_F(FileSafetyTest, DamagedInputLeavesNoPartialOutput)
{
  // A FLAC file written by sox and cut off halfway: its header promises frames it lacks.
  const std::string flac = dir.File("long.flac");
  ASSERT_TRUE(vtest::RunSox({"-n", "-r", "44100", "-c", "2", "-b", "16", flac, "synth", "2", "pinknoise"}));
  vtest::Bytes bytes = vtest::ReadFileBytes(flac);
  bytes.resize(bytes.size() / 2);
  vtest::WriteFileBytes(flac, bytes);
  dir.Write("garbage.wav", vtest::Bytes(3000, 0x5a));
  vtest::Bytes header = vtest::WavFile(16, 2, 44100, {0.1, 0.2});
  header[22] = 0; // no channels
  dir.Write("nochannels.wav", header);

  // An earlier render's output must survive a failed one.
  const std::string out = dir.File("out.wav");
  ASSERT_EQ(Vorlane({"render", in, out}).status, 0);
  for (const char* input : {"long.flac", "garbage.wav", "nochannels.wav", "absent.wav"})
  {
    SCOPED_TRACE(input);
    ExpectRefusedAndUntouched({"render", dir.File(input), out, "--ir", "1=" + ir}, input);
  }
}

TEST_F(FileSafetyTest, AnIRThatHoldsNoSoundDoesNotLoad)
{
  // The state names slot 1's file while it still sounds; then the file is replaced.
  const std::string named = dir.File("cab.wav");
  vtest::WriteFileBytes(named, vtest::ReadFileBytes(ir));
  const std::string state = dir.File("s.state");
  const std::string out = dir.File("o.wav");
  ASSERT_EQ(Vorlane({"render", in, out, "--ir", "1=" + named, "--save-state", state}).status, 0);
  unlink(out.c_str());

  const struct { const char* what; std::vector<std::string> sox; } files[] = {
    // -D: undithered, so the silence is zeros.
    {"zeros", {"-D", "-n", "-r", "44100", "-c", "1", "-b", "16", named, "trim", "0", "0.1"}},
    {"no frames", {"-D", "-n", "-r", "44100", "-c", "1", "-b", "16", named, "trim", "0", "0"}},
    {"48 kHz float zeros", {"-D", "-n", "-r", "48000", "-c", "2", "-e", "floating-point", "-b", "32", named, "trim", "0", "0.05"}},
  };
  for (const auto& f : files)
  {
    SCOPED_TRACE(f.what);
    ASSERT_TRUE(vtest::RunSox(f.sox));
    ExpectRefusedAndUntouched({"render", in, out, "--ir", "1=" + named}, "holds no sound");
    // Chosen over a file that sounds, it leaves that one in the slot: the choice is still refused.
    ExpectRefusedAndUntouched({"render", in, out, "--ir", "1=" + ir, "--ir", "1=" + named}, "holds no sound");
    ExpectRefusedAndUntouched({"render", in, out, "--state", state}, "slot 1, " + named + ", does not load");
    const clitest::Run r = Vorlane({"render", in, out, "--state", state, "--allow-missing-ir"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: --state " + state + ": the IR file of slot 1"), std::string::npos) << r.err;
    unlink(out.c_str());
  }
}

TEST_F(FileSafetyTest, BadUsageIsOneLineAndWritesNothing)
{
  const std::string out = dir.File("o.wav");
  const std::string text = dir.Write("notes.wav", {'h', 'i', '\n'});
  const struct { std::vector<std::string> args; const char* reason; } cases[] = {
    {{}, "usage"},
    {{"render"}, "usage"},
    {{"render", in}, "usage"},
    {{"render", in, out, "extra"}, "usage"},
    {{"render", in, out, "--loud"}, "--loud"},
    {{"render", in, out, "--buffer", "0"}, "--buffer"},
    {{"render", in, out, "--buffer"}, "needs a value"},
    {{"render", in, out, "--rate", "44.1k"}, "--rate"},
    {{"render", in, out, "--rate", "10"}, "--rate"},
    {{"render", in, out, "--tail", "-1"}, "--tail"},
    {{"render", in, out, "--format", "mp3"}, "--format"},
    {{"render", in, out, "--ir", "7=" + ir}, "--ir"},
    {{"render", in, out, "--ir", ir}, "--ir"},
    {{"render", in, out, "--ir", "1=" + dir.File("absent.wav")}, "absent.wav"},
    {{"render", in, out, "--ir", "1=" + text}, "did not load"},
    {{"render", in, out, "--ir", "1=" + dir.Path()}, "not a regular file"},
    {{"render", in, out, "--state", "a", "--state", "b"}, "once"},
    {{"render", in, dir.Path()}, "folder"},
    {{"render", in, dir.File("no/such/folder/o.wav")}, "cannot create"},
    {{"state", "show"}, "usage"},
    {{"state", "show", dir.File("absent.state")}, "absent.state"},
    {{"editor"}, "usage"},
    {{"editor", "--screenshot", dir.File("e.png"), "--set", "Nope=1"}, "Nope"},
    {{"params", "extra"}, "usage"},
  };
  for (const auto& c : cases)
    ExpectRefusedAndUntouched(c.args, c.reason);
}

} // namespace
