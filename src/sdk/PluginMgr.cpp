#include "sdk/PluginMgr.h"

#include "base/TextUtil.h"
#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/io/web_request.h"
#include "sdk/AndroidInterface.h"

namespace {

// A local path as a file:// address; characters that end or escape a path in an address are
// percent-encoded so that the request reads exactly this file.
std::string fileAddress(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path) {
    if (c == '%' || c == '?' || c == '#' || c <= 0x20 || c == 0x7F) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

void PluginMgr::awake() {
  s_Instance = this;
  mCDNResRootPath = fileAddress(engine::app().streamingAssetsPath() + mCDN);
}

void PluginMgr::Init(std::function<void()> callback) {
  mCDNResCallback = std::move(callback);
  startCoroutine(ICDNRes());
}

engine::Task PluginMgr::ICDNRes() {
  for (;;) {
    auto request = engine::WebRequest::get(mCDNResRootPath);
    co_await request;
    bool ok = request->result() == engine::WebResult::Success && request->responseCode() == 200 &&
              !request->data().empty();
    std::string text = ok ? request->text() : std::string();
    request->dispose();
    if (ok) {
      mCDNResArr = SplitRoots(text);
      if (mCDNResCallback) mCDNResCallback();
      co_return;
    }
    engine::Log::error("cdn res error:" + mCDNResRootPath);
  }
}

std::vector<std::string> PluginMgr::SplitRoots(const std::string& text) {
  return TextUtil::SplitBar(text);
}

std::string PluginMgr::GetDeviceLanguage() {
  const std::string& language = engine::app().device().systemLanguage;
  if (language == "English") return "en";
  if (language == "ChineseTraditional") return "tw";
  return "zh";
}

bool PluginMgr::GetIsSimulator() {
  return AndroidInterface::GetDeviceIsSimulator();
}

void PluginMgr::OpenUrl(const std::string& uri, bool /*hiddentab*/) {
  engine::app().openURL(uri);
}

std::string PluginMgr::GetClipboard() {
  return AndroidInterface::GetClipboard();
}

void PluginMgr::SetClipboard(const std::string& str) {
  AndroidInterface::SetClipboard(str);
}
