#include "framework/IGraphics.h"

#include "framework/IEditorDelegate.h"
#include "framework/IParam.h"

#include <algorithm>

namespace {

// Lets go of the editor's hold on the mutex while a hook waits for the user, so a modal dialog
// does not stall rendering. Only a hold of depth one is ours to drop: a deeper one belongs to a
// caller that wants its whole run to be atomic, and stays.
class HookRelease
{
public:
  explicit HookRelease(IMutex& mutex)
    : mMutex(mutex), mReleased(mutex.HeldByCurrentThread() && mutex.Depth() == 1)
  {
    if (mReleased)
      mMutex.Leave();
  }
  ~HookRelease()
  {
    if (mReleased)
      mMutex.Enter();
  }
  HookRelease(const HookRelease&) = delete;
  HookRelease& operator=(const HookRelease&) = delete;

private:
  IMutex& mMutex;
  bool mReleased;
};

} // namespace

IGraphics::IGraphics(IEditorDelegate* delegate, int width, int height, int refreshFPS)
  : mDelegate(delegate),
    mWidth(width),
    mHeight(height),
    mFPS(refreshFPS > 0 ? refreshFPS : 25),
    mCanvas(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0),
    mClip(0, 0, width, height)
{
}

IGraphics::~IGraphics() = default;

IMutex& IGraphics::EditorMutex() const
{
  return mDelegate ? mDelegate->EditorMutex() : mOwnMutex;
}

void IGraphics::AttachBackground(int id, const char* name)
{
  const IBitmap bg = LoadIBitmap(id, name, 1);
  // Copied, not blended: the background is what everything else is laid over.
  mBackground = std::make_unique<IBitmapControl>(mDelegate, IRECT(0, 0, bg.W, bg.H), -1, bg,
                                                 IChannelBlend::kBlendClobber);
  mBackground->SetGraphics(this);
}

int IGraphics::AttachControl(IControl* control)
{
  control->SetGraphics(this);
  mControls.emplace_back(control);
  return NControls() - 1;
}

IControl* IGraphics::FindControlForParam(int paramIdx) const
{
  for (auto it = mControls.rbegin(); it != mControls.rend(); ++it)
    if ((*it)->ParamIdx() == paramIdx)
      return it->get();
  return nullptr;
}

void IGraphics::SetParameterFromPlug(int paramIdx, double value, bool normalized)
{
  double v = value;
  if (!normalized && mDelegate && paramIdx >= 0 && paramIdx < mDelegate->EditorNParams())
    v = mDelegate->EditorParam(paramIdx)->GetNormalized(value);
  for (auto& c : mControls)
    if (c->ParamIdx() == paramIdx)
      c->SetValueFromPlug(v);
}

void IGraphics::SetTextFromPlug(int textId, const char* text)
{
  // Text controls without an id are the layout's own labels.
  if (textId < 0)
    return;
  for (auto& c : mControls)
    if (auto* t = dynamic_cast<ITextControl*>(c.get()); t && t->TextId() == textId)
      t->SetTextFromPlug(text);
}

void IGraphics::SetAllControlsDirty()
{
  if (mBackground)
    mBackground->SetDirty(false);
  for (auto& c : mControls)
    c->SetDirty(false);
  if (mRedrawHook)
    mRedrawHook();
}

void IGraphics::InitializeControlsFromPlug()
{
  if (!mDelegate)
    return;
  for (auto& c : mControls)
  {
    const int idx = c->ParamIdx();
    if (idx < 0 || idx >= mDelegate->EditorNParams())
      continue;
    const IParam* param = mDelegate->EditorParam(idx);
    c->SetDefaultValue(param->GetNormalized(param->GetDefault()));
    c->SetValueFromPlug(mDelegate->EditorControlValue(idx));
  }
}

