#pragma once
// The effect-component wrapper: the class-info dictionary that hosts store in their projects.

#include "framework/IPlugBase.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The "invalid property value" error the host receives when a restore is refused.
constexpr int kAudioUnitErr_InvalidPropertyValue = -10851;
// Component type of an effect: 'aufx'.
constexpr int32_t kAudioUnitType_Effect = 0x61756678;

// The keys of a saved class-info dictionary; a key that was not in the host's dictionary is empty.
struct ClassInfo
{
  std::optional<int32_t> version;
  std::optional<int32_t> type;
  std::optional<int32_t> subtype;
  std::optional<int32_t> manufacturer;
  std::optional<std::string> name;
  std::optional<std::vector<uint8_t>> data;
};

class IPlugAU : public IPlugBase
{
public:
  // An effect without MIDI, not an instrument and without side-chain inputs, which is all this
  // wrapper makes.
  IPlugAU(const IPlugInstanceInfo& info, int nParams, const char* channelIOStr, int nPresets,
          const char* effectName, const char* productName, const char* mfrName, int vendorVersion,
          int uniqueID, int mfrID, int latency, bool plugDoesChunks);

  // Host thread, mutex held: the dictionary with the state chunk under "data".
  ClassInfo HostGetClassInfo();
  // Host thread, mutex held: 0 on success, kAudioUnitErr_InvalidPropertyValue when a key is
  // missing, a component code differs or the processor refuses the chunk.
  int HostSetClassInfo(const ClassInfo& info);

  const IPlugInstanceInfo& InstanceInfo() const { return mInstanceInfo; }

private:
  IPlugInstanceInfo mInstanceInfo;
};

// Four-character codes as the component registry packs them.
constexpr int32_t FourCC(const char (&c)[5])
{
  return int32_t(uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 |
                 uint32_t(uint8_t(c[2])) << 8 | uint32_t(uint8_t(c[3])));
}
