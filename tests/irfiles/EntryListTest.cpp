// The folder listing behind previous/next stepping: which entries, in which order, and where the
// slot's current file stands in it.

#include "irfiles/LoadIR.h"
#include "irfiles/NaturalOrder.h"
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

// The ".wav" names of folder, read apart from the listing, in natural name order (whose own
// test is below).
std::vector<std::string> WavNamesInListingOrder(const std::string& folder)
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
  std::sort(names.begin(), names.end(), NaturalLess);
  return names;
}

// The listing as ListWavFiles makes it, with the index it leaves.
struct Listing
{
  bool opened = false;
  std::vector<std::string> list;
  int index = -1;
};

Listing ListOf(const std::string& folder, const std::string& current, int index = -1,
               std::vector<std::string> list = {"left", "over"})
{
  Listing l;
  l.index = index;
  l.list = std::move(list);
  l.opened = ListWavFiles(folder, current, &l.list, &l.index);
  return l;
}

TEST(ListWavFiles, ListsExactlyTheLowerCaseWavNamesInNaturalOrder)
{
  vtest::TempDir dir;
  for (const char* name : {"b.wav", "a.wav", "c.WAV", "d.Wav", "notes.txt", "wav", ".wav",
                           "e.wav.bak", "x.wave", "y.wax"})
    dir.Write(name, vtest::Bytes{'x'});
  dir.MakeDir("sub.wav");  // the kind of entry is not asked
  dir.MakeDir("sub");
  const std::string folder = dir.Path() + "/";

  const Listing l = ListOf(folder, "a.wav");
  ASSERT_TRUE(l.opened);
  const std::vector<std::string> expected = WavNamesInListingOrder(folder);
  ASSERT_EQ(expected.size(), 4u);
  EXPECT_EQ(l.list, expected) << "the old listing is replaced, in natural order";
  std::vector<std::string> sorted = l.list;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{".wav", "a.wav", "b.wav", "sub.wav"}));
  // Without a trailing separator the folder is the same folder.
  EXPECT_EQ(ListOf(dir.Path(), "a.wav").list, expected);
}

// Numbers by value, then letters in any case, then bytes; whatever order the files were made in.
TEST(ListWavFiles, NamesComeInNaturalOrder)
{
  const std::vector<std::vector<std::string>> orders = {
    {"bass.wav", "closed.wav", "combo.wav", "open.wav"},
    {"IR 1.wav", "IR 2.wav", "IR 10.wav", "IR 100.wav"},
    {"ir 007.wav", "IR 8.wav", "ir 9.wav", "Ir 11.wav"},
    {"A.wav", "a.wav", "b.wav", "B2.wav", "b10.wav"},
    {"x99999999999999999999999.wav", "x100000000000000000000000.wav"},
    {"01.wav", "1.wav", "2.wav"}, // a tie goes to byte order
    {"cab-2.wav", "cab.wav", "cab_2.wav", "caba.wav"},
  };
  for (const std::vector<std::string>& order : orders)
  {
    vtest::TempDir dir;
    for (auto n = order.rbegin(); n != order.rend(); ++n)
      dir.Write(*n, vtest::Bytes{'x'});
    const Listing l = ListOf(dir.Path(), order.back());
    EXPECT_EQ(l.list, order);
    EXPECT_EQ(l.index, int(order.size()) - 1);
  }
}

TEST(ListWavFiles, TheIndexIsSetOnlyWhenTheCurrentFileIsListed)
{
  vtest::TempDir dir;
  for (const char* name : {"one.wav", "two.wav", "three.wav", "four.wav", "skip.txt"})
    dir.Write(name, vtest::Bytes{'x'});
  const std::string folder = dir.Path() + "/";
  const std::vector<std::string> order = WavNamesInListingOrder(folder);
  ASSERT_EQ(order.size(), 4u);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(ListOf(folder, order[static_cast<size_t>(i)], -5).index, i) << order[static_cast<size_t>(i)];
  // Not listed: the index keeps its value, even one outside the new list.
  for (const char* current : {"skip.txt", "ONE.wav", "", "gone.wav", "one"})
  {
    const Listing l = ListOf(folder, current, 9);
    EXPECT_TRUE(l.opened) << current;
    EXPECT_EQ(l.index, 9) << current;
    EXPECT_EQ(l.list, order) << current;
  }
}

TEST(ListWavFiles, AFolderThatCannotBeOpenedChangesNothing)
{
  vtest::TempDir dir;
  dir.Write("a.wav", vtest::Bytes{'x'});
  for (const std::string& folder : {std::string(), dir.File("missing/"), dir.File("a.wav")})
  {
    const Listing l = ListOf(folder, "a.wav", 3);
    EXPECT_FALSE(l.opened) << folder;
    EXPECT_EQ(l.list, (std::vector<std::string>{"left", "over"})) << folder;
    EXPECT_EQ(l.index, 3) << folder;
  }
  // An empty folder opens and lists nothing.
  const Listing none = ListOf(dir.MakeDir("empty") + "/", "a.wav", 3);
  EXPECT_TRUE(none.opened);
  EXPECT_TRUE(none.list.empty());
  EXPECT_EQ(none.index, 3);
}

