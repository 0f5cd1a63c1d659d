// SPDX-License-Identifier: GPL-3.0-or-later
// vorlane align: how far apart two IRs sound once slots hold them, and the Delay and Phase
// settings that line them up, as `--set` lines or written into a state.

#include "cli/Cli.h"

#include "irfiles/Align.h"
#include "params/PairAlignment.h"
#include "params/Texts.h"

#include <cstdio>
#include <cstdlib>

namespace cli {
namespace {

// Measures the lag and polarity between two IR files and turns them into Delay and Phase settings
// for two slots. Parsing fills one options struct, which the command then follows: it checks the
// files, loads any given state into a processor, measures the pair at the length that processor
// keeps, and prints the settings. The state must be applied before measuring, because the Latency
// it sets decides that length. With a save target, the same processor then takes both IRs and the
// settings, and its state is written out.
constexpr int kDefaultRate = 44100; // as plot's

struct AlignOptions
{
  // Absolute once parsing succeeds.
  std::string reference, other;
  int rate = kDefaultRate;
  std::string state;     // empty: none
  std::string saveState; // empty: none
  // Slot numbers from 1 to 6, never equal; parameter offsets subtract 1 from them.
  int first = 1, second = 2;
};

// Options and file names may come in any order. On false, error is set and o may be partly filled,
// so use o only after true.
bool ParseAlignOptions(int argc, char** argv, AlignOptions* o, std::string* error)
{
  std::vector<std::string> positional;
  bool stateGiven = false, saveGiven = false, slotsGiven = false, rateGiven = false;
  for (int i = 0; i < argc; ++i)
  {
    const std::string word = argv[i];
    // A lone "-" or "--", or a word with a single dash, counts as a file name here.
    if (word.size() <= 2 || word.compare(0, 2, "--") != 0)
    {
      positional.push_back(word);
      continue;
    }
    const size_t eq = word.find('=');
    const std::string name = word.substr(0, eq);
    if (name != "--rate" && name != "--state" && name != "--save-state" && name != "--slots")
    {
      *error = "align: unknown option " + name;
      return false;
    }
    std::string value;
    if (!OptionValue(argc, argv, &i, &value, error))
      return false;
    // The name check above leaves four names, so the last branch can only be --slots. A new option
    // has to be added in both places.
    bool* given = name == "--rate" ? &rateGiven : name == "--state" ? &stateGiven
                  : name == "--save-state" ? &saveGiven : &slotsGiven;
    if (*given)
    {
      *error = name + " may be given only once";
      return false;
    }
    *given = true;
    if (name == "--rate")
    {
      char* end = nullptr;
      const long v = std::strtol(value.c_str(), &end, 10);
      // The end pointer rejects trailing text: "48000x" stops at the x and is refused.
      if (value.empty() || *end != '\0' || v < kMinRate || v > kMaxRate)
      {
        *error = "--rate takes a whole number of Hz from " + std::to_string(kMinRate) + " to " +
                 std::to_string(kMaxRate) + ", not '" + value + "'";
        return false;
      }
      o->rate = static_cast<int>(v);
    }
    else if (name == "--slots")
    {
      // The size test comes first, so the indexing below it stays in bounds. "2,5" gives slots 2
      // and 5; "3,3" and "2, 5" are refused.
      if (value.size() != 3 || value[1] != ',' || value[0] < '1' || value[0] > '6' ||
          value[2] < '1' || value[2] > '6' || value[0] == value[2])
      {
        *error = "--slots takes two different slots A,B from 1 to 6, not '" + value + "'";
        return false;
      }
      o->first = value[0] - '0';
      o->second = value[2] - '0';
    }
    else if (value.empty())
    {
      *error = name + " needs a file name";
      return false;
    }
    else
      (name == "--state" ? o->state : o->saveState) = value;
  }
  if (positional.size() != 2 || positional[0].empty() || positional[1].empty())
  {
    *error = CommandUsage("align");
    return false;
  }
  o->reference = AbsolutePath(positional[0]);
  o->other = AbsolutePath(positional[1]);
  return true;
}

std::string SetLine(int index, double value)
{
  char text[96];
  // %g keeps six significant digits, so 0.1234567 prints as 0.123457, while a saved state is given
  // the unrounded value.
  std::snprintf(text, sizeof text, "--set %s=%g", GetParamSpec(index).identifier, value);
  return text;
}

} // namespace

int RunAlign(int argc, char** argv)
{
  AlignOptions o;
  std::string error;
  if (!ParseAlignOptions(argc, argv, &o, &error))
    return Fail(error);
  const char* names[2] = {"REFERENCE", "OTHER"};
  const std::string* paths[2] = {&o.reference, &o.other};
  for (int i = 0; i < 2; ++i)
  {
    std::string why;
    if (!IsReadableFile(*paths[i], &why))
      return Fail(std::string("cannot read ") + names[i] + " " + *paths[i] + ": " + why);
  }
  std::vector<NamedFile> writes;
  if (!o.saveState.empty())
    writes.push_back({o.saveState, "--save-state", true});
  std::vector<NamedFile> reads = {{o.reference, "REFERENCE", false}, {o.other, "OTHER", false}};
  if (!o.state.empty())
    reads.push_back({o.state, "--state", true});
  if (!CheckWriteTargets(writes, reads, &error))
    return Fail(error);

  // The pair goes into its slots of a processor in the user's state, so the IRs are kept as long
  // as that state's Latency lets a slot keep them, and the saved state holds the pair.
  std::unique_ptr<Processor> plug = OpenProcessor(o.rate);
  if (!plug)
    return Fail("the processor could not be created");
  HostOptions host;
  host.statePath = o.state;
  host.allowMissingIR = true;
  if (!ApplyHostOptions(plug.get(), host, &error))
    return Fail(error);
  // A linked pair plays one file: two cannot be lined up in it.
  const int pairOfFirst = (o.first - 1) / 2;
  // Slots 1,2 give pair 0, 3,4 pair 1 and 5,6 pair 2, which is also the offset from kLink12. Slots
  // 2,3 fall in different pairs and pass. Without --save-state nothing is loaded into the slots,
  // so a link does not matter.
  if (!o.saveState.empty() && pairOfFirst == (o.second - 1) / 2 &&
      plug->Param(kLink12 + pairOfFirst) >= 0.5)
    return Fail("--slots " + std::to_string(o.first) + "," + std::to_string(o.second) +
                " are linked in --state " + o.state + " and play one file; unlink them first");
  const int fftSize = FftSizeForRate(o.rate);
  // Latency is one sample more than the block. With an FFT of 4096 and a Latency of 1025, the
  // block is 1024 and 3072 samples are left for the IR.
  const int64_t blockSize = int64_t(plug->Latency()) - 1;
  IRAlignment a;
  int failed = 0;
  if (!AlignIRFiles(o.reference, o.other, o.rate, fftSize, fftSize - blockSize, &a, &failed,
                    &error))
    return Fail(std::string(names[failed]) + " " + *paths[failed] + " does not load: " + error);

  // REFERENCE's Phase is only read; a polarity change goes to OTHER's slot alone.
  const double firstPhase = plug->Param(kPhase1 + o.first - 1);
  const PairAlignment pair = AlignPair(a.lagSamples, a.inverted, firstPhase, o.rate);
  std::printf("lag %.2f samples at %d Hz (peak at %lld), %.3f ms; OTHER %s (correlation %.3f)\n",
              a.lag, o.rate, static_cast<long long>(a.lagSamples), 1000.0 * a.lag / o.rate,
              a.lagSamples > 0 ? "sounds later" : a.lagSamples < 0 ? "sounds earlier" : "lines up",
              a.correlation);
  std::printf("OTHER matches better %s\n", a.inverted ? "inverted" : "as it is");
  if (!pair.inRange)
  {
    const std::string what = "the lag of " + std::to_string(std::llabs(a.lagSamples)) +
                             " samples is beyond the Delay range (" +
                             std::to_string(pair.longestLag) + " samples, 5 ms); not applied";
    // The measurement is already printed by now. An unreachable lag is an error only when a state
    // was to be saved; otherwise it is a warning and the command returns 0.
    if (!o.saveState.empty())
      return Fail(what + ", --save-state not written");
    Warn(what);
    return 0;
  }

  const int firstDelay = kDelay1 + o.first - 1, secondDelay = kDelay1 + o.second - 1;
  const int secondPhase = kPhase1 + o.second - 1;
  // The earlier IR's Delay first, then the other's, then the Phase when it changes.
  const bool firstWaits = pair.firstDelay > 0;
  // Both Delay lines are printed in every case, since either slot may already hold another Delay.
  std::printf("%s\n", SetLine(firstWaits ? firstDelay : secondDelay,
                              firstWaits ? pair.firstValue : pair.secondValue).c_str());
  std::printf("%s\n", SetLine(firstWaits ? secondDelay : firstDelay,
                              firstWaits ? pair.secondValue : pair.firstValue).c_str());
  if (pair.secondPhase != plug->Param(secondPhase) || a.inverted)
    std::printf("%s\n", SetLine(secondPhase, pair.secondPhase).c_str());

  if (o.saveState.empty())
    return 0;
  // Fresh options drop statePath, so this second call builds on the state already in the
  // processor.
  host = HostOptions();
  host.irs = {{o.first, o.reference, o.reference}, {o.second, o.other, o.other}};
  host.sets = {{firstDelay, pair.firstValue, "Delay", ""},
               {secondDelay, pair.secondValue, "Delay", ""},
               {secondPhase, pair.secondPhase, "Phase", ""}};
  if (!ApplyHostOptions(plug.get(), host, &error))
    return Fail(error);
  std::vector<uint8_t> bytes;
  TempFile stateFile;
  if (!SaveStateBytes(plug.get(), o.saveState, &bytes, &error))
    return Fail(error);
  // The chain stops at the first failure, so Commit runs only after all bytes are written.
  if (!stateFile.Create(o.saveState, &error) || !stateFile.Write(bytes, &error) ||
      !stateFile.Commit(&error))
    return Fail("--save-state: " + error);
  std::printf("%s: slots %d and %d aligned\n", Escaped(o.saveState).c_str(), o.first, o.second);
  return 0;
}

} // namespace cli
