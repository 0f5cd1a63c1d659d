// The processor's state: what it saves and how it restores, through the state codec
// (src/params/StateCodec), which alone knows the chunk's layout.
//
// A block is read whole and checked before anything is applied, so a damaged chunk is refused
// and leaves the processor exactly as it was.

#include "params/StateCodec.h"
#include "shell/RestoreLoads.h"
#include "shell/Vorlane.h"

namespace {

// The block at startPos, when it is one to apply; its end (after startPos) in *end.
bool ReadBlock(const ByteChunk* chunk, int startPos, StateBlock* block, int* end)
{
  if (!chunk || startPos < 0 || startPos > chunk->Size())
    return false;
  size_t after = 0;
  if (ReadStateBlock(chunk->GetBytes() + startPos, static_cast<size_t>(chunk->Size() - startPos),
                     block, &after) != StateFault::None)
    return false;
  *end = startPos + static_cast<int>(after);
  return true;
}

} // namespace

StateBlock Vorlane::CurrentState() const
{
  StateBlock block;
  for (int s = 0; s < kNumSlots; ++s)
    block.paths[s] = mFolder[s] + mFileName[s];
  for (int i = kNumSlots; i < kNumParams; ++i)
    block.values[i] = GetParam(i)->Value();
  return block;
}

bool Vorlane::SerializeState(ByteChunk* chunk)
{
  IMutexLock lock(mMutex);
  const std::vector<uint8_t> bytes = WriteState(CurrentState());
  chunk->PutBytes(bytes.data(), static_cast<int>(bytes.size()));
  return chunk->Size() > 0;
}

bool Vorlane::SerializeParams(ByteChunk* chunk)
{
  return SerializeState(chunk);
}

int Vorlane::UnserializeState(ByteChunk* chunk, int startPos)
{
  IMutexLock lock(mMutex);
  StateBlock block;
  int end = 0;
  if (!ReadBlock(chunk, startPos, &block, &end))
    return 0;
  RestoreLoads once(*this);

  // First pass: the slots' files and the raw values, without any parameter change.
  for (int s = 0; s < kNumSlots; ++s)
  {
    SplitFilename(block.paths[s], &mFolder[s], &mFileName[s]);
    if (!block.paths[s].empty())
    {
      mSelectedFile[s] = block.paths[s];
      ReadFile(s + 1, block.paths[s]);
    }
  }
  for (int i = kNumSlots; i < kNumParams; ++i)
    GetParam(i)->Set(block.values[i]);
  return UnserializeParams(chunk, startPos);
}

int Vorlane::UnserializeParams(ByteChunk* chunk, int startPos)
{
  IMutexLock lock(mMutex);
  StateBlock block;
  int end = 0;
  if (!ReadBlock(chunk, startPos, &block, &end))
    return -1;
  RestoreLoads once(*this);

  // Second pass: every slot is loaded again. A slot the state names no file for plays nothing,
  // whatever it played before: what is heard is what the state says.
  for (int s = 0; s < kNumSlots; ++s)
  {
    SplitFilename(block.paths[s], &mFolder[s], &mFileName[s]);
    mSelectedFile[s] = block.paths[s];
    if (block.paths[s].empty())
      DropFile(s + 1);
    else
      ReadFile(s + 1, block.paths[s]);
  }
  for (int i = kNumSlots; i < kNumParams; ++i)
    GetParam(i)->Set(block.values[i]);
  // The replay reloads each selector's file, re-runs every link that is on, and brings the
  // engine in line with the restored values.
  OnParamReset();
  return end;
}
