#pragma once
// Launcher services the game's logic reaches besides the basic ones: the SDK
// (calls and result events) and the update controller's dialogs.
//
//   SDK.Login(autologin [, extra])     SDK.IsLogined()      SDK.GetPlatformId()
//   SDK.GetUserInfo()                  -> text or nil
//   SDK.On(event, function(code, json) ... end)  -> token; events: "Login",
//       "Logout", "Pay", "Share", "CallFunction", "OfflineLogin"
//   SDK.Off(event, token)
//   Updater.ShowProgress(p)            Updater.DestroyConnRes()
// Result events arrive on the main thread, in the frame's message phase.
namespace HotfixBindings {

// Adds the tables SDK and Updater to the launcher's binding set; safe to call more than once.
void RegisterGameServiceBindings();

}  // namespace HotfixBindings
