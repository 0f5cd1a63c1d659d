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
    *error = what + ": the processor did not load it (it reads RIFF/WAVE files of 8, 16 or "
                    "24-bit PCM or 32-bit float)";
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

bool ApplyHostOptions(IPlugAU* plug, const HostOptions& options, std::string* error)
{
  if (!options.statePath.empty() && !RestoreStateFile(plug, options.statePath, "--state", error))
    return false;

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
    plug->HostSetParameter(set.index, set.value);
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
