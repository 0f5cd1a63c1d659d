#include "irfiles/WAV_IN.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

// The canonical header: RIFF id, size, WAVE, "fmt " id and size, and the 16 bytes every
// format chunk begins with.
constexpr size_t kHeaderBytes = 36;
constexpr uint32_t kFormatPCM = 1;
constexpr uint32_t kFormatFloat = 3;
constexpr uint32_t kFormatExtensible = 0xFFFE;
constexpr size_t kExtensionBytes = 24;
// The sub-format GUIDs of WAVE_FORMAT_EXTENSIBLE after their two-byte format tag.
constexpr unsigned char kSubFormatGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                  0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint32_t Le16(const unsigned char* p)
{
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

uint32_t Le32(const unsigned char* p)
{
  return Le16(p) | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Samples arrive as little-endian two's complement; the top byte carries the sign.
int32_t Read24(const unsigned char* p)
{
  const int32_t low = static_cast<int32_t>(Le16(p));
  return low + static_cast<int32_t>(static_cast<signed char>(p[2])) * 65536;
}

int32_t Read32(const unsigned char* p)
{
  int32_t v;
  const uint32_t bits = Le32(p);
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

float ReadFloat(const unsigned char* p)
{
  float f;
  const uint32_t bits = Le32(p);
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Only regular files: a path naming a FIFO or a device (from a state chunk, say) would otherwise
// block the caller's thread or read forever.
FILE* OpenRegularFile(const char* path)
{
  if (!path)
    return nullptr;
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
  {
    close(fd);
    return nullptr;
  }
  FILE* file = fdopen(fd, "rb");
  if (!file)
    close(fd);
  return file;
}

// A file opened for raw bytes; closed on every path by the destructor.
class FileSource
{
public:
  explicit FileSource(const char* path) : mFile(OpenRegularFile(path))
  {
    if (mFile && fseeko(mFile, 0, SEEK_END) == 0)
    {
      const off_t end = ftello(mFile);
      if (end >= 0 && fseeko(mFile, 0, SEEK_SET) == 0)
        mSize = static_cast<uint64_t>(end);
      else
        Close();
    }
    else
      Close();
  }
  ~FileSource() { Close(); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  bool IsOpen() const { return mFile != nullptr; }
  size_t Read(void* dst, size_t n)
  {
    const size_t got = std::fread(dst, 1, n, mFile);
    mPos += got;
    return got;
  }
  // Moving past the end is allowed; the next read then finds nothing.
  bool Skip(uint64_t n)
  {
    const uint64_t target = mPos + n;
    if (target > static_cast<uint64_t>(INT64_MAX) || target < mPos)
      return false;
    if (fseeko(mFile, static_cast<off_t>(target), SEEK_SET) != 0)
      return false;
    mPos = target;
    return true;
  }
  uint64_t Remaining() const { return mPos < mSize ? mSize - mPos : 0; }

private:
  void Close()
  {
    if (mFile)
      std::fclose(mFile);
    mFile = nullptr;
  }

  FILE* mFile;
  uint64_t mSize = 0;
  uint64_t mPos = 0;
};

class MemorySource
{
public:
  MemorySource(const unsigned char* bytes, size_t size) : mBytes(bytes), mSize(bytes ? size : 0) {}

  bool IsOpen() const { return mBytes != nullptr; }
  size_t Read(void* dst, size_t n)
  {
    const size_t got = static_cast<size_t>(n < Remaining() ? n : Remaining());
    if (got > 0)
      std::memcpy(dst, mBytes + mPos, got);
    mPos += got;
    return got;
  }
  bool Skip(uint64_t n)
  {
    if (mPos + n < mPos)
      return false;
    mPos += n;
    return true;
  }
  uint64_t Remaining() const { return mPos < mSize ? mSize - mPos : 0; }

private:
  const unsigned char* mBytes;
  uint64_t mSize;
  uint64_t mPos = 0;
};

} // namespace

WAV_IN::WAV_IN(const char* path, int* status, int64_t maxFrames)
{
  FileSource source(path);
  Load(source, status, maxFrames);
}

WAV_IN::WAV_IN(const unsigned char* bytes, size_t size, int* status, int64_t maxFrames)
{
  MemorySource source(bytes, size);
  Load(source, status, maxFrames);
}

WAV_IN::~WAV_IN()
{
  delete[] sample_buffer;
}

template <class Source>
void WAV_IN::Load(Source& source, int* status, int64_t maxFrames)
{
  auto fail = [status] { *status = 0; };
  if (!source.IsOpen())
    return fail();

  unsigned char header[kHeaderBytes];
  if (source.Read(header, kHeaderBytes) != kHeaderBytes)
    return fail();
  // A big-endian RIFX file has the right shape but is never converted, so it fails here too.
  if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
    return fail();
  // The format chunk must come first; the fourth byte of its id is not looked at.
  if (std::memcmp(header + 12, "fmt", 3) != 0)
    return fail();
  const uint32_t formatSize = Le32(header + 16);
  const uint32_t formatTag = Le16(header + 20);
  const int32_t channels = static_cast<int16_t>(Le16(header + 22));
  const int32_t rate = Read32(header + 24);
  const uint32_t bits = Le16(header + 34);

  // A format chunk shorter than the 16 bytes just read would put the next chunk inside them.
  if (formatSize < 16)
    return fail();
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return fail();
  // Frames are counted by dividing by the channel count.
  if (channels < 1)
    return fail();
  // Any other encoding (A-law, ADPCM, ...) would be read as PCM noise.
  if (formatTag != kFormatPCM && formatTag != kFormatFloat && formatTag != kFormatExtensible)
    return fail();
  if (bits == 32 && formatTag != kFormatPCM && formatTag != kFormatFloat)
    return fail();
  uint64_t formatRest = formatSize - 16;
  if (formatTag == kFormatExtensible)
  {
    // The extension: size, valid bits, channel mask, then the sub-format GUID, whose first two
    // bytes are a plain format tag.
    unsigned char extension[kExtensionBytes];
    if (formatSize < 16 + kExtensionBytes ||
        source.Read(extension, kExtensionBytes) != kExtensionBytes)
      return fail();
    const uint32_t subFormat = Le16(extension + 8);
    if ((subFormat != kFormatPCM && subFormat != kFormatFloat) ||
        std::memcmp(extension + 10, kSubFormatGuidTail, sizeof kSubFormatGuidTail) != 0)
      return fail();
    formatRest -= kExtensionBytes;
  }
  if (!source.Skip(formatRest))
    return fail();

  uint32_t dataSize = 0;
  for (;;)
  {
    unsigned char chunk[8];
    if (source.Read(chunk, 8) != 8)
      return fail();
    const uint32_t size = Le32(chunk + 4);
    if (std::memcmp(chunk, "data", 4) == 0)
    {
      dataSize = size;
      break;
    }
    // Chunks are padded to an even length.
    if (!source.Skip(static_cast<uint64_t>(size) + (size & 1u)))
      return fail();
  }

  const uint32_t bytesPerSample = bits / 8;
  const uint64_t present = dataSize < source.Remaining() ? dataSize : source.Remaining();
  int64_t values = static_cast<int64_t>(present / bytesPerSample);
  if (maxFrames < 0)
    maxFrames = 0;
  if (maxFrames <= INT64_MAX / channels && values > maxFrames * channels)
    values = maxFrames * channels;

  const size_t rawSize = static_cast<size_t>(values) * bytesPerSample;
  std::unique_ptr<unsigned char[]> raw(new (std::nothrow) unsigned char[rawSize > 0 ? rawSize : 1]);
  std::unique_ptr<double[]> converted(new (std::nothrow) double[values > 0 ? values : 1]);
  if (!raw || !converted)
    return fail();
  if (source.Read(raw.get(), rawSize) != rawSize)
    return fail();

  const unsigned char* p = raw.get();
  double* out = converted.get();
  switch (bits)
  {
    case 8:
      for (int64_t i = 0; i < values; ++i)
        out[i] = (static_cast<int>(p[i]) - 128) * 0.0078125;
      break;
    case 16:
      for (int64_t i = 0; i < values; ++i)
        out[i] = static_cast<int16_t>(Le16(p + 2 * i)) * 0.000030517578125;
      break;
    case 24:
      for (int64_t i = 0; i < values; ++i)
        out[i] = Read24(p + 3 * i) * 1.1920928955078125e-7;
      break;
    default:
      if (formatTag == kFormatFloat)
        for (int64_t i = 0; i < values; ++i)
          out[i] = static_cast<double>(ReadFloat(p + 4 * i));
      else
        for (int64_t i = 0; i < values; ++i)
          out[i] = Read32(p + 4 * i) * 4.656612873077392578125e-10;  // 2^-31
      break;
  }

  sample_rate = static_cast<double>(rate);
  bit_depth = static_cast<int32_t>(bits);
  channel_count = channels;
  sample_buffer = converted.release();
  sample_count = values;
  file_frames = static_cast<int64_t>(present / bytesPerSample / channels);
  read_position = 0;
}

bool WAV_IN::read_current_input(double* value)
{
  if (!sample_buffer || sample_count <= 0 || read_position < 0)
  {
    mMessages.emplace_back("input file not ready (or not loaded)!!!");
    return false;
  }
  if (read_position >= sample_count)
  {
    mMessages.emplace_back("attempt to read past end of input buffer!");
    return false;
  }
  *value = sample_buffer[read_position++];
  return true;
}
