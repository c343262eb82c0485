#pragma once
// Everything the player sees during the update: a connecting indicator, six
// modal dialogs, the download/unpacking view and the hand-over progress bar.
// The layout is scene data under "UIRoot", found by path when the component
// is created; the update controller calls one Show... per state and passes
// the callback of each dialog's OK button. Texts come from the start-up
// strings.
#include <functional>
#include <string>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/task.h"

namespace engine {
class GameObject;
class Transform;
namespace ui {
class Image;
class Slider;
class Text;
}  // namespace ui
}  // namespace engine

class ConnectRes : public engine::Component {
 public:
  using Node = engine::Ref<engine::Transform>;
  using Obj = engine::Ref<engine::GameObject>;

  Node mParentTrans;
  Node mNetErrorTrans;
  Obj mNetErrorOk;
  Node mFixErrorTrans;
  Obj mFixErrorOk;
  Node mWriteErrorTrans;
  Obj mWriteErrorOk;
  Node mResLoadTrans;
  Obj mResLoadOk;
  Node mLoadingTrans;
  engine::Ref<engine::ui::Slider> mLoadingSlider;
  Node mConnecting;
  Node mLowQualityTrans;
  Obj mLowQualityOk;
  Node mForceUpdateTrans;
  Obj mForceUpdateOk;
  Node mProgressTrans;
  engine::Ref<engine::ui::Text> mProgressText;
  engine::Ref<engine::ui::Image> mProgressImage;
  std::function<void(const std::string&)> mCbForceUpdateOk;
  std::function<void()> mCbLowQualityOk;
  std::function<void()> mCbErrorOk;
  std::function<void()> mCbFixErrorOk;
  std::function<void(int)> mCbWriteErrorOk;
  std::function<void()> mCbLoadOk;
  std::string mUpdateSizeTxt;
  std::string mUpdateSpeedTxt;
  int mConnectErrorIndex = 0;
  std::string mResLoadStr;
  engine::Ref<engine::ui::Text> mLoadingDescText;
  engine::Ref<engine::ui::Text> mLoadingProgressText;
  engine::Ref<engine::ui::Text> mLoadingSizeText;
  engine::Ref<engine::ui::Image> mBGImage;
  std::string mForceUpdatePath;

  void InitString();
  void ShowConnecting();
  void ShowNetError(long code, std::function<void()> cbNetErrorOk);
  void ShowFixError(std::function<void()> cbFixErrorOk);
  void ShowWriteError(long code, std::function<void(int)> cbWriteErrorOk);
  void ShowResLoad(const std::string& size, std::function<void()> cbLoadOk);
  void ShowLowQuality(std::function<void()> cbLowQualityOk);
  void ShowForceUpdate(std::function<void(const std::string&)> cbForceUpdateOk,
                       const std::string& path);
  void ResetLoadText();
  void ShowUncompressing(float progress, const std::string& progressStr);
  // Sizes in MB, speed in bytes per second.
  void ShowUpdating(float updateSize, float totalSize, float speed);
  void ShowProgress(float progress);
  void UnLoad();

  // Number texts of the download view: two decimals, ties to even, written
  // as plain decimals; the speed as whole KB below 1 MB/s, else MB.
  static std::string FormatSize(float mb);
  static std::string FormatSpeed(float bytesPerSecond);

 protected:
  void awake() override;
  void onDestroy() override;

 private:
  void BindOk(const Obj& ok, void (ConnectRes::*handler)());
  void OnNetErrorOk();
  void OnFixErrorOk();
  void OnWriteErrorOk();
  void OnResLoadOk();
  void OnForceUpdateOk();
  void OnLowQualityOk();
  engine::Task DelayQuit();
  void ShowRoot();
  // The visibility table: exactly one of the nodes is shown.
  void ShowOnly(const Node& shown);
  void ShowLoadingView(bool showDesc);
  void HideAllButProgress();
  void Teardown();
  bool mTornDown = false;
};
