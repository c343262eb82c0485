// The exported entry points of the SDK library, with the desktop stand-in's
// behaviour: every call is recorded; actions answer later, from the worker
// thread, with a listener message "what=K&code=C&msg=PAYLOAD".
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "StandIn.h"

// C linkage keeps the names unmangled, so that they can be looked up as written; default
// visibility exports them even from a build that hides symbols.
#define SDK_EXPORT extern "C" __attribute__((visibility("default")))

using standin::Arg;
using standin::json;
using I32 = std::int32_t;

namespace {

// Building a std::string from a null pointer is undefined, so payloads get "" for a null argument.
// The call record keeps the two apart: Arg::str writes null for a null pointer and "" for an empty
// string.
std::string orEmpty(const char* s) {
  return s ? s : "";
}

// A boolean or integer answer: the configured raw value, else the stand-in's own.
I32 answerInt(const char* entry, I32 fallback) {
  std::string value;
  bool isNull = false;
  // A configured null counts as no answer here, since an integer cannot be null.
  if (!standin::answerFor(entry, value, isNull) || isNull) return fallback;
  char* end = nullptr;
  long long n = std::strtoll(value.c_str(), &end, 10);
  // The text must be a number to its end: "12" gives 12, while "12x", "true" and "" give the
  // fallback. A number too big for 32 bits is narrowed by the cast, not refused.
  return (end && *end == 0 && !value.empty()) ? static_cast<I32>(n) : fallback;
}

// A string answer: the configured one (null included), else `fallback`; null when hasFallback is
// false and nothing is configured.
const char* answerString(const char* entry, const std::string& fallback, bool hasFallback) {
  std::string value;
  bool isNull = false;
  if (standin::answerFor(entry, value, isNull)) {
    // A configured null wins over the fallback, so a test can make an entry return null even while
    // logged in.
    if (isNull) return nullptr;
    return standin::keepResult(entry, value);
  }
  return hasFallback ? standin::keepResult(entry, fallback) : nullptr;
}

// The answer message of an action: code from "code.<entry>", `okPayload` on success.
void answer(const char* entry, int what, const std::string& okPayload) {
  // Read now, on the caller's thread: changing the code later does not alter an answer already
  // queued.
  int code = standin::codeFor(entry);
  // A non-zero code replaces okPayload. With code 5, a payment answers
  // what=3&code=5&msg={"error":"failed","code":5}.
  standin::postResult(
      what, code,
      code == 0 ? okPayload : "{\"error\":\"failed\",\"code\":" + std::to_string(code) + "}");
}

// Like answer, but code 0 also logs the user in. That happens at once, not when the message
// arrives, so nativeIsLogined can give 1 before the listener has heard of the login. A failure
// leaves the logged-in state as it was.
void loginAnswer(const char* entry, int what, const std::string& extraFields) {
  int code = standin::codeFor(entry);
  if (code == 0) standin::setLoggedIn(true);
  std::string user = standin::userJson();
  // Slips the fields in before the closing brace, so extraFields must begin with a comma and
  // userJson must end with the brace: ..."platformId":1} becomes
  // ..."platformId":1,"offline":true}.
  user.insert(user.size() - 1, extraFields);
  standin::postResult(what, code, code == 0 ? user : "{\"error\":\"login failed\"}");
}

}  // namespace

// The target is looked up when a message is delivered, so messages already queued go to the newly
// registered one too.
SDK_EXPORT void MosselSDK_nativeRegister(const char* objectName, const char* functionName) {
  standin::record("MosselSDK_nativeRegister", {Arg::str(objectName), Arg::str(functionName)});
  standin::setListener(objectName, functionName);
}

SDK_EXPORT void MosselSDK_nativeInit(const char* gameId, const char* gameName, I32 isLandScape) {
  standin::record("MosselSDK_nativeInit",
                  {Arg::str(gameId), Arg::str(gameName), Arg::num(isLandScape)});
  // Each call uses up one configured failure: with initFailures at 2, the first two calls answer
  // with initFailCode and the third succeeds.
  int code = standin::takeInitResult();
  if (code != 0) {
    standin::postResult(8, code,
                        "{\"error\":\"init failed\",\"code\":" + std::to_string(code) + "}");
    return;
  }
  standin::postResult(8, 0, "");
  // This one goes to the callback set by SetOrrinCallback, not to the listener. Both share one
  // queue, so it comes after the result above; a failed init does not send it.
  standin::postImmediate("{\"event\":\"init\",\"gameId\":" + json(orEmpty(gameId)) + "}");
}

