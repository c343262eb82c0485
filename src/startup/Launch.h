#pragma once
// The first component of the app: switches the engine's telemetry off,
// starts the SDK (again and again until it succeeds), sets the process
// settings, measures the screen, attaches the start-up services, reads the
// CDN release pointer, chooses the language, loads the start-up strings and
// then loads the scene "Update".
#include <cstdint>

#include "engine/core/component.h"
#include "engine/core/task.h"

class Launch : public engine::Component {
 protected:
  // The creation step.
  void awake() override;
  void onDestroy() override;

 private:
  engine::Task InitSDK();
  void MosselSDKInit();
  void OnInitComplete(int retCode);
  void StartLaunch();
  void InitScreen();
  engine::Task IStartLaunch();
  void InitPluginSuccess();
  engine::Task IInitLan();
  engine::Task LoadUpdaterScene();

  bool mSubscribed = false;
  std::uint64_t mInitToken = 0;
};
