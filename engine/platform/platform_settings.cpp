/*
 * Holds the settings in a service of the current engine, so callers change them through the
 * returned reference, and formats them as one line of text.
 */
#include "engine/platform/platform_settings.h"

#include "engine/core/engine.h"

namespace engine {

namespace {

// The engine argument is taken for the service's constructor and not used.
struct PlatformSettingsService {
  explicit PlatformSettingsService(Engine&) {}
  PlatformSettings settings;
};

const char* onOff(bool on) {
  return on ? "on" : "off";
}

}  // namespace

PlatformSettings& platformSettings() {
  return Engine::current().service<PlatformSettingsService>().settings;
}

std::string PlatformSettings::describe() const {
  // The two named values print as words and any other number as it is: -1 gives "NeverSleep", 30
  // gives "30".
  std::string sleep = sleepTimeout == SleepTimeout::NeverSleep      ? "NeverSleep"
                      : sleepTimeout == SleepTimeout::SystemSetting ? "SystemSetting"
                                                                    : std::to_string(sleepTimeout);
  return std::string("analytics=") + onOff(analytics.enabled) +
         " deviceStats=" + onOff(analytics.deviceStatsEnabled) +
         " initializeOnStartup=" + onOff(analytics.initializeOnStartup) +
         " limitUserTracking=" + onOff(analytics.limitUserTracking) +
         " performanceReporting=" + onOff(performanceReporting.enabled) +
         " runInBackground=" + onOff(runInBackground) + " sleepTimeout=" + sleep;
}

}  // namespace engine
