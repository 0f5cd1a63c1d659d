/*
 * Builds small PNG files in memory and redirects the image folder to them. A test paints pixels
 * into a PngImage, Encode turns them into a complete file, and the test writes those bytes into a
 * folder that a ResourceDirScope names. The scope works through an environment variable, which the
 * whole process shares, so nested scopes must end in reverse order.
 */
#pragma once
// Test images written byte by byte: an RGBA PNG with stored (uncompressed) deflate blocks, so a
// test can say exactly which pixels an image holds without going through the decoder under test.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace vtest {

struct Rgba
{
  uint8_t r, g, b, a;
};

class PngImage
{
public:
  PngImage(int width, int height, Rgba fill = {0, 0, 0, 0})
    : mW(width), mH(height), mPx(static_cast<size_t>(width) * height, fill)
  {
  }

  int W() const { return mW; }
  int H() const { return mH; }
  Rgba& At(int x, int y) { return mPx[static_cast<size_t>(y) * mW + x]; }
  // Right and bottom are exclusive, so (0, 40, 40, 80) paints rows 40 to 79 and stacked frames
  // meet without overlapping. Nothing is clipped: the rectangle must lie inside the image.
  void FillRect(int l, int t, int r, int b, Rgba c)
  {
    for (int y = t; y < b; ++y)
      for (int x = l; x < r; ++x)
        At(x, y) = c;
  }

  std::vector<uint8_t> Encode() const
  {
    std::vector<uint8_t> raw;
    for (int y = 0; y < mH; ++y)
    {
      raw.push_back(0); // filter: none
      for (int x = 0; x < mW; ++x)
      {
        const Rgba& p = mPx[static_cast<size_t>(y) * mW + x];
        raw.insert(raw.end(), {p.r, p.g, p.b, p.a});
      }
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t pos = 0;
    // A stored block's length field has 16 bits, so longer data is split: 70000 bytes become
    // blocks of 65535 and 4465. Testing at the end gives even empty data the one final block
    // deflate requires.
    do
    {
      const size_t n = std::min<size_t>(65535, raw.size() - pos);
      z.push_back(pos + n == raw.size() ? 1 : 0);
      // Length and its complement go low byte first, unlike the big-endian numbers Put32 writes.
      z.insert(z.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)});
      z.insert(z.end(), raw.begin() + static_cast<long>(pos), raw.begin() + static_cast<long>(pos + n));
      pos += n;
    } while (pos < raw.size());
    Put32(&z, Adler32(raw));

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    Put32(&ihdr, static_cast<uint32_t>(mW));
    Put32(&ihdr, static_cast<uint32_t>(mH));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0}); // 8-bit RGBA
    Chunk(&out, "IHDR", ihdr);
    Chunk(&out, "IDAT", z);
    Chunk(&out, "IEND", {});
    return out;
  }

private:
  static void Put32(std::vector<uint8_t>* v, uint32_t x)
  {
    v->insert(v->end(), {uint8_t(x >> 24), uint8_t(x >> 16), uint8_t(x >> 8), uint8_t(x)});
  }
  static uint32_t Adler32(const std::vector<uint8_t>& d)
  {
    uint32_t a = 1, b = 0;
    for (uint8_t c : d)
    {
      a = (a + c) % 65521;
      b = (b + a) % 65521;
    }
    return (b << 16) | a;
  }
  static uint32_t Crc32(const std::vector<uint8_t>& d)
  {
    uint32_t c = 0xFFFFFFFFu;
    for (uint8_t byte : d)
    {
      c ^= byte;
      // The subtraction gives an all-ones mask when the low bit is set and zero otherwise, so the
      // polynomial is applied without a branch.
      for (int k = 0; k < 8; ++k)
        c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
  }
  static void Chunk(std::vector<uint8_t>* out, const char* type, const std::vector<uint8_t>& data)
  {
    Put32(out, static_cast<uint32_t>(data.size()));
    // The CRC covers type and data but not the length, hence the separate body. The type must have
    // four characters.
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out->insert(out->end(), body.begin(), body.end());
    Put32(out, Crc32(body));
  }

  int mW, mH;
  std::vector<Rgba> mPx;
};

// Points the editor's image lookup at a folder for the life of the object.
class ResourceDirScope
{
public:
  explicit ResourceDirScope(const std::string& dir)
  {
    const char* old = std::getenv("VORLANE_RESOURCES");
    mHadOld = old != nullptr;
    // Copied because setenv may invalidate the pointer getenv returned. The flag tells an empty
    // variable from an unset one.
    if (old)
      mOld = old;
    setenv("VORLANE_RESOURCES", dir.c_str(), 1);
  }
  ~ResourceDirScope()
  {
    if (mHadOld)
      setenv("VORLANE_RESOURCES", mOld.c_str(), 1);
    else
      unsetenv("VORLANE_RESOURCES");
  }

private:
  bool mHadOld = false;
  std::string mOld;
};

} // namespace vtest
