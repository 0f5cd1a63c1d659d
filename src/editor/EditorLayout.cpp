// The 850 x 520 editor: six slot panels in two columns and three rows, the global section at the
// top right. Every parameter has exactly one control; the text lines show what the processor
// writes into them, found by their text ids.

#include "editor/EditorLayout.h"

#include "editor/IDelayKnobControl.h"
#include "editor/IKnobMultiControlText.h"
#include "framework/IGraphics.h"
#include "params/ParamTable.h"
#include "params/Texts.h"

namespace {
// The right column sits 437 pixels right of the left one; rows are 123 pixels apart.
constexpr int kColumnStep = 437;
constexpr int kRowStep = 123;

// Slots count from 0 and alternate between the columns, so the parity picks the column and half
// the index the row: slot 3 lands at leftX + 437 and topY + 123, slot 4 at leftX and topY + 246.
int ColumnX(int slot, int leftX) { return leftX + (slot % 2) * kColumnStep; }
int RowY(int slot, int topY) { return topY + (slot / 2) * kRowStep; }

// A rectangle of the slot's panel, given in the coordinates of slot 1.
IRECT SlotRect(int slot, int l, int t, int r, int b)
{
  // With a base of 0 the helpers return the bare offset, which moves the rectangle without
  // resizing it.
  const int dx = ColumnX(slot, 0);
  const int dy = RowY(slot, 0);
  return IRECT(l + dx, t + dy, r + dx, b + dy);
}

// Slots in the order the solo, previous and next controls are attached: the left column first.
constexpr int kLeftColumnFirst[kNumSlots] = {0, 2, 4, 1, 3, 5};

} // namespace

