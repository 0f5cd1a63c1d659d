// SPDX-License-Identifier: GPL-3.0-or-later
// Command-line words into options. Everything is checked here, before a processor exists, so
// that a typing mistake costs nothing and leaves no file behind.

#include "cli/Cli.h"

#include "params/ParamUnits.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace cli {
namespace {

// Turns command-line words into RenderOptions or ScreenshotOptions, stopping at the first bad word
// with false and a message in error. Both parse loops read a word with Words::Next, offer an
// option to ParseHostOption, and handle it themselves if it was not taken. Words::Value then
// fetches the option's value, so it has to follow Next directly. A --set value is parsed twice:
// once during parsing to reject bad text, and again in SetValueAtRate when the real sample rate is
// known.
bool ParseInt(const std::string& text, int64_t lo, int64_t hi, int64_t* value)
{
  // strtoll skips leading blanks and reads an empty string as 0 with end on the terminator, so
  // both would pass the test below.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
    return false;
  // strtoll sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would reject a good number.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  // "480x" stops with end on the x and fails. The errno test matters when hi is the largest
  // int64_t, as for --tail, because v > hi cannot be true there.
  if (errno != 0 || *end != '\0' || v < lo || v > hi)
    return false;
  *value = v;
  return true;
}

// Walks the words: "--name value", "--name=value" and plain words.
class Words
{
public:
  Words(int argc, char** argv) : mArgc(argc), mArgv(argv) {}

  // Next reads argv without a bounds check, so callers test this first.
  bool Done() const { return mPos >= mArgc; }
  // The next word; for an option, its name and an inline value after '='.
  void Next(std::string* word, bool* isOption, std::string* inlineValue, bool* hasInline)
  {
    *word = mArgv[mPos++];
    *hasInline = false;
    *isOption = word->size() > 2 && word->compare(0, 2, "--") == 0;
    // "-", "--" and "-x" are not options; they come out as plain words.
    if (*isOption)
    {
      // The first '=' ends the name, so "--set=A=1" gives the option --set with the inline value
      // "A=1".
      const size_t eq = word->find('=');
      if (eq != std::string::npos)
      {
        *inlineValue = word->substr(eq + 1);
        *hasInline = true;
        // Cut only after the value is copied out, since both live in the same string.
        word->resize(eq);
      }
    }
  }
  // The value of the option just read by Next.
  bool Value(std::string* value, std::string* error)
  {
    // Next has already moved past the option, while OptionValue wants the option's own index. For
    // an option at 2, mPos is 3 and i starts at 2; an inline value leaves mPos at 3, a separate
    // word makes it 4.
    int i = mPos - 1;
    const bool ok = OptionValue(mArgc, mArgv, &i, value, error);
    mPos = i + 1;
    return ok;
  }

private:
  int mArgc;
  char** mArgv;
  int mPos = 0;
};

bool ParseIr(const std::string& text, SlotFile* ir, std::string* error)
{
  // The first '=' splits here, so a path may itself contain one.
  const size_t eq = text.find('=');
  int64_t slot = 0;
  if (eq == std::string::npos || !ParseInt(text.substr(0, eq), 1, kNumSlots, &slot))
  {
    *error = "--ir takes N=PATH with a slot N from 1 to 6, not '" + text + "'";
    return false;
  }
  ir->slot = static_cast<int>(slot);
  ir->given = text.substr(eq + 1);
  // "3=" is accepted and leaves both given and path empty.
  ir->path = ir->given.empty() ? std::string() : AbsolutePath(ir->given);
  return true;
}

bool ParseSet(const std::string& text, ParamSet* set, std::string* error)
{
  // The last '=' splits, so "A=B=1" means the name "A=B" and the value "1".
  const size_t eq = text.rfind('=');
  if (eq == std::string::npos || eq == 0)
  {
    *error = "--set takes NAME=VALUE, not '" + text + "'";
    return false;
  }
  set->name = text.substr(0, eq);
  set->index = FindParam(set->name.c_str());
  if (set->index < 0)
  {
    *error = "--set: unknown parameter '" + set->name + "' (vorlane params lists them)";
    return false;
  }
  // The text is kept beside the value because SetValueAtRate parses it again.
  set->text = text.substr(eq + 1);
  std::string expected;
  // Checked at the usual rate here; applied at the host's (SetValueAtRate).
  if (!ParseUnitText(set->index, set->text, 44100.0, &set->value, &expected))
  {
    *error = "--set " + set->name + ": '" + set->text + "' is not a number nor " + expected;
    return false;
  }
  return true;
}

} // namespace

