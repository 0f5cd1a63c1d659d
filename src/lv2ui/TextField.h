#pragma once
// The value field of the LV2 UI: when the editor asks for a typed value (a click on a knob's
// value strip, a right-click on a switch), the field opens over the value, pre-filled with it and
// all selected, so typing replaces it. While open it takes the window's keys and presses: Return
// or keypad Enter accepts, Escape or a press outside the field cancels. The typed text goes back
// through the editor's done, which applies it to the parameter.
//
// No Xlib here: keys come as X keysyms with the text XLookupString made of them, so a test drives
// the field without a server. Editor thread only.

#include "framework/IGraphics.h"

#include <string>

class TextField
{
public:
  TextField() = default;
  TextField(const TextField&) = delete;
  TextField& operator=(const TextField&) = delete;

  // Becomes gui's value prompt. gui outlives the field's use of it (Detach before it goes).
  void Attach(IGraphics* gui);
  // Forgets an open field without calling its done: the editor is closing.
  void Detach();

  bool IsOpen() const { return mOpen; }

  // A key pressed: its keysym as X names it and the text XLookupString made of it (may be
  // empty). Returns true when the field took the key, which it does only while open. Accepting
  // or cancelling calls done, so this must run outside any editor event.
  bool Key(unsigned long keysym, const std::string& text);
  // A mouse press at x, y in editor pixels: inside the field it puts the caret at the nearest
  // character boundary (a double-click selects the whole text), outside it cancels the field.
  // Returns true when the field took the press (it was open): the editor must not see it.
  bool Press(int x, int y, bool doubleClick = false);

  // Draws the open field into the editor's canvas, over what DrawAll left there.
  void Draw();

  // What the field covers: the value's rectangle, widened where maxChars of the widest allowed
  // character would not fit. It stays the last field's after that closes, so a window that puts
  // only what changed on screen knows what to put back.
  const IRECT& Rect() const { return mRect; }
  const std::string& Text() const { return mText; }
  // The caret, as a byte offset into Text().
  size_t Caret() const { return mCaret; }
  // True while the whole text is selected (as it opens), so the next character replaces it.
  bool AllSelected() const { return mAllSelected; }

private:
  void Open(const IRECT& rect, const IText& style, const std::string& prefill, int maxChars,
            const std::string& allowed, IGraphics::PromptDone done);
  void Finish(bool accepted);
  void Insert(char c);
  // Removes the selected text; true when there was a selection.
  bool RemoveSelection();
  // Where the text starts in the canvas, and where the boundary before byte i is.
  int TextLeft();
  int BoundaryX(size_t i);

  IGraphics* mGui = nullptr;
  bool mOpen = false;
  IRECT mRect;
  IText mStyle;
  std::string mText;
  std::string mAllowed;
  int mMaxChars = 0;
  size_t mCaret = 0;
  bool mAllSelected = false;
  IGraphics::PromptDone mDone;
};
