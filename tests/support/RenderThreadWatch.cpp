/*
 * Counts, per thread, the heap, lock, wait and file calls that code makes, by defining the C
 * library's functions and operator new and delete in the program itself. Each replacement raises a
 * thread-local counter and hands the call on to the real function. RenderThreadWatch::Now reads
 * the counters as running totals, so a caller takes one reading before the code and one after it,
 * on the same thread, and subtracts. Two macros, settled first, leave out the C heap or the lock,
 * wait and file calls in sanitizer builds and without glibc; new and delete are counted in every
 * build.
 */
#include "support/RenderThreadWatch.h"

#include "framework/IMutex.h"

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/types.h>
#include <time.h>

// The replacements below pair new with free; the compiler cannot see that they replace the
// library's, and would warn at every inlined container allocation.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// ---- What this build counts --------------------------------------------------------------------
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VORLANE_WATCH_C_HEAP 0
#endif
#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer intercepts locks and waits itself to follow them, so these replacements stay out
// of its way. AddressSanitizer gives up only the C heap group.
#define VORLANE_WATCH_CALLS 0
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
// This may define the macro a second time, which the preprocessor accepts because the value is
// again 0.
#define VORLANE_WATCH_C_HEAP 0
#endif
#if __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VORLANE_WATCH_C_HEAP 0
#define VORLANE_WATCH_CALLS 0
#endif
#endif
#if !defined(__GLIBC__)
// The replacements forward to names such as __libc_malloc and _IO_fopen, which belong to glibc.
#define VORLANE_WATCH_C_HEAP 0
#define VORLANE_WATCH_CALLS 0
#endif
#if !defined(VORLANE_WATCH_C_HEAP)
// Applies only when no case above has ruled the group out, so the defaults must come after all of
// them.
#define VORLANE_WATCH_C_HEAP 1
#endif
#if !defined(VORLANE_WATCH_CALLS)
#define VORLANE_WATCH_CALLS 1
#endif

namespace {

// Constant-initialised, so reading them never allocates, even inside malloc.
thread_local long tNews = 0;
thread_local long tDeletes = 0;
// One new can show in two counters: Allocate raises tNews, and the malloc it calls raises tMallocs
// when the C heap is watched.
thread_local long tMallocs = 0;
thread_local long tFrees = 0;
thread_local long tLocks = 0;
thread_local long tWaits = 0;
thread_local long tFiles = 0;

} // namespace

// ---- The C heap --------------------------------------------------------------------------------
#if VORLANE_WATCH_C_HEAP
extern "C" {
// The replacements must go on to these names; a malloc that called malloc would recurse without
// end.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);

void* malloc(size_t size) noexcept
{
  ++tMallocs;
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) noexcept
{
  ++tMallocs;
  return __libc_calloc(count, size);
}
// Counts as one allocation even when the block moves or is released; tFrees stays as it was.
void* realloc(void* p, size_t size) noexcept
{
  ++tMallocs;
  return __libc_realloc(p, size);
}
void* aligned_alloc(size_t alignment, size_t size) noexcept
{
  ++tMallocs;
  return __libc_memalign(alignment, size);
}
void* memalign(size_t alignment, size_t size) noexcept
{
  ++tMallocs;
  return __libc_memalign(alignment, size);
}
// Failure is told by the return value, and *out is written only on success.
int posix_memalign(void** out, size_t alignment, size_t size) noexcept
{
  ++tMallocs;
  void* p = __libc_memalign(alignment, size);
  if (!p)
    return ENOMEM;
  *out = p;
  return 0;
}
void free(void* p) noexcept
{
  // Freeing null does nothing, so it does not count as a heap call.
  if (p)
    ++tFrees;
  __libc_free(p);
}
} // extern "C"
#endif

