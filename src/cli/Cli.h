#pragma once
// The vorlane command-line host: what its sub-commands share. It drives one processor the way an
// effect host does, through the processor's host interface (shell/Processor.h), and never
// reaches into the processor's members.
//
// Errors travel as one line of text (no newline) back to main, which prints it and exits 2.

#include "shell/Processor.h"
#include "params/ParamTable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cli {

// ---- Options ---------------------------------------------------------------------------------

struct SlotFile
{
  int slot = 0;     // 1..6
  std::string path; // absolute; empty is a cancelled dialog
  std::string given; // as typed, for messages
};

struct ParamSet
{
  int index = -1;
  double value = 0.0;
  std::string name; // as typed, for messages
  std::string text; // the value as typed: a unit may need the host rate (samples of delay)
};
// The value of set at the host rate, held to the parameter's range; a value outside it is
// clamped with a warning that says to what.
double SetValueAtRate(const ParamSet& set, double rate);

enum class OutputFormat { Float32, Float64, Pcm16, Pcm24 };

// What render and editor --screenshot apply to a fresh processor, in this order.
struct HostOptions
{
  std::string statePath; // empty: none
  std::vector<SlotFile> irs;
  std::vector<ParamSet> sets;
  // A slot file the state names that is missing or does not load: a warning, not an error.
  bool allowMissingIR = false;
  // The warning was given already, for the same options on another processor.
  bool warned = false;
};

struct RenderOptions
{
  std::string input;
  std::string output;
  HostOptions host;
  int rate = 0;         // 0: the input's rate
  int64_t tail = -1;    // -1: long enough for every slot to ring out
  int buffer = 512;
  std::string saveState; // empty: none
  OutputFormat format = OutputFormat::Float32;
  bool progress = false; // forced on; a terminal on stderr turns it on anyway
};

struct ScreenshotOptions
{
  std::string png;
  HostOptions host;
};

// The value of the option in argv[*i]: the text after its '=', else the next word, which *i
// then moves to; "--NAME needs a value" when there is none.
bool OptionValue(int argc, char** argv, int* i, std::string* value, std::string* error);

// argv holds the words after the sub-command.
bool ParseRenderOptions(int argc, char** argv, RenderOptions* options, std::string* error);
bool ParseScreenshotOptions(int argc, char** argv, ScreenshotOptions* options, std::string* error);

// The host rates accepted from --rate or an input file are the processor's (kMinRate, kMaxRate).

// ---- Paths and files -------------------------------------------------------------------------

// PATH made absolute against the working folder; "." components and doubled separators dropped.
std::string AbsolutePath(const std::string& path);
// Both names reach the same file (device and inode), or, when either does not exist yet, the
// same absolute path.
bool SameFile(const std::string& a, const std::string& b);
bool IsReadableFile(const std::string& path, std::string* error);
bool ReadWholeFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>* bytes,
                   std::string* error);
// Control characters and backslashes as C escapes, so a message or a listing line stays one line.
std::string Escaped(const std::string& text);
// Where writing path lands: path, or the end of its chain of symbolic links. Refuses (why says
// it, after the name) a folder, a device, FIFO or socket, and a file the user may not write.
bool WritableTarget(const std::string& path, std::string* target, std::string* why);

// A file a command reads or writes, and what a message calls it ("INPUT", "OUTPUT",
// "the IR file of slot 2"). isState marks the --state file and --save-state, which may be one.
struct NamedFile
{
  std::string path;
  std::string what;
  bool isState = false;
};
// What a command reads: input (none when empty), the --state file, the --ir files and every file
// the processor's slots hold now.
std::vector<NamedFile> FilesRead(Processor* plug, const HostOptions& host, const std::string& input);
// Every name a command writes is writable (WritableTarget) and none is a file it reads, nor
// another one it writes. Serves every sub-command that writes.
bool CheckWriteTargets(const std::vector<NamedFile>& writes, const std::vector<NamedFile>& reads,
                       std::string* error);

// A file written as an unnamed temporary file in its target's folder (O_TMPFILE), or where the
// file system lacks those under a hidden name beside the target, and put in place only by
// Commit. Until then a signal, an error or the destructor removes it. Create writes through a
// symbolic link to its target and refuses what WritableTarget refuses.
class TempFile
{
public:
  TempFile() = default;
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  bool Create(const std::string& target, std::string* error);
  int Fd() const { return mFd; }
  // A name that opens the file being written (a /proc/self/fd name while it has none of its own).
  const std::string& Path() const { return mProcPath.empty() ? mTemp : mProcPath; }
  bool Write(const std::vector<uint8_t>& bytes, std::string* error);
  bool Commit(std::string* error);
  void Discard();

private:
  std::string mTarget;
  std::string mTemp;     // the hidden name, while the file has one
  std::string mProcPath; // the unnamed file
  int mFd = -1;
  int mSlot = -1; // in the interrupt handler's list
};

