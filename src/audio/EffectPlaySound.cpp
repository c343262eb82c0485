/*
 * Passes its own object along, so the callback knows the sound's source.
 */
#include "audio/EffectPlaySound.h"

#include "audio/EffectSoundCallback.h"

void EffectPlaySound::Play() {
  if (!eventName.empty()) EffectSoundCallback::PlaySound(eventName, gameObject());
}
