#pragma once
// The render thread's bookkeeping of the LV2 plug-in's control input ports: one record a port,
// and what is done with them each cycle.
//
// The host writes a port; the plug-in cannot. Values the processor sets itself (a slot switched on
// by its file, what a link copies) are announced on the notify port instead, and the plug-in's
// UI writes them to the port. Until the host's port changes, the value it showed before is
// without effect, so a stale port never undoes the processor's change, and the UI's write of the
// value the processor already holds does nothing either: no loop.

#include "lv2/Lv2Jobs.h"
#include "lv2/Lv2Messages.h"
#include "lv2/Lv2Ports.h"

#include <lv2/atom/forge.h>

#include <atomic>
#include <cstdint>
#include <limits>

class Processor;

namespace lv2ports {

constexpr float kNone = std::numeric_limits<float>::quiet_NaN();

struct ControlPort
{
  int param = 0;
  PortKind kind = PortKind::Continuous;
  // A control that reads no file: applied in run(), never sent to the worker.
  bool inRun = false;
  const float* data = nullptr; // the host's buffer

  // The value the processor holds as far as the render thread knows (the host's last change, or
  // the processor's own, announced).
  float seen = 0.0f;
  // NaN, or what the host's port showed before the processor's change (or before a restore),
  // which stays without effect until the port changes.
  float stale = kNone;
  // What the port showed last cycle.
  float shown = 0.0f;
  // The serial of the last job sent before (or with) the host's last change, and whether that
  // change was applied in run() after that job was sent rather than being that job.
  uint32_t hostSerial = 0;
  bool hostAfterSerial = false;
  // To be said on the notify port.
  bool announce = false;
  // The processor's own value from the worker, taken up at the next cycle: as the port holds it,
  // and as the processor does.
  float madeValue = 0.0f;
  double madeParamValue = 0.0;
  uint32_t madeSerial = 0;
  bool madePending = false;

  // The host's change is newer than the processor's value made by the job with this serial.
  bool HostIsNewerThan(uint32_t serial) const
  {
    const int32_t d = static_cast<int32_t>(hostSerial - serial);
    return d > 0 || (d == 0 && hostAfterSerial);
  }
};

// Where the ports' changes that the worker does go; false when the host's queue is full.
class JobSender
{
public:
  virtual ~JobSender() = default;
  virtual bool Send(lv2jobs::JobType type, int param, double value) = 0;
  // The serial of the last job sent.
  virtual uint32_t Serial() const = 0;
};

class ControlPorts
{
public:
  ControlPorts();

  // Host thread, before run(): port i's buffer (0-based among the parameter ports).
  void Connect(int i, const float* data) { mPort[i].data = data; }
  int Param(int i) const { return mPort[i].param; }
  PortKind Kind(int i) const { return mPort[i].kind; }
  // Any thread: what the port showed when run() last looked, for a save.
  float Shown(int i) const { return mShownShared[i].load(std::memory_order_relaxed); }

  // State thread: after a restore, the processor's values and what the ports will show (without
  // effect until they change); run() takes them at its next cycle.
  void StageRestore(const float* processorValues, const float* portValues);

  // ---- Render thread ---------------------------------------------------------------------------
  // The worker's answer: the processor set the port's parameter itself in the job with serial.
  void Made(int i, float value, uint32_t serial);
  // A restore's values, then the processor's own values, each unless the host moved the port
  // after the job that made it; a host's move that the job's value overtook is applied again.
  void TakeProcessorValues(Processor& plug);
  // The ports the host changed: the controls that read no file at once, the rest to jobs. With
  // the queue full (or once it fills) the worker's share waits for the next cycle, in order.
  void ApplyHostChanges(Processor& plug, JobSender& jobs, bool queueOpen);
  // Every value the processor holds is announced (a UI opening).
  void AnnounceAll();
  // The announcements as PortValue objects, as far as capacity allows; the rest next cycle.
  void WriteAnnouncements(LV2_Atom_Forge* forge, const MessageUris& uris, uint32_t capacity);

private:
  void TakeMadeValue(ControlPort& p, float value);

  ControlPort mPort[kNumParamPorts];
  std::atomic<float> mShownShared[kNumParamPorts];
  float mRestoredSeen[kNumParamPorts] = {};
  float mRestoredStale[kNumParamPorts] = {};
  std::atomic<bool> mRestored{false};
};

} // namespace lv2ports
