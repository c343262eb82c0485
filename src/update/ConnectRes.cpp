/*
 * Drives the update screens: awake resolves the scene nodes and binds the OK buttons, InitString
 * fills in the texts, and the Show methods then switch panels. A dialog's Show method stores its
 * callback, and the matching OK handler hides the dialog before calling it. Nodes that were not
 * found stay null and are skipped, so a missing panel does not stop the others. Teardown drops all
 * node references and destroys the UI root; it runs once, whether UnLoad or onDestroy comes first.
 */
#include "update/ConnectRes.h"

#include <cmath>

#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/ui/image.h"
#include "engine/ui/selectable.h"
#include "base/GlobalUtil.h"
#include "ui/UIEvtListener.h"

namespace {

using engine::GameObject;
using engine::Transform;
namespace ui = engine::ui;

// Looks at the node's own flag only: a node can count as visible here while an inactive parent
// keeps it off the screen.
bool visible(const ConnectRes::Node& n) {
  return n && n->gameObject()->activeSelf();
}

void setVisible(const ConnectRes::Node& n, bool on) {
  if (n && n->gameObject()->activeSelf() != on) n->gameObject()->setActive(on);
}

Transform* child(const ConnectRes::Node& n, const char* path) {
  return n ? n->find(path) : nullptr;
}

// Null at any step, be it the node, the path or the component, gives null, which setText ignores;
// callers can chain the two without tests.
ui::Text* textOf(const ConnectRes::Node& n, const char* path) {
  Transform* t = child(n, path);
  return t ? t->gameObject()->getComponent<ui::Text>() : nullptr;
}

void setText(ui::Text* t, const std::string& s) {
  if (t) t->setText(s);
}

GameObject* objectOf(Transform* t) {
  return t ? t->gameObject() : nullptr;
}

// Math.Round(x, 2) of the platform: to two decimals, ties to the even neighbour.
double round2(float v) {
  // Scaling by 100 puts the second decimal in the units place for rounding: 0.125 becomes 12.5,
  // then 12, and returns 0.12, while 0.375 becomes 37.5, then 38, and returns 0.38.
  return std::nearbyint(static_cast<double>(v) * 100.0) / 100.0;
}

std::string percent(float fraction) {
  // Rounded down, so a fraction of 0.999 still reads 99%.
  return GlobalUtil::ToText(static_cast<long long>(std::floor(fraction * 100))) + "%";
}

}  // namespace

std::string ConnectRes::FormatSize(float mb) {
  return GlobalUtil::ToText(round2(mb));
}

std::string ConnectRes::FormatSpeed(float speed) {
  // 1536 bytes per second gives 1.5, cut to 1KB; 1572864 is past the limit and gives 1.5MB.
  if (speed < 1048576)
    return GlobalUtil::ToText(static_cast<long long>(std::floor(speed / 1024))) + "KB";
  return GlobalUtil::ToText(round2(speed / 1048576)) + "MB";
}

