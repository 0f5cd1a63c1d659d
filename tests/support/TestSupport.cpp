/*
 * Encodes sample values as little-endian bytes, assembles them into RIFF images in memory, and
 * gives tests folders to store them in. RiffBuilder appends to one body in call order, and Build
 * puts the header in front, so chunks land in the file in the order they were added. WavFile
 * chains these steps for a plain file, and WriteShiftedPair sends two such files through TempDir.
 * TempDir reports trouble as a non-fatal test failure and carries on, while RunSox returns its
 * outcome for the caller to assert on.
 */
#include "support/TestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace vtest {

namespace {

// Shifts fix the byte order whatever the host's own is. Bits above the low 16 are dropped, so -2,
// cast to 0xFFFFFFFE, becomes FE FF.
void Put16(Bytes& b, uint32_t v)
{
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

void Put24(Bytes& b, uint32_t v)
{
  Put16(b, v);
  b.push_back(static_cast<uint8_t>(v >> 16));
}

void Put32(Bytes& b, uint32_t v)
{
  Put16(b, v);
  Put16(b, v >> 16);
}

// Copies exactly four characters without looking for a terminator, so shorter ids need their
// padding, as in "fmt ".
void PutId(Bytes& b, const char* id)
{
  for (int i = 0; i < 4; ++i)
    b.push_back(static_cast<uint8_t>(id[i]));
}

} // namespace

Bytes Pcm8(const std::vector<int>& unsignedBytes)
{
  Bytes b;
  for (int v : unsignedBytes)
    b.push_back(static_cast<uint8_t>(v));
  return b;
}

Bytes Pcm16(const std::vector<int>& values)
{
  Bytes b;
  for (int v : values)
    Put16(b, static_cast<uint32_t>(v));
  return b;
}

Bytes Pcm24(const std::vector<int32_t>& values)
{
  Bytes b;
  for (int32_t v : values)
    Put24(b, static_cast<uint32_t>(v));
  return b;
}

Bytes Pcm32(const std::vector<int32_t>& values)
{
  Bytes b;
  for (int32_t v : values)
    Put32(b, static_cast<uint32_t>(v));
  return b;
}

Bytes Float32(const std::vector<float>& values)
{
  Bytes b;
  for (float f : values)
  {
    // Copying the bits keeps the float's exact pattern without an aliasing violation; 1.0f is
    // 0x3F800000 and comes out as 00 00 80 3F.
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    Put32(b, bits);
  }
  return b;
}

RiffBuilder::RiffBuilder(const char* riffId, const char* formType)
  : mRiffId(riffId, 4), mFormType(formType, 4)
{
}

RiffBuilder& RiffBuilder::Format(int formatTag, int channels, int sampleRate, int bits,
                                 int formatSize)
{
  // Bytes per frame: 2 channels of 24 bits give 6, and at 48000 Hz a byte rate of 288000.
  const uint32_t blockAlign = static_cast<uint32_t>(channels * bits / 8);
  PutId(mBody, "fmt ");
  Put32(mBody, static_cast<uint32_t>(formatSize));
  Put16(mBody, static_cast<uint32_t>(formatTag));
  Put16(mBody, static_cast<uint32_t>(channels));
  Put32(mBody, static_cast<uint32_t>(sampleRate));
  Put32(mBody, static_cast<uint32_t>(sampleRate) * blockAlign);
  Put16(mBody, blockAlign);
  Put16(mBody, static_cast<uint32_t>(bits));
  for (int i = 16; i < formatSize; ++i)
    mBody.push_back(0);
  if (formatSize >= 18)
  {
    // Counted back from the end of the body, so this must run before the pad byte is added. The
    // size field is the first two bytes after the fixed 16; its high byte is already zero.
    const size_t ext = mBody.size() - static_cast<size_t>(formatSize - 16);
    const uint32_t extSize = static_cast<uint32_t>(formatSize >= 40 ? 22 : 0);
    mBody[ext] = static_cast<uint8_t>(extSize);
  }
  // RIFF chunks start on even offsets; the pad byte is not part of the declared size.
  if (formatSize & 1)
    mBody.push_back(0);
  return *this;
}

RiffBuilder& RiffBuilder::Extensible(int subFormat, int channels, int sampleRate, int bits)
{
  Format(0xFFFE, channels, sampleRate, bits, 40);
  // Extension: valid bits, channel mask, then the sub-format GUID (its first two bytes are the
  // plain format tag).
  uint8_t* ext = mBody.data() + mBody.size() - 24;
  // Format has just left the 24 extension bytes at the very end of the body, with 22 already in
  // the first two.
  ext[2] = static_cast<uint8_t>(bits);
  // Speaker bits: front centre for mono, front left and right for any other channel count.
  ext[4] = channels == 1 ? 0x04 : 0x03;
  static const uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  ext[8] = static_cast<uint8_t>(subFormat);
  ext[9] = static_cast<uint8_t>(subFormat >> 8);
  std::memcpy(ext + 10, kGuidTail, sizeof kGuidTail);
  return *this;
}

RiffBuilder& RiffBuilder::Chunk(const char* id, const vtest::Bytes& payload)
{
  PutId(mBody, id);
  Put32(mBody, static_cast<uint32_t>(payload.size()));
  mBody.insert(mBody.end(), payload.begin(), payload.end());
  if (payload.size() & 1)
    mBody.push_back(0);
  return *this;
}

RiffBuilder& RiffBuilder::Data(const vtest::Bytes& payload, int64_t declaredSize)
{
  // Only a negative value means "not given"; 0 is written as a declared size of zero, with the
  // payload still following.
  if (declaredSize < 0)
    return Chunk("data", payload);
  PutId(mBody, "data");
  Put32(mBody, static_cast<uint32_t>(declaredSize));
  mBody.insert(mBody.end(), payload.begin(), payload.end());
  return *this;
}

RiffBuilder& RiffBuilder::Raw(const vtest::Bytes& bytes)
{
  mBody.insert(mBody.end(), bytes.begin(), bytes.end());
  return *this;
}

vtest::Bytes RiffBuilder::Build() const
{
  vtest::Bytes b;
  PutId(b, mRiffId.c_str());
  // The RIFF size also covers the four-byte form type. A 24-byte format chunk and a 12-byte data
  // chunk give 40, in a file of 48 bytes.
  Put32(b, static_cast<uint32_t>(mBody.size() + 4));
  PutId(b, mFormType.c_str());
  b.insert(b.end(), mBody.begin(), mBody.end());
  return b;
}

Bytes WavFile(int bits, int channels, int sampleRate, const std::vector<double>& values,
              bool isFloat)
{
  Bytes data;
  if (isFloat)
  {
    // Float values are neither scaled nor clamped, and bits reaches only the format chunk, so
    // callers pass 32.
    std::vector<float> f(values.begin(), values.end());
    data = Float32(f);
  }
  else
  {
    const double scale = std::ldexp(1.0, bits - 1);
    const double top = scale - 1.0;
    for (double v : values)
    {
      // At 16 bits 0.5 becomes 16384 and -1.0 becomes -32768, while 1.0 would be 32768 and is held
      // at 32767.
      const double q = std::clamp(std::round(v * scale), -scale, top);
      const int64_t i = static_cast<int64_t>(q);
      switch (bits)
      {
        // 8-bit WAV samples are unsigned, so -128..127 moves to 0..255.
        case 8: data.push_back(static_cast<uint8_t>(i + 128)); break;
        case 16: Put16(data, static_cast<uint32_t>(i)); break;
        case 24: Put24(data, static_cast<uint32_t>(i)); break;
        default: Put32(data, static_cast<uint32_t>(i)); break;
      }
    }
  }
  return RiffBuilder().Format(isFloat ? 3 : 1, channels, sampleRate, bits).Data(data).Build();
}

TempDir::TempDir()
{
  std::string pattern = (fs::temp_directory_path() / "vorlane-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable, terminated copy. If it fails, mPath
  // stays empty and the destructor has nothing to remove.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr)
  {
    ADD_FAILURE() << "cannot create a temporary folder: " << std::strerror(errno);
    return;
  }
  mPath = buf.data();
}

TempDir::~TempDir()
{
  if (mPath.empty())
    return;
  // The error_code overloads keep file-system errors from throwing out of a destructor. The walk
  // reaches a folder before its contents, so its permissions are widened before the iterator tries
  // to enter it.
  std::error_code ec;
  // Tests may leave read-only or unreadable entries behind.
  for (auto it = fs::recursive_directory_iterator(mPath, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(mPath, ec);
}

std::string TempDir::File(const std::string& name) const
{
  return mPath + "/" + name;
}

std::string TempDir::Write(const std::string& name, const vtest::Bytes& bytes) const
{
  const std::string path = File(name);
  std::error_code ec;
  // The error is ignored here because a missing folder makes the write below fail, which is
  // reported.
  fs::create_directories(fs::path(path).parent_path(), ec);
  if (!WriteFileBytes(path, bytes))
    ADD_FAILURE() << "cannot write " << path;
  return path;
}

std::string TempDir::MakeDir(const std::string& name) const
{
  const std::string path = File(name);
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec)
    ADD_FAILURE() << "cannot create " << path << ": " << ec.message();
  return path;
}

bool WriteFileBytes(const std::string& path, const Bytes& bytes)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

Bytes ReadFileBytes(const std::string& path)
{
  // A file that cannot be opened yields an empty result, the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

::testing::AssertionResult RunSox(const std::vector<std::string>& args)
{
  int errPipe[2];
  if (pipe(errPipe) != 0)
    return ::testing::AssertionFailure() << "pipe: " << std::strerror(errno);
  const pid_t pid = fork();
  if (pid < 0)
    return ::testing::AssertionFailure() << "fork: " << std::strerror(errno);
  if (pid == 0)
  {
    dup2(errPipe[1], STDERR_FILENO);
    close(errPipe[0]);
    close(errPipe[1]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("sox"));
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp("sox", argv.data());
    // Reached only when execvp fails. _exit avoids running the exit handlers and flushing the
    // stdio buffers inherited from the test process; the parent looks for 127.
    _exit(127);
  }
  // While the parent holds its own write end, the read loop would never see end of file.
  close(errPipe[1]);
  std::string err;
  char buf[512];
  ssize_t n;
  // Drained before waitpid: a child blocked on a full pipe would never exit.
  while ((n = read(errPipe[0], buf, sizeof buf)) > 0)
    err.append(buf, static_cast<size_t>(n));
  close(errPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
    return ::testing::AssertionFailure()
           << "sox is not installed; run tools/install-deps.sh (it installs the sox package)";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
  {
    std::string cmd = "sox";
    for (const std::string& a : args)
      cmd += " " + a;
    return ::testing::AssertionFailure() << cmd << " failed (status " << status << "): " << err;
  }
  return ::testing::AssertionSuccess();
}

void WriteShiftedPair(const TempDir& dir, int rate, int delay, bool bleed,
                      const std::string& reference, const std::string& other)
{
  constexpr int kFrames = 1024;
  std::vector<double> ir(kFrames);
  uint32_t seed = 12345;
  double smooth = 0.0;
  for (int i = 0; i < kFrames; ++i)
  {
    // Unsigned arithmetic wraps modulo 2^32, so the fixed seed gives the same noise on every run;
    // its top 24 bits are then mapped to -1..1.
    seed = seed * 1664525u + 1013904223u;
    const double noise = double(seed >> 8) / double(1 << 24) * 2.0 - 1.0;
    smooth = 0.6 * smooth + 0.4 * noise;
    ir[size_t(i)] = 0.8 * smooth * std::exp(-i / 150.0);
  }
  // The smoothed noise stays within 0.8, so this first sample is the clear peak.
  ir[0] = 0.9;
  std::vector<double> late;
  for (int i = 0; i < delay; ++i)
    late.push_back(bleed ? 0.02 * std::cos(0.05 * i) : 0.0);
  for (const double v : ir)
    late.push_back(-v);
  // Cuts off the tail that the delay pushed past 1024 frames, keeping both files the same length.
  // With a delay of 48, the inverted peak of -0.9 sits at frame 48.
  late.resize(kFrames);
  dir.Write(reference, WavFile(32, 1, rate, ir, true));
  dir.Write(other, WavFile(32, 1, rate, late, true));
}

} // namespace vtest
