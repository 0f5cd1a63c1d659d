// SPDX-License-Identifier: GPL-3.0-or-later
// vorlane: the command-line host. Every sub-command exits 0 on success and 2 with one line on
// stderr for bad usage or input.

#include "params/ParamTable.h"

#include <cstdio>
#include <cstring>

namespace {

int Usage()
{
  std::fprintf(stderr, "usage: vorlane params | render INPUT OUTPUT [options] | state show FILE | "
                       "editor --screenshot OUT.png [options]\n");
  return 2;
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

int main(int argc, char** argv)
{
  if (argc < 2)
    return Usage();
  if (std::strcmp(argv[1], "params") == 0 && argc == 2)
    return RunParams();
  return Usage();
}