// Paths are relative to the ResConnectInfo node, and each OK button is looked up below its own
// dialog. Renaming a node in the scene therefore breaks the link here without a compile error, and
// only a missing root is logged.
void ConnectRes::awake() {
  GameObject* uiRoot = GameObject::find("UIRoot");
  Transform* root = uiRoot ? uiRoot->transform()->find("FpsCanvas/ResConnectInfo") : nullptr;
  if (!root) {
    engine::Log::error("ConnectRes: UIRoot/FpsCanvas/ResConnectInfo not found");
    return;
  }
  mParentTrans = root;
  mNetErrorTrans = root->find("content/CC/NetError");
  mNetErrorOk = objectOf(child(mNetErrorTrans, "OK"));
  mFixErrorTrans = root->find("content/CC/FixError");
  mFixErrorOk = objectOf(child(mFixErrorTrans, "OK"));
  mWriteErrorTrans = root->find("content/CC/WriteError");
  mWriteErrorOk = objectOf(child(mWriteErrorTrans, "OK"));
  mResLoadTrans = root->find("content/CC/ResLoad");
  mResLoadOk = objectOf(child(mResLoadTrans, "OK"));
  mLoadingTrans = root->find("content/CB/Loading");
  if (Transform* s = child(mLoadingTrans, "Slider"))
    mLoadingSlider = s->gameObject()->getComponent<ui::Slider>();
  mConnecting = root->find("content/CB/Connecting");
  mLowQualityTrans = root->find("content/CC/LowQuality");
  mLowQualityOk = objectOf(child(mLowQualityTrans, "OK"));
  mForceUpdateTrans = root->find("content/CC/ForceUpdate");
  mForceUpdateOk = objectOf(child(mForceUpdateTrans, "OK"));
  mProgressTrans = root->find("content/CB/Progressing");
  mProgressText = textOf(mProgressTrans, "Text");
  if (Transform* p = child(mProgressTrans, "ProgressImage"))
    mProgressImage = p->gameObject()->getComponent<ui::Image>();
  if (Transform* bg = root->find("content/BGImage/Image"))
    mBGImage = bg->gameObject()->getComponent<ui::Image>();

  // Binding comes last because it needs the button objects found above; a button that is null is
  // passed over.
  BindOk(mNetErrorOk, &ConnectRes::OnNetErrorOk);
  BindOk(mFixErrorOk, &ConnectRes::OnFixErrorOk);
  BindOk(mWriteErrorOk, &ConnectRes::OnWriteErrorOk);
  BindOk(mResLoadOk, &ConnectRes::OnResLoadOk);
  BindOk(mLowQualityOk, &ConnectRes::OnLowQualityOk);
  BindOk(mForceUpdateOk, &ConnectRes::OnForceUpdateOk);
}

void ConnectRes::BindOk(const Obj& ok, void (ConnectRes::*handler)()) {
  if (!ok) return;
  engine::Ref<ConnectRes> self(this);
  // The click handler keeps a Ref and a member pointer and tests the Ref on each click, so a click
  // arriving after the component has gone calls nothing.
  UIEvtListener::Get(ok.get())->onClick = [self, handler](GameObject*) {
    if (auto* me = self.get()) (me->*handler)();
  };
}

// Needs the nodes from awake. It may run again, as it does each time the configuration load is
// retried, and then simply writes the same kinds of text anew.
void ConnectRes::InitString() {
  for (const Node* d : {&mNetErrorTrans, &mFixErrorTrans, &mWriteErrorTrans, &mResLoadTrans,
                        &mLowQualityTrans, &mForceUpdateTrans})
    setText(textOf(*d, "Title"), GlobalUtil::GetInitString("UI_Res_Title"));
  setText(textOf(mResLoadTrans, "Content"), GlobalUtil::GetInitString("UI_Load_Text"));
  setText(textOf(mNetErrorTrans, "Content"), GlobalUtil::GetInitString("UI_NetError_Text"));
  setText(textOf(mFixErrorTrans, "Content"), GlobalUtil::GetInitString("UI_FixError_Text"));
  setText(textOf(mWriteErrorTrans, "Content"), GlobalUtil::GetInitString("UI_WriteError_Text"));
  setText(textOf(mLowQualityTrans, "Content"), GlobalUtil::GetInitString("UI_LowQuality_Text"));
  setText(textOf(mForceUpdateTrans, "Content"), GlobalUtil::GetInitString("UI_Update_Text"));
  setText(textOf(mConnecting, "Text"), GlobalUtil::GetInitString("UI_Connecting_Text"));
  for (const Node* d :
       {&mNetErrorTrans, &mWriteErrorTrans, &mLowQualityTrans, &mForceUpdateTrans, &mResLoadTrans})
    setText(textOf(*d, "OK/Text"), GlobalUtil::GetInitString("UI_OK"));
  // These three references are taken here and not in awake, so the download view has no texts to
  // write to until InitString has run.
  mLoadingDescText = textOf(mLoadingTrans, "TextDesc");
  mLoadingProgressText = textOf(mLoadingTrans, "TextProgress");
  mLoadingSizeText = textOf(mLoadingTrans, "TextSize");
  setText(mLoadingDescText.get(), GlobalUtil::GetInitString("UI_LoadingDesc_Text"));
  // Kept as format strings: ShowResLoad and ShowUpdating put the sizes and the speed into them.
  mResLoadStr = GlobalUtil::GetInitString("UI_ResLoad_Text");
  mUpdateSizeTxt = GlobalUtil::GetInitString("UI_UpdateSize_Text");
  mUpdateSpeedTxt = GlobalUtil::GetInitString("UI_UpdateSpeed_Text");
}

