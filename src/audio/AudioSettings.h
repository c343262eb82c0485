#pragma once
// Scene-level settings of the game's audio layer, which reads them; the
// component does nothing itself.
#include <vector>

#include "audio/OutputBusMessage.h"
#include "engine/core/component.h"

class AudioSettings : public engine::Component {
 public:
  std::vector<OutputBusMessage> OutputBusMessages;
  bool canChangeState = false;
  float TransitionTime = 0;  // seconds
  bool CanShowAudioLog = false;
  bool isTestCondition = false;
};
