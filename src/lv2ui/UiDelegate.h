#pragma once
// The editor's delegate inside an LV2 UI: the plug-in runs elsewhere (maybe in another process),
// so this holds what the editor shows (the parameters, the values the host's port events bring,
// the files and values the plug-in announces) and sends the user's edits back through a sink the
// UI fills with the host's write_function, patch:Set messages and ui:touch. The texts come from
// the same functions the processor uses, so the editor looks the same in both places.

#include "framework/IEditorDelegate.h"
#include "framework/IMutex.h"
#include "framework/IParam.h"
#include "params/ParamTable.h"
#include "params/Texts.h"

#include <string>
#include <vector>

class IGraphics;

// Where the user's edits go. The LV2 UI writes control ports and atom messages; a test records.
class UiSink
{
public:
  virtual ~UiSink() = default;
  // A control input port takes value (in the parameter's own units).
  virtual void WritePort(int port, float value) = 0;
  // patch:Set of slot s's file (0..5).
  virtual void SetFile(int slot, const std::string& path) = 0;
  // A gesture on the control of a port begins (grabbed) or ends.
  virtual void Touch(int port, bool grabbed) = 0;
};

class UiDelegate : public IEditorDelegate
{
public:
  // rate: the host's sample rate (for the delay and latency texts); 0 or less means 44100.
  UiDelegate(UiSink* sink, double rate);

  // The editor the values and texts go to; null detaches it. The caller keeps ownership.
  void Attach(IGraphics* gui);

  // ---- From the host -------------------------------------------------------------------------
  // A control port's value (port index as in the Turtle). Returns true when the editor changed.
  bool PortEvent(int port, float value);
  // The plug-in announced slot s's file (empty: none).
  bool FileAnnounced(int slot, const std::string& path);
  // The plug-in announced a value it set itself for a control port (a slot switched on by its
  // file, what a link copied): the editor shows it and, where the host's port showed another,
  // the port is written with it, so the host holds the processor's value. Returns true when the
  // editor changed.
  bool ValueAnnounced(int port, float value);

  // The host idles the UI: a trigger button's release held back since the last idle goes out.
  void Idle();

  const std::string& Text(TextLine line, int slot = 0) const;
  double Rate() const { return mRate; }

  // ---- IEditorDelegate -----------------------------------------------------------------------
  void SetParameterFromGUI(int paramIdx, double normalizedValue) override;
  void BeginInformHostOfParamChange(int paramIdx) override;
  void EndInformHostOfParamChange(int paramIdx) override;
  void FileChosenFromGUI(int paramIdx, const std::string& path) override;
  const IParam* EditorParam(int paramIdx) const override;
  int EditorNParams() const override { return kNumParams; }
  double EditorControlValue(int paramIdx) const override;
  std::string EditorChosenFile(int paramIdx) const override;
  double EditorSampleRate() const override { return mRate; }
  IMutex& EditorMutex() override { return mMutex; }

private:
  // The texts a parameter's value shows, as the processor makes them.
  void UpdateTexts(int paramIdx);
  void ShowText(TextLine line, int slot, const std::string& text);
  // The slot's file button opens its dialog in the folder of the file the slot holds.
  void ApplySlotFolder(int slot);

  UiSink* mSink;
  double mRate;
  long long mMaxDelaySamples;
  IGraphics* mGui = nullptr;
  std::string mSlotFolders[kNumSlots]; // of the files announced, with the trailing separator
  IMutex mMutex;
  IParam mParams[kNumParams];
  double mControlValues[kNumParams];
  std::vector<std::string> mTexts;
  std::string mFiles[kNumSlots]; // as the plug-in announced them
  // Trigger buttons (Previous, Next): pressed since the last idle, and a release not yet sent.
  bool mPressedSinceIdle[kNumParams] = {};
  bool mReleaseHeld[kNumParams] = {};
};
