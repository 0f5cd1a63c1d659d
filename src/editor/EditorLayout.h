#pragma once
// The 850 x 520 editor as a view: the background and the 128 controls, fed with values and texts
// by its delegate (the processor, or whatever feeds an editor running apart from it) and sending
// the user's edits back through it. A host binding builds it when the user opens the editor and
// hands it to the processor with AttachGraphics.

class IEditorDelegate;
class IGraphics;

constexpr int kEditorWidth = 850;
constexpr int kEditorHeight = 520;

// The caller owns the result. bundleID names where the images are found.
IGraphics* BuildEditor(IEditorDelegate* delegate, const char* bundleID = "org.vorlane.Vorlane");
