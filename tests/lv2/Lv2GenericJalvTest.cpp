// jalv.gtk3's own generic UI (-g), with no UI of ours: the six file properties show as file
// choosers, and a file chosen in one through GTK's dialog loads into its slot and stays in the
// session jalv saves; a file that does not load is refused with a line in jalv's console.

#include "lv2/Lv2Fixtures.h"
#include "lv2/Lv2Host.h"
#include "lv2/Lv2Ports.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace lv2test;

namespace {

constexpr char kGenericScript[] = VORLANE_SOURCE_DIR "/tests/lv2/hosts/xvfb_jalv_generic.sh";

TEST(Lv2GenericJalv, AFileChosenInAFileChooserOfTheGenericUiLoadsIntoItsSlot)
{
  for (const char* tool : {"jalv.gtk3", "Xvfb", "xdotool", "xwd", "convert", "jackd"})
    ASSERT_EQ(Program("sh", {"-c", std::string("command -v ") + tool}).status, 0)
      << tool << " is missing: run tools/install-deps.sh";
  vtest::TempDir dir;
  const Material m(dir);
  const std::string out = dir.Path() + "/session";
  const lv2test::Run run = Program("bash", {kGenericScript, out, lv2ports::kStereoURI, m.ir[1]},
                          {"LV2_PATH=" VORLANE_LV2_DIR, "HOME=" + dir.Path(), "NO_AT_BRIDGE=1"});
  ASSERT_EQ(0, run.status) << run.out << run.err;

  // The session, restored in a host of our own, holds the file in the slot whose chooser was
  // pressed, and that slot on.
  Host restored(Plugin(lv2ports::kStereoURI), 44100);
  ASSERT_TRUE(restored.RestoreStateFile(out + "/state/state.ttl"));
  restored.Settle();
  const std::vector<uint8_t> chunk = restored.Chunk();
  const std::vector<std::string> paths = ChunkPaths(chunk);
  ASSERT_EQ(paths.size(), size_t(kNumSlots));
  int chosen = -1;
  for (int s = 0; s < kNumSlots; ++s)
  {
    std::error_code ec;
    if (paths[size_t(s)].empty())
      continue;
    EXPECT_EQ(chosen, -1) << "one file, one slot";
    EXPECT_TRUE(std::filesystem::equivalent(paths[size_t(s)], m.ir[1], ec)) << paths[size_t(s)];
    chosen = s;
  }
  ASSERT_GE(chosen, 0) << "no slot holds the file";
  EXPECT_EQ(ChunkValue(chunk, kBypass1 + chosen), 1.0) << "a chosen file switches its slot on";
}

// The same chooser given an empty file: the plug-in refuses it with its one line in jalv's
// console (through log:log), the slot stays empty and off, and the session jalv saves holds no
// file.
TEST(Lv2GenericJalv, AFileThatDoesNotLoadChosenInTheGenericUiIsLoggedAndLeavesTheSlotEmpty)
{
  for (const char* tool : {"jalv.gtk3", "Xvfb", "xdotool", "xwd", "convert", "jackd"})
    ASSERT_EQ(Program("sh", {"-c", std::string("command -v ") + tool}).status, 0)
      << tool << " is missing: run tools/install-deps.sh";
  vtest::TempDir dir;
  const std::string empty = dir.Write("empty.wav", {});
  const std::string out = dir.Path() + "/session";
  const lv2test::Run run = Program("bash", {kGenericScript, out, lv2ports::kStereoURI, empty},
                          {"LV2_PATH=" VORLANE_LV2_DIR, "HOME=" + dir.Path(), "NO_AT_BRIDGE=1"});
  ASSERT_EQ(0, run.status) << run.out << run.err;

  const std::vector<uint8_t> bytes = ReadBytes(out + "/jalv.log");
  const std::string console(bytes.begin(), bytes.end());
  const std::string said = ": " + empty + " does not load (the file is empty); the slot stays empty\n";
  const size_t at = console.find(said);
  ASSERT_NE(at, std::string::npos) << console;
  const size_t start = console.rfind("Vorlane: slot ", at);
  ASSERT_NE(start, std::string::npos) << console;
  const int slot = std::atoi(console.c_str() + start + 14) - 1;
  ASSERT_TRUE(slot >= 0 && slot < kNumSlots) << console;
  EXPECT_EQ(console.find("Vorlane", at), std::string::npos) << "one line: " << console;

  Host restored(Plugin(lv2ports::kStereoURI), 44100);
  ASSERT_TRUE(restored.RestoreStateFile(out + "/state/state.ttl"));
  restored.Settle();
  const std::vector<uint8_t> chunk = restored.Chunk();
  EXPECT_EQ(ChunkPaths(chunk), std::vector<std::string>(kNumSlots));
  EXPECT_EQ(ChunkValue(chunk, kBypass1 + slot), 0.0);
}

} // namespace
