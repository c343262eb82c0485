#pragma once
#include <string>

// Update announcements for the game's logic.
struct UpdateInfo {
  bool mUpdate = false;
  std::string mVersion;
  std::string mUrl;
};

struct ForceUpdateInfo {
  std::string mChannelKey;
  bool mUpdate = false;
  std::string mVersion;
  std::string mUrl;
};