TEST(ListWavFiles, EachListingSeesTheFolderAsItIsThen)
{
  vtest::TempDir dir;
  const std::string folder = dir.Path() + "/";
  dir.Write("a.wav", vtest::Bytes{'x'});
  EXPECT_EQ(ListOf(folder, "a.wav").list, std::vector<std::string>{"a.wav"});
  dir.Write("b.wav", vtest::Bytes{'x'});
  dir.Write("c.wav", vtest::Bytes{'x'});
  Listing l = ListOf(folder, "c.wav");
  EXPECT_EQ(l.list, WavNamesInListingOrder(folder));
  EXPECT_EQ(l.list.size(), 3u);
  EXPECT_EQ(l.list[static_cast<size_t>(l.index)], "c.wav");
  std::remove(dir.File("a.wav").c_str());
  std::rename(dir.File("b.wav").c_str(), dir.File("B.WAV").c_str());
  l = ListOf(folder, "c.wav");
  EXPECT_EQ(l.list, std::vector<std::string>{"c.wav"});
  EXPECT_EQ(l.index, 0);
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

TEST_F(EntryListTest, TheSlotsListingAndIndexFollowTheFolder)
{
  for (const char* name : {"one.wav", "two.wav", "three.wav", "four.wav", "skip.txt"})
    dir.Write(name, vtest::Bytes{'x'});
  const std::string folder = dir.Path() + "/";
  const std::vector<std::string> order = WavNamesInListingOrder(folder);
  ASSERT_EQ(order.size(), 4u);

  for (int i = 0; i < 4; ++i)
  {
    SCOPED_TRACE(order[static_cast<size_t>(i)]);
    List(4, folder, order[static_cast<size_t>(i)]);
    EXPECT_EQ(plug->FileList(3), order);
    EXPECT_EQ(plug->FileIndex(3), i);
  }
  // Not listed: the index stays where the last listed file put it.
  for (const char* current : {"skip.txt", "ONE.wav", "", "gone.wav"})
  {
    SCOPED_TRACE(current);
    List(4, folder, current);
    EXPECT_EQ(plug->FileIndex(3), 3);
    EXPECT_EQ(plug->FileList(3), order);
  }
  // Other slots are untouched.
  EXPECT_TRUE(plug->FileList(2).empty());
  EXPECT_EQ(plug->FileIndex(2), 0);
}

TEST_F(EntryListTest, FolderThatCannotBeOpenedLeavesListAndIndex)
{
  dir.Write("a.wav", vtest::Bytes{'x'});
  dir.Write("b.wav", vtest::Bytes{'x'});
  const std::vector<std::string> order = WavNamesInListingOrder(dir.Path() + "/");
  List(2, dir.Path() + "/", order[1]);
  ASSERT_EQ(plug->FileList(1), order);
  ASSERT_EQ(plug->FileIndex(1), 1);
  for (const std::string& folder : {std::string(), dir.File("missing/"), dir.File("a.wav")})
  {
    SCOPED_TRACE(folder);
    List(2, folder, order[0]);
    EXPECT_EQ(plug->FileList(1), order);
    EXPECT_EQ(plug->FileIndex(1), 1);
  }
  // Slots outside 1..6 do nothing.
  List(0, dir.Path() + "/", "a.wav");
  List(7, dir.Path() + "/", "a.wav");
  for (int s = 0; s < kNumSlots; ++s)
  {
    if (s != 1)
    {
      EXPECT_TRUE(plug->FileList(s).empty()) << s;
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
  EXPECT_EQ(plug->FileList(4).size(), 5u);
  List(5, empty, "3.wav");
  EXPECT_TRUE(plug->FileList(4).empty());
  dir.Write("empty/z.wav", vtest::Bytes{'x'});
  List(5, empty, "z.wav");
  EXPECT_EQ(plug->FileList(4), std::vector<std::string>{"z.wav"});
  EXPECT_EQ(plug->FileIndex(4), 0);
  List(5, full, "4.wav");
  EXPECT_EQ(plug->FileList(4), WavNamesInListingOrder(full));
}

TEST_F(EntryListTest, LoadsSeeTheFolderAsItIsAtEachLoad)
{
  const std::string a = dir.Write("a.wav", vtest::WavFile(16, 1, 44100, {0.5}));
  plug->ReadFile(1, a);
  EXPECT_EQ(plug->FileList(0), std::vector<std::string>{"a.wav"});

  // A file copied in joins the list from the next load on, not before.
  dir.Write("b.wav", vtest::WavFile(16, 1, 44100, {0.25}));
  EXPECT_EQ(plug->FileList(0).size(), 1u);
  plug->ReadFile(1, a);
  EXPECT_EQ(plug->FileList(0), WavNamesInListingOrder(dir.Path() + "/"));
  EXPECT_EQ(plug->FileList(0).size(), 2u);
  EXPECT_EQ(plug->FileList(0)[static_cast<size_t>(plug->FileIndex(0))], "a.wav");

  // A file removed leaves the list at the next load; the loaded one is found again.
  std::remove(dir.File("a.wav").c_str());
  dir.Write("c.wav", vtest::WavFile(16, 1, 44100, {0.25}));
  plug->ReadFile(1, dir.File("c.wav"));
  const std::vector<std::string> bc = WavNamesInListingOrder(dir.Path() + "/");
  ASSERT_EQ(bc.size(), 2u);
  EXPECT_EQ(plug->FileList(0), bc);
  const int cIndex = plug->FileIndex(0);
  EXPECT_EQ(bc[static_cast<size_t>(cIndex)], "c.wav");

  // The loaded file itself not listed (".WAV") while its folder has others: the index stays.
  plug->ReadFile(1, dir.Write("Upper.WAV", vtest::WavFile(16, 1, 44100, {0.5})));
  EXPECT_EQ(plug->FileName(0), "Upper.WAV");
  EXPECT_EQ(plug->FileList(0), bc);
  EXPECT_EQ(plug->FileIndex(0), cIndex);
}

} // namespace
