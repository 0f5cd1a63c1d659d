/*
 * Helpers that prepare inputs for the LV2 tests and read back what came out. Material cuts audio
 * with sox and copies IR files into a folder, Program runs an executable in a child process and
 * gathers its exit status and output, and ChunkPaths and ChunkValue walk a serialized state from
 * its first byte. The functions share no state; files and byte vectors carry the data between
 * them.
 */
#include "lv2/Lv2Fixtures.h"

#include "framework/ByteChunk.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace lv2test {

::testing::AssertionResult ReadWav(const std::string& path, Audio* audio)
{
  // libsndfile wants the info zeroed before opening for reading, and fills it from the file's
  // header.
  SF_INFO info = {};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f)
    return ::testing::AssertionFailure() << "cannot read " << path << ": " << sf_strerror(nullptr);
  audio->channels = info.channels;
  audio->rate = info.samplerate;
  audio->samples.assign(size_t(info.frames) * size_t(info.channels), 0.0f);
  // The count is in frames, not samples: 100 stereo frames fill 200 floats.
  const sf_count_t got = sf_readf_float(f, audio->samples.data(), info.frames);
  sf_close(f);
  if (got != info.frames)
    return ::testing::AssertionFailure() << path << ": short read";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult SameSamples(const std::vector<float>& a, const std::vector<float>& b)
{
  if (a.size() != b.size())
    return ::testing::AssertionFailure() << "lengths " << a.size() << " and " << b.size();
  // The comparison is exact, so a NaN fails even against itself. Index 5 is reported as frame 2,
  // channel 1.
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i])
      return ::testing::AssertionFailure() << "frame " << i / 2 << " channel " << i % 2 << ": "
                                           << a[i] << " vs " << b[i];
  return ::testing::AssertionSuccess();
}

std::string LongPath(const std::string& root, size_t length)
{
  std::string path = root;
  // Each pass adds 201 bytes while room remains for a file name. With a 20-byte root and length
  // 500 the path grows to 221, then 422; the name takes the last 77 bytes, 73 letters plus ".wav".
  // The name never exceeds 211 bytes, so it fits the usual 255-byte limit.
  while (path.size() + 1 + 200 + 1 + 10 < length)
  {
    path += "/" + std::string(200, 'd');
    mkdir(path.c_str(), 0755);
  }
  const size_t name = length - path.size() - 1;
  return path + "/" + std::string(name - 4, 'f') + ".wav";
}

namespace {

std::string Slurp(const std::string& path)
{
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

} // namespace

Run Program(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& env)
{
  vtest::TempDir io;
  // Output goes to files, not pipes, so a child that prints a lot cannot block while the parent
  // sits in waitpid.
  const std::string outPath = io.File("out"), errPath = io.File("err");
  Run run;
  const pid_t pid = fork();
  if (pid == 0)
  {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // putenv keeps the pointer it is given, which is fine here because env outlives the exec.
    for (const std::string& e : env)
      putenv(const_cast<char*>(e.c_str()));
    if (!freopen(outPath.c_str(), "w", stdout) || !freopen(errPath.c_str(), "w", stderr))
      _exit(127);
    execvp(program.c_str(), argv.data());
    // _exit skips the exit handlers and stdio buffers that the child inherited from the test
    // process.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by signal 9 gives 137, as a shell would report it.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = Slurp(outPath);
  run.err = Slurp(errPath);
  return run;
}

Run Vorlane(const std::vector<std::string>& args)
{
  return Program(VORLANE_CLI_PATH, args);
}

Material::Material(const vtest::TempDir& dir)
{
  const std::string guitar = VORLANE_SOURCE_DIR "/examples/guitar-dry.wav";
  mono = dir.File("mono.wav");
  stereo = dir.File("stereo.wav");
  // EXPECT, because gtest's fatal assertions cannot be used in a constructor.
  EXPECT_TRUE(vtest::RunSox({guitar, mono, "remix", "1", "trim", "0.5", "0.4"}));
  EXPECT_TRUE(vtest::RunSox({guitar, stereo, "trim", "0.5", "0.4"}));
  irs = dir.MakeDir("irs") + "/";
  const char* const examples[] = {"closed-4x12-44k-16bit.wav", "open-2x12-48k-24bit.wav",
                                  "small-1x8-44k-float.wav", "combo-1x12-44k-24bit-stereo.wav",
                                  "bass-4x10-48k-16bit-stereo.wav"};
  const char* const names[] = {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"};
  for (int i = 0; i < 5; ++i)
  {
    const std::string to = irs + names[i];
    WriteBytes(to, ReadBytes(std::string(VORLANE_SOURCE_DIR "/examples/ir/") + examples[i]));
    ir.push_back(to);
  }
}

std::vector<std::string> ChunkPaths(const std::vector<uint8_t>& bytes)
{
  const ByteChunk chunk(bytes.data(), int(bytes.size()));
  std::vector<std::string> paths(6);
  int pos = 0;
  // A negative position ends the walk, leaving the remaining paths empty; the result still has six
  // entries.
  for (int s = 0; s < 6 && pos >= 0; ++s)
    pos = chunk.GetStr(&paths[size_t(s)], pos);
  return paths;
}

double ChunkValue(const std::vector<uint8_t>& bytes, int paramIdx)
{
  const ByteChunk chunk(bytes.data(), int(bytes.size()));
  int pos = 0;
  double v = 0.0;
  // Strings vary in length, so a value is reached only by reading all entries before it: index 7
  // reads six paths, then two doubles.
  for (int i = 0; i <= paramIdx && pos >= 0; ++i)
  {
    std::string path;
    pos = i < 6 ? chunk.GetStr(&path, pos) : chunk.GetDouble(&v, pos);
  }
  return v;
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace lv2test
