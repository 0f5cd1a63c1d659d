// The UI's value field driven as the window drives it: a click on a value opens it, keys (X
// keysyms with their text) edit it, and what the user accepts reaches the parameter's port
// through the UI's sink in the parameter's own units; a cancelled field sends nothing.

#include "params/ParamUnits.h"
#include "editor/EditorLayout.h"
#include "editor/IKnobMultiControlText.h"
#include "framework/IGraphics.h"
#include "lv2/Lv2Ports.h"
#include "lv2ui/SinkLog.h"
#include "lv2ui/TextField.h"
#include "lv2ui/UiDelegate.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using lv2ports::PortOfParam;

using uitest::SinkLog;

// The UI's delegate, its editor and the field, joined as the UI module joins them.
struct FieldUi
{
  FieldUi() : delegate(&sink, 44100.0), gui(BuildEditor(&delegate))
  {
    delegate.Attach(gui.get());
    field.Attach(gui.get());
  }
  ~FieldUi()
  {
    field.Detach();
    delegate.Attach(nullptr);
  }

  // A press and release, as the window passes them on: an open field takes the press.
  void Click(int x, int y, const IMouseMod& mod = IMouseMod(true, false))
  {
    if (field.Press(x, y))
      return;
    gui->OnMouseDown(x, y, mod);
    gui->OnMouseUp(x, y, mod);
  }
  void OpenOn(int param, bool right = false)
  {
    IControl* c = gui->FindControlForParam(param);
    ASSERT_NE(nullptr, c);
    IRECT r = c->GetRECT();
    if (auto* knob = dynamic_cast<IKnobMultiControlText*>(c))
      r = knob->ValueRECT();
    Click((r.L + r.R) / 2, (r.T + r.B) / 2, IMouseMod(!right, right));
    ASSERT_TRUE(field.IsOpen());
  }

  SinkLog sink;
  UiDelegate delegate;
  std::unique_ptr<IGraphics> gui;
  TextField field;
};

struct Key
{
  unsigned long keysym;
  std::string text;
};

// Printable ASCII keys: X names them by their own code.
std::vector<Key> Typed(const std::string& s)
{
  std::vector<Key> keys;
  for (char c : s)
    keys.push_back({static_cast<unsigned long>(static_cast<unsigned char>(c)), std::string(1, c)});
  return keys;
}

std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<Key> kReturn = {{XK_Return, "\r"}};
const std::vector<Key> kEnter = {{XK_KP_Enter, "\r"}};
const std::vector<Key> kEscape = {{XK_Escape, "\x1b"}};
const std::vector<Key> kBackSpace = {{XK_BackSpace, "\b"}};
const std::vector<Key> kDelete = {{XK_Delete, "\x7f"}};
const std::vector<Key> kLeft = {{XK_Left, ""}};
const std::vector<Key> kRight = {{XK_Right, ""}};
const std::vector<Key> kHome = {{XK_Home, ""}};
const std::vector<Key> kEnd = {{XK_End, ""}};

struct Case
{
  const char* name;
  int param;
  bool rightClick;
  std::vector<Key> keys;
  const char* text;  // what the field holds as it closes
  double value;      // written to the port, NaN: nothing written
};

