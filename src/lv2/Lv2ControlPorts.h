#pragma once
// The render thread's bookkeeping of the LV2 plug-in's control input ports: one record a port.
//
// The host writes a port; the plug-in cannot. Values the processor sets itself (a slot switched on
// by its file, what a link copies) are announced on the notify port instead, and the plug-in's
// UI writes them to the port. Until the host's port changes, the value it showed before is
// without effect, so a stale port never undoes the processor's change, and the UI's write of the
// value the processor already holds does nothing either: no loop.

#include "lv2/Lv2Ports.h"

#include <atomic>
#include <cstdint>
#include <limits>

namespace lv2ports {

constexpr float kNone = std::numeric_limits<float>::quiet_NaN();

struct ControlPort
{
  int param = 0;
  PortKind kind = PortKind::Continuous;
  // A control that reads no file: applied in run(), never sent to the worker.
  bool inRun = false;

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
  // The processor's own value from the worker, taken up at the next cycle.
  float madeValue = 0.0f;
  uint32_t madeSerial = 0;
  bool madePending = false;

  // The host's change is newer than the processor's value made by the job with this serial.
  bool HostIsNewerThan(uint32_t serial) const
  {
    const int32_t d = static_cast<int32_t>(hostSerial - serial);
    return d > 0 || (d == 0 && hostAfterSerial);
  }
};

} // namespace lv2ports