// ---- Locks, waits, sleeps and files -------------------------------------------------------------
// Each goes on to the C library's own entry point: its internal name where it exports one, else
// the next definition after this program's.
#if VORLANE_WATCH_CALLS
namespace {

// A version names the current one of a function the C library also keeps an older version of;
// processors it came to later (aarch64) have only the one, under their own first version.
template <typename Fn>
Fn Next(const char* name, const char* version = nullptr)
{
  // A version that is not found gives null here and falls through to the plain lookup. If that
  // finds nothing either, the program stops at once rather than calling through a null pointer
  // later.
  void* p = version ? dlvsym(RTLD_NEXT, name, version) : nullptr;
  if (!p)
    p = dlsym(RTLD_NEXT, name);
  if (!p)
    std::abort();
  return reinterpret_cast<Fn>(p);
}

using MutexLock = int (*)(pthread_mutex_t*);
using CondWait = int (*)(pthread_cond_t*, pthread_mutex_t*);
using CondTimedWait = int (*)(pthread_cond_t*, pthread_mutex_t*, const struct timespec*);
using CondClockWait = int (*)(pthread_cond_t*, pthread_mutex_t*, clockid_t, const struct timespec*);
using SemWait = int (*)(sem_t*);
using SemTimedWait = int (*)(sem_t*, const struct timespec*);
using ClockSleep = int (*)(clockid_t, int, const struct timespec*, struct timespec*);
using OpenAt = int (*)(int, const char*, int, ...);

// Looked up before main (or at the first call, if another start-up routine makes it first),
// so that no watched call is the one that looks them up.
MutexLock gLock = nullptr;
// Has the same signature as the plain lock, so it shares the MutexLock type.
MutexLock gTryLock = nullptr;
CondWait gCondWait = nullptr;
CondTimedWait gCondTimedWait = nullptr;
CondClockWait gCondClockWait = nullptr;
SemWait gSemWait = nullptr;
SemTimedWait gSemTimedWait = nullptr;
ClockSleep gClockSleep = nullptr;
OpenAt gOpenAt = nullptr;

// Priority 101 is the earliest one open to programs, as those up to 100 are reserved for the
// implementation. Each pointer is looked up only while null, so a replacement called earlier still
// can run this itself, and the later run changes nothing.
__attribute__((constructor(101))) void LookUpNext()
{
  if (!gLock)
    gLock = Next<MutexLock>("pthread_mutex_lock");
  if (!gTryLock)
    gTryLock = Next<MutexLock>("pthread_mutex_trylock");
  if (!gCondWait)
    gCondWait = Next<CondWait>("pthread_cond_wait", "GLIBC_2.3.2");
  if (!gCondTimedWait)
    gCondTimedWait = Next<CondTimedWait>("pthread_cond_timedwait", "GLIBC_2.3.2");
  if (!gCondClockWait)
    gCondClockWait = Next<CondClockWait>("pthread_cond_clockwait");
  if (!gSemWait)
    gSemWait = Next<SemWait>("sem_wait");
  if (!gSemTimedWait)
    gSemTimedWait = Next<SemTimedWait>("sem_timedwait");
  if (!gClockSleep)
    gClockSleep = Next<ClockSleep>("clock_nanosleep");
  if (!gOpenAt)
    gOpenAt = Next<OpenAt>("openat");
}

// The mode argument is there only when the flags create a file.
bool TakesMode(int flags)
{
  constexpr int kCreate = 0100;        // O_CREAT
  constexpr int kTempFile = 020200000; // O_TMPFILE
  // O_CREAT is a single bit, but the O_TMPFILE value has two, so all of it must match. Flags of
  // 0200000 alone leave 0200000 after the mask, not 020200000, and no mode is read. Reading an
  // argument the caller did not pass would be undefined.
  return (flags & kCreate) != 0 || (flags & kTempFile) == kTempFile;
}

} // namespace

