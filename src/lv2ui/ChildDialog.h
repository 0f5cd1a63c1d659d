#pragma once
// A desktop's open-file dialog as a program of its own (zenity, kdialog): started without a
// shell, since folders are user data, its answer read from a pipe that never blocks, and the
// child reaped without waiting, so the UI's loop goes on while the user browses. Editor thread.

#include <string>
#include <sys/types.h>
#include <vector>

enum class DialogProgram
{
  Zenity,
  Kdialog,
};

// How a dialog that was started stands.
enum class DialogState
{
  Running,
  Chosen,
  Cancelled,
  Failed, // the dialog could not be shown after all: another kind may be tried
};

// The argument vector (program name first) that opens program in folder, showing WAV files, as
// a dialog of parent (an X window id; 0: none known).
std::vector<std::string> DialogArguments(DialogProgram program, const std::string& folder,
                                         unsigned long parent);
// The program's file on PATH, or "" when it is not installed.
std::string FindOnPath(const std::string& name);

class ChildDialog
{
public:
  ChildDialog() = default;
  // A dialog still open when its owner goes (the UI closed) is ended and reaped.
  ~ChildDialog();
  ChildDialog(const ChildDialog&) = delete;
  ChildDialog& operator=(const ChildDialog&) = delete;

  // Starts the program; false when it could not be started (nothing then runs).
  bool Start(DialogProgram program, const std::string& folder, unsigned long parent);
  // Reads what the child wrote and looks whether it ended; never waits. Chosen fills path
  // (exit status 0 with a path on its output); any other end is Cancelled.
  DialogState Poll(std::string* path);
  bool Running() const { return mPid > 0; }
  pid_t Pid() const { return mPid; }
  // Ends a running child (and what it started) and reaps it.
  void Close();

private:
  void Drain();
  void Finish();

  pid_t mPid = -1;
  int mOut = -1;
  std::string mText;
};
