// vorlane editor --screenshot: the whole editor in one RGBA PNG, after the options a render
// would apply.

#include "cli/CliHarness.h"

using clitest::Vorlane;

namespace {

uint32_t BigEndian32(const vtest::Bytes& b, size_t p)
{
  return uint32_t(b[p]) << 24 | uint32_t(b[p + 1]) << 16 | uint32_t(b[p + 2]) << 8 | uint32_t(b[p + 3]);
}

TEST(ScreenshotTest, WritesTheWholeEditorAfterTheOptions)
{
  vtest::TempDir dir;
  const std::string ir = clitest::CopyExampleIR(dir, "open-2x12-48k-24bit.wav");
  const std::string plain = dir.File("plain.png");
  const std::string moved = dir.File("moved.png");
  clitest::Run r = Vorlane({"editor", "--screenshot", plain});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Vorlane({"editor", "--screenshot", moved, "--ir", "1=" + ir, "--set", "Volume 1=1", "--set", "PAN 1=0"});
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
  EXPECT_NE(png, vtest::ReadFileBytes(plain)) << "the file, volume and pan show in the picture";
  EXPECT_EQ(clitest::ListFolder(dir.Path()).size(), 3u) << "no temporary file left";
}

} // namespace