extern "C" {
// These are reached by name at link time, so the calls that use them need no pointer from
// LookUpNext.
int __nanosleep(const struct timespec* duration, struct timespec* rest);
int __open(const char* path, int flags, ...);
ssize_t __read(int fd, void* buffer, size_t size);
FILE* _IO_fopen(const char* path, const char* mode);

// Counted before the lock is taken, so an uncontended lock counts just as one that blocks.
int pthread_mutex_lock(pthread_mutex_t* m) noexcept
{
  ++tLocks;
  if (!gLock)
    LookUpNext();
  return gLock(m);
}
// An attempt counts even when the mutex is busy and nothing is locked.
int pthread_mutex_trylock(pthread_mutex_t* m) noexcept
{
  ++tLocks;
  if (!gTryLock)
    LookUpNext();
  return gTryLock(m);
}
int pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m)
{
  ++tWaits;
  if (!gCondWait)
    LookUpNext();
  return gCondWait(c, m);
}
int pthread_cond_timedwait(pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* until)
{
  ++tWaits;
  if (!gCondTimedWait)
    LookUpNext();
  return gCondTimedWait(c, m, until);
}
// What std::condition_variable's timed waits call.
int pthread_cond_clockwait(pthread_cond_t* c, pthread_mutex_t* m, clockid_t clock, const struct timespec* until)
{
  ++tWaits;
  if (!gCondClockWait)
    LookUpNext();
  return gCondClockWait(c, m, clock, until);
}
// Counts once per call, whether the semaphore was free, the time ran out or the call failed.
int sem_timedwait(sem_t* s, const struct timespec* until)
{
  ++tWaits;
  if (!gSemTimedWait)
    LookUpNext();
  return gSemTimedWait(s, until);
}
int clock_nanosleep(clockid_t clock, int flags, const struct timespec* duration, struct timespec* rest)
{
  ++tWaits;
  if (!gClockSleep)
    LookUpNext();
  return gClockSleep(clock, flags, duration, rest);
}
// Counts even when the semaphore is positive and the call returns without blocking.
int sem_wait(sem_t* s)
{
  ++tWaits;
  if (!gSemWait)
    LookUpNext();
  return gSemWait(s);
}
int nanosleep(const struct timespec* duration, struct timespec* rest)
{
  ++tWaits;
  return __nanosleep(duration, rest);
}

int open(const char* path, int flags, ...)
{
  ++tFiles;
  // Stays 0 when the caller passed no mode. It is handed on all the same, since open ignores the
  // mode unless the flags create a file.
  unsigned mode = 0;
  if (TakesMode(flags))
  {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, unsigned);
    va_end(args);
  }
  return __open(path, flags, mode);
}
int open64(const char* path, int flags, ...)
{
  ++tFiles;
  unsigned mode = 0;
  if (TakesMode(flags))
  {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, unsigned);
    va_end(args);
  }
  // On 64-bit glibc open and open64 are the same function, so both go on to __open.
  return __open(path, flags, mode);
}
int openat(int dir, const char* path, int flags, ...)
{
  ++tFiles;
  unsigned mode = 0;
  if (TakesMode(flags))
  {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, unsigned);
    va_end(args);
  }
  if (!gOpenAt)
    LookUpNext();
  return gOpenAt(dir, path, flags, mode);
}
int openat64(int dir, const char* path, int flags, ...)
{
  ++tFiles;
  unsigned mode = 0;
  if (TakesMode(flags))
  {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, unsigned);
    va_end(args);
  }
  if (!gOpenAt)
    LookUpNext();
  // Shares the pointer looked up for openat, with the mode handled as in open.
  return gOpenAt(dir, path, flags, mode);
}
FILE* fopen(const char* path, const char* mode)
{
  ++tFiles;
  return _IO_fopen(path, mode);
}
FILE* fopen64(const char* path, const char* mode)
{
  ++tFiles;
  return _IO_fopen(path, mode);
}
// Counts reads from any descriptor, a pipe or a socket as much as a file on disk.
ssize_t read(int fd, void* buffer, size_t size)
{
  ++tFiles;
  return __read(fd, buffer, size);
}
} // extern "C"
#endif

