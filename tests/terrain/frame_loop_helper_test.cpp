/*
 * Checks that a callback can be put into an engine's frame loop right after the PostLateUpdate
 * phase and taken out again by its type tag. The tests use two empty structs as tags, compare the
 * order of system types before and after a change, and run frames to see the order in which
 * callbacks fire. Hooks on the Render and EndOfFrame phases mark both sides of the insertion
 * point.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <typeindex>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "terrain/FrameLoopHelper.h"

using namespace engine;

namespace {

struct Manager {};
struct Other {};

std::vector<std::type_index> types(const Engine& e) {
  std::vector<std::type_index> out;
  for (auto& s : e.frameLoop().systems) out.push_back(s.type);
  return out;
}

TEST(FrameLoopHelper, InsertsAfterThePostLatePhaseRemovesByTypeAndCanAddAgain) {
  Engine engine;
  std::vector<std::string> calls;
  engine.addFrameHook(FramePhase::Render, [&] { calls.push_back("render"); });
  engine.addFrameHook(FramePhase::EndOfFrame, [&] { calls.push_back("end"); });
  const auto before = types(engine);

  ASSERT_TRUE(
      FrameLoopHelper::AddAfterPostLatePhase([&] { calls.push_back("manager"); }, typeid(Manager)));
  ASSERT_TRUE(
      FrameLoopHelper::AddAfterPostLatePhase([&] { calls.push_back("other"); }, typeid(Other)));
  auto want = before;
  // The default loop has to hold this phase, since at + 1 below is only valid when the search
  // finds it.
  auto at = std::find(want.begin(), want.end(), std::type_index(typeid(loop::PostLateUpdate)));
  want.insert(at + 1, {typeid(Other), typeid(Manager)});  // each goes right after the phase
  EXPECT_EQ(types(engine), want);
  engine.runFrame();
  EXPECT_EQ(calls, (std::vector<std::string>{"render", "other", "manager", "end"}));

  // Removal is by type alone; a second copy of the type goes too.
  ASSERT_TRUE(FrameLoopHelper::AddAfterPostLatePhase([] {}, typeid(Manager)));
  FrameLoopHelper::RemoveFromFrameLoop(nullptr, typeid(Manager));
  FrameLoopHelper::RemoveFromFrameLoop(nullptr, typeid(Other));
  EXPECT_EQ(types(engine), before);
  // Calls from the earlier frame would otherwise stay at the front of the list.
  calls.clear();
  engine.runFrame();
  EXPECT_EQ(calls, (std::vector<std::string>{"render", "end"}));

  // A manager made again after its disposal is back in the loop once.
  ASSERT_TRUE(
      FrameLoopHelper::AddAfterPostLatePhase([&] { calls.push_back("manager"); }, typeid(Manager)));
  calls.clear();
  engine.runFrame();
  EXPECT_EQ(calls, (std::vector<std::string>{"render", "manager", "end"}));
}

TEST(FrameLoopHelper, WithoutAPostLatePhaseNothingIsInserted) {
  Engine engine;
  // This is a copy, so the engine keeps its own phases until setFrameLoop hands the trimmed list
  // back.
  FrameLoop trimmed = engine.frameLoop();
  std::erase_if(trimmed.systems, [](auto& s) { return s.type == typeid(loop::PostLateUpdate); });
  engine.setFrameLoop(trimmed);
  const auto before = types(engine);
  LogCapture log;
  EXPECT_FALSE(FrameLoopHelper::AddAfterPostLatePhase([] {}, typeid(Manager)));
  EXPECT_TRUE(log.contains("no post-late-update phase"));
  EXPECT_EQ(types(engine), before);
}

}  // namespace
