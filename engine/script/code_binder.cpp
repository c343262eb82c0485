/*
 * Carries C++ objects into Lua as userdata boxes and routes member access on them to bound host
 * functions. Table and Class collect methods, getters and setters in three Lua tables on the
 * stack, and their destructors turn these into metatables whose index functions look members up.
 * pushBox wraps an object under the metatable of its class and reuses its box through a weak
 * registry cache, while objectAt unwraps a box again for argument checks. Class descriptions are
 * shared by the whole process, but metatables and boxes belong to one Lua state.
 */
#include "engine/script/code_binder.h"

#include <atomic>
#include <map>
#include <new>

#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"

namespace engine::binding {

namespace {

// Registry keys (their addresses).
const char kBoxMarker = 0;  // set in every class metatable
const char kBoxCache = 0;   // weak table: object address -> its box

struct Box {
  Ref<Object> ref;
  std::unique_ptr<Object> owned;  // set when Lua owns the object
  // Stays readable after the object is destroyed, since type_info objects live as long as the
  // program.
  const std::type_info* type;     // the object's own class
};

std::atomic<long> gLiveCallbacks{0};

// A map keeps its elements in place, so the ClassInfo pointers handed out by classOf and
// classNamed survive later registrations.
std::map<std::type_index, ClassInfo>& classes() {
  static std::map<std::type_index, ClassInfo> map;
  return map;
}

// Returns null for any value that is not a box. The marker is looked up by address, so userdata
// from other libraries is rejected before its memory is read as a Box.
Box* boxAt(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return nullptr;
  lua_rawgetp(L, -1, &kBoxMarker);
  bool ours = lua_toboolean(L, -1);
  lua_pop(L, 2);
  return ours ? static_cast<Box*>(lua_touserdata(L, index)) : nullptr;
}

// The class name a box's metatable carries.
const char* boxClass(lua_State* L, int index) {
  const char* name = "object";
  if (lua_getmetatable(L, index)) {
    if (lua_getfield(L, -1, "__class") == LUA_TSTRING) name = lua_tostring(L, -1);
    lua_pop(L, 2);  // the name stays alive in the metatable
  }
  return name;
}

// Lua frees only the raw memory of a userdata, so the destructor must run here; it drops the Ref
// and deletes the object if Lua owned it.
int boxGc(lua_State* L) {
  auto* box = static_cast<Box*>(lua_touserdata(L, 1));
  box->~Box();
  return 0;
}

int boxToString(lua_State* L) {
  Box* box = boxAt(L, 1);
  const char* cls = boxClass(L, 1);
  if (!box || !box->ref) {
    lua_pushfstring(L, "destroyed %s", cls);
  } else if (auto* go = gameObjectOf(box->ref.get())) {
    lua_pushfstring(L, "%s (%s)", cls, go->name().c_str());
  } else {
    lua_pushstring(L, cls);
  }
  return 1;
}

// Gives false, not an error, for a destroyed object and for a value that is no box.
int boxIsAlive(lua_State* L) {
  Box* box = boxAt(L, 1);
  lua_pushboolean(L, box && box->ref);
  return 1;
}

// __index(obj, key): a method, else a getter called with obj. Upvalues: methods, getters, class.
int classIndex(lua_State* L) {
  lua_settop(L, 2);
  lua_pushvalue(L, 2);
  // Methods win over getters of the same name. The raw lookup leaves the function itself as the
  // result, and Lua then calls it with the object for obj:Name().
  if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) return 1;
  lua_pop(L, 1);
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(2)) == LUA_TNIL) {
    // luaL_tolstring makes any key printable, so obj[true] is reported as member 'true'.
    return luaL_error(L, "%s has no member '%s'", lua_tostring(L, lua_upvalueindex(3)),
                      luaL_tolstring(L, 2, nullptr));
  }
  lua_pushvalue(L, 1);
  lua_call(L, 1, 1);
  return 1;
}

// __newindex(obj, key, value): the setter called with obj and value. Upvalues: setters, class.
int classNewIndex(lua_State* L) {
  lua_settop(L, 3);
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TNIL) {
    return luaL_error(L, "%s has no settable field '%s'", lua_tostring(L, lua_upvalueindex(2)),
                      luaL_tolstring(L, 2, nullptr));
  }
  lua_pushvalue(L, 1);
  lua_pushvalue(L, 3);
  lua_call(L, 2, 0);
  return 0;
}

