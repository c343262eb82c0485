#include "sdk/MosselSDK.h"

#include <cstdint>
#include <stdexcept>

#include "engine/core/log.h"
#include "sdk/MosselSDKEngine.h"
#include "sdk/MosselSDKNative.h"
#include "sdk/OrrinCallbackUtils.h"

namespace {

using Entry = MosselSDKNative::Entry;
using CStr = MosselSDKNative::CString;
using I32 = std::int32_t;

// Fn has to match the native function's real signature. Neither compiler nor linker can check it,
// and a wrong argument type or count is undefined behaviour at the call.
template <class Fn>
Fn native(Entry& e) {
  return MosselSDKNative::get<Fn>(e);
}

// The entries that take no argument and answer nothing.
void callVoid(Entry& e) {
  native<void (*)()>(e)();
}

// Booleans cross the native boundary as 32-bit integers in both directions, so the pointer type
// says I32 and toBool converts the answer; declaring the native function as returning bool would
// change the calling contract.
bool callBool(Entry& e) {
  return MosselSDKNative::toBool(native<I32 (*)()>(e)());
}

// The native text is turned into a MosselSDKString here, so callers do not handle the raw pointer.
MosselSDKString callString(Entry& e) {
  return MosselSDKNative::toString(native<const char* (*)()>(e)());
}

// Role calls: five strings and the encoded map.
void callRole(Entry& e, const MosselSDKString& a, const MosselSDKString& b,
              const MosselSDKString& c, const MosselSDKString& d, const MosselSDKString& f,
              const MosselSDKMap& maps) {
  // The converted strings are named locals so that their pointers stay valid until the native call
  // returns. The parameters are passed on in the order given, which differs between the role
  // methods.
  CStr s1(a), s2(b), s3(c), s4(d), s5(f), extra(MosselSDKUtil::dictionaryToString(maps));
  native<void (*)(const char*, const char*, const char*, const char*, const char*, const char*)>(e)(
      s1.get(), s2.get(), s3.get(), s4.get(), s5.get(), extra.get());
}

// Calls taking one string and the encoded map.
void callStringMap(Entry& e, const MosselSDKString& s, const MosselSDKMap& maps) {
  CStr a(s), extra(MosselSDKUtil::dictionaryToString(maps));
  native<void (*)(const char*, const char*)>(e)(a.get(), extra.get());
}

void callOneString(Entry& e, const MosselSDKString& s) {
  CStr a(s);
  native<void (*)(const char*)>(e)(a.get());
}

}  // namespace

MosselSDK::MosselSDK() {
  // The name registered here is the one InitPimSDK gives to the native side; if the two differed,
  // messages would not find this handler. The lambda captures this, so it must not run after the
  // object is destroyed.
  registerMessage(kListenerMethod,
                  [this](const std::string& message) { MosselSDKListener(message); });
}

void MosselSDK::InitPimSDK(MosselSDKString gameid, MosselSDKString gameName, bool isLandScape) {
  // One delegate for the life of the process, as the platform side may hold on to it.
  static const OrrinCallbackUtils::Callback callback = [](const std::string& msg) {
    // Goes straight to the engine without the code, what and msg envelope that the listener
    // expects. Messages of kind 100 end in the same call.
    MosselSDKEngine::ImmediateMessage(msg);
  };
  // The callback and the listener are both in place before nativeInit runs, so an event raised
  // during initialisation already has somewhere to go. Moving the init call up could lose it.
  OrrinCallbackUtils::Register(callback);
  SetListener(std::string(kListenerMethod));
  // A function-local static is built on the first call and then kept, so the entry object is
  // shared by later calls instead of being made anew. The methods below use the same scheme.
  static Entry e("MosselSDK_nativeInit");
  CStr id(gameid), name(gameName);
  native<void (*)(const char*, const char*, I32)>(e)(id.get(), name.get(),
                                                     MosselSDKNative::fromBool(isLandScape));
}

// The native side is told a pair of names, the game object and the method on it. The object's name
// is read at this moment, so renaming the object later requires another call.
void MosselSDK::SetListener(MosselSDKString functionName) {
  static Entry e("MosselSDK_nativeRegister");
  CStr object(gameObject()->name()), method(functionName);
  native<void (*)(const char*, const char*)>(e)(object.get(), method.get());
}

void MosselSDK::EnableDebugPim() {
  static Entry e("MosselSDK_nativeDebugMode");
  callVoid(e);
}

