/*
 * Checks that a new engine runs one frame and counts it.
 */
#include <gtest/gtest.h>

#include "engine/engine.h"

TEST(EngineSmoke, RunsFrames) {
  engine::Engine e;
  e.runFrame();
  EXPECT_EQ(engine::time().frameCount, 1);
}