// Leaves a line in the call record and nothing else: no mode is switched and no message follows.
SDK_EXPORT void MosselSDK_nativeDebugMode() {
  standin::record("MosselSDK_nativeDebugMode");
}

SDK_EXPORT void MosselSDK_nativeLogin(I32 isAutologin, const char* extra) {
  standin::record("MosselSDK_nativeLogin", {Arg::num(isAutologin), Arg::str(extra)});
  loginAnswer("MosselSDK_nativeLogin", 1,
              std::string(",\"isAutoLogin\":") + (isAutologin ? "true" : "false"));
}

// Sends two messages in order. The first reports code 0 whatever is configured; only the login
// answer follows the entry's code. The user is not logged out in between, so a failed switch
// leaves a logged-in user logged in.
SDK_EXPORT void MosselSDK_nativeSwitchUser() {
  standin::record("MosselSDK_nativeSwitchUser");
  standin::postResult(7, 0, "");
  loginAnswer("MosselSDK_nativeSwitchUser", 1, ",\"switched\":true");
}

SDK_EXPORT void MosselSDK_nativeUserCenter() {
  standin::record("MosselSDK_nativeUserCenter");
}

// Changes the logged-in state just as nativeLogin does, but answers with what=25 instead of 1.
SDK_EXPORT void MosselSDK_nativeScanCodeLogin() {
  standin::record("MosselSDK_nativeScanCodeLogin");
  loginAnswer("MosselSDK_nativeScanCodeLogin", 25, ",\"scanned\":true");
}

SDK_EXPORT I32 MosselSDK_nativeIsLogined() {
  standin::record("MosselSDK_nativeIsLogined");
  // A configured answer changes only what this entry returns; nativeGetUserInfo still goes by the
  // tracked state.
  return answerInt("MosselSDK_nativeIsLogined", standin::loggedIn() ? 1 : 0);
}

// Not tied to nativeOfflineLogin, which answers and logs in even while this gives 0.
SDK_EXPORT I32 MosselSDK_nativeHasOffelineLogin() {
  standin::record("MosselSDK_nativeHasOffelineLogin");
  return answerInt("MosselSDK_nativeHasOffelineLogin", 0);
}

SDK_EXPORT void MosselSDK_nativeOfflineLogin() {
  standin::record("MosselSDK_nativeOfflineLogin");
  loginAnswer("MosselSDK_nativeOfflineLogin", 32, ",\"offline\":true");
}

SDK_EXPORT I32 MosselSDK_nativeHasRealNameAuth() {
  standin::record("MosselSDK_nativeHasRealNameAuth");
  return answerInt("MosselSDK_nativeHasRealNameAuth", 1);
}

SDK_EXPORT void MosselSDK_nativeRealNameAuth() {
  standin::record("MosselSDK_nativeRealNameAuth");
  // The user id is written out here, in userJson and in the account list; the three have to be
  // changed together to keep naming one user.
  answer("MosselSDK_nativeRealNameAuth", 34, "{\"userId\":\"10001\",\"realNameAuth\":true}");
}

SDK_EXPORT const char* MosselSDK_nativeGetUserInfo() {
  standin::record("MosselSDK_nativeGetUserInfo");
  // Read once, so that the fallback text and the choice to use it rest on the same state even if
  // another thread logs in meanwhile. Logged out, the result is null, not an empty string, unless
  // an answer is configured.
  bool in = standin::loggedIn();
  return answerString("MosselSDK_nativeGetUserInfo", in ? standin::userJson() : "", in);
}