// The same for a table's variables; other keys behave as in a plain table.
int tableIndex(lua_State* L) {
  lua_settop(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TNIL) return 1;
  lua_call(L, 0, 1);
  return 1;
}

int tableNewIndex(lua_State* L) {
  lua_settop(L, 3);
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TNIL) {
    lua_pop(L, 1);
    // No setter has this key, so it is stored raw; a normal assignment would call this function
    // again.
    lua_rawset(L, 1);
    return 0;
  }
  lua_pushvalue(L, 3);
  lua_call(L, 1, 0);
  return 0;
}

void copyEntries(lua_State* L, int from, int to) {
  lua_pushnil(L);
  while (lua_next(L, from)) {
    // The key is duplicated because lua_rawset consumes one copy and lua_next needs the other to
    // go on. Both indices must be absolute, as the stack grows during the loop.
    lua_pushvalue(L, -2);
    lua_insert(L, -2);
    lua_rawset(L, to);
  }
}

// The metatable all objects of no bound class share.
void pushObjectMetatable(lua_State* L) {
  // True only on first use in this state; in both cases the metatable is left on the stack.
  if (luaL_newmetatable(L, "kl.class.Object")) {
    lua_pushstring(L, "Object");
    lua_setfield(L, -2, "__class");
    lua_pushboolean(L, 1);
    lua_rawsetp(L, -2, &kBoxMarker);
    lua_pushcfunction(L, boxGc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, boxToString);
    lua_setfield(L, -2, "__tostring");
    lua_newtable(L);
    lua_pushcfunction(L, boxIsAlive);
    lua_setfield(L, -2, "IsAlive");
    lua_setfield(L, -2, "__index");
  }
}

void pushBox(lua_State* L, Object* object, std::unique_ptr<Object> owned,
             const std::type_info& staticType);

}  // namespace

std::string where(lua_State* L) {
  lua_Debug ar;
  // Level 0 is the running host function, so the search starts at its caller. C functions report
  // no current line and are skipped, up to level 4.
  for (int level = 1; level <= 4 && lua_getstack(L, level, &ar); ++level) {
    if (lua_getinfo(L, "Sl", &ar) && ar.currentline > 0)
      return std::string(ar.short_src) + ":" + std::to_string(ar.currentline) + ": ";
  }
  return "";
}

std::string describe(lua_State* L, int index) {
  if (lua_type(L, index) == LUA_TUSERDATA) {
    if (Box* box = boxAt(L, index))
      return std::string(box->ref ? "" : "destroyed ") + boxClass(L, index);
  }
  return lua_typename(L, lua_type(L, index));
}

// The number is the stack position, so in obj:Method(x) the object is #1 and x is #2.
void argProblem(lua_State* L, const Site& site, int arg, std::string_view problem) {
  throw BindingError(where(L) + "bad argument #" + std::to_string(arg) + " to '" + site.fn + "' (" +
                     std::string(problem) + ")");
}

void argError(lua_State* L, const Site& site, int arg, std::string_view expected) {
  argProblem(L, site, arg, std::string(expected) + " expected, got " + describe(L, arg));
}

// For methods both counts include the object: a method with one parameter called with two reports
// that it takes 2 arguments, got 3.
void countError(lua_State* L, const char* fn, int expected, int given) {
  throw BindingError(where(L) + "'" + fn + "' takes " + std::to_string(expected) +
                     (expected == 1 ? " argument" : " arguments") + ", got " +
                     std::to_string(given));
}

void rethrowNamed(const char* fn) {
  try {
    // Rethrows the exception being handled to learn its type, so this may only be called from
    // inside a catch block.
    throw;
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string(fn) + ": " + e.what());
  } catch (...) {
    throw std::runtime_error(std::string(fn) + ": host error");
  }
}

void checkTable(lua_State* L, int i, const Site& s, const char* kind) {
  if (lua_type(L, i) != LUA_TTABLE) argError(L, s, i, kind);
}

// A missing field leaves `out` as the caller set it, which is how defaults survive. `table` must
// be an absolute index, because the key is pushed before the lookup.
void readNumberField(lua_State* L, int table, const char* key, float& out, const Site& s,
                     const char* kind, int arg) {
  lua_pushstring(L, key);
  int type = lua_rawget(L, table);
  if (type == LUA_TNUMBER) {
    out = static_cast<float>(lua_tonumber(L, -1));
  } else if (type != LUA_TNIL) {
    lua_pop(L, 1);
    argProblem(L, s, arg, std::string(kind) + " field '" + key + "' must be a number");
  }
  lua_pop(L, 1);
}

