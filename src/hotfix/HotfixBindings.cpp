#include "hotfix/HotfixBindings.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/script/code_runtime.h"
#include "base/GlobalUtil.h"
#include "base/LogUtil.h"
#include "base/PrefsUtil.h"

namespace HotfixBindings {

namespace {

using engine::CodeRuntime;

// A static inside a function exists from its first use, so registering works even during static
// initialisation. The vector keeps the order of adding, which is the order of running.
std::vector<std::pair<std::string, std::function<void(lua_State*)>>>& fillers() {
  static std::vector<std::pair<std::string, std::function<void(lua_State*)>>> list;
  return list;
}

// The arguments joined with tostring, as LogUtil joins its arguments. Done in
// a Lua buffer first: __tostring may raise, and no C++ object may be live then.
std::string joinArgs(lua_State* L) {
  // Counted before the buffer starts, because the buffer may put values of its own on the stack.
  int n = lua_gettop(L);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (int i = 1; i <= n; ++i) {
    if (lua_isnil(L, i)) continue;  // a null argument adds nothing
    // Pushes the text of one argument, which luaL_addvalue then takes off the stack. No separator
    // is added: ("hp", nil, 5) gives "hp5".
    luaL_tolstring(L, i, nullptr);
    luaL_addvalue(&b);
  }
  luaL_pushresult(&b);
  // The length keeps text with embedded zero bytes whole. The std::string is made last, after the
  // calls that may raise.
  size_t len = 0;
  const char* s = lua_tolstring(L, -1, &len);
  return std::string(s, len);
}

// Game numbers are 64-bit and the store keeps 32: a value that does not fit is the
// caller's error, never a silent wrap.
int checkInt32(lua_State* L, int arg, lua_Integer value) {
  // Both ends are allowed: 2147483647 passes, while 2147483648 raises an error that names argument
  // arg.
  luaL_argcheck(L, value >= INT32_MIN && value <= INT32_MAX, arg,
                "value out of the 32-bit integer range");
  return static_cast<int>(value);
}

void pushText(lua_State* L, const std::string& s) {
  lua_pushlstring(L, s.data(), s.size());
}

// Adds a Lua function that calls get each time, so Lua sees the current value and not the one at
// set-up. How the value is pushed is chosen at compile time from get's return type.
template <class Get>
void getter(lua_State* L, const char* name, Get get) {
  CodeRuntime::setHostFunction(L, -1, name, [get](lua_State* L) {
    using T = decltype(get());
    // Must be tested before the integral case: bool is integral too and would arrive as 0 or 1,
    // and Lua treats 0 as true.
    if constexpr (std::is_same_v<T, bool>) {
      lua_pushboolean(L, get());
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
      lua_pushinteger(L, static_cast<lua_Integer>(get()));
    } else if constexpr (std::is_floating_point_v<T>) {
      lua_pushnumber(L, get());
    } else {
      // What is left must convert to std::string, or the getter does not compile.
      pushText(L, get());
    }
    return 1;
  });
}

// The function keeps slot as a raw pointer, so the string must outlive the Lua state; the callers
// pass static members of GlobalUtil.
void setter(lua_State* L, const char* name, std::string* slot) {
  CodeRuntime::setHostFunction(L, -1, name, [slot](lua_State* L) {
    // Raises for anything but a string or number before slot is touched, so a failed call keeps
    // the old value.
    luaL_checkstring(L, 1);
    size_t len = 0;
    const char* s = lua_tolstring(L, 1, &len);
    slot->assign(s, len);
    return 0;
  });
}

void openLog(lua_State* L) {
  CodeRuntime::pushGlobalTable(L, "LogUtil");
  CodeRuntime::setHostFunction(L, -1, "Log", [](lua_State* L) {
    LogUtil::Log(joinArgs(L));
    return 0;
  });
  CodeRuntime::setHostFunction(L, -1, "LogError", [](lua_State* L) {
    LogUtil::LogError(joinArgs(L));
    return 0;
  });
  lua_pop(L, 1);
}

void openPrefs(lua_State* L) {
  CodeRuntime::pushGlobalTable(L, "PrefsUtil");
  CodeRuntime::setHostFunction(L, -1, "GetInt", [](lua_State* L) {
    const char* key = luaL_checkstring(L, 1);
    // A default left out becomes 0; one that is given must fit 32 bits as well, because the
    // store's call takes an int.
    const int def = checkInt32(L, 2, luaL_optinteger(L, 2, 0));
    lua_pushinteger(L, PrefsUtil::GetInt(key, def));
    return 1;
  });
  CodeRuntime::setHostFunction(L, -1, "SetInt", [](lua_State* L) {
    const char* key = luaL_checkstring(L, 1);
    // A value such as 3000000000 raises here, before anything is stored.
    const int val = checkInt32(L, 2, luaL_checkinteger(L, 2));
    PrefsUtil::SetInt(key, val);
    return 0;
  });
  CodeRuntime::setHostFunction(L, -1, "GetFloat", [](lua_State* L) {
    const char* key = luaL_checkstring(L, 1);
    auto def = static_cast<float>(luaL_optnumber(L, 2, 0));
    lua_pushnumber(L, PrefsUtil::GetFloat(key, def));
    return 1;
  });
  CodeRuntime::setHostFunction(L, -1, "SetFloat", [](lua_State* L) {
    const char* key = luaL_checkstring(L, 1);
    // Lua's double is rounded to float: 0.1 reads as about 0.10000000149 once widened again.
    auto val = static_cast<float>(luaL_checknumber(L, 2));
    PrefsUtil::SetFloat(key, val);
    return 0;
  });
  CodeRuntime::setHostFunction(L, -1, "GetString", [](lua_State* L) {
    const char* key = luaL_checkstring(L, 1);
    // key and def point into strings held by the Lua stack, which stay valid until this function
    // returns.
    const char* def = luaL_optstring(L, 2, "");
    pushText(L, PrefsUtil::GetString(key, def));
    return 1;
  });
  CodeRuntime::setHostFunction(L, -1, "SetString", [](lua_State* L) {
    const char* key = luaL_checkstring(L, 1);
    const char* val = luaL_checkstring(L, 2);
    PrefsUtil::SetString(key, val);
    return 0;
  });
  CodeRuntime::setHostFunction(L, -1, "Save", [](lua_State*) {
    PrefsUtil::Save();
    return 0;
  });
  lua_pop(L, 1);
}

// Variables and functions are both wrapped in lambdas so that getter can treat them alike. The
// lambda's return type drops const and references, which leaves getter a plain type to choose by.
void openGlobal(lua_State* L) {
  CodeRuntime::pushGlobalTable(L, "GlobalUtil");
  getter(L, "Lantype", [] { return GlobalUtil::Lantype(); });
  getter(L, "ZipLocalVersion", [] { return GlobalUtil::ZipLocalVersion(); });
  getter(L, "ZipServerVersion", [] { return GlobalUtil::ZipServerVersion(); });
  getter(L, "GameIONum", [] { return GlobalUtil::GameIONum(); });
  getter(L, "GameFrameRate", [] { return GlobalUtil::GameFrameRate(); });
  getter(L, "Fps", [] { return GlobalUtil::Fps(); });
  getter(L, "SDK", [] { return GlobalUtil::SDK(); });
  getter(L, "GM", [] { return GlobalUtil::GM(); });
  getter(L, "DebugMode", [] { return GlobalUtil::DebugMode; });
  getter(L, "LowDeviceQuit", [] { return GlobalUtil::LowDeviceQuit(); });
  getter(L, "Max_Second_Disconnect", [] { return GlobalUtil::Max_Second_Disconnect; });
  getter(L, "NetworkTimer", [] { return GlobalUtil::NetworkTimer; });
  getter(L, "HeartTimer", [] { return GlobalUtil::HeartTimer; });
  getter(L, "Reconnect_Num", [] { return GlobalUtil::Reconnect_Num; });
  getter(L, "Connect_Timeout", [] { return GlobalUtil::Connect_Timeout; });
  getter(L, "GAME_ID", [] { return GlobalUtil::GAME_ID; });
  getter(L, "GAME_NAME", [] { return GlobalUtil::GAME_NAME; });
  getter(L, "WebServerPath", [] { return GlobalUtil::WebServerPath; });
  getter(L, "SiyuPath", [] { return GlobalUtil::SiyuPath; });
  getter(L, "NoticePath", [] { return GlobalUtil::NoticePath; });
  getter(L, "SDKEntity", [] { return GlobalUtil::SDKEntity; });
  getter(L, "SDKSign", [] { return GlobalUtil::SDKSign; });
  getter(L, "SDKOpenID", [] { return GlobalUtil::SDKOpenID; });
  getter(L, "EditorOpenID", [] { return GlobalUtil::EditorOpenID; });
  getter(L, "LoginToken", [] { return GlobalUtil::LoginToken; });
  getter(L, "DeviceModel", [] { return GlobalUtil::DeviceModel(); });
  getter(L, "DeviceID", [] { return GlobalUtil::DeviceID(); });
  getter(L, "DevicePlatform", [] { return GlobalUtil::GetDevicePlatform(); });
  getter(L, "DeviceScreenWidth", [] { return GlobalUtil::DeviceScreenWidth(); });
  getter(L, "DeviceScreenHeight", [] { return GlobalUtil::DeviceScreenHeight(); });
  getter(L, "IsWifiConnect", [] { return GlobalUtil::IsWifiConnect(); });
  CodeRuntime::setHostFunction(L, -1, "GetInitString", [](lua_State* L) {
    const char* key = luaL_checkstring(L, 1);
    pushText(L, GlobalUtil::GetInitString(key));
    return 1;
  });
  // Only these five strings can be written from Lua; the matching getters above read the same
  // variables, so a new value shows at once.
  setter(L, "SetSDKEntity", &GlobalUtil::SDKEntity);
  setter(L, "SetSDKSign", &GlobalUtil::SDKSign);
  setter(L, "SetSDKOpenID", &GlobalUtil::SDKOpenID);
  setter(L, "SetEditorOpenID", &GlobalUtil::EditorOpenID);
  setter(L, "SetLoginToken", &GlobalUtil::LoginToken);
  lua_pop(L, 1);
}

void openLauncher(lua_State* L) {
  openLog(L);
  openPrefs(L);
  openGlobal(L);
  // Looping over the live list would break when an addition moves its storage. Fillers added
  // during this run wait for the next fill.
  auto list = fillers();  // a filler may add further fillers while it runs
  for (auto& [name, fill] : list) fill(L);
}

}  // namespace

void RegisterLauncherBindings() {
  CodeRuntime::registerBindingSet(kLauncherSet, openLauncher);
}

// A replaced filler keeps its place: after adding A and B, adding A again still runs it before B.
void AddLauncherBinding(const std::string& name, std::function<void(lua_State*)> filler) {
  for (auto& entry : fillers()) {
    if (entry.first == name) {
      entry.second = std::move(filler);
      return;
    }
  }
  fillers().emplace_back(name, std::move(filler));
}

// An unknown name removes nothing. Tables that the filler has already made in a Lua state stay
// there.
void RemoveLauncherBinding(const std::string& name) {
  std::erase_if(fillers(), [&](const auto& e) { return e.first == name; });
}

}  // namespace HotfixBindings
