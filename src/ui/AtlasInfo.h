#pragma once
// One sprite atlas: its key and the names of the sprites it holds.
#include <string>
#include <vector>

class AtlasInfo {
 public:
  std::string key;
  std::vector<std::string> names;
};