// Returns before the outcome is known; the listener passes login outcomes to LoginResult.
void MosselSDK::Login(bool isAutologin, MosselSDKString extra) {
  static Entry e("MosselSDK_nativeLogin");
  CStr x(extra);
  native<void (*)(I32, const char*)>(e)(MosselSDKNative::fromBool(isAutologin), x.get());
}

void MosselSDK::SwitchUser() {
  static Entry e("MosselSDK_nativeSwitchUser");
  callVoid(e);
}

void MosselSDK::UserCenter() {
  static Entry e("MosselSDK_nativeUserCenter");
  callVoid(e);
}

void MosselSDK::ScanCodeLogin() {
  static Entry e("MosselSDK_nativeScanCodeLogin");
  callVoid(e);
}

bool MosselSDK::IsLogined() {
  static Entry e("MosselSDK_nativeIsLogined");
  return callBool(e);
}

bool MosselSDK::HasOfflineLogin() {
  // The entry is looked up by this exact text, whose spelling differs from the method's. Changing
  // it only here would look for another symbol.
  static Entry e("MosselSDK_nativeHasOffelineLogin");
  return callBool(e);
}

void MosselSDK::OfflineLogin() {
  static Entry e("MosselSDK_nativeOfflineLogin");
  callVoid(e);
}

bool MosselSDK::HasRealNameAuth() {
  static Entry e("MosselSDK_nativeHasRealNameAuth");
  return callBool(e);
}

void MosselSDK::RealNameAuth() {
  static Entry e("MosselSDK_nativeRealNameAuth");
  callVoid(e);
}

// Answers at once with the native string, without going through the listener.
MosselSDKString MosselSDK::GetUserInfo() {
  static Entry e("MosselSDK_nativeGetUserInfo");
  return callString(e);
}

// The argument order is zone, product, name, price, rate, extra. The two integers stand side by
// side with the same type, so swapping them would still compile. The outcome returns as kind 3 and
// becomes PayResult.
void MosselSDK::Pay(const MosselPayInfo& payinfo) {
  static Entry e("MosselSDK_nativePay");
  CStr zone(payinfo.zoneId), product(payinfo.productId), name(payinfo.productName),
      extra(payinfo.extra);
  native<void (*)(const char*, const char*, const char*, I32, I32, const char*)>(e)(
      zone.get(), product.get(), name.get(), payinfo.productPrice, payinfo.exchangeRate,
      extra.get());
}

void MosselSDK::ShowToolBar() {
  static Entry e("MosselSDK_nativeShowToolbar");
  callVoid(e);
}

void MosselSDK::HideToolBar() {
  static Entry e("MosselSDK_nativeHideToolbar");
  callVoid(e);
}

// The native number is handed on as it is, with no mapping to constants of this program.
int MosselSDK::GetPlatformId() {
  static Entry e("MosselSDK_nativeGetPlatformId");
  return native<I32 (*)()>(e)();
}

void MosselSDK::SetZoneId(MosselSDKString id) {
  static Entry e("MosselSDK_nativeSetZoneId");
  callOneString(e, id);
}

void MosselSDK::SetActivity() {
  static Entry e("MosselSDK_nativeSetActivity");
  callVoid(e);
}

void MosselSDK::OnPimEvent(MosselSDKString gameId, MosselSDKString eventType,
                           MosselSDKString eventData, int policyType, bool isCollectBaseData) {
  static Entry e("MosselSDK_nativeOnEvent");
  CStr id(gameId), type(eventType), data(eventData);
  // The policy type passes as a plain integer, while the flag goes through fromBool to match the
  // I32 in the signature.
  native<void (*)(const char*, const char*, const char*, I32, I32)>(e)(
      id.get(), type.get(), data.get(), policyType, MosselSDKNative::fromBool(isCollectBaseData));
}

bool MosselSDK::HasUserCenter() {
  static Entry e("MosselSDK_nativeHasUserCenter");
  return callBool(e);
}

bool MosselSDK::HasSwitchUser() {
  static Entry e("MosselSDK_nativeHasSwitchUser");
  return callBool(e);
}

bool MosselSDK::HasQuitDialog() {
  static Entry e("MosselSDK_nativeHasQuitDialog");
  return callBool(e);
}

// A quit reported by the SDK comes back as kind 4 and raises QuitGameResult.
void MosselSDK::QuitGameBtn() {
  static Entry e("MosselSDK_nativeQuitGameBtn");
  callVoid(e);
}

