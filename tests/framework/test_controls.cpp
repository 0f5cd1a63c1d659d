// Mouse behaviour of the framework's controls, driven through the editor's events as a host
// binding delivers them: switches and momentary buttons, knob gearing and wheel, defaults,
// gestures, hit testing, texts by id, the file dialog and value prompt hooks, and the delegate's
// mutex around it all. The controls talk to a recording delegate: they need no processor.

#include "editor/TestPng.h"
#include "framework/IControl.h"
#include "framework/IGraphics.h"
#include "framework/IEditorDelegate.h"
#include "framework/IMutex.h"
#include "framework/IParam.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

// What an editor talks to, reduced to a record: the parameters, the values the controls should
// show, and every edit, gesture and file choice the controls send, with whether the editor held
// the mutex when it came.
class RecordingDelegate : public IEditorDelegate
{
public:
  enum { kSwitch2, kSwitch4, kContact, kKnob, kRange, kFile, kNum };

  RecordingDelegate() : mParams(kNum), mShown(kNum, 0.0)
  {
    mParams[kSwitch2].InitInt("Switch", 0, 0, 1);
    mParams[kSwitch4].InitInt("Four", 0, 0, 3);
    mParams[kContact].InitBool("Contact", false);
    mParams[kKnob].InitDouble("Knob", 0.5, 0.0, 1.0, 0.01);
    mParams[kRange].InitDouble("Range", 0.0, -10.0, 10.0, 0.1);
    mParams[kFile].InitBool("File", false);
    for (int i = 0; i < kNum; ++i)
      mShown[static_cast<size_t>(i)] = mParams[static_cast<size_t>(i)].GetNormalized();
  }

  void SetParameterFromGUI(int idx, double normalized) override
  {
    Note();
    mParams[static_cast<size_t>(idx)].SetNormalized(normalized);
    mShown[static_cast<size_t>(idx)] = normalized;
    mChanges.emplace_back(idx, Value(idx));
  }
  void BeginInformHostOfParamChange(int idx) override { Note(), mGestures.emplace_back(idx, true); }
  void EndInformHostOfParamChange(int idx) override { Note(), mGestures.emplace_back(idx, false); }
  void FileChosenFromGUI(int idx, const std::string& path) override
  {
    Note();
    mFiles.emplace_back(idx, path);
  }
  const IParam* EditorParam(int idx) const override { return &mParams[static_cast<size_t>(idx)]; }
  int EditorNParams() const override { return kNum; }
  double EditorControlValue(int idx) const override { return mShown[static_cast<size_t>(idx)]; }
  IMutex& EditorMutex() override { return mMutex; }

  double Value(int idx) const { return mParams[static_cast<size_t>(idx)].Value(); }
  std::vector<double> ValuesOf(int idx) const
  {
    std::vector<double> v;
    for (const auto& c : mChanges)
      if (c.first == idx)
        v.push_back(c.second);
    return v;
  }

  std::vector<IParam> mParams;
  std::vector<double> mShown;
  std::vector<std::pair<int, double>> mChanges;
  std::vector<std::pair<int, bool>> mGestures;
  std::vector<std::pair<int, std::string>> mFiles;
  IMutex mMutex;
  bool mAlwaysHeld = true;

private:
  void Note() { mAlwaysHeld = mAlwaysHeld && mMutex.HeldByCurrentThread(); }
};

const IMouseMod kLeft(true, false);
const IMouseMod kRight(false, true);
const IMouseMod kShift(true, false, true);
const IMouseMod kControl(true, false, false, true);

