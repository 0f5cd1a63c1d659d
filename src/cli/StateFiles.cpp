// SPDX-License-Identifier: GPL-3.0-or-later
// State files: the raw chunk as the processor writes it, and the .aupreset property list that
// effect hosts save, so that a preset made by the plug-in elsewhere restores here and back.

#include "cli/Cli.h"

#include "params/StateCodec.h"

#include <plist/plist.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

namespace cli {
namespace {

// A chunk of six full-length paths and two blocks is about 13 KB; anything far beyond that is
// not a state file, and reading it whole would only waste memory.
constexpr size_t kMaxStateBytes = 64u << 20;

// A class-info preset is a flat dictionary of a few keys. The property-list parser recurses once
// per level of nesting and copies a binary list's object for every reference to it, so a
// preset is held to bounds that keep its stack, memory and time small before it is parsed.
constexpr size_t kMaxPresetBytes = 1u << 20;
constexpr int kMaxPresetDepth = 16;
// Nodes and leaf bytes the parsed tree of a binary list may hold, reused leaves counted at every
// use.
constexpr uint64_t kMaxPresetNodes = 1u << 16;
constexpr uint64_t kMaxPresetLeafBytes = 4u << 20;

bool StartsWith(const std::vector<uint8_t>& b, size_t at, const char* text)
{
  const size_t n = std::strlen(text);
  return at + n <= b.size() && std::memcmp(b.data() + at, text, n) == 0;
}

size_t Find(const std::vector<uint8_t>& b, size_t from, const char* text)
{
  const size_t n = std::strlen(text);
  for (size_t i = from; i + n <= b.size(); ++i)
    if (std::memcmp(b.data() + i, text, n) == 0)
      return i;
  return std::string::npos;
}

// The element nesting of an XML property list, counted without parsing it. The count errs only
// upwards: markup that another reading could split differently (a '<' inside a tag, a comment or
// a declaration, a '>' inside a quoted attribute) is refused rather than guessed at.
bool CheckXmlNesting(const std::vector<uint8_t>& b, std::string* why)
{
  int depth = 0;
  size_t i = 0;
  const auto noOpenBracket = [&](size_t from, size_t to) {
    for (size_t k = from; k < to; ++k)
      if (b[k] == '<')
        return false;
    return true;
  };
  while (i < b.size())
  {
    if (b[i] != '<')
    {
      ++i;
      continue;
    }
    const char* close = nullptr;
    size_t skip = 0;
    if (StartsWith(b, i, "<!--"))
      close = "-->", skip = 4;
    else if (StartsWith(b, i, "<![CDATA["))
      close = "]]>", skip = 9;
    else if (StartsWith(b, i, "<?"))
      close = "?>", skip = 2;
    else if (StartsWith(b, i, "<!"))
      close = ">", skip = 2;
    if (close)
    {
      const size_t end = Find(b, i + skip, close);
      if (end == std::string::npos || !noOpenBracket(i + 1, end))
      {
        *why = "the property list holds markup that is cut short or nested inside other markup";
        return false;
      }
      i = end + std::strlen(close);
      continue;
    }

    // A tag: up to its '>', quotes honoured; no '<' and no '>' inside quotes.
    size_t j = i + 1;
    char quote = 0;
    for (; j < b.size(); ++j)
    {
      const char c = static_cast<char>(b[j]);
      if (c == '<' || (quote && c == '>'))
        break;
      if (quote)
      {
        if (c == quote)
          quote = 0;
      }
      else if (c == '"' || c == '\'')
        quote = c;
      else if (c == '>')
        break;
    }
    if (j >= b.size() || b[j] != '>' || quote)
    {
      *why = "the property list holds a tag that is cut short or holds '<' or a quoted '>'";
      return false;
    }
    if (b[i + 1] == '/')
      depth = depth > 0 ? depth - 1 : 0;
    else if (b[j - 1] != '/' && ++depth > kMaxPresetDepth)
    {
      *why = "the property list is nested deeper than " + std::to_string(kMaxPresetDepth) +
             " levels (a preset is a flat dictionary)";
      return false;
    }
    i = j + 1;
  }
  return true;
}

uint64_t BigEndian(const uint8_t* p, size_t n)
{
  uint64_t v = 0;
  for (size_t k = 0; k < n; ++k)
    v = v << 8 | p[k];
  return v;
}

// A binary property list walked from its top object before the parse: every container reached
// once (a reused or circular one would be copied at every use), no deeper than the limit, and the
// tree it makes, reused leaves counted at each use, small.
bool CheckBinaryPlist(const std::vector<uint8_t>& b, std::string* why)
{
  const auto refuse = [why](const std::string& text) {
    *why = "the binary property list " + text;
    return false;
  };
  const size_t n = b.size();
  if (n < 8 + 32)
    return refuse("is cut short");
  const uint8_t* trailer = b.data() + n - 32;
  const size_t offsetSize = trailer[6];
  const size_t refSize = trailer[7];
  const uint64_t count = BigEndian(trailer + 8, 8);
  const uint64_t top = BigEndian(trailer + 16, 8);
  const uint64_t table = BigEndian(trailer + 24, 8);
  const uint64_t objectsEnd = n - 32;
  if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || count < 1 ||
      count > objectsEnd || top >= count || table < 8 || table > objectsEnd ||
      count > (objectsEnd - table) / offsetSize)
    return refuse("has a damaged trailer or offset table");

