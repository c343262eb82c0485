/*
 * Runs Lua text chunks in one shared state and lets host and game code call each other. The
 * runtime and the slots behind its handles jointly own the state, and a slot pins one Lua value in
 * the registry. Binding sets from a process-wide registry fill the state first; then a module is
 * loaded, a type is looked up among the globals and a method in the type. Calls into game code go
 * through callProtected, which logs an error and clears the call off the stack. The other way, a
 * closure over a C++ callable turns exceptions into Lua errors.
 */
#include "engine/script/code_runtime.h"

#include <algorithm>
#include <map>
#include <new>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "engine/io/asset_package.h"
#include "engine/core/log.h"

namespace engine {

// Binding sets the engine itself provides (engine/script/code_bindings.cpp).
void registerEngineBindingSets(std::map<std::string, CodeRuntime::BindingSet>& sets);

namespace detail {

// Closes the Lua state when the last owner, runtime or slot, lets go. shared_from_this gives a
// binding that has only a lua_State* a share of its own, which works only while a shared_ptr owns
// the object: not in the constructor, and not during lua_close.
struct CodeState : std::enable_shared_from_this<CodeState> {
  lua_State* L;
  CodeRuntime::PackageOpener packageOpener;
  std::vector<std::function<void(lua_State*)>> closeHooks;
  CodeState() : L(luaL_newstate()) {
    if (!L) throw std::bad_alloc();
    // Host bindings find their way back to the shared state through here;
    // Lua copies this area into every coroutine it creates.
    *static_cast<CodeState**>(lua_getextraspace(L)) = this;
  }
  ~CodeState() { lua_close(L); }
  CodeState(const CodeState&) = delete;
  CodeState& operator=(const CodeState&) = delete;
};

// Owns one registry reference. Handles share the slot instead of copying it, because releasing the
// same ref twice could free an entry Lua has since given to another value.
struct CodeSlot {
  std::shared_ptr<CodeState> state;
  int ref;
  std::string label;
  CodeSlot(std::shared_ptr<CodeState> s, int r, std::string l)
      : state(std::move(s)), ref(r), label(std::move(l)) {}
  // Members are destroyed after this body, so the state is still open when the reference is given
  // back.
  ~CodeSlot() { luaL_unref(state->L, LUA_REGISTRYINDEX, ref); }
};

}  // namespace detail

namespace {

constexpr const char* kHostFunctionMeta = "kl.HostFunction";

// Message handler: turns the error object into text and appends the traceback.
int addTraceback(lua_State* L) {
  const char* msg = lua_tostring(L, 1);
  if (!msg) {
    // Strings and numbers gave text above; other values get here. A __tostring result counts only
    // if it is a string.
    if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) {
      msg = lua_tostring(L, -1);
    } else {
      msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    }
  }
  luaL_traceback(L, L, msg, 1);
  return 1;
}

// Calls the function below `nargs` arguments on top of the stack. On an error
// the traceback is logged under `where`. Leaves nothing on the stack.
bool callProtected(lua_State* L, int nargs, const std::string& where) {
  // With a stack height of 5 and nargs 2 the function is at 3. The handler is inserted there, the
  // function moves to 4, and base goes on naming the handler until it is removed.
  int base = lua_gettop(L) - nargs;  // index of the function
  lua_pushcfunction(L, addTraceback);
  lua_insert(L, base);
  int status = lua_pcall(L, nargs, 0, base);
  bool ok = status == LUA_OK;
  if (!ok) {
    const char* msg = lua_tostring(L, -1);
    Log::error("code error in " + where + ": " + (msg ? msg : "(no message)"));
    lua_pop(L, 1);
  }
  lua_remove(L, base);
  return ok;
}

// Runs host code that touches the state inside a protected call, so that a
// Lua error raised by it cannot end the process.
using StateFn = std::function<void(lua_State*)>;
int runStateFn(lua_State* L) {
  auto* fn = static_cast<StateFn*>(lua_touserdata(L, 1));
  // The pointer is read first, then the stack is emptied, so the host code starts from index 1.
  lua_settop(L, 0);
  bool failed = false;
  try {
    (*fn)(L);
  } catch (const std::exception& e) {
    lua_pushstring(L, e.what());
    failed = true;
  } catch (...) {
    lua_pushliteral(L, "host error");
    failed = true;
  }
  // lua_error does not return, so it waits until the catch blocks have ended and the exception is
  // destroyed. The text was copied into Lua before that.
  if (failed) return lua_error(L);
  return 0;
}
bool runProtected(lua_State* L, const std::string& where, StateFn fn) {
  // Room for the function, its argument and the handler that callProtected inserts. Without it the
  // answer is false and nothing is logged.
  if (!lua_checkstack(L, 3)) return false;
  lua_pushcfunction(L, runStateFn);
  lua_pushlightuserdata(L, &fn);
  return callProtected(L, 1, where);
}

int callHostFunction(lua_State* L) {
  auto* fn = static_cast<CodeRuntime::HostFunction*>(lua_touserdata(L, lua_upvalueindex(1)));
  // Stays -1 when an exception leaves the function, so the pushed message is raised below, outside
  // the catch blocks. A function that itself answers a negative count raises whatever it left on
  // top.
  int results = -1;
  try {
    results = (*fn)(L);
  } catch (const std::exception& e) {
    lua_pushstring(L, e.what());
  } catch (...) {
    lua_pushliteral(L, "host error");
  }
  if (results >= 0) return results;
  return lua_error(L);
}

int destroyHostFunction(lua_State* L) {
  auto* fn = static_cast<CodeRuntime::HostFunction*>(luaL_checkudata(L, 1, kHostFunctionMeta));
  // Lua frees the userdata's memory itself; only the C++ object built in it by placement new has
  // to be destroyed here.
  fn->~function();
  return 0;
}

void pushValue(lua_State* L, const CodeValue& v) {
  std::visit(
      [L](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          lua_pushnil(L);
        } else if constexpr (std::is_same_v<T, bool>) {
          lua_pushboolean(L, x);
        } else if constexpr (std::is_same_v<T, long long>) {
          lua_pushinteger(L, static_cast<lua_Integer>(x));
        } else if constexpr (std::is_same_v<T, double>) {
          lua_pushnumber(L, x);
        } else {
          // The explicit length keeps NUL bytes inside the string.
          lua_pushlstring(L, x.data(), x.size());
        }
      },
      v);
}

