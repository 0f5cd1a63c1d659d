// The list the editor draws when the desktop has no dialog to offer, in the UI's editor on a real
// folder of WAV files (some written by sox): what it lists and in which order, walking into
// folders and back, scrolling, choosing by click and by key, cancelling, and that it takes the
// mouse while it is open and leaves no trace on the canvas once closed.

#include "irfiles/LoadIR.h"
#include "lv2/Lv2Ports.h"
#include "lv2ui/DialogFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using dialogtest::EnvVar;

namespace {

// A home whose Music folder holds IRs: two written by sox, two by the test writer, one with an upper
// case extension, a text file, a hidden WAV, and two folders, one of them holding another IR.
struct IrFolder
{
  IrFolder()
    : music(home.MakeDir("Music")), more(home.MakeDir("Music/more rooms")),
      homeVar("HOME", home.Path()), kind("VORLANE_FILE_DIALOG", "list")
  {
    home.MakeDir("Music/another");
    for (const char* name : {"spring.wav", "cave.wav"})
      EXPECT_EQ(0, std::system(("sox -n -r 48000 -b 24 '" + music + "/" + name +
                                "' synth 0.01 sine 300 gain -6").c_str()));
    for (const char* name : {"hall.wav", "a plate.wav", "LOUD.WAV", ".hidden.wav"})
      EXPECT_TRUE(vtest::WriteFileBytes(music + "/" + name, vtest::WavFile(16, 1, 48000, {0.5, 0.2})));
    EXPECT_TRUE(vtest::WriteFileBytes(music + "/notes.txt", {'h', 'i'}));
    nested = more + "/chapel.wav";
    EXPECT_TRUE(vtest::WriteFileBytes(nested, vtest::WavFile(16, 2, 44100, {0.1, 0.1, 0.3, 0.3})));
  }
  vtest::TempDir home;
  std::string music, more, nested;
  EnvVar homeVar, kind;
};

std::vector<std::string> Names(const ListDialog& list, ListDialog::Entry::Kind kind)
{
  std::vector<std::string> out;
  for (const auto& e : list.Entries())
    if (e.kind == kind)
      out.push_back(e.name);
  return out;
}

int IndexOf(const ListDialog& list, const std::string& name)
{
  const auto& e = list.Entries();
  for (size_t i = 0; i < e.size(); ++i)
    if (e[i].name == name)
      return static_cast<int>(i);
  return -1;
}

TEST(ListDialog, ListsTheParentTheFoldersAndTheWavFilesInTheProcessorsOrder)
{
  IrFolder f;
  dialogtest::UiWithDialog ui;
  ui.ClickControl(kFileSelector2);
  ASSERT_TRUE(ui.dialog->ListOpen());
  const ListDialog& list = ui.dialog->List();
  EXPECT_EQ(f.music, list.Folder());
  ASSERT_FALSE(list.Entries().empty());
  EXPECT_EQ(ListDialog::Entry::Parent, list.Entries()[0].kind);
  EXPECT_EQ((std::vector<std::string>{"another", "more rooms"}), Names(list, ListDialog::Entry::Folder));
  // Folders come before files.
  EXPECT_LT(IndexOf(list, "more rooms"), IndexOf(list, "hall.wav"));

  // The files as the processor steps through them with Previous and Next, with the upper-case
  // extension the desktop dialogs' filters also take.
  std::vector<std::string> stepped;
  int current = -1;
  ASSERT_TRUE(ListWavFiles(f.music + "/", "", &stepped, &current));
  stepped.erase(std::remove(stepped.begin(), stepped.end(), ".hidden.wav"), stepped.end());
  std::vector<std::string> files = Names(list, ListDialog::Entry::File);
  ASSERT_EQ(stepped.size() + 1, files.size());
  EXPECT_NE(files.end(), std::find(files.begin(), files.end(), "LOUD.WAV"));
  files.erase(std::remove(files.begin(), files.end(), "LOUD.WAV"), files.end());
  EXPECT_EQ(stepped, files);
}

TEST(ListDialog, AClickedFileGoesOutAsTheSlotsPatchSetAfterWalkingIntoAFolderAndBack)
{
  IrFolder f;
  dialogtest::UiWithDialog ui;
  ui.gui->DrawAll();
  const std::vector<uint8_t> closed = ui.gui->Canvas();
  ui.ClickControl(kFileSelector2);
  ListDialog& list = ui.dialog->List();
  ASSERT_TRUE(list.IsOpen());
  ui.gui->DrawAll();
  EXPECT_TRUE(ui.gui->Canvas() != closed) << "the list is drawn over the editor";

  // Into the folder, up to the parent, into it again.
  ui.ClickRect(list.RowRect(IndexOf(list, "more rooms")));
  EXPECT_EQ(f.more, list.Folder());
  ui.ClickRect(list.RowRect(0));
  EXPECT_EQ(f.music, list.Folder());
  ui.ClickRect(list.RowRect(IndexOf(list, "more rooms")));
  ASSERT_EQ(f.more, list.Folder());
  ui.dialog->Idle();
  EXPECT_TRUE(ui.sink.files.empty()) << "walking chooses nothing";

  ui.ClickRect(list.RowRect(IndexOf(list, "chapel.wav")));
  EXPECT_FALSE(list.IsOpen());
  ui.dialog->Idle();
  EXPECT_FALSE(ui.dialog->Open());
  const std::vector<std::pair<int, std::string>> sent = {{1, f.nested}};
  EXPECT_EQ(sent, ui.sink.files);
  const std::vector<std::pair<int, float>> on = {{lv2ports::PortOfParam(kBypass2), 1.0f}};
  EXPECT_EQ(on, ui.sink.writes);

  // Closed, the editor looks as before but for the slot's switch.
  ui.delegate.PortEvent(lv2ports::PortOfParam(kBypass2), 0.0f);
  ui.gui->DrawAll();
  EXPECT_TRUE(ui.gui->Canvas() == closed);

  // The slot's next dialog starts in that folder.
  ui.ClickControl(kFileSelector2);
  EXPECT_EQ(f.more, ui.dialog->List().Folder());
}

TEST(ListDialog, KeysMoveChooseAndCancel)
{
  IrFolder f;
  dialogtest::UiWithDialog ui;
  ui.ClickControl(kFileSelector1);
  ListDialog& list = ui.dialog->List();
  const int hall = IndexOf(list, "hall.wav");
  ASSERT_GT(hall, 0);
  EXPECT_TRUE(ui.dialog->Key(ListKey::End));
  EXPECT_EQ(static_cast<int>(list.Entries().size()) - 1, list.Selected());
  EXPECT_TRUE(ui.dialog->Key(ListKey::Home));
  for (int i = 0; i < hall; ++i)
    ui.dialog->Key(ListKey::Down);
  ui.dialog->Key(ListKey::Up);
  ui.dialog->Key(ListKey::Down);
  ASSERT_EQ(hall, list.Selected());
  ui.dialog->Key(ListKey::Enter);
  ui.dialog->Idle();
  const std::vector<std::pair<int, std::string>> sent = {{0, f.music + "/hall.wav"}};
  EXPECT_EQ(sent, ui.sink.files);
  EXPECT_FALSE(ui.dialog->Key(ListKey::Down)) << "closed, the list takes no keys";

  // Backspace goes up a folder; Escape cancels and nothing goes out.
  ui.ClickControl(kFileSelector4);
  ASSERT_TRUE(ui.dialog->ListOpen());
  ui.dialog->Key(ListKey::Back);
  EXPECT_EQ(f.home.Path(), ui.dialog->List().Folder());
  ui.dialog->Key(ListKey::Escape);
  ui.dialog->Idle();
  EXPECT_FALSE(ui.dialog->Open());
  EXPECT_EQ(1u, ui.sink.files.size());
}

// A path typed on the keyboard: a folder opens, a mistake is kept to be mended, Backspace takes
// characters of it before it walks up, and a typed file is chosen.
TEST(ListDialog, ATypedPathOpensAFolderOrChoosesAFile)
{
  IrFolder f;
  dialogtest::UiWithDialog ui;
  ui.ClickControl(kFileSelector3);
  ListDialog& list = ui.dialog->List();
  ASSERT_TRUE(ui.dialog->ListOpen());
  EXPECT_TRUE(list.Type("more roomz"));
  ui.dialog->Key(ListKey::Enter);
  EXPECT_EQ(f.music, list.Folder()) << "nothing there: the list stays";
  EXPECT_EQ("more roomz", list.Typed());
  ui.dialog->Key(ListKey::Back);
  list.Type("s/");
  ui.dialog->Key(ListKey::Enter);
  EXPECT_EQ(f.more, list.Folder()) << "relative to the folder shown";
  EXPECT_EQ("", list.Typed());
  ui.dialog->Key(ListKey::Back);
  EXPECT_EQ(f.music, list.Folder()) << "with nothing typed, Backspace walks up";

  list.Type("~/Music/more rooms/chapel.wav");
  ui.dialog->Key(ListKey::Enter);
  ui.dialog->Idle();
  EXPECT_FALSE(ui.dialog->Open());
  const std::vector<std::pair<int, std::string>> sent = {{2, f.nested}};
  EXPECT_EQ(sent, ui.sink.files);

  // A file that is not a WAV is not taken; an absolute path to one is.
  ui.ClickControl(kFileSelector3);
  ui.dialog->List().Type(f.music + "/notes.txt");
  ui.dialog->Key(ListKey::Enter);
  EXPECT_TRUE(ui.dialog->ListOpen());
  EXPECT_EQ(1u, ui.sink.files.size());
}

TEST(ListDialog, WhileOpenItTakesTheMouseScrollsAndTheCancelButtonCloses)
{
  IrFolder f;
  for (int i = 0; i < 30; ++i)
    ASSERT_TRUE(vtest::WriteFileBytes(f.music + "/room " + std::to_string(i) + ".wav",
                                      vtest::WavFile(16, 1, 48000, {0.5})));
  dialogtest::UiWithDialog ui;
  ui.ClickControl(kFileSelector1);
  ListDialog& list = ui.dialog->List();
  ASSERT_GT(static_cast<int>(list.Entries().size()), list.RowsShown());

  // A click on a switch beside the list's panel reaches the list only.
  int x = -1, y = -1;
  for (int i = 0; i < ui.gui->NControls() && x < 0; ++i)
  {
    const IControl* c = ui.gui->GetControl(i);
    const IRECT r = c->GetRECT();
    if (dynamic_cast<const ISwitchControl*>(c) && c->ParamIdx() >= 0 &&
        !list.Panel().Contains((r.L + r.R) / 2, (r.T + r.B) / 2))
      x = (r.L + r.R) / 2, y = (r.T + r.B) / 2;
  }
  ASSERT_GE(x, 0);
  ui.Click(x, y);
  EXPECT_TRUE(ui.sink.writes.empty());
  EXPECT_TRUE(list.IsOpen());

  const IRECT first = list.RowRect(0);
  ui.gui->OnMouseWheel(first.L + 5, first.T + 5, IMouseMod(), -1); // down
  EXPECT_EQ(3, list.FirstShown());
  EXPECT_TRUE(list.RowRect(0).Empty());
  for (int i = 0; i < 50; ++i)
    ui.gui->OnMouseWheel(first.L + 5, first.T + 5, IMouseMod(), -1);
  EXPECT_EQ(static_cast<int>(list.Entries().size()) - list.RowsShown(), list.FirstShown());
  ui.gui->OnMouseWheel(first.L + 5, first.T + 5, IMouseMod(), 1); // up
  EXPECT_EQ(static_cast<int>(list.Entries().size()) - list.RowsShown() - 3, list.FirstShown());
  // The rows shown are what a click picks.
  const int last = list.FirstShown() + list.RowsShown() - 1;
  EXPECT_FALSE(list.RowRect(last).Empty());
  EXPECT_TRUE(list.RowRect(last + 1).Empty());

  ui.ClickRect(list.CancelRect());
  EXPECT_FALSE(list.IsOpen());
  ui.dialog->Idle();
  EXPECT_FALSE(ui.dialog->Open());
  EXPECT_TRUE(ui.sink.files.empty());
  EXPECT_TRUE(ui.sink.writes.empty());
}

} // namespace
