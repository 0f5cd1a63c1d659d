// SPDX-License-Identifier: GPL-3.0-or-later
// What `vorlane --help` and `vorlane SUBCOMMAND --help` print: each sub-command's usage and what
// its options take.

#include "cli/Cli.h"

#include <cstdio>
#include <cstring>

namespace cli {
namespace {

// What every sub-command that sets parameters says of --set.
const char kSetHelp[] =
  "  --set NAME=VALUE   a parameter by host name or identifier, in any case (vorlane params\n"
  "                     lists them): its own value (\"Volume 1=0.25\") or the editor's units:\n"
  "                     \"HPF 1=300Hz\", \"LPF 2=4.5kHz\", \"HPF 3=OFF\", \"Delay 2=1.5ms\",\n"
  "                     \"Delay 2=66smp\", \"Volume 1=-6dB\", \"Output=0dB\", \"PAN 1=30%L\",\n"
  "                     \"PAN 2=C\", \"Phase 1=INV\", \"Channel 2=RIGHT\", \"Latency=256\",\n"
  "                     \"Bypass 1=on\"; a value outside the range is clamped with a warning\n";

// Printed between a sub-command's own details and kSetHelp, so the three read as one option list.
// Option names start at column 2 and descriptions at column 21, as in the details texts, and the
// last line ends in a newline because kSetHelp follows directly.
const char kHostHelp[] =
  "  --state FILE       restore a state: a raw chunk or an .aupreset\n"
  "  --ir N=PATH        load PATH into slot N (1..6) as its file dialog would; N= cancels\n"
  "  --allow-missing-ir a slot whose file the state names but that is missing or does not load\n"
  "                     stays off, with a warning\n";

// One row per sub-command, read by all four functions below. The texts differ in how they end:
// usage has no final newline, since each printer adds its own, while details must end in one,
// since nothing is added after it.
struct Command
{
  // Compared whole and case-sensitively, so it is the first word only: "state" finds the row whose
  // usage reads "vorlane state show FILE".
  const char* name;
  // Held without the "usage: " prefix, which the callers add. A continuation line is indented by
  // those 7 columns plus the command's own width: for "vorlane render " that is 7 + 15 = 22
  // spaces.
  const char* usage;
  const char* details; // printed after the usage by --help
  // True only where --ir and --set are both accepted. align takes --state but neither of those, so
  // it stays false and describes --state in its own details.
  bool sets;           // takes the host options and --set
};

// Row order is the order in which PrintUsage and ShortUsage list the sub-commands. Defaults and
// ranges are plain text here, so a changed default has to be edited by hand.
const Command kCommands[] = {
  {"params", "vorlane params",
   "Lists the parameters, one per line, tab-separated after a header line: index, identifier,\n"
   "host name, kind, min, max, default and step in the parameter's own values, then the unit\n"
   "--set also takes and the lowest and highest value in it.\n",
   false},
  {"render",
   "vorlane render INPUT OUTPUT [--rate HZ] [--state FILE] [--ir N=PATH]...\n"
   "                      [--set NAME=VALUE]... [--tail FRAMES] [--buffer FRAMES]\n"
   "                      [--save-state FILE] [--format float32|float64|pcm16|pcm24] [--progress]\n"
   "                      [--allow-missing-ir]",
   "Runs INPUT through the effect as a host would and writes a stereo WAV.\n"
   "  --rate HZ          the host rate (default: INPUT's)\n"
   "  --tail FRAMES      silence rendered after INPUT (default: enough for every slot to ring out)\n"
   "  --buffer FRAMES    host buffer length (default 512)\n"
   "  --save-state FILE  the state after the render (.aupreset or a raw chunk)\n"
   "  --format F         float32 (default), float64, pcm16 or pcm24\n"
   "  --progress         a progress bar on stderr (on when stderr is a terminal)\n",
   true},
  {"state", "vorlane state show FILE",
   "Prints a state (raw chunk or .aupreset): the six slot files, then every other parameter.\n",
   false},
  {"editor",
   "vorlane editor --screenshot OUT.png [--state FILE] [--ir N=PATH]... [--set NAME=VALUE]...\n"
   "                      [--allow-missing-ir]",
   "Draws the 850 x 520 editor once, after the options, into an RGBA PNG.\n", true},
  {"plot",
   "vorlane plot OUT.png [--state FILE] [--ir N=PATH]... [--set NAME=VALUE]... [--rate HZ]\n"
   "                    [--what response|ir|both] [--size WxH] [--csv OUT.csv]\n"
   "                    [--save-state FILE] [--allow-missing-ir]",
   "Draws the magnitude response of each slot heard and of the mix, and/or the IRs as loaded.\n"
   "  --what W           response (default), ir or both\n"
   "  --size WxH         the picture's size in pixels (default 1200x700)\n"
   "  --csv OUT.csv      the plotted curves as numbers\n",
   true},
  {"lv2-preset", "vorlane lv2-preset STATE OUT.preset.lv2 [--name NAME]",
   "Writes a state (raw chunk or .aupreset) as an LV2 preset bundle; OUT must not exist yet.\n"
   "  --name NAME        the preset's label (default: OUT's name)\n",
   false},
  {"audition",
   "vorlane audition INPUT OUTPUT (FOLDER | IR...) [render's options] [--slot N]\n"
   "                        [--gap SECONDS] [--match-loudness] [--csv LIST.csv] [--plot SHEET.png]",
   "Renders INPUT once per IR (a folder's WAV files in listing order) in slot N, each part as\n"
   "render writes it, joined with silence into OUTPUT. Takes render's options but --tail and\n"
   "--save-state.\n"
   "  --slot N           the slot the IRs go in (default 1)\n"
   "  --gap SECONDS      silence between parts (default 1)\n"
   "  --match-loudness   each part at the integrated loudness (EBU R128) of the first\n"
   "  --csv LIST.csv     index, file, start, length, loudness, peak and gain of every part\n"
   "  --plot SHEET.png   every IR's response in that slot on one sheet\n",
   true},
  {"align",
   "vorlane align REFERENCE.wav OTHER.wav [--rate HZ] [--state FILE] [--save-state FILE]\n"
   "                     [--slots A,B]",
   "Prints the lag of OTHER against REFERENCE as slots hold them (samples, ms), whether OTHER\n"
   "matches better inverted, and the --set lines that line the pair up.\n"
   "  --rate HZ          the host rate (default 44100)\n"
   "  --state FILE       the state the pair goes into\n"
   "  --save-state FILE  that state with the pair loaded and aligned\n"
   "  --slots A,B        the pair's slots (default 1,2)\n",
   false},
};

} // namespace

void PrintUsage(bool full)
{
  // Only the first row gets the word; later rows get seven spaces, the same width, so every
  // "vorlane" lines up.
  const char* lead = "usage: ";
  for (const Command& c : kCommands)
  {
    std::printf("%s%s\n", lead, c.usage);
    lead = "       ";
  }
  // These two forms belong to no single row of the table.
  if (full)
    std::printf("       vorlane SUBCOMMAND --help\n       vorlane --version\n");
}

// Built from the table, so a new row shows up here without further edits.
std::string ShortUsage()
{
  std::string names;
  // The separator goes before every name but the first, giving "params | render | state" with none
  // left over at either end.
  for (const Command& c : kCommands)
    names += std::string(names.empty() ? "" : " | ") + c.name;
  return "usage: vorlane " + names + " [ARGS] (vorlane SUBCOMMAND --help for more)";
}

// Returns the text instead of printing it, so that a caller can hand it to Fail, as RunStateShow
// does.
std::string CommandUsage(const char* name)
{
  for (const Command& c : kCommands)
    if (std::strcmp(c.name, name) == 0)
    {
      // --help breaks a long usage over indented lines; an error stays on one.
      std::string line = "usage: ";
      for (const char* p = c.usage; *p != '\0'; ++p)
        if (*p == '\n')
        {
          // Looks one character ahead and stops on the last space, leaving the loop's own ++p to
          // step onto the next word. At the end of the text p[1] is the terminator, which ends the
          // run too.
          while (p[1] == ' ')
            ++p;
          // Stands in for the newline and its whole indentation; without it the options on either
          // side would run together.
          line += ' ';
        }
        else
          line += *p;
      return line;
    }
  // An unknown name still gets a usable answer: the list of all sub-commands.
  return ShortUsage();
}

// Returns false, with nothing printed, when no row has that name, so the caller can still choose
// its own message.
bool PrintCommandHelp(const char* name)
{
  for (const Command& c : kCommands)
    if (std::strcmp(c.name, name) == 0)
    {
      std::printf("usage: %s\n\n%s", c.usage, c.details);
      // Both texts go through %s because kSetHelp contains "30%L", which printf would take for a
      // conversion if it were the format string.
      if (c.sets)
        std::printf("%s%s", kHostHelp, kSetHelp);
      return true;
    }
  return false;
}

} // namespace cli
