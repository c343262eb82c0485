#include "hotfix/GameServiceBindings.h"

#include <cstdint>
#include <stdexcept>
#include <string>

#include "engine/script/code_runtime.h"
#include "hotfix/HotfixBindings.h"
#include "hotfix/HotfixMgr.h"
#include "sdk/MosselSDKEngine.h"
#include "update/Updater.h"

namespace HotfixBindings {

namespace {

using engine::CodeRuntime;

// Turns a missing SDK into an exception, so callers can use the reference without a null test.
IMosselSDK& sdk() {
  IMosselSDK* s = MosselSDKEngine::Instance();
  if (!s) throw std::runtime_error("the SDK is not available");
  return *s;
}

// Unset text becomes nil, while text that is set but empty stays an empty string. Passing the
// length keeps embedded zero bytes.
void pushOptionalText(lua_State* L, const MosselSDKString& s) {
  if (s)
    lua_pushlstring(L, s->data(), s->size());
  else
    lua_pushnil(L);
}

// Subscribes `fn` to an SDK event carrying (code, json).
template <class Event>
long long subscribeJson(Event& event, engine::CodeMethod fn) {
  // The listener holds its own copy of fn, since it runs long after this call has returned. The
  // result of add is the token that Lua later gives to Off.
  return static_cast<long long>(event.add([fn](int code, const std::string& json) {
    fn.invoke({static_cast<long long>(code), json});
  }));
}

// Subscribes `fn` to an SDK event carrying only a code.
template <class Event>
long long subscribeCode(Event& event, engine::CodeMethod fn) {
  // The Lua function gets one argument here, so a second parameter it declares is nil.
  return static_cast<long long>(
      event.add([fn](int code) { fn.invoke({static_cast<long long>(code)}); }));
}

// Names match exactly, so "login" raises an error. A name added here needs its line in
// unsubscribeByName too, or Off cannot remove its listeners.
long long subscribeByName(const std::string& name, engine::CodeMethod fn) {
  if (name == "Login") return subscribeJson(MosselSDKEngine::OnLoginComplete, fn);
  if (name == "Pay") return subscribeJson(MosselSDKEngine::OnPayComplete, fn);
  if (name == "Share") return subscribeJson(MosselSDKEngine::OnShareComplete, fn);
  if (name == "CallFunction") return subscribeJson(MosselSDKEngine::OnCallFunctionComplete, fn);
  if (name == "OfflineLogin") return subscribeJson(MosselSDKEngine::OnOfflineLoginComplete, fn);
  if (name == "Logout") return subscribeCode(MosselSDKEngine::OnLogoutComplete, fn);
  throw std::runtime_error("unknown SDK event '" + name + "'");
}

bool unsubscribeByName(const std::string& name, long long token) {
  // The cast keeps the 64 bits as they are, so a token of -1 becomes 18446744073709551615 rather
  // than an error.
  auto t = static_cast<std::uint64_t>(token);
  if (name == "Login") return MosselSDKEngine::OnLoginComplete.remove(t);
  if (name == "Pay") return MosselSDKEngine::OnPayComplete.remove(t);
  if (name == "Share") return MosselSDKEngine::OnShareComplete.remove(t);
  if (name == "CallFunction") return MosselSDKEngine::OnCallFunctionComplete.remove(t);
  if (name == "OfflineLogin") return MosselSDKEngine::OnOfflineLoginComplete.remove(t);
  if (name == "Logout") return MosselSDKEngine::OnLogoutComplete.remove(t);
  return false;
}

void openSdk(lua_State* L) {
  CodeRuntime::pushGlobalTable(L, "SDK");
  CodeRuntime::setHostFunction(L, -1, "Login", [](lua_State* L) {
    // By Lua's rule only nil and false count as false; a 0 passed here means true.
    bool autologin = lua_toboolean(L, 1);
    MosselSDKString extra;
    // Numbers pass this test as well, so Login(true, 5) sends "5". A missing or other argument
    // leaves extra unset.
    if (lua_isstring(L, 2)) extra = lua_tostring(L, 2);
    sdk().Login(autologin, extra);
    return 0;
  });
  CodeRuntime::setHostFunction(L, -1, "IsLogined", [](lua_State* L) {
    lua_pushboolean(L, sdk().IsLogined());
    return 1;
  });
  CodeRuntime::setHostFunction(L, -1, "GetPlatformId", [](lua_State* L) {
    lua_pushinteger(L, sdk().GetPlatformId());
    return 1;
  });
  CodeRuntime::setHostFunction(L, -1, "GetUserInfo", [](lua_State* L) {
    pushOptionalText(L, sdk().GetUserInfo());
    return 1;
  });
  CodeRuntime::setHostFunction(L, -1, "On", [](lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    // The argument checks come before the std::string and fn are built, because a Lua error may
    // jump out of the function without running destructors.
    luaL_checktype(L, 2, LUA_TFUNCTION);
    engine::CodeMethod fn = CodeRuntime::functionAt(L, 2, std::string("SDK event ") + name);
    lua_pushinteger(L, subscribeByName(name, fn));
    return 1;
  });
  CodeRuntime::setHostFunction(L, -1, "Off", [](lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    const lua_Integer token = luaL_checkinteger(L, 2);
    lua_pushboolean(L, unsubscribeByName(name, token));
    return 1;
  });
  lua_pop(L, 1);
}

void openUpdater(lua_State* L) {
  CodeRuntime::pushGlobalTable(L, "Updater");
  CodeRuntime::setHostFunction(L, -1, "ShowProgress", [](lua_State* L) {
    float p = static_cast<float>(luaL_checknumber(L, 1));
    // Without an update controller the call does nothing, though an argument that is not a number
    // still raises an error.
    if (Updater* u = Updater::Instance()) u->ShowProgress(p);
    return 0;
  });
  CodeRuntime::setHostFunction(L, -1, "DestroyConnRes", [](lua_State*) {
    if (Updater* u = Updater::Instance()) u->DestroyConnRes();
    return 0;
  });
  lua_pop(L, 1);
}

// Where the game's own data packages lie: what AssetPackage.open takes.
void openResourceFolders(lua_State* L) {
  // Both paths are read from HotfixMgr when Lua calls, not captured while the table is filled.
  CodeRuntime::pushGlobalTable(L, "HotfixMgr");
  CodeRuntime::setHostFunction(L, -1, "LocalResRootPath", [](lua_State* L) {
    const std::string& path = HotfixMgr::Instance().LocalResRootPath();
    lua_pushlstring(L, path.data(), path.size());
    return 1;
  });
  CodeRuntime::setHostFunction(L, -1, "StreamResRootPath", [](lua_State* L) {
    const std::string& path = HotfixMgr::Instance().StreamResRootPath();
    lua_pushlstring(L, path.data(), path.size());
    return 1;
  });
  lua_pop(L, 1);
}

}  // namespace

// The names are keys: adding one again replaces its filler, so repeated calls leave one filler per
// table.
void RegisterGameServiceBindings() {
  AddLauncherBinding("sdk", openSdk);
  AddLauncherBinding("updater", openUpdater);
  AddLauncherBinding("resource folders", openResourceFolders);
}

}  // namespace HotfixBindings
