#pragma once
// Download progress shared by the two pack updaters, which keep the same
// fields: bytes done, bytes since the last speed sample, its time and the speed.
#include "engine/core/time.h"

// Real seconds since start-up, the clock of the speed samples.
inline float PackClockNow() {
  return static_cast<float>(engine::time().realtimeSinceStartup);
}

// Adds `loadSize` bytes; at most once a second turns the bytes since the last
// sample into a new speed (bytes per second).
template <class Updater>
void RecordDownloadProgress(Updater& u, int loadSize) {
  u.m_UpdatedSize += loadSize;
  u.m_tempSize += loadSize;
  float now = PackClockNow();
  float dt = now - u.m_LastUpdateTime;
  if (dt > 1.0f) {
    u.m_UpdateSpeed = static_cast<float>(u.m_tempSize) / dt;
    u.m_tempSize = 0;
    u.m_LastUpdateTime = now;
  }
}
