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
  "       vorlane state show FILE\n"
  "       vorlane editor --screenshot OUT.png [--state FILE] [--ir N=PATH]... [--set NAME=VALUE]...\n";

int Usage()
{
  return cli::Fail("usage: vorlane params | render INPUT OUTPUT [options] | state show FILE | "
                   "editor --screenshot OUT.png [options] (vorlane --help for more)");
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
  std::fprintf(stderr, "vorlane: %s\n", message.c_str());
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
  return Usage();
}
