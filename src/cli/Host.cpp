// SPDX-License-Identifier: GPL-3.0-or-later
// One processor driven as an effect host drives it: open, activate at the stream rate,
// initialise, then the user's state, file choices and parameter sets. A file is chosen the way a
// host's file chooser chooses it, with the effects of the editor's file dialog.

#include "cli/Cli.h"

#include "shell/MakePlug.h"

#include <cstdio>

namespace cli {
namespace {

// What the processor says for the user (the WAV reader's complaints) goes where it always went.
class ConsoleHost : public IHostCallbacks
{
public:
  void ShowMessage(const std::string& line) override { std::printf("%s\n", line.c_str()); }
};
ConsoleHost sConsole;

bool ChooseFile(IPlugAU* plug, const SlotFile& ir, std::string* error)
{
  const std::string what = "--ir " + std::to_string(ir.slot) + "=" + ir.given;
  // The file dialog's answer: an empty path is the user pressing Cancel.
  plug->HostChooseFile(kFileSelector1 + ir.slot - 1, ir.path);

  // The processor reports nothing; what it would save tells whether the file became the slot's.
  if (!ir.path.empty() && SlotPaths(plug)[static_cast<size_t>(ir.slot - 1)] != ir.path)
  {
    *error = what + ": the processor did not load it (it reads RIFF/WAVE files of 8, 16, 24 "
                    "or 32-bit PCM or 32-bit float)";
    return false;
  }
  return true;
}

} // namespace

std::unique_ptr<IPlugAU> OpenProcessor(int rate, int maxBuffer)
{
  std::unique_ptr<IPlugAU> plug(MakePlugForHost());
  if (plug)
  {
    plug->SetHostCallbacks(&sConsole);
    plug->HostActivate(rate, maxBuffer);
    plug->HostInitialize();
  }
  return plug;
}

std::vector<MissingSlot> MissingSlotFiles(const ChunkView& restored, int rate)
{
  std::vector<MissingSlot> missing;
  std::unique_ptr<IPlugAU> scratch;
  for (int s = 0; s < kNumSlots; ++s)
  {
    const std::string& path = restored.paths[s];
    if (path.empty())
      continue;
    std::string why;
    if (!IsReadableFile(path, &why))
    {
      missing.push_back({s + 1, path, true});
      continue;
    }
    // A restore keeps the path of a file it could not load, so whether it loads is asked of a
    // processor of its own, the way --ir asks: by choosing the file.
    if (!scratch)
    {
      // Silent: what the reader says of the file, the restore has printed already.
      scratch.reset(MakePlugForHost());
      if (!scratch)
        break;
      scratch->HostActivate(rate, 0);
      scratch->HostInitialize();
    }
    scratch->HostChooseFile(kFileSelector1 + s, path);
    if (SlotPaths(scratch.get())[static_cast<size_t>(s)] != path)
      missing.push_back({s + 1, path, false});
  }
  return missing;
}

bool ApplyHostOptions(IPlugAU* plug, const HostOptions& options, std::string* error)
{
  if (!options.statePath.empty())
  {
    ChunkView restored;
    if (!RestoreStateFile(plug, options.statePath, "--state", error, &restored))
      return false;
    // A state whose file is gone would render that slot silent; the user hears of it first.
    for (const MissingSlot& m : MissingSlotFiles(restored, static_cast<int>(plug->GetSampleRate())))
    {
      const std::string what = "--state " + options.statePath + ": the IR file of slot " +
                               std::to_string(m.slot) + ", " + m.path + ", " +
                               (m.missing ? "is missing" : "does not load");
      if (!options.allowMissingIR)
      {
        *error = what + " (--allow-missing-ir renders without it)";
        return false;
      }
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
    plug->HostSetParameter(set.index, SetValueAtRate(set, plug->GetSampleRate()));
  // Rendering starts from everything above, so two runs give the same output.
  plug->HostWaitForPendingLoads();
  return true;
}

std::vector<std::string> SlotPaths(IPlugAU* plug)
{
  ByteChunk chunk;
  plug->HostGetState(&chunk);
  const ChunkView view = ReadChunk(chunk.Bytes());
  return std::vector<std::string>(view.paths, view.paths + kNumSlots);
}

} // namespace cli
