// SPDX-License-Identifier: GPL-3.0-or-later
// State files: the raw chunk as the processor writes it, and the .aupreset property list that
// effect hosts save, so that a preset made by the plug-in elsewhere restores here and back.

#include "cli/Cli.h"

#include <plist/plist.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace cli {
namespace {

// A chunk of six full-length paths and two blocks is about 13 KB; anything far beyond that is
// not a state file, and reading it whole would only waste memory.
constexpr size_t kMaxStateBytes = 64u << 20;

enum class KeyState { Missing, WrongType, Present };

struct Dictionary
{
  ClassInfo info;
  KeyState version = KeyState::Missing, type = KeyState::Missing, subtype = KeyState::Missing,
           manufacturer = KeyState::Missing, name = KeyState::Missing, data = KeyState::Missing;
};

// Hosts write the component codes as signed 32-bit numbers, some writers as unsigned ones; both
// name the same four bytes.
KeyState TakeInt32(plist_t dict, const char* key, std::optional<int32_t>* out)
{
  plist_t node = plist_dict_get_item(dict, key);
  if (!node)
    return KeyState::Missing;
  if (plist_get_node_type(node) != PLIST_UINT)
    return KeyState::WrongType;
  uint64_t raw = 0;
  plist_get_uint_val(node, &raw);
  const int64_t v = static_cast<int64_t>(raw);
  if (v < std::numeric_limits<int32_t>::min() || v > int64_t(std::numeric_limits<uint32_t>::max()))
    return KeyState::WrongType;
  *out = static_cast<int32_t>(static_cast<uint32_t>(v));
  return KeyState::Present;
}

bool ParseDictionary(const std::vector<uint8_t>& bytes, Dictionary* dict, std::string* error)
{
  plist_t root = nullptr;
  if (!bytes.empty())
    plist_from_memory(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<uint32_t>(bytes.size()), &root);
  if (!root)
  {
    *error = "not a property list";
    return false;
  }
  if (plist_get_node_type(root) != PLIST_DICT)
  {
    plist_free(root);
    *error = "the property list does not hold a dictionary";
    return false;
  }
  dict->version = TakeInt32(root, "version", &dict->info.version);
  dict->type = TakeInt32(root, "type", &dict->info.type);
  dict->subtype = TakeInt32(root, "subtype", &dict->info.subtype);
  dict->manufacturer = TakeInt32(root, "manufacturer", &dict->info.manufacturer);
  if (plist_t node = plist_dict_get_item(root, "name"))
  {
    dict->name = KeyState::WrongType;
    if (plist_get_node_type(node) == PLIST_STRING)
    {
      uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      dict->info.name = std::string(text ? text : "", text ? length : 0);
      dict->name = KeyState::Present;
    }
  }
  if (plist_t node = plist_dict_get_item(root, "data"))
  {
    dict->data = KeyState::WrongType;
    if (plist_get_node_type(node) == PLIST_DATA)
    {
      uint64_t length = 0;
      const char* data = plist_get_data_ptr(node, &length);
      const uint8_t* p = reinterpret_cast<const uint8_t*>(data);
      dict->info.data = std::vector<uint8_t>(p, p + (data ? length : 0));
      dict->data = KeyState::Present;
    }
  }
  plist_free(root);
  return true;
}

std::string ChunkRefusal(const std::vector<uint8_t>& bytes)
{
  if (!ReadChunk(bytes).whole)
    return "the state chunk is cut short or damaged (" + std::to_string(bytes.size()) +
           " bytes; a field cannot be read)";
  return "the processor refused the state chunk";
}

std::string CodeText(int32_t code)
{
  const uint32_t u = static_cast<uint32_t>(code);
  char c[4] = {char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
  bool printable = true;
  for (char ch : c)
    printable = printable && std::isprint(static_cast<unsigned char>(ch));
  if (printable)
    return "'" + std::string(c, 4) + "'";
  return std::to_string(code);
}

// The framework answers a refused dictionary with one error code; the user gets the reason, in
// the order the framework checks.
std::string RefusalReason(const Dictionary& d, const IPlugAU& plug)
{
  const struct { const char* key; KeyState state; const char* kind; } keys[] = {
    {"version", d.version, "a 32-bit number"}, {"type", d.type, "a 32-bit number"},
    {"subtype", d.subtype, "a 32-bit number"}, {"manufacturer", d.manufacturer, "a 32-bit number"},
    {"name", d.name, "a string"}};
  for (const auto& k : keys)
  {
    if (k.state == KeyState::Missing)
      return std::string("the key \"") + k.key + "\" is missing";
    if (k.state == KeyState::WrongType)
      return std::string("the key \"") + k.key + "\" is not " + k.kind;
  }
  const struct { const char* key; int32_t have; int32_t want; } codes[] = {
    {"type", *d.info.type, kAudioUnitType_Effect},
    {"subtype", *d.info.subtype, plug.GetUniqueID()},
    {"manufacturer", *d.info.manufacturer, plug.GetMfrID()}};
  for (const auto& c : codes)
    if (c.have != c.want)
      return std::string("its ") + c.key + " " + CodeText(c.have) + " is not this effect's " +
             CodeText(c.want);
  if (d.data == KeyState::Missing)
    return "the key \"data\" is missing";
  if (d.data == KeyState::WrongType)
    return "the key \"data\" is not data";
  return ChunkRefusal(*d.info.data);
}

} // namespace

ChunkView ReadChunk(const std::vector<uint8_t>& bytes)
{
  ChunkView view;
  const ByteChunk chunk(bytes.data(), static_cast<int>(bytes.size()));
  int pos = 0;
  for (int i = 0; i < kNumParams; ++i)
  {
    if (i < kNumSlots)
      pos = chunk.GetStr(&view.paths[i], pos);
    else
    {
      double v = 0.0;
      pos = chunk.GetDouble(&v, pos);
      view.values[i] = pos < 0 ? 0.0 : v;
    }
  }
  view.whole = pos >= 0;
  return view;
}

bool IsAupresetName(const std::string& path)
{
  static const std::string ext = ".aupreset";
  return path.size() > ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0;
}

bool RestoreStateFile(IPlugAU* plug, const std::string& path, const std::string& what,
                      std::string* error)
{
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, kMaxStateBytes, &bytes, error))
  {
    *error = what + ": " + *error;
    return false;
  }

  if (!IsAupresetName(path))
  {
    ByteChunk chunk(bytes.data(), static_cast<int>(bytes.size()));
    const int result = plug->HostSetState(&chunk);
    if (result <= 0)
    {
      *error = what + " " + path + ": " + ChunkRefusal(bytes);
      return false;
    }
    return true;
  }

  Dictionary dict;
  if (!ParseDictionary(bytes, &dict, error))
  {
    *error = what + " " + path + ": " + *error;
    return false;
  }
  if (plug->HostSetClassInfo(dict.info) != 0)
  {
    *error = what + " " + path + ": preset refused: " + RefusalReason(dict, *plug);
    return false;
  }
  // The framework counts a short chunk as restored; a host that asked for this file wants all
  // of it, so a cut-off chunk is still an error here.
  if (!ReadChunk(*dict.info.data).whole)
  {
    *error = what + " " + path + ": " + ChunkRefusal(*dict.info.data);
    return false;
  }
  return true;
}

