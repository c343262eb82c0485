/*
 * Runs the start-up chain: web configuration, device check, forced app update, first pack, second
 * pack, then the scene "Main". No central state is kept; each step starts the next from a callback
 * or a coroutine. Failures go to a ConnectRes dialog whose OK button retries, repairs or quits.
 * The two pack updaters share one set of event handlers and differ only in how they are prepared
 * and what follows them.
 */
#include "update/Updater.h"

#include <cmath>

#include "base/GlobalUtil.h"
#include "base/LogUtil.h"
#include "base/UpdateCode.h"
#include "config/CDNMgr.h"
#include "engine/core/application.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene_manager.h"
#include "engine/io/files.h"
#include "packs/FirstZipUpdater.h"
#include "packs/LocalResRepair.h"
#include "packs/ZipUpdater.h"
#include "quality/CanvasMatch.h"
#include "quality/QualityMgr.h"
#include "quality/S_BGImage.h"
#include "startup/LaunchDataCollectUtil.h"
#include "update/ConnectRes.h"

namespace {

constexpr float kBytesToMB = 1.0f / 1048576.0f;

}  // namespace

// Gives the number without a unit: 1572864 bytes become 1.5.
std::string Updater::FormatDownloadSize(long long bytes) {
  float mb = static_cast<float>(bytes) * kBytesToMB;
  // nearbyint rounds in the default mode: to nearest, ties to even.
  double rounded = std::nearbyint(static_cast<double>(mb) * 100.0) / 100.0;
  return GlobalUtil::ToText(rounded);
}

void Updater::awake() {
  s_Instance = this;
  if (auto* bg = mInitBGImage.get()) bg->InitSuit();
  if (auto* match = mCanvasMatch.get()) match->Match();
  LaunchDataCollectUtil::PimEvent3001();
  // Both components are added before the coroutine starts, because ILoadCDNConfig looks them up.
  mConnectRes = gameObject()->addComponent<ConnectRes>();
  gameObject()->addComponent<CDNMgr>();
  // The game's logic switches quality in the scene "Main", after this scene has gone: the
  // quality manager and the configuration it read live on an object of their own that stays.
  if (!QualityMgr::Instance()) {
    auto* keeper = engine::GameObject::create("QualityMgr");
    engine::dontDestroyOnLoad(keeper);
    keeper->addComponent<QualityMgr>();
  }
  startCoroutine(ILoadCDNConfig());
}

// --- configuration ----------------------------------------------------------

engine::Task Updater::ILoadCDNConfig() {
  co_await engine::WaitForEndOfFrame{};
  if (auto* res = mConnectRes.get()) {
    res->InitString();
    res->ShowConnecting();
  }
  co_await engine::WaitForSeconds{0.1};
  CDNMgr* cdn = CDNMgr::Instance();
  if (!cdn) co_return;
  // Success continues with the device check; failure goes to OnConfigError, which may start this
  // coroutine again.
  cdn->LoadAllWebConfig([this] { LowQualityCheck(); }, [this](int code) { OnConfigError(code); });
}

void Updater::OnConfigError(int code) {
  ConnectRes* res = mConnectRes.get();
  if (!res) return;
  res->mConnectErrorIndex += 1;
  // The first and second failures retry unasked and the third shows the dialog. Its OK handler
  // sets the count back to 0 before calling back, so another two unasked retries follow.
  if (res->mConnectErrorIndex < 3) {
    res->ShowConnecting();
    startCoroutine(ILoadCDNConfig());
    return;
  }
  res->ShowNetError(code, [this] {
    if (auto* r = mConnectRes.get()) r->ShowConnecting();
    startCoroutine(ILoadCDNConfig());
  });
}

// --- device and app checks --------------------------------------------------

void Updater::LowQualityCheck() {
  QualityMgr* quality = QualityMgr::Instance();
  if (!quality || !quality->GetIsLowQuality()) {
    startCoroutine(ICheckAPPResUpdate());
    return;
  }
  // With LowDeviceQuit the dialog quits by itself and never calls back.
  if (auto* res = mConnectRes.get())
    res->ShowLowQuality([this] { startCoroutine(ICheckAPPResUpdate()); });
}

