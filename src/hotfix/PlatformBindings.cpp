// The binding set "kestrel.platform": the native plugin's calls a game makes (clipboard,
// opening an address, the device language), the platform's screenshot, and the records and kind
// numbers the start-up path hands to the game's logic (update announcements, SDK message kinds).
#include <cctype>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>

#include "config/UpdateInfo.h"
#include "engine/core/application.h"
#include "engine/script/code_binder.h"
#include "hotfix/ComponentBindings.h"
#include "sdk/MosselSDKType.h"
#include "sdk/PluginMgr.h"

namespace engine::binding {
template <>
struct StructFields<UpdateInfo> {
  static constexpr auto fields =
      std::make_tuple(field("mUpdate", &UpdateInfo::mUpdate),
                      field("mVersion", &UpdateInfo::mVersion), field("mUrl", &UpdateInfo::mUrl));
};
template <>
struct StructFields<ForceUpdateInfo> {
  static constexpr auto fields = std::make_tuple(
      field("mChannelKey", &ForceUpdateInfo::mChannelKey),
      field("mUpdate", &ForceUpdateInfo::mUpdate), field("mVersion", &ForceUpdateInfo::mVersion),
      field("mUrl", &ForceUpdateInfo::mUrl));
};
}  // namespace engine::binding

namespace HotfixBindings {

namespace {

using engine::binding::Table;

// An address handed to the platform's browser: text without line breaks or other control
// characters, which no address holds and which would end the request early on some platforms.
void checkAddress(const std::string& uri) {
  if (uri.empty()) throw std::invalid_argument("the address is empty");
  for (unsigned char c : uri)
    if (c < 0x20 || c == 0x7F) throw std::invalid_argument("the address holds a control character");
}

void openPlugin(lua_State* L) {
  Table(L, "PluginMgr")
      .fn("GetDeviceLanguage", &PluginMgr::GetDeviceLanguage)
      .fn("GetIsSimulator", &PluginMgr::GetIsSimulator)
      .fn("GetClipboard", &PluginMgr::GetClipboard)
      .fn("SetClipboard", [](std::string text) { PluginMgr::SetClipboard(text); })
      .fn("OpenUrl", [](std::string uri, std::optional<bool> hiddentab) {
        checkAddress(uri);
        PluginMgr::OpenUrl(uri, hiddentab.value_or(false));
      });
}

// A picture's name becomes a file name in the app's storage: letters, digits, "-" and "_".
void checkPictureName(const std::string& name) {
  if (name.empty() || name.size() > 64)
    throw std::invalid_argument("a picture name has 1 to 64 characters");
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != '-' && c != '_')
      throw std::invalid_argument("a picture name holds only letters, digits, '-' and '_'");
}

void openScreenshot(lua_State* L) {
  Table(L, "Screenshot").fn("Capture", [](std::string name) {
    checkPictureName(name);
    engine::app().captureScreenshot(name + ".png");
  });
}

template <class Record>
void openRecord(lua_State* L, const char* name) {
  // A record as the game's logic builds and passes it: fields of the right kinds, the rest
  // at their defaults.
  Table(L, name).fn("New", [](std::optional<Record> fields) { return fields.value_or(Record{}); });
}

void openSdkKinds(lua_State* L) {
  Table kinds(L, "MosselSDKType");
  const std::pair<const char*, MosselSDKType> all[] = {
      {"BRAMLEY_LOGIN", MosselSDKType::BRAMLEY_LOGIN},
      {"BRAMLEY_PAY", MosselSDKType::BRAMLEY_PAY},
      {"BRAMLEY_QUIT", MosselSDKType::BRAMLEY_QUIT},
      {"BRAMLEY_LOGOUT", MosselSDKType::BRAMLEY_LOGOUT},
      {"BRAMLEY_INIT", MosselSDKType::BRAMLEY_INIT},
      {"BRAMLEY_SCANCODE_LOGIN", MosselSDKType::BRAMLEY_SCANCODE_LOGIN},
      {"BRAMLEY_OFFLINE_LOGIN", MosselSDKType::BRAMLEY_OFFLINE_LOGIN},
      {"BRAMLEY_ACCOUNT_BIND", MosselSDKType::BRAMLEY_ACCOUNT_BIND},
      {"BRAMLEY_REALNAME_AUTH", MosselSDKType::BRAMLEY_REALNAME_AUTH},
      {"BRAMLEY_THIRD_PARY_LOGIN", MosselSDKType::BRAMLEY_THIRD_PARY_LOGIN},
      {"BRAMLEY_NEED_CHECK_ACTIVED", MosselSDKType::BRAMLEY_NEED_CHECK_ACTIVED},
      {"BRAMLEY_ACTIVE_RESULT", MosselSDKType::BRAMLEY_ACTIVE_RESULT},
      {"BRAMLEY_PIM_SENDMOBILE_CODE", MosselSDKType::BRAMLEY_PIM_SENDMOBILE_CODE},
      {"BRAMLEY_CALL_FUNCTION", MosselSDKType::BRAMLEY_CALL_FUNCTION},
      {"BRAMLEY_SHARE", MosselSDKType::BRAMLEY_SHARE},
      {"BRAMLEY_RECORDER_CODE", MosselSDKType::BRAMLEY_RECORDER_CODE},
      {"BRAMLEY_VOICE_CODE", MosselSDKType::BRAMLEY_VOICE_CODE},
      {"BRAMLEY_BARRAGE_CODE", MosselSDKType::BRAMLEY_BARRAGE_CODE},
      {"BRAMLEY_XG_PUSH", MosselSDKType::BRAMLEY_XG_PUSH},
      {"BRAMLEY_IMMEDIATE", MosselSDKType::BRAMLEY_IMMEDIATE},
  };
  for (const auto& entry : all) {
    const int number = static_cast<int>(entry.second);
    kinds.constant(entry.first, [number] { return number; });
  }
}

}  // namespace

void OpenPlatformBindings(lua_State* L) {
  openPlugin(L);
  openScreenshot(L);
  openRecord<UpdateInfo>(L, "UpdateInfo");
  openRecord<ForceUpdateInfo>(L, "ForceUpdateInfo");
  openSdkKinds(L);
}

}  // namespace HotfixBindings
