// The ".wav" files beside a slot's IR, for previous/next stepping. Every listing reads the folder
// afresh, so a file copied in belongs to the list from the slot's next load on.
#include "shell/Vorlane.h"

#include <dirent.h>

#include <cstring>

void Vorlane::EntryList(int slot, const std::string& folder, const std::string& current)
{
  if (slot < 1 || slot > kNumSlots)
    return;
  const int s = slot - 1;
  DIR* dir = opendir(folder.c_str());
  if (!dir)
    return;

  std::vector<std::string>& list = mFileList[s];
  size_t count = 0;
  // Kept in the order the folder is read: the stepping follows the folder, not the alphabet.
  while (const dirent* entry = readdir(dir))
  {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
      continue;
    const size_t len = std::strlen(name);
    // Exactly ".wav", byte for byte: "x.WAV" is not listed; what kind of entry it is is not asked.
    if (len < 4 || std::memcmp(name + len - 4, ".wav", 4) != 0)
      continue;
    list.resize(count + 1);
    list[count] = name;
    if (current == name)
      mFileIndex[s] = static_cast<int32_t>(count);
    ++count;
  }
  closedir(dir);
  list.resize(count);
}
