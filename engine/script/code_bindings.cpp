// The binding sets the engine gives the code-module runtime (see engine/script/code_runtime.h).
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/io/asset_package.h"
#include "engine/script/code_runtime.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"

namespace engine {

namespace {

// print, writing one information line to the engine log. Built with a Lua
// buffer: __tostring may raise, and no C++ object may be live when it does.
int logPrint(lua_State* L) {
  // The argument count is taken before the buffer is initialised, because an open luaL_Buffer may
  // keep values of its own on the stack.
  int n = lua_gettop(L);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (int i = 1; i <= n; ++i) {
    if (i > 1) luaL_addchar(&b, '\t');
    // luaL_tolstring pushes the converted text and luaL_addvalue pops it again, which keeps the
    // stack balanced as an open buffer requires. print(1, nil, "a") logs the three texts with tabs
    // between them.
    luaL_tolstring(L, i, nullptr);
    luaL_addvalue(&b);
  }
  luaL_pushresult(&b);
  Log::info(lua_tostring(L, -1));
  return 0;
}

// load, with the mode forced to text so game code cannot run precompiled chunks either.
int textOnlyLoad(lua_State* L) {
  // The caller's arguments stay at 1..n while the real load, held as upvalue 1, is called above
  // them, so n also serves to count the results at the end.
  int n = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushvalue(L, 1);
  if (n >= 2)
    lua_pushvalue(L, 2);
  else
    lua_pushnil(L);
  // The caller's own third argument is never read, so asking for mode "b" still gives "t".
  lua_pushliteral(L, "t");
  int nargs = 3;
  // With three arguments the chunk gets the globals table as its environment; a fourth, even nil,
  // replaces it.
  if (n >= 4) {  // an explicit nil environment is kept as such
    lua_pushvalue(L, 4);
    nargs = 4;
  }
  // All results are passed on, since a failed load returns nil and a message. With n = 1 such a
  // failure leaves the top at 3, and 3 - 1 = 2 values are returned.
  lua_call(L, nargs, LUA_MULTRET);
  return lua_gettop(L) - n;
}

// The base library has to be opened first: it defines the globals that the later steps remove or
// replace.
void openBase(lua_State* L) {
  luaL_requiref(L, LUA_GNAME, luaopen_base, 1);
  lua_pop(L, 1);
  // No file access from game code: modules arrive through the host only.
  lua_pushnil(L);
  lua_setglobal(L, "dofile");
  lua_pushnil(L);
  lua_setglobal(L, "loadfile");
  // The original load moves from the global into the closure's upvalue, so the global name then
  // reaches only the wrapper.
  lua_getglobal(L, "load");
  lua_pushcclosure(L, textOnlyLoad, 1);
  lua_setglobal(L, "load");
  lua_pushcfunction(L, logPrint);
  lua_setglobal(L, "print");
}

// Opens just the listed libraries; io, os, package and debug are not among them. The 1 passed to
// luaL_requiref also sets the global, so the module copy it leaves on the stack is popped.
void openCore(lua_State* L) {
  const std::pair<const char*, lua_CFunction> libs[] = {{LUA_STRLIBNAME, luaopen_string},
                                                        {LUA_TABLIBNAME, luaopen_table},
                                                        {LUA_MATHLIBNAME, luaopen_math},
                                                        {LUA_UTF8LIBNAME, luaopen_utf8},
                                                        {LUA_COLIBNAME, luaopen_coroutine}};
  for (const auto& [name, open] : libs) {
    luaL_requiref(L, name, open, 1);
    lua_pop(L, 1);
  }
}

// The check runs on each call from a script rather than at registration, so the binding set can be
// opened before an engine exists.
const Time& engineTime() {
  if (!Engine::exists()) throw std::runtime_error("no engine is running");
  return time();
}

void openEngineCore(lua_State* L) {
  CodeRuntime::pushGlobalTable(L, "Engine");
  CodeRuntime::setHostFunction(L, -1, "time", [](lua_State* L) {
    lua_pushnumber(L, engineTime().time);
    return 1;
  });
  CodeRuntime::setHostFunction(L, -1, "realtimeSinceStartup", [](lua_State* L) {
    lua_pushnumber(L, engineTime().realtimeSinceStartup);
    return 1;
  });
  CodeRuntime::setHostFunction(L, -1, "deltaTime", [](lua_State* L) {
    lua_pushnumber(L, engineTime().deltaTime);
    return 1;
  });
  CodeRuntime::setHostFunction(L, -1, "frameCount", [](lua_State* L) {
    lua_pushinteger(L, engineTime().frameCount);
    return 1;
  });
  CodeRuntime::setHostFunction(L, -1, "quit", [](lua_State*) {
    // Called only for its check: it throws before app() is reached when no engine is running.
    engineTime();
    app().quit();
    return 0;
  });
  lua_pop(L, 1);
}

// Bounds the recursion of both toJson and pushJson. It also ends the encoding of a table that
// contains itself, which would otherwise recurse without end.
constexpr int kMaxJsonDepth = 64;

// Converts the value at index without removing it; on normal return the stack is as it was, so
// callers pop what they pushed.
nlohmann::json toJson(lua_State* L, int index, int depth) {
  // A relative index such as -1 would point elsewhere once the traversal below pushes keys and
  // values.
  index = lua_absindex(L, index);
  switch (lua_type(L, index)) {
    case LUA_TNIL:
      return nullptr;
    case LUA_TBOOLEAN:
      return static_cast<bool>(lua_toboolean(L, index));
    case LUA_TNUMBER:
      // Integers and floats stay distinct: 3 encodes as 3, and 3.0 as 3.0.
      if (lua_isinteger(L, index)) return static_cast<long long>(lua_tointeger(L, index));
      // JSON has no form for NaN or infinity, and the library would write them as null without an
      // error.
      if (!std::isfinite(lua_tonumber(L, index)))
        throw std::runtime_error("Json.encode: number is not finite");
      return lua_tonumber(L, index);
    case LUA_TSTRING: {
      size_t len = 0;
      const char* s = lua_tolstring(L, index, &len);
      return std::string(s, len);
    }
    case LUA_TTABLE:
      break;
    default:
      throw std::runtime_error(std::string("Json.encode: cannot encode a ") +
                               luaL_typename(L, index));
  }
  // Only tables reach this check. The outermost has depth 0, so 64 nested tables pass and a 65th
  // throws.
  if (depth >= kMaxJsonDepth) throw std::runtime_error("Json.encode: nesting too deep");
  if (!lua_checkstack(L, 4)) throw std::runtime_error("Json.encode: out of stack");
  // A table whose keys are exactly 1..n (n > 0) is an array, anything else an object.
  lua_Unsigned n = lua_rawlen(L, index);
  // {1, 2, x = 3} has n = 2 but count = 3 and a string key, so it becomes an object with keys "1",
  // "2" and "x". An empty table has n = 0 and encodes as {}.
  lua_Unsigned count = 0;
  bool sequence = n > 0;
  lua_pushnil(L);
  while (lua_next(L, index)) {
    ++count;
    if (!lua_isinteger(L, -2)) sequence = false;
    lua_pop(L, 1);
  }
  if (sequence && count == n) {
    nlohmann::json arr = nlohmann::json::array();
    for (lua_Unsigned i = 1; i <= n; ++i) {
      lua_rawgeti(L, index, static_cast<lua_Integer>(i));
      arr.push_back(toJson(L, -1, depth + 1));
      lua_pop(L, 1);
    }
    return arr;
  }
  nlohmann::json obj = nlohmann::json::object();
  lua_pushnil(L);
  while (lua_next(L, index)) {
    int keyType = lua_type(L, -2);
    if (keyType != LUA_TSTRING && keyType != LUA_TNUMBER) {
      lua_pop(L, 2);
      throw std::runtime_error("Json.encode: object keys must be strings or numbers");
    }
    // lua_tolstring changes a number into a string in place, which would break the traversal. The
    // keys 1 and "1" both end up as member "1", and the one visited last stays.
    lua_pushvalue(L, -2);  // a copy, so that lua_next keeps its key untouched
    size_t len = 0;
    const char* k = lua_tolstring(L, -1, &len);
    std::string key(k, len);
    lua_pop(L, 1);
    obj[key] = toJson(L, -1, depth + 1);
    lua_pop(L, 1);
  }
  return obj;
}

// Pushes exactly one value on success. A throw from a nested value leaves half-built tables on the
// stack, which decode removes.
void pushJson(lua_State* L, const nlohmann::json& j, int depth) {
  if (depth >= kMaxJsonDepth || !lua_checkstack(L, 3))
    throw std::runtime_error("Json.decode: nesting too deep");
  switch (j.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      // Storing nil in a table keeps no entry, so {"a": null} decodes to an empty table and a null
      // inside an array leaves a hole.
      lua_pushnil(L);
      break;
    case nlohmann::json::value_t::boolean:
      lua_pushboolean(L, j.get<bool>());
      break;
    case nlohmann::json::value_t::number_integer:
      lua_pushinteger(L, j.get<long long>());
      break;
    case nlohmann::json::value_t::number_unsigned:
      // The parser stores non-negative integers as unsigned, so 5 arrives here while -5 takes the
      // signed case.
      lua_pushinteger(L, static_cast<lua_Integer>(j.get<unsigned long long>()));
      break;
    case nlohmann::json::value_t::number_float:
      lua_pushnumber(L, j.get<double>());
      break;
    case nlohmann::json::value_t::string: {
      const auto& s = j.get_ref<const std::string&>();
      lua_pushlstring(L, s.data(), s.size());
      break;
    }
    case nlohmann::json::value_t::array: {
      lua_createtable(L, static_cast<int>(j.size()), 0);
      lua_Integer i = 1;
      for (const auto& item : j) {
        pushJson(L, item, depth + 1);
        lua_rawseti(L, -2, i++);
      }
      break;
    }
    case nlohmann::json::value_t::object:
      lua_createtable(L, 0, static_cast<int>(j.size()));
      for (const auto& [key, value] : j.items()) {
        lua_pushlstring(L, key.data(), key.size());
        pushJson(L, value, depth + 1);
        lua_rawset(L, -3);
      }
      break;
    default:  // binary values do not come out of the text parser
      lua_pushnil(L);
      break;
  }
}

void openJson(lua_State* L) {
  CodeRuntime::pushGlobalTable(L, "Json");
  CodeRuntime::setHostFunction(L, -1, "encode", [](lua_State* L) {
    // The output is compact and leaves non-ASCII text unescaped. Lua strings may hold any bytes,
    // so invalid UTF-8 is replaced instead of making dump throw.
    std::string text =
        toJson(L, 1, 0).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    lua_pushlstring(L, text.data(), text.size());
    return 1;
  });
  CodeRuntime::setHostFunction(L, -1, "decode", [](lua_State* L) {
    size_t len = 0;
    const char* s = lua_tolstring(L, 1, &len);
    if (!s) throw std::runtime_error("Json.decode: text expected");
    // The final false turns parser exceptions off; bad input comes back as a discarded value,
    // tested next.
    auto doc = nlohmann::json::parse(s, s + len, nullptr, false);
    if (doc.is_discarded()) throw std::runtime_error("Json.decode: invalid JSON");
    int top = lua_gettop(L);
    try {
      pushJson(L, doc, 0);
    } catch (...) {
      lua_settop(L, top);
      throw;
    }
    return 1;
  });
  lua_pop(L, 1);
}

constexpr const char* kPackageMeta = "kl.AssetPackage";

using PackagePtr = std::unique_ptr<AssetPackage>;

// Raises a Lua error unless argument 1 is a package userdata, as when a method is called with a
// dot instead of a colon. The userdata keeps ownership of the returned reference.
AssetPackage& checkPackage(lua_State* L) {
  auto* p = static_cast<PackagePtr*>(luaL_checkudata(L, 1, kPackageMeta));
  if (!*p) throw std::runtime_error("asset package is closed");
  return **p;
}

// AssetPackage.open(path [, contentOffset]) -> package, or nil and a message.
// The runtime's package opener decides what opens (CodeRuntime::setPackageOpener).
// A package answers loadText(name) (nil when absent), names() and unload().
void openAssetPackage(lua_State* L) {
  // When the metatable is already registered, it is pushed without being filled again; the pop
  // after this block suits both cases.
  if (luaL_newmetatable(L, kPackageMeta)) {
    lua_pushcfunction(L, [](lua_State* L) {
      auto* p = static_cast<PackagePtr*>(luaL_checkudata(L, 1, kPackageMeta));
      // Lua frees the userdata block itself, so only the destructor is run, which deletes the
      // package.
      p->~PackagePtr();
      return 0;
    });
    lua_setfield(L, -2, "__gc");
    lua_newtable(L);
    CodeRuntime::setHostFunction(L, -1, "loadText", [](lua_State* L) {
      AssetPackage& package = checkPackage(L);
      const char* name = luaL_checkstring(L, 2);
      auto text = package.loadText(name);
      if (text)
        lua_pushlstring(L, text->data(), text->size());
      else
        lua_pushnil(L);
      return 1;
    });
    CodeRuntime::setHostFunction(L, -1, "names", [](lua_State* L) {
      auto names = checkPackage(L).names();
      lua_createtable(L, static_cast<int>(names.size()), 0);
      for (size_t i = 0; i < names.size(); ++i) {
        lua_pushlstring(L, names[i].data(), names[i].size());
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
      }
      return 1;
    });
    CodeRuntime::setHostFunction(L, -1, "unload", [](lua_State* L) {
      auto* p = static_cast<PackagePtr*>(luaL_checkudata(L, 1, kPackageMeta));
      // The AssetPackage object stays owned by the slot until __gc destroys it.
      if (*p) (*p)->unload();
      return 0;
    });
    lua_setfield(L, -2, "__index");
  }
  lua_pop(L, 1);
  CodeRuntime::pushGlobalTable(L, "AssetPackage");
  CodeRuntime::setHostFunction(L, -1, "open", [](lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    std::optional<uint64_t> offset;
    // An absent or nil offset stays empty, which openPackage can tell apart from an explicit 0.
    if (!lua_isnoneornil(L, 2)) {
      lua_Integer given = luaL_checkinteger(L, 2);
      if (given < 0) throw std::runtime_error("AssetPackage.open: negative content offset");
      offset = static_cast<uint64_t>(given);
    }
    // The slot is constructed before the metatable is attached, since __gc would otherwise run a
    // destructor on raw memory. Having it ready before the package opens means the userdata owns
    // the package even if Lua raises later.
    auto* slot = static_cast<PackagePtr*>(lua_newuserdatauv(L, sizeof(PackagePtr), 0));
    new (slot) PackagePtr();
    luaL_setmetatable(L, kPackageMeta);
    // The reason is copied out so that no C++ object is live when Lua may raise below.
    char reason[256] = "";
    {
      std::string error;
      *slot = CodeRuntime::openPackage(L, path, offset, error);
      // Longer reasons are cut to 255 characters plus the terminator.
      std::snprintf(reason, sizeof reason, "%s", error.c_str());
    }
    if (!*slot) {
      lua_pushnil(L);
      lua_pushfstring(L, "cannot open asset package %s: %s", path, reason);
      return 2;
    }
    return 1;
  });
  lua_pop(L, 1);
}

}  // namespace

// Only stores the functions under their names; none runs here. An existing entry with the same
// name is replaced.
void registerEngineBindingSets(std::map<std::string, CodeRuntime::BindingSet>& sets) {
  sets["lua.base"] = openBase;
  sets["lua.core"] = openCore;
  sets["engine.core"] = openEngineCore;
  sets["json"] = openJson;
  sets["engine.assetpackage"] = openAssetPackage;
}

}  // namespace engine