// ---- State files -----------------------------------------------------------------------------

// The first parameter block of a state chunk as a host sees it: six slot paths, then the other
// parameters' values by index. whole is false when a field could not be read.
struct ChunkView
{
  std::string paths[kNumSlots];
  double values[kNumParams] = {}; // indices kNumSlots and up
  bool whole = false;
};
ChunkView ReadChunk(const std::vector<uint8_t>& bytes);

bool IsAupresetName(const std::string& path);
// Restores FILE into plug: a .aupreset through the class-info dictionary, anything else as a raw
// chunk. A refused state gives the reason, after what (the option or command that named FILE).
// A preset is held to bounds before it is parsed (size, nesting, reused binary objects).
// restored, when given, receives the chunk that was restored.
bool RestoreStateFile(Processor* plug, const std::string& path, const std::string& what,
                      std::string* error, ChunkView* restored = nullptr);
// The slots whose file a restored chunk names but that plug, which restored it, could not load,
// with the processor's own status of the file (Missing, NotRegularFile or DoesNotLoad).
struct MissingSlot
{
  int slot = 0; // 1..6
  std::string path;
  FileStatus status = FileStatus::DoesNotLoad;
  std::string reason; // for DoesNotLoad: the reader's reason, when it gave one
};
// The status in a listing's words: "missing", "not a regular file", "does not load".
const char* StatusWords(FileStatus status);
// What is wrong with the file, after its name: "is missing", "is not a regular file", "does not
// load: REASON".
std::string WhatIsWrong(const MissingSlot& slot);
std::vector<MissingSlot> UnloadedSlotFiles(Processor* plug, const ChunkView& restored);
// The state plug would save, in the file format FILE's name asks for.
bool SaveStateBytes(Processor* plug, const std::string& path, std::vector<uint8_t>* bytes,
                    std::string* error);

// ---- The host session ------------------------------------------------------------------------

// A fresh processor activated at rate for host buffers of at most maxBuffer frames (0: not
// said), and initialised, as a host does.
std::unique_ptr<Processor> OpenProcessor(int rate, int maxBuffer = 0);
// Steps 3 to 5 of a render: state, IR files, parameter sets.
bool ApplyHostOptions(Processor* plug, const HostOptions& options, std::string* error);
// The six slot paths the processor would save now.
std::vector<std::string> SlotPaths(Processor* plug);

// ---- What the settings tell ----------------------------------------------------------------

// The slots (0..5) a render hears: the global switch on, Output above 0, the slot on with a file,
// not silenced by another's solo, its volume above 0.
std::vector<int> HeardSlots(Processor* plug);
// Why no slot can sound with the global switch on; empty when one can (or the switch is off, and
// the input passes).
std::string WhyNothingSounds(Processor* plug);
// A warning for each slot whose IR file is longer than the engine keeps of it.
void WarnLongIRs(Processor* plug);

// ---- Sub-commands ----------------------------------------------------------------------------

int RunRender(int argc, char** argv);
int RunStateShow(int argc, char** argv);
int RunScreenshot(int argc, char** argv);
int RunPlot(int argc, char** argv);
// vorlane lv2-preset STATE OUT.preset.lv2 [--name NAME]
int RunLv2Preset(int argc, char** argv);
int RunAudition(int argc, char** argv);
int RunAlign(int argc, char** argv);

// The usage of every sub-command on stdout (full: with --help and --version); the one line that
// names them all, for bad usage; one sub-command's usage and options on stdout (false for an
// unknown name).
void PrintUsage(bool full);
std::string ShortUsage();
bool PrintCommandHelp(const char* name);
// "usage: " and one sub-command's whole usage on one line, for a parse error.
std::string CommandUsage(const char* name);

// Prints "vorlane: message" on stderr, on a line of its own, and gives the exit status 2.
int Fail(const std::string& message);
// "vorlane: warning: message" on stderr, on a line of its own, once the command has succeeded
// (PrintWarnings); a command that fails drops them (Fail).
void Warn(const std::string& message);
void PrintWarnings();
void DropWarnings();
// Set while a progress bar holds the last line of stderr without its newline.
extern bool gProgressLineOpen;

} // namespace cli
