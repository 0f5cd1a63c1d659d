// The folder listing behind previous/next stepping: which entries, in which order, and where the
// slot's current file stands in it.

#include "shell/Vorlane.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The ".wav" names of folder in the order the directory reading returns them.
std::vector<std::string> WavNamesInReadOrder(const std::string& folder)
{
  std::vector<std::string> names;
  DIR* d = opendir(folder.c_str());
  if (!d)
    return names;
  while (const dirent* e = readdir(d))
  {
    const std::string n = e->d_name;
    if (n.size() >= 4 && n.compare(n.size() - 4, 4, ".wav") == 0)
      names.push_back(n);
  }
  closedir(d);
  return names;
}

class EntryListTest : public testing::Test
{
protected:
  void List(int slot, const std::string& folder, const std::string& current)
  {
    plug->EntryList(slot, folder, current);
  }

  std::unique_ptr<Vorlane> plug{MakePlug()};
  vtest::TempDir dir;
};

TEST_F(EntryListTest, ListsExactlyTheLowerCaseWavNamesInFolderOrder)
{
  for (const char* name : {"b.wav", "a.wav", "c.WAV", "d.Wav", "notes.txt", "wav", ".wav",
                           "e.wav.bak", "x.wave", "y.wax"})
    dir.Write(name, vtest::Bytes{'x'});
  dir.MakeDir("sub.wav");  // the kind of entry is not asked
  dir.MakeDir("sub");
  const std::string folder = dir.Path() + "/";

  List(1, folder, "a.wav");
  const std::vector<std::string> expected = WavNamesInReadOrder(folder);
  ASSERT_EQ(expected.size(), 4u);
  EXPECT_EQ(plug->mFileList[0], expected);
  std::vector<std::string> sorted = plug->mFileList[0];
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{".wav", "a.wav", "b.wav", "sub.wav"}));
}

TEST_F(EntryListTest, IndexIsTheCurrentFilesPositionOrStays)
{
  for (const char* name : {"one.wav", "two.wav", "three.wav", "four.wav", "skip.txt"})
    dir.Write(name, vtest::Bytes{'x'});
  const std::string folder = dir.Path() + "/";
  const std::vector<std::string> order = WavNamesInReadOrder(folder);
  ASSERT_EQ(order.size(), 4u);

  for (int i = 0; i < 4; ++i)
  {
    SCOPED_TRACE(order[i]);
    plug->mFileIndex[3] = -5;
    List(4, folder, order[i]);
    EXPECT_EQ(plug->mFileIndex[3], i);
  }
  // Not listed: the index keeps its value, even one outside the new list.
  for (const char* current : {"skip.txt", "ONE.wav", "", "gone.wav"})
  {
    SCOPED_TRACE(current);
    plug->mFileIndex[3] = 9;
    List(4, folder, current);
    EXPECT_EQ(plug->mFileIndex[3], 9);
    EXPECT_EQ(plug->mFileList[3], order);
  }
  // Other slots are untouched.
  EXPECT_TRUE(plug->mFileList[2].empty());
  EXPECT_EQ(plug->mFileIndex[2], 0);
}

TEST_F(EntryListTest, FolderThatCannotBeOpenedLeavesListAndIndex)
{
  dir.Write("a.wav", vtest::Bytes{'x'});
  List(2, dir.Path() + "/", "a.wav");
  ASSERT_EQ(plug->mFileList[1], std::vector<std::string>{"a.wav"});
  plug->mFileIndex[1] = 3;
  for (const std::string& folder : {std::string(), dir.File("missing/"), dir.File("a.wav")})
  {
    SCOPED_TRACE(folder);
    List(2, folder, "a.wav");
    EXPECT_EQ(plug->mFileList[1], std::vector<std::string>{"a.wav"});
    EXPECT_EQ(plug->mFileIndex[1], 3);
  }
  // Slots outside 1..6 do nothing.
  List(0, dir.Path() + "/", "a.wav");
  List(7, dir.Path() + "/", "a.wav");
  for (int s = 0; s < kNumSlots; ++s)
  {
    if (s != 1)
    {
      EXPECT_TRUE(plug->mFileList[s].empty()) << s;
    }
  }
}

TEST_F(EntryListTest, EachListingReplacesTheOldOneWhole)
{
  const std::string full = dir.MakeDir("full") + "/";
  const std::string empty = dir.MakeDir("empty") + "/";
  for (int i = 0; i < 5; ++i)
    dir.Write("full/" + std::to_string(i) + ".wav", vtest::Bytes{'x'});
  dir.Write("empty/readme.txt", vtest::Bytes{'x'});

  List(5, full, "3.wav");
  EXPECT_EQ(plug->mFileList[4].size(), 5u);
  List(5, empty, "3.wav");
  EXPECT_TRUE(plug->mFileList[4].empty());
  dir.Write("empty/z.wav", vtest::Bytes{'x'});
  List(5, empty, "z.wav");
  EXPECT_EQ(plug->mFileList[4], std::vector<std::string>{"z.wav"});
  EXPECT_EQ(plug->mFileIndex[4], 0);
  List(5, full, "4.wav");
  EXPECT_EQ(plug->mFileList[4], WavNamesInReadOrder(full));
}

TEST_F(EntryListTest, LoadsSeeTheFolderAsItIsAtEachLoad)
{
  const std::string a = dir.Write("a.wav", vtest::WavFile(16, 1, 44100, {0.5}));
  std::string path = a;
  plug->ReadFile(1, path);
  EXPECT_EQ(plug->mFileList[0], std::vector<std::string>{"a.wav"});

  // A file copied in joins the list from the next load on, not before.
  dir.Write("b.wav", vtest::WavFile(16, 1, 44100, {0.25}));
  EXPECT_EQ(plug->mFileList[0].size(), 1u);
  path = a;
  plug->ReadFile(1, path);
  EXPECT_EQ(plug->mFileList[0], WavNamesInReadOrder(dir.Path() + "/"));
  EXPECT_EQ(plug->mFileList[0].size(), 2u);
  EXPECT_EQ(plug->mFileList[0][plug->mFileIndex[0]], "a.wav");

  // A file removed leaves the list at the next load; the loaded one is found again.
  std::remove(dir.File("a.wav").c_str());
  path = dir.File("b.wav");
  plug->ReadFile(1, path);
  EXPECT_EQ(plug->mFileList[0], std::vector<std::string>{"b.wav"});
  EXPECT_EQ(plug->mFileIndex[0], 0);

  // The loaded file itself not listed (".WAV") while its folder has others: the index stays.
  plug->mFileIndex[0] = 4;
  path = dir.Write("Upper.WAV", vtest::WavFile(16, 1, 44100, {0.5}));
  plug->ReadFile(1, path);
  EXPECT_EQ(plug->mFileName[0], "Upper.WAV");
  EXPECT_EQ(plug->mFileList[0], std::vector<std::string>{"b.wav"});
  EXPECT_EQ(plug->mFileIndex[0], 4);
}

} // namespace
