#pragma once
// The settings of one output bus, stored in scenes; how the audio layer uses
// them is its own business. Spare records wait in a pool for reuse and keep
// their values while they wait.
#include <memory>
#include <string>
#include <vector>

#include "audio/SoundOutputBusType.h"

class OutputBusMessage {
 public:
  int maxCount = 0;
  bool discardNew = false;
  SoundOutputBusType soundOutputBusType = SoundOutputBusType::Local_Skill;
  std::string commonAudioClipName;

  // The record pushed last, or a new one when the pool is empty; never null.
  static std::shared_ptr<OutputBusMessage> Pop();
  // Puts a record back. A null record, or one already in the pool, is ignored,
  // so no record is ever handed to two users.
  static void Push(std::shared_ptr<OutputBusMessage> message);

  static inline std::vector<std::shared_ptr<OutputBusMessage>> mPoolList;  // top at the back
};