// The dialogs call this first, because a child switched on under an inactive parent would still
// not be seen.
void ConnectRes::ShowRoot() {
  if (mParentTrans && !mParentTrans->gameObject()->activeSelf())
    mParentTrans->gameObject()->setActive(true);
}

void ConnectRes::ShowOnly(const Node& shown) {
  // The column order of the visibility table.
  for (const Node* n :
       {&mConnecting, &mProgressTrans, &mNetErrorTrans, &mFixErrorTrans, &mResLoadTrans,
        &mLoadingTrans, &mForceUpdateTrans, &mWriteErrorTrans, &mLowQualityTrans})
    setVisible(*n, n->get() == shown.get());
}

void ConnectRes::ShowConnecting() {
  ShowOnly(mConnecting);
}

void ConnectRes::ShowNetError(long code, std::function<void()> cbNetErrorOk) {
  ShowRoot();
  // Replaces the callback of an earlier call, so one OK click answers the latest error only.
  mCbErrorOk = std::move(cbNetErrorOk);
  // Built from the base text on each call, so codes do not pile up: code 404 puts [404] after the
  // text, and a later 500 replaces it.
  setText(textOf(mNetErrorTrans, "Content"),
          GlobalUtil::StringBuilder(GlobalUtil::GetInitString("UI_NetError_Text"), "[", code, "]"));
  ShowOnly(mNetErrorTrans);
}

void ConnectRes::ShowFixError(std::function<void()> cbFixErrorOk) {
  ShowRoot();
  mCbFixErrorOk = std::move(cbFixErrorOk);
  setText(textOf(mFixErrorTrans, "Content"), GlobalUtil::GetInitString("UI_FixError_Text"));
  ShowOnly(mFixErrorTrans);
}

void ConnectRes::ShowWriteError(long code, std::function<void(int)> cbWriteErrorOk) {
  ShowRoot();
  mCbWriteErrorOk = std::move(cbWriteErrorOk);
  setText(
      textOf(mWriteErrorTrans, "Content"),
      GlobalUtil::StringBuilder(GlobalUtil::GetInitString("UI_WriteError_Text"), "[", code, "]"));
  ShowOnly(mWriteErrorTrans);
}

void ConnectRes::ShowResLoad(const std::string& size, std::function<void()> cbLoadOk) {
  ShowRoot();
  mCbLoadOk = std::move(cbLoadOk);
  ShowOnly(mResLoadTrans);
  // The size arrives as finished text and goes into the pattern read by InitString, which must
  // have run before.
  setText(textOf(mResLoadTrans, "Content"), GlobalUtil::Format(mResLoadStr, size));
}

void ConnectRes::ShowLowQuality(std::function<void()> cbLowQualityOk) {
  ShowRoot();
  mCbLowQualityOk = std::move(cbLowQualityOk);
  ShowOnly(mLowQualityTrans);
}

void ConnectRes::ShowForceUpdate(std::function<void(const std::string&)> cbForceUpdateOk,
                                 const std::string& path) {
  ShowRoot();
  mCbForceUpdateOk = std::move(cbForceUpdateOk);
  // Kept until the click, when OnForceUpdateOk hands it to the callback.
  mForceUpdatePath = path;
  ShowOnly(mForceUpdateTrans);
}

