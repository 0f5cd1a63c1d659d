// SPDX-License-Identifier: GPL-3.0-or-later
// vorlane lv2-preset STATE OUT.preset.lv2 [--name NAME]: a state (raw chunk or .aupreset) as an
// LV2 preset bundle, so presets saved elsewhere show in the preset menu of any LV2 host.
//
// The preset carries the processor's chunk exactly as the state file holds it, each slot's file
// as a path the host maps, and every control port's value as the processor holds it after
// restoring the chunk (held to its range, links applied), so a host that sets the ports from the
// preset sets what the chunk gives. The bundle is a folder of its own: it never writes into one
// that exists, which may be another bundle (the plug-in's own, say).

#include "cli/Cli.h"
#include "params/ParamUnits.h"
#include "lv2/Lv2Ports.h"

#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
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

// Well-formed UTF-8: no stray or missing continuation byte, no overlong form, no surrogate,
// nothing above U+10FFFF. Turtle is UTF-8; a reader refuses the whole file over one bad byte.
bool IsUtf8(const std::string& s)
{
  size_t i = 0;
  while (i < s.size())
  {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    uint32_t cp = 0, least = 0;
    if (c < 0x80)
    {
      ++i;
      continue;
    }
    if ((c & 0xE0) == 0xC0)
      n = 1, cp = c & 0x1F, least = 0x80;
    else if ((c & 0xF0) == 0xE0)
      n = 2, cp = c & 0x0F, least = 0x800;
    else if ((c & 0xF8) == 0xF0)
      n = 3, cp = c & 0x07, least = 0x10000;
    else
      return false;
    if (i + n >= s.size())
      return false;
    for (size_t k = 1; k <= n; ++k)
    {
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80)
        return false;
      cp = cp << 6 | (cc & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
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

// values: each parameter's value (indices kNumSlots and up), in the processor's units.
std::string PresetTtl(const std::string& name, const std::vector<uint8_t>& chunk,
                      const ChunkView& view, const double* values)
{
  std::string t = kPrefixes;
  t += "<>\n\ta pset:Preset ;\n\tlv2:appliesTo <" + std::string(lv2ports::kMonoURI) + "> , <" +
       lv2ports::kStereoURI + "> ;\n\trdfs:label " + TurtleString(name) + " ;\n\tlv2:port";
  bool first = true;
  for (int port = lv2ports::kFirstParamPort; port < lv2ports::kFirstAudioPort; ++port)
  {
    const int param = lv2ports::ParamOfPort(port);
    // A press is not a setting: a preset never steps a slot's file. The ports hold the editor's
    // units, exactly what the plug-in makes of the processor's values.
    const double value = lv2ports::KindOfParam(param) == lv2ports::PortKind::Trigger
                           ? 0.0
                           : double(ToPortValue(param, values[param]));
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

// The chunk as the state file holds it: the raw bytes, or the dictionary's data.
bool ChunkOfStateFile(const std::string& path, std::vector<uint8_t>* chunk, std::string* error)
{
  if (!IsAupresetName(path))
    return ReadWholeFile(path, kMaxStateBytes, chunk, error);
  // The dictionary's data, as the preset file holds it (the restore checked it).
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

// The bundle's two files, written into the folder made for them; on failure the folder goes
// again, with whatever was put in it.
bool WriteBundle(const std::string& out, const std::string& presetTtl,
                 const std::string& manifestTtl, std::string* error)
{
  const std::string presetPath = out + "/preset.ttl", manifestPath = out + "/manifest.ttl";
  const auto write = [error](const std::string& path, const std::string& text, TempFile* file) {
    return file->Create(path, error) &&
           file->Write(std::vector<uint8_t>(text.begin(), text.end()), error);
  };
  bool ok;
  {
    TempFile preset, manifest;
    ok = write(presetPath, presetTtl, &preset) && write(manifestPath, manifestTtl, &manifest) &&
         preset.Commit(error) && manifest.Commit(error);
  }
  if (!ok)
  {
    unlink(presetPath.c_str());
    unlink(manifestPath.c_str());
    rmdir(out.c_str());
  }
  return ok;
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
  if (!IsUtf8(name))
    return Fail(haveName ? "lv2-preset: --name is not UTF-8 text, which a preset's name must be"
                         : "lv2-preset: OUT's name is not UTF-8 text, which a preset's name must "
                           "be (--name NAME gives one)");

  std::string error;
  if (!IsReadableFile(state, &error))
    return Fail("cannot read STATE " + state + ": " + error);
  // The processor's own checks decide whether the state is one it restores, and the ports get
  // what it holds after the restore.
  std::unique_ptr<Processor> plug = OpenProcessor(48000);
  if (!plug)
    return Fail("the processor could not be created");
  ChunkView view;
  if (!RestoreStateFile(plug.get(), state, "STATE", &error, &view))
    return Fail(error);
  std::vector<uint8_t> chunk;
  if (!ChunkOfStateFile(state, &chunk, &error))
    return Fail(error);
  if (!view.whole)
    return Fail("STATE " + state + ": the state chunk is cut short or damaged");
  double values[kNumParams] = {};
  for (int i = kNumSlots; i < kNumParams; ++i)
    values[i] = plug->Param(i);
  for (const MissingSlot& m : UnloadedSlotFiles(plug.get(), view))
  {
    // The file may well be there where the preset is used: its slot keeps the state's switch.
    const int on = kBypass1 + m.slot - 1;
    const ParamSpec& entry = GetParamSpec(on);
    values[on] = std::clamp(view.values[on], entry.min, entry.max);
    Warn("STATE " + state + ": the IR file of slot " + std::to_string(m.slot) + ", " + m.path +
         ", " + WhatIsWrong(m) + "; the preset names it all the same");
  }

  // A folder of its own: one that exists may be another bundle, which a preset's files would
  // take from every host.
  if (mkdir(out.c_str(), 0777) != 0)
  {
    if (errno == EEXIST)
      return Fail("OUT " + out + " exists: lv2-preset makes the bundle's folder itself (name one "
                  "that does not exist yet)");
    return Fail("cannot create OUT " + out + ": " + std::strerror(errno));
  }
  if (!WriteBundle(out, PresetTtl(name, chunk, view, values), ManifestTtl(name), &error))
    return Fail("OUT " + out + ": " + error);
  std::printf("%s: preset \"%s\" for %s and %s\n", Escaped(out).c_str(), Escaped(name).c_str(),
              lv2ports::kMonoURI, lv2ports::kStereoURI);
  return 0;
}

} // namespace cli
