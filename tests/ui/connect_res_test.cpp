/*
 * Drives the ConnectRes component through a real update scene and checks which node is on screen,
 * what its texts say, and what a click on OK does. The fixture fills the string table, builds the
 * scene and attaches the component; the tests then call its Show methods and read the result back
 * from the transform tree by path. Two tests do without the fixture: one calls the static
 * formatters alone, the other runs the component with no UI hierarchy. GlobalUtil and SDEFINE hold
 * state that outlives a test, so the fixture resets both before and after each of its tests.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/ui/ui.h"
#include "player/update_scene_ui.h"
#include "quality/SDEFINE.h"
#include "base/GlobalUtil.h"
#include "update/ConnectRes.h"

namespace {

using namespace engine;
using namespace engine::ui;

// Paths relative to the fixture's root. Both prefixes, "content/CB/" and "content/CC/", are 11
// characters long, which visibleNodes() relies on when it cuts them off. A node missing from this
// list would go unnoticed if it stayed visible.
const char* kNodes[] = {
    "content/CB/Connecting",  "content/CB/Progressing", "content/CC/NetError",
    "content/CC/FixError",    "content/CC/ResLoad",     "content/CB/Loading",
    "content/CC/ForceUpdate", "content/CC/WriteError",  "content/CC/LowQuality"};

class ConnectResTest : public ::testing::Test {
 protected:
  // The strings go in before InitString(), because the fixed captions are already expected to be
  // in place before any Show method is called. UI_Connecting_Text is left out of the table on
  // purpose for DialogTexts, which expects the ID itself as the fallback text.
  ConnectResTest() {
    GlobalUtil::ResetForTests();
    SDEFINE::ResetForTests();
    GlobalUtil::SetDeviceDefaultScreenWidth(1080);
    GlobalUtil::SetDeviceDefaultScreenHeight(2340);
    for (auto& [k, v] : std::map<std::string, std::string>{
             {"UI_Res_Title", "Notice"},
             {"UI_NetError_Text", "Network error"},
             {"UI_WriteError_Text", "Write error"},
             {"UI_FixError_Text", "Damaged"},
             {"UI_Load_Text", "Download?"},
             {"UI_OK", "OK"},
             {"UI_ResLoad_Text", "Download {0} now?"},
             {"UI_UpdateSize_Text", "{0}MB/{1}MB"},
             {"UI_UpdateSpeed_Text", "Speed {0}/s"},
             {"UI_UnCompress", "Unpacking"},
             {"UI_LoadingDesc_Text", "Loading"},
         })
      GlobalUtil::AddInitString(k, v);
    scene = player::buildUpdateSceneUI();
    res = scene.updater->addComponent<ConnectRes>();
    res->InitString();
    root = GameObject::find("UIRoot")->transform()->find("FpsCanvas/ResConnectInfo");
  }
  ~ConnectResTest() override {
    SDEFINE::ResetForTests();
    GlobalUtil::ResetForTests();
  }

  // The path must exist and carry a Text component, since neither lookup is checked for null. It
  // reads inactive nodes as well, so a text can be checked without showing its dialog.
  std::string text(const std::string& path) {
    return root->find(path)->gameObject()->getComponent<Text>()->text();
  }
  // Looks at the node's own flag only, so a node still counts as shown while the root above it is
  // inactive.
  bool shown(const std::string& path) { return root->find(path)->gameObject()->activeSelf(); }
  // Joins the short names of the active nodes with commas, in kNodes order. Two nodes left on
  // together would give "Connecting,Loading", so comparing with a single name also proves that the
  // others are hidden.
  std::string visibleNodes() {
    std::string out;
    for (const char* n : kNodes)
      if (shown(n)) out += (out.empty() ? "" : ",") + std::string(n).substr(11);
    return out;
  }
  // Clicks the OK of a dialog through the pointer path, after the listener's first 0.1 s.
  void clickOk(const std::string& dialog) {
    for (int i = 0; i < 4; ++i) e.runFrame();
    // The dialog has to be showing already. The click lands on the centre of the button's
    // rectangle, and its handler has run by the time this returns: callers check the effects
    // without another frame.
    auto* ok = static_cast<RectTransform*>(root->find("content/CC/" + dialog + "/OK"));
    e.service<EventSystem>().click(rect_util::screenCenter(ok));
  }

  // Declared first, so the engine exists before the constructor body builds the scene and is
  // destroyed after the other members. The pointers below are not owning.
  Engine e;
  player::UpdateSceneUI scene;
  ConnectRes* res;
  Transform* root;
};

TEST_F(ConnectResTest, EachOperationShowsOnlyItsNode) {
  struct Case {
    const char* op;
    std::function<void()> show;
    const char* visible;
  } cases[] = {
      {"connecting", [&] { res->ShowConnecting(); }, "Connecting"},
      {"net error", [&] { res->ShowNetError(1, nullptr); }, "NetError"},
      {"fix error", [&] { res->ShowFixError(nullptr); }, "FixError"},
      {"write error", [&] { res->ShowWriteError(2, nullptr); }, "WriteError"},
      {"res load", [&] { res->ShowResLoad("1MB", nullptr); }, "ResLoad"},
      {"low quality", [&] { res->ShowLowQuality(nullptr); }, "LowQuality"},
      {"force update", [&] { res->ShowForceUpdate(nullptr, "u"); }, "ForceUpdate"},
      {"updating", [&] { res->ShowUpdating(1, 2, 3); }, "Loading"},
      {"connecting again", [&] { res->ShowConnecting(); }, "Connecting"},
      {"uncompressing", [&] { res->ShowUncompressing(0.5f, "1/2"); }, "Loading"},
      {"progress", [&] { res->ShowProgress(0.5f); }, "Progressing"},
      {"net error over progress", [&] { res->ShowNetError(1, nullptr); }, "NetError"},
  };
  // The rows share one component and run in order, so each starts with the previous row's node
  // still active. "connecting again" therefore shows that Loading is switched off, and the last
  // row that a dialog replaces the progress bar.
  for (auto& c : cases) {
    c.show();
    EXPECT_EQ(visibleNodes(), c.visible) << c.op;
  }
  // A dialog brings back a hidden root; the connecting indicator does not.
  root->gameObject()->setActive(false);
  res->ShowConnecting();
  EXPECT_FALSE(root->gameObject()->activeSelf());
  res->ShowFixError(nullptr);
  EXPECT_TRUE(root->gameObject()->activeSelf());
}

TEST_F(ConnectResTest, DialogTexts) {
  EXPECT_EQ(text("content/CC/LowQuality/Title"), "Notice");
  EXPECT_EQ(text("content/CC/ResLoad/OK/Text"), "OK");
  EXPECT_EQ(text("content/CC/FixError/OK/Text"), "OK");                 // authored in the scene
  EXPECT_EQ(text("content/CB/Connecting/Text"), "UI_Connecting_Text");  // missing: the ID
  res->ShowNetError(1001, nullptr);
  EXPECT_EQ(text("content/CC/NetError/Content"), "Network error[1001]");
  res->ShowWriteError(2009, nullptr);
  EXPECT_EQ(text("content/CC/WriteError/Content"), "Write error[2009]");
  res->ShowResLoad("12.35MB", nullptr);
  EXPECT_EQ(text("content/CC/ResLoad/Content"), "Download 12.35MB now?");
}

TEST_F(ConnectResTest, DownloadAndUnpackingTexts) {
  res->ShowUpdating(1.5f, 3, 2048);
  EXPECT_EQ(text("content/CB/Loading/TextProgress"), "50%");
  EXPECT_EQ(text("content/CB/Loading/TextSize"), "1.5MB/3MB");
  EXPECT_EQ(text("content/CB/Loading/TextDesc"), "Speed 2KB/s");
  EXPECT_TRUE(shown("content/CB/Loading/TextDesc"));
  EXPECT_FLOAT_EQ(res->mLoadingSlider->value(), 0.5f);
  // 12949914 / 1048576 is just above 12.35, and 12.35 / 20 is 0.6175. The percentage drops its
  // fraction, giving 61% and not 62%.
  res->ShowUpdating(12949914 / 1048576.0f, 20, 1572864);
  EXPECT_EQ(text("content/CB/Loading/TextSize"), "12.35MB/20MB");
  EXPECT_EQ(text("content/CB/Loading/TextDesc"), "Speed 1.5MB/s");
  EXPECT_EQ(text("content/CB/Loading/TextProgress"), "61%");

  // Before the total is known: no division, 0 % and no size text.
  res->ShowUpdating(0, 0, 512);
  EXPECT_EQ(text("content/CB/Loading/TextProgress"), "0%");
  EXPECT_EQ(text("content/CB/Loading/TextSize"), "");
  EXPECT_EQ(text("content/CB/Loading/TextDesc"), "Speed 0KB/s");
  EXPECT_EQ(res->mLoadingSlider->value(), 0);

  // Unpacking reuses the Loading node, so the speed line left by the download has to be hidden.
  // 0.456 again truncates, to 45%.
  res->ShowUncompressing(0.456f, "3/10");
  EXPECT_EQ(text("content/CB/Loading/TextSize"), "Unpacking 3/10");
  EXPECT_EQ(text("content/CB/Loading/TextProgress"), "45%");
  EXPECT_FALSE(shown("content/CB/Loading/TextDesc"));

  res->ResetLoadText();
  EXPECT_EQ(res->mLoadingSlider->value(), 0);
  EXPECT_EQ(text("content/CB/Loading/TextSize"), "");
  EXPECT_EQ(text("content/CB/Loading/TextDesc"), "Loading");

  // A fraction above 1 is clamped for both the bar and the text.
  res->ShowProgress(1.7f);
  EXPECT_EQ(res->mProgressImage->fillAmount(), 1);
  EXPECT_EQ(text("content/CB/Progressing/Text"), "100%");
}

// Ties go to the even digit: 0.125 gives 0.12 but 0.375 gives 0.38. 2.675f is no tie, as the
// nearest float lies slightly below 2.675. Below 1048576 bytes per second the speed is in whole KB
// with the fraction dropped, so 1048575 gives 1023KB; from there on it is in MB with up to two
// decimals.
TEST(ConnectResFormat, SizesRoundToEvenAndSpeedsSwitchAtOneMegabyte) {
  struct Case {
    float value;
    const char* size;
  } sizes[] = {{1.5f, "1.5"},    {3, "3"},         {0.125f, "0.12"},
               {0.375f, "0.38"}, {2.675f, "2.67"}, {12949914 / 1048576.0f, "12.35"}};
  for (auto& c : sizes) EXPECT_EQ(ConnectRes::FormatSize(c.value), c.size) << c.value;
  struct Speed {
    float bps;
    const char* text;
  } speeds[] = {{0, "0KB"},       {2048, "2KB"},      {1048575, "1023KB"},
                {1048576, "1MB"}, {1572864, "1.5MB"}, {1048576 * 2.125f, "2.12MB"}};
  for (auto& c : speeds) EXPECT_EQ(ConnectRes::FormatSpeed(c.bps), c.text) << c.bps;
}

TEST_F(ConnectResTest, OkButtonsReachTheirCallbacksThroughThePointerPath) {
  std::vector<std::string> calls;
  res->mConnectErrorIndex = 3;
  // The callback records whether the dialog is still up when it runs. The expected entry is plain
  // "net", so the dialog must be hidden before the callback is called.
  res->ShowNetError(1001,
                    [&] { calls.push_back(shown("content/CC/NetError") ? "net:visible" : "net"); });
  clickOk("NetError");
  EXPECT_EQ(res->mConnectErrorIndex, 0);

  // The callback receives 10000, not the 2009 that was passed in for display.
  res->ShowWriteError(2009, [&](int code) { calls.push_back("write:" + std::to_string(code)); });
  clickOk("WriteError");
  res->ShowForceUpdate([&](const std::string& p) { calls.push_back("force:" + p); },
                       "https://store/app");
  clickOk("ForceUpdate");
  res->ShowResLoad("1MB", [&] { calls.push_back("load"); });
  clickOk("ResLoad");
  res->ShowLowQuality([&] { calls.push_back("low"); });
  clickOk("LowQuality");
  // Set to a nonzero value again so that the reset is visible: OK clears the index and hides the
  // dialog even with no callback to run.
  res->mConnectErrorIndex = 2;
  res->ShowFixError(nullptr);  // a missing callback is skipped
  clickOk("FixError");
  EXPECT_EQ(res->mConnectErrorIndex, 0);
  EXPECT_FALSE(shown("content/CC/FixError"));
  EXPECT_EQ(calls, (std::vector<std::string>{"net", "write:10000", "force:https://store/app",
                                             "load", "low"}));
  EXPECT_EQ(visibleNodes(), "");
}

TEST_F(ConnectResTest, WeakDeviceOkQuitsAfterThreeFrameEndsWhenTheDeviceMustQuit) {
  GlobalUtil::SetLowDeviceQuit(true);
  bool continued = false;
  res->ShowLowQuality([&] { continued = true; });
  clickOk("LowQuality");
  EXPECT_FALSE(shown("content/CC/LowQuality"));
  // Quitting is counted in frames after the click: two are not enough and the third raises the
  // request. The callback must stay uncalled throughout.
  e.runFrame();
  e.runFrame();
  EXPECT_FALSE(e.application().quitRequested());
  e.runFrame();
  EXPECT_TRUE(e.application().quitRequested());
  EXPECT_FALSE(continued);
}

TEST_F(ConnectResTest, TeardownReleasesAssetsAndDestroysTheRootOnce) {
  // The assets are fetched before UnLoad() because their flags are read afterwards, when the nodes
  // that led to them are being torn down.
  auto font = res->mProgressText->font();
  auto bg = res->mBGImage->mainTexture();
  auto bar = res->mProgressImage->mainTexture();
  res->mConnectErrorIndex = 2;
  res->UnLoad();
  EXPECT_TRUE(font->unloaded);
  EXPECT_TRUE(bg->unloaded);
  EXPECT_TRUE(bar->unloaded);
  EXPECT_EQ(res->mConnectErrorIndex, 0);
  EXPECT_FALSE(res->mParentTrans);
  e.runFrame();
  // Searches again from UIRoot, since the fixture's root pointer refers to the destroyed object by
  // now. For the same reason text() and shown() can't be used after UnLoad().
  EXPECT_EQ(GameObject::find("UIRoot")->transform()->find("FpsCanvas/ResConnectInfo"), nullptr);
  res->UnLoad();  // nothing more to do
  res->ShowNetError(1, nullptr);
  destroy(scene.updater);
  e.runFrame();
}

// With no layout to find, mParentTrans stays null and every call here has to return without
// touching a node. The total of 0 passed to ShowUpdating covers the unknown size in this state
// too.
TEST(ConnectResMissingLayout, StaysInertWithoutTheHierarchy) {
  Engine e;
  auto* go = GameObject::create("Updater");
  auto* res = go->addComponent<ConnectRes>();
  res->InitString();
  res->ShowNetError(1001, nullptr);
  res->ShowUpdating(1, 0, 0);
  res->ShowProgress(0.5f);
  EXPECT_FALSE(res->mParentTrans);
}

}  // namespace
