// Temporary: parameter and state handling until it lands. Delete when implementing them.
#include "shell/Vorlane.h"

void Vorlane::OnParamChange(int) {}
bool Vorlane::SerializeState(ByteChunk* chunk) { return IPlugAU::SerializeState(chunk); }
int Vorlane::UnserializeState(ByteChunk* chunk, int pos) { return IPlugAU::UnserializeState(chunk, pos); }
bool Vorlane::SerializeParams(ByteChunk* chunk) { return IPlugAU::SerializeParams(chunk); }
int Vorlane::UnserializeParams(ByteChunk* chunk, int pos) { return IPlugAU::UnserializeParams(chunk, pos); }
