// SPDX-License-Identifier: GPL-3.0-or-later
// vorlane: the command-line host. Every sub-command exits 0 on success and 2 with one line on
// stderr for bad usage or input.

#include "cli/Cli.h"
#include "params/ParamTable.h"

#include <cstdio>
#include <cstring>

namespace {

const char kUsage[] =
  "usage: vorlane params\n"
  "       vorlane render INPUT OUTPUT [--rate HZ] [--state FILE] [--ir N=PATH]...\n"
  "                      [--set NAME=VALUE]... [--tail FRAMES] [--buffer FRAMES]\n"
  "                      [--save-state FILE] [--format float32|float64|pcm16|pcm24] [--progress]\n"
  "                      [--allow-missing-ir]\n"
  "       vorlane state show FILE\n"
  "       vorlane editor --screenshot OUT.png [--state FILE] [--ir N=PATH]... [--set NAME=VALUE]...\n"
  "                      [--allow-missing-ir]\n"
  "       vorlane plot OUT.png [--state FILE] [--ir N=PATH]... [--set NAME=VALUE]... [--rate HZ]\n"
  "                    [--what response|ir|both] [--size WxH] [--csv OUT.csv]\n"
  "                    [--save-state FILE] [--allow-missing-ir]\n"
  "       vorlane lv2-preset STATE OUT.preset.lv2 [--name NAME]\n"
  "       vorlane audition INPUT OUTPUT (FOLDER | IR...) [render's options] [--slot N]\n"
  "                        [--gap SECONDS] [--match-loudness] [--csv LIST.csv] [--plot SHEET.png]\n"
  "       vorlane align REFERENCE.wav OTHER.wav [--rate HZ] [--state FILE] [--save-state FILE]\n"
  "                     [--slots A,B]\n";

int Usage()
{
  return cli::Fail("usage: vorlane params | render INPUT OUTPUT [options] | state show FILE | "
                   "editor --screenshot OUT.png [options] | plot OUT.png [options] "
                   "(vorlane --help for more)");
}

int RunParams()
{
  for (int i = 0; i < kNumParams; ++i)
  {
    const ParamSpec& s = GetParamSpec(i);
    std::printf("%d\t%s\t%s\t%s\t%g\t%g\t%g\t%g\n", i, s.identifier, s.hostName,
                ParamKindName(s.kind), s.min, s.max, s.defaultValue, s.step);
  }
  return 0;
}

} // namespace

bool cli::gProgressLineOpen = false;

int cli::Fail(const std::string& message)
{
  std::fflush(stdout);
  if (gProgressLineOpen)
    std::fputc('\n', stderr);
  gProgressLineOpen = false;
  // A name holding a newline must not split the message.
  std::fprintf(stderr, "vorlane: %s\n", cli::Escaped(message).c_str());
  return 2;
}

int main(int argc, char** argv)
{
  if (argc < 2)
    return Usage();
  const char* command = argv[1];
  if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "help") == 0)
  {
    std::fputs(kUsage, stdout);
    return 0;
  }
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