// Editors whose controls have real image sizes: a 20 x 10 frame for every switch and knob.
class ControlsTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    mDir.Write("Two.png", vtest::PngImage(20, 20, {90, 90, 90, 255}).Encode());
    mDir.Write("Four.png", vtest::PngImage(20, 40, {90, 90, 90, 255}).Encode());
    mDir.Write("One.png", vtest::PngImage(20, 10, {200, 10, 10, 255}).Encode());
    mDir.Write("Knob.png", vtest::PngImage(20, 10 * 101, {90, 90, 90, 255}).Encode());
    mGuiOwner = std::make_unique<IGraphics>(&mPlug, 200, 100);
    mGui = mGuiOwner.get();
  }

  template <class T>
  T* Attach(T* control)
  {
    mGui->AttachControl(control);
    control->SetValueFromPlug(mPlug.EditorParam(control->ParamIdx())->GetNormalized());
    return control;
  }

  void Click(int x, int y, const IMouseMod& mod = kLeft)
  {
    mGui->OnMouseDown(x, y, mod);
    mGui->OnMouseUp(x, y, mod);
  }

  vtest::TempDir mDir;
  vtest::ResourceDirScope mScope{mDir.Path()};
  RecordingDelegate mPlug;
  std::unique_ptr<IGraphics> mGuiOwner;
  IGraphics* mGui = nullptr;
};

} // namespace

TEST_F(ControlsTest, SwitchesStepThroughTheirFramesAndWrap)
{
  auto* two = Attach(new ISwitchControl(&mPlug, 0, 0, RecordingDelegate::kSwitch2,
                                        mGui->LoadIBitmap(1, "Two.png", 2)));
  auto* four = Attach(new ISwitchControl(&mPlug, 50, 0, RecordingDelegate::kSwitch4,
                                         mGui->LoadIBitmap(2, "Four.png", 4)));
  ASSERT_EQ(two->GetRECT(), IRECT(0, 0, 20, 10));
  ASSERT_EQ(four->GetRECT(), IRECT(50, 0, 70, 10));

  for (int i = 0; i < 4; ++i)
    Click(5, 5);
  EXPECT_EQ(mPlug.ValuesOf(RecordingDelegate::kSwitch2), (std::vector<double>{1, 0, 1, 0}));

  for (int i = 0; i < 5; ++i)
    Click(55, 5);
  EXPECT_EQ(mPlug.ValuesOf(RecordingDelegate::kSwitch4), (std::vector<double>{1, 2, 3, 0, 1}));
  EXPECT_EQ(four->FrameForValue(), 2);

  // A double-click is one more click; a right-click asks for the prompt, which switches do not
  // offer, so the value stays and is passed on again.
  mGui->OnMouseDblClick(55, 5, kLeft);
  EXPECT_EQ(mPlug.ValuesOf(RecordingDelegate::kSwitch4).back(), 2);
  bool prompted = false;
  mGui->mPromptHook = [&](const IRECT&, const IText&, const std::string&, int, const std::string&,
                          std::string*) {
    prompted = true;
    return false;
  };
  const size_t before = mPlug.ValuesOf(RecordingDelegate::kSwitch4).size();
  Click(55, 5, kRight);
  Click(55, 5, kControl);
  EXPECT_FALSE(prompted);
  const std::vector<double> after = mPlug.ValuesOf(RecordingDelegate::kSwitch4);
  ASSERT_EQ(after.size(), before + 2);
  EXPECT_EQ(after[before], 2);
  EXPECT_EQ(after[before + 1], 2);
}

TEST_F(ControlsTest, MomentaryButtonsSendOneWhilePressedAndZeroOnRelease)
{
  auto* contact = Attach(new IContactControl(&mPlug, 0, 0, RecordingDelegate::kContact,
                                             mGui->LoadIBitmap(1, "One.png", 1)));
  mGui->OnMouseDown(5, 5, kLeft);
  EXPECT_EQ(mPlug.Value(RecordingDelegate::kContact), 1.0);
  // Holding (and moving while held) keeps it down.
  mGui->OnMouseDrag(8, 7, kLeft);
  EXPECT_EQ(mPlug.Value(RecordingDelegate::kContact), 1.0);
  mGui->OnMouseUp(8, 7, kLeft);
  Click(5, 5);
  EXPECT_EQ(mPlug.ValuesOf(RecordingDelegate::kContact), (std::vector<double>{1, 0, 1, 0}));
  // The one-frame image never changes.
  EXPECT_EQ(contact->FrameForValue(), 1);

  // A double-click comes in place of the second press: it presses again, and its release lets
  // go, so the button is not left held down for the next click.
  mPlug.mChanges.clear();
  mGui->OnMouseDown(5, 5, kLeft);
  mGui->OnMouseUp(5, 5, kLeft);
  mGui->OnMouseDblClick(5, 5, kLeft);
  EXPECT_EQ(mPlug.Value(RecordingDelegate::kContact), 1.0);
  mGui->OnMouseUp(5, 5, kLeft);
  Click(5, 5);
  EXPECT_EQ(mPlug.ValuesOf(RecordingDelegate::kContact), (std::vector<double>{1, 0, 1, 0, 1, 0}));
}

