// SPDX-License-Identifier: GPL-3.0-or-later
#include "lv2ui/UiDelegate.h"

#include "framework/IControl.h"
#include "framework/IGraphics.h"
#include "lv2/Lv2Ports.h"
#include "params/ParamUnits.h"

namespace {

constexpr int kNumTexts = kSlotTextLines * kNumSlots + 2;

} // namespace

UiDelegate::UiDelegate(UiSink* sink, double rate)
  : mSink(sink), mRate(rate > 0.0 ? rate : 44100.0),
    mMaxDelaySamples(LongestDelay(mRate, FftSizeForRate(mRate))), mTexts(kNumTexts)
{
  for (int i = 0; i < kNumParams; ++i)
  {
    const ParamSpec& s = GetParamSpec(i);
    IParam& p = mParams[i];
    switch (s.kind)
    {
      case ParamKind::Bool:
        p.InitBool(s.hostName, s.defaultValue >= 0.5, s.label);
        break;
      case ParamKind::Int:
        p.InitInt(s.hostName, static_cast<int>(s.defaultValue), static_cast<int>(s.min),
                  static_cast<int>(s.max), s.label);
        break;
      case ParamKind::Double:
        p.InitDouble(s.hostName, s.defaultValue, s.min, s.max, s.step, s.label);
        break;
    }
    mControlValues[i] = p.GetNormalized();
  }
  for (int line = 0; line < kSlotTextLines; ++line)
    for (int s = 0; s < kNumSlots; ++s)
      mTexts[TextId(static_cast<TextLine>(line), s)] = InitialText(static_cast<TextLine>(line));
  mTexts[TextId(TextLine::GlobalBypass)] = InitialText(TextLine::GlobalBypass);
  mTexts[TextId(TextLine::Latency)] = InitialText(TextLine::Latency);
  // The texts of the defaults, as the processor's replay of its parameters makes them.
  for (int i = 0; i < kNumParams; ++i)
    UpdateTexts(i);
}

void UiDelegate::Attach(IGraphics* gui)
{
  IMutexLock lock(mMutex);
  mGui = gui;
  if (!mGui)
    return;
  mGui->InitializeControlsFromPlug();
  for (int id = 0; id < kNumTexts; ++id)
    mGui->SetTextFromPlug(id, mTexts[id].c_str());
  for (int s = 0; s < kNumSlots; ++s)
    ApplySlotFolder(s);
  mGui->SetAllControlsDirty();
}

void UiDelegate::ApplySlotFolder(int slot)
{
  if (!mGui || mSlotFolders[slot].empty())
    return;
  if (auto* selector = dynamic_cast<IFileSelectorControl*>(mGui->FindControlForParam(kFileSelector1 + slot)))
    selector->SetDir(mSlotFolders[slot]);
}

bool UiDelegate::PortEvent(int port, float value)
{
  const int param = lv2ports::ParamOfPort(port);
  if (param < 0 || value != value)
    return false;
  IMutexLock lock(mMutex);
  IParam& p = mParams[param];
  // The port holds the editor's units (Hz, dB, ...), the editor the processor's values. The
  // port showing what the editor holds already (the editor's own write coming back) moves
  // nothing: the port's float in Hz or dB is coarser than the value it came from.
  if (ToPortValue(param, p.Value()) == value && p.GetNormalized() == mControlValues[param])
  {
    UpdateTexts(param);
    return false;
  }
  const double processorValue = FromPortValue(param, value);
  p.Set(processorValue);
  const double normalized = p.GetNormalized();
  if (normalized == mControlValues[param] && p.Value() == processorValue)
  {
    UpdateTexts(param);
    return false;
  }
  mControlValues[param] = normalized;
  UpdateTexts(param);
  if (mGui)
    mGui->SetParameterFromPlug(param, normalized, true);
  return true;
}

bool UiDelegate::FileAnnounced(int slot, const std::string& path)
{
  if (slot < 0 || slot >= kNumSlots)
    return false;
  IMutexLock lock(mMutex);
  const size_t sep = path.find_last_of("/\\");
  const std::string folder = sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
  const std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
  const std::string folderText = path.empty() ? std::string() : FolderText(folder);
  if (!folder.empty())
  {
    mSlotFolders[slot] = folder;
    ApplySlotFolder(slot);
  }
  const std::string nameText = path.empty() ? std::string() : FileNameText(name);
  const bool changed = folderText != Text(TextLine::Folder, slot) ||
                       nameText != Text(TextLine::FileName, slot);
  ShowText(TextLine::Folder, slot, folderText);
  ShowText(TextLine::FileName, slot, nameText);
  mFiles[slot] = path;
  return changed;
}

