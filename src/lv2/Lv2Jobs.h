#pragma once
// The messages between the LV2 binding's render thread and the host's worker, and who sends
// each:
//
//   render thread -> worker (schedule_work, from run()):
//     SetParam    a Link or Latency port the host moved (the controls that read no file are
//                 applied in run() itself and never come here)
//     Trigger     a Previous/Next press: press and release
//     ChooseFile  a patch:Set of a slot's file; the path waits in the slot's PathHandover
//     Announce    every slot's file, after a restore
//     Values      nothing but what the processor changed outside a job (on activation)
//   worker -> render thread (respond, taken in work_response on the render thread):
//     File        a slot's file as the processor now holds it, in the slot's PathHandover,
//                 announced on the next cycle
//     Values      the values of the ports whose parameters the processor set itself during the
//                 job, with the job's serial, which orders them against the host's changes
//
// Every message is small fixed-size plain data, copied by the host. Paths do not travel in
// them: a path may be as long as the file system takes, more than hosts' worker rings hold.

#include "lv2/Lv2Ports.h"
#include "params/ParamTable.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>

namespace lv2jobs {

// The longest path the file system takes, without its terminating NUL.
constexpr uint32_t kMaxPath = PATH_MAX - 1;

enum class JobType : uint32_t { SetParam, Trigger, ChooseFile, Announce, Values };

struct JobHeader
{
  JobType type;
  int32_t param;
  double value;
  uint32_t epoch;  // jobs from before a restore are dropped
  uint32_t serial; // the render thread's count of jobs, which orders them against responses
};
using Job = JobHeader;

enum class ResponseType : uint32_t { File, Values };

// A slot's file changed, or is to be told again: its path is in the slot's PathHandover.
struct FileResponse
{
  ResponseType type;
  int32_t slot;
};

// One thread hands paths to another, the newest one winning, and neither ever waits: a triple
// buffer. The writer fills its own buffer and swaps it with the middle one; the reader swaps the
// middle one for its own when a new path is there, and reads it until it takes the next.
class PathHandover
{
public:
  struct Path
  {
    uint32_t length = 0;   // as given: longer than kMaxPath when it was too long to keep
    char bytes[kMaxPath];  // the first min(length, kMaxPath) of them
  };

  // Writer.
  void Write(const char* path, uint32_t length)
  {
    Path& back = mBuffers[mBack];
    back.length = length;
    std::memcpy(back.bytes, path, length < kMaxPath ? length : kMaxPath);
    mBack = mMiddle.exchange(mBack | kFresh, std::memory_order_acq_rel) & kIndex;
  }

  // Reader: true when a path was written since the last take; Current() is then that one.
  bool Take()
  {
    if (!(mMiddle.load(std::memory_order_relaxed) & kFresh))
      return false;
    mFront = mMiddle.exchange(mFront, std::memory_order_acq_rel) & kIndex;
    return true;
  }
  const Path& Current() const { return mBuffers[mFront]; }

private:
  static constexpr uint8_t kIndex = 3, kFresh = 4;
  Path mBuffers[3];
  std::atomic<uint8_t> mMiddle{1};
  uint8_t mBack = 0;  // the writer's
  uint8_t mFront = 2; // the reader's
};

// The values of the ports whose parameters the processor set itself, as the job with this serial
// left them.
struct ValuesResponse
{
  ResponseType type;
  uint32_t epoch;
  uint32_t serial;
  uint32_t count;
  struct Entry
  {
    int32_t port; // 0-based among the parameter ports
    float value;
  } entries[lv2ports::kNumParamPorts];
};
constexpr uint32_t kValuesResponseHeader = 16;

// Wrap-around order of serials: a came after b.
inline bool Later(uint32_t a, uint32_t b)
{
  return static_cast<int32_t>(a - b) > 0;
}

} // namespace lv2jobs