SDK_EXPORT void MosselSDK_nativePay(const char* zoneId, const char* productID,
                                    const char* productName, I32 amount, I32 exchangeRatio,
                                    const char* extra) {
  standin::record("MosselSDK_nativePay",
                  {Arg::str(zoneId), Arg::str(productID), Arg::str(productName), Arg::num(amount),
                   Arg::num(exchangeRatio), Arg::str(extra)});
  // Counts for the life of the process and is not set back by a reset: the first order is
  // SO100001, the next SO100002. Being atomic, it gives payments from different threads different
  // numbers. A payment that fails uses up a number too, since the order is built before its code
  // is read.
  static std::atomic<int> orders{0};
  std::string order =
      "{\"orderId\":\"SO" + std::to_string(100000 + ++orders) +
      "\",\"zoneId\":" + json(orEmpty(zoneId)) + ",\"productId\":" + json(orEmpty(productID)) +
      ",\"productName\":" + json(orEmpty(productName)) + ",\"amount\":" + std::to_string(amount) +
      ",\"exchangeRatio\":" + std::to_string(exchangeRatio) + ",\"extra\":" + json(orEmpty(extra)) +
      "}";
  answer("MosselSDK_nativePay", 3, order);
}

SDK_EXPORT void MosselSDK_nativeShowToolbar() {
  standin::record("MosselSDK_nativeShowToolbar");
}

SDK_EXPORT void MosselSDK_nativeHideToolbar() {
  standin::record("MosselSDK_nativeHideToolbar");
}

SDK_EXPORT I32 MosselSDK_nativeGetPlatformId() {
  standin::record("MosselSDK_nativeGetPlatformId");
  // Configuring platformId changes both this and the user JSON; configuring an answer for this
  // entry changes only this.
  return answerInt("MosselSDK_nativeGetPlatformId", standin::platformId());
}

SDK_EXPORT void MosselSDK_nativeSetZoneId(const char* zoneId) {
  standin::record("MosselSDK_nativeSetZoneId", {Arg::str(zoneId)});
}

SDK_EXPORT void MosselSDK_nativeSetActivity() {
  standin::record("MosselSDK_nativeSetActivity");
}

SDK_EXPORT void MosselSDK_nativeOnEvent(const char* gameId, const char* eventType,
                                        const char* eventData, I32 policyType,
                                        I32 isCollectBaseData) {
  standin::record("MosselSDK_nativeOnEvent",
                  {Arg::str(gameId), Arg::str(eventType), Arg::str(eventData), Arg::num(policyType),
                   Arg::num(isCollectBaseData)});
}

SDK_EXPORT I32 MosselSDK_nativeHasUserCenter() {
  standin::record("MosselSDK_nativeHasUserCenter");
  return answerInt("MosselSDK_nativeHasUserCenter", 1);
}

SDK_EXPORT I32 MosselSDK_nativeHasSwitchUser() {
  standin::record("MosselSDK_nativeHasSwitchUser");
  return answerInt("MosselSDK_nativeHasSwitchUser", 1);
}

SDK_EXPORT I32 MosselSDK_nativeHasQuitDialog() {
  standin::record("MosselSDK_nativeHasQuitDialog");
  return answerInt("MosselSDK_nativeHasQuitDialog", 0);
}

SDK_EXPORT void MosselSDK_nativeQuitGameBtn() {
  standin::record("MosselSDK_nativeQuitGameBtn");
  // Sends an empty payload for a failure code as well, without the error object that answer would
  // add.
  standin::postResult(4, standin::codeFor("MosselSDK_nativeQuitGameBtn"), "");
}

namespace {
// Shared by the three role entries, which only leave a record. The arguments are written in the
// order given, so each caller must pass them in the order of its own parameters.
void recordRole(const char* entry, const char* a, const char* b, const char* c, const char* d,
                const char* e, const char* extra) {
  standin::record(
      entry, {Arg::str(a), Arg::str(b), Arg::str(c), Arg::str(d), Arg::str(e), Arg::str(extra)});
}
}  // namespace

SDK_EXPORT void MosselSDK_nativeLoginOkBramley(const char* roleId, const char* roleName,
                                               const char* roleLevel, const char* zoneId,
                                               const char* zoneName, const char* extra) {
  recordRole("MosselSDK_nativeLoginOkBramley", roleId, roleName, roleLevel, zoneId, zoneName,
             extra);
}

SDK_EXPORT void MosselSDK_nativeCreateRoleBramley(const char* roleId, const char* roleName,
                                                  const char* roleLevel, const char* zoneId,
                                                  const char* zoneName, const char* extra) {
  recordRole("MosselSDK_nativeCreateRoleBramley", roleId, roleName, roleLevel, zoneId, zoneName,
             extra);
}

