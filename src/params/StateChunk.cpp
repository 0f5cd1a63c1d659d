// The state chunk hosts keep in their projects: one parameter block written twice. A block is
// the six slot paths as length-prefixed strings, then the other 72 parameter values as doubles,
// in parameter order, little-endian, unpadded. Only the first copy is ever read.
//
// A block is read whole and checked before anything is applied, so a damaged chunk is refused
// and leaves the processor exactly as it was. A zero length is a valid, empty path (a slot
// without a file); a negative length, a length that runs past the end, a missing double or a
// value that is not a number make the block unreadable.

#include "irfiles/LoadIR.h"
#include "shell/RestoreLoads.h"
#include "shell/Vorlane.h"

#include <cmath>
#include <cstdint>

namespace {

struct ParamBlock
{
  std::string paths[kNumSlots];
  double values[kNumParams] = {};
  int end = -1; // position after the block
};

// Fills block from the bytes at pos; false when any field cannot be read.
bool ReadBlock(const ByteChunk& chunk, int pos, ParamBlock* block)
{
  for (int i = 0; i < kNumParams; ++i)
  {
    if (i <= kFileSelector6)
    {
      int32_t len = 0;
      if (chunk.GetInt32(&len, pos) < 0 || len < 0 ||
          static_cast<int64_t>(pos) + 4 + len > chunk.Size())
        return false;
      pos = chunk.GetStr(&block->paths[i], pos);
    }
    else
    {
      pos = chunk.GetDouble(&block->values[i], pos);
      // A NaN has no place in any parameter's range.
      if (pos < 0 || std::isnan(block->values[i]))
        return false;
    }
  }
  // Previous and Next are momentary buttons, not settings: a state saved while one was held
  // would otherwise step the slot to another file on every restore, so a restore finds them
  // released.
  for (int i = kNext1; i <= kPrevious6; ++i)
    block->values[i] = 0.0;
  block->end = pos;
  return true;
}

void WriteBlock(const Vorlane& plug, ByteChunk* chunk)
{
  for (int i = 0; i < kNumParams; ++i)
  {
    if (i <= kFileSelector6)
      chunk->PutStr(plug.Folder(i) + plug.FileName(i));
    else
      chunk->PutDouble(plug.GetParam(i)->Value());
  }
}

} // namespace

bool Vorlane::SerializeState(ByteChunk* chunk)
{
  IMutexLock lock(mMutex);
  WriteBlock(*this, chunk);
  return SerializeParams(chunk);
}

bool Vorlane::SerializeParams(ByteChunk* chunk)
{
  IMutexLock lock(mMutex);
  WriteBlock(*this, chunk);
  return chunk->Size() > 0;
}

int Vorlane::UnserializeState(ByteChunk* chunk, int startPos)
{
  IMutexLock lock(mMutex);
  ParamBlock block;
  if (!chunk || !ReadBlock(*chunk, startPos, &block))
    return 0;
  RestoreLoads once(*this);

  // First pass: the slots' files and the raw values, without any parameter change.
  for (int i = 0; i < kNumParams; ++i)
  {
    if (i <= kFileSelector6)
    {
      SplitFilename(block.paths[i], &mFolder[i], &mFileName[i]);
      if (!block.paths[i].empty())
      {
        mSelectedFile[i] = block.paths[i];
        ReadFile(i + 1, block.paths[i]);
      }
    }
    else
    {
      GetParam(i)->Set(block.values[i]);
    }
  }
  return UnserializeParams(chunk, startPos);
}

int Vorlane::UnserializeParams(ByteChunk* chunk, int startPos)
{
  IMutexLock lock(mMutex);
  ParamBlock block;
  if (!chunk || !ReadBlock(*chunk, startPos, &block))
    return -1;
  RestoreLoads once(*this);

  // Second pass: every slot is loaded again, an empty path too, which forgets the slot's file.
  for (int i = 0; i < kNumParams; ++i)
  {
    if (i <= kFileSelector6)
    {
      SplitFilename(block.paths[i], &mFolder[i], &mFileName[i]);
      mSelectedFile[i] = block.paths[i];
      ReadFile(i + 1, block.paths[i]);
    }
    else
    {
      GetParam(i)->Set(block.values[i]);
    }
  }
  // The replay reloads each selector's file, re-runs every link that is on, and brings the
  // engine in line with the restored values.
  OnParamReset();
  return block.end;
}
