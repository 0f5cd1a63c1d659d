#pragma once
// What a thread did that a render thread must never do: heap calls, locks, waits and sleeps,
// file access. A test program that links RenderThreadWatch.cpp has operator new and delete and
// these C functions replaced by ones that count, per thread, and then call the library's own:
//   the C heap: malloc, calloc, realloc, aligned_alloc, memalign, posix_memalign, free
//   locks: pthread_mutex_lock, pthread_mutex_trylock (std::mutex comes here too)
//   waits: pthread_cond_wait, pthread_cond_timedwait, pthread_cond_clockwait, sem_wait,
//          sem_timedwait, nanosleep, clock_nanosleep
//   files: open, openat, fopen (and their 64-bit names), read
// and the processor's own mutex counts its entries itself.
//
// Sanitizer builds: a sanitizer brings its own malloc, so there the C heap is not counted; and
// ThreadSanitizer must see every lock and wait itself, so with it the C functions are left alone
// too. operator new and delete and the processor's mutex are counted in every build.

#include <ostream>

namespace vtest {

struct ThreadEvents
{
  long news = 0, deletes = 0;  // operator new and delete, every form
  long mallocs = 0, frees = 0; // the C heap
  long locks = 0;              // pthread mutexes
  long waits = 0;              // condition variables, semaphores, sleeps
  long files = 0;              // opening and reading files
  long processorLocks = 0;     // entries into the processor's mutex (IMutex)

  bool None() const;
  ThreadEvents operator-(const ThreadEvents& o) const;
  ThreadEvents& operator+=(const ThreadEvents& o);
};

std::ostream& operator<<(std::ostream& os, const ThreadEvents& e);

class RenderThreadWatch
{
public:
  // What the calling thread did since it started; the difference of two readings is what it did
  // between them.
  static ThreadEvents Now();
  // Whether this build counts the C heap, and the locks, waits and files.
  static bool CountsCHeap();
  static bool CountsCalls();
};

// The calling thread's events from its construction on.
class WatchedSpan
{
public:
  WatchedSpan() : mStart(RenderThreadWatch::Now()) {}
  ThreadEvents Events() const { return RenderThreadWatch::Now() - mStart; }

private:
  ThreadEvents mStart;
};

} // namespace vtest
