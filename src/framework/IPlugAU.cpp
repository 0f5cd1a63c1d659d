/*
 * Packs the processor's state into a class-info dictionary and restores it from one. Saving stores
 * the identity codes beside the serialized chunk; restoring checks those codes first, then unpacks
 * the chunk and updates the controls from the parameters.
 */
#include "framework/IPlugAU.h"

IPlugAU::IPlugAU(const IPlugInstanceInfo& info, int nParams, const char* channelIOStr, int nPresets,
                 const char* effectName, const char* productName, const char* mfrName,
                 int vendorVersion, int uniqueID, int mfrID, int latency, bool plugDoesChunks)
  : IPlugBase(nParams, channelIOStr, nPresets, effectName, productName, mfrName, vendorVersion,
              uniqueID, mfrID, latency, plugDoesChunks),
    mInstanceInfo(info)
{
}

ClassInfo IPlugAU::HostGetClassInfo()
{
  IMutexLock lock(mMutex);
  ClassInfo info;
  info.version = GetEffectVersion();
  info.type = kAudioUnitType_Effect;
  info.subtype = GetUniqueID();
  info.manufacturer = GetMfrID();
  // The name of the current preset; this processor has none.
  info.name = std::string();
  ByteChunk chunk;
  // On failure data stays empty, and HostSetClassInfo refuses such a dictionary.
  if (SerializeState(&chunk))
    info.data = chunk.Bytes();
  return info;
}

int IPlugAU::HostSetClassInfo(const ClassInfo& info)
{
  IMutexLock lock(mMutex);
  // Version and name only have to be present: their values are not compared, so an empty name
  // passes.
  if (!info.version || !info.type || !info.subtype || !info.manufacturer || !info.name)
    return kAudioUnitErr_InvalidPropertyValue;
  if (*info.type != kAudioUnitType_Effect || *info.subtype != GetUniqueID() ||
      *info.manufacturer != GetMfrID())
    return kAudioUnitErr_InvalidPropertyValue;
  if (!info.data)
    return kAudioUnitErr_InvalidPropertyValue;

  ByteChunk chunk(info.data->data(), static_cast<int>(info.data->size()));
  // A return of 0 means refusal, and the controls are then not updated.
  if (UnserializeState(&chunk, 0) == 0)
    return kAudioUnitErr_InvalidPropertyValue;

  SetControlsFromParams();
  return 0;
}
