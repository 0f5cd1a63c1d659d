// SPDX-License-Identifier: GPL-3.0-or-later
// One processor driven as an effect host drives it: open, set the stream rate, initialise, then
// the user's state, file choices and parameter sets. A file is chosen the way a user chooses it:
// the editor's file selector is clicked and the host's open-file dialog answers with the path.

#include "cli/Cli.h"

#include "framework/IGraphics.h"
#include "shell/Vorlane.h"

namespace cli {
namespace {

// A point of the control's rectangle where a click reaches it and no control above it.
bool ClickPoint(const IGraphics& gui, IControl* control, int* x, int* y)
{
  const IRECT& r = control->GetRECT();
  const int cx = (r.L + r.R) / 2, cy = (r.T + r.B) / 2;
  if (gui.ControlAt(cx, cy) == control)
  {
    *x = cx;
    *y = cy;
    return true;
  }
  for (int py = r.T; py < r.B; ++py)
    for (int px = r.L; px < r.R; ++px)
      if (gui.ControlAt(px, py) == control)
      {
        *x = px;
        *y = py;
        return true;
      }
  return false;
}

bool ChooseFile(IPlugAU* plug, const SlotFile& ir, std::string* error)
{
  const std::string what = "--ir " + std::to_string(ir.slot) + "=" + ir.given;
  IGraphics* gui = plug->GetGUI();
  IControl* selector = gui ? gui->FindControlForParam(kFileSelector1 + ir.slot - 1) : nullptr;
  int x = 0, y = 0;
  if (!selector || !ClickPoint(*gui, selector, &x, &y))
  {
    *error = what + ": the editor has no file selector to click for slot " + std::to_string(ir.slot);
    return false;
  }

  // The dialog: an empty path is the user pressing Cancel.
  gui->mFileDialogHook = [&ir](const std::string&, const std::string&, std::string* path) {
    if (ir.path.empty())
      return false;
    *path = ir.path;
    return true;
  };
  const IMouseMod left(true, false);
  gui->OnMouseDown(x, y, left);
  gui->OnMouseUp(x, y, left);
  gui->mFileDialogHook = nullptr;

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

std::unique_ptr<IPlugAU> OpenProcessor(int rate)
{
  std::unique_ptr<IPlugAU> plug(MakePlug());
  if (plug)
  {
    plug->HostSetSampleRate(rate);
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