void IGraphics::DrawAll()
{
  IMutexLock lock(EditorMutex());
  mInvalid.clear();
  mClip = IRECT(0, 0, mWidth, mHeight);
  std::fill(mCanvas.begin(), mCanvas.end(), 0);
  if (mBackground)
  {
    mBackground->Draw(this);
    mBackground->SetClean();
  }
  for (auto& c : mControls)
  {
    if (!c->IsHidden())
      c->Draw(this);
    c->SetClean();
  }
}

namespace {

IRECT Intersection(const IRECT& a, const IRECT& b)
{
  const IRECT r(std::max(a.L, b.L), std::max(a.T, b.T), std::min(a.R, b.R), std::min(a.B, b.B));
  return r.L < r.R && r.T < r.B ? r : IRECT();
}

bool Overlap(const IRECT& a, const IRECT& b)
{
  return a.L < b.R && b.L < a.R && a.T < b.B && b.T < a.B;
}

IRECT Union(const IRECT& a, const IRECT& b)
{
  return IRECT(std::min(a.L, b.L), std::min(a.T, b.T), std::max(a.R, b.R), std::max(a.B, b.B));
}

} // namespace

void IGraphics::Invalidate(const IRECT& rect)
{
  IMutexLock lock(EditorMutex());
  mInvalid.push_back(rect);
}

std::vector<IRECT> IGraphics::DrawDirty()
{
  IMutexLock lock(EditorMutex());
  const IRECT whole(0, 0, mWidth, mHeight);
  if (mBackground && mBackground->IsDirty())
  {
    DrawAll();
    return {whole};
  }
  std::vector<IRECT> wanted;
  wanted.swap(mInvalid);
  for (auto& c : mControls)
    if (c->IsDirty())
      wanted.push_back(c->GetRECT());
  // Overlapping rectangles become their union, until none overlap: each pixel is painted once.
  std::vector<IRECT> rects;
  for (const IRECT& w : wanted)
  {
    IRECT r = Intersection(w, whole);
    if (r.Empty())
      continue;
    for (bool merged = true; merged;)
    {
      merged = false;
      for (size_t i = 0; i < rects.size(); ++i)
        if (Overlap(rects[i], r))
        {
          r = Union(r, rects[i]);
          rects.erase(rects.begin() + static_cast<long>(i));
          merged = true;
          break;
        }
    }
    rects.push_back(r);
  }
  for (const IRECT& r : rects)
  {
    mClip = r;
    for (int y = r.T; y < r.B; ++y)
      std::fill_n(&mCanvas[(static_cast<size_t>(y) * mWidth + static_cast<size_t>(r.L)) * 4],
                  static_cast<size_t>(r.W()) * 4, uint8_t{0});
    if (mBackground)
      mBackground->Draw(this);
    for (auto& c : mControls)
      if (!c->IsHidden() && Overlap(c->GetRECT(), r))
        c->Draw(this);
  }
  mClip = whole;
  for (auto& c : mControls)
    c->SetClean();
  return rects;
}

IControl* IGraphics::ControlAt(int x, int y) const
{
  for (auto it = mControls.rbegin(); it != mControls.rend(); ++it)
    if (!(*it)->IsHidden() && (*it)->IsHit(x, y))
      return it->get();
  return nullptr;
}

IControl* IGraphics::CaptureAt(int x, int y)
{
  mMouseX = x;
  mMouseY = y;
  mMouseCapture = ControlAt(x, y);
  return mMouseCapture;
}

void IGraphics::OnMouseDown(int x, int y, const IMouseMod& mod)
{
  IMutexLock lock(EditorMutex());
  if (IControl* c = CaptureAt(x, y))
  {
    if (mDelegate && c->ParamIdx() >= 0)
      mDelegate->BeginInformHostOfParamChange(c->ParamIdx());
    c->OnMouseDown(x, y, mod);
  }
}

void IGraphics::OnMouseUp(int x, int y, const IMouseMod& mod)
{
  IMutexLock lock(EditorMutex());
  if (IControl* c = mMouseCapture)
  {
    c->OnMouseUp(x, y, mod);
    if (mDelegate && c->ParamIdx() >= 0)
      mDelegate->EndInformHostOfParamChange(c->ParamIdx());
  }
  mMouseCapture = nullptr;
}

