/*
 * Runs the start-up as a chain in which each step starts the next. Outside the editor the SDK's
 * result gates the chain: a failure starts InitSDK again, and success leads to StartLaunch. That
 * sets up the process and attaches the services, after which plugin initialisation calls back into
 * the language step, and this ends by starting the scene load. The SDK and plugin callbacks go
 * through a Ref and check it for null before they touch the component.
 */
#include "startup/Launch.h"

#include <cmath>
#include <exception>
#include <locale>

#include "engine/platform/crash_reporter.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/platform/platform_settings.h"
#include "sdk/IMosselSDKExtend.h"
#include "sdk/MosselSDKEngine.h"
#include "base/GlobalUtil.h"
#include "startup/InitLan.h"
#include "sdk/PluginMgr.h"
#include "base/PrefsUtil.h"
#include "startup/TaskRunnerMgr.h"

#include "engine/ui/tween.h"

void Launch::awake() {
  auto& settings = engine::platformSettings();
  settings.analytics.enabled = false;
  settings.analytics.deviceStatsEnabled = false;
  settings.analytics.initializeOnStartup = false;
  settings.analytics.limitUserTracking = false;
  settings.performanceReporting.enabled = false;

  // In the editor the SDK is left out and the launch begins within this call.
  if (GlobalUtil::DeviceIsEditor()) {
    StartLaunch();
  } else {
    startCoroutine(InitSDK());
  }
}

void Launch::onDestroy() {
  // The token means something only while mSubscribed is set, so the flag guards the removal.
  if (mSubscribed) MosselSDKEngine::OnInitComplete.remove(mInitToken);
  mSubscribed = false;
}

engine::Task Launch::InitSDK() {
  engine::Log::info("InitSDK");
  // Retries pass through here again, and the flag keeps them from adding a second handler, with
  // which one result would start the launch twice. Subscribing before InitPimSDK also catches a
  // result raised during that call.
  if (!mSubscribed) MosselSDKInit();
  co_await engine::WaitForEndOfFrame{};
  // C++ does not allow co_await inside a catch handler, so the failure is carried out of it in
  // this flag.
  bool reached = true;
  try {
    MosselSDKEngine::Instance()->InitPimSDK(GlobalUtil::GAME_ID, GlobalUtil::GAME_NAME, false);
  } catch (const std::exception& e) {
    engine::Log::error(std::string("InitPimSDK failed: ") + e.what());
    reached = false;
  }
  if (!reached) {
    // No result comes for a call that never reached the SDK: try again next frame.
    co_await engine::WaitForNextFrame{};
    startCoroutine(InitSDK());
  }
}

void Launch::MosselSDKInit() {
  engine::Ref<Launch> self(this);
  mInitToken = MosselSDKEngine::OnInitComplete.add([self](int retCode) {
    if (Launch* launch = self.get()) launch->OnInitComplete(retCode);
  });
  mSubscribed = true;
}

void Launch::OnInitComplete(int retCode) {
  if (retCode != 0) {
    // The code of the last failure stays readable here until a later success sets it back to 0.
    // Retries have no upper limit.
    GlobalUtil::SDKInitCode = retCode;
    engine::Log::error(GlobalUtil::StringBuilder("MosselSDKInit error:", retCode));
    if (!GlobalUtil::DeviceIsEditor()) startCoroutine(InitSDK());
    return;
  }
  // The login state is only logged; if the query throws, it stays false and the launch goes on.
  bool logined = false;
  try {
    logined = MosselSDKEngine::Instance()->IsLogined();
  } catch (const std::exception& e) {
    engine::Log::error(std::string("IsLogined failed: ") + e.what());
  }
  engine::Log::info(GlobalUtil::StringBuilder("isLogined:", logined));
  engine::Log::info(GlobalUtil::StringBuilder("retCode:", retCode));
  if (GlobalUtil::SDKInitCode != 0) GlobalUtil::SDKInitCode = 0;
  StartLaunch();
}

