#pragma once
// Runs the real vorlane binary (no shell) and reads what it wrote: exit status, standard output
// and error, the WAV files it renders, and the state it shows.

#include "support/TestSupport.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace clitest {

struct Run
{
  int status = -1; // exit status, or 128 + signal when the process was killed
  std::string out;
  std::string err;
};

Run Vorlane(const std::vector<std::string>& args);
// Any program, looked up on PATH unless words[0] holds a '/'; status 127 when it cannot be run.
Run Program(std::vector<std::string> words);

// The stereo WAVs the tool writes, read by a chunk walker of this test's own.
struct Wav
{
  int formatTag = 0;
  int channels = 0;
  int rate = 0;
  int bits = 0;
  std::vector<double> samples; // interleaved
  int64_t Frames() const { return channels ? int64_t(samples.size()) / channels : 0; }
  double At(int64_t frame, int channel) const { return samples[size_t(frame * channels + channel)]; }
};
::testing::AssertionResult ReadWav(const std::string& path, Wav* wav);

// `vorlane state show FILE` as index -> printed value (the path for the six slots).
std::map<int, std::string> ShowState(const std::string& stateFile);

// A copy of one of the committed example IRs in dir; returns its path.
std::string CopyExampleIR(const vtest::TempDir& dir, const std::string& name,
                          const std::string& as = "");

// A folder holding in.wav (0.1 s of a stereo sine, 44.1 kHz, 16 bits) and a copy of the closed
// cabinet's example IR: what most command-line tests start from.
class ClipAndIRTest : public ::testing::Test
{
protected:
  void SetUp() override;

  vtest::TempDir dir;
  std::string in, ir;
};

// The files in a folder, hidden ones included.
std::vector<std::string> ListFolder(const std::string& folder);

int CountLines(const std::string& text);
bool FileExists(const std::string& path);

} // namespace clitest