  std::vector<uint8_t> used(static_cast<size_t>(count), 0);
  struct Pending
  {
    uint64_t index;
    int depth;
  };
  std::vector<Pending> stack = {{top, 1}};
  uint64_t nodes = 0, leafBytes = 0;
  while (!stack.empty())
  {
    const Pending at = stack.back();
    stack.pop_back();
    if (at.depth > kMaxPresetDepth)
      return refuse("is nested deeper than " + std::to_string(kMaxPresetDepth) +
                    " levels (a preset is a flat dictionary)");
    if (++nodes > kMaxPresetNodes)
      return refuse("makes more than " + std::to_string(kMaxPresetNodes) + " objects");
    const uint64_t offset = BigEndian(b.data() + table + at.index * offsetSize, offsetSize);
    if (offset < 8 || offset >= objectsEnd)
      return refuse("has an object outside the file");
    const uint8_t marker = b[offset];
    const int type = marker >> 4;
    uint64_t length = marker & 0x0F;
    uint64_t body = offset + 1;
    // A length of 15 means the true length follows as an integer object.
    const bool counted = type == 0x4 || type == 0x5 || type == 0x6 || type == 0xA ||
                         type == 0xC || type == 0xD;
    if (counted && length == 0x0F)
    {
      if (body >= objectsEnd || (b[body] & 0xF0) != 0x10 || (b[body] & 0x0F) > 3)
        return refuse("has a damaged length");
      const size_t bytes = size_t(1) << (b[body] & 0x0F);
      if (body + 1 + bytes > objectsEnd)
        return refuse("has a damaged length");
      length = BigEndian(b.data() + body + 1, bytes);
      body += 1 + bytes;
    }
    uint64_t payload = 0;
    uint64_t refs = 0;
    switch (type)
    {
      case 0x0: if (marker != 0x00 && marker != 0x08 && marker != 0x09 && marker != 0x0F)
                  return refuse("holds an unknown object");
                break;
      case 0x1: if (length > 4) return refuse("holds an unknown object");
                payload = uint64_t(1) << length; break;
      case 0x2: if (length != 2 && length != 3) return refuse("holds an unknown object");
                payload = uint64_t(1) << length; break;
      case 0x3: if (marker != 0x33) return refuse("holds an unknown object");
                payload = 8; break;
      case 0x4: case 0x5: payload = length; break;
      case 0x6: if (length > objectsEnd) return refuse("has a damaged length");
                payload = 2 * length; break;
      case 0x8: payload = length + 1; break;
      case 0xA: case 0xC: refs = length; break;
      case 0xD: if (length > objectsEnd) return refuse("has a damaged length");
                refs = 2 * length; break;
      default: return refuse("holds an unknown object");
    }
    if (refs > objectsEnd / refSize)
      return refuse("has a damaged length");
    const uint64_t end = body + payload + refs * refSize;
    if (end > objectsEnd || end < body)
      return refuse("has an object that runs past its end");
    if (refs == 0 && type != 0xA && type != 0xC && type != 0xD)
    {
      leafBytes += payload;
      if (leafBytes > kMaxPresetLeafBytes)
        return refuse("makes more than " + std::to_string(kMaxPresetLeafBytes) + " bytes of values");
      continue;
    }
    // A container reached twice is either shared or a cycle; a preset has no use for either.
    if (used[static_cast<size_t>(at.index)])
      return refuse("uses one of its containers more than once");
    used[static_cast<size_t>(at.index)] = 1;
    for (uint64_t r = 0; r < refs; ++r)
    {
      const uint64_t child = BigEndian(b.data() + body + r * refSize, refSize);
      if (child >= count)
        return refuse("refers to an object it does not hold");
      stack.push_back({child, at.depth + 1});
    }
  }
  return true;
}

// What a preset must pass before it reaches the parser.
bool CheckPresetBounds(const std::vector<uint8_t>& bytes, std::string* why)
{
  if (bytes.size() > kMaxPresetBytes)
  {
    *why = "a preset is at most " + std::to_string(kMaxPresetBytes) + " bytes; this one has " +
           std::to_string(bytes.size());
    return false;
  }
  if (StartsWith(bytes, 0, "bplist"))
    return CheckBinaryPlist(bytes, why);
  return CheckXmlNesting(bytes, why);
}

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
  if (!CheckPresetBounds(bytes, error))
    return false;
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
std::string RefusalReason(const Dictionary& d)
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
    {"subtype", *d.info.subtype, Processor::UniqueID()},
    {"manufacturer", *d.info.manufacturer, Processor::MfrID()}};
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
  StateBlock block;
  view.whole = ReadStateBlock(bytes.data(), bytes.size(), &block) != StateFault::CutShort;
  if (!view.whole)
    return view;
  for (int s = 0; s < kNumSlots; ++s)
    view.paths[s] = block.paths[s];
  for (int i = kNumSlots; i < kNumParams; ++i)
    view.values[i] = block.values[i];
  return view;
}

