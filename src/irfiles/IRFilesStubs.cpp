// Temporary: IR file entry points until IR loading lands. Delete when implementing them.
#include "shell/Vorlane.h"

void Vorlane::ReadFile(int, std::string&) {}
void Vorlane::SplitFilename(const std::string& path, std::string* folder, std::string* name)
{
  const size_t sep = path.find_last_of("/\\");
  *folder = sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
  *name = sep == std::string::npos ? path : path.substr(sep + 1);
}
void Vorlane::FileValidation(const std::string&, const std::string&, int* found) { *found = 0; }
void Vorlane::EntryList(int, const std::string&, const std::string&) {}