bool SaveStateBytes(IPlugAU* plug, const std::string& path, std::vector<uint8_t>* bytes,
                    std::string* error)
{
  if (!IsAupresetName(path))
  {
    ByteChunk chunk;
    plug->HostGetState(&chunk);
    *bytes = chunk.Bytes();
    return true;
  }

  const ClassInfo info = plug->HostGetClassInfo();
  if (!info.data)
  {
    *error = "--save-state: the processor gave no state";
    return false;
  }
  // Keys in sorted order, as the system's own property-list writer puts them.
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "data", plist_new_data(reinterpret_cast<const char*>(info.data->data()),
                                                   info.data->size()));
  const auto number = [](int32_t v) { return plist_new_uint(static_cast<uint64_t>(int64_t(v))); };
  plist_dict_set_item(dict, "manufacturer", number(info.manufacturer.value_or(0)));
  plist_dict_set_item(dict, "name", plist_new_string(info.name.value_or("").c_str()));
  plist_dict_set_item(dict, "subtype", number(info.subtype.value_or(0)));
  plist_dict_set_item(dict, "type", number(info.type.value_or(0)));
  plist_dict_set_item(dict, "version", number(info.version.value_or(0)));
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(dict, &xml, &length);
  plist_free(dict);
  if (!xml)
  {
    *error = "--save-state: the property list could not be written";
    return false;
  }
  bytes->assign(xml, xml + length);
  plist_to_xml_free(xml);
  return true;
}

} // namespace cli