// The level comes fifth here but third in the two entries above. All six parameters have the same
// type, so a mix-up would compile and show only in the record.
SDK_EXPORT void MosselSDK_nativeRoleLevelUpBramley(const char* roleId, const char* roleName,
                                                   const char* zoneId, const char* zoneName,
                                                   const char* level, const char* extra) {
  recordRole("MosselSDK_nativeRoleLevelUpBramley", roleId, roleName, zoneId, zoneName, level,
             extra);
}

SDK_EXPORT I32 MosselSDK_nativeisHasJoinQQGroup() {
  standin::record("MosselSDK_nativeisHasJoinQQGroup");
  return answerInt("MosselSDK_nativeisHasJoinQQGroup", 0);
}

SDK_EXPORT void MosselSDK_nativejoinQQGroup() {
  standin::record("MosselSDK_nativejoinQQGroup");
}

SDK_EXPORT void MosselSDK_nativeLoginExtend(I32 type, const char* extra) {
  standin::record("MosselSDK_nativeLoginExtend", {Arg::num(type), Arg::str(extra)});
  // The type is not checked: with code 0 any number logs the user in and comes back as loginType.
  loginAnswer("MosselSDK_nativeLoginExtend", 38, ",\"loginType\":" + std::to_string(type));
}

SDK_EXPORT void MosselSDK_nativeSendMobileCode(const char* mobile, const char* extra) {
  standin::record("MosselSDK_nativeSendMobileCode", {Arg::str(mobile), Arg::str(extra)});
  // Nothing goes out to the number; the payload only says so.
  answer("MosselSDK_nativeSendMobileCode", 53,
         "{\"mobile\":" + json(orEmpty(mobile)) + ",\"sent\":true}");
}

SDK_EXPORT const char* MosselSDK_nativeGetPimAccountList() {
  standin::record("MosselSDK_nativeGetPimAccountList");
  // Logged out, this gives an empty JSON list where nativeGetUserInfo gives null. Only a
  // configured null makes it return null.
  return answerString(
      "MosselSDK_nativeGetPimAccountList",
      standin::loggedIn() ? "[{\"userId\":\"10001\",\"account\":\"desktop\"}]" : "[]", true);
}

SDK_EXPORT void MosselSDK_nativeCheckActived(const char* userId, const char* channelId,
                                             const char* account) {
  standin::record("MosselSDK_nativeCheckActived",
                  {Arg::str(userId), Arg::str(channelId), Arg::str(account)});
  // Success has no payload, so the listener gets what=48&code=0&msg= with nothing after it.
  answer("MosselSDK_nativeCheckActived", 48, "");
}

SDK_EXPORT void MosselSDK_nativeShowActivieView() {
  standin::record("MosselSDK_nativeShowActivieView");
  answer("MosselSDK_nativeShowActivieView", 49, "{\"actived\":true}");
}

SDK_EXPORT void MosselSDK_nativeCloseActiveView() {
  standin::record("MosselSDK_nativeCloseActiveView");
}

SDK_EXPORT I32 MosselSDK_nativeCallFunction(const char* functionName, const char* extra) {
  standin::record("MosselSDK_nativeCallFunction", {Arg::str(functionName), Arg::str(extra)});
  answer("MosselSDK_nativeCallFunction", 81,
         "{\"functionName\":" + json(orEmpty(functionName)) + ",\"result\":\"ok\"}");
  // The return value and the queued message are configured apart: setting the entry's code to 3
  // fails the message while this still returns 1.
  return answerInt("MosselSDK_nativeCallFunction", 1);
}

SDK_EXPORT void MosselSDK_nativeShare(I32 platName, const char* shareParams, I32 type) {
  standin::record("MosselSDK_nativeShare",
                  {Arg::num(platName), Arg::str(shareParams), Arg::num(type)});
  // shareParams is found in the call record only; the payload leaves it out.
  answer("MosselSDK_nativeShare", 82,
         "{\"platform\":" + std::to_string(platName) + ",\"type\":" + std::to_string(type) +
             ",\"result\":\"shared\"}");
}