std::string UiDelegate::EditorChosenFile(int paramIdx) const
{
  const int s = paramIdx - kFileSelector1;
  // The editor asks with EditorMutex() held.
  return s >= 0 && s < kNumSlots ? mFiles[s] : std::string();
}

bool UiDelegate::ValueAnnounced(int port, float value)
{
  // A button's press is no value to keep; written, it would step the slot.
  const int param = lv2ports::ParamOfPort(port);
  if (param < 0 || lv2ports::KindOfParam(param) == lv2ports::PortKind::Trigger)
    return false;
  IMutexLock lock(mMutex);
  // The editor shows what the host's port events brought, so a change here is a port the host
  // still shows with another value. The host hears nothing back when both agree.
  if (!PortEvent(port, value))
    return false;
  if (mSink)
    mSink->WritePort(port, value);
  return true;
}

const std::string& UiDelegate::Text(TextLine line, int slot) const
{
  return mTexts[static_cast<size_t>(TextId(line, slot))];
}

void UiDelegate::SetParameterFromGUI(int paramIdx, double normalizedValue)
{
  if (paramIdx < 0 || paramIdx >= kNumParams)
    return;
  IMutexLock lock(mMutex);
  mControlValues[paramIdx] = normalizedValue;
  mParams[paramIdx].SetNormalized(normalizedValue);
  UpdateTexts(paramIdx);
  const int port = lv2ports::PortOfParam(paramIdx);
  if (port < 0 || !mSink)
    return;
  const float value = ToPortValue(paramIdx, mParams[paramIdx].Value());
  if (lv2ports::KindOfParam(paramIdx) == lv2ports::PortKind::Trigger)
  {
    // A quick click's press and release would reach the plug-in in one of the host's cycles,
    // which sees only the release and does not step: the release waits for the next idle.
    if (value > 0.5f)
    {
      mPressedSinceIdle[paramIdx] = true;
      mReleaseHeld[paramIdx] = false;
    }
    else if (mPressedSinceIdle[paramIdx])
    {
      mReleaseHeld[paramIdx] = true;
      return;
    }
  }
  mSink->WritePort(port, value);
}

void UiDelegate::Idle()
{
  IMutexLock lock(mMutex);
  for (int p = 0; p < kNumParams; ++p)
  {
    mPressedSinceIdle[p] = false;
    if (!mReleaseHeld[p])
      continue;
    mReleaseHeld[p] = false;
    if (mSink)
      mSink->WritePort(lv2ports::PortOfParam(p), ToPortValue(p, mParams[p].Value()));
  }
}

void UiDelegate::BeginInformHostOfParamChange(int paramIdx)
{
  const int port = lv2ports::PortOfParam(paramIdx);
  if (port >= 0 && mSink)
    mSink->Touch(port, true);
}

void UiDelegate::EndInformHostOfParamChange(int paramIdx)
{
  const int port = lv2ports::PortOfParam(paramIdx);
  if (port >= 0 && mSink)
    mSink->Touch(port, false);
}

void UiDelegate::FileChosenFromGUI(int paramIdx, const std::string& path)
{
  if (!InFamily(paramIdx, kFileSelector1) || path.empty() || !mSink)
    return;
  const int slot = paramIdx - kFileSelector1;
  mSink->SetFile(slot, path);
  // A chosen file switches its slot on, as the processor's own editor does; the port is the
  // host's, so the UI writes it, and a saved session keeps the slot on.
  IMutexLock lock(mMutex);
  const int on = kBypass1 + slot;
  if (mControlValues[on] == 1.0)
    return;
  mControlValues[on] = 1.0;
  mParams[on].SetNormalized(1.0);
  UpdateTexts(on);
  if (mGui)
    mGui->SetParameterFromPlug(on, 1.0, true);
  const int port = lv2ports::PortOfParam(on);
  if (port >= 0)
    mSink->WritePort(port, ToPortValue(on, mParams[on].Value()));
}

const IParam* UiDelegate::EditorParam(int paramIdx) const
{
  return paramIdx >= 0 && paramIdx < kNumParams ? &mParams[paramIdx] : nullptr;
}

double UiDelegate::EditorControlValue(int paramIdx) const
{
  return paramIdx >= 0 && paramIdx < kNumParams ? mControlValues[paramIdx] : 0.0;
}

void UiDelegate::UpdateTexts(int paramIdx)
{
  ValueText shown;
  if (TextOfValue(paramIdx, mParams[paramIdx].Value(), mRate, mMaxDelaySamples, &shown))
    ShowText(shown.line, shown.slot, shown.text);
}

void UiDelegate::ShowText(TextLine line, int slot, const std::string& text)
{
  const int id = TextId(line, slot);
  mTexts[static_cast<size_t>(id)] = text;
  if (mGui)
    mGui->SetTextFromPlug(id, text.c_str());
}
