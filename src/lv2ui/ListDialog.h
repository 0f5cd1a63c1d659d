#pragma once
// The open-file dialog of last resort, drawn by the editor itself over its canvas: the .wav
// files of a folder, its subfolders to walk into and a line for its parent. A click on a file
// (or Enter) chooses it, Escape or Cancel closes the dialog. While it is open it covers the
// whole editor, so every click and wheel step is its own. Editor thread, like every control.

#include "framework/IControl.h"
#include "lv2ui/ChildDialog.h"

#include <string>
#include <vector>

// The keys the list answers to.
enum class ListKey
{
  Up,
  Down,
  PageUp,
  PageDown,
  Home,
  End,
  Enter,
  Back, // to the parent folder
  Escape,
};

class ListDialog : public IControl
{
public:
  struct Entry
  {
    enum Kind { Parent, Folder, File };
    Kind kind;
    std::string name;
  };

  // Hidden until Open; covers an editor of this size.
  ListDialog(int width, int height);

  // Shows folder (an absolute path of an existing folder).
  void Open(const std::string& folder);
  bool IsOpen() const { return !IsHidden(); }
  // Hides the dialog without an answer.
  void Close();
  // Once after the user decided: true with Chosen (and path) or Cancelled; false while open or
  // when nothing was opened.
  bool Decided(DialogState* state, std::string* path);
  // True when the key did something. While a path is being typed, Back takes its last character
  // and Enter goes there: a folder opens, a .wav file is chosen, anything else stays typed.
  bool Key(ListKey key);
  // Printable text typed on the keyboard: the start or more of a path ("~/" is home, a relative
  // path is in the folder shown).
  bool Type(const std::string& text);
  const std::string& Typed() const { return mTyped; }

  const std::string& Folder() const { return mFolder; }
  const std::vector<Entry>& Entries() const { return mEntries; }
  // Where entry i is drawn; empty while it is scrolled out of sight.
  IRECT RowRect(int i) const;
  IRECT CancelRect() const;
  IRECT Panel() const;
  int Selected() const { return mSelected; }
  int FirstShown() const { return mTop; }
  int RowsShown() const;

  void OnMouseDown(int x, int y, const IMouseMod& mod) override;
  // The second press of a double-click would land on the folder just walked into: it is ignored.
  void OnMouseDblClick(int, int, const IMouseMod&) override {}
  void OnMouseWheel(int x, int y, const IMouseMod& mod, int d) override;
  bool Draw(IGraphics* graphics) override;

private:
  void Read(const std::string& folder);
  void GoToTyped();
  void Activate(int i);
  void Finish(DialogState state, const std::string& path);
  void Select(int i);
  void Scroll(int rows);
  IRECT ListArea() const;

  std::string mFolder;
  std::string mTyped;      // a path being typed; empty: none
  bool mTypedBad = false;  // Enter found nothing there
  std::vector<Entry> mEntries;
  bool mUnreadable = false;
  int mSelected = 0;
  int mTop = 0;
  bool mDecided = false;
  DialogState mState = DialogState::Cancelled;
  std::string mChosen;
};
