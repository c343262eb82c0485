#pragma once
#include "audio/ObjectSoundSlot.h"

// The slot of the sounds that animation events ask for (AnimatorSound).
class AnimatorSoundCallback : public ObjectSoundSlot<AnimatorSoundCallback> {};