double SetValueAtRate(const ParamSet& set, double rate)
{
  double value = set.value;
  // ParseSet has already accepted this text, so the result and the message are ignored; value
  // starts as the one found at 44100 Hz.
  std::string unused;
  ParseUnitText(set.index, set.text, rate, &value, &unused);
  const ParamSpec& entry = GetParamSpec(set.index);
  const double held = std::clamp(value, entry.min, entry.max);
  // An out-of-range value is no error: with limits 0 and 1, 1.5 gives a warning and becomes 1.
  if (held != value)
    Warn("--set " + set.name + "=" + set.text + " is outside " + UnitRangeText(set.index, false) +
         " .. " + UnitRangeText(set.index, true) + "; set to " + UnitText(set.index, held));
  return held;
}

namespace {

// The options render and editor --screenshot share. Returns false with error set when the word
// is one of them but is malformed; *taken tells whether it was one of them.
bool ParseHostOption(const std::string& option, Words& words, bool hasInline, HostOptions* host,
                     bool* taken, std::string* error)
{
  *taken = true;
  std::string value;
  if (option == "--state")
  {
    if (!words.Value(&value, error))
      return false;
    // An empty statePath can stand for "not given yet" because the next check keeps empty names
    // out.
    if (!host->statePath.empty())
    {
      *error = "--state may be given only once";
      return false;
    }
    if (value.empty())
    {
      *error = "--state needs a file name";
      return false;
    }
    host->statePath = value;
    return true;
  }
  if (option == "--ir")
  {
    SlotFile ir;
    if (!words.Value(&value, error) || !ParseIr(value, &ir, error))
      return false;
    // Repeats are kept in command-line order; two entries for the same slot are not refused here.
    host->irs.push_back(ir);
    return true;
  }
  if (option == "--allow-missing-ir")
  {
    // Next has stripped the "=..." from the word, so without this test "--allow-missing-ir=no"
    // would switch it on.
    if (hasInline)
    {
      *error = "--allow-missing-ir takes no value";
      return false;
    }
    host->allowMissingIR = true;
    return true;
  }
  if (option == "--set")
  {
    ParamSet set;
    if (!words.Value(&value, error) || !ParseSet(value, &set, error))
      return false;
    host->sets.push_back(set);
    return true;
  }
  *taken = false;
  // True with *taken false means "not mine", so callers check for failure first and *taken second.
  return true;
}

// The match is exact, case included, and *format is untouched on failure.
bool ParseFormat(const std::string& text, OutputFormat* format)
{
  static const struct { const char* name; OutputFormat format; } kFormats[] = {
    {"float32", OutputFormat::Float32}, {"float64", OutputFormat::Float64},
    {"pcm16", OutputFormat::Pcm16}, {"pcm24", OutputFormat::Pcm24}};
  for (const auto& f : kFormats)
    if (text == f.name)
    {
      *format = f.format;
      return true;
    }
  return false;
}

} // namespace

// Shared by Words::Value and the plot parser. *i moves only when the value is the following word,
// which is taken whatever it looks like, so "--tail -5" reaches the range check. "--rate="
// succeeds with an empty value, left for the caller to judge.
bool OptionValue(int argc, char** argv, int* i, std::string* value, std::string* error)
{
  const std::string word = argv[*i];
  const size_t eq = word.find('=');
  if (eq != std::string::npos)
  {
    *value = word.substr(eq + 1);
    return true;
  }
  if (*i + 1 >= argc)
  {
    *error = word + " needs a value";
    return false;
  }
  *value = argv[++*i];
  return true;
}

