#pragma once
// Helpers shared by the test executables: a byte-level WAV writer for files no audio tool
// writes, temporary folders that clean up after themselves, and a sox runner for files written
// by a tool nobody here wrote.
//
//   vtest::TempDir dir;                                   // removed with everything in it
//   std::string ir = dir.Write("ir.wav", vtest::WavFile(16, 1, 44100, {0.5, 0.25}));
//   std::string odd = dir.Write("odd.wav", vtest::RiffBuilder()
//                                             .Format(1, 2, 48000, 24, 18)
//                                             .Chunk("LIST", {1, 2, 3})
//                                             .Data(vtest::Pcm24({-8388608, 8388607}))
//                                             .Build());
//   ASSERT_TRUE(vtest::RunSox({"-n", "-r", "48000", "-b", "16", dir.File("s.wav"),
//                              "synth", "0.01", "sine", "1000"}));

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vtest {

using Bytes = std::vector<uint8_t>;

// ---- Sample encodings (little-endian, as a data chunk holds them) -----------------------------
Bytes Pcm8(const std::vector<int>& unsignedBytes);      // 0..255, 128 is silence
Bytes Pcm16(const std::vector<int>& values);            // -32768..32767
Bytes Pcm24(const std::vector<int32_t>& values);        // -8388608..8388607
Bytes Pcm32(const std::vector<int32_t>& values);
Bytes Float32(const std::vector<float>& values);

// Builds a RIFF file chunk by chunk; Build() fills in the RIFF size.
class RiffBuilder
{
public:
  // riffId "RIFX" makes a big-endian-marked file; the chunk contents stay as given.
  explicit RiffBuilder(const char* riffId = "RIFF", const char* formType = "WAVE");

  // A format chunk of formatSize bytes (16, 18, 40...); bytes past the first 16 are zero, except
  // that an 18- or 40-byte chunk gets the extension size (0 or 22) WAV writers put there.
  // blockAlign and byteRate are derived from channels and bits.
  RiffBuilder& Format(int formatTag, int channels, int sampleRate, int bits, int formatSize = 16);
  // WAVE_FORMAT_EXTENSIBLE (tag 0xFFFE, 40 bytes) with the given sub-format (1 PCM, 3 float).
  RiffBuilder& Extensible(int subFormat, int channels, int sampleRate, int bits);
  // Any chunk; odd-sized payloads get their pad byte.
  RiffBuilder& Chunk(const char* id, const Bytes& payload);
  // The data chunk. declaredSize, when given, is written instead of the payload's size (to make
  // a chunk that claims more than the file holds); no pad byte is added after it then.
  RiffBuilder& Data(const Bytes& payload, int64_t declaredSize = -1);
  // Raw bytes, for anything the calls above cannot say.
  RiffBuilder& Raw(const Bytes& bytes);

  vtest::Bytes Build() const;

private:
  vtest::Bytes mBody;  // everything after the 12-byte RIFF header
  std::string mRiffId;
  std::string mFormType;
};

// A canonical file (16-byte format chunk, then data) of interleaved values in -1..1, quantised
// to bits (8, 16, 24, 32 integer) by rounding v * 2^(bits-1) and clamping, or written as float
// when isFloat. Values that are exact multiples of 2^-(bits-1) read back exactly.
Bytes WavFile(int bits, int channels, int sampleRate, const std::vector<double>& values,
              bool isFloat = false);

// ---- Files and folders -----------------------------------------------------------------------
// A fresh folder under the system's temporary directory, removed with its contents on
// destruction.
class TempDir
{
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder, without a trailing separator.
  const std::string& Path() const { return mPath; }
  // Path() + "/" + name; the file need not exist.
  std::string File(const std::string& name) const;
  // Writes bytes to File(name), creating missing sub-folders; returns the full path.
  std::string Write(const std::string& name, const vtest::Bytes& bytes) const;
  // Creates the sub-folder name (and its parents); returns its full path.
  std::string MakeDir(const std::string& name) const;

private:
  std::string mPath;
};

bool WriteFileBytes(const std::string& path, const Bytes& bytes);
Bytes ReadFileBytes(const std::string& path);

// ---- sox ------------------------------------------------------------------------------------------
// Runs sox with args (no shell involved). Fails with a message naming tools/install-deps.sh
// when sox is not installed, and with sox's exit status and error output when it fails.
::testing::AssertionResult RunSox(const std::vector<std::string>& args);

// ---- A pair of microphone IRs ----------------------------------------------------------------
// A cabinet-like IR of 1024 frames (a sharp start, then smoothed noise dying away) in reference,
// and in other the same IR inverted and delay frames later, as 32-bit float WAV files at rate.
// With bleed the later file starts with the room's quiet bleed, which a slot keeps, as a far
// microphone's does; without it, with silence, which a slot trims away on loading.
void WriteShiftedPair(const TempDir& dir, int rate, int delay, bool bleed,
                      const std::string& reference, const std::string& other);

} // namespace vtest
