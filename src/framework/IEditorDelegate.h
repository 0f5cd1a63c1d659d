#pragma once
// What an editor needs of the processor it shows: the parameters (for their texts and ranges),
// the values its controls should show, and a way to send the user's edits. The processor is one;
// an editor running apart from it (in another process) is fed by another.
//
// Controls call these on the editor thread, with EditorMutex() held by the editor.

#include <string>

class IMutex;
class IParam;

class IEditorDelegate
{
public:
  virtual ~IEditorDelegate() = default;

  // The user set a parameter through a control (normalised value).
  virtual void SetParameterFromGUI(int paramIdx, double normalizedValue) = 0;
  // A gesture on a control begins and ends (a knob pressed and let go): hosts group the
  // changes in between into one undo step and one automation pass.
  virtual void BeginInformHostOfParamChange(int paramIdx) = 0;
  virtual void EndInformHostOfParamChange(int paramIdx) = 0;
  // The file dialog of a file-selector control ended: path is the chosen file, empty when the
  // user cancelled.
  virtual void FileChosenFromGUI(int paramIdx, const std::string& path) = 0;

  virtual const IParam* EditorParam(int paramIdx) const = 0;
  virtual int EditorNParams() const = 0;
  // The normalised value the control of paramIdx shows.
  virtual double EditorControlValue(int paramIdx) const = 0;
  // The file a file-selector parameter's control holds now (empty: none), and the host's sample
  // rate (0: not known): what a control needs that works on the files themselves.
  virtual std::string EditorChosenFile(int /*paramIdx*/) const { return std::string(); }
  virtual double EditorSampleRate() const { return 0.0; }
  // Held by the editor around every event and every drawing.
  virtual IMutex& EditorMutex() = 0;
};

// What the processor needs of the editor it is shown in: values, texts and redraws go to it.
// The processor knows the editor only through this, so a processor without drawing code (a
// plug-in module) links no image or font library.
class IEditorView
{
public:
  virtual ~IEditorView() = default;
  // Every control bound to paramIdx takes the value.
  virtual void SetParameterFromPlug(int paramIdx, double value, bool normalized) = 0;
  // The text control with this text id shows text.
  virtual void SetTextFromPlug(int textId, const char* text) = 0;
  virtual void SetAllControlsDirty() = 0;
  // Every control takes the value its delegate says it shows.
  virtual void InitializeControlsFromPlug() = 0;
};
