#pragma once
// The launcher's own services as seen by the game's logic: the binding set
// "kestrel.launcher" of the code-module runtime (engine/script/code_runtime.h).
//
// Globals it defines:
//   LogUtil     Log(...), LogError(...)                 (arguments joined with tostring)
//   PrefsUtil   GetInt/SetInt, GetFloat/SetFloat, GetString/SetString, Save
//   GlobalUtil  readable values as functions (Lantype(), ZipLocalVersion(), GAME_ID(), ...),
//               and setters for the account slots the game's logic fills
//               (SetSDKEntity, SetSDKSign, SetSDKOpenID, SetEditorOpenID, SetLoginToken)
// Time, frame count and quit come with the set "engine.core" (table Engine).
//
// Other parts of the launcher (SDK calls and events, the update controller's
// progress) add their tables with AddLauncherBinding before the runtime loads
// the set; each filler runs in the order added, after the tables above.
#include <functional>
#include <lua.hpp>
#include <string>

namespace HotfixBindings {

inline constexpr const char* kLauncherSet = "kestrel.launcher";

// Registers "kestrel.launcher" with the runtime; safe to call more than once.
void RegisterLauncherBindings();

// Adds a filler to "kestrel.launcher". A later filler with the same name replaces the earlier.
void AddLauncherBinding(const std::string& name, std::function<void(lua_State*)> filler);
void RemoveLauncherBinding(const std::string& name);

}  // namespace HotfixBindings
