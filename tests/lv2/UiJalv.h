#pragma once
// What the tests of the UI in jalv.gtk3 share: the script that runs it on a virtual X server, the
// port values a saved session holds, and where the editor's controls and value strips sit in
// jalv's window.

#include "editor/EditorLayout.h"
#include "editor/IKnobMultiControlText.h"
#include "framework/IGraphics.h"
#include "shell/Vorlane.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace lv2test {

inline constexpr char kJalvUiScript[] = VORLANE_SOURCE_DIR "/tests/lv2/hosts/xvfb_jalv_ui.sh";

// The value jalv saved for the port with this symbol, or NaN.
inline double SavedPortValue(const std::string& stateTtl, const std::string& symbol)
{
  std::ifstream f(stateTtl);
  std::stringstream text;
  text << f.rdbuf();
  const std::string all = text.str();
  const size_t at = all.find("lv2:symbol \"" + symbol + "\"");
  if (at == std::string::npos)
    return std::nan("");
  const size_t value = all.find("pset:value", at);
  if (value == std::string::npos)
    return std::nan("");
  return std::strtod(all.c_str() + value + 10, nullptr);
}

// The centre of the control of paramIdx in the editor, in the host window (below jalv's
// 25-pixel menu bar).
inline void ControlCentre(int paramIdx, int* x, int* y)
{
  std::unique_ptr<::Vorlane> plug(MakePlug());
  std::unique_ptr<IGraphics> gui(BuildEditor(plug.get()));
  const IRECT r = gui->FindControlForParam(paramIdx)->GetRECT();
  *x = (r.L + r.R) / 2;
  *y = (r.T + r.B) / 2 + 25;
}

// The centre of the value strip of a knob that prints its value (the volumes, the output), in
// the host window as ControlCentre gives it.
inline void ValueCentre(int paramIdx, int* x, int* y)
{
  std::unique_ptr<::Vorlane> plug(MakePlug());
  std::unique_ptr<IGraphics> gui(BuildEditor(plug.get()));
  const auto* knob = dynamic_cast<const IKnobMultiControlText*>(gui->FindControlForParam(paramIdx));
  const IRECT r = knob ? knob->ValueRECT() : IRECT();
  *x = (r.L + r.R) / 2;
  *y = (r.T + r.B) / 2 + 25;
}

} // namespace lv2test