engine::Task Updater::ICheckAPPResUpdate() {
  co_await engine::WaitForEndOfFrame{};
  // Debug mode skips the forced update and both packs and goes straight to the main scene.
  if (GlobalUtil::DebugMode) {
    GoReady2Main();
    co_return;
  }
  if (!GlobalUtil::ForceUpdateUrl().empty()) {
    if (auto* res = mConnectRes.get())
      res->ShowForceUpdate([](const std::string& url) { engine::app().openURL(url); },
                           GlobalUtil::ForceUpdateUrl());
    // The chain stops here: the dialog's button opens the address, and nothing in this branch
    // starts the packs.
    co_return;
  }
  StartFirstZip();
}

// A resource file without the platform's section or without a server list
// leaves the updater with no root; asking again is the only way on.
void Updater::MissingServerList(int code) {
  LogUtil::LogError(GlobalUtil::StringBuilder("pack server list missing:", code));
  if (auto* res = mConnectRes.get())
    res->ShowNetError(code, [this] {
      if (auto* r = mConnectRes.get()) r->ShowConnecting();
      // Goes back to the configuration load and so passes through the device and app checks again.
      startCoroutine(ILoadCDNConfig());
    });
}

// --- packs --------------------------------------------------------------------

void Updater::StartFirstZip() {
  if (GlobalUtil::BaseZipServer().empty()) {
    MissingServerList(UpdateCode::FIRST_ZIP_RVL_NET_ERROR);
    return;
  }
  auto* first = gameObject()->addComponent<FirstZipUpdater>();
  mFirstZipUpdater = first;
  first->mReleaseBudgetMs = mReleaseBudgetMs;
  first->PrepareResource();
  first->SetResServerUrl(GlobalUtil::BaseZipServer());
  // The handlers must be in place before CheckUpdater, which reports its result through them.
  WireEvents(first, true);
  first->CheckUpdater();
}

void Updater::StartZip() {
  auto* zip = gameObject()->addComponent<ZipUpdater>();
  mZipUpdater = zip;
  zip->mReleaseBudgetMs = mReleaseBudgetMs;
  // Preparation reports back through a callback, so the address, the events and the check wait for
  // OnZipPrepared.
  zip->PrepareResource([this] { OnZipPrepared(); });
}

void Updater::OnZipPrepared() {
  ZipUpdater* zip = mZipUpdater.get();
  if (!zip) return;
  std::vector<std::string> roots = GlobalUtil::GetZipServer(GlobalUtil::ZipLocalVersion());
  bool anyRoot = false;
  // One usable root is enough; the list is then passed on whole, empty entries included.
  for (auto& r : roots) anyRoot = anyRoot || !r.empty();
  if (!anyRoot) {
    MissingServerList(UpdateCode::ZIP_RVL_NET_ERROR);
    return;
  }
  zip->SetResServerUrl(roots);
  WireEvents(zip, false);
  zip->CheckUpdater();
}

// Connects a pack updater's events to the UI and to the next step. `next` leads from the first
// pack to StartZip and from the second to the main scene, both when nothing needs updating and
// when an update ends. Handlers test the Ref each time, since a dialog's OK may come long after
// the event that opened it.
void Updater::WireEvents(PackUpdater* updater, bool firstPack) {
  engine::Ref<PackUpdater> ref(updater);
  auto next = [this, firstPack] {
    if (firstPack)
      StartZip();
    else
      GoReady2Main();
  };
  updater->CheckUpdateEvent = [this, ref, next](bool needUpdate) {
    if (!needUpdate) {
      next();
      return;
    }
    startCoroutine(WaitFrameThen([this, ref] {
      if (PackUpdater* u = ref.get()) AskToDownload(u);
    }));
  };
  updater->OnUpdatingEvent = [this, ref] {
    if (PackUpdater* u = ref.get()) ShowUpdaterProgress(u);
  };
  updater->EndUpdateEvent = next;
  updater->OnConnectResServerErrorEvent = [this, ref](int64_t code) {
    if (auto* res = mConnectRes.get())
      res->ShowNetError(static_cast<long>(code), [this, ref] {
        if (auto* r = mConnectRes.get()) r->ShowConnecting();
        // The check starts a frame later, after the connecting indicator has had a chance to be
        // drawn.
        startCoroutine(WaitFrameThen([ref] {
          if (PackUpdater* u = ref.get()) u->CheckUpdater();
        }));
      });
  };
  updater->UpdateErrorEvent = [this, ref](int32_t code) {
    if (auto* res = mConnectRes.get())
      res->ShowNetError(code, [this, ref] {
        // A failed download clears its old figures and checks again at once, without the
        // connecting indicator.
        if (auto* r = mConnectRes.get()) r->ResetLoadText();
        if (PackUpdater* u = ref.get()) u->CheckUpdater();
      });
  };
  updater->WriteErrorEvent = [this](int32_t code) {
    if (auto* res = mConnectRes.get()) res->ShowWriteError(code, [](int) { engine::app().quit(); });
  };
  updater->FixErrorEvent = [this] {
    if (auto* res = mConnectRes.get()) res->ShowFixError([this] { FixClient(); });
  };
}

