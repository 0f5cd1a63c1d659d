#pragma once
// The LV2 plug-in's state, on the host's state thread: the processor's chunk, what each control
// port showed, and each slot's file once more as a path the host may map, copy or archive with
// the session. On restore the host's copy of a file wins where it names one, and the chunk is
// rewritten to name it; nothing here but the state codec reads the chunk's bytes.

#include "lv2/Lv2Messages.h"
#include "params/StateCodec.h"

#include <lv2/state/state.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lv2state {

// The message URIs both ends share, and those of the state and the host's features.
struct Uris : lv2ports::MessageUris
{
  LV2_URID atomChunk, atomSequence, chunk, ports, maxBlockLength, logNote, logWarning;
  explicit Uris(const LV2_URID_Map* m);
};

// What a save stores.
struct Saved
{
  std::vector<uint8_t> chunk;
  float ports[lv2ports::kNumParamPorts];
  std::string paths[kNumSlots];
};

LV2_State_Status Save(const Uris& uris, const Saved& saved, LV2_State_Store_Function store,
                      LV2_State_Handle handle, const LV2_Feature* const* features);

// What a restore retrieves: the chunk to hand to the processor (its slot paths replaced by the
// host's copies where those are the ones to take), and, when the state holds them, the ports'
// values as saved (else the chunk's values).
struct Retrieved
{
  std::vector<uint8_t> chunk;
  float ports[lv2ports::kNumParamPorts] = {};
};

// LV2_STATE_ERR_NO_PROPERTY when the state holds no chunk.
LV2_State_Status Retrieve(const Uris& uris, LV2_State_Retrieve_Function retrieve,
                          LV2_State_Handle handle, const LV2_Feature* const* features,
                          Retrieved* out);

} // namespace lv2state
