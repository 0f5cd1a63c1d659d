#pragma once
// What a host binding needs to open an instance, without knowing the processor's class.

class IPlugAU;

// A new processor (MakePlug, seen as the framework's plug-in); the caller owns the result.
IPlugAU* MakePlugForHost();
