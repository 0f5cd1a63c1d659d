#pragma once
// The state chunk hosts keep in their projects, the one place that knows its layout: one
// parameter block written twice. A block is the six slot paths as length-prefixed strings (a
// 32-bit little-endian length, then the bytes), then the other 72 parameter values as 64-bit
// little-endian doubles, in parameter order, unpadded. Only the first copy is ever read.
//
// A zero length is a valid, empty path (a slot without a file); a negative length or one that
// runs past the end, and a missing double, make the block unreadable; a value that is not a
// number makes it one to refuse.

#include "params/ParamTable.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct StateBlock
{
  std::string paths[kNumSlots];   // a path ends at its first NUL
  double values[kNumParams] = {}; // indices kNumSlots and up
};

enum class StateFault
{
  None,
  CutShort,   // a field cannot be read: the chunk is cut short or damaged
  NotANumber, // a value is not a number
};

// Reads the block at the start of bytes into block, as far as it can be read. Previous and Next
// are momentary buttons, not settings: a state saved while one was held would step the slot to
// another file on every restore, so they read as released. end, when given, receives the
// position after the block.
StateFault ReadStateBlock(const uint8_t* bytes, size_t size, StateBlock* block,
                          size_t* end = nullptr);
// The whole chunk: the block, twice.
std::vector<uint8_t> WriteState(const StateBlock& block);
