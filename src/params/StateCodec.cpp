/*
 * Turns a state chunk's bytes into a StateBlock and back. The readers check that a whole field
 * remains before they move the shared position, so ReadStateBlock can stop at the first field that
 * does not fit. The writers append to one vector in the same field order. Integers and doubles are
 * built byte by byte with shifts, so the layout does not depend on the machine's byte order.
 */
#include "params/StateCodec.h"

#include <cmath>
#include <cstring>

namespace {

bool ReadInt32(const uint8_t* bytes, size_t size, size_t* pos, int32_t* value)
{
  // The first test keeps the unsigned subtraction in the second from wrapping.
  if (*pos > size || size - *pos < 4)
    return false;
  const uint8_t* p = bytes + *pos;
  *value = static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                uint32_t(p[3]) << 24);
  *pos += 4;
  return true;
}

bool ReadDouble(const uint8_t* bytes, size_t size, size_t* pos, double* value)
{
  if (*pos > size || size - *pos < 8)
    return false;
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i)
    u |= uint64_t(bytes[*pos + static_cast<size_t>(i)]) << (8 * i);
  std::memcpy(value, &u, 8);
  *pos += 8;
  return true;
}

void PutInt32(int32_t value, std::vector<uint8_t>* out)
{
  const uint32_t u = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i)
    out->push_back(static_cast<uint8_t>(u >> (8 * i)));
}

void PutDouble(double value, std::vector<uint8_t>* out)
{
  uint64_t u = 0;
  std::memcpy(&u, &value, 8);
  for (int i = 0; i < 8; ++i)
    out->push_back(static_cast<uint8_t>(u >> (8 * i)));
}

void PutBlock(const StateBlock& block, std::vector<uint8_t>* out)
{
  for (const std::string& path : block.paths)
  {
    PutInt32(static_cast<int32_t>(path.size()), out);
    out->insert(out->end(), path.begin(), path.end());
  }
  for (int i = kNumSlots; i < kNumParams; ++i)
    PutDouble(block.values[i], out);
}

} // namespace

StateFault ReadStateBlock(const uint8_t* bytes, size_t size, StateBlock* block, size_t* end)
{
  size_t pos = 0;
  StateFault fault = StateFault::None;
  for (int s = 0; s < kNumSlots; ++s)
  {
    int32_t length = 0;
    // The sign is tested before the cast, which would turn -1 into a huge size.
    if (!ReadInt32(bytes, size, &pos, &length) || length < 0 ||
        size - pos < static_cast<size_t>(length))
      return StateFault::CutShort;
    const char* text = reinterpret_cast<const char*>(bytes + pos);
    // The text stops at its first NUL, but pos still moves by the full stored length, or the next
    // field would be read from the wrong place.
    block->paths[s].assign(text, strnlen(text, static_cast<size_t>(length)));
    pos += static_cast<size_t>(length);
  }
  for (int i = kNumSlots; i < kNumParams; ++i)
  {
    // Reading goes on after a NaN, so end is still set and a later missing double is reported as
    // CutShort instead.
    if (!ReadDouble(bytes, size, &pos, &block->values[i]))
      return StateFault::CutShort;
    // A NaN has no place in any parameter's range.
    if (std::isnan(block->values[i]))
      fault = StateFault::NotANumber;
  }
  for (int i = kNext1; i <= kPrevious6; ++i)
    block->values[i] = 0.0;
  if (end)
    *end = pos;
  return fault;
}

std::vector<uint8_t> WriteState(const StateBlock& block)
{
  std::vector<uint8_t> out;
  PutBlock(block, &out);
  PutBlock(block, &out);
  return out;
}
