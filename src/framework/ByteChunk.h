#pragma once
// An append-only byte buffer with little-endian int32, double and length-prefixed string fields.
// Reads never throw: a read that does not fit reports -1 instead of a position.

#include <cstdint>
#include <string>
#include <vector>

class ByteChunk
{
public:
  ByteChunk() = default;
  ByteChunk(const void* data, int size);

  void PutInt32(int32_t value);
  void PutDouble(double value);
  // Length (int32, no terminator counted), then the bytes.
  void PutStr(const std::string& text);
  void PutBytes(const void* data, int size);

  // Each returns the position after the field, or -1 when it cannot be read at pos.
  int GetInt32(int32_t* value, int pos) const;
  int GetDouble(double* value, int pos) const;
  // A string of length L at pos moves to pos + 4 + L even when the text cannot be taken (a
  // negative L moves backwards); the text is taken only when 0 < L and it fits, and is cut at its
  // first zero byte. Only an unreadable length gives -1.
  int GetStr(std::string* text, int pos) const;

  int Size() const { return static_cast<int>(mBytes.size()); }
  const uint8_t* GetBytes() const { return mBytes.data(); }
  const std::vector<uint8_t>& Bytes() const { return mBytes; }
  void Clear() { mBytes.clear(); }

private:
  std::vector<uint8_t> mBytes;
};
