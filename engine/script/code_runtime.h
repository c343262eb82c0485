#pragma once
// The code-module runtime: the game's logic, shipped as Lua 5.4 text chunks.
//
// All modules run in one shared Lua state, so a module sees the globals the
// modules before it defined. A "type" is a global table a module defines (for
// example "GameMain"); a "method" is a function field of such a table.
//
// Only text chunks are accepted: precompiled (binary) chunks are refused, both
// when the host loads a module and when game code calls `load`.
//
// Every call into game code is protected. An error raised there is logged as
// an engine error line with its Lua traceback ("code error in <where>: ...")
// and the call answers false; the host carries on.
//
// A new state is empty: no globals at all, not even `print`. Host bindings
// come in named binding sets, loaded one by one with the supplementary
// metadata (loadMetadata), or all at once where the whole host is present
// (loadAllBindings). The engine registers these sets:
//   "lua.base"            the base library (print goes to the engine log;
//                         no dofile or loadfile; load takes text only)
//   "lua.core"            string, table, math, utf8 and coroutine
//   "engine.core"         table Engine: time(), realtimeSinceStartup(),
//                         deltaTime(), frameCount(), quit()
//   "json"                table Json: encode(value), decode(text)
//   "engine.assetpackage" table AssetPackage: open(path [, contentOffset])
//                         gives a package with loadText(name), names(), unload();
//                         what it may open is the host's to say (setPackageOpener):
//                         without an opener it opens nothing
// System code adds its own sets with registerBindingSet before a runtime
// loads them (see src/hotfix for the launcher's own services). A set is a
// function that fills the state, typically with global tables of functions;
// pushHostFunction turns a C++ callable into a Lua function, and
// engine/script/code_binder.h declares whole classes and tables a line per binding.
//
// Main thread only. Handles (types and methods) keep the state alive, so they
// stay safe to hold after the runtime itself is gone.
#include <cstdint>
#include <functional>
#include <lua.hpp>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace engine {

class AssetPackage;

// An argument handed to game code.
using CodeValue = std::variant<std::monostate, bool, long long, double, std::string>;

namespace detail {
struct CodeState;
struct CodeSlot;
}  // namespace detail

// A Lua value held by the host (a type table or a method function). Empty when
// the lookup found nothing.
class CodeRef {
 public:
  CodeRef() = default;
  explicit operator bool() const { return slot_ != nullptr; }
  // What error lines call it, for example "GameMain.OnUpdate".
  const std::string& label() const;
  // True when the value lives in L's state (L or one of its coroutines).
  bool belongsTo(lua_State* L) const;
  // Pushes the value onto L when it belongs to L's state; false (nothing pushed) otherwise.
  bool pushTo(lua_State* L) const;

 protected:
  friend class CodeRuntime;
  explicit CodeRef(std::shared_ptr<detail::CodeSlot> slot) : slot_(std::move(slot)) {}
  std::shared_ptr<detail::CodeSlot> slot_;
};

class CodeType : public CodeRef {
 public:
  CodeType() = default;

 private:
  friend class CodeRuntime;
  using CodeRef::CodeRef;
};

class CodeMethod : public CodeRef {
 public:
  CodeMethod() = default;
  // Calls the function with these arguments, protected. False (with an error
  // line carrying the traceback) when the call raised an error or the handle is empty.
  bool invoke(const std::vector<CodeValue>& args = {}) const;
  // The same with arguments of any kind: `push(lua_State*)` pushes them and answers how many.
  // It runs before the protected call, so it may only push (a memory error aside, pushing
  // does not raise).
  template <class Push>
  bool invokeWith(Push&& push) const {
    return invokeRaw(
        [](lua_State* L, void* p) { return (*static_cast<std::remove_reference_t<Push>*>(p))(L); },
        &push);
  }

 private:
  friend class CodeRuntime;
  using CodeRef::CodeRef;
  bool invokeRaw(int (*push)(lua_State*, void*), void* context) const;
};

// A loaded module.
struct CodeModule {
  std::string name;
  bool loaded = false;
  explicit operator bool() const { return loaded; }
};

