// `cmake --install` from the build tree: for a user (a prefix in the home folder) the bundle goes
// to ~/.lv2, where hosts look without being told; for the system to PREFIX/lib/lv2; the command,
// its images, the licence and README come along.

#include "lv2/Lv2Fixtures.h"
#include "lv2/Lv2Host.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

using namespace lv2test;

namespace {

bool Exists(const std::string& path)
{
  struct stat st{};
  return stat(path.c_str(), &st) == 0;
}

// The build tree: the bundle's parent folder.
std::string BuildDir()
{
  const std::string lv2 = VORLANE_LV2_DIR;
  return lv2.substr(0, lv2.rfind('/'));
}

void ExpectCommandAndDocs(const std::string& prefix, const vtest::TempDir& dir)
{
  for (const char* file : {"/bin/vorlane", "/share/doc/vorlane/LICENSE", "/share/doc/vorlane/README.md",
                           "/share/vorlane/img/Background850x520.png"})
    EXPECT_TRUE(Exists(prefix + file)) << prefix + file;
  // The installed command finds its images away from the sources. A cross build runs it under
  // the emulator.
  std::string command = prefix + "/bin/vorlane";
  std::vector<std::string> args = {"editor", "--screenshot", dir.File("shot.png")};
  if (*VORLANE_EMULATOR)
  {
    args.insert(args.begin(), command);
    command = VORLANE_EMULATOR;
  }
  const lv2test::Run shot = Program(command, args, {"VORLANE_RESOURCES="});
  EXPECT_EQ(shot.status, 0) << shot.err;
}

TEST(Lv2Install, AUserPrefixPutsTheBundleWhereHostsLookAndTheSystemPrefixInLibLv2)
{
  vtest::TempDir dir;
  const std::string home = dir.MakeDir("home");
  const std::string user = home + "/.local";
  lv2test::Run run = Program("cmake", {"--install", BuildDir(), "--prefix", user}, {"HOME=" + home});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  for (const char* file : {"/.lv2/vorlane.lv2/manifest.ttl", "/.lv2/vorlane.lv2/vorlane.so",
                           "/.lv2/vorlane.lv2/resources/img/Background850x520.png"})
    EXPECT_TRUE(Exists(home + file)) << home + file;
  EXPECT_FALSE(Exists(user + "/lib/lv2")) << "no bundle where no host looks";
  ExpectCommandAndDocs(user, dir);
  // A host that is told nothing finds it there.
  const lv2test::Run ls = Program("lv2ls", {}, {"HOME=" + home});
  EXPECT_NE(ls.out.find(lv2ports::kStereoURI), std::string::npos) << ls.out << ls.err;

  const std::string system = dir.MakeDir("usr");
  run = Program("cmake", {"--install", BuildDir(), "--prefix", system}, {"HOME=" + home + "/other"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(Exists(system + "/lib/lv2/vorlane.lv2/vorlane.so"));
  ExpectCommandAndDocs(system, dir);
}

} // namespace
