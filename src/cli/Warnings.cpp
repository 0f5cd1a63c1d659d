// SPDX-License-Identifier: GPL-3.0-or-later
// What the settings tell before a render: the slots that are heard, why none is, and the IRs the
// engine keeps only part of. Read through the host's view (parameter values, the state's paths)
// and each slot's file as the processor loaded it, never the processor's members.

#include "cli/Cli.h"

#include "params/Texts.h"

#include <cstdio>

namespace cli {
namespace {

bool On(Processor* plug, int index)
{
  return static_cast<float>(plug->Param(index)) >= 0.5f;
}

std::string Ms(double samples, double rate)
{
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", 1000.0 * samples / rate);
  return text;
}

} // namespace

std::vector<int> HeardSlots(Processor* plug)
{
  std::vector<int> heard;
  if (!On(plug, kGlobalBypass) || plug->Param(kOutput) <= 0.0)
    return heard;
  const std::vector<std::string> paths = SlotPaths(plug);
  bool anySolo = false;
  for (int s = 0; s < kNumSlots; ++s)
    anySolo = anySolo || On(plug, kSolo1 + s);
  for (int s = 0; s < kNumSlots; ++s)
    if (On(plug, kBypass1 + s) && !paths[size_t(s)].empty() && (!anySolo || On(plug, kSolo1 + s)) &&
        plug->Param(kVolume1 + s) > 0.0)
      heard.push_back(s);
  return heard;
}

std::string WhyNothingSounds(Processor* plug)
{
  if (!HeardSlots(plug).empty() || !On(plug, kGlobalBypass))
    return "";
  if (plug->Param(kOutput) <= 0.0)
    return "Output is at 0";
  const std::vector<std::string> paths = SlotPaths(plug);
  bool anyLoaded = false;
  for (int s = 0; s < kNumSlots; ++s)
    anyLoaded = anyLoaded || (On(plug, kBypass1 + s) && !paths[size_t(s)].empty());
  if (!anyLoaded)
    return "no slot is on with an IR (--ir N=PATH loads one and switches it on)";
  return "every slot that is on is at volume 0 or silenced by another slot's solo";
}

void WarnLongIRs(Processor* plug)
{
  const double rate = plug->Rate();
  for (int s = 0; s < kNumSlots; ++s)
  {
    const SlotFileInfo file = plug->File(s);
    if (file.status != FileStatus::Loaded || file.fileRate <= 0.0)
      continue;
    // The file's sound from its start, counted at the host rate.
    const double fileAtRate =
      double(file.fileFrames) * rate / file.fileRate - double(file.soundStart);
    if (fileAtRate <= double(file.keptSamples) + 1.0)
      continue;
    Warn("slot " + std::to_string(s + 1) + ": the IR " + file.path + " is " +
         std::to_string(static_cast<long long>(file.fileFrames)) + " samples (" +
         Ms(double(file.fileFrames), file.fileRate) + ") long; the engine keeps " +
         std::to_string(static_cast<long long>(file.keptSamples)) + " samples (" +
         Ms(double(file.keptSamples), rate) + ") of it at " +
         std::to_string(static_cast<int>(rate)) + " Hz");
  }
}

} // namespace cli
