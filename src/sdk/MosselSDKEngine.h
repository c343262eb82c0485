#pragma once
// The SDK's static hub: the single access point to the SDK object and the
// events that carry the outcomes of its asynchronous actions.
//
// Subscribe with `MosselSDKEngine::OnInitComplete.add(handler)` (keep the
// token to remove it); subscriptions may change from any thread. Listener
// messages raise their events on the frame-loop thread; OnImmediateMessage
// runs on whatever thread the platform side delivers from.
#include <functional>
#include <string>

#include "engine/core/object.h"
#include "sdk/IMosselSDK.h"
#include "sdk/MosselSDKEvent.h"

class MosselSDK;

class MosselSDKEngine {
 public:
  using InitCompleteHandler = std::function<void(int retCode)>;
  using LogoutCompleteHandler = std::function<void(int retCode)>;
  using QuitGameButtonCompleteHandler = std::function<void(int retCode)>;
  using LoginCompleteHandler = std::function<void(int retCode, const std::string& json)>;
  using LoginCompleteWithTypeHandler =
      std::function<void(int retCode, const std::string& eventType, const std::string& json)>;
  using PayCompleteHandler = std::function<void(int retCode, const std::string& orderJson)>;
  using OfflineLoginCompleteHandler = std::function<void(int retCode, const std::string& json)>;
  using CheckActivedCompleteHandler = std::function<void(int retCode)>;
  using ActiveResultCompleteHandler = std::function<void(int retCode, const std::string& json)>;
  using SendMobileCodeCompleteHandler = std::function<void(int retCode, const std::string& json)>;
  using CallFunctionCompleteHandler = std::function<void(int retCode, const std::string& json)>;
  using ShareCompleteHandler = std::function<void(int retCode, const std::string& json)>;
  using PushCompleteHandler = std::function<void(int retCode, const std::string& json)>;
  using RecordCompleteHandler = std::function<void(int retCode, const std::string& json)>;
  using VoiceCompleteHandler = std::function<void(int retCode, const std::string& json)>;
  using BarrageCompleteHandler = std::function<void(int retCode, const std::string& json)>;
  using ImmediateMessageHandler = std::function<void(const std::string& json)>;

  static inline MosselSDKEvent<InitCompleteHandler> OnInitComplete;
  static inline MosselSDKEvent<LogoutCompleteHandler> OnLogoutComplete;
  static inline MosselSDKEvent<QuitGameButtonCompleteHandler> OnQuitGameButtonComplete;
  static inline MosselSDKEvent<LoginCompleteHandler> OnLoginComplete;
  static inline MosselSDKEvent<LoginCompleteWithTypeHandler> OnLoginCompleteWithType;
  static inline MosselSDKEvent<PayCompleteHandler> OnPayComplete;
  static inline MosselSDKEvent<OfflineLoginCompleteHandler> OnOfflineLoginComplete;
  static inline MosselSDKEvent<CheckActivedCompleteHandler> OnCheckActivedComplete;
  static inline MosselSDKEvent<ActiveResultCompleteHandler> OnActiveResultComplete;
  static inline MosselSDKEvent<SendMobileCodeCompleteHandler> OnMobileCodeComplete;
  static inline MosselSDKEvent<CallFunctionCompleteHandler> OnCallFunctionComplete;
  static inline MosselSDKEvent<ShareCompleteHandler> OnShareComplete;
  static inline MosselSDKEvent<PushCompleteHandler> OnPushComplete;
  static inline MosselSDKEvent<RecordCompleteHandler> OnRecordComplete;
  static inline MosselSDKEvent<VoiceCompleteHandler> OnVoiceComplete;
  static inline MosselSDKEvent<BarrageCompleteHandler> OnBarrageComplete;
  static inline MosselSDKEvent<ImmediateMessageHandler> OnImmediateMessage;

  // The SDK object, created on first use on the persistent "__MosselSDK(Singleton)".
  static IMosselSDK* Instance();

  static void InitResult(int retCode);
  // Raises OnLoginCompleteWithType with the kind's name, then OnLoginComplete.
  static void LoginResult(int retCode, const std::string& json, int what);
  static void PayResult(int retCode, const std::string& orderJson);
  static void LogoutResult(int retCode);
  static void QuitGameResult(int retCode);
  static void OfflineLoginResult(int retCode, const std::string& json);
  static void CheckActivedResult(int retCode);
  static void ActivedResult(int retCode, const std::string& json);
  static void MobileCodeResult(int retCode, const std::string& json);
  static void CallFunctionResult(int retCode, const std::string& json);
  static void ShareResult(int retCode, const std::string& json);
  static void PushResult(int retCode, const std::string& json);
  static void RecordResult(int retCode, const std::string& json);
  static void VoiceResult(int retCode, const std::string& json);
  static void BarrageResult(int retCode, const std::string& json);
  static void ImmediateMessage(const std::string& json);

  // "BRAMLEY_LOGIN" and the other login kinds' names; "UNKNOWN" for any other kind.
  static std::string LoginTypeName(int what);

 private:
  static inline IMosselSDK* _basePlatform = nullptr;
  // Watches the component behind _basePlatform: only an ending engine destroys it.
  static inline engine::Ref<MosselSDK> _baseComponent;
};