// ---- operator new and delete -------------------------------------------------------------------
// Every form is replaced, so that all of them pair with malloc and free (a sanitizer build would
// otherwise see its own nothrow new freed by ours).
namespace {

// Common path of every operator new. It returns null on failure and leaves it to the caller
// whether to throw; a failed attempt is counted too. An alignment of 0 stands for the default one.
void* Allocate(std::size_t size, std::size_t alignment)
{
  ++tNews;
  // new must return a non-null pointer even for zero bytes, while malloc(0) may return null.
  if (size == 0)
    size = 1;
  if (alignment <= alignof(std::max_align_t))
    return std::malloc(size);
  // aligned_alloc is given a size rounded up to a multiple of the alignment: 100 bytes at
  // alignment 64 become 163 / 64 * 64 = 128.
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment)
{
  if (void* p = Allocate(size, alignment))
    return p;
  throw std::bad_alloc();
}

void Release(void* p)
{
  // Deleting null is allowed and releases nothing, so it is not counted. A block from either
  // branch of Allocate may go to free.
  if (p)
    ++tDeletes;
  std::free(p);
}

} // namespace

void* operator new(std::size_t n) { return AllocateOrThrow(n, 0); }
void* operator new[](std::size_t n) { return AllocateOrThrow(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return AllocateOrThrow(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return AllocateOrThrow(n, static_cast<std::size_t>(a)); }
// The nothrow forms skip AllocateOrThrow, because they must report failure as null and an
// exception leaving a noexcept function would end the program.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n, 0); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return Allocate(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return Allocate(n, static_cast<std::size_t>(a)); }
// The size and alignment some forms receive are dropped, since free needs only the pointer.
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
// A new expression calls the nothrow deletes itself only when the constructor throws after a
// nothrow new has allocated.
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }

namespace vtest {

// Counters a build does not watch stay 0, so a true result covers only what CountsCHeap and
// CountsCalls say is counted, besides new, delete and the processor's locks.
bool ThreadEvents::None() const
{
  return news == 0 && deletes == 0 && mallocs == 0 && frees == 0 && locks == 0 && waits == 0 &&
         files == 0 && processorLocks == 0;
}

// The later reading goes on the left: 12 news after and 10 before give 2. The values are filled in
// by position, so their order must follow the struct's members, here and in Now.
ThreadEvents ThreadEvents::operator-(const ThreadEvents& o) const
{
  return ThreadEvents{news - o.news,   deletes - o.deletes, mallocs - o.mallocs, frees - o.frees,
                      locks - o.locks, waits - o.waits,     files - o.files,     processorLocks - o.processorLocks};
}

// Adds up the differences of several watched stretches, leaving out what ran between them.
ThreadEvents& ThreadEvents::operator+=(const ThreadEvents& o)
{
  news += o.news;
  deletes += o.deletes;
  mallocs += o.mallocs;
  frees += o.frees;
  locks += o.locks;
  waits += o.waits;
  files += o.files;
  processorLocks += o.processorLocks;
  return *this;
}

// GoogleTest prints a value through its stream operator, so a failed check on these counts shows
// them in words.
std::ostream& operator<<(std::ostream& os, const ThreadEvents& e)
{
  return os << e.news << " new, " << e.deletes << " delete, " << e.mallocs << " C allocations, " << e.frees
            << " C frees, " << e.locks << " mutex locks, " << e.waits << " waits or sleeps, " << e.files
            << " file calls, " << e.processorLocks << " processor lock entries";
}

// Reads the calling thread's counters only, so both readings of a pair must come from the watched
// thread itself. The last value is kept by IMutex and does not depend on the macros above.
ThreadEvents RenderThreadWatch::Now()
{
  return ThreadEvents{tNews, tDeletes, tMallocs, tFrees, tLocks, tWaits, tFiles, IMutex::EntriesOnThisThread()};
}

// Lets a test tell a true zero from a group this build leaves out, for example before it expects a
// deliberate malloc to be counted.
bool RenderThreadWatch::CountsCHeap() { return VORLANE_WATCH_C_HEAP; }
bool RenderThreadWatch::CountsCalls() { return VORLANE_WATCH_CALLS; }

} // namespace vtest
