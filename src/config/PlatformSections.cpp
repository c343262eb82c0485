#include "config/PlatformSections.h"

const char* PlatformSections::ResSectionOf(engine::PlatformKind platform) {
  switch (platform) {
    case engine::PlatformKind::Android:
      return "androidres";
    case engine::PlatformKind::IPhone:
      return "iosres";
    case engine::PlatformKind::Desktop:
    case engine::PlatformKind::Editor:
      return "winres";
  }
  return "";
}

const char* PlatformSections::ForceUpdateKeyOf(engine::PlatformKind platform) {
  switch (platform) {
    case engine::PlatformKind::Android:
      return "force_update_url_android";
    case engine::PlatformKind::IPhone:
      return "force_update_url_ios";
    case engine::PlatformKind::Desktop:
      return "force_update_url_win";
    case engine::PlatformKind::Editor:
      // Only the store builds carry a force-update address.
      return nullptr;
  }
  return nullptr;
}

const std::vector<engine::PlatformKind>& PlatformSections::StorePlatforms() {
  static const std::vector<engine::PlatformKind> platforms = {
      engine::PlatformKind::Android, engine::PlatformKind::IPhone, engine::PlatformKind::Desktop};
  return platforms;
}

bool PlatformSections::PlatformOfResSection(std::string_view section, engine::PlatformKind& out) {
  for (engine::PlatformKind platform : StorePlatforms()) {
    if (section == ResSectionOf(platform)) {
      out = platform;
      return true;
    }
  }
  return false;
}
