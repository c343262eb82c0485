#pragma once
// The SDK bridge component: every operation calls one entry point of the
// native library "MosselSDKProtocol"; the library's result messages come back
// to "MosselSDKListener" through the engine's send-message facility.
//
// Reached through MosselSDKEngine::Instance(); it lives on the persistent
// object "__MosselSDK(Singleton)".
#include <string>

#include "sdk/IMosselSDK.h"
#include "sdk/IMosselSDKExtend.h"
#include "sdk/MosselSDKSingleton.h"

class MosselSDK : public MosselSDKSingleton<MosselSDK>, public IMosselSDK, public IMosselSDKExtend {
 public:
  // The entry method the native library sends its messages to.
  static constexpr const char* kListenerMethod = "MosselSDKListener";

  MosselSDK();

  // Registers the immediate channel, then this object as the listener, then starts the SDK.
  void InitPimSDK(MosselSDKString gameid, MosselSDKString gameName, bool isLandScape) override;
  void EnableDebugPim() override;
  void Login(bool isAutologin, MosselSDKString extra) override;
  void SwitchUser() override;
  void UserCenter() override;
  void ScanCodeLogin() override;
  bool IsLogined() override;
  bool HasOfflineLogin() override;
  void OfflineLogin() override;
  bool HasRealNameAuth() override;
  void RealNameAuth() override;
  MosselSDKString GetUserInfo() override;
  void Pay(const MosselPayInfo& payinfo) override;
  void ShowToolBar() override;
  void HideToolBar() override;
  int GetPlatformId() override;
  void SetZoneId(MosselSDKString id) override;
  void SetActivity() override;
  void OnPimEvent(MosselSDKString gameId, MosselSDKString eventType, MosselSDKString eventData,
                  int policyType, bool isCollectBaseData) override;
  bool HasUserCenter() override;
  bool HasSwitchUser() override;
  bool HasQuitDialog() override;
  void QuitGameBtn() override;
  void LoginOkBramley(MosselSDKString roleID, MosselSDKString roleName, MosselSDKString roleLevel,
                      MosselSDKString zoneId, MosselSDKString zoneName,
                      const MosselSDKMap& maps) override;
  void CreateRoleBramley(MosselSDKString roleId, MosselSDKString roleName,
                         MosselSDKString roleLevel, MosselSDKString zoneId,
                         MosselSDKString zoneName, const MosselSDKMap& maps) override;
  void RoleLevelUpBramley(MosselSDKString roleId, MosselSDKString roleName, MosselSDKString zoneId,
                          MosselSDKString zoneName, MosselSDKString level,
                          const MosselSDKMap& maps) override;
  bool isHasJoinQQGroup() override;
  void joinQQGroup() override;

  void Share(int platName, MosselSDKString shareParams, int type) override;
  void ShareWithUI(MosselSDKString shareParams, int type) override;

  // Tells the native library to send its messages to `functionName` of this component's object.
  void SetListener(MosselSDKString functionName);

 private:
  // Reached through IMosselSDKExtend only.
  void LoginExtend(int type, const MosselSDKMap& maps) override;
  void SendMobileCode(MosselSDKString mobile, const MosselSDKMap& maps) override;
  MosselSDKString GetPimAccountList() override;
  void CheckActived(MosselSDKString userId, MosselSDKString channelId,
                    MosselSDKString account) override;
  void ShowActivieView() override;
  void CloseActiveView() override;
  bool CallFunction(MosselSDKString functionName, const MosselSDKMap& maps) override;
  void PushBindAccount(MosselSDKString openId) override;
  void FunLogin(const MosselSDKMap& maps) override;
  void SetLocalLanguage(MosselSDKString language) override;
  void OpenBaseWeb(MosselSDKString url) override;
  void BindLocalNotification(const MosselSDKMap& maps) override;
  MosselSDKString CallFuncWithSync(MosselSDKString functionName, const MosselSDKMap& maps) override;

  // Parses one listener message and raises its event; errors go back to the engine.
  void MosselSDKListener(const std::string& message);
};
