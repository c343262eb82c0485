#pragma once
#include "audio/ObjectSoundSlot.h"

// The slot of the sounds that effects ask for when they are switched on (EffectPlaySound).
class EffectSoundCallback : public ObjectSoundSlot<EffectSoundCallback> {};