// Answers with the same what=82 as nativeShare. There is no platform argument here, so the payload
// has a fixed 0.
SDK_EXPORT void MosselSDK_nativeShareWithUI(const char* shareParams, I32 type) {
  standin::record("MosselSDK_nativeShareWithUI", {Arg::str(shareParams), Arg::num(type)});
  answer("MosselSDK_nativeShareWithUI", 82,
         "{\"platform\":0,\"type\":" + std::to_string(type) + ",\"result\":\"shared\"}");
}

SDK_EXPORT void MosselSDK_nativePushBindAccount(const char* openId) {
  standin::record("MosselSDK_nativePushBindAccount", {Arg::str(openId)});
  answer("MosselSDK_nativePushBindAccount", 97,
         "{\"openId\":" + json(orEmpty(openId)) + ",\"bound\":true}");
}

SDK_EXPORT void MosselSDK_nativeFunLogin(const char* paramter) {
  standin::record("MosselSDK_nativeFunLogin", {Arg::str(paramter)});
  // Shares what=1 with nativeLogin and nativeSwitchUser. The extra field tells them apart on
  // success; on failure their payloads are the same.
  loginAnswer("MosselSDK_nativeFunLogin", 1, ",\"funLogin\":true");
}

SDK_EXPORT void MosselSDK_nativeSetLocalLanguage(const char* language) {
  standin::record("MosselSDK_nativeSetLocalLanguage", {Arg::str(language)});
}

SDK_EXPORT void MosselSDK_nativeOpenBaseWeb(const char* url) {
  standin::record("MosselSDK_nativeOpenBaseWeb", {Arg::str(url)});
}

SDK_EXPORT void MosselSDK_nativeBindLocalNotification(const char* extra) {
  standin::record("MosselSDK_nativeBindLocalNotification", {Arg::str(extra)});
}

SDK_EXPORT const char* MosselSDK_nativeCallFuncWithSync(const char* functionName,
                                                        const char* extra) {
  standin::record("MosselSDK_nativeCallFuncWithSync", {Arg::str(functionName), Arg::str(extra)});
  // Answers through the return value, with no message. The text is kept per entry, not per
  // functionName, so the next call here replaces what an earlier pointer shows. extra is put in as
  // a JSON string even if it holds JSON itself: {"a":1} comes back as "{\"a\":1}".
  return answerString("MosselSDK_nativeCallFuncWithSync",
                      "{\"functionName\":" + json(orEmpty(functionName)) +
                          ",\"result\":\"ok\",\"extra\":" + json(orEmpty(extra)) + "}",
                      true);
}

// Control of the stand-in, for tests and demos (docs/sdk-stand-in.md).

SDK_EXPORT I32 MosselSDKStandIn_Configure(const char* key, const char* value) {
  // A null key is refused before it can become a std::string. A null value is let through, because
  // for an answer key it means that the entry answers null.
  return key && standin::configure(key, value) ? 1 : 0;
}

SDK_EXPORT void MosselSDKStandIn_Reset() {
  standin::reset();
}

SDK_EXPORT I32 MosselSDKStandIn_CallCount() {
  // Counts SetOrrinCallback too, which is recorded like an entry. The control functions below and
  // above leave no record, so asking does not change the count.
  return static_cast<I32>(standin::callCount());
}

SDK_EXPORT const char* MosselSDKStandIn_Call(I32 index) {
  // A negative index gives null here; one past the end gives null in standin::call.
  return index < 0 ? nullptr : standin::call(static_cast<size_t>(index));
}

SDK_EXPORT void MosselSDKStandIn_PostListener(const char* message) {
  // Queued as it stands, without the what, code and msg fields, so a test can send the listener
  // any text, malformed ones included.
  standin::postListener(orEmpty(message));
}

SDK_EXPORT void MosselSDKStandIn_PostImmediate(const char* message) {
  standin::postImmediate(orEmpty(message));
}

SDK_EXPORT I32 MosselSDKStandIn_WaitIdle(I32 timeoutMs) {
  // Waiting inside a callback that runs on the worker thread can only time out, as the worker
  // counts as busy until that callback returns.
  return standin::waitIdle(timeoutMs) ? 1 : 0;
}
