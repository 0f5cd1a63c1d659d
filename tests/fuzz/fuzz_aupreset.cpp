// libFuzzer target: arbitrary bytes as a .aupreset file handed to the command line's state
// restore (the bounds, the property-list parse, the class-info checks), run under a small memory
// and stack limit by tools/fuzz.sh. A restore never crashes and stays within them; a refused file
// leaves the processor saving what it saved before; an accepted one leaves a state that saves
// and restores again.
//
// Input: the first byte chooses how the rest is used. 0 mod 3: the rest is the file. 1 and 2: the
// rest overwrites a valid binary (1) or XML (2) preset from the offset in the next two bytes, so
// that both parsers see almost-valid lists as often as noise.

#include "cli/Cli.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

// What main.cpp gives the command line; the target has no main of its own there.
bool cli::gProgressLineOpen = false;
int cli::Fail(const std::string&)
{
  return 2;
}

namespace {

Processor* Plug()
{
  static std::unique_ptr<Processor> plug = cli::OpenProcessor(44100);
  return plug.get();
}

const std::string& Folder()
{
  static const std::string folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_aupreset.XXXXXX";
    if (!mkdtemp(&t[0]))
      std::abort();
    static std::string cleanup = t;
    std::atexit([] {
      for (const char* name : {"/in.aupreset", "/out.aupreset"})
        std::remove((cleanup + name).c_str());
      rmdir(cleanup.c_str());
    });
    return t;
  }();
  return folder;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f)
    return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// The preset a fresh processor saves, as XML (the command line's own writer) or binary.
const std::vector<uint8_t>& Valid(bool binary)
{
  static const auto make = [](bool bin) {
    std::vector<uint8_t> xml;
    std::string error;
    if (!cli::SaveStateBytes(Plug(), Folder() + "/x.aupreset", &xml, &error))
      std::abort();
    if (!bin)
      return xml;
    plist_t root = nullptr;
    plist_from_xml(reinterpret_cast<const char*>(xml.data()), uint32_t(xml.size()), &root);
    char* out = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &out, &length);
    plist_free(root);
    std::vector<uint8_t> bytes(out, out + length);
    plist_to_bin_free(out);
    return bytes;
  };
  static const std::vector<uint8_t> xml = make(false), bin = make(true);
  return binary ? bin : xml;
}

std::vector<uint8_t> Saved()
{
  return Plug()->SaveState();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0)
    return 0;
  std::vector<uint8_t> bytes;
  const int mode = data[0] % 3;
  if (mode == 0)
    bytes.assign(data + 1, data + size);
  else
  {
    bytes = Valid(mode == 1);
    const size_t offset = size < 3 ? 0 : (data[1] | size_t(data[2]) << 8) % (bytes.size() + 1);
    const uint8_t* rest = data + std::min<size_t>(size, 3);
    const size_t restSize = size - std::min<size_t>(size, 3);
    if (offset + restSize > bytes.size())
      bytes.resize(offset + restSize);
    std::copy(rest, rest + restSize, bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  }

  const std::string in = Folder() + "/in.aupreset";
  if (!WriteFile(in, bytes))
    std::abort();
  const std::vector<uint8_t> before = Saved();
  std::string error;
  if (!cli::RestoreStateFile(Plug(), in, "fuzz", &error))
  {
    // The class-info checks run before anything is applied; a refusal changes nothing.
    if (Saved() != before)
    {
      std::fprintf(stderr, "a refused preset changed the saved state: %s\n", error.c_str());
      std::abort();
    }
    return 0;
  }

  std::vector<uint8_t> again;
  const std::string out = Folder() + "/out.aupreset";
  if (!cli::SaveStateBytes(Plug(), out, &again, &error) || !WriteFile(out, again) ||
      !cli::RestoreStateFile(Plug(), out, "fuzz", &error))
  {
    std::fprintf(stderr, "a saved preset was refused: %s\n", error.c_str());
    std::abort();
  }
  return 0;
}