void pushNumberTable(lua_State* L, std::initializer_list<std::pair<const char*, float>> fields) {
  lua_createtable(L, 0, static_cast<int>(fields.size()));
  for (const auto& [key, value] : fields) {
    lua_pushnumber(L, value);
    lua_setfield(L, -2, key);
  }
}

// Null in gives null out, since dynamic_cast accepts a null pointer.
GameObject* gameObjectOf(Object* object) {
  if (auto* go = dynamic_cast<GameObject*>(object)) return go;
  if (auto* c = dynamic_cast<Component*>(object)) return c->gameObject();
  return nullptr;
}

Object* asTransformOf(Object* object) {
  if (auto* go = dynamic_cast<GameObject*>(object)) return go->transform();
  return nullptr;
}

const ClassInfo* classOf(const std::type_info& type) {
  auto it = classes().find(type);
  return it == classes().end() ? nullptr : &it->second;
}

const ClassInfo* classNamed(std::string_view name) {
  for (const auto& [type, info] : classes())
    if (info.name == name) return &info;
  return nullptr;
}

void registerClass(const std::type_info& type, ClassInfo info) {
  // Registering a type again overwrites its entry, also for other Lua states.
  classes()[type] = std::move(info);
}

const char* classNameOf(const std::type_info& type) {
  const ClassInfo* c = classOf(type);
  return c ? c->name.c_str() : "object";
}

// A box whose object is gone yields null rather than an error, leaving the report to the caller.
// `type` lets Arg<T*> skip the dynamic_cast when the class matches exactly.
Object* objectAt(lua_State* L, int index, const Site& site, const std::type_info& expected,
                 const std::type_info*& type) {
  Box* box = boxAt(L, index);
  if (!box) argError(L, site, index, classNameOf(expected));
  type = box->type;
  return box->ref.get();
}

void pushObject(lua_State* L, Object* object, const std::type_info& staticType) {
  pushBox(L, object, nullptr, staticType);
}

void pushOwned(lua_State* L, std::unique_ptr<Object> object, const std::type_info& staticType) {
  // Taken before the move, because the evaluation order of the arguments is not fixed.
  Object* raw = object.get();
  pushBox(L, raw, std::move(object), staticType);
}

namespace {

void pushBox(lua_State* L, Object* object, std::unique_ptr<Object> owned,
             const std::type_info& staticType) {
  if (!object) {
    lua_pushnil(L);
    return;
  }
  if (!lua_checkstack(L, 4)) throw std::runtime_error("out of Lua stack");
  if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kBoxCache) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "v");
    // Weak values let a box be collected once scripts drop it; a strong cache would keep each box,
    // and any object it owns, until the state closes.
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kBoxCache);
  }
  // A new object Lua is to own cannot have a box yet; any other may have one.
  if (lua_rawgetp(L, -1, object) == LUA_TUSERDATA && !owned) {
    auto* box = static_cast<Box*>(lua_touserdata(L, -1));
    // A new object can reuse the address of a destroyed one. The old box's Ref then no longer
    // gives this pointer, so the box is not reused.
    if (box->ref.get() == object) {
      lua_remove(L, -2);
      return;
    }
  }
  lua_pop(L, 1);
  auto* box = static_cast<Box*>(lua_newuserdatauv(L, sizeof(Box), 0));
  // Built before the metatable is set, so that __gc never sees unconstructed memory.
  new (box) Box{Ref<Object>(object), std::move(owned), &typeid(*object)};
  // The most derived class this state has bound, else the static one, else plain Object.
  bool found = false;
  for (const std::type_info* type : {&typeid(*object), &staticType}) {
    if (const ClassInfo* info = classOf(*type)) {
      // The class may have been registered by another state, in which case this one has no
      // metatable for it and the next candidate is tried.
      if (luaL_getmetatable(L, info->metatable.c_str()) == LUA_TTABLE) {
        found = true;
        break;
      }
      lua_pop(L, 1);
    }
  }
  if (!found) pushObjectMetatable(L);
  lua_setmetatable(L, -2);
  lua_pushvalue(L, -1);
  lua_rawsetp(L, -3, object);
  lua_remove(L, -2);
}

}  // namespace

long liveCallbacks() {
  return gLiveCallbacks.load();
}

// Copies of a std::function share one HeldFunction, so they count once.
detail::HeldFunction::HeldFunction(CodeMethod m) : method(std::move(m)) {
  ++gLiveCallbacks;
}