std::shared_ptr<detail::CodeState> stateOf(lua_State* L) {
  return (*static_cast<detail::CodeState**>(lua_getextraspace(L)))->shared_from_this();
}

// Pops the value on top into the registry and wraps it.
std::shared_ptr<detail::CodeSlot> popToSlot(lua_State* L, std::string label) {
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  return std::make_shared<detail::CodeSlot>(stateOf(L), ref, std::move(label));
}

std::map<std::string, CodeRuntime::BindingSet>& registry() {
  // Filled on first use, so the engine's sets are in before a caller can add or replace one. The
  // map is passed in because calling registry() again during this initialization would be
  // undefined behaviour.
  static std::map<std::string, CodeRuntime::BindingSet> sets = [] {
    std::map<std::string, CodeRuntime::BindingSet> s;
    registerEngineBindingSets(s);
    return s;
  }();
  return sets;
}

}  // namespace

const std::string& CodeRef::label() const {
  static const std::string empty;
  return slot_ ? slot_->label : empty;
}

// Compares the shared CodeState, not the lua_State pointer, so a coroutine of the same state
// matches too.
bool CodeRef::belongsTo(lua_State* L) const {
  return slot_ && L &&
         *static_cast<detail::CodeState**>(lua_getextraspace(L)) == slot_->state.get();
}

bool CodeRef::pushTo(lua_State* L) const {
  if (!belongsTo(L) || !lua_checkstack(L, 1)) return false;
  lua_rawgeti(L, LUA_REGISTRYINDEX, slot_->ref);
  return true;
}

