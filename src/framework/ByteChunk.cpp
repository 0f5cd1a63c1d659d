/*
 * Appends fields to one byte vector and reads them back at positions the caller carries. Each
 * getter returns where the next field starts, so reads chain, and a -1 passed on fails again.
 * Shifts fix the byte order whatever the host's.
 */
#include "framework/ByteChunk.h"

#include <cstring>

ByteChunk::ByteChunk(const void* data, int size)
{
  if (data && size > 0)
    PutBytes(data, size);
}

void ByteChunk::PutBytes(const void* data, int size)
{
  const uint8_t* p = static_cast<const uint8_t*>(data);
  mBytes.insert(mBytes.end(), p, p + size);
}

void ByteChunk::PutInt32(int32_t value)
{
  // Unsigned shifts keep negative values well defined: -2 is stored as FE FF FF FF.
  const uint32_t u = static_cast<uint32_t>(value);
  const uint8_t b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
  PutBytes(b, 4);
}

void ByteChunk::PutDouble(double value)
{
  uint64_t u;
  std::memcpy(&u, &value, 8);
  uint8_t b[8];
  for (int i = 0; i < 8; ++i)
    b[i] = uint8_t(u >> (8 * i));
  PutBytes(b, 8);
}

void ByteChunk::PutStr(const std::string& text)
{
  PutInt32(static_cast<int32_t>(text.size()));
  PutBytes(text.data(), static_cast<int>(text.size()));
}

int ByteChunk::GetInt32(int32_t* value, int pos) const
{
  // The sum is widened so that a position near INT32_MAX cannot overflow past the check.
  if (pos < 0 || static_cast<int64_t>(pos) + 4 > Size())
    return -1;
  const uint8_t* p = mBytes.data() + pos;
  *value = static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                uint32_t(p[3]) << 24);
  return pos + 4;
}

int ByteChunk::GetDouble(double* value, int pos) const
{
  if (pos < 0 || static_cast<int64_t>(pos) + 8 > Size())
    return -1;
  const uint8_t* p = mBytes.data() + pos;
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i)
    u |= uint64_t(p[i]) << (8 * i);
  std::memcpy(value, &u, 8);
  return pos + 8;
}

int ByteChunk::GetStr(std::string* text, int pos) const
{
  // Cleared first, so a failed read leaves an empty string, while the numeric getters leave their
  // target untouched.
  text->clear();
  int32_t len = 0;
  const int start = GetInt32(&len, pos);
  if (start < 0)
    return -1;
  const int64_t next = static_cast<int64_t>(start) + len;
  if (len > 0 && next <= Size())
  {
    const char* p = reinterpret_cast<const char*>(mBytes.data() + start);
    text->assign(p, strnlen(p, static_cast<size_t>(len)));
  }
  // A position beyond what an int can hold can never be read again; keep it unreadable.
  if (next > INT32_MAX || next < INT32_MIN)
    return next > 0 ? INT32_MAX : -1;
  // This can be negative or past the end: length -20 at position 0 gives -16, which the next
  // getter refuses.
  return static_cast<int>(next);
}