// Changes contents only and leaves visibility alone. The updater calls it before retrying a failed
// download, so that old figures do not stay up until the next progress report.
void ConnectRes::ResetLoadText() {
  if (mLoadingSlider) mLoadingSlider->setValue(0);
  setText(mLoadingProgressText.get(), "");
  setText(mLoadingSizeText.get(), "");
  setText(mLoadingDescText.get(), GlobalUtil::GetInitString("UI_LoadingDesc_Text"));
}

// Touches neither the loading view nor the progress bar, so each caller has to settle those two
// itself: ShowLoadingView and ShowProgress switch one on and the other off.
void ConnectRes::HideAllButProgress() {
  for (const Node* n : {&mNetErrorTrans, &mFixErrorTrans, &mResLoadTrans, &mWriteErrorTrans,
                        &mForceUpdateTrans, &mLowQualityTrans, &mConnecting})
    if (visible(*n)) setVisible(*n, false);
}

void ConnectRes::ShowLoadingView(bool showDesc) {
  HideAllButProgress();
  if (visible(mProgressTrans)) setVisible(mProgressTrans, false);
  if (!visible(mLoadingTrans)) setVisible(mLoadingTrans, true);
  auto show = [](const engine::Ref<ui::Text>& t, bool on) {
    if (t) t->gameObject()->setActive(on);
  };
  show(mLoadingSizeText, true);
  // Unpacking turns this line off, since ShowUpdating uses it for the download speed.
  show(mLoadingDescText, showDesc);
  show(mLoadingProgressText, true);
}

// `progress` is a fraction from 0 to 1, used as it is for the slider and as a percentage in the
// text: 0.5 reads 50%.
void ConnectRes::ShowUncompressing(float progress, const std::string& progressStr) {
  ShowLoadingView(false);
  if (mLoadingSlider) mLoadingSlider->setValue(progress);
  setText(mLoadingSizeText.get(),
          GlobalUtil::StringBuilder(GlobalUtil::GetInitString("UI_UnCompress"), " ", progressStr));
  setText(mLoadingProgressText.get(), percent(progress));
}

void ConnectRes::ShowUpdating(float updateSize, float totalSize, float speed) {
  ShowLoadingView(true);
  // Before the total is known there is no fraction to show: 0 % and no sizes.
  bool known = totalSize != 0;
  // With 3 of 12 MB the slider gets 0.25 and the text reads 25%; the test also keeps a zero total
  // out of the division.
  float fraction = known ? updateSize / totalSize : 0;
  if (mLoadingSlider) mLoadingSlider->setValue(fraction);
  setText(mLoadingSizeText.get(),
          known ? GlobalUtil::Format(mUpdateSizeTxt, FormatSize(updateSize), FormatSize(totalSize))
                : "");
  setText(mLoadingDescText.get(), GlobalUtil::Format(mUpdateSpeedTxt, FormatSpeed(speed)));
  setText(mLoadingProgressText.get(), percent(fraction));
}

void ConnectRes::ShowProgress(float progress) {
  HideAllButProgress();
  if (visible(mLoadingTrans)) setVisible(mLoadingTrans, false);
  if (!visible(mProgressTrans)) setVisible(mProgressTrans, true);
  // Caps the top end only: 1.2 fills the bar and reads 100%, while a negative value passes
  // through.
  float p = std::min(progress, 1.0f);
  if (mProgressImage) mProgressImage->setFillAmount(p);
  setText(mProgressText.get(), percent(p));
}

void ConnectRes::OnNetErrorOk() {
  setVisible(mNetErrorTrans, false);
  // Starts the count of failed configuration loads afresh, so the updater again retries by itself
  // before it shows this dialog.
  mConnectErrorIndex = 0;
  // The call goes through a copy, because the callback may lead to another ShowNetError, which
  // overwrites mCbErrorOk while the old function is still running. The other handlers do the same.
  if (auto cb = mCbErrorOk) cb();
}

