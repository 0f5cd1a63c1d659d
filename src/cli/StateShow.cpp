// SPDX-License-Identifier: GPL-3.0-or-later
// vorlane state show: a state file restored into a fresh processor and printed as that processor
// would save it, so what is shown is what a host would get back, not the file's bytes.

#include "cli/Cli.h"

#include <cstdio>
#include <cstring>

namespace cli {

int RunStateShow(int argc, char** argv)
{
  if (argc != 1 || std::strncmp(argv[0], "--", 2) == 0)
    return Fail("usage: vorlane state show FILE");
  const std::string path = argv[0];

  std::unique_ptr<IPlugAU> plug = OpenProcessor(44100);
  if (!plug)
    return Fail("the processor could not be created");
  std::string error;
  if (!RestoreStateFile(plug.get(), path, "state show", &error))
    return Fail(error);

  ByteChunk chunk;
  plug->HostGetState(&chunk);
  const ChunkView view = ReadChunk(chunk.Bytes());
  for (int i = 0; i < kNumParams; ++i)
  {
    const ParamSpec& entry = GetParamSpec(i);
    if (i < kNumSlots)
      std::printf("%d\t%s\t%s\n", i, entry.hostName, view.paths[i].c_str());
    else
      std::printf("%d\t%s\t%g\n", i, entry.hostName, view.values[i]);
  }
  return 0;
}

} // namespace cli