bool IsAupresetName(const std::string& path)
{
  static const std::string ext = ".aupreset";
  return path.size() > ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0;
}

bool RestoreStateFile(Processor* plug, const std::string& path, const std::string& what,
                      std::string* error, ChunkView* restored)
{
  std::vector<uint8_t> bytes;
  // A preset over its bound is refused by its size before all of it is read.
  if (!ReadWholeFile(path, IsAupresetName(path) ? kMaxPresetBytes : kMaxStateBytes, &bytes, error))
  {
    *error = what + ": " + *error;
    return false;
  }

  if (!IsAupresetName(path))
  {
    if (!plug->RestoreState(bytes))
    {
      *error = what + " " + path + ": " + ChunkRefusal(bytes);
      return false;
    }
    if (restored)
      *restored = ReadChunk(bytes);
    return true;
  }

  Dictionary dict;
  if (!ParseDictionary(bytes, &dict, error))
  {
    *error = what + " " + path + ": " + *error;
    return false;
  }
  if (plug->RestoreClassInfo(dict.info) != 0)
  {
    *error = what + " " + path + ": preset refused: " + RefusalReason(dict);
    return false;
  }
  // The framework counts a short chunk as restored; a host that asked for this file wants all
  // of it, so a cut-off chunk is still an error here.
  if (!ReadChunk(*dict.info.data).whole)
  {
    *error = what + " " + path + ": " + ChunkRefusal(*dict.info.data);
    return false;
  }
  if (restored)
    *restored = ReadChunk(*dict.info.data);
  return true;
}

bool SaveStateBytes(Processor* plug, const std::string& path, std::vector<uint8_t>* bytes,
                    std::string* error)
{
  if (!IsAupresetName(path))
  {
    *bytes = plug->SaveState();
    return true;
  }

  const ClassInfo info = plug->SaveClassInfo();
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
