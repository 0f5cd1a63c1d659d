#pragma once
// The order people expect of file names: runs of digits compare as numbers ("IR 2" before
// "IR 10"), the rest without regard to letter case, and names that still tie in byte order, so
// that no two names are ever equal and a listing is the same on every file system.

#include <string>

bool NaturalLess(const std::string& a, const std::string& b);