TEST_F(ControlsTest, KnobsFollowTheDragWithGearingAndTheWheelInSteps)
{
  auto* knob = Attach(new IKnobMultiControl(&mPlug, 0, 0, RecordingDelegate::kKnob,
                                            mGui->LoadIBitmap(1, "Knob.png", 101)));
  ASSERT_EQ(knob->GetRECT().H(), 10);

  struct Move
  {
    int dy;
    IMouseMod mod;
    double expected;
  };
  // Frame height 10, gearing 4: 40 pixels sweep the range; upwards increases.
  const Move moves[] = {
    {-4, kLeft, 0.6},     {-10, kLeft, 0.85},  {-40, kLeft, 1.0},  // limited at the top
    {4, kShift, 0.99},    {4, kControl, 0.98}, {20, kLeft, 0.48},
    {400, kLeft, 0.0},    {-1, kLeft, 0.025},
  };
  // The drag keeps going to the knob outside its rectangle.
  mGui->OnMouseDown(5, 5, kLeft);
  int y = 5;
  for (const Move& m : moves)
  {
    y += m.dy;
    mGui->OnMouseDrag(5, y, m.mod);
    EXPECT_NEAR(knob->GetValue(), m.expected, 1e-9) << m.dy;
    EXPECT_NEAR(mPlug.ValuesOf(RecordingDelegate::kKnob).back(), m.expected, 1e-9);
  }
  mGui->OnMouseUp(5, y, kLeft);

  struct Wheel
  {
    int d;
    IMouseMod mod;
    double expected;
  };
  const Wheel wheels[] = {
    {3, kLeft, 0.055}, {-1, kLeft, 0.045}, {2, kShift, 0.047}, {-1, kControl, 0.046}, {-9, kLeft, 0.0},
  };
  for (const Wheel& w : wheels)
  {
    mGui->OnMouseWheel(5, 5, w.mod, w.d);
    EXPECT_NEAR(knob->GetValue(), w.expected, 1e-9) << w.d;
  }
}

TEST_F(ControlsTest, DoubleClickReturnsToTheFirstValueTheControlWasGiven)
{
  auto* knob = Attach(new IKnobMultiControl(&mPlug, 0, 0, RecordingDelegate::kKnob,
                                            mGui->LoadIBitmap(1, "Knob.png", 101)));
  EXPECT_EQ(knob->GetDefaultValue(), 0.5);
  knob->SetValueFromPlug(0.2); // later values do not move the default
  EXPECT_EQ(knob->GetDefaultValue(), 0.5);
  mGui->OnMouseDblClick(5, 5, kLeft);
  EXPECT_EQ(knob->GetValue(), 0.5);
  EXPECT_EQ(mPlug.ValuesOf(RecordingDelegate::kKnob).back(), 0.5);

  // Never given a value: no default, and a double-click does nothing at all.
  auto* fresh = new IKnobMultiControl(&mPlug, 50, 0, RecordingDelegate::kKnob,
                                      mGui->LoadIBitmap(1, "Knob.png", 101));
  mGui->AttachControl(fresh);
  mPlug.mChanges.clear();
  mGui->OnMouseDblClick(55, 5, kLeft);
  EXPECT_LT(fresh->GetDefaultValue(), 0.0);
  EXPECT_EQ(fresh->GetValue(), 0.0);
  EXPECT_TRUE(mPlug.mChanges.empty());
}

