#pragma once
// Process-wide state of the start-up path and facts about the device.
//
// Conventions of this header (read before using it):
// - "No value" for text is the empty string, and for the server lists the
//   empty vector: `WhiteList`, `ForceUpdateUrl`, `WebServerPath`, `SiyuPath`,
//   `NoticePath`, `BaseZipServer` and `ZipServer` start empty, and nothing
//   tells an unset value from an empty one.
// - A value with a property has a static getter `Name()` and a setter
//   `SetName(v)`; the fields without a property are public static members
//   used directly (`GlobalUtil::GAME_ID`, `GlobalUtil::SDKInitCode`...). The
//   backing fields of `Fps`, `SDK`, `GameFrameRate` and `Lantype` keep their
//   names (`mFps`, `mSDK`, `mGameFrameRate`, `mLanType`) and are public too.
// - Text and numbers are written and read by `GlobalUtilText` (base/GlobalUtilText.h),
//   whose functions are reached through this class too (`GlobalUtil::StringBuilder`).
// - Everything here is for the frame-loop thread only; `StringBuilder` is
//   not re-entrant.
#include <charconv>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/GlobalUtilText.h"
#include "engine/core/math.h"

class BinaryReader;
struct evp_pkey_st;

enum class DevicePlatformType {
  PlatformType_iOS = 0,
  PlatformType_Android = 1,
  PlatformType_WinStandalone = 2,
  PlatformType_Max = 100,
};

struct AppLanStr {
  static constexpr const char* en = "en";
  static constexpr const char* zh = "zh";
  static constexpr const char* tw = "tw";
};

class GlobalUtil : public GlobalUtilText {
 public:
  // ---- state without a property -------------------------------------------
  static inline std::map<std::string, std::string> InitStringDic;
  static inline std::vector<std::string> LansList;
  static inline bool DebugMode = false;
  static inline bool mFps = false;
  static inline bool mSDK = false;
  static inline int mGameFrameRate = 30;
  static inline LanType mLanType = LanType::zh;
  static inline unsigned Max_Second_Disconnect = 5;
  static inline float NetworkTimer = 1;
  static inline float HeartTimer = 1;
  static inline unsigned Reconnect_Num = 40;
  static inline float Connect_Timeout = 6;
  static inline std::string GAME_ID = "5304";
  static inline std::string GAME_NAME = "Varnel";
  static inline int SDKInitCode = 0;
  static inline std::string SDKEntity;
  static inline std::string SDKSign;
  static inline std::string SDKOpenID;
  static inline std::string EditorOpenID;
  static inline std::string LoginToken;
  static inline std::string WebServerPath;
  static inline std::string SiyuPath;
  static inline std::string NoticePath;

