#pragma once
// The LV2 UI's open-file dialog behind the editor's file buttons, one at a time and never
// holding up the UI's loop: the desktop's own through the portal where one answers, else zenity
// or kdialog where installed, else a list drawn over the editor. VORLANE_FILE_DIALOG=portal,
// zenity, kdialog or list picks one (the drawn list still stands in when it cannot open).
// Editor thread: the start hook runs inside the editor's events, Idle from the UI's loop.

#include "framework/IGraphics.h"
#include "lv2ui/ChildDialog.h"
#include "lv2ui/ListDialog.h"
#include "lv2ui/PortalDialog.h"

#include <functional>
#include <string>
#include <vector>

enum class DialogKind
{
  Portal,
  Zenity,
  Kdialog,
  List,
};

// The kinds tried in turn, from the value of VORLANE_FILE_DIALOG (null: unset).
std::vector<DialogKind> DialogOrder(const char* forced);
// Where a dialog for the editor's dir starts: the slot's folder when it has one ("~" is $HOME);
// else the folder of the file chosen last (lastUsed, empty: none), else the user's music folder
// (XDG_MUSIC_DIR of user-dirs.dirs, else ~/Music), else $HOME (or "/"). A folder that does not
// exist is passed over. Absolute, without a trailing separator.
std::string StartFolder(const std::string& dir, const std::string& lastUsed = std::string());

class FileDialog
{
public:
  // Fills gui's file dialog start hook and attaches the drawn list to it, so the list lives as
  // long as the editor. topLevel names the host's window the dialog belongs to (0: unknown);
  // it is asked each time a dialog opens, since a host may embed the UI only after creating it.
  FileDialog(IGraphics* gui, std::function<unsigned long()> topLevel);
  // The UI closes: a dialog still open is ended (a child killed and reaped), and what waits
  // for its answer is never called.
  ~FileDialog();
  FileDialog(const FileDialog&) = delete;
  FileDialog& operator=(const FileDialog&) = delete;

  // From the UI's loop, outside any event: looks at the open dialog without waiting and hands
  // an answer to the editor. True when the editor needs drawing.
  bool Idle();
  // The drawn list takes the keys while it is open; true when the key did something.
  bool Key(ListKey key);
  bool ListOpen() const { return mList->IsOpen(); }
  bool Open() const { return mOpen; }
  DialogKind Kind() const { return mKind; }
  ChildDialog& Child() { return mChild; }
  ListDialog& List() { return *mList; }

private:
  void Begin(const std::string& dir, IGraphics::FileDialogDone done);
  // Starts the next kind that can start; the list always can.
  void StartNext();
  void End(bool chosen, const std::string& path);

  IGraphics* mGui;
  std::function<unsigned long()> mTopLevel;
  ListDialog* mList; // the editor's
  ChildDialog mChild;
  PortalDialog mPortal;
  bool mOpen = false;
  DialogKind mKind = DialogKind::List;
  std::vector<DialogKind> mLeft; // what to try when the open dialog fails to show
  std::string mFolder;
  std::string mLastFolder; // of the file chosen last, in any slot
  unsigned long mParent = 0;
  IGraphics::FileDialogDone mDone;
  std::vector<IGraphics::FileDialogDone> mRefused; // presses while a dialog was open
};
