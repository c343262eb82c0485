/*
 * Creates the SDK object on demand and hands each result to its static event. Every raise runs on
 * the calling thread, so handlers finish before the result method returns, and an exception thrown
 * by one reaches that method's caller. Login is the one result that feeds two events.
 */
#include "sdk/MosselSDKEngine.h"

#include "sdk/MosselSDK.h"

IMosselSDK* MosselSDKEngine::Instance() {
  // Set once; taken again only when the engine that owned the object has ended, so the hub never
  // hands out a destroyed object.
  if (!_basePlatform || !_baseComponent) {
    // Both members are set from the same object. The raw interface pointer cannot show that its
    // target is gone, so the handle beside it, which reads null after destruction, decides whether
    // to fetch again.
    MosselSDK* sdk = MosselSDKSingleton<MosselSDK>::Instance();
    _baseComponent = sdk;
    _basePlatform = sdk;
  }
  return _basePlatform;
}

void MosselSDKEngine::InitResult(int retCode) {
  OnInitComplete.raise(retCode);
}

// These names reach OnLoginCompleteWithType handlers as eventType, so changing a spelling breaks
// any handler that compares against it.
std::string MosselSDKEngine::LoginTypeName(int what) {
  switch (what) {
    case 1:
      return "BRAMLEY_LOGIN";
    case 25:
      return "BRAMLEY_SCANCODE_LOGIN";
    case 33:
      return "BRAMLEY_ACCOUNT_BIND";
    case 34:
      return "BRAMLEY_REALNAME_AUTH";
    case 38:
      return "BRAMLEY_THIRD_PARY_LOGIN";
    default:
      return "UNKNOWN";
  }
}

void MosselSDKEngine::LoginResult(int retCode, const std::string& json, int what) {
  // The check just spares building the name when nobody subscribes, since raising an empty event
  // does nothing. A typed handler that throws keeps OnLoginComplete from being raised at all.
  if (!OnLoginCompleteWithType.empty())
    OnLoginCompleteWithType.raise(retCode, LoginTypeName(what), json);
  OnLoginComplete.raise(retCode, json);
}

void MosselSDKEngine::PayResult(int retCode, const std::string& orderJson) {
  OnPayComplete.raise(retCode, orderJson);
}
void MosselSDKEngine::LogoutResult(int retCode) {
  OnLogoutComplete.raise(retCode);
}
void MosselSDKEngine::QuitGameResult(int retCode) {
  OnQuitGameButtonComplete.raise(retCode);
}
void MosselSDKEngine::OfflineLoginResult(int retCode, const std::string& json) {
  OnOfflineLoginComplete.raise(retCode, json);
}
void MosselSDKEngine::CheckActivedResult(int retCode) {
  OnCheckActivedComplete.raise(retCode);
}
void MosselSDKEngine::ActivedResult(int retCode, const std::string& json) {
  OnActiveResultComplete.raise(retCode, json);
}
void MosselSDKEngine::MobileCodeResult(int retCode, const std::string& json) {
  OnMobileCodeComplete.raise(retCode, json);
}
void MosselSDKEngine::CallFunctionResult(int retCode, const std::string& json) {
  OnCallFunctionComplete.raise(retCode, json);
}
void MosselSDKEngine::ShareResult(int retCode, const std::string& json) {
  OnShareComplete.raise(retCode, json);
}
void MosselSDKEngine::PushResult(int retCode, const std::string& json) {
  OnPushComplete.raise(retCode, json);
}
void MosselSDKEngine::RecordResult(int retCode, const std::string& json) {
  OnRecordComplete.raise(retCode, json);
}
void MosselSDKEngine::VoiceResult(int retCode, const std::string& json) {
  OnVoiceComplete.raise(retCode, json);
}
void MosselSDKEngine::BarrageResult(int retCode, const std::string& json) {
  OnBarrageComplete.raise(retCode, json);
}
void MosselSDKEngine::ImmediateMessage(const std::string& json) {
  OnImmediateMessage.raise(json);
}