TEST_F(ControlsTest, TheLastAttachedVisibleControlUnderTheMouseIsHit)
{
  const IBitmap two = mGui->LoadIBitmap(1, "Two.png", 2);
  auto* below = Attach(new ISwitchControl(&mPlug, 0, 0, RecordingDelegate::kSwitch2, two));
  auto* above = Attach(new ISwitchControl(&mPlug, 10, 5, RecordingDelegate::kSwitch4, two));
  auto* text = new ITextControl(&mPlug, IRECT(100, 0, 150, 20), IText(), "label");
  mGui->AttachControl(text);

  struct Case
  {
    int x, y;
    IControl* expected;
  };
  const Case cases[] = {
    {0, 0, below},  {9, 9, below},    {10, 5, above},   {19, 9, above},  {29, 14, above},
    {30, 5, nullptr}, {10, 15, nullptr}, {20, 2, nullptr}, {-1, 0, nullptr}, {120, 10, text},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mGui->ControlAt(c.x, c.y), c.expected) << c.x << "," << c.y;

  above->Hide(true);
  EXPECT_EQ(mGui->ControlAt(15, 7), below);
  Click(15, 7);
  EXPECT_EQ(mPlug.ValuesOf(RecordingDelegate::kSwitch2), (std::vector<double>{1}));
  EXPECT_TRUE(mPlug.ValuesOf(RecordingDelegate::kSwitch4).empty());
  // A click on nothing, and a release without a press, reach nobody.
  Click(190, 90);
  mGui->OnMouseUp(5, 5, kLeft);
  EXPECT_EQ(mPlug.mChanges.size(), 1u);
}

TEST_F(ControlsTest, FileSelectorTellsItsDelegateWhatTheDialogReturned)
{
  using Files = std::vector<std::pair<int, std::string>>;
  auto* fs = Attach(new IFileSelectorControl(&mPlug, IRECT(0, 0, 20, 20), RecordingDelegate::kFile,
                                             mGui->LoadIBitmap(1, "One.png", 1),
                                             IFileSelectorControl::kFileOpen, "", "txt wav"));
  // No dialog at all (a binding without one) counts as cancelled.
  Click(5, 5);
  std::string file = "x";
  fs->GetLastSelectedFileForPlug(&file);
  EXPECT_EQ(file, "");
  EXPECT_EQ(mPlug.mFiles, (Files{{RecordingDelegate::kFile, ""}}));

  std::vector<std::string> startDirs, extensions;
  std::string answer = "/irs/cab/closed.wav";
  mGui->mFileDialogHook = [&](const std::string& dir, const std::string& ext, std::string* path) {
    startDirs.push_back(dir);
    extensions.push_back(ext);
    if (answer.empty())
      return false;
    *path = answer;
    return true;
  };
  Click(5, 5);
  fs->GetLastSelectedFileForPlug(&file);
  EXPECT_EQ(file, "/irs/cab/closed.wav");
  EXPECT_EQ(fs->GetLastSelectedDirForPlug(), "/irs/cab/");
  answer.clear();
  Click(5, 5);
  fs->GetLastSelectedFileForPlug(&file);
  EXPECT_EQ(file, "");
  // A dialog that says it chose but hands back nothing is a cancel too.
  mGui->mFileDialogHook = [](const std::string&, const std::string&, std::string*) { return true; };
  Click(5, 5);
  EXPECT_EQ(mPlug.mFiles, (Files{{RecordingDelegate::kFile, ""},
                                 {RecordingDelegate::kFile, "/irs/cab/closed.wav"},
                                 {RecordingDelegate::kFile, ""},
                                 {RecordingDelegate::kFile, ""}}));
  // Flipping the parameter is the delegate's business: the control sends no value of its own.
  EXPECT_TRUE(mPlug.ValuesOf(RecordingDelegate::kFile).empty());
  EXPECT_EQ(fs->GetValue(), 0.0);
  // The dialog opens on the desktop until a file was chosen, then in that file's folder.
  EXPECT_EQ(startDirs, (std::vector<std::string>{"~/Desktop", "/irs/cab/"}));
  EXPECT_EQ(extensions[0], "txt wav");
  // The choice arrives with the editor's hold on the mutex taken again after the dialog.
  EXPECT_TRUE(mPlug.mAlwaysHeld);
}

