/*
 * Builds the parameter table from a short list of families and looks entries up by index or by
 * name. The first lookup constructs the table inside TheTable; later ones read that same object,
 * which is not changed again. The text pointers in an entry lead into strings the table itself
 * owns, so they stay good as long as it does, which is until static objects are destroyed at exit.
 * FindParam goes through GetParamSpec, entry by entry.
 */
#include "params/ParamTable.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// One row describes a run of consecutive indices that differ only in their number; range, default
// and step are shared by the whole run.
struct Family
{
  int first;
  int count;
  const char* identifier; // stem, the slot or pair number is appended
  const char* hostName;   // stem, " n" is appended (or the full names for the links)
  ParamKind kind;
  double min, max, def, step;
  const char* label;
};

// Identifiers and host names are built once, so the table can hand out stable pointers.
struct Table
{
  // These hold raw pointers into ids and names below, so a copied Table would still point at the
  // strings of the one it came from.
  std::array<ParamSpec, kNumParams> entries{};
  std::array<std::string, kNumParams> ids;
  std::array<std::string, kNumParams> names;

  Table()
  {
    static const char* const linkIds[] = {"kLink12", "kLink34", "kLink56"};
    static const char* const linkNames[] = {"Link 1&2", "Link 3&4", "Link 5&6"};
    // Together the rows cover each index from 0 to 77 once. An index left out would keep null
    // names, which FindParam would hand to strcmp.
    const Family families[] = {
      {kFileSelector1, 6, "kFileSelector", "File Selector", ParamKind::Bool, 0, 1, 0, 1, ""},
      {kLink12, 3, nullptr, nullptr, ParamKind::Bool, 0, 1, 0, 1, ""},
      {kPhase1, 6, "kPhase", "Phase", ParamKind::Int, 0, 1, 0, 1, ""},
      {kVolume1, 6, "kVolume", "Volume", ParamKind::Double, 0, 1, 0.5, 0.01, ""},
      {kPan1, 6, "kPan", "PAN", ParamKind::Double, 0, 1, 0.5, 0.01, ""},
      {kHPF1, 6, "kHPF", "HPF", ParamKind::Double, 0, 1, 0.0, 0.01, ""},
      {kLPF1, 6, "kLPF", "LPF", ParamKind::Double, 0, 1, 1.0, 0.01, ""},
      {kBypass1, 6, "kBypass", "Bypass", ParamKind::Int, 0, 1, 0, 1, ""},
      {kDelay1, 6, "kDelay", "Delay", ParamKind::Double, 0, 1, 0.0, 0.01, ""},
      {kChannel1, 6, "kChannel", "Channel", ParamKind::Int, 0, 1, 0, 1, ""},
      {kSolo1, 6, "kSolo", "Solo", ParamKind::Int, 0, 1, 0, 1, ""},
      {kLatency, 1, "kLatency", "Latency", ParamKind::Int, 0, 3, 0, 1, ""},
      {kOutput, 1, "kOutput", "Output", ParamKind::Double, 0, 1, 0.5, 0.01, ""},
      {kGlobalBypass, 1, "kGlobalBypass", "Global Bypass", ParamKind::Bool, 0, 1, 1, 1, "On"},
      {kNext1, 6, "kNext", "Next", ParamKind::Bool, 0, 1, 0, 1, ""},
      {kPrevious1, 6, "kPrevious", "Previous", ParamKind::Bool, 0, 1, 0, 1, ""},
    };
    for (const Family& f : families)
      for (int n = 0; n < f.count; ++n)
      {
        // For the volumes (first 15), n = 2 gives index 17 with "kVolume3" and "Volume 3": indices
        // count from 0, names from 1.
        const int i = f.first + n;
        if (!f.identifier)
        {
          ids[i] = linkIds[n];
          names[i] = linkNames[n];
        }
        else if (f.count == 1)
        {
          ids[i] = f.identifier;
          names[i] = f.hostName;
        }
        else
        {
          ids[i] = std::string(f.identifier) + std::to_string(n + 1);
          names[i] = std::string(f.hostName) + " " + std::to_string(n + 1);
        }
        // Both strings must have their final text by now, since assigning to them later could move
        // the characters these pointers refer to.
        entries[i] = ParamSpec{ids[i].c_str(), names[i].c_str(), f.kind, f.min, f.max, f.def, f.step, f.label};
      }
  }
};

const Table& TheTable()
{
  static const Table table;
  return table;
}

} // namespace

const ParamSpec& GetParamSpec(int index)
{
  // The index is not checked; callers keep it within 0 to kNumParams - 1.
  return TheTable().entries[static_cast<size_t>(index)];
}

int FindParam(const char* name)
{
  if (!name)
    return -1;
  // An exact match anywhere in the table wins over one that differs in case. Spaces count in both
  // passes: "volume 1" is found, "volume1" is not.
  for (int i = 0; i < kNumParams; ++i)
  {
    const ParamSpec& s = GetParamSpec(i);
    if (std::strcmp(s.identifier, name) == 0 || std::strcmp(s.hostName, name) == 0)
      return i;
  }
  // No two names differ only in case, so "Pan 1" and "kvolume1" are taken too.
  for (int i = 0; i < kNumParams; ++i)
  {
    const ParamSpec& s = GetParamSpec(i);
    if (strcasecmp(s.identifier, name) == 0 || strcasecmp(s.hostName, name) == 0)
      return i;
  }
  return -1;
}

const char* ParamKindName(ParamKind kind)
{
  switch (kind)
  {
    case ParamKind::Bool: return "Bool";
    case ParamKind::Int: return "Int";
    case ParamKind::Double: return "Double";
  }
  return "";
}
