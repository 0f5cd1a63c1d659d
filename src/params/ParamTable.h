#pragma once
// The one table of the 78 parameters: identifiers, host names, kinds, ranges, defaults, steps.
// The processor declares its parameters from it, and the command line and any host metadata
// read it.

enum EParams
{
  kFileSelector1 = 0, kFileSelector2, kFileSelector3, kFileSelector4, kFileSelector5, kFileSelector6,
  kLink12 = 6, kLink34, kLink56,
  kPhase1 = 9, kPhase2, kPhase3, kPhase4, kPhase5, kPhase6,
  kVolume1 = 15, kVolume2, kVolume3, kVolume4, kVolume5, kVolume6,
  kPan1 = 21, kPan2, kPan3, kPan4, kPan5, kPan6,
  kHPF1 = 27, kHPF2, kHPF3, kHPF4, kHPF5, kHPF6,
  kLPF1 = 33, kLPF2, kLPF3, kLPF4, kLPF5, kLPF6,
  kBypass1 = 39, kBypass2, kBypass3, kBypass4, kBypass5, kBypass6,
  kDelay1 = 45, kDelay2, kDelay3, kDelay4, kDelay5, kDelay6,
  kChannel1 = 51, kChannel2, kChannel3, kChannel4, kChannel5, kChannel6,
  kSolo1 = 57, kSolo2, kSolo3, kSolo4, kSolo5, kSolo6,
  kLatency = 63,
  kOutput = 64,
  kGlobalBypass = 65,
  kNext1 = 66, kNext2, kNext3, kNext4, kNext5, kNext6,
  kPrevious1 = 72, kPrevious2, kPrevious3, kPrevious4, kPrevious5, kPrevious6,
  kNumParams = 78
};

constexpr int kNumSlots = 6;
constexpr int kNumLinks = 3;

// idx is one of the six of the family whose first member is first (kVolume1, kPan1, ...).
constexpr bool InFamily(int idx, int first)
{
  return idx >= first && idx < first + kNumSlots;
}

// The parameters whose whole effect is on the engine's settings (On, Volume, Pan, Phase, Solo,
// Channel, Delay, HPF, LPF, Output, Global Bypass): a render thread may apply them itself
// (ApplyControl, params/ParamRules.h). The rest read files, step through folders, tie slots
// together or resize the engine.
constexpr bool IsRenderControl(int idx)
{
  return InFamily(idx, kPhase1) || InFamily(idx, kVolume1) || InFamily(idx, kPan1) ||
         InFamily(idx, kHPF1) || InFamily(idx, kLPF1) || InFamily(idx, kBypass1) ||
         InFamily(idx, kDelay1) || InFamily(idx, kChannel1) || InFamily(idx, kSolo1) ||
         idx == kOutput || idx == kGlobalBypass;
}

enum class ParamKind { Bool, Int, Double };

struct ParamSpec
{
  const char* identifier; // e.g. "kVolume1"
  const char* hostName;   // e.g. "Volume 1"
  ParamKind kind;
  double min;
  double max;
  double defaultValue;
  double step;
  const char* label;      // what the declaration passes; Bools keep none
};

// The entry for index 0..kNumParams-1.
const ParamSpec& GetParamSpec(int index);
// The index whose identifier or host name equals name (in any case), or -1.
int FindParam(const char* name);
const char* ParamKindName(ParamKind kind);