// Positions are written once, for the top left panel, and shifted for the others. No control
// pointer is kept here: later a control is found by its parameter index or text id, so each must
// be attached with the right one.
IGraphics* BuildEditor(IEditorDelegate* delegate, const char* bundleID)
{
  IEditorDelegate* const self = delegate;
  IGraphics* gui = new IGraphics(delegate, kEditorWidth, kEditorHeight, 0);
  // Set before the first image is loaded, because the bundle ID tells where the images are found.
  gui->SetBundleID(bundleID);

  const IText valueStyle(11, IColor(255, 255, 255, 255), "Arial", IText::kStyleNormal,
                         IText::kAlignCenter, 0, IText::kQualityDefault);
  const IText fileStyle(11, IColor(255, 255, 255, 255), "Arial", IText::kStyleNormal,
                        IText::kAlignNear, 0, IText::kQualityDefault);

  gui->AttachBackground(1000, "resources/img/Background850x520.png");

  // Global section.
  IBitmap bitmap = gui->LoadIBitmap(101, "resources/img/BypassSwitch.png", 2);
  gui->AttachControl(new ISwitchControl(self, 743, 26, kGlobalBypass, bitmap));

  // The last argument counts the frames in the image: 2 for an on/off switch, 4 here, 201 for the
  // knobs.
  bitmap = gui->LoadIBitmap(112, "resources/img/latency.png", 4);
  gui->AttachControl(new ISwitchControl(self, 640, 26, kLatency, bitmap));

  const IBitmap knob = gui->LoadIBitmap(102, "resources/img/Knob.png", 201);
  // The rectangle is 60 high and its bottom 20 pixels hold the value, so the number starts at y
  // 61, level with the text lines of the two switches beside it.
  gui->AttachControl(new IKnobMultiControlText(self, IRECT(686, 21, 726, 81), kOutput, knob, valueStyle));

  // Slot knobs.
  for (int s = 0; s < kNumSlots; ++s)
    gui->AttachControl(new IKnobMultiControlText(self, SlotRect(s, 309, 158, 349, 218), kVolume1 + s,
                                                 knob, valueStyle));
  // It takes the slot rather than a parameter index because an Alt-click also needs the partner
  // slot.
  for (int s = 0; s < kNumSlots; ++s)
    gui->AttachControl(new IDelayKnobControl(self, ColumnX(s, 139), RowY(s, 158), s, knob));
  for (int s = 0; s < kNumSlots; ++s)
    gui->AttachControl(new IKnobMultiControl(self, ColumnX(s, 181), RowY(s, 158), kHPF1 + s, knob));
  for (int s = 0; s < kNumSlots; ++s)
    gui->AttachControl(new IKnobMultiControl(self, ColumnX(s, 224), RowY(s, 158), kLPF1 + s, knob));
  for (int s = 0; s < kNumSlots; ++s)
    gui->AttachControl(new IKnobMultiControl(self, ColumnX(s, 266), RowY(s, 158), kPan1 + s, knob));

  // File selectors.
  bitmap = gui->LoadIBitmap(100, "resources/img/FileSelector.png", 1);
  for (int s = 0; s < kNumSlots; ++s)
    gui->AttachControl(new IFileSelectorControl(self, SlotRect(s, 63, 124, 80, 141),
                                                kFileSelector1 + s, bitmap,
                                                IFileSelectorControl::kFileOpen, "", "txt wav"));

  // Switches: phase and the slots' on switches use an image per column.
  const IBitmap phaseLeft = gui->LoadIBitmap(103, "resources/img/PhaseSwitchLeft.png", 2);
  const IBitmap phaseRight = gui->LoadIBitmap(104, "resources/img/PhaseSwitchRight.png", 2);
  for (int s = 0; s < kNumSlots; ++s)
    gui->AttachControl(new ISwitchControl(self, ColumnX(s, 111), RowY(s, 167), kPhase1 + s,
                                          s % 2 == 0 ? phaseLeft : phaseRight));

  const IBitmap onOffLeft = gui->LoadIBitmap(106, "resources/img/OnOffSwitchLeft.png", 2);
  const IBitmap onOffRight = gui->LoadIBitmap(107, "resources/img/OnOffSwitchRight.png", 2);
  // The x positions are given outright because these switches do not repeat at the column step:
  // 360 and 435 put them on either side of the link switches at 401.
  for (int s = 0; s < kNumSlots; ++s)
    gui->AttachControl(new ISwitchControl(self, s % 2 == 0 ? 360 : 435, RowY(s, 115), kBypass1 + s,
                                          s % 2 == 0 ? onOffLeft : onOffRight));

  bitmap = gui->LoadIBitmap(105, "resources/img/SoloButton.png", 2);
  // The order changes only when each button is attached; its place and parameter still come from
  // s.
  for (int s : kLeftColumnFirst)
    gui->AttachControl(new ISwitchControl(self, ColumnX(s, 62), RowY(s, 143), kSolo1 + s, bitmap));

  bitmap = gui->LoadIBitmap(108, "resources/img/ChannelSelector.png", 2);
  for (int s = 0; s < kNumSlots; ++s)
    gui->AttachControl(new ISwitchControl(self, ColumnX(s, 68), RowY(s, 164), kChannel1 + s, bitmap));

  bitmap = gui->LoadIBitmap(109, "resources/img/LinkSwitch.png", 2);
  // Link k belongs to the pair in row k, so the switch for the second pair (k = 1) sits at y 272.
  for (int k = 0; k < kNumLinks; ++k)
    gui->AttachControl(new ISwitchControl(self, 401, 149 + k * kRowStep, kLink12 + k, bitmap));

  bitmap = gui->LoadIBitmap(110, "resources/img/Previous.png", 1);
  for (int s : kLeftColumnFirst)
    gui->AttachControl(new IContactControl(self, ColumnX(s, 82), RowY(s, 143), kPrevious1 + s, bitmap));
  bitmap = gui->LoadIBitmap(111, "resources/img/Next.png", 1);
  // Previous at 82 and Next at 335 stand at the two ends of the file name line, which spans 102 to
  // 334.
  for (int s : kLeftColumnFirst)
    gui->AttachControl(new IContactControl(self, ColumnX(s, 335), RowY(s, 143), kNext1 + s, bitmap));

  // Text lines.
  gui->AttachControl(new ITextControl(self, IRECT(731, 61, 776, 76), valueStyle,
                                      InitialText(TextLine::GlobalBypass),
                                      TextId(TextLine::GlobalBypass)));
  gui->AttachControl(new ITextControl(self, IRECT(635, 61, 680, 76), valueStyle,
                                      InitialText(TextLine::Latency), TextId(TextLine::Latency)));

  struct SlotTexts
  {
    TextLine line;
    int l, r;
  };
  // Each line is 45 pixels wide, in the top left panel's coordinates. Neighbours overlap by 2 to 8
  // pixels, so a text that fills its width can touch the next one.
  const SlotTexts valueTexts[] = {
    {TextLine::Channel, 59, 104}, {TextLine::Phase, 96, 141},   {TextLine::Delay, 139, 184},
    {TextLine::HighPass, 181, 226}, {TextLine::LowPass, 224, 269}, {TextLine::Pan, 264, 309},
  };
  for (const SlotTexts& t : valueTexts)
    for (int s = 0; s < kNumSlots; ++s)
      gui->AttachControl(new ITextControl(self, SlotRect(s, t.l, 198, t.r, 213), valueStyle,
                                          InitialText(t.line), TextId(t.line, s)));
  for (int s = 0; s < kNumSlots; ++s)
    gui->AttachControl(new ITextControl(self, SlotRect(s, 102, 145, 334, 160), fileStyle, "",
                                        TextId(TextLine::FileName, s)));
  // The folder line lies above the name and starts at 84, just past the file selector's right edge
  // at 80.
  for (int s = 0; s < kNumSlots; ++s)
    gui->AttachControl(new ITextControl(self, SlotRect(s, 84, 127, 316, 142), fileStyle, "",
                                        TextId(TextLine::Folder, s)));
  return gui;
}
