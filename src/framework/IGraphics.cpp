#include "framework/IGraphics.h"

#include "framework/IPlugBase.h"

IGraphics::IGraphics(IPlugBase* plug, int width, int height, int refreshFPS)
  : mPlug(plug),
    mWidth(width),
    mHeight(height),
    mFPS(refreshFPS > 0 ? refreshFPS : 25),
    mCanvas(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0)
{
}

IGraphics::~IGraphics() = default;

void IGraphics::AttachBackground(int id, const char* name)
{
  const IBitmap bg = LoadIBitmap(id, name, 1);
  mBackground = std::make_unique<IBitmapControl>(mPlug, IRECT(0, 0, bg.W, bg.H), -1, bg);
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
  if (!normalized && mPlug && paramIdx >= 0 && paramIdx < mPlug->NParams())
    v = mPlug->GetParam(paramIdx)->GetNormalized(value);
  for (auto& c : mControls)
    if (c->ParamIdx() == paramIdx)
      c->SetValueFromPlug(v);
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
  if (!mPlug)
    return;
  for (auto& c : mControls)
  {
    const int idx = c->ParamIdx();
    if (idx >= 0 && idx < mPlug->NParams())
      c->SetValueFromPlug(mPlug->GetParam(idx)->GetNormalized());
  }
}

void IGraphics::DrawAll()
{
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

IControl* IGraphics::ControlAt(int x, int y) const
{
  for (auto it = mControls.rbegin(); it != mControls.rend(); ++it)
    if (!(*it)->IsHidden() && (*it)->IsHit(x, y))
      return it->get();
  return nullptr;
}

void IGraphics::OnMouseDown(int x, int y, const IMouseMod& mod)
{
  mMouseX = x;
  mMouseY = y;
  mMouseCapture = ControlAt(x, y);
  if (mMouseCapture)
    mMouseCapture->OnMouseDown(x, y, mod);
}

void IGraphics::OnMouseUp(int x, int y, const IMouseMod& mod)
{
  if (mMouseCapture)
    mMouseCapture->OnMouseUp(x, y, mod);
  mMouseCapture = nullptr;
}

void IGraphics::OnMouseDrag(int x, int y, const IMouseMod& mod)
{
  const int dX = x - mMouseX;
  const int dY = y - mMouseY;
  mMouseX = x;
  mMouseY = y;
  if (mMouseCapture && (dX != 0 || dY != 0))
    mMouseCapture->OnMouseDrag(x, y, dX, dY, mod);
}

void IGraphics::OnMouseDblClick(int x, int y, const IMouseMod& mod)
{
  if (IControl* c = ControlAt(x, y))
    c->OnMouseDblClick(x, y, mod);
}

void IGraphics::OnMouseWheel(int x, int y, const IMouseMod& mod, int d)
{
  if (IControl* c = ControlAt(x, y))
    c->OnMouseWheel(x, y, mod, d);
}

bool IGraphics::PromptForFile(const std::string& dir, const std::string& extensions, std::string* path)
{
  if (!mFileDialogHook)
    return false;
  return mFileDialogHook(dir, extensions, path);
}

void IGraphics::PromptUserInput(IControl* control, const IRECT& rect)
{
  if (!mPlug || control->ParamIdx() < 0)
    return;
  const IParam* param = mPlug->GetParam(control->ParamIdx());
  const std::string prefill = param->GetDisplayForHost(false);
  std::string typed;
  if (mPromptHook &&
      mPromptHook(rect, prefill, control->GetTextEntryLength(), "0123456789.-+", &typed))
    control->TextFromTextEntry(typed.c_str());
}
