/*
 * Checks the table that maps layer numbers to names and back. The table is static and shared by
 * the whole process, so the test clears it before and after itself.
 */
#include <gtest/gtest.h>

#include "engine/core/layers.h"
#include "engine/core/log.h"

using namespace engine;

TEST(LayersTest, NamesMapBothWaysAndUnknownsAnswerMinusOne) {
  Layers::clear();
  LogCapture log;
  EXPECT_TRUE(Layers::setName(0, "Default"));
  EXPECT_TRUE(Layers::setName(8, "Character"));
  EXPECT_TRUE(Layers::setName(31, "Character"));  // a second layer of that name
  // Valid numbers run from 0 to 31, so 32 and -1 are refused.
  EXPECT_FALSE(Layers::setName(32, "Beyond"));
  EXPECT_FALSE(Layers::setName(-1, "Below"));
  EXPECT_TRUE(log.contains("no layer 32"));

  EXPECT_EQ(Layers::nameToLayer("Character"), 8);  // the lower number answers
  EXPECT_EQ(Layers::nameToLayer("character"), -1);
  EXPECT_EQ(Layers::nameToLayer("Beyond"), -1);
  EXPECT_EQ(Layers::nameToLayer(""), -1);  // unnamed layers do not match it
  EXPECT_EQ(Layers::layerToName(0), "Default");
  EXPECT_EQ(Layers::layerToName(5), "");
  EXPECT_EQ(Layers::layerToName(40), "");

  // An empty name frees the layer, so the search for Character moves on from 8 to 31.
  Layers::setName(8, "");
  EXPECT_EQ(Layers::nameToLayer("Character"), 31);
  Layers::clear();
  EXPECT_EQ(Layers::nameToLayer("Default"), -1);
}
