#pragma once
// Process settings the app sets at launch and the player can show: the
// engine's analytics and performance reporting, running in the background
// and the screen's sleep time-out. They belong to the current engine (every
// engine starts from the defaults below) and change nothing on the desktop
// beyond being reported.
#include <string>

namespace engine {

struct AnalyticsSettings {
  bool enabled = true;
  bool deviceStatsEnabled = true;
  bool initializeOnStartup = true;
  bool limitUserTracking = false;
};

struct PerformanceReportingSettings {
  bool enabled = true;
};

struct SleepTimeout {
  static constexpr int NeverSleep = -1;
  static constexpr int SystemSetting = -2;
};

struct PlatformSettings {
  AnalyticsSettings analytics;
  PerformanceReportingSettings performanceReporting;
  bool runInBackground = false;
  int sleepTimeout = SleepTimeout::SystemSetting;  // seconds, or a SleepTimeout value

  // One line for the player: "analytics=off deviceStats=off ... sleepTimeout=NeverSleep".
  std::string describe() const;
};

// The current engine's settings (see engine/core/engine.h).
PlatformSettings& platformSettings();

}  // namespace engine