void Launch::StartLaunch() {
  InitScreen();

  auto& settings = engine::platformSettings();
  settings.runInBackground = true;
  settings.sleepTimeout = engine::SleepTimeout::NeverSleep;

  // Numbers are written and parsed with "." everywhere; the project's own text
  // never goes through the locale, and this keeps libraries in line too.
  std::locale::global(std::locale::classic());

  engine::tweenSettings().warnEndValueEqualsStart = false;
  engine::tweenSettings().warnInactiveTarget = false;

  // PluginMgr has to be attached before IStartLaunch runs, because that step calls
  // PluginMgr::Instance().
  gameObject()->addComponent<PluginMgr>();
  gameObject()->addComponent<TaskRunnerMgr>();
  gameObject()->addComponent<engine::CrashReporterStartup>();

  startCoroutine(IStartLaunch());
}

void Launch::InitScreen() {
  GlobalUtil::SetDeviceDefaultScreenWidth(GlobalUtil::DeviceScreenWidth());
  GlobalUtil::SetDeviceDefaultScreenHeight(GlobalUtil::DeviceScreenHeight());
  engine::Rect safe = engine::app().safeArea();
  // These are the far edges of the safe area and not its size: x 44 with width 2256 gives 2300.
  // floor drops a fractional pixel, so the stored edge never exceeds the real one.
  GlobalUtil::SetDeviceDefaultXMax(static_cast<int>(std::floor(safe.x + safe.width)));
  GlobalUtil::SetDeviceDefaultYMax(static_cast<int>(std::floor(safe.y + safe.height)));
  engine::Log::info(GlobalUtil::ToText(GlobalUtil::DeviceDefaultScreenWidth()));
  engine::Log::info(GlobalUtil::ToText(GlobalUtil::DeviceDefaultScreenHeight()));
  engine::Log::info(GlobalUtil::ToText(GlobalUtil::DeviceDefaultXMax()));
  engine::Log::info(GlobalUtil::ToText(GlobalUtil::DeviceDefaultYMax()));
}

engine::Task Launch::IStartLaunch() {
  co_await engine::WaitForEndOfFrame{};
  engine::Ref<Launch> self(this);
  PluginMgr::Instance()->Init([self] {
    if (Launch* launch = self.get()) launch->InitPluginSuccess();
  });
}

void Launch::InitPluginSuccess() {
  startCoroutine(IInitLan());
}

engine::Task Launch::IInitLan() {
  co_await engine::WaitForEndOfFrame{};

  std::string error;
  auto listed = InitLan::ReadLanConfig(error);
  if (!listed) engine::Log::error("lan config error:" + error);
  if (listed)
    for (auto& code : *listed) GlobalUtil::LansList.push_back(code);

  // "zh" stands when there is no table. With one, a saved "en" that is listed stays "en", while a
  // saved code that is not listed falls back to "zh".
  std::string code = AppLanStr::zh;
  if (listed)
    code = InitLan::ChooseLanguage(PrefsUtil::GetString(InitLan::kSelectLanKey, ""),
                                   GlobalUtil::LansList);

  InitLan::LanguageChoice choice = InitLan::MapLanguage(code);
  GlobalUtil::mLanType = choice.type;
  if (choice.sdkLanguage && !GlobalUtil::DeviceIsEditor()) {
    try {
      // The cast gives null when the SDK object does not implement the extension, and the language
      // call is then skipped.
      if (auto* extend = dynamic_cast<IMosselSDKExtend*>(MosselSDKEngine::Instance()))
        extend->SetLocalLanguage(*choice.sdkLanguage);
    } catch (const std::exception& e) {
      engine::Log::error(std::string("SetLocalLanguage failed: ") + e.what());
    }
  }

  // Without a language table the player's saved choice is kept for a later
  // start and the dialogs show the string IDs.
  if (listed) {
    // Storing the code actually used replaces a saved choice that is no longer listed.
    PrefsUtil::SetString(InitLan::kSelectLanKey, code);
    InitLan::LoadInitStrings(code);
  }

  startCoroutine(LoadUpdaterScene());
}

engine::Task Launch::LoadUpdaterScene() {
  co_await engine::WaitForEndOfFrame{};
  engine::Engine::current().scenes().loadScene("Update");
}