void IGraphics::OnMouseDrag(int x, int y, const IMouseMod& mod)
{
  IMutexLock lock(EditorMutex());
  const int dX = x - mMouseX;
  const int dY = y - mMouseY;
  mMouseX = x;
  mMouseY = y;
  if (mMouseCapture && (dX != 0 || dY != 0))
    mMouseCapture->OnMouseDrag(x, y, dX, dY, mod);
}

void IGraphics::OnMouseDblClick(int x, int y, const IMouseMod& mod)
{
  IMutexLock lock(EditorMutex());
  // The double-click stands in for the second press, so the release that follows goes to the
  // same control: a momentary button pressed by it lets go again.
  if (IControl* c = CaptureAt(x, y))
  {
    if (mDelegate && c->ParamIdx() >= 0)
      mDelegate->BeginInformHostOfParamChange(c->ParamIdx());
    c->OnMouseDblClick(x, y, mod);
  }
}

void IGraphics::OnMouseWheel(int x, int y, const IMouseMod& mod, int d)
{
  IMutexLock lock(EditorMutex());
  if (IControl* c = ControlAt(x, y))
    c->OnMouseWheel(x, y, mod, d);
}

bool IGraphics::PromptForFile(const std::string& dir, const std::string& extensions, std::string* path)
{
  if (!mFileDialogHook)
    return false;
  HookRelease release(EditorMutex());
  return mFileDialogHook(dir, extensions, path);
}

bool IGraphics::StartFileDialog(const std::string& dir, const std::string& extensions,
                                FileDialogDone done)
{
  if (!mFileDialogStartHook)
    return false;
  mFileDialogStartHook(dir, extensions, [this, done](bool chosen, const std::string& path) {
    {
      IMutexLock lock(EditorMutex());
      done(chosen, path);
    }
    if (mRedrawHook)
      mRedrawHook();
  });
  return true;
}

namespace {

// The field accepts only the allowed characters and at most maxChars of them; a binding that
// hands back more is cut to what the field would have let through.
std::string KeptOfTyped(const std::string& typed, const std::string& allowed, int maxChars)
{
  std::string kept;
  for (char c : typed)
    if (allowed.find(c) != std::string::npos && static_cast<int>(kept.size()) < maxChars)
      kept += c;
  return kept;
}

} // namespace

void IGraphics::PromptUserInput(IControl* control, const IRECT& rect)
{
  if (!mDelegate || control->ParamIdx() < 0)
    return;
  const IParam* param = mDelegate->EditorParam(control->ParamIdx());
  const std::string prefill = param->GetDisplayForHost(false);
  if (!mPromptHook && !mPromptStartHook)
    return;
  const std::string allowed = "0123456789.-+";
  const int maxChars = control->GetTextEntryLength();
  // The field is set a little smaller than the text it covers, so it fits the same strip.
  IText style = control->GetText();
  style.mSize = std::max(1, static_cast<int>(style.mSize * 0.9 + 0.5));
  if (mPromptStartHook)
  {
    // The control lives as long as this editor, which outlives every done its binding calls.
    mPromptStartHook(rect, style, prefill, maxChars, allowed,
                     [this, control, allowed, maxChars](bool finished, const std::string& typed) {
                       {
                         IMutexLock lock(EditorMutex());
                         if (finished)
                           control->TextFromTextEntry(KeptOfTyped(typed, allowed, maxChars).c_str());
                       }
                       if (mRedrawHook)
                         mRedrawHook();
                     });
    return;
  }
  std::string typed;
  bool done;
  {
    HookRelease release(EditorMutex());
    done = mPromptHook(rect, style, prefill, maxChars, allowed, &typed);
  }
  if (!done)
    return;
  control->TextFromTextEntry(KeptOfTyped(typed, allowed, maxChars).c_str());
}