void Updater::AskToDownload(PackUpdater* updater) {
  std::string size = FormatDownloadSize(updater->m_CurrentUpdateSize);
  // On Wi-Fi the download starts unasked; on other connections the player sees the size and has to
  // confirm.
  if (GlobalUtil::IsWifiConnect()) {
    updater->StartUpdate();
    return;
  }
  engine::Ref<PackUpdater> ref(updater);
  if (auto* res = mConnectRes.get())
    res->ShowResLoad(size, [ref] {
      if (PackUpdater* u = ref.get()) u->StartUpdate();
    });
}

void Updater::ShowUpdaterProgress(PackUpdater* updater) {
  ConnectRes* res = mConnectRes.get();
  if (!res) return;
  // A non-zero state selects the unpacking view; 0 means the download is still being shown.
  if (updater->m_LoadState != 0) {
    res->ShowUncompressing(updater->m_UnCompressProgress, updater->UnCompressStr);
    return;
  }
  // Sizes are converted and the speed is not, as ShowUpdating expects: 5242880 of 20971520 bytes
  // is passed as 5 of 20.
  res->ShowUpdating(static_cast<float>(updater->m_UpdatedSize) * kBytesToMB,
                    static_cast<float>(updater->m_CurrentUpdateSize) * kBytesToMB,
                    updater->m_UpdateSpeed);
}

// `next` is taken by value so that the coroutine holds its own copy across the wait; a reference
// could dangle by then.
engine::Task Updater::WaitFrameThen(std::function<void()> next) {
  co_await engine::WaitForEndOfFrame{};
  next();
}

// --- repair and the way to the main scene -------------------------------------

void Updater::FixClient() {
  m_LocalResRootPath = engine::app().persistentDataPath();
  // The folder name carries the app version, so version 1.2 removes only Res1.2.
  std::string root = m_LocalResRootPath + "/Res" + engine::app().version();
  std::string why;
  // A failed removal is only logged; the application quits either way.
  if (!RemoveLocalResRoot(root, &why)) engine::Log::error("repair stopped: " + why);
  startCoroutine(IDelayQuit());
}

engine::Task Updater::IDelayQuit() {
  for (int i = 0; i < 3; ++i) co_await engine::WaitForEndOfFrame{};
  engine::app().quit();
}

void Updater::GoReady2Main() {
  startCoroutine(IGoReady2Main());
}

engine::Task Updater::IGoReady2Main() {
  // Shown before the wait so that a frame with the bar can appear before the scene load begins.
  ShowProgress(0.15f);
  co_await engine::WaitForEndOfFrame{};
  // The updater references are dropped before the collection, so they do not hold anything back
  // from it.
  mFirstZipUpdater.reset();
  mZipUpdater.reset();
  GlobalUtil::GC();
  engine::Engine::current().scenes().loadScene("Main");
}

void Updater::ShowProgress(float progress) {
  if (auto* res = mConnectRes.get()) res->ShowProgress(progress);
}

void Updater::DestroyConnRes() {
  ConnectRes* res = mConnectRes.get();
  if (!res) return;
  // UnLoad goes first, while the component is still valid; clearing the reference afterwards turns
  // a second call into a no-op.
  res->UnLoad();
  engine::destroy(res);
  mConnectRes.reset();
}
