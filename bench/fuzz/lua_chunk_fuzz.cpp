// Game code against every binding set the host gives it: each input is a text chunk run
// in a fresh runtime, with a budget of instructions and memory, whose GameMain.Init is
// then called if it defines one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/script/code_runtime.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/io/prefs.h"
#include "hotfix/GameServiceBindings.h"
#include "hotfix/HotfixBindings.h"
#include "sdk/MosselSDKEngine.h"

namespace {

constexpr long kMaxInstructions = 200000;
constexpr int64_t kMaxBytes = 256 << 20;

struct Budget {
  lua_Alloc base = nullptr;
  void* baseData = nullptr;
  int64_t grown = 0;  // since the budget was set; blocks from before may free below zero
  long instructions = 0;
};
Budget budget;

void* budgetAlloc(void* ud, void* ptr, size_t osize, size_t nsize) {
  auto* b = static_cast<Budget*>(ud);
  const int64_t old = ptr ? static_cast<int64_t>(osize) : 0;
  const int64_t change = static_cast<int64_t>(nsize) - old;
  if (change > 0 && b->grown + change > kMaxBytes) return nullptr;  // Lua raises a memory error
  void* out = b->base(b->baseData, ptr, osize, nsize);
  if (out || nsize == 0) b->grown += change;
  return out;
}

void countInstructions(lua_State* L, lua_Debug*) {
  budget.instructions += 1000;
  if (budget.instructions > kMaxInstructions) luaL_error(L, "instruction budget spent");
}

// Subscriptions game code made on the SDK's events keep its state alive: drop them.
// Tokens count up from 1, so everything after the last token dropped is this run's.
template <class Event>
void dropSubscriptions(Event& event) {
  static std::map<const void*, uint64_t> dropped;
  uint64_t& from = dropped[&event];
  const uint64_t last = event.add({});
  for (uint64_t t = from + 1; t <= last && !event.empty(); ++t) event.remove(t);
  from = last;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An engine, so that Engine.* answers as in the game.
  static std::unique_ptr<engine::Engine> host = [] {
    engine::Log::setConsoleEnabled(false);
    HotfixBindings::RegisterLauncherBindings();
    HotfixBindings::RegisterGameServiceBindings();
    return std::make_unique<engine::Engine>();
  }();
  {
    engine::CodeRuntime runtime;
    lua_State* L = runtime.state();
    budget = Budget{};
    budget.base = lua_getallocf(L, &budget.baseData);
    lua_setallocf(L, budgetAlloc, &budget);
    lua_sethook(L, countInstructions, LUA_MASKCOUNT, 1000);
    if (runtime.loadAllBindings() != 0) std::abort();
    const std::string_view chunk(reinterpret_cast<const char*>(data), size);
    engine::CodeModule module = runtime.loadModule(chunk, "fuzz");
    if (module) {
      engine::CodeMethod init = runtime.findMethod(runtime.findType(module, "GameMain"), "Init");
      if (init) init.invoke({1ll, 2.5, std::string("text"), true, std::monostate{}});
    }
  }
  dropSubscriptions(MosselSDKEngine::OnLoginComplete);
  dropSubscriptions(MosselSDKEngine::OnPayComplete);
  dropSubscriptions(MosselSDKEngine::OnShareComplete);
  dropSubscriptions(MosselSDKEngine::OnCallFunctionComplete);
  dropSubscriptions(MosselSDKEngine::OnOfflineLoginComplete);
  dropSubscriptions(MosselSDKEngine::OnLogoutComplete);
  engine::Prefs::deleteAll();
  return 0;
}