  // ---- properties ---------------------------------------------------------
  static bool LowDeviceQuit() { return s_LowDeviceQuit; }
  static void SetLowDeviceQuit(bool v) { s_LowDeviceQuit = v; }
  static int LowDeviceFrequency() { return s_LowDeviceFrequency; }
  static void SetLowDeviceFrequency(int v) { s_LowDeviceFrequency = v; }
  static int LowDeviceMemory() { return s_LowDeviceMemory; }
  static void SetLowDeviceMemory(int v) { s_LowDeviceMemory = v; }
  static int LowDeviceScreenHeight() { return s_LowDeviceScreenHeight; }
  static void SetLowDeviceScreenHeight(int v) { s_LowDeviceScreenHeight = v; }
  static int DeviceDefaultScreenWidth() { return s_DeviceDefaultScreenWidth; }
  static void SetDeviceDefaultScreenWidth(int v) { s_DeviceDefaultScreenWidth = v; }
  static int DeviceDefaultScreenHeight() { return s_DeviceDefaultScreenHeight; }
  static void SetDeviceDefaultScreenHeight(int v) { s_DeviceDefaultScreenHeight = v; }
  static int DeviceDefaultXMax() { return s_DeviceDefaultXMax; }
  static void SetDeviceDefaultXMax(int v) { s_DeviceDefaultXMax = v; }
  static int DeviceDefaultYMax() { return s_DeviceDefaultYMax; }
  static void SetDeviceDefaultYMax(int v) { s_DeviceDefaultYMax = v; }
  static const std::string& WhiteList() { return s_WhiteList; }
  static void SetWhiteList(std::string v) { s_WhiteList = std::move(v); }
  static bool Fps() { return mFps; }
  // Also shows or hides the frame-rate label when a frame-rate meter exists: the meter, which
  // lives on a floor above this one, installs `FpsListener` when it starts.
  static void SetFps(bool v);
  static inline void (*FpsListener)(bool show) = nullptr;
  static bool SDK() { return mSDK; }
  static void SetSDK(bool v) { mSDK = v; }
  static int GameFrameRate() { return mGameFrameRate; }
  static void SetGameFrameRate(int v) { mGameFrameRate = v; }
  static const std::string& ForceUpdateUrl() { return s_ForceUpdateUrl; }
  static void SetForceUpdateUrl(std::string v) { s_ForceUpdateUrl = std::move(v); }
  static bool GM() { return s_GM; }
  static void SetGM(bool v) { s_GM = v; }
  static const std::vector<std::string>& BaseZipServer() { return s_BaseZipServer; }
  static void SetBaseZipServer(std::vector<std::string> v) { s_BaseZipServer = std::move(v); }
  // One map per CDN host, in CDN order: base version -> incremental-pack root.
  static const std::vector<std::map<int, std::string>>& ZipServer() { return s_ZipServer; }
  static void SetZipServer(std::vector<std::map<int, std::string>> v) {
    s_ZipServer = std::move(v);
  }
  static int ZipLocalVersion() { return s_ZipLocalVersion; }
  static void SetZipLocalVersion(int v) { s_ZipLocalVersion = v; }
  static int ZipServerVersion() { return s_ZipServerVersion; }
  static void SetZipServerVersion(int v) { s_ZipServerVersion = v; }
  static int GameIONum() { return s_GameIONum; }
  static void SetGameIONum(int v) { s_GameIONum = v; }
  static LanType Lantype() { return mLanType; }
  static void SetLantype(LanType v) { mLanType = v; }

  // ---- start-up strings ---------------------------------------------------
  // The first definition of a key wins.
  static void AddInitString(const std::string& key, const std::string& val);
  // The text under `key`, or `key` itself so that a missing string shows its ID.
  static std::string GetInitString(const std::string& key);
  static void ClearInitString();

  // ---- helpers ------------------------------------------------------------
  // The incremental-pack root for each CDN host: the greatest base version not
  // above `localZipVersion`, else the smallest; an empty map gives "".
  static std::vector<std::string> GetZipServer(int localZipVersion);
  static bool IsPower2Num(int num) { return num > 0 && (num & (num - 1)) == 0; }
  static std::string GetABNameByPath(const std::string& path);
  // bundle identifier + app version + key.
  static std::string GetPrefsKey(const std::string& key);

  // ---- hashing, file listing and RSA (src/data/GlobalUtilCrypto.cpp) -------
  // Byte arguments and results are std::string used as byte arrays.
  // MD5 as each digest byte in hexadecimal without a leading zero ("0A" is written "A"), so the
  // text has 16 to 32 characters: peers compare this form.
  static std::string GetMd5Upper(std::string_view bytes);
  static std::string GetMd5Lower(std::string_view bytes);
  // Two upper-case hexadecimal digits per byte.
  static std::string BytesToString(std::string_view bytes);
  static std::string GetMD5String(std::string_view text);  // BytesToString of the MD5
  // BytesToString of the file's MD5, read in chunks; "" when it cannot be read.
  static std::string GetMD5File(const std::string& path);
  // Appends every file under `directory` whose path ends with `extension`, a folder's own files
  // (sorted by name) before those of its sub-folders, backslashes written as "/". A folder is
  // entered once however many links lead to it; one that cannot be listed adds nothing and is
  // logged.
  static void GetAllFiles(const std::string& directory, const std::string& extension,
                          std::vector<std::string>& paths);