void MosselSDK::LoginOkBramley(MosselSDKString roleID, MosselSDKString roleName,
                               MosselSDKString roleLevel, MosselSDKString zoneId,
                               MosselSDKString zoneName, const MosselSDKMap& maps) {
  static Entry e("MosselSDK_nativeLoginOkBramley");
  // The order here is role id, name, level, zone id, zone name, then the encoded map.
  callRole(e, roleID, roleName, roleLevel, zoneId, zoneName, maps);
}

void MosselSDK::CreateRoleBramley(MosselSDKString roleId, MosselSDKString roleName,
                                  MosselSDKString roleLevel, MosselSDKString zoneId,
                                  MosselSDKString zoneName, const MosselSDKMap& maps) {
  static Entry e("MosselSDK_nativeCreateRoleBramley");
  callRole(e, roleId, roleName, roleLevel, zoneId, zoneName, maps);
}

void MosselSDK::RoleLevelUpBramley(MosselSDKString roleId, MosselSDKString roleName,
                                   MosselSDKString zoneId, MosselSDKString zoneName,
                                   MosselSDKString level, const MosselSDKMap& maps) {
  static Entry e("MosselSDK_nativeRoleLevelUpBramley");
  // The level follows the zone here, unlike in the two role calls above. callRole does not know
  // what its strings mean, so the order in this line alone decides what the native side receives.
  callRole(e, roleId, roleName, zoneId, zoneName, level, maps);
}

bool MosselSDK::isHasJoinQQGroup() {
  // The entry name keeps the lower-case "is" of the method; the lookup text has to match the
  // native name letter for letter.
  static Entry e("MosselSDK_nativeisHasJoinQQGroup");
  return callBool(e);
}

void MosselSDK::joinQQGroup() {
  static Entry e("MosselSDK_nativejoinQQGroup");
  callVoid(e);
}

void MosselSDK::LoginExtend(int type, const MosselSDKMap& maps) {
  static Entry e("MosselSDK_nativeLoginExtend");
  // Keeps the encoded map alive in a local for the length of the call, as the native side gets
  // only a pointer into it.
  CStr extra(MosselSDKUtil::dictionaryToString(maps));
  native<void (*)(I32, const char*)>(e)(type, extra.get());
}

void MosselSDK::SendMobileCode(MosselSDKString mobile, const MosselSDKMap& maps) {
  static Entry e("MosselSDK_nativeSendMobileCode");
  callStringMap(e, mobile, maps);
}

MosselSDKString MosselSDK::GetPimAccountList() {
  static Entry e("MosselSDK_nativeGetPimAccountList");
  return callString(e);
}

void MosselSDK::CheckActived(MosselSDKString userId, MosselSDKString channelId,
                             MosselSDKString account) {
  static Entry e("MosselSDK_nativeCheckActived");
  CStr u(userId), c(channelId), a(account);
  native<void (*)(const char*, const char*, const char*)>(e)(u.get(), c.get(), a.get());
}

void MosselSDK::ShowActivieView() {
  static Entry e("MosselSDK_nativeShowActivieView");
  callVoid(e);
}

void MosselSDK::CloseActiveView() {
  static Entry e("MosselSDK_nativeCloseActiveView");
  callVoid(e);
}

bool MosselSDK::CallFunction(MosselSDKString functionName, const MosselSDKMap& maps) {
  static Entry e("MosselSDK_nativeCallFunction");
  CStr name(functionName), extra(MosselSDKUtil::dictionaryToString(maps));
  // The result is the native function's immediate answer; anything it reports later arrives as
  // kind 81 through the listener.
  return MosselSDKNative::toBool(
      native<I32 (*)(const char*, const char*)>(e)(name.get(), extra.get()));
}

void MosselSDK::Share(int platName, MosselSDKString shareParams, int type) {
  static Entry e("MosselSDK_nativeShare");
  CStr params(shareParams);
  // The integers surround the string here, while ShareWithUI has no platform number and takes the
  // string first. The types in the pointer cast must follow the same order.
  native<void (*)(I32, const char*, I32)>(e)(platName, params.get(), type);
}

void MosselSDK::ShareWithUI(MosselSDKString shareParams, int type) {
  static Entry e("MosselSDK_nativeShareWithUI");
  CStr params(shareParams);
  native<void (*)(const char*, I32)>(e)(params.get(), type);
}

void MosselSDK::PushBindAccount(MosselSDKString openId) {
  // The null test has to come first, since openId is dereferenced by the second one. Returning
  // before the static Entry also means that an empty id does not touch the native library.
  if (!openId || openId->empty()) {
    engine::Log::info("openId is null ");
    return;
  }
  static Entry e("MosselSDK_nativePushBindAccount");
  callOneString(e, openId);
}

