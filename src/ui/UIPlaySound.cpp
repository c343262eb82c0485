/*
 * Registers with the element's UIEvtListener, which is added if absent; an empty audioName keeps
 * Play silent.
 */
#include "ui/UIPlaySound.h"

#include "audio/UISoundCallback.h"
#include "ui/UIEvtListener.h"

void UIPlaySound::Play() {
  if (!audioName.empty()) UISoundCallback::PlaySound(audioName);
}

void UIPlaySound::awake() {
  UIEvtListener::Get(gameObject())->sound = this;
}

void UIPlaySound::onEnable() {
  if (IsEnablePlay) Play();
}
