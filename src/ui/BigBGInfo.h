#pragma once
// A large background picture kept outside the atlases.
#include <string>

class BigBGInfo {
 public:
  std::string name;
};
