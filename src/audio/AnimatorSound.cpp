/*
 * Registers its handler by name in the constructor, so the message is known before the object
 * wakes.
 */
#include "audio/AnimatorSound.h"

#include "audio/AnimatorSoundCallback.h"

AnimatorSound::AnimatorSound() {
  registerMessage("OnAnimator", [this](const std::string& name) { OnAnimator(name); });
}

void AnimatorSound::OnAnimator(const std::string& audioName) {
  AnimatorSoundCallback::PlaySound(audioName, gameObject());
}
