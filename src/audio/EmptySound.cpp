/*
 * Registers an empty handler, so the event still finds a receiver.
 */
#include "audio/EmptySound.h"

EmptySound::EmptySound() {
  registerMessage("OnAnimator", [this](const std::string& name) { OnAnimator(name); });
}

void EmptySound::OnAnimator(const std::string& /*audioName*/) {}
