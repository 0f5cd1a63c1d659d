#pragma once
// The processor's lock: re-entrant for the thread that holds it, with the nesting counted, so a
// parameter change that moves another control (and so changes another parameter) on the same
// thread does not deadlock. Other threads wait until the outermost holder leaves.

#include <atomic>
#include <mutex>
#include <thread>

class IMutex
{
public:
  void Enter();
  void Leave();

  // True when the calling thread holds the lock (at any depth).
  bool HeldByCurrentThread() const;
  // Nesting depth of the current holder; 0 when nobody holds it.
  int Depth() const { return mDepth; }

private:
  std::mutex mMutex;
  std::atomic<std::thread::id> mOwner{};
  int mDepth = 0;
};

class IMutexLock
{
public:
  explicit IMutexLock(IMutex& mutex) : mMutex(mutex) { mMutex.Enter(); }
  ~IMutexLock() { mMutex.Leave(); }
  IMutexLock(const IMutexLock&) = delete;
  IMutexLock& operator=(const IMutexLock&) = delete;

private:
  IMutex& mMutex;
};