TEST_F(ControlsTest, FileSelectorDrawsOnlyWhileItsDialogIsOpen)
{
  Attach(new IFileSelectorControl(&mPlug, IRECT(0, 0, 20, 10), RecordingDelegate::kFile,
                                  mGui->LoadIBitmap(1, "One.png", 1), IFileSelectorControl::kFileOpen));
  auto redAt = [&](int x, int y) { return mGui->Canvas()[(static_cast<size_t>(y) * 200 + x) * 4] == 200; };
  mGui->DrawAll();
  EXPECT_FALSE(redAt(5, 5));
  bool redDuringDialog = false;
  mGui->mFileDialogHook = [&](const std::string&, const std::string&, std::string*) {
    mGui->DrawAll(); // a binding's run loop keeps redrawing while the dialog is up
    redDuringDialog = redAt(5, 5);
    return false;
  };
  Click(5, 5);
  EXPECT_TRUE(redDuringDialog);
  mGui->DrawAll();
  EXPECT_FALSE(redAt(5, 5));
}

TEST_F(ControlsTest, TheValuePromptTakesAllowedCharactersAndLimitsToTheRange)
{
  // A control with the prompt switched on, as the knob with value text has it.
  class PromptKnob : public IKnobControl
  {
  public:
    using IKnobControl::IKnobControl;
    void Enable() { mDisablePrompt = false; }
  };
  auto* knob = Attach(new PromptKnob(&mPlug, IRECT(0, 0, 40, 40), RecordingDelegate::kRange));
  knob->Enable();

  std::string typed;
  std::string prefill;
  int maxChars = 0;
  std::string allowed;
  IRECT where;
  mGui->mPromptHook = [&](const IRECT& r, const IText&, const std::string& pre, int max,
                          const std::string& ok, std::string* out) {
    where = r, prefill = pre, maxChars = max, allowed = ok;
    *out = typed;
    return true;
  };
  struct Case
  {
    const char* typed;
    double value;
  };
  const Case cases[] = {
    {"2.5", 2.5},   {"-7", -7.0}, {"25", 10.0}, {"-1e9", -10.0},  // 'e' is not accepted: -19
    {"+3.25", 3.2}, {"12345678", 10.0}, {"0.0000001", 0.0},
  };
  for (const Case& c : cases)
  {
    typed = c.typed;
    Click(5, 5, kRight);
    EXPECT_NEAR(mPlug.Value(RecordingDelegate::kRange), c.value, 0.051) << c.typed;
  }
  EXPECT_EQ(where, IRECT(0, 0, 40, 40));
  EXPECT_EQ(maxChars, 7);
  EXPECT_EQ(allowed, "0123456789.-+");
  EXPECT_EQ(prefill, "10.0"); // the value before the last entry

  // Cancelled: nothing changes and nothing is sent.
  mGui->mPromptHook = [](const IRECT&, const IText&, const std::string&, int, const std::string&,
                         std::string*) { return false; };
  mPlug.mChanges.clear();
  Click(5, 5, kRight);
  EXPECT_TRUE(mPlug.mChanges.empty());
}

