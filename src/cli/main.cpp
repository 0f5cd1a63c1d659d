// SPDX-License-Identifier: GPL-3.0-or-later
// vorlane: the command-line host. Every sub-command exits 0 on success and 2 with one line on
// stderr for bad usage or input.

#include "cli/Cli.h"
#include "params/ParamTable.h"
#include "params/ParamUnits.h"

#include <cstdio>
#include <cstring>

namespace {

int Usage()
{
  return cli::Fail(cli::ShortUsage());
}

// What the listing's unit column says: the suffix --set takes, or the words.
const char* UnitName(int param)
{
  const ParamUnit& unit = GetParamUnit(param);
  switch (unit.kind)
  {
    case UnitKind::PanPercent: return "%L/%R";
    case UnitKind::Milliseconds: return "ms/smp";
    case UnitKind::Label:
      return param == kLatency ? "smp" : param >= kPhase1 && param < kPhase1 + kNumSlots
                                             ? "NORM/INV" : "LEFT/RIGHT";
    case UnitKind::Toggle: return "off/on";
    default: return unit.symbol;
  }
}

// The parameter's own columns first, as scripts read them; then the unit --set also takes and
// its range in it. The header starts with '#', which table readers skip.
int RunParams()
{
  std::printf("#index\tidentifier\thost name\tkind\tmin\tmax\tdefault\tstep\tunit\t"
              "unit min\tunit max\n");
  for (int i = 0; i < kNumParams; ++i)
  {
    const ParamSpec& s = GetParamSpec(i);
    std::printf("%d\t%s\t%s\t%s\t%g\t%g\t%g\t%g\t%s\t%s\t%s\n", i, s.identifier, s.hostName,
                ParamKindName(s.kind), s.min, s.max, s.defaultValue, s.step, UnitName(i),
                UnitRangeText(i, false).c_str(), UnitRangeText(i, true).c_str());
  }
  return 0;
}

} // namespace

bool cli::gProgressLineOpen = false;

int cli::Fail(const std::string& message)
{
  cli::DropWarnings();
  std::fflush(stdout);
  if (gProgressLineOpen)
    std::fputc('\n', stderr);
  gProgressLineOpen = false;
  // A name holding a newline must not split the message.
  std::fprintf(stderr, "vorlane: %s\n", cli::Escaped(message).c_str());
  return 2;
}

namespace {

int Run(int argc, char** argv)
{
  if (argc < 2)
    return Usage();
  const char* command = argv[1];
  if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0 ||
      std::strcmp(command, "help") == 0)
  {
    if (argc >= 3 && cli::PrintCommandHelp(argv[2]))
      return 0;
    cli::PrintUsage(true);
    return 0;
  }
  if (std::strcmp(command, "--version") == 0)
  {
    std::printf("vorlane %s\n", VORLANE_VERSION);
    return 0;
  }
  // SUBCOMMAND --help, wherever the word stands after it.
  for (int i = 2; i < argc; ++i)
    if ((std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) &&
        cli::PrintCommandHelp(command))
      return 0;
  if (std::strcmp(command, "params") == 0 && argc == 2)
    return RunParams();
  if (std::strcmp(command, "render") == 0)
    return cli::RunRender(argc - 2, argv + 2);
  if (std::strcmp(command, "state") == 0 && argc >= 3 && std::strcmp(argv[2], "show") == 0)
    return cli::RunStateShow(argc - 3, argv + 3);
  if (std::strcmp(command, "editor") == 0)
    return cli::RunScreenshot(argc - 2, argv + 2);
  if (std::strcmp(command, "plot") == 0)
    return cli::RunPlot(argc - 2, argv + 2);
  if (std::strcmp(command, "lv2-preset") == 0)
    return cli::RunLv2Preset(argc - 2, argv + 2);
  if (std::strcmp(command, "audition") == 0)
    return cli::RunAudition(argc - 2, argv + 2);
  if (std::strcmp(command, "align") == 0)
    return cli::RunAlign(argc - 2, argv + 2);
  return Usage();
}

} // namespace

int main(int argc, char** argv)
{
  const int status = Run(argc, argv);
  if (status == 0)
    cli::PrintWarnings();
  return status;
}
