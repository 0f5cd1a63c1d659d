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
    return Fail(CommandUsage("state"));
  const std::string path = argv[0];

  std::unique_ptr<Processor> plug = OpenProcessor(44100);
  if (!plug)
    return Fail("the processor could not be created");
  std::string error;
  ChunkView restored;
  if (!RestoreStateFile(plug.get(), path, "state show", &error, &restored))
    return Fail(error);
  // A slot whose file is gone or does not load is shown with a fourth field, so a script sees it
  // and the three fields of every line keep their meaning.
  const char* marks[kNumSlots] = {};
  for (const MissingSlot& m : UnloadedSlotFiles(plug.get(), restored))
    marks[m.slot - 1] = StatusWords(m.status);

  const ChunkView view = ReadChunk(plug->SaveState());
  for (int i = 0; i < kNumParams; ++i)
  {
    const ParamSpec& entry = GetParamSpec(i);
    if (i < kNumSlots)
    {
      // A path holding a newline or a tab would break the listing into other lines and fields.
      std::printf("%d\t%s\t%s", i, entry.hostName, Escaped(view.paths[i]).c_str());
      if (marks[i] && view.paths[i] == restored.paths[i])
        std::printf("\t%s", marks[i]);
      std::printf("\n");
    }
    else
      std::printf("%d\t%s\t%g\n", i, entry.hostName, view.values[i]);
  }
  return 0;
}

} // namespace cli
