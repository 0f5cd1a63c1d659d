// vorlane editor --screenshot: the whole editor in one RGBA PNG, after the options a render
// would apply.

#include "cli/CliHarness.h"
#include "editor/EditorLayout.h"
#include "editor/TestPng.h"
#include "framework/IGraphics.h"
#include "shell/Vorlane.h"

#include <memory>

namespace {

uint32_t BigEndian32(const vtest::Bytes& b, size_t p)
{
  return uint32_t(b[p]) << 24 | uint32_t(b[p + 1]) << 16 | uint32_t(b[p + 2]) << 8 | uint32_t(b[p + 3]);
}

// The pixels of a PNG the tool wrote, decoded by the editor's own image loader.
std::vector<uint8_t> Pixels(const vtest::TempDir& dir, const std::string& name)
{
  vtest::ResourceDirScope scope(dir.Path());
  IGraphics reader(nullptr, 1, 1);
  const IBitmap b = reader.LoadIBitmap(1, name.c_str(), 1);
  if (!b.mData || b.W != 850 || b.H != 520)
    return {};
  return b.mData->rgba;
}

TEST(ScreenshotTest, WritesTheWholeEditorAfterTheOptions)
{
  vtest::TempDir dir;
  const std::string ir = clitest::CopyExampleIR(dir, "open-2x12-48k-24bit.wav");
  const std::string plain = dir.File("plain.png");
  const std::string moved = dir.File("moved.png");
  clitest::Run r = clitest::Vorlane({"editor", "--screenshot", plain});
  ASSERT_EQ(r.status, 0) << r.err;
  r = clitest::Vorlane({"editor", "--screenshot", moved, "--set", "Volume 1=1", "--ir", "1=" + ir,
                        "--set", "PAN 1=0", "--set", "Bypass 1=0"});
  ASSERT_EQ(r.status, 0) << r.err;

  const vtest::Bytes png = vtest::ReadFileBytes(moved);
  ASSERT_GT(png.size(), 33u);
  const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  EXPECT_TRUE(std::equal(signature, signature + 8, png.begin()));
  EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
  EXPECT_EQ(BigEndian32(png, 16), 850u);
  EXPECT_EQ(BigEndian32(png, 20), 520u);
  EXPECT_EQ(png[24], 8) << "8 bits a channel";
  EXPECT_EQ(png[25], 6) << "RGBA";
  EXPECT_EQ(clitest::ListFolder(dir.Path()).size(), 3u) << "no temporary file left";

  // The pictures are what the editor of a processor shows after the same host steps: a new
  // instance, and one where slot 1's file was chosen before the parameter sets (so "Bypass 1=0"
  // switches the slot off again). The editor opens after the steps, as the tool opens it; one
  // opened before them, with the file chosen in its dialog, shows the same.
  auto open = [] {
    std::unique_ptr<Vorlane> plug(MakePlug());
    plug->HostActivate(44100, 0);
    plug->HostInitialize();
    return plug;
  };
  auto attach = [](Vorlane& plug) {
    plug.AttachGraphics(BuildEditor(&plug));
    return plug.GetGUI();
  };
  std::unique_ptr<Vorlane> fresh = open();
  IGraphics* freshGui = attach(*fresh);
  freshGui->DrawAll();
  EXPECT_EQ(Pixels(dir, "plain.png"), freshGui->Canvas()) << "a new instance";

  auto setParameters = [](Vorlane& plug) {
    plug.HostSetParameter(kVolume1, 1.0);
    plug.HostSetParameter(kPan1, 0.0);
    plug.HostSetParameter(kBypass1, 0.0);
  };
  std::unique_ptr<Vorlane> used = open();
  used->HostChooseFile(kFileSelector1, ir);
  setParameters(*used);
  IGraphics* usedGui = attach(*used);
  usedGui->DrawAll();
  EXPECT_EQ(Pixels(dir, "moved.png"), usedGui->Canvas()) << "file, volume, pan and the slot switched off";
  EXPECT_NE(Pixels(dir, "moved.png"), Pixels(dir, "plain.png"));

  std::unique_ptr<Vorlane> clicked = open();
  IGraphics* gui = attach(*clicked);
  gui->mFileDialogHook = [&](const std::string&, const std::string&, std::string* path) {
    *path = ir;
    return true;
  };
  const IRECT selector = gui->FindControlForParam(kFileSelector1)->GetRECT();
  gui->OnMouseDown(selector.L + 2, selector.T + 2, IMouseMod(true, false));
  gui->OnMouseUp(selector.L + 2, selector.T + 2, IMouseMod(true, false));
  setParameters(*clicked);
  gui->DrawAll();
  EXPECT_EQ(Pixels(dir, "moved.png"), gui->Canvas()) << "the file chosen in the editor's dialog";
}

} // namespace
