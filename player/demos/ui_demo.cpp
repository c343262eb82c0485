/*
 * Plays a scripted update against the update scene's presenter, using made-up figures in place of
 * a real download. The scene's builder fills in the texts, records the screen size, builds the UI,
 * then adds ConnectRes and the driver to the same object. The driver's coroutine makes the
 * presenter's calls in order and halts at two dialogs. Their OK callbacks raise step_, which the
 * coroutine polls, so the script cannot pass a dialog that nobody confirms.
 */
#include "player/demos/ui_demo.h"

#include <string>

#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene_manager.h"
#include "engine/core/task.h"
#include "player/update_scene_ui.h"
#include "base/GlobalUtil.h"
#include "base/ConnectCode.h"
#include "update/ConnectRes.h"

namespace player {

namespace {

// English texts for the demo when no start-up strings were loaded.
void ensureStrings() {
  // Strings already loaded are kept as they are: a single entry is enough to skip the whole table,
  // so the two sets never mix here.
  if (!GlobalUtil::InitStringDic.empty()) return;
  const char* pairs[][2] = {
      {"UI_Res_Title", "Notice"},
      {"UI_Load_Text", "New resources are available."},
      {"UI_NetError_Text", "Network error, please check your connection"},
      {"UI_FixError_Text", "Resources are damaged and will be repaired."},
      {"UI_WriteError_Text", "Cannot write to storage"},
      {"UI_LowQuality_Text", "This device is below the minimum requirements."},
      {"UI_Update_Text", "A new version of the app is required."},
      {"UI_Connecting_Text", "Connecting..."},
      {"UI_OK", "OK"},
      {"UI_LoadingDesc_Text", "Loading resources"},
      {"UI_ResLoad_Text", "Download {0} of resources?"},
      {"UI_UpdateSize_Text", "{0}MB/{1}MB"},
      {"UI_UpdateSpeed_Text", "Downloading at {0}/s"},
      {"UI_UnCompress", "Unpacking"},
  };
  for (auto& p : pairs) GlobalUtil::AddInitString(p[0], p[1]);
}

class UIDemoDriver : public engine::Component {
 public:
  engine::Ref<ConnectRes> res;

 protected:
  void start() override { startCoroutine(Run()); }

 private:
  // Polls once a frame and returns at once when the step is already reached, so a callback that
  // fires early is not lost.
  engine::Task WaitForStep(int step) {
    while (step_ < step) co_await engine::WaitForNextFrame{};
  }

  engine::Task Run() {
    co_await engine::WaitForNextFrame{};
    res->InitString();
    res->ShowConnecting();
    co_await engine::WaitForSeconds{0.5};
    res->ShowNetError(ConnectCode::CONFIG_PATH_NET_ERROR, [this] {
      engine::Log::info("demo: the network-error OK reached its callback");
      step_ = 1;
    });
    co_await WaitForStep(1);
    res->ShowConnecting();
    co_await engine::WaitForSeconds{0.3};
    // Bytes to megabytes: 12949914 / 1048576 is about 12.35.
    const float total = 12949914 / 1048576.0f;
    res->ShowResLoad(ConnectRes::FormatSize(total) + "MB", [this] {
      engine::Log::info("demo: the download OK reached its callback");
      step_ = 2;
    });
    co_await WaitForStep(2);
    res->ResetLoadText();
    const int frames = 45;
    for (int i = 1; i <= frames; ++i) {
      // The speed cycles through 1572864, 2359296 and 786432 as i % 3 goes 1, 2, 0, so its text
      // keeps changing. The amount reaches the full total at i = 45.
      res->ShowUpdating(total * i / frames, total, 1572864.0f * (i % 3 + 1) / 2);
      co_await engine::WaitForNextFrame{};
    }
    for (int i = 1; i <= 10; ++i) {
      res->ShowUncompressing(i / 10.0f, std::to_string(i) + "/10");
      co_await engine::WaitForNextFrame{};
    }
    // Starts from 0, unlike the loop above, so the bar drops back before it fills again.
    for (int i = 0; i <= 10; ++i) {
      res->ShowProgress(i / 10.0f);
      co_await engine::WaitForNextFrame{};
    }
    engine::Log::info("demo: finished");
    engine::app().quit();
  }

  int step_ = 0;
};

}  // namespace

void registerUIDemoScene(engine::SceneManager& scenes) {
  scenes.registerScene("UIDemo", [] {
    ensureStrings();
    GlobalUtil::SetDeviceDefaultScreenWidth(GlobalUtil::DeviceScreenWidth());
    GlobalUtil::SetDeviceDefaultScreenHeight(GlobalUtil::DeviceScreenHeight());
    UpdateSceneUI ui = buildUpdateSceneUI();
    ui.background->InitSuit();
    ui.canvasMatch->Match();
    auto* res = ui.updater->addComponent<ConnectRes>();
    ui.updater->addComponent<UIDemoDriver>()->res = res;
  });
}

}  // namespace player