bool CodeMethod::invokeRaw(int (*push)(lua_State*, void*), void* context) const {
  // Held for the call: game code may drop the last other handle while it runs.
  std::shared_ptr<detail::CodeSlot> slot = slot_;
  if (!slot) return false;
  lua_State* L = slot->state->L;
  // One slot goes to the function and one to the message handler; the rest is what `push` may use
  // without growing the stack itself.
  if (!lua_checkstack(L, 24)) {
    Log::error("code error in " + slot->label + ": out of stack");
    return false;
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, slot->ref);
  int nargs = push(L, context);
  return callProtected(L, nargs, slot->label);
}

bool CodeMethod::invoke(const std::vector<CodeValue>& args) const {
  if (!slot_) return false;
  lua_State* L = slot_->state->L;
  if (!lua_checkstack(L, static_cast<int>(args.size()) + 3)) {
    Log::error("code error in " + slot_->label + ": too many arguments");
    return false;
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, slot_->ref);
  for (const auto& a : args) pushValue(L, a);
  return callProtected(L, static_cast<int>(args.size()), slot_->label);
}

CodeRuntime::CodeRuntime() : state_(std::make_shared<detail::CodeState>()) {}

CodeRuntime::~CodeRuntime() {
  // Taken out of the state before running, so a hook that calls onClose does not change the vector
  // being walked. It also breaks a cycle: a hook that captured a handle would otherwise keep alive
  // the very state that stores it. The local vector is destroyed before state_ is released.
  auto hooks = std::move(state_->closeHooks);
  for (auto& hook : hooks) hook(state_->L);
}

lua_State* CodeRuntime::state() const {
  return state_->L;
}

void CodeRuntime::setPackageOpener(PackageOpener opener) {
  // Kept in the shared state, not in the runtime, so game code called through a surviving handle
  // still reaches it.
  state_->packageOpener = std::move(opener);
}

std::unique_ptr<AssetPackage> CodeRuntime::openPackage(lua_State* L, const std::string& path,
                                                       std::optional<uint64_t> contentOffset,
                                                       std::string& error) {
  auto state = stateOf(L);
  if (!state->packageOpener) {
    error = "no asset packages can be opened here";
    return nullptr;
  }
  return state->packageOpener(path, contentOffset, error);
}

void CodeRuntime::registerBindingSet(const std::string& name, BindingSet set) {
  registry()[name] = std::move(set);
}

void CodeRuntime::unregisterBindingSet(const std::string& name) {
  registry().erase(name);
}

bool CodeRuntime::hasBindingSet(const std::string& name) {
  return registry().count(name) > 0;
}

std::vector<std::string> CodeRuntime::bindingSetNames() {
  std::vector<std::string> names;
  for (const auto& [name, set] : registry()) names.push_back(name);
  return names;
}

int CodeRuntime::loadMetadata(std::string_view bytes) {
  // With exceptions turned off, bad JSON gives a discarded value, which is tested first.
  auto doc = nlohmann::json::parse(bytes, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("bindings") ||
      !doc["bindings"].is_string() || doc["bindings"].get<std::string>().empty()) {
    return kMetadataMalformed;
  }
  std::string name = doc["bindings"].get<std::string>();
  auto it = registry().find(name);
  // Looked up before the loaded check, so a set that was loaded and later unregistered answers
  // kMetadataUnknownSet.
  if (it == registry().end()) return kMetadataUnknownSet;
  if (loadedSets_.count(name)) return kMetadataOk;
  BindingSet set = it->second;  // the set may register further sets while it runs
  if (!runProtected(state_->L, "bindings " + name, set)) return kMetadataSetFailed;
  // Recorded only on success. A failed set can be tried again, on top of whatever it had already
  // put into the state.
  loadedSets_.insert(name);
  return kMetadataOk;
}

int CodeRuntime::loadAllBindings() {
  // The Lua libraries first: other sets may lean on them while they fill the state.
  std::vector<std::string> names = bindingSetNames();
  // The map yields sorted names and the partition keeps their order: engine.core, json, lua.base,
  // lua.core becomes lua.base, lua.core, engine.core, json. Sets registered while this loop runs
  // are not in the list.
  std::stable_partition(names.begin(), names.end(),
                        [](const std::string& n) { return n == "lua.base" || n == "lua.core"; });
  int first = kMetadataOk;
  for (const auto& name : names) {
    nlohmann::json doc = {{"bindings", name}};
    int r = loadMetadata(doc.dump());
    // A failure does not stop the loop; results 0, 3, 2 answer 3.
    if (r != kMetadataOk && first == kMetadataOk) first = r;
  }
  return first;
}

