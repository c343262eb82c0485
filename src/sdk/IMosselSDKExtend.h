/*
 * Adds login variants, sharing, web, notification and general named calls beside the main
 * interface. A caller gets here by a cast across the same object, so a null result of the pointer
 * cast means the object does not offer these operations. Maps travel to the native side as one
 * encoded string.
 */
#pragma once
// Further SDK operations, reached by viewing the SDK object as this interface
// (dynamic_cast of MosselSDKEngine::Instance()).
#include "sdk/MosselSDKUtil.h"

class IMosselSDKExtend {
 public:
  virtual ~IMosselSDKExtend() = default;

  virtual void LoginExtend(int type, const MosselSDKMap& maps) = 0;
  virtual void SendMobileCode(MosselSDKString mobile, const MosselSDKMap& maps) = 0;
  virtual MosselSDKString GetPimAccountList() = 0;
  virtual void CheckActived(MosselSDKString userId, MosselSDKString channelId,
                            MosselSDKString account) = 0;
  virtual void ShowActivieView() = 0;
  virtual void CloseActiveView() = 0;
  // Returns only the native yes or no; text results arrive through the CallFunctionResult event.
  virtual bool CallFunction(MosselSDKString functionName, const MosselSDKMap& maps) = 0;
  virtual void Share(int platName, MosselSDKString shareParams, int type) = 0;
  virtual void ShareWithUI(MosselSDKString shareParams, int type) = 0;
  // Makes no call when openId is null or empty.
  virtual void PushBindAccount(MosselSDKString openId) = 0;
  virtual void FunLogin(const MosselSDKMap& maps) = 0;
  virtual void SetLocalLanguage(MosselSDKString language) = 0;
  virtual void OpenBaseWeb(MosselSDKString url) = 0;
  virtual void BindLocalNotification(const MosselSDKMap& maps) = 0;
  // Unlike CallFunction, this hands the native answer back directly as a string.
  virtual MosselSDKString CallFuncWithSync(MosselSDKString functionName,
                                           const MosselSDKMap& maps) = 0;
};
