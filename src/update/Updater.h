#pragma once
// The update scene's controller: configuration, weak-device and app checks,
// the base and incremental packs, then the scene "Main". Every outcome of a
// stage is a callback; every wait is a frame task; every failure a dialog.
#include <functional>
#include <string>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/task.h"

class ConnectRes;
class CanvasMatch;
class FirstZipUpdater;
class PackUpdater;
class S_BGImage;
class ZipUpdater;

class Updater : public engine::Component {
 public:
  static Updater* Instance() { return s_Instance.get(); }
  static inline std::string m_LocalResRootPath;

  engine::Ref<FirstZipUpdater> mFirstZipUpdater;
  engine::Ref<ZipUpdater> mZipUpdater;
  engine::Ref<ConnectRes> mConnectRes;
  engine::Ref<S_BGImage> mInitBGImage;    // scene data
  engine::Ref<CanvasMatch> mCanvasMatch;  // scene data
  // Release pace handed to both pack updaters (their `mReleaseBudgetMs`); scene data.
  int mReleaseBudgetMs = 0;

  void GoReady2Main();
  void ShowProgress(float progress);
  void DestroyConnRes();

  // The download size as the confirmation dialog shows it: MB with two
  // decimals, ties to even, no trailing zeros (12949914 -> "12.35").
  static std::string FormatDownloadSize(long long bytes);

 protected:
  void awake() override;

 private:
  engine::Task ILoadCDNConfig();
  void OnConfigError(int code);
  void LowQualityCheck();
  engine::Task ICheckAPPResUpdate();
  void StartFirstZip();
  void StartZip();
  void OnZipPrepared();
  engine::Task IGoReady2Main();
  engine::Task WaitFrameThen(std::function<void()> next);
  engine::Task IDelayQuit();
  void FixClient();
  void MissingServerList(int code);

  void WireEvents(PackUpdater* updater, bool firstPack);
  void AskToDownload(PackUpdater* updater);
  void ShowUpdaterProgress(PackUpdater* updater);

  static inline engine::Ref<Updater> s_Instance;
};