// A binding that must not wait for the user opens the dialog or the field and finishes it later,
// from its own loop: nothing reaches the delegate before, and the same as from a waiting hook after.
TEST_F(ControlsTest, DialogsThatDoNotWaitFinishWhenTheBindingSaysSo)
{
  using Files = std::vector<std::pair<int, std::string>>;
  auto* fs = Attach(new IFileSelectorControl(&mPlug, IRECT(0, 0, 20, 10), RecordingDelegate::kFile,
                                             mGui->LoadIBitmap(1, "One.png", 1),
                                             IFileSelectorControl::kFileOpen, "", "wav"));
  class PromptKnob : public IKnobControl
  {
  public:
    using IKnobControl::IKnobControl;
    void Enable() { mDisablePrompt = false; }
  };
  auto* knob = Attach(new PromptKnob(&mPlug, IRECT(50, 0, 90, 40), RecordingDelegate::kRange));
  knob->Enable();
  // A waiting hook is there too: the start hook wins.
  mGui->mFileDialogHook = [](const std::string&, const std::string&, std::string*) {
    ADD_FAILURE() << "the waiting dialog was used";
    return false;
  };
  IGraphics::FileDialogDone fileDone;
  std::string startDir;
  mGui->mFileDialogStartHook = [&](const std::string& dir, const std::string&,
                                   IGraphics::FileDialogDone done) {
    startDir = dir;
    fileDone = std::move(done);
  };
  IGraphics::PromptDone promptDone;
  mGui->mPromptStartHook = [&](const IRECT&, const IText&, const std::string&, int,
                               const std::string&, IGraphics::PromptDone done) {
    promptDone = std::move(done);
  };
  int redraws = 0;
  mGui->mRedrawHook = [&] { ++redraws; };

  Click(5, 5);
  ASSERT_TRUE(fileDone);
  EXPECT_EQ(fs->GetState(), IFileSelectorControl::kFSSelecting);
  EXPECT_TRUE(mPlug.mFiles.empty());
  fileDone(true, "/irs/cab/open.wav");
  EXPECT_EQ(fs->GetState(), IFileSelectorControl::kFSDone);
  EXPECT_EQ(fs->GetLastSelectedDirForPlug(), "/irs/cab/");
  Click(5, 5);
  EXPECT_EQ(startDir, "/irs/cab/");
  fileDone(false, "/ignored.wav");
  EXPECT_EQ(mPlug.mFiles, (Files{{RecordingDelegate::kFile, "/irs/cab/open.wav"},
                                 {RecordingDelegate::kFile, ""}}));

  Click(60, 5, kRight);
  ASSERT_TRUE(promptDone);
  EXPECT_TRUE(mPlug.ValuesOf(RecordingDelegate::kRange).empty());
  promptDone(true, "-2.5x");
  Click(60, 5, kRight);
  promptDone(false, "9");
  EXPECT_EQ(mPlug.ValuesOf(RecordingDelegate::kRange), (std::vector<double>{-2.5}));
  EXPECT_GE(redraws, 4);
  // Every finish ran with the editor's mutex held, as events do.
  EXPECT_TRUE(mPlug.mAlwaysHeld);
}

TEST_F(ControlsTest, EditorEventsHoldTheDelegatesMutexExceptWhileAHookWaits)
{
  // A control that notes whether the mutex is held while it draws and hears the mouse.
  class Probe : public IControl
  {
  public:
    using IControl::IControl;
    bool Draw(IGraphics*) override { return Note(); }
    void OnMouseDown(int, int, const IMouseMod&) override { Note(); }
    void OnMouseUp(int, int, const IMouseMod&) override { Note(); }
    void OnMouseDrag(int, int, int, int, const IMouseMod&) override { Note(); }
    void OnMouseDblClick(int, int, const IMouseMod&) override { Note(); }
    void OnMouseWheel(int, int, const IMouseMod&, int) override { Note(); }
    bool Note()
    {
      ++mCalls;
      mHeldEveryTime = mHeldEveryTime && mDelegate->EditorMutex().HeldByCurrentThread();
      return true;
    }
    int mCalls = 0;
    bool mHeldEveryTime = true;
  };
  auto* probe = new Probe(&mPlug, IRECT(150, 50, 160, 60));
  mGui->AttachControl(probe);
  mGui->DrawAll();
  mGui->OnMouseDown(155, 55, kLeft);
  mGui->OnMouseDrag(155, 58, kLeft);
  mGui->OnMouseUp(155, 58, kLeft);
  mGui->OnMouseDblClick(155, 55, kLeft);
  mGui->OnMouseWheel(155, 55, kLeft, 1);
  EXPECT_EQ(probe->mCalls, 6);
  EXPECT_TRUE(probe->mHeldEveryTime);
  EXPECT_FALSE(mPlug.mMutex.HeldByCurrentThread());

  Attach(new IFileSelectorControl(&mPlug, IRECT(0, 0, 20, 20), RecordingDelegate::kFile,
                                  mGui->LoadIBitmap(1, "One.png", 1), IFileSelectorControl::kFileOpen));
  // While the dialog waits for the user another control thread (a host restoring a project,
  // say) can take the mutex.
  std::atomic<bool> otherGotIt{false};
  mGui->mFileDialogHook = [&](const std::string&, const std::string&, std::string*) {
    std::thread other([&] {
      IMutexLock lock(mPlug.mMutex);
      otherGotIt = true;
    });
    other.join();
    return false;
  };
  Click(5, 5);
  EXPECT_TRUE(otherGotIt);
  EXPECT_FALSE(mPlug.mMutex.HeldByCurrentThread());
}