  // RSA with PKCS #1 v1.5 padding; keys are Base64 of DER (white space in it skipped): an
  // X.509 SubjectPublicKeyInfo to encrypt, a PKCS #1 RSAPrivateKey to decrypt. `Encrypt` gives
  // Base64 of the ciphertext of the text's bytes, `Decrypt` the plain text read as UTF-8.
  // Nothing on failure, with `error` saying why (never holding the key or the text).
  static std::optional<std::string> Encrypt(const std::string& text, const std::string& publicKey,
                                            std::string* error = nullptr);
  static std::optional<std::string> Decrypt(const std::string& text, const std::string& privateKey,
                                            std::string* error = nullptr);
  using RsaKey = std::shared_ptr<evp_pkey_st>;
  // The steps of Encrypt and Decrypt: the keys read field by field, as peers have always
  // written them. Null when refused, with why. Besides their form, keys must have a modulus of
  // kRsaMinModulusBits to kRsaMaxModulusBits, an odd public exponent of at least 3 and, in a
  // private key, no value longer than the modulus.
  static constexpr size_t kRsaMinModulusBits = 1024;
  static constexpr size_t kRsaMaxModulusBits = 4096;
  static RsaKey CreateRsaProviderFromPublicKey(const std::string& publicKey,
                                               std::string* why = nullptr);
  static RsaKey CreateRsaProviderFromPrivateKey(const std::string& privateKey, std::string& error);
  // Length of the DER INTEGER at the reader, its leading zero bytes stepped over; 0 when the
  // next byte is not an INTEGER tag; -1 when its header runs past the end.
  static int GetIntegerSize(BinaryReader& binr);
  static bool CompareBytearrays(std::string_view a, std::string_view b) { return a == b; }

  // ---- device -------------------------------------------------------------
  static float DeviceBatteryLevel();
  static int DeviceBatteryStatus();
  static std::string DeviceModel();
  static std::string OperatingSystem();
  static std::string DeviceOperatingSystem();
  static std::string DeviceID();
  static std::string DeviceProcessorType();
  static int DeviceProcessorCount();
  static float DeviceProcessorFrequency();  // GHz
  static float DeviceMemory();              // GB (MB / 1000)
  static std::string DeviceVendorName();
  static int DeviceScreenWidth();   // the short side, whatever the orientation
  static int DeviceScreenHeight();  // the long side
  static bool IsWifiConnect();
  static engine::Quaternion GetGyroscopeRotation();
  static bool IsInView(engine::Vector3 posWS);
  static void Vibrate();
  static void CaptureScreen(const std::string& name);
  static void GC();

  // ---- platform -----------------------------------------------------------
  // Taken from the engine's platform kind, which is fixed while an engine lives.
  static bool DeviceIsAndroid();
  static bool DeviceIsIphone();
  static bool DeviceIsEditor();
  static bool DeviceIsStandalone();
  static bool DeviceIsMobile();
  static DevicePlatformType GetDevicePlatform();

  // Puts every value back to its initial state (tests only; the app never resets).
  static void ResetForTests();

 private:
  static inline bool s_LowDeviceQuit = false;
  static inline int s_LowDeviceFrequency = 0;
  static inline int s_LowDeviceMemory = 0;
  static inline int s_LowDeviceScreenHeight = 0;
  static inline int s_DeviceDefaultScreenWidth = 0;
  static inline int s_DeviceDefaultScreenHeight = 0;
  static inline int s_DeviceDefaultXMax = 0;
  static inline int s_DeviceDefaultYMax = 0;
  static inline std::string s_WhiteList;
  static inline std::string s_ForceUpdateUrl;
  static inline bool s_GM = false;
  static inline std::vector<std::string> s_BaseZipServer;
  static inline std::vector<std::map<int, std::string>> s_ZipServer;
  static inline int s_ZipLocalVersion = 0;
  static inline int s_ZipServerVersion = 0;
  static inline int s_GameIONum = 0;
};
