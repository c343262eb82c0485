#pragma once
// The modules compiled ahead of time into the app whose generic code the
// game's logic uses. Each name is also the name of one asset in
// "aots$bytes.ab"; the asset names the binding set the runtime registers for it.
#include <array>
#include <string_view>

struct AOTGenericReferences {
  static constexpr std::array<std::string_view, 13> PatchedAOTAssemblyList = {
      "kestrel.launcher",     // the launcher's own module
      "lua.core",             // the language core library
      "engine.assetpackage",  // the engine's asset packages
      "engine.core",          // the engine core
      "lua.base",             // the language's base library
      "json",                 // serialisation to JSON
      "kestrel.scene",        // the component library: scene objects and transforms
      "kestrel.render",       // rendering effects
      "kestrel.ui",           // widgets, tweens, sound and trigger slots
      "kestrel.terrain",      // terrain renderer
      "kestrel.data",         // tiny binary XML, formulas, hashing
      "kestrel.quality",      // quality choices, screen fitting, detail levels
      "kestrel.platform",     // native plugin calls, update records, SDK message kinds
  };
};