// An editor opened on a processor that already moved (or restored) its parameters: every control
// shows what its delegate says, and a double-click returns to the parameter's declared default,
// whatever value the control was first given.
TEST_F(ControlsTest, InitialisedFromTheDelegateControlsShowItsValuesAndReturnToTheDefaults)
{
  auto* knob = new IKnobMultiControl(&mPlug, 0, 0, RecordingDelegate::kKnob,
                                     mGui->LoadIBitmap(1, "Knob.png", 101));
  auto* range = new IKnobControl(&mPlug, IRECT(50, 0, 70, 20), RecordingDelegate::kRange);
  auto* label = new ITextControl(&mPlug, IRECT(100, 0, 150, 20), IText(), "label");
  // A control bound to an index the delegate does not have is left alone.
  auto* stray = new IControl(&mPlug, IRECT(150, 50, 160, 60), RecordingDelegate::kNum + 3);
  for (IControl* c : std::initializer_list<IControl*>{knob, range, label, stray})
    mGui->AttachControl(c);

  mPlug.mShown[RecordingDelegate::kKnob] = 0.2;
  mPlug.mShown[RecordingDelegate::kRange] = 0.9;
  mGui->InitializeControlsFromPlug();
  EXPECT_EQ(knob->GetValue(), 0.2);
  EXPECT_EQ(knob->GetDefaultValue(), 0.5);
  EXPECT_EQ(range->GetValue(), 0.9);
  EXPECT_EQ(range->GetDefaultValue(), 0.5) << "0 in -10..10";
  EXPECT_LT(label->GetDefaultValue(), 0.0);
  EXPECT_LT(stray->GetDefaultValue(), 0.0);
  EXPECT_TRUE(mPlug.mChanges.empty()) << "showing values sends none";

  mGui->OnMouseDblClick(5, 5, kLeft);
  mGui->OnMouseUp(5, 5, kLeft);
  mGui->OnMouseDblClick(55, 5, kLeft);
  mGui->OnMouseUp(55, 5, kLeft);
  EXPECT_EQ(mPlug.ValuesOf(RecordingDelegate::kKnob), (std::vector<double>{0.5}));
  EXPECT_EQ(mPlug.ValuesOf(RecordingDelegate::kRange), (std::vector<double>{0.0}));

  // Opened again later (the delegate moved meanwhile), the defaults stay the declared ones.
  mPlug.mShown[RecordingDelegate::kKnob] = 0.75;
  mGui->InitializeControlsFromPlug();
  EXPECT_EQ(knob->GetValue(), 0.75);
  EXPECT_EQ(knob->GetDefaultValue(), 0.5);

  // An editor without a delegate (a tool drawing images) has nothing to take values from.
  IGraphics tool(nullptr, 20, 20);
  auto* loose = new IKnobControl(nullptr, IRECT(0, 0, 20, 20), 0);
  tool.AttachControl(loose);
  tool.InitializeControlsFromPlug();
  EXPECT_EQ(loose->GetValue(), 0.0);
  EXPECT_LT(loose->GetDefaultValue(), 0.0);
}