void ConnectRes::OnFixErrorOk() {
  setVisible(mFixErrorTrans, false);
  mConnectErrorIndex = 0;
  if (auto cb = mCbFixErrorOk) cb();
}

void ConnectRes::OnWriteErrorOk() {
  setVisible(mWriteErrorTrans, false);
  // The callback's argument is a fixed number; the one the updater passes in ignores it and quits.
  if (auto cb = mCbWriteErrorOk) cb(10000);
}

void ConnectRes::OnResLoadOk() {
  setVisible(mResLoadTrans, false);
  if (auto cb = mCbLoadOk) cb();
}

void ConnectRes::OnForceUpdateOk() {
  setVisible(mForceUpdateTrans, false);
  if (auto cb = mCbForceUpdateOk) cb(mForceUpdatePath);
}

void ConnectRes::OnLowQualityOk() {
  setVisible(mLowQualityTrans, false);
  // This branch ends the start-up: the stored callback is not called, and the quit is left to the
  // coroutine.
  if (GlobalUtil::LowDeviceQuit()) {
    startCoroutine(DelayQuit());
    return;
  }
  if (auto cb = mCbLowQualityOk) cb();
}

engine::Task ConnectRes::DelayQuit() {
  // Waiting for three frame ends lets the click handler return and the screen redraw without the
  // dialog before the application quits.
  for (int i = 0; i < 3; ++i) co_await engine::WaitForEndOfFrame{};
  engine::app().quit();
}

void ConnectRes::UnLoad() {
  Teardown();
}
void ConnectRes::onDestroy() {
  Teardown();
}

void ConnectRes::Teardown() {
  // The updater calls UnLoad and then destroys the component, so onDestroy gets here a second
  // time; the flag makes that call a no-op.
  if (mTornDown) return;
  mTornDown = true;
  for (Obj* o :
       {&mNetErrorOk, &mFixErrorOk, &mWriteErrorOk, &mResLoadOk, &mLowQualityOk, &mForceUpdateOk})
    o->reset();
  for (Node* n :
       {&mNetErrorTrans, &mFixErrorTrans, &mWriteErrorTrans, &mResLoadTrans, &mLowQualityTrans,
        &mForceUpdateTrans, &mLoadingTrans, &mConnecting, &mProgressTrans})
    n->reset();
  // The font and textures are reached through these components, so each asset is unloaded before
  // its reference is dropped and before the root is destroyed below.
  if (auto* t = mProgressText.get()) ui::unloadAsset(t->font());
  mProgressText.reset();
  if (auto* bg = mBGImage.get(); bg && bg->mainTexture()) ui::unloadAsset(bg->mainTexture());
  mBGImage.reset();
  if (auto* p = mProgressImage.get(); p && p->mainTexture()) ui::unloadAsset(p->mainTexture());
  mProgressImage.reset();
  mLoadingSlider.reset();
  // Emptying the callbacks also releases whatever they captured.
  mCbForceUpdateOk = nullptr;
  mCbLowQualityOk = nullptr;
  mCbErrorOk = nullptr;
  mCbFixErrorOk = nullptr;
  mCbWriteErrorOk = nullptr;
  mCbLoadOk = nullptr;
  mUpdateSizeTxt.clear();
  mUpdateSpeedTxt.clear();
  mResLoadStr.clear();
  mConnectErrorIndex = 0;
  mLoadingDescText.reset();
  mLoadingProgressText.reset();
  mLoadingSizeText.reset();
  // Comes last, as it takes the whole panel tree with it. This component sits on another object,
  // the updater's, and is destroyed separately.
  if (auto* root = mParentTrans.get()) engine::destroy(root->gameObject());
  mParentTrans.reset();
}
