#pragma once
// What the parameter and state tests share: an initialised processor as a host would have it,
// and a host binding that records every value the processor pushes to the host.

#include "editor/IKnobMultiControlText.h"
#include "shell/Vorlane.h"
#include "support/HostLog.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

// Hears what a host hears: every parameter change from the editor side, in order.
using HostRecorder = vtest::HostLog;

// A processor created and initialised as a host does it: the factory, then Initialize, which
// replays every parameter.
inline std::unique_ptr<Vorlane> MakeInitialised(HostRecorder* host = nullptr, double rate = 44100.0)
{
  std::unique_ptr<Vorlane> plug(MakePlug());
  plug->SetHostCallbacks(host);
  plug->HostSetSampleRate(rate);
  plug->HostInitialize();
  return plug;
}

inline std::vector<uint8_t> SaveState(Vorlane& plug)
{
  ByteChunk chunk;
  plug.HostGetState(&chunk);
  return chunk.Bytes();
}

inline int RestoreState(Vorlane& plug, const std::vector<uint8_t>& bytes)
{
  ByteChunk chunk(bytes.data(), static_cast<int>(bytes.size()));
  return plug.HostSetState(&chunk);
}

// Everything a restore could touch and the chunk does not show: the controls' values and the
// values of the trigger parameters.
inline std::vector<double> ControlValues(Vorlane& plug)
{
  std::vector<double> values;
  IGraphics* gui = plug.GetGUI();
  for (int i = 0; i < gui->NControls(); ++i)
    values.push_back(gui->GetControl(i)->GetValue());
  for (int i = 0; i < kNumParams; ++i)
    values.push_back(plug.GetParam(i)->Value());
  return values;
}

// A click in the middle of the control bound to paramIdx, through the editor's mouse entry
// points, as the user makes it.
inline void ClickParam(Vorlane& plug, int paramIdx)
{
  IGraphics* gui = plug.GetGUI();
  IControl* c = gui->FindControlForParam(paramIdx);
  if (!c)
    return;
  const IRECT& r = c->GetRECT();
  const int x = (r.L + r.R) / 2;
  const int y = (r.T + r.B) / 2;
  gui->OnMouseDown(x, y, IMouseMod(true, false));
  gui->OnMouseUp(x, y, IMouseMod(true, false));
}

// Slot's file-selector button clicked and path chosen in the dialog; an empty path cancels it.
inline void ChooseFile(Vorlane& plug, int slot, const std::string& path)
{
  IGraphics* gui = plug.GetGUI();
  gui->mFileDialogHook = [path](const std::string&, const std::string&, std::string* chosen) {
    *chosen = path;
    return !path.empty();
  };
  ClickParam(plug, kFileSelector1 + slot - 1);
  gui->mFileDialogHook = nullptr;
}

inline std::string RememberedFile(Vorlane& plug, int slot)
{
  std::string path;
  plug.mFileSelector[slot - 1]->GetLastSelectedFileForPlug(&path);
  return path;
}
