#pragma once
// Which parts of the remote configuration a platform reads: its section of the resource
// files ("Res.json", "ResWhiteList.json") and its force-update key of "Config.json". The
// launcher and the publisher both read them here, so a published tree is checked against
// the very sections the phones will read.
#include <string_view>
#include <vector>

#include "engine/core/application.h"

struct PlatformSections {
  // "androidres", "iosres", or "winres" (desktop and editor).
  static const char* ResSectionOf(engine::PlatformKind platform);
  // The key of the force-update address; null for the editor, which reads none.
  static const char* ForceUpdateKeyOf(engine::PlatformKind platform);
  // The store platforms, one per resource section, in the order of the sections.
  static const std::vector<engine::PlatformKind>& StorePlatforms();
  // The store platform that reads `section`; false when no platform reads it.
  static bool PlatformOfResSection(std::string_view section, engine::PlatformKind& out);
};
