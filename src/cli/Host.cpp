// SPDX-License-Identifier: GPL-3.0-or-later
// One processor driven as an effect host drives it: open, activate at the stream rate,
// initialise, then the user's state, file choices and parameter sets. A file is chosen the way a
// host's file chooser chooses it, with the effects of the editor's file dialog.

#include "cli/Cli.h"


#include <cstdio>

namespace cli {
namespace {

// What the processor says for the user (the WAV reader's complaints) goes where it always went.
class ConsoleHost : public ProcessorListener
{
public:
  void Message(const std::string& line) override { std::printf("%s\n", line.c_str()); }
};
ConsoleHost sConsole;

bool ChooseFile(Processor* plug, const SlotFile& ir, std::string* error)
{
  const std::string what = "--ir " + std::to_string(ir.slot) + "=" + ir.given;
  // The file dialog's answer: an empty path is the user pressing Cancel.
  plug->ChooseFile(ir.slot - 1, ir.path);

  // A file that does not load leaves the slot with the one it had.
  if (!ir.path.empty() && plug->File(ir.slot - 1).path != ir.path)
  {
    const std::string why = plug->RefusedFor(ir.slot - 1);
    *error = what + ": the processor did not load it (" +
             (why.empty() ? "it reads RIFF/WAVE files of 8, 16, 24 or 32-bit PCM or 32-bit float"
                          : why) + ")";
    return false;
  }
  return true;
}

} // namespace

std::unique_ptr<Processor> OpenProcessor(int rate, int maxBuffer)
{
  auto plug = std::make_unique<Processor>();
  if (!plug->Ok())
    return nullptr;
  plug->SetListener(&sConsole);
  plug->Activate(rate, maxBuffer);
  return plug;
}

std::vector<MissingSlot> UnloadedSlotFiles(Processor* plug, const ChunkView& restored)
{
  std::vector<MissingSlot> unloaded;
  for (int s = 0; s < kNumSlots; ++s)
  {
    const std::string& path = restored.paths[s];
    if (path.empty())
      continue;
    // A restore keeps the path of a file it could not load, and says how the load went.
    const SlotFileInfo file = plug->File(s);
    if (file.path != path)
      unloaded.push_back({s + 1, path, FileStatus::DoesNotLoad, ""});
    else if (file.status != FileStatus::Loaded)
      unloaded.push_back({s + 1, path, file.status, file.reason});
  }
  return unloaded;
}

const char* StatusWords(FileStatus status)
{
  switch (status)
  {
    case FileStatus::Missing: return "missing";
    case FileStatus::NotRegularFile: return "not a regular file";
    default: return "does not load";
  }
}

std::string WhatIsWrong(const MissingSlot& slot)
{
  if (slot.status == FileStatus::Missing || slot.status == FileStatus::NotRegularFile)
    return std::string("is ") + StatusWords(slot.status);
  return slot.reason.empty() ? "does not load" : "does not load: " + slot.reason;
}

bool ApplyHostOptions(Processor* plug, const HostOptions& options, std::string* error)
{
  if (!options.statePath.empty())
  {
    ChunkView restored;
    if (!RestoreStateFile(plug, options.statePath, "--state", error, &restored))
      return false;
    // A state whose file is gone or unusable would render that slot silent; the user hears of it
    // first.
    for (const MissingSlot& m : UnloadedSlotFiles(plug, restored))
    {
      const std::string what = "--state " + options.statePath + ": the IR file of slot " +
                               std::to_string(m.slot) + ", " + m.path + ", " + WhatIsWrong(m);
      if (!options.allowMissingIR)
      {
        *error = what + " (--allow-missing-ir renders without it)";
        return false;
      }
      if (!options.warned)
        Warn(what + "; slot " + std::to_string(m.slot) + " renders without it");
    }
  }

  for (const SlotFile& ir : options.irs)
  {
    std::string why;
    if (!ir.path.empty() && !IsReadableFile(ir.path, &why))
    {
      *error = "--ir " + std::to_string(ir.slot) + "=" + ir.given + ": " + why;
      return false;
    }
    if (!ChooseFile(plug, ir, error))
      return false;
  }

  for (const ParamSet& set : options.sets)
    plug->SetParam(set.index, SetValueAtRate(set, plug->Rate()));
  // Rendering starts from everything above, so two runs give the same output.
  plug->WaitForPendingLoads();
  return true;
}

std::vector<std::string> SlotPaths(Processor* plug)
{
  std::vector<std::string> paths;
  for (int s = 0; s < kNumSlots; ++s)
    paths.push_back(plug->File(s).path);
  return paths;
}

} // namespace cli