// Hosts group everything between a press and its release into one undo step and automation
// pass, so the release must end the gesture of the control that was pressed, wherever it is.
TEST_F(ControlsTest, APressAndItsReleaseAreOneGestureOfThePressedControl)
{
  using Gestures = std::vector<std::pair<int, bool>>;
  Attach(new IKnobMultiControl(&mPlug, 0, 0, RecordingDelegate::kKnob,
                               mGui->LoadIBitmap(1, "Knob.png", 101)));
  Attach(new IContactControl(&mPlug, 50, 0, RecordingDelegate::kContact,
                             mGui->LoadIBitmap(2, "One.png", 1)));
  mGui->AttachControl(new ITextControl(&mPlug, IRECT(100, 0, 150, 20), IText(), "label"));

  // Dragged off the knob and let go over the button.
  mGui->OnMouseDown(5, 5, kLeft);
  mGui->OnMouseDrag(5, 1, kLeft);
  mGui->OnMouseDrag(55, 3, kLeft);
  mGui->OnMouseUp(55, 3, kLeft);
  EXPECT_EQ(mPlug.mGestures, (Gestures{{RecordingDelegate::kKnob, true}, {RecordingDelegate::kKnob, false}}));
  EXPECT_TRUE(mPlug.ValuesOf(RecordingDelegate::kContact).empty());

  // A double-click is a press of its own; a control without a parameter makes no gesture; a
  // release with nothing pressed ends nothing.
  mPlug.mGestures.clear();
  Click(55, 5);
  mGui->OnMouseDblClick(55, 5, kLeft);
  mGui->OnMouseUp(55, 5, kLeft);
  Click(120, 10);
  mGui->OnMouseUp(55, 5, kLeft);
  EXPECT_EQ(mPlug.mGestures, (Gestures{{RecordingDelegate::kContact, true},
                                       {RecordingDelegate::kContact, false},
                                       {RecordingDelegate::kContact, true},
                                       {RecordingDelegate::kContact, false}}));
  EXPECT_EQ(mPlug.ValuesOf(RecordingDelegate::kContact), (std::vector<double>{1, 0, 1, 0}));
  EXPECT_TRUE(mPlug.mAlwaysHeld);
}

// The processor writes texts by id without knowing the editor's controls.
TEST_F(ControlsTest, TextsAreFoundByTheirTextId)
{
  auto* folder = new ITextControl(&mPlug, IRECT(0, 0, 100, 15), IText(), "", 7);
  auto* name = new ITextControl(&mPlug, IRECT(0, 20, 100, 35), IText(), "initial", 8);
  auto* twin = new ITextControl(&mPlug, IRECT(0, 40, 100, 55), IText(), "", 8);
  auto* knob = new IKnobControl(&mPlug, IRECT(100, 0, 120, 20), RecordingDelegate::kKnob);
  for (IControl* c : std::initializer_list<IControl*>{folder, name, twin, knob})
    mGui->AttachControl(c);
  mGui->DrawAll(); // everything clean

  mGui->SetTextFromPlug(8, "room.wav");
  EXPECT_EQ(name->GetTextForPlug(), "room.wav");
  EXPECT_EQ(twin->GetTextForPlug(), "room.wav");
  EXPECT_EQ(folder->GetTextForPlug(), "");
  EXPECT_TRUE(name->IsDirty());
  EXPECT_FALSE(folder->IsDirty());
  EXPECT_FALSE(knob->IsDirty());

  // The same text again is no change to redraw; an id nobody has changes nothing.
  mGui->DrawAll();
  mGui->SetTextFromPlug(8, "room.wav");
  mGui->SetTextFromPlug(99, "lost");
  EXPECT_FALSE(name->IsDirty());
  EXPECT_FALSE(folder->IsDirty());
  mGui->SetTextFromPlug(7, nullptr);
  EXPECT_EQ(folder->GetTextForPlug(), "");
  mGui->SetTextFromPlug(8, nullptr);
  EXPECT_EQ(name->GetTextForPlug(), "");
  EXPECT_TRUE(mPlug.mChanges.empty()) << "texts are no parameter changes";
}
