#include "lv2/Lv2ControlPorts.h"

#include "params/ParamTable.h"
#include "params/ParamUnits.h"
#include "shell/Processor.h"

namespace lv2ports {

using lv2jobs::JobType;

ControlPorts::ControlPorts()
{
  for (int i = 0; i < kNumParamPorts; ++i)
  {
    ControlPort& p = mPort[i];
    p.param = ParamOfPort(kFirstParamPort + i);
    p.kind = KindOfParam(p.param);
    p.inRun = IsRenderControl(p.param);
    p.seen = p.shown = ToPortValue(p.param, GetParamSpec(p.param).defaultValue);
    mShownShared[i].store(p.shown);
  }
}

void ControlPorts::StageRestore(const float* processorValues, const float* portValues)
{
  for (int i = 0; i < kNumParamPorts; ++i)
  {
    mRestoredSeen[i] = processorValues[i];
    mRestoredStale[i] = portValues[i];
    mShownShared[i].store(portValues[i]);
  }
  mRestored.store(true);
}

void ControlPorts::Made(int i, float value, uint32_t serial)
{
  if (i < 0 || i >= kNumParamPorts)
    return;
  // The ports hold the editor's units (Hz, dB, ...), the processor its own values.
  mPort[i].madeValue = ToPortValue(mPort[i].param, value);
  mPort[i].madeParamValue = value;
  mPort[i].madeSerial = serial;
  mPort[i].madePending = true;
}

void ControlPorts::TakeProcessorValues(Processor& plug)
{
  if (mRestored.exchange(false))
    for (int i = 0; i < kNumParamPorts; ++i)
    {
      mPort[i].seen = mRestoredSeen[i];
      mPort[i].stale = mRestoredStale[i];
      mPort[i].madePending = false;
    }
  for (ControlPort& p : mPort)
  {
    if (!p.madePending)
      continue;
    p.madePending = false;
    if (!p.HostIsNewerThan(p.madeSerial))
    {
      TakeMadeValue(p, p.madeValue);
      plug.NoteOnRenderThread(p.param, p.madeParamValue);
    }
    else if (p.inRun)
    {
      // The job's value reached the engine after the host's newer one: the host's again.
      plug.ApplyOnRenderThread(p.param, FromPortValue(p.param, p.seen));
    }
  }
}

// The processor now holds value for the port. What the host's port shows stays without effect
// until it changes, unless the host moved it after the binding last looked (then the host's move
// is the newer and is applied).
void ControlPorts::TakeMadeValue(ControlPort& p, float value)
{
  const float shows = p.data ? *p.data : p.seen;
  if (value != p.seen)
  {
    p.stale = shows == p.seen || shows == p.stale ? shows : kNone;
    p.seen = value;
  }
  p.announce = true;
}

void ControlPorts::ApplyHostChanges(Processor& plug, JobSender& jobs, bool queueOpen)
{
  for (int i = 0; i < kNumParamPorts; ++i)
  {
    ControlPort& p = mPort[i];
    if (!p.data)
      continue;
    const float v = *p.data;
    if (v != v)
      continue;
    if (!p.inRun && !queueOpen)
      continue;
    if (v != p.shown)
    {
      p.shown = v;
      mShownShared[i].store(v, std::memory_order_relaxed);
    }
    // Still what the port showed before the processor's own change (or before a restore).
    if (v == p.stale)
      continue;
    p.stale = kNone;
    // What the processor holds already: an announced value the UI wrote back.
    if (v == p.seen)
      continue;
    if (p.inRun)
    {
      plug.ApplyOnRenderThread(p.param, FromPortValue(p.param, v));
      p.hostAfterSerial = true;
    }
    else
    {
      // A trigger's press is one step; its release only ends the press.
      const bool press = v > 0.5f && !(p.seen > 0.5f);
      const bool sent = p.kind == PortKind::Trigger
                          ? !press || jobs.Send(JobType::Trigger, p.param, 1.0)
                          : jobs.Send(JobType::SetParam, p.param, v);
      if (!sent)
      {
        queueOpen = false;
        continue;
      }
      p.hostAfterSerial = false;
    }
    p.hostSerial = jobs.Serial();
    p.seen = v;
  }
}

void ControlPorts::AnnounceAll()
{
  for (ControlPort& p : mPort)
    p.announce = p.kind != PortKind::Trigger;
}

void ControlPorts::WriteAnnouncements(LV2_Atom_Forge* forge, const MessageUris& uris,
                                      uint32_t capacity)
{
  for (int i = 0; i < kNumParamPorts; ++i)
  {
    ControlPort& p = mPort[i];
    if (!p.announce)
      continue;
    // Event header, object header, two keys with an int and a float.
    constexpr uint32_t needed = 96;
    if (forge->offset + needed > capacity)
      break;
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_frame_time(forge, 0);
    lv2_atom_forge_object(forge, &object, 0, uris.portValue);
    lv2_atom_forge_key(forge, uris.portIndex);
    lv2_atom_forge_int(forge, kFirstParamPort + i);
    lv2_atom_forge_key(forge, uris.portValueKey);
    lv2_atom_forge_float(forge, p.seen);
    lv2_atom_forge_pop(forge, &object);
    p.announce = false;
  }
}

} // namespace lv2ports
