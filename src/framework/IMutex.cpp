/*
 * Re-entry is recognised by comparing mOwner with the calling thread, and mDepth decides when
 * Leave really unlocks mMutex.
 */
#include "framework/IMutex.h"

namespace {

thread_local long tEntries = 0;

} // namespace

void IMutex::Enter()
{
  ++tEntries;
  const std::thread::id self = std::this_thread::get_id();
  if (mOwner.load(std::memory_order_acquire) == self)
  {
    ++mDepth;
    return;
  }
  mMutex.lock();
  mOwner.store(self, std::memory_order_release);
  mDepth = 1;
}

void IMutex::Leave()
{
  if (mDepth == 1 && mReleaseHook && !mInHook)
  {
    mInHook = true;
    mReleaseHook();
    mInHook = false;
  }
  if (--mDepth == 0)
  {
    // The owner is cleared before unlocking; afterwards the store could overwrite the id of the
    // next holder.
    mOwner.store(std::thread::id(), std::memory_order_release);
    mMutex.unlock();
  }
}

bool IMutex::HeldByCurrentThread() const
{
  return mOwner.load(std::memory_order_acquire) == std::this_thread::get_id();
}

long IMutex::EntriesOnThisThread()
{
  return tEntries;
}
