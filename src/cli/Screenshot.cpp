// SPDX-License-Identifier: GPL-3.0-or-later
// vorlane editor --screenshot: the editor as a user would see it after the same steps as a
// render, drawn once into a PNG.

#include "cli/Cli.h"

#include "editor/EditorLayout.h"
#include "framework/IGraphics.h"

namespace cli {

int RunScreenshot(int argc, char** argv)
{
  ScreenshotOptions o;
  std::string error;
  if (!ParseScreenshotOptions(argc, argv, &o, &error))
    return Fail(error);

  const std::vector<NamedFile> writes = {{o.png, "--screenshot", false}};
  if (!CheckWriteTargets(writes, {}, &error))
    return Fail(error);
  std::unique_ptr<Processor> plug = OpenProcessor(44100);
  if (!plug)
    return Fail("the processor could not be created");
  if (!ApplyHostOptions(plug.get(), o.host, &error))
    return Fail(error);
  // The same check as render's: the files a restored state names count as read.
  if (!CheckWriteTargets(writes, FilesRead(plug.get(), o.host, ""), &error))
    return Fail(error);
  // The editor opens as a host opens it: after the processor holds its state.
  plug->AttachEditor(BuildEditor(plug->EditorDelegate()));
  IGraphics* gui = plug->Editor();

  gui->DrawAll();
  TempFile png;
  if (!png.Create(o.png, &error))
    return Fail("--screenshot: " + error);
  if (!gui->WritePNG(png.Path().c_str()))
    return Fail("--screenshot: cannot write " + o.png);
  if (!png.Commit(&error))
    return Fail("--screenshot: " + error);
  return 0;
}

} // namespace cli
