#pragma once

#include "irfiles/LoadIR.h"
#include "shell/Vorlane.h"

#include <map>
#include <string>

// While it lives, every file the processor reads is read once: a restore reads each slot in two
// passes and a replay, and its Latency change reloads them all again.
class RestoreLoads
{
public:
  explicit RestoreLoads(Vorlane& plug) : mPlug(plug), mOuter(plug.mRestoreLoads == nullptr)
  {
    if (mOuter)
      mPlug.mRestoreLoads = &mLoads;
  }
  ~RestoreLoads()
  {
    if (mOuter)
      mPlug.mRestoreLoads = nullptr;
  }
  RestoreLoads(const RestoreLoads&) = delete;
  RestoreLoads& operator=(const RestoreLoads&) = delete;

private:
  Vorlane& mPlug;
  bool mOuter;
  std::map<std::string, IRSamples> mLoads;
};