CodeModule CodeRuntime::loadModule(std::string_view bytes, const std::string& name) {
  lua_State* L = state_->L;
  // The leading "=" makes Lua show the name as it is in messages, instead of quoting it as source
  // text.
  std::string chunkName = "=" + name;
  int status = luaL_loadbufferx(L, bytes.data(), bytes.size(), chunkName.c_str(), "t");
  if (status != LUA_OK) {
    const char* msg = lua_tostring(L, -1);
    Log::error("code module " + name + " not loaded: " + (msg ? msg : "(no message)"));
    lua_pop(L, 1);
    return {name, false};
  }
  // Globals the chunk set before an error stay in the shared state, although the module counts as
  // not loaded.
  if (!callProtected(L, 0, "module " + name)) return {name, false};
  return {name, true};
}

CodeType CodeRuntime::findType(const CodeModule& module, const std::string& name) {
  if (!module) return {};
  std::shared_ptr<detail::CodeSlot> slot;
  // Protected because a metamethod on the global table may raise. The module only gates the
  // lookup: a table defined by an earlier module is found as well. A value that is no table is
  // dropped when the call returns.
  runProtected(state_->L, "finding type " + name, [&](lua_State* L) {
    lua_getglobal(L, name.c_str());
    if (lua_istable(L, -1)) {
      slot = popToSlot(L, name);
    }
  });
  return CodeType(slot);
}

CodeMethod CodeRuntime::findMethod(const CodeType& type, const std::string& name) {
  if (!type) return {};
  std::shared_ptr<detail::CodeSlot> slot;
  std::string label = type.label() + "." + name;
  runProtected(state_->L, "finding method " + label, [&](lua_State* L) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, type.slot_->ref);
    // Honours __index, so a function the table inherits is found too.
    lua_getfield(L, -1, name.c_str());
    if (lua_isfunction(L, -1)) {
      slot = popToSlot(L, label);
    }
  });
  return CodeMethod(slot);
}

void CodeRuntime::pushHostFunction(lua_State* L, HostFunction fn) {
  void* mem = lua_newuserdatauv(L, sizeof(HostFunction), 0);
  // Built before the metatable is attached, so __gc cannot meet raw memory. The metatable is
  // created once per state and pushed again by later calls.
  new (mem) HostFunction(std::move(fn));
  if (luaL_newmetatable(L, kHostFunctionMeta)) {
    lua_pushcfunction(L, destroyHostFunction);
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
  lua_pushcclosure(L, callHostFunction, 1);
}

void CodeRuntime::setHostFunction(lua_State* L, int tableIndex, const char* name, HostFunction fn) {
  // A relative index would shift once the function is pushed: -1 would then name the function
  // instead of the table.
  tableIndex = lua_absindex(L, tableIndex);
  pushHostFunction(L, std::move(fn));
  lua_setfield(L, tableIndex, name);
}

void CodeRuntime::pushGlobalTable(lua_State* L, const char* name) {
  lua_getglobal(L, name);
  if (lua_istable(L, -1)) return;
  // A global of another type is replaced by a new table. The table is pushed twice because
  // lua_setglobal pops one copy and the caller needs the other.
  lua_pop(L, 1);
  lua_newtable(L);
  lua_pushvalue(L, -1);
  lua_setglobal(L, name);
}

void CodeRuntime::onClose(lua_State* L, std::function<void(lua_State*)> hook) {
  stateOf(L)->closeHooks.push_back(std::move(hook));
}

CodeMethod CodeRuntime::functionAt(lua_State* L, int index, std::string label) {
  if (!lua_isfunction(L, index)) return {};
  // popToSlot consumes the top value, so a copy is pinned and the caller's stack stays unchanged.
  lua_pushvalue(L, index);
  return CodeMethod(popToSlot(L, std::move(label)));
}

}  // namespace engine
