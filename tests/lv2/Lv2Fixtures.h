#pragma once
// What the LV2 tests share: real audio (the example guitar clip cut by sox), real IR files in a
// folder of their own, the vorlane tool, and WAV reading.

#include "support/TestSupport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lv2test {

struct Audio
{
  int channels = 0;
  int rate = 0;
  std::vector<float> samples; // interleaved
  int64_t Frames() const { return channels ? int64_t(samples.size()) / channels : 0; }
};
::testing::AssertionResult ReadWav(const std::string& path, Audio* audio);
// Two interleaved stereo signals hold the same samples, exactly.
::testing::AssertionResult SameSamples(const std::vector<float>& a, const std::vector<float>& b);

struct Run
{
  int status = -1;
  std::string out, err;
};
// The real vorlane binary, no shell.
Run Vorlane(const std::vector<std::string>& args);
// Any program found on PATH, no shell, with extra environment entries ("NAME=value"); status
// 127 when it cannot be started.
Run Program(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& env = {});

// Files made once per test in dir: mono.wav and stereo.wav (0.4 s of the example guitar, by
// sox), and irs/ holding copies of the example IRs (a.wav .. e.wav, sorted as the folder lists).
struct Material
{
  explicit Material(const vtest::TempDir& dir);
  std::string mono, stereo;
  std::string irs;               // the folder, with a trailing separator
  std::vector<std::string> ir;   // the five IR paths in listing order
};

// The six slot paths at the start of a state chunk.
std::vector<std::string> ChunkPaths(const std::vector<uint8_t>& chunk);
// The value a state chunk holds for a parameter that is not a file selector.
double ChunkValue(const std::vector<uint8_t>& chunk, int paramIdx);

// A path of exactly length bytes under root (at least 230 bytes longer than root), through
// folders it makes there.
std::string LongPath(const std::string& root, size_t length);

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

} // namespace lv2test
