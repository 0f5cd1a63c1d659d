#pragma once
// What the parameter and state tests share: an initialised processor as a host would have it
// (with or without its editor open), a host binding that records everything the processor tells
// the host, and the user's clicks through an attached editor.

#include "editor/EditorLayout.h"
#include "framework/IGraphics.h"
#include "shell/Vorlane.h"
#include "support/HostLog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

// Hears what a host hears: every parameter change from the editor side, in order.
using HostRecorder = vtest::HostLog;

// A processor created and initialised as a host does it: the factory, the rate, then Initialize,
// which replays every parameter. No editor: a host builds one only when the user opens it.
inline std::unique_ptr<Vorlane> MakeInitialised(HostRecorder* host = nullptr, double rate = 44100.0)
{
  std::unique_ptr<Vorlane> plug(MakePlug());
  plug->SetHostCallbacks(host);
  plug->HostSetSampleRate(rate);
  plug->HostInitialize();
  return plug;
}

// The same with the editor open, as the user who clicks has it.
inline std::unique_ptr<Vorlane> MakeWithEditor(HostRecorder* host = nullptr, double rate = 44100.0)
{
  std::unique_ptr<Vorlane> plug = MakeInitialised(host, rate);
  plug->AttachGraphics(BuildEditor(plug.get()));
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

// The engine takes what the processor staged, without rendering anything.
inline void ApplyStaged(Vorlane& plug)
{
  double in[2][1] = {}, out[2][1] = {};
  double* ins[2] = {in[0], in[1]};
  double* outs[2] = {out[0], out[1]};
  plug.ProcessDoubleReplacing(ins, outs, 0);
}

// Everything a restore could touch and the chunk does not show: the value each parameter's
// control shows, the parameters' values (the trigger parameters' too) and, with an editor open,
// its controls' values.
inline std::vector<double> ControlValues(const Vorlane& plug)
{
  std::vector<double> values;
  for (int i = 0; i < kNumParams; ++i)
  {
    values.push_back(plug.GetControlValue(i));
    values.push_back(plug.GetParam(i)->Value());
  }
  if (IGraphics* gui = plug.GetGUI())
    for (int i = 0; i < gui->NControls(); ++i)
      values.push_back(gui->GetControl(i)->GetValue());
  return values;
}

// Every text the processor holds, in text-id order.
inline std::vector<std::string> AllTexts(const Vorlane& plug)
{
  std::vector<std::string> texts;
  for (int l = 0; l <= static_cast<int>(TextLine::Latency); ++l)
  {
    const TextLine line = static_cast<TextLine>(l);
    const int count = l < kSlotTextLines ? kNumSlots : 1;
    for (int s = 0; s < count; ++s)
      texts.push_back(plug.Text(line, s));
  }
  return texts;
}

// The open editor's text control of a line; null without an editor or without such a control.
inline ITextControl* EditorTextControl(const Vorlane& plug, TextLine line, int slot = 0)
{
  IGraphics* gui = plug.GetGUI();
  if (!gui)
    return nullptr;
  for (int i = 0; i < gui->NControls(); ++i)
    if (auto* t = dynamic_cast<ITextControl*>(gui->GetControl(i)))
      if (t->TextId() == TextId(line, slot))
        return t;
  return nullptr;
}

// What the open editor shows on a line, "<no editor text>" when it shows nothing there.
inline std::string EditorText(const Vorlane& plug, TextLine line, int slot = 0)
{
  ITextControl* t = EditorTextControl(plug, line, slot);
  return t ? t->GetTextForPlug() : std::string("<no editor text>");
}

// A click in the middle of the control bound to paramIdx, through the attached editor's mouse
// entry points, as the user makes it.
inline void ClickParam(Vorlane& plug, int paramIdx)
{
  IGraphics* gui = plug.GetGUI();
  ASSERT_NE(gui, nullptr) << "a click needs an attached editor";
  IControl* c = gui->FindControlForParam(paramIdx);
  ASSERT_NE(c, nullptr) << "no control for parameter " << paramIdx;
  const IRECT& r = c->GetRECT();
  const int x = (r.L + r.R) / 2;
  const int y = (r.T + r.B) / 2;
  gui->OnMouseDown(x, y, IMouseMod(true, false));
  gui->OnMouseUp(x, y, IMouseMod(true, false));
}

// Slot's file-selector button clicked in the attached editor and path chosen in the dialog; an
// empty path cancels it.
inline void ChooseFile(Vorlane& plug, int slot, const std::string& path)
{
  IGraphics* gui = plug.GetGUI();
  ASSERT_NE(gui, nullptr) << "choosing through the dialog needs an attached editor";
  gui->mFileDialogHook = [path](const std::string&, const std::string&, std::string* chosen) {
    *chosen = path;
    return !path.empty();
  };
  ClickParam(plug, kFileSelector1 + slot - 1);
  gui->mFileDialogHook = nullptr;
}

// Slot 1..6's file as the processor knows it: folder and name.
inline std::string LoadedPath(const Vorlane& plug, int slot)
{
  return plug.Folder(slot - 1) + plug.FileName(slot - 1);
}