TEST(ValueField, KeysEditTheValueAndTheAcceptedOneReachesThePort)
{
  const double none = std::nan("");
  const std::vector<Case> cases = {
    {"typing replaces the selected value", kVolume2, false, Typed("0.73") + kReturn, "0.73", 0.73},
    {"keypad Enter accepts", kOutput, false, Typed(".2") + kEnter, ".2", 0.2},
    {"opened by a right-click", kVolume3, true, Typed("0.4") + kReturn, "0.4", 0.4},
    {"Escape cancels", kVolume2, false, Typed("0.9") + kEscape, "0.9", none},
    {"the value accepted as it was", kVolume1, false, kReturn, "0.50", 0.5},
    {"letters and spaces are refused", kVolume2, false, Typed("x0 .a3e") + kReturn, "0.3", 0.3},
    {"no more than seven characters", kVolume4, false, Typed("0.123456789") + kReturn, "0.12345",
     0.12345},
    {"Backspace at the end", kVolume2, false,
     kEnd + kBackSpace + kBackSpace + Typed("25") + kReturn, "0.25", 0.25},
    {"Delete at the start and past the end", kVolume2, false,
     kHome + kDelete + kDelete + Typed("0.") + kEnd + kDelete + kReturn, "0.50", 0.5},
    {"Left leaves the selection at its start", kVolume2, false, kLeft + Typed("-") + kReturn,
     "-0.50", 0.0},
    {"Right leaves it at its end", kVolume2, false, kRight + kBackSpace + Typed("8") + kReturn,
     "0.58", 0.58},
    {"caret moves edit in the middle", kVolume2, false,
     kHome + kRight + kRight + kDelete + Typed("3") + kLeft + kLeft + kBackSpace + kReturn, ".30",
     0.3},
    {"Backspace on the selection empties the field, which is no edit", kVolume2, false,
     kBackSpace + kReturn, "", none},
    {"a sign alone is no edit", kVolume5, false, Typed("-") + kReturn, "-", none},
    {"a number with a sign", kVolume6, false, Typed("+1") + kReturn, "+1", 1.0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    FieldUi ui;
    const double before = ui.delegate.EditorControlValue(c.param);
    ui.sink.writes.clear();
    ui.OpenOn(c.param, c.rightClick);
    // Opening alone sends nothing, whatever the control would do with a plain press.
    ui.sink.writes.clear();
    EXPECT_TRUE(ui.field.AllSelected() || ui.field.Text().empty());
    std::string last;
    for (const Key& k : c.keys)
    {
      ASSERT_TRUE(ui.field.IsOpen());
      last = ui.field.Text();
      EXPECT_TRUE(ui.field.Key(k.keysym, k.text));
    }
    EXPECT_FALSE(ui.field.IsOpen());
    EXPECT_EQ(c.text, last);
    if (std::isnan(c.value))
    {
      EXPECT_TRUE(ui.sink.writes.empty());
      EXPECT_EQ(before, ui.delegate.EditorControlValue(c.param));
      continue;
    }
    ASSERT_EQ(1u, ui.sink.writes.size());
    EXPECT_EQ(PortOfParam(c.param), ui.sink.writes[0].first);
    EXPECT_FLOAT_EQ(ToPortValue(c.param, c.value), ui.sink.writes[0].second);
    // A key after the field closed goes nowhere.
    EXPECT_FALSE(ui.field.Key('5', "5"));
    EXPECT_EQ(1u, ui.sink.writes.size());
  }
}

TEST(ValueField, APressOutsideCancelsAndOneInsideMovesTheCaret)
{
  FieldUi ui;
  EXPECT_FALSE(ui.field.Key('1', "1")) << "no field open";
  EXPECT_FALSE(ui.field.Press(10, 10));
  ui.OpenOn(kVolume2);
  ui.sink.writes.clear();
  const IRECT r = ui.field.Rect();
  EXPECT_EQ("0.50", ui.field.Text());

  // The second press of the double-click that opened the field keeps the value selected.
  EXPECT_TRUE(ui.field.AllSelected());
  EXPECT_TRUE(ui.field.Press((r.L + r.R) / 2, (r.T + r.B) / 2, true));
  EXPECT_TRUE(ui.field.AllSelected());
  EXPECT_EQ("0.50", ui.field.Text());

  // Inside, at the left edge and at the right: the caret goes to the nearest boundary.
  EXPECT_TRUE(ui.field.Press(r.L + 1, (r.T + r.B) / 2));
  EXPECT_EQ(0u, ui.field.Caret());
  EXPECT_FALSE(ui.field.AllSelected());
  EXPECT_TRUE(ui.field.Press(r.R - 1, (r.T + r.B) / 2));
  EXPECT_EQ(4u, ui.field.Caret());
  ui.field.Key(XK_BackSpace, "\b");
  ui.field.Key('9', "9");
  EXPECT_EQ("0.59", ui.field.Text());
  // A double-click in the field selects all again, so typing replaces it.
  EXPECT_TRUE(ui.field.Press(r.L + 2, (r.T + r.B) / 2, true));
  ui.field.Key('1', "1");
  EXPECT_EQ("1", ui.field.Text());
  EXPECT_TRUE(ui.field.IsOpen());

  // A press on a switch: the field closes unanswered and the switch stays as it was.
  IControl* bypass = ui.gui->FindControlForParam(kBypass1);
  const IRECT b = bypass->GetRECT();
  const double bypassBefore = bypass->GetValue();
  ui.Click((b.L + b.R) / 2, (b.T + b.B) / 2);
  EXPECT_FALSE(ui.field.IsOpen());
  EXPECT_EQ(bypassBefore, bypass->GetValue());
  EXPECT_TRUE(ui.sink.writes.empty());
  EXPECT_DOUBLE_EQ(0.5, ui.delegate.EditorParam(kVolume2)->Value());

  // The next press reaches the editor again.
  ui.Click((b.L + b.R) / 2, (b.T + b.B) / 2);
  ASSERT_EQ(1u, ui.sink.writes.size());
  EXPECT_EQ(PortOfParam(kBypass1), ui.sink.writes[0].first);
}

// Pixels of the canvas that differ between two drawings, and whether any lie outside rect.
int Differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const IRECT& rect,
              int width, int* outside)
{
  int n = 0;
  *outside = 0;
  for (size_t i = 0; i < a.size(); i += 4)
    if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2])
    {
      ++n;
      const int x = static_cast<int>(i / 4) % width, y = static_cast<int>(i / 4) / width;
      if (!rect.Contains(x, y))
        ++*outside;
    }
  return n;
}

