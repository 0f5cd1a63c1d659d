#pragma once
// What a parameter's value does to the engine's settings: one pure function of the parameter
// values, used by the processor's parameter changes and by a host binding that applies controls
// on its render thread. It reads no file, allocates nothing and takes no lock.

#include "engine/Engine.h"
#include "params/ParamTable.h"

// Sets the fields of settings that paramIdx's value decides, from values (every parameter's value
// in its own units, by index); the solo rule also decides the other slots' audibility.
// maxDelaySamples is the longest delay at the running rate. Any other parameter changes nothing.
void ApplyControl(int paramIdx, const double* values, long long maxDelaySamples,
                  EngineSettings* settings);
