#pragma once
// What the UI sends to the host, by kind, and all of it in order: the recording sink the UI's
// tests put where the LV2 UI puts write_function and the atom messages.

#include "lv2ui/UiDelegate.h"

#include <string>
#include <utility>
#include <vector>

namespace uitest {

struct SinkLog : UiSink
{
  void WritePort(int port, float value) override
  {
    writes.emplace_back(port, value);
    order.push_back("write " + std::to_string(port));
  }
  void SetFile(int slot, const std::string& path) override { files.emplace_back(slot, path); }
  void Touch(int port, bool grabbed) override
  {
    touches.emplace_back(port, grabbed);
    order.push_back((grabbed ? "grab " : "release ") + std::to_string(port));
  }
  std::vector<std::pair<int, float>> writes;
  std::vector<std::pair<int, std::string>> files;
  std::vector<std::pair<int, bool>> touches;
  std::vector<std::string> order;
};

} // namespace uitest
