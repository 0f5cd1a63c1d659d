// SPDX-License-Identifier: GPL-3.0-or-later
// vorlane lv2-preset STATE OUT.preset.lv2 [--name NAME]: a state (raw chunk or .aupreset) as an
// LV2 preset bundle, so presets saved elsewhere show in the preset menu of any LV2 host.
//
// The preset carries the processor's chunk exactly as the state file holds it, each slot's file
// as a path the host maps, and every control port's value from the chunk, so a host that sets
// the ports from the preset sets what the chunk says.

#include "cli/Cli.h"
#include "params/ParamUnits.h"
#include "lv2/Lv2Ports.h"

#include <plist/plist.h>
#include <sys/stat.h>

#include <cctype>
#include <memory>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace cli {
namespace {

constexpr size_t kMaxStateBytes = 64u << 20;

std::string Base64(const std::vector<uint8_t>& bytes)
{
  static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3)
  {
    const uint32_t b0 = bytes[i];
    const uint32_t b1 = i + 1 < bytes.size() ? bytes[i + 1] : 0;
    const uint32_t b2 = i + 2 < bytes.size() ? bytes[i + 2] : 0;
    const uint32_t v = b0 << 16 | b1 << 8 | b2;
    out += table[v >> 18 & 63];
    out += table[v >> 12 & 63];
    out += i + 1 < bytes.size() ? table[v >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? table[v & 63] : '=';
  }
  return out;
}

std::string TurtleString(const std::string& s)
{
  std::string out = "\"";
  for (unsigned char c : s)
  {
    if (c == '"' || c == '\\')
      out += '\\', out += static_cast<char>(c);
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else if (c < 0x20)
    {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04X", c);
      out += esc;
    }
    else
      out += static_cast<char>(c);
  }
  return out + "\"";
}

// A file URI of an absolute path: everything but unreserved characters and '/' percent-encoded.
std::string FileUri(const std::string& path)
{
  std::string out = "file://";
  for (unsigned char c : path)
  {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~')
      out += static_cast<char>(c);
    else
    {
      char esc[4];
      std::snprintf(esc, sizeof esc, "%%%02X", c);
      out += esc;
    }
  }
  return out;
}

std::string Number(double v)
{
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", v);
  // A Turtle number needs a decimal point or exponent to be a decimal/double.
  if (!std::strpbrk(text, ".eEn"))
    std::strcat(text, ".0");
  return text;
}

std::string DefaultName(const std::string& out)
{
  std::string name = out;
  while (name.size() > 1 && name.back() == '/')
    name.pop_back();
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos)
    name = name.substr(slash + 1);
  for (const char* ext : {".preset.lv2", ".lv2"})
  {
    const size_t n = std::strlen(ext);
    if (name.size() > n && name.compare(name.size() - n, n, ext) == 0)
    {
      name.resize(name.size() - n);
      break;
    }
  }
  return name;
}

const char kPrefixes[] =
  "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
  "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
  "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
  "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
  "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
  "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n\n";

std::string ManifestTtl(const std::string& name)
{
  return std::string(kPrefixes) + "<preset.ttl>\n\ta pset:Preset ;\n\tlv2:appliesTo <" +
         lv2ports::kMonoURI + "> , <" + lv2ports::kStereoURI + "> ;\n\trdfs:label " +
         TurtleString(name) + " ;\n\trdfs:seeAlso <preset.ttl> .\n";
}

std::string PresetTtl(const std::string& name, const std::vector<uint8_t>& chunk,
                      const ChunkView& view)
{
  std::string t = kPrefixes;
  t += "<>\n\ta pset:Preset ;\n\tlv2:appliesTo <" + std::string(lv2ports::kMonoURI) + "> , <" +
       lv2ports::kStereoURI + "> ;\n\trdfs:label " + TurtleString(name) + " ;\n\tlv2:port";
  bool first = true;
  for (int port = lv2ports::kFirstParamPort; port < lv2ports::kFirstAudioPort; ++port)
  {
    const int param = lv2ports::ParamOfPort(port);
    // A press is not a setting: a preset never steps a slot's file. The ports hold the editor's
    // units, exactly what the plug-in makes of the chunk's values.
    const double value = lv2ports::KindOfParam(param) == lv2ports::PortKind::Trigger
                           ? 0.0
                           : double(ToPortValue(param, view.values[param]));
    t += first ? " [\n" : " , [\n";
    first = false;
    t += "\t\tlv2:symbol " + TurtleString(lv2ports::SymbolOfParam(param)) +
         " ;\n\t\tpset:value " + Number(value) + "\n\t]";
  }
  t += " ;\n\tstate:state [\n\t\t<" + std::string(lv2ports::kChunkURI) + "> \"" + Base64(chunk) +
       "\"^^xsd:base64Binary";
  for (int s = 0; s < kNumSlots; ++s)
    if (!view.paths[s].empty() && view.paths[s][0] == '/')
      t += " ;\n\t\t<" + lv2ports::FileURI(s) + "> <" + FileUri(view.paths[s]) + ">";
  t += "\n\t] .\n";
  return t;
}

