// SPDX-License-Identifier: GPL-3.0-or-later
#include "lv2ui/TextField.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

// Room between the field's border and its text.
constexpr int kPadding = 3;

const IColor kFieldBackground(255, 20, 22, 26);
const IColor kFieldBorder(255, 150, 155, 165);
const IColor kSelection(255, 46, 92, 168);

} // namespace

void TextField::Attach(IGraphics* gui)
{
  mGui = gui;
  if (!mGui)
    return;
  mGui->mPromptStartHook = [this](const IRECT& rect, const IText& style, const std::string& prefill,
                                  int maxChars, const std::string& allowed,
                                  IGraphics::PromptDone done) {
    Open(rect, style, prefill, maxChars, allowed, std::move(done));
  };
}

void TextField::Detach()
{
  if (mGui)
    mGui->mPromptStartHook = nullptr;
  mGui = nullptr;
  mOpen = false;
  mDone = nullptr;
}

void TextField::Open(const IRECT& rect, const IText& style, const std::string& prefill,
                     int maxChars, const std::string& allowed, IGraphics::PromptDone done)
{
  // A second prompt while one is open cannot come from a press (the field takes those); should
  // it come anyway, the first is dropped without an answer, which its done allows.
  mOpen = true;
  mStyle = style;
  mText = prefill;
  mAllowed = allowed;
  mMaxChars = std::max(0, maxChars);
  mCaret = mText.size();
  mAllSelected = !mText.empty();
  mDone = std::move(done);

  // Wide enough for the longest text the field lets through, so it never has to scroll.
  int widest = 0;
  for (char c : mAllowed)
    widest = std::max(widest, mGui->MeasureIText(mStyle, std::string(1, c).c_str()));
  const int need = widest * mMaxChars + 2 * kPadding + 1;
  mRect = rect;
  if (need > rect.W())
  {
    mRect.L = rect.L - (need - rect.W()) / 2;
    mRect.R = mRect.L + need;
    const int shift = mRect.L < 0 ? -mRect.L : std::min(0, mGui->Width() - mRect.R);
    mRect.L += shift;
    mRect.R += shift;
  }
}

void TextField::Finish(bool accepted)
{
  mOpen = false;
  IGraphics::PromptDone done = std::move(mDone);
  mDone = nullptr;
  if (done)
    done(accepted, mText);
}

bool TextField::Key(unsigned long keysym, const std::string& text)
{
  if (!mOpen)
    return false;
  switch (keysym)
  {
    case XK_Return:
    case XK_KP_Enter:
      Finish(true);
      return true;
    case XK_Escape:
      Finish(false);
      return true;
    case XK_BackSpace:
      if (!RemoveSelection() && mCaret > 0)
        mText.erase(--mCaret, 1);
      return true;
    case XK_Delete:
    case XK_KP_Delete:
      if (!RemoveSelection() && mCaret < mText.size())
        mText.erase(mCaret, 1);
      return true;
    case XK_Left:
    case XK_KP_Left:
      // Leaving a selection puts the caret at its start, as text fields do.
      if (mAllSelected)
        mCaret = 0;
      else if (mCaret > 0)
        --mCaret;
      mAllSelected = false;
      return true;
    case XK_Right:
    case XK_KP_Right:
      if (!mAllSelected && mCaret < mText.size())
        ++mCaret;
      mAllSelected = false;
      return true;
    case XK_Home:
    case XK_KP_Home:
      mCaret = 0;
      mAllSelected = false;
      return true;
    case XK_End:
    case XK_KP_End:
      mCaret = mText.size();
      mAllSelected = false;
      return true;
    default:
      break;
  }
  for (char c : text)
    Insert(c);
  return true;
}

void TextField::Insert(char c)
{
  // Refused as typed: a character the editor does not allow, or one past its length.
  if (c == '\0' || mAllowed.find(c) == std::string::npos)
    return;
  const size_t kept = mAllSelected ? 0 : mText.size();
  if (static_cast<int>(kept) + 1 > mMaxChars)
    return;
  RemoveSelection();
  mText.insert(mCaret, 1, c);
  ++mCaret;
}

bool TextField::RemoveSelection()
{
  if (!mAllSelected)
    return false;
  mText.clear();
  mCaret = 0;
  mAllSelected = false;
  return true;
}

bool TextField::Press(int x, int y, bool doubleClick)
{
  if (!mOpen)
    return false;
  if (!mRect.Contains(x, y))
  {
    Finish(false);
    return true;
  }
  if (doubleClick)
  {
    mCaret = mText.size();
    mAllSelected = !mText.empty();
    return true;
  }
  size_t best = 0;
  for (size_t i = 1; i <= mText.size(); ++i)
    if (std::abs(BoundaryX(i) - x) < std::abs(BoundaryX(best) - x))
      best = i;
  mCaret = best;
  mAllSelected = false;
  return true;
}

int TextField::TextLeft()
{
  const int inner = mRect.W() - 2 * kPadding;
  const int width = mGui->MeasureIText(mStyle, mText.c_str());
  // A pre-filled text longer than the field starts at its left edge, as one that is typed would.
  if (width > inner)
    return mRect.L + kPadding;
  switch (mStyle.mAlign)
  {
    case IText::kAlignCenter:
      return mRect.L + kPadding + (inner - width) / 2;
    case IText::kAlignFar:
      return mRect.R - kPadding - width;
    default:
      return mRect.L + kPadding;
  }
}

int TextField::BoundaryX(size_t i)
{
  return TextLeft() + mGui->MeasureIText(mStyle, mText.substr(0, i).c_str());
}

void TextField::Draw()
{
  if (!mOpen || !mGui)
    return;
  const IRECT& r = mRect;
  mGui->FillIRect(kFieldBorder, r);
  mGui->FillIRect(kFieldBackground, IRECT(r.L + 1, r.T + 1, r.R - 1, r.B - 1));
  const int left = TextLeft();
  const int width = mGui->MeasureIText(mStyle, mText.c_str());
  // The line's height as the text is drawn, centred in the field like the text.
  const int lineH = std::min(r.H() - 4, mStyle.mSize + 4);
  const int top = r.T + (r.H() - lineH) / 2;
  if (mAllSelected)
    mGui->FillIRect(kSelection, IRECT(left, top, left + width, top + lineH));
  IText near = mStyle;
  near.mAlign = IText::kAlignNear;
  mGui->DrawIText(near, mText.c_str(), IRECT(left, r.T, r.R - 1, r.B));
  const int caretX = std::min(r.R - 2, BoundaryX(mCaret));
  IColor caret = mStyle.mColor;
  caret.A = 255;
  mGui->FillIRect(caret, IRECT(caretX, top, caretX + 1, top + lineH));
}
