#include "config/PlatformSections.h"

namespace {

struct PlatformEntry {
  engine::PlatformKind platform;
  const char* resSection;
  const char* forceUpdateKey;  // null: the platform reads none
};

// The store platforms first, in the order of their sections; the editor reads the
// desktop's section and no force-update address.
const PlatformEntry kPlatforms[] = {
    {engine::PlatformKind::Android, "androidres", "force_update_url_android"},
    {engine::PlatformKind::IPhone, "iosres", "force_update_url_ios"},
    {engine::PlatformKind::Desktop, "winres", "force_update_url_win"},
    {engine::PlatformKind::Editor, "winres", nullptr},
};

const PlatformEntry* EntryOf(engine::PlatformKind platform) {
  for (const auto& e : kPlatforms)
    if (e.platform == platform) return &e;
  return nullptr;
}

}  // namespace

const char* PlatformSections::ResSectionOf(engine::PlatformKind platform) {
  const PlatformEntry* e = EntryOf(platform);
  return e ? e->resSection : "";
}

const char* PlatformSections::ForceUpdateKeyOf(engine::PlatformKind platform) {
  const PlatformEntry* e = EntryOf(platform);
  return e ? e->forceUpdateKey : nullptr;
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
