#pragma once
#include <cstdint>

// The audio layer's output buses.
enum class SoundOutputBusType : int32_t {
  Local_Skill = 0,
  Local_IsHit = 1,
  Local_Hit = 2,
  Remote = 3,
  Monster = 4,
  UI = 5,
  BGM = 6,
  Pet = 7,
  None = 8,
  Local_UltimateSkill = 9,
};