void MosselSDK::FunLogin(const MosselSDKMap& maps) {
  static Entry e("MosselSDK_nativeFunLogin");
  // The map is the only argument, so its encoded form is passed as the single string;
  // callStringMap would send two arguments to a function declared with one.
  callOneString(e, MosselSDKUtil::dictionaryToString(maps));
}

void MosselSDK::SetLocalLanguage(MosselSDKString language) {
  static Entry e("MosselSDK_nativeSetLocalLanguage");
  callOneString(e, language);
}

void MosselSDK::OpenBaseWeb(MosselSDKString url) {
  static Entry e("MosselSDK_nativeOpenBaseWeb");
  callOneString(e, url);
}

void MosselSDK::BindLocalNotification(const MosselSDKMap& maps) {
  static Entry e("MosselSDK_nativeBindLocalNotification");
  callOneString(e, MosselSDKUtil::dictionaryToString(maps));
}

MosselSDKString MosselSDK::CallFuncWithSync(MosselSDKString functionName,
                                            const MosselSDKMap& maps) {
  static Entry e("MosselSDK_nativeCallFuncWithSync");
  CStr name(functionName), extra(MosselSDKUtil::dictionaryToString(maps));
  // The conversion happens in the same expression as the call, while the argument strings are
  // still alive, so a returned pointer into one of them would still be readable.
  return MosselSDKNative::toString(
      native<const char* (*)(const char*, const char*)>(e)(name.get(), extra.get()));
}

// Parses one message and raises the matching engine event. With code 0, what 3 and some msg, it
// calls PayResult(0, msg). Exceptions from a missing field are not caught here and pass to whoever
// delivered the message.
void MosselSDK::MosselSDKListener(const std::string& message) {
  auto map = MosselSDKUtil::stringToDictionary(message);
  // Returns a reference into map instead of a copy, which holds because map is not changed and
  // lives until the method ends. Using find rather than operator[] keeps a missing key from being
  // inserted as an empty string.
  auto field = [&](const char* key) -> const std::string& {
    auto it = map.find(key);
    if (it == map.end())
      throw std::out_of_range(std::string("The given key '") + key +
                              "' was not present in the dictionary.");
    return it->second;
  };
  // The three fields are read before the switch, so a message without "msg" throws even for kinds
  // that ignore the payload, such as 8.
  int code = MosselSDKUtil::toInt32(field("code"));
  int what = MosselSDKUtil::toInt32(field("what"));
  const std::string& payload = field("msg");
  switch (what) {
    // Five kinds share one event; passing what along lets the handlers tell them apart.
    case 1:
    case 25:
    case 33:
    case 34:
    case 38:
      MosselSDKEngine::LoginResult(code, payload, what);
      break;
    case 3:
      MosselSDKEngine::PayResult(code, payload);
      break;
    case 4:  // the handlers get the kind, whatever code came with it
      MosselSDKEngine::QuitGameResult(4);
      break;
    case 7:
      // As with kind 4, the handlers get the constant 7, and the received code is dropped.
      MosselSDKEngine::LogoutResult(7);
      break;
    case 8:
      // Only the code is passed on; a payload sent with this kind is not used, and the same goes
      // for kind 48.
      MosselSDKEngine::InitResult(code);
      break;
    case 32:
      MosselSDKEngine::OfflineLoginResult(code, payload);
      break;
    case 48:
      MosselSDKEngine::CheckActivedResult(code);
      break;
    case 49:
      MosselSDKEngine::ActivedResult(code, payload);
      break;
    case 53:
      MosselSDKEngine::MobileCodeResult(code, payload);
      break;
    case 81:
      MosselSDKEngine::CallFunctionResult(code, payload);
      break;
    case 82:
      MosselSDKEngine::ShareResult(code, payload);
      break;
    case 83:
      MosselSDKEngine::RecordResult(code, payload);
      break;
    case 84:
      MosselSDKEngine::VoiceResult(code, payload);
      break;
    case 85:
      MosselSDKEngine::BarrageResult(code, payload);
      break;
    case 97:
      MosselSDKEngine::PushResult(code, payload);
      break;
    case 100:
      // Joins the path of the callback registered in InitPimSDK, so handlers cannot tell which way
      // the text came. The code is ignored.
      MosselSDKEngine::ImmediateMessage(payload);
      break;
    // An unknown kind is dropped without an error, so a new one needs its own case above before
    // the game can see it.
    default:
      break;
  }
}
