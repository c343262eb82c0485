/*
 * Lets game code use the SDK without seeing the native calls behind it. InitPimSDK comes first,
 * because it hooks up the callback and the listener through which later events arrive. Questions
 * such as IsLogined or GetUserInfo are answered by the return value, while actions such as Login
 * or Pay report through events.
 */
#pragma once
// The SDK's account, payment and analytics operations. Each one calls one
// entry point of the native library and returns at once; outcomes of the
// actions arrive later as MosselSDKEngine events. A missing library or entry
// point throws engine::NativeLibraryError.
#include "sdk/MosselPayInfo.h"
#include "sdk/MosselSDKUtil.h"

class IMosselSDK {
 public:
  // Allows deletion through this interface, and makes the type polymorphic, which a dynamic_cast
  // from it to IMosselSDKExtend requires.
  virtual ~IMosselSDK() = default;

  virtual void InitPimSDK(MosselSDKString gameid, MosselSDKString gameName, bool isLandScape) = 0;
  virtual void EnableDebugPim() = 0;
  virtual void Login(bool isAutologin, MosselSDKString extra) = 0;
  virtual void SwitchUser() = 0;
  virtual void UserCenter() = 0;
  virtual void ScanCodeLogin() = 0;
  virtual bool IsLogined() = 0;
  virtual bool HasOfflineLogin() = 0;
  virtual void OfflineLogin() = 0;
  virtual bool HasRealNameAuth() = 0;
  virtual void RealNameAuth() = 0;
  virtual MosselSDKString GetUserInfo() = 0;
  // Price and rate reach the native side as the plain integers given, with no scaling or check on
  // the way.
  virtual void Pay(const MosselPayInfo& payinfo) = 0;
  virtual void ShowToolBar() = 0;
  virtual void HideToolBar() = 0;
  virtual int GetPlatformId() = 0;
  virtual void SetZoneId(MosselSDKString id) = 0;
  virtual void SetActivity() = 0;
  virtual void OnPimEvent(MosselSDKString gameId, MosselSDKString eventType,
                          MosselSDKString eventData, int policyType, bool isCollectBaseData) = 0;
  virtual bool HasUserCenter() = 0;
  virtual bool HasSwitchUser() = 0;
  virtual bool HasQuitDialog() = 0;
  virtual void QuitGameBtn() = 0;
  virtual void LoginOkBramley(MosselSDKString roleID, MosselSDKString roleName,
                              MosselSDKString roleLevel, MosselSDKString zoneId,
                              MosselSDKString zoneName, const MosselSDKMap& maps) = 0;
  virtual void CreateRoleBramley(MosselSDKString roleId, MosselSDKString roleName,
                                 MosselSDKString roleLevel, MosselSDKString zoneId,
                                 MosselSDKString zoneName, const MosselSDKMap& maps) = 0;
  // The level comes last here, but third in LoginOkBramley and CreateRoleBramley; since these are
  // all strings, the compiler will not notice swapped arguments.
  virtual void RoleLevelUpBramley(MosselSDKString roleId, MosselSDKString roleName,
                                  MosselSDKString zoneId, MosselSDKString zoneName,
                                  MosselSDKString level, const MosselSDKMap& maps) = 0;
  virtual bool isHasJoinQQGroup() = 0;
  virtual void joinQQGroup() = 0;
};