TEST(ValueField, TheOpenFieldDrawsOverItsRectangleOnlyAndShowsEachEdit)
{
  FieldUi ui;
  ui.gui->DrawAll();
  const std::vector<uint8_t> plain = ui.gui->Canvas();
  ui.OpenOn(kVolume2);
  auto* knob = dynamic_cast<IKnobMultiControlText*>(ui.gui->FindControlForParam(kVolume2));
  const IRECT value = knob->ValueRECT();
  const IRECT r = ui.field.Rect();
  // Over the value, and wide enough for seven digits where the strip is not.
  EXPECT_LE(r.L, value.L);
  EXPECT_GE(r.R, value.R);
  EXPECT_EQ(value.T, r.T);
  EXPECT_EQ(value.B, r.B);
  IText style = knob->GetText();
  style.mSize = 10; // the field's text is a little smaller than the value's
  EXPECT_GE(r.W(), 7 * ui.gui->MeasureIText(style, "0"));

  auto drawn = [&] {
    ui.gui->DrawAll();
    ui.field.Draw();
    return ui.gui->Canvas();
  };
  const std::vector<uint8_t> selected = drawn();
  int outside = 0;
  EXPECT_GT(Differing(plain, selected, r, ui.gui->Width(), &outside), r.W() * r.H() / 2);
  EXPECT_EQ(0, outside);

  ui.field.Key(XK_End, "");
  const std::vector<uint8_t> caretAtEnd = drawn();
  EXPECT_GT(Differing(selected, caretAtEnd, r, ui.gui->Width(), &outside), 0) << "no selection";
  ui.field.Key(XK_Home, "");
  EXPECT_GT(Differing(caretAtEnd, drawn(), r, ui.gui->Width(), &outside), 0) << "the caret moves";
  ui.field.Key('7', "7");
  const std::vector<uint8_t> typed = drawn();
  EXPECT_GT(Differing(caretAtEnd, typed, r, ui.gui->Width(), &outside), 0) << "the text shows";
  EXPECT_EQ(0, outside);

  // Closed, the field draws nothing.
  ui.field.Key(XK_Escape, "");
  EXPECT_EQ(plain, drawn());
}

} // namespace
