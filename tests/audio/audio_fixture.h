#pragma once
// An engine with the layer "Character" named (before any region looks it up),
// and every sound and region slot empty before and after each test: the slots
// outlive scenes by design.
#include <gtest/gtest.h>

#include "audio/AnimatorSoundCallback.h"
#include "audio/EffectSoundCallback.h"
#include "audio/OutputBusMessage.h"
#include "audio/RegionColliderCallback.h"
#include "audio/UISoundCallback.h"
#include "engine/core/engine.h"
#include "engine/core/layers.h"

namespace audiotest {

constexpr int kCharacterLayer = 8;

class AudioFixture : public ::testing::Test {
 protected:
  AudioFixture() {
    engine::Layers::setName(0, "Default");
    engine::Layers::setName(kCharacterLayer, "Character");
    clearSlots();
  }
  ~AudioFixture() override { clearSlots(); }
  static void clearSlots() {
    UISoundCallback::RegCallback(nullptr);
    AnimatorSoundCallback::RegCallback(nullptr);
    EffectSoundCallback::RegCallback(nullptr);
    RegionColliderCallback::RegCallback(nullptr, nullptr);
    OutputBusMessage::mPoolList.clear();
  }
  engine::Engine e;
};

}  // namespace audiotest
