#pragma once
// The messages on the atom ports, as both ends speak them: the plug-in reads patch:Set and
// patch:Get of the slot files on its control port and says patch:Set of files and PortValue on
// its notify port; the UI writes the first and reads the second. One place maps their URIs and
// writes and reads the file message, so the two ends cannot drift apart.

#include "lv2/Lv2Ports.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstring>

namespace lv2ports {

struct MessageUris
{
  LV2_URID atomObject, atomBlank, atomUrid, atomPath, atomInt, atomFloat;
  LV2_URID patchSet, patchGet, patchProperty, patchValue;
  LV2_URID portValue, portIndex, portValueKey;
  LV2_URID files[kNumSlots];

  explicit MessageUris(const LV2_URID_Map* m)
  {
    auto map = [m](const char* uri) { return m->map(m->handle, uri); };
    atomObject = map(LV2_ATOM__Object);
    atomBlank = map(LV2_ATOM__Blank);
    atomUrid = map(LV2_ATOM__URID);
    atomPath = map(LV2_ATOM__Path);
    atomInt = map(LV2_ATOM__Int);
    atomFloat = map(LV2_ATOM__Float);
    patchSet = map(LV2_PATCH__Set);
    patchGet = map(LV2_PATCH__Get);
    patchProperty = map(LV2_PATCH__property);
    patchValue = map(LV2_PATCH__value);
    portValue = map(kPortValueURI);
    portIndex = map(kPortIndexURI);
    portValueKey = map(kPortValueKeyURI);
    for (int s = 0; s < kNumSlots; ++s)
      files[s] = map(FileURI(s).c_str());
  }

  // The object an atom holds, or null.
  const LV2_Atom_Object* Object(const LV2_Atom* atom) const
  {
    return atom && (atom->type == atomObject || atom->type == atomBlank)
             ? reinterpret_cast<const LV2_Atom_Object*>(atom)
             : nullptr;
  }

  // The slot (0..5) whose file a patch property names; -1 for no property or another one.
  int SlotOfProperty(const LV2_Atom* property) const
  {
    if (!property || property->type != atomUrid)
      return -1;
    const LV2_URID key = reinterpret_cast<const LV2_Atom_URID*>(property)->body;
    for (int s = 0; s < kNumSlots; ++s)
      if (files[s] == key)
        return s;
    return -1;
  }
};

// patch:Set of slot's file: path, length bytes (no terminator among them). Returns the object
// written, or null when the forge's buffer is full.
inline LV2_Atom* ForgeFileSet(LV2_Atom_Forge* forge, const MessageUris& u, int slot,
                              const char* path, uint32_t length)
{
  LV2_Atom_Forge_Frame frame;
  LV2_Atom* message = reinterpret_cast<LV2_Atom*>(lv2_atom_forge_object(forge, &frame, 0, u.patchSet));
  lv2_atom_forge_key(forge, u.patchProperty);
  lv2_atom_forge_urid(forge, u.files[slot]);
  lv2_atom_forge_key(forge, u.patchValue);
  lv2_atom_forge_path(forge, path, length);
  lv2_atom_forge_pop(forge, &frame);
  return message;
}

// A patch:Set of a slot's file: the slot, and the path's text and length (up to its first NUL);
// false for any other object.
inline bool ReadFileSet(const MessageUris& u, const LV2_Atom_Object* object, int* slot,
                        const char** path, uint32_t* length)
{
  if (!object || object->body.otype != u.patchSet)
    return false;
  const LV2_Atom* property = nullptr;
  const LV2_Atom* value = nullptr;
  lv2_atom_object_get(object, u.patchProperty, &property, u.patchValue, &value, 0);
  *slot = u.SlotOfProperty(property);
  if (*slot < 0 || !value || value->type != u.atomPath)
    return false;
  *path = static_cast<const char*>(LV2_ATOM_BODY_CONST(value));
  *length = static_cast<uint32_t>(strnlen(*path, value->size));
  return true;
}

} // namespace lv2ports