bool WriteFile(const std::string& path, const std::string& text, TempFile* file,
               std::string* error)
{
  return file->Create(path, error) &&
         file->Write(std::vector<uint8_t>(text.begin(), text.end()), error);
}

// The chunk as the state file holds it: the raw bytes, or the dictionary's data.
bool ChunkOfStateFile(const std::string& path, std::vector<uint8_t>* chunk, std::string* error)
{
  std::unique_ptr<Processor> plug = OpenProcessor(48000);
  if (!plug)
  {
    *error = "the processor could not be created";
    return false;
  }
  // The processor's own checks decide whether the state is one it restores.
  if (!RestoreStateFile(plug.get(), path, "STATE", error))
    return false;
  if (!IsAupresetName(path))
    return ReadWholeFile(path, kMaxStateBytes, chunk, error);
  // The dictionary's data, as the preset file holds it (the restore above checked it).
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, kMaxStateBytes, &bytes, error))
    return false;
  plist_t root = nullptr;
  plist_from_memory(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<uint32_t>(bytes.size()), &root);
  plist_t data = root ? plist_dict_get_item(root, "data") : nullptr;
  if (!data || plist_get_node_type(data) != PLIST_DATA)
  {
    if (root)
      plist_free(root);
    *error = "STATE " + path + ": the preset holds no data";
    return false;
  }
  uint64_t length = 0;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(plist_get_data_ptr(data, &length));
  chunk->assign(p, p + length);
  plist_free(root);
  return true;
}

} // namespace

int RunLv2Preset(int argc, char** argv)
{
  std::string state, out, name;
  bool haveName = false;
  for (int i = 0; i < argc; ++i)
  {
    const std::string a = argv[i];
    if (a == "--name")
    {
      if (i + 1 >= argc)
        return Fail("--name needs a NAME");
      name = argv[++i];
      haveName = true;
    }
    else if (a.size() > 7 && a.compare(0, 7, "--name=") == 0)
    {
      name = a.substr(7);
      haveName = true;
    }
    else if (!a.empty() && a[0] == '-' && a != "-")
      return Fail("lv2-preset: unknown option " + a);
    else if (state.empty())
      state = a;
    else if (out.empty())
      out = a;
    else
      return Fail(CommandUsage("lv2-preset"));
  }
  if (state.empty() || out.empty())
    return Fail(CommandUsage("lv2-preset"));
  if (!haveName)
    name = DefaultName(out);
  if (name.empty())
    return Fail("lv2-preset: the preset needs a name (--name NAME)");

  std::string error;
  if (!IsReadableFile(state, &error))
    return Fail("cannot read STATE " + state + ": " + error);
  std::vector<uint8_t> chunk;
  if (!ChunkOfStateFile(state, &chunk, &error))
    return Fail(error);
  const ChunkView view = ReadChunk(chunk);
  if (!view.whole)
    return Fail("STATE " + state + ": the state chunk is cut short or damaged");

  struct stat st;
  if (stat(out.c_str(), &st) == 0)
  {
    if (!S_ISDIR(st.st_mode))
      return Fail("OUT " + out + " exists and is not a folder");
  }
  else if (mkdir(out.c_str(), 0777) != 0)
    return Fail("cannot create OUT " + out + ": " + std::strerror(errno));

  TempFile manifest, preset;
  if (!WriteFile(out + "/preset.ttl", PresetTtl(name, chunk, view), &preset, &error) ||
      !WriteFile(out + "/manifest.ttl", ManifestTtl(name), &manifest, &error))
    return Fail("OUT " + out + ": " + error);
  if (!preset.Commit(&error) || !manifest.Commit(&error))
    return Fail("OUT " + out + ": " + error);
  std::printf("%s: preset \"%s\" for %s and %s\n", out.c_str(), name.c_str(), lv2ports::kMonoURI,
              lv2ports::kStereoURI);
  return 0;
}

} // namespace cli