bool ParseRenderOptions(int argc, char** argv, RenderOptions* options, std::string* error)
{
  Words words(argc, argv);
  std::vector<std::string> positional;
  while (!words.Done())
  {
    std::string word, inlineValue, value;
    bool isOption = false, hasInline = false;
    words.Next(&word, &isOption, &inlineValue, &hasInline);
    if (!isOption)
    {
      // File names may stand anywhere among the options; only their own order counts.
      positional.push_back(word);
      continue;
    }
    bool taken = false;
    if (!ParseHostOption(word, words, hasInline, &options->host, &taken, error))
      return false;
    if (taken)
      continue;

    if (word == "--progress")
    {
      if (hasInline)
      {
        *error = "--progress takes no value";
        return false;
      }
      options->progress = true;
      continue;
    }
    // Tested before the value is fetched, so an unknown last word is reported as unknown, not as
    // lacking a value. It also means the final else below can only be --format.
    if (word != "--rate" && word != "--tail" && word != "--buffer" && word != "--save-state" &&
        word != "--format")
    {
      *error = "render: unknown option " + word;
      return false;
    }
    if (!words.Value(&value, error))
      return false;
    int64_t n = 0;
    if (word == "--rate")
    {
      if (!ParseInt(value, kMinRate, kMaxRate, &n))
      {
        *error = "--rate takes a whole number of Hz from " + std::to_string(kMinRate) + " to " +
                 std::to_string(kMaxRate) + ", not '" + value + "'";
        return false;
      }
      options->rate = static_cast<int>(n);
    }
    else if (word == "--tail")
    {
      if (!ParseInt(value, 0, std::numeric_limits<int64_t>::max(), &n))
      {
        *error = "--tail takes a number of frames, 0 or more, not '" + value + "'";
        return false;
      }
      options->tail = n;
    }
    else if (word == "--buffer")
    {
      if (!ParseInt(value, 1, 1 << 20, &n))
      {
        *error = "--buffer takes a number of frames from 1 to 1048576, not '" + value + "'";
        return false;
      }
      options->buffer = static_cast<int>(n);
    }
    else if (word == "--save-state")
    {
      if (value.empty())
      {
        *error = "--save-state needs a file name";
        return false;
      }
      options->saveState = value;
    }
    else if (!ParseFormat(value, &options->format))
    {
      *error = "--format takes float32, float64, pcm16 or pcm24, not '" + value + "'";
      return false;
    }
  }
  if (positional.size() != 2)
  {
    *error = CommandUsage("render");
    return false;
  }
  options->input = positional[0];
  options->output = positional[1];
  // An empty argument counts as a plain word, so it passes the count above and is caught here.
  if (options->input.empty() || options->output.empty())
  {
    *error = "render: INPUT and OUTPUT must be file names";
    return false;
  }
  return true;
}

bool ParseScreenshotOptions(int argc, char** argv, ScreenshotOptions* options, std::string* error)
{
  Words words(argc, argv);
  while (!words.Done())
  {
    std::string word, inlineValue, value;
    bool isOption = false, hasInline = false;
    words.Next(&word, &isOption, &inlineValue, &hasInline);
    bool taken = false;
    if (isOption &&
        !ParseHostOption(word, words, hasInline, &options->host, &taken, error))
      return false;
    // A plain word leaves taken false and falls through to the "unexpected" error, since this
    // command accepts options only.
    if (taken)
      continue;
    if (isOption && word == "--screenshot")
    {
      if (!words.Value(&value, error))
        return false;
      options->png = value;
      continue;
    }
    *error = "editor: unexpected '" + word + "'";
    return false;
  }
  // Catches both a missing --screenshot and one with an empty value.
  if (options->png.empty())
  {
    *error = CommandUsage("editor");
    return false;
  }
  return true;
}

} // namespace cli
