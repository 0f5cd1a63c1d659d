#pragma once
// The messages between the LV2 binding's render thread and the host's worker, and who sends
// each:
//
//   render thread -> worker (schedule_work, from run()):
//     SetParam    a Link or Latency port the host moved (the controls that read no file are
//                 applied in run() itself and never come here)
//     Trigger     a Previous/Next press: press and release
//     ChooseFile  a patch:Set of a slot's file
//     Announce    every slot's file, after a restore
//     Values      nothing but what the processor changed outside a job (on activation)
//   worker -> render thread (respond, taken in work_response on the render thread):
//     File        a slot's file as the processor now holds it, announced on the next cycle
//     Values      the values of the ports whose parameters the processor set itself during the
//                 job, with the job's serial, which orders them against the host's changes
//
// Every message is fixed-size plain data, copied by the host; the path follows the header.

#include "lv2/Lv2Ports.h"
#include "params/ParamTable.h"

#include <cstdint>

namespace lv2jobs {

// Hosts' worker rings hold a few KB; a path message stays well inside one.
constexpr uint32_t kMaxPath = 2048;

enum class JobType : uint32_t { SetParam, Trigger, ChooseFile, Announce, Values };

struct JobHeader
{
  JobType type;
  int32_t param;
  double value;
  uint32_t epoch;      // jobs from before a restore are dropped
  uint32_t serial;     // the render thread's count of jobs, which orders them against responses
  uint32_t pathLength; // path bytes follow the header, no terminator
};

struct Job
{
  JobHeader header;
  char path[kMaxPath];
};

enum class ResponseType : uint32_t { File, Values };

// A slot's file as the processor holds it.
struct FileResponse
{
  ResponseType type;
  int32_t slot;
  uint32_t pathLength;
  char path[kMaxPath];
};
constexpr uint32_t kFileResponseHeader = 12;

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
