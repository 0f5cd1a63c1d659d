#include "lv2/Lv2State.h"

#include "params/ParamUnits.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/log/log.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace lv2state {
namespace {

bool IsRegularFile(const std::string& path, struct stat* st)
{
  return !path.empty() && stat(path.c_str(), st) == 0 && S_ISREG(st->st_mode);
}

// The host's copy of a slot's file wins when it names a file, unless the chunk's path names that
// very file (a host that links the files into its session folder): then the chunk stays as saved.
bool TakeMappedPath(const std::string& mapped, const std::string& saved)
{
  struct stat m, s;
  if (!IsRegularFile(mapped, &m))
    return false;
  return !(IsRegularFile(saved, &s) && s.st_dev == m.st_dev && s.st_ino == m.st_ino);
}

// The host's path mapping for a state save or restore, when it offers one.
struct PathFeatures
{
  const LV2_State_Map_Path* mapPath = nullptr;
  const LV2_State_Free_Path* freePath = nullptr;

  explicit PathFeatures(const LV2_Feature* const* features)
  {
    for (int i = 0; features && features[i]; ++i)
    {
      if (std::strcmp(features[i]->URI, LV2_STATE__mapPath) == 0)
        mapPath = static_cast<const LV2_State_Map_Path*>(features[i]->data);
      else if (std::strcmp(features[i]->URI, LV2_STATE__freePath) == 0)
        freePath = static_cast<const LV2_State_Free_Path*>(features[i]->data);
    }
  }

  void Free(char* path) const
  {
    if (freePath)
      freePath->free_path(freePath->handle, path);
    else
      std::free(path);
  }
};

} // namespace

Uris::Uris(const LV2_URID_Map* m) : MessageUris(m)
{
  auto map = [m](const char* uri) { return m->map(m->handle, uri); };
  atomChunk = map(LV2_ATOM__Chunk);
  atomSequence = map(LV2_ATOM__Sequence);
  chunk = map(lv2ports::kChunkURI);
  ports = map(lv2ports::kPortsURI);
  maxBlockLength = map(LV2_BUF_SIZE__maxBlockLength);
  logNote = map(LV2_LOG__Note);
  logWarning = map(LV2_LOG__Warning);
}

LV2_State_Status Save(const Uris& uris, const Saved& saved, LV2_State_Store_Function store,
                      LV2_State_Handle handle, const LV2_Feature* const* features)
{
  const uint32_t flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
  LV2_State_Status status = store(handle, uris.chunk, saved.chunk.data(), saved.chunk.size(),
                                  uris.atomChunk, flags);
  if (status != LV2_STATE_SUCCESS)
    return status;
  store(handle, uris.ports, saved.ports, sizeof saved.ports, uris.atomChunk, flags);

  const PathFeatures paths(features);
  for (int s = 0; s < kNumSlots; ++s)
  {
    if (saved.paths[s].empty())
      continue;
    char* mapped =
      paths.mapPath ? paths.mapPath->abstract_path(paths.mapPath->handle, saved.paths[s].c_str())
                    : nullptr;
    const char* value = mapped ? mapped : saved.paths[s].c_str();
    store(handle, uris.files[s], value, std::strlen(value) + 1, uris.atomPath, flags);
    if (mapped)
      paths.Free(mapped);
  }
  return LV2_STATE_SUCCESS;
}

LV2_State_Status Retrieve(const Uris& uris, LV2_State_Retrieve_Function retrieve,
                          LV2_State_Handle handle, const LV2_Feature* const* features,
                          Retrieved* out)
{
  size_t size = 0;
  uint32_t type = 0, flags = 0;
  const void* data = retrieve(handle, uris.chunk, &size, &type, &flags);
  if (!data || type != uris.atomChunk || size > static_cast<size_t>(INT32_MAX))
    return LV2_STATE_ERR_NO_PROPERTY;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);

  StateBlock block;
  if (ReadStateBlock(bytes, size, &block) != StateFault::None)
  {
    out->chunk.assign(bytes, bytes + size); // refused as the processor refuses it
    return LV2_STATE_SUCCESS;
  }
  // Each slot's file as the host mapped it, where that is the one to take.
  const PathFeatures paths(features);
  for (int s = 0; s < kNumSlots; ++s)
  {
    size_t length = 0;
    uint32_t fileType = 0, fileFlags = 0;
    const char* value =
      static_cast<const char*>(retrieve(handle, uris.files[s], &length, &fileType, &fileFlags));
    if (!value || fileType != uris.atomPath || length == 0)
      continue;
    const std::string stored(value, strnlen(value, length));
    char* absolute =
      paths.mapPath ? paths.mapPath->absolute_path(paths.mapPath->handle, stored.c_str()) : nullptr;
    const std::string path = absolute ? absolute : stored;
    if (absolute)
      paths.Free(absolute);
    if (TakeMappedPath(path, block.paths[s]))
      block.paths[s] = path;
  }
  out->chunk = WriteState(block);

  // What the host's ports will show: the values saved with the state, else (a preset made
  // elsewhere, whose port values are the chunk's) the chunk's values.
  size_t portsSize = 0;
  uint32_t portsType = 0, portsFlags = 0;
  const void* ports = retrieve(handle, uris.ports, &portsSize, &portsType, &portsFlags);
  if (ports && portsType == uris.atomChunk && portsSize == sizeof out->ports)
    std::memcpy(out->ports, ports, portsSize);
  else
    for (int i = 0; i < lv2ports::kNumParamPorts; ++i)
    {
      const int param = lv2ports::ParamOfPort(lv2ports::kFirstParamPort + i);
      out->ports[i] = ToPortValue(param, block.values[param]);
    }
  return LV2_STATE_SUCCESS;
}

} // namespace lv2state