detail::HeldFunction::~HeldFunction() {
  --gLiveCallbacks;
}

// The delegated constructor leaves forClass_ true; clearing it here makes the destructor attach a
// metatable to a plain table.
Table::Table(lua_State* L, const char* name) : Table(L, name, ForClass{}) {
  forClass_ = false;
}

Table::Table(lua_State* L, const char* name, ForClass) : L_(L), name_(name), top_(lua_gettop(L)) {
  if (!lua_checkstack(L, 12)) throw std::runtime_error("out of Lua stack");
  // The three tables stay on the stack until the destructor, and the stored indices are valid only
  // while nothing below them is removed.
  CodeRuntime::pushGlobalTable(L, name);
  methods_ = lua_gettop(L);
  lua_newtable(L);
  getters_ = lua_gettop(L);
  lua_newtable(L);
  setters_ = lua_gettop(L);
}

Table::~Table() {
  // A class's metatable does the work of this one (Class's destructor has made it).
  if (!forClass_) {
    lua_pushnil(L_);
    // Finds out whether any getter exists; with none, the table gets no metatable and lua_next has
    // already popped the nil.
    if (lua_next(L_, getters_)) {
      lua_pop(L_, 2);
      lua_createtable(L_, 0, 2);
      lua_pushvalue(L_, getters_);
      lua_pushcclosure(L_, tableIndex, 1);
      lua_setfield(L_, -2, "__index");
      lua_pushvalue(L_, setters_);
      lua_pushcclosure(L_, tableNewIndex, 1);
      lua_setfield(L_, -2, "__newindex");
      lua_setmetatable(L_, methods_);
    }
  }
  lua_settop(L_, top_);
}

void Table::setFunction(int table, const char* name, CodeRuntime::HostFunction fn) {
  CodeRuntime::setHostFunction(L_, table, name, std::move(fn));
}

// Copies the entries as they are now, so members bound to the base later do not reach this class.
// Class calls this before its own members are bound, which lets them replace inherited ones.
void detail::inherit(lua_State* L, const std::string& base, int methods, int getters, int setters) {
  std::string meta = "kl.class." + base;
  if (luaL_getmetatable(L, meta.c_str()) != LUA_TTABLE)
    throw std::runtime_error("base class " + base + " is not bound");
  int mt = lua_gettop(L);
  const std::pair<const char*, int> parts[] = {
      {"__methods", methods}, {"__getters", getters}, {"__setters", setters}};
  for (const auto& [key, into] : parts) {
    lua_getfield(L, mt, key);
    copyEntries(L, lua_gettop(L), into);
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
}

void detail::finishClass(lua_State* L, const std::string& metatable, int methods, int getters,
                         int setters) {
  lua_pushcfunction(L, boxIsAlive);
  lua_setfield(L, methods, "IsAlive");
  // Strips the registry prefix: "kl.class.Transform" gives "Transform".
  std::string cls = metatable.substr(std::string("kl.class.").size());
  luaL_newmetatable(L, metatable.c_str());
  int mt = lua_gettop(L);
  lua_pushstring(L, cls.c_str());
  lua_setfield(L, mt, "__class");
  lua_pushboolean(L, 1);
  lua_rawsetp(L, mt, &kBoxMarker);
  lua_pushcfunction(L, boxGc);
  lua_setfield(L, mt, "__gc");
  lua_pushcfunction(L, boxToString);
  lua_setfield(L, mt, "__tostring");
  lua_pushvalue(L, methods);
  // Kept under these three names for inherit, which reads them when a subclass is bound.
  lua_setfield(L, mt, "__methods");
  lua_pushvalue(L, getters);
  lua_setfield(L, mt, "__getters");
  lua_pushvalue(L, setters);
  lua_setfield(L, mt, "__setters");
  // The closure holds the methods table itself, not a copy, so a function added to it later is
  // also found through objects.
  lua_pushvalue(L, methods);
  lua_pushvalue(L, getters);
  lua_pushstring(L, cls.c_str());
  lua_pushcclosure(L, classIndex, 3);
  lua_setfield(L, mt, "__index");
  lua_pushvalue(L, setters);
  lua_pushstring(L, cls.c_str());
  lua_pushcclosure(L, classNewIndex, 2);
  lua_setfield(L, mt, "__newindex");
  lua_pop(L, 1);
}

}  // namespace engine::binding
