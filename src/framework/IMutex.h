#pragma once
// The processor's lock: re-entrant for the thread that holds it, with the nesting counted, so a
// parameter change that moves another control (and so changes another parameter) on the same
// thread does not deadlock. Other threads wait until the outermost holder leaves.
//
// Control threads only: the render thread never takes it. The outermost holder's leaving runs
// the release hook first, which a processor uses to hand what the hold changed to its render
// thread in one step.

#include <atomic>
#include <functional>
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

  // Runs, still holding the lock, whenever the outermost hold ends.
  void SetReleaseHook(std::function<void()> hook) { mReleaseHook = std::move(hook); }

  // How often the calling thread has entered any IMutex: a test of the render thread reads it
  // before and after rendering.
  static long EntriesOnThisThread();

private:
  std::mutex mMutex;
  std::atomic<std::thread::id> mOwner{};
  int mDepth = 0;
  std::function<void()> mReleaseHook;
  bool mInHook = false;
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