class CodeRuntime {
 public:
  using BindingSet = std::function<void(lua_State*)>;
  using HostFunction = std::function<int(lua_State*)>;
  // Opens the package game code asks for with AssetPackage.open (`contentOffset`
  // empty when the caller gave none), or answers null with `error` set.
  using PackageOpener = std::function<std::unique_ptr<AssetPackage>(
      const std::string& path, std::optional<uint64_t> contentOffset, std::string& error)>;

  // Metadata results; 0 is success.
  enum MetadataResult : int {
    kMetadataOk = 0,
    kMetadataMalformed = 1,
    kMetadataUnknownSet = 2,
    kMetadataSetFailed = 3,
  };

  CodeRuntime();
  ~CodeRuntime();
  CodeRuntime(const CodeRuntime&) = delete;
  CodeRuntime& operator=(const CodeRuntime&) = delete;

  // Process-wide registry of binding sets by name. Registering a name again
  // replaces the set for runtimes that load it afterwards.
  static void registerBindingSet(const std::string& name, BindingSet set);
  static void unregisterBindingSet(const std::string& name);
  static bool hasBindingSet(const std::string& name);
  static std::vector<std::string> bindingSetNames();

  // Supplementary metadata: UTF-8 JSON {"bindings": "<set name>"}. Registers
  // that set in this state and answers kMetadataOk (also when it was already
  // loaded); kMetadataMalformed for anything else than such an object,
  // kMetadataUnknownSet for a name nobody registered, kMetadataSetFailed when
  // the set raised an error while filling the state.
  int loadMetadata(std::string_view bytes);
  // Loads every registered set; answers the first non-zero result, or 0.
  int loadAllBindings();
  bool hasBindings(const std::string& name) const { return loadedSets_.count(name) > 0; }

  // Loads a text chunk and runs it. Not loaded (with an error line) when the
  // bytes are a binary chunk, do not compile, or raise an error while running.
  CodeModule loadModule(std::string_view bytes, const std::string& name);
  // The global table `name` once `module` is loaded; empty otherwise.
  CodeType findType(const CodeModule& module, const std::string& name);
  // The function field `name` of `type`; empty when absent or not a function.
  CodeMethod findMethod(const CodeType& type, const std::string& name);

  lua_State* state() const;

  // Decides what AssetPackage.open in this runtime's game code may open. The
  // opener may be called as long as the state lives (handles keep it alive),
  // so it should own what it uses.
  void setPackageOpener(PackageOpener opener);
  // For the binding: asks the opener of L's runtime; null with `error` set when there is none.
  static std::unique_ptr<AssetPackage> openPackage(lua_State* L, const std::string& path,
                                                   std::optional<uint64_t> contentOffset,
                                                   std::string& error);

  // For binding sets. Pushes a Lua function that calls `fn`; a C++ exception
  // leaving `fn` becomes a Lua error in the calling game code. A Lua error
  // raised inside `fn` (luaL_check*, luaL_arg*, lua_error) unwinds past it
  // without running destructors: `fn` checks all its arguments before it
  // creates any C++ object.
  static void pushHostFunction(lua_State* L, HostFunction fn);
  // Sets field `name` of the table at `tableIndex` to a host function.
  static void setHostFunction(lua_State* L, int tableIndex, const char* name, HostFunction fn);
  // Leaves on the stack the global table `name`, creating it when absent.
  static void pushGlobalTable(lua_State* L, const char* name);
  // A handle on the function at `index` of L's stack (for example a callback
  // that game code hands to a host binding, to be invoked later). Empty if
  // the value is not a function.
  static CodeMethod functionAt(lua_State* L, int index, std::string label);
  // Runs `hook` (with the main state) when the runtime owning L's state is destroyed, before
  // handles let the state go: bindings empty the process-wide slots that hold game functions.
  static void onClose(lua_State* L, std::function<void(lua_State*)> hook);

 private:
  std::shared_ptr<detail::CodeState> state_;
  std::set<std::string> loadedSets_;
};

}  // namespace engine
