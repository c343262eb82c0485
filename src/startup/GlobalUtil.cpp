/*
 * Gathers process-wide helpers: culture-independent number text, strict number parsing,
 * placeholder formatting, start-up strings, the choice of download hosts, and queries on device,
 * screen and platform. The float and double writers share one layout routine and the TryParse
 * functions share one parser, so a change to either rule reaches every caller. Settings live in
 * static members that other start-up code fills and reads, and ResetForTests puts them back to
 * fixed values. The platform tests also answer when no engine exists, whereas the device and
 * screen queries go straight to the application object.
 */
#include "startup/GlobalUtil.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <ctime>
#include <system_error>

#include "engine/core/application.h"
#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/io/files.h"
#include "startup/FpsMgr.h"

namespace {

// Shortest round-trip digits of `v`, laid out as the invariant culture's
// general format does: fixed notation unless the decimal exponent is below -4
// or the integer part would need more than `precision` (and more than the
// significant) digits; then d.dddE+XX.
template <class F>
void appendGeneral(std::string& out, F v, int precision) {
  // NaN and the infinities must leave before the digit work: to_chars writes them without an
  // exponent, and the code below relies on finding one.
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-Infinity" : "Infinity";
    return;
  }
  char buf[64];
  // Without a precision argument to_chars gives the fewest digits that read back to the same F, so
  // 0.1f yields a single digit and not the long tail of its double value.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view s(buf, r.ptr - buf);
  bool negative = !s.empty() && s.front() == '-';
  if (negative) s.remove_prefix(1);
  size_t e = s.find('e');
  // The mantissa loses its point here: 1234.5 arrives as 1.2345e+03 and leaves digits "12345" with
  // exponent 3.
  std::string digits;
  for (char c : s.substr(0, e))
    if (c != '.') digits += c;
  int exponent = 0;
  // from_chars accepts a minus but rejects a plus, so the '+' of the exponent has to be stepped
  // over.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  if (negative) out += '-';
  int scale = exponent + 1;  // digits before the decimal point
  // With precision 7, 1234567 has scale 7 and stays fixed, while 1e7 has one digit and scale 8 and
  // becomes 1E+07. 16777216 also has scale 8, but its eight digits raise the limit to 8, so it
  // stays fixed. At the small end 0.0001 has scale -3 and stays fixed; 0.00001 has scale -4 and
  // becomes 1E-05.
  int limit = std::max(static_cast<int>(digits.size()), precision);
  if (scale > limit || scale < -3) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'E';
    out += exponent < 0 ? '-' : '+';
    int a = std::abs(exponent);
    // The exponent has at least two digits, as in E+07, and grows to three when needed, as in
    // E+100.
    if (a < 10) out += '0';
    out += std::to_string(a);
    return;
  }
  // Values below one: 0.5 has scale 0 and needs no filler, 0.05 has scale -1 and gets one zero
  // after the point.
  if (scale <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-scale), '0');
    out += digits;
    return;
  }
  // Whole numbers get back the zeros stripped above: 1200 is digits "12" with scale 4, so two
  // zeros follow. Zero itself is digit "0" with scale 1 and comes out as "0", or "-0" when its
  // sign is set.
  if (static_cast<size_t>(scale) >= digits.size()) {
    out += digits;
    out.append(scale - digits.size(), '0');
    return;
  }
  out.append(digits, 0, scale);
  out += '.';
  out.append(digits, scale);
}

// The result is a view into the caller's text, so it is valid only as long as that text is.
std::string_view trimSpaces(std::string_view t) {
  while (!t.empty() &&
         (t.front() == ' ' || t.front() == '\t' || t.front() == '\r' || t.front() == '\n'))
    t.remove_prefix(1);
  while (!t.empty() &&
         (t.back() == ' ' || t.back() == '\t' || t.back() == '\r' || t.back() == '\n'))
    t.remove_suffix(1);
  return t;
}

// The whole trimmed text must be one number that fits T. Empty text, trailing characters and
// out-of-range values return false and leave `out` unchanged.
template <class T>
bool parseNumber(std::string_view text, T& out) {
  std::string_view t = trimSpaces(text);
  // from_chars takes no leading plus, so it is removed by hand. The second sign test is needed
  // because "+-5" would otherwise read as -5.
  if (!t.empty() && t.front() == '+') {
    t.remove_prefix(1);
    if (!t.empty() && t.front() == '-') return false;
  }
  if (t.empty()) return false;
  // Parsing goes into a local because "12x" yields 12 before the end check rejects it; written
  // directly, that 12 would reach the caller.
  T v{};
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
  out = v;
  return true;
}

const engine::DeviceProfile& device() {
  return engine::app().device();
}

engine::PlatformKind platformKind() {
  // Without an engine (plain unit code) the app is the Android build.
  return engine::Engine::exists() ? engine::app().platform() : engine::PlatformKind::Android;
}

}  // namespace

// The flag is stored first and holds even when no meter exists yet; a live meter is switched at
// once.
void GlobalUtil::SetFps(bool v) {
  mFps = v;
  if (FpsMgr* meter = FpsMgr::Instance()) meter->ShowFps(v);
}

// emplace leaves an existing key alone, so a later table cannot replace a string until
// ClearInitString empties the store.
void GlobalUtil::AddInitString(const std::string& key, const std::string& val) {
  InitStringDic.emplace(key, val);
}

// An unknown key comes back as its own text, so a lookup never fails and a missing string shows up
// as its ID.
std::string GlobalUtil::GetInitString(const std::string& key) {
  auto it = InitStringDic.find(key);
  return it == InitStringDic.end() ? key : it->second;
}

void GlobalUtil::ClearInitString() {
  InitStringDic.clear();
}

// The precision only decides where fixed notation gives way to the E form; it cuts no digits.
void GlobalUtil::AppendText(std::string& out, float v) {
  appendGeneral(out, v, 7);
}
// With 15, 1e14 is written out in full and 1e15, at scale 16, becomes 1E+15.
void GlobalUtil::AppendText(std::string& out, double v) {
  appendGeneral(out, v, 15);
}

void GlobalUtil::AppendText(std::string& out, LanType v) {
  switch (v) {
    case LanType::zh:
      out += "zh";
      return;
    case LanType::en:
      out += "en";
      return;
    case LanType::tw:
      out += "tw";
      return;
  }
  // A value outside the named languages is written as its number.
  AppendText(out, static_cast<int>(v));
}

// One pass from left to right: inserted arguments are not scanned again, so braces inside them
// stay plain text. "{0} of {{1}}" with the argument "a" gives "a of {1}".
std::string GlobalUtil::FormatTexts(std::string_view fmt, const std::vector<std::string>& args) {
  std::string out;
  out.reserve(fmt.size());
  for (size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c == '{' && i + 1 < fmt.size() && fmt[i + 1] == '{') {
      out += '{';
      ++i;
      continue;
    }
    if (c == '}' && i + 1 < fmt.size() && fmt[i + 1] == '}') {
      out += '}';
      ++i;
      continue;
    }
    if (c == '{') {
      size_t close = fmt.find('}', i);
      if (close != std::string_view::npos) {
        std::string_view inner = fmt.substr(i + 1, close - i - 1);
        size_t index = 0;
        auto r = std::from_chars(inner.data(), inner.data() + inner.size(), index);
        // The text between the braces must be nothing but an index that exists in `args`.
        // Otherwise, as for "{5}" with two arguments or "{0:N2}", the brace is copied like an
        // ordinary character and the scan goes on behind it.
        if (!inner.empty() && r.ec == std::errc() && r.ptr == inner.data() + inner.size() &&
            index < args.size()) {
          out += args[index];
          // The loop's own increment then steps past the closing brace.
          i = close;
          continue;
        }
      }
    }
    out += c;
  }
  return out;
}

// Only decimal digits with an optional sign pass, so "1.5" and "1,000" fail.
bool GlobalUtil::TryParseInt(std::string_view text, int& out) {
  return parseNumber(text, out);
}
bool GlobalUtil::TryParseLong(std::string_view text, long long& out) {
  return parseNumber(text, out);
}
// from_chars ignores the locale, so the decimal mark is always "."; exponents and the words "inf"
// and "nan" are accepted as well.
bool GlobalUtil::TryParseFloat(std::string_view text, float& out) {
  return parseNumber(text, out);
}
bool GlobalUtil::TryParseDouble(std::string_view text, double& out) {
  return parseNumber(text, out);
}
// Unsigned targets reject any minus sign, so "-1" fails instead of wrapping to a large value.
bool GlobalUtil::TryParseUInt(std::string_view text, uint32_t& out) {
  return parseNumber(text, out);
}
bool GlobalUtil::TryParseUShort(std::string_view text, uint16_t& out) {
  return parseNumber(text, out);
}
bool GlobalUtil::TryParseShort(std::string_view text, int16_t& out) {
  return parseNumber(text, out);
}
// The byte is read as a number and not as a character: "7" gives 7, and "256" fails as out of
// range.
bool GlobalUtil::TryParseByte(std::string_view text, uint8_t& out) {
  return parseNumber(text, out);
}

std::string GlobalUtil::GetUri(const std::string& url) {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  // localtime_r fills a struct owned by the caller, so no shared static buffer is involved. Its
  // tm_gmtoff is the offset in seconds east of UTC, daylight saving included; at UTC+8 it adds
  // 28800 seconds.
  localtime_r(&t, &local);
  // Seconds between two local readings of the calendar: the UTC count shifted by the zone offset.
  long long ticks =
      duration_cast<duration<long long, std::ratio<1, 10000000>>>(now.time_since_epoch()).count() +
      static_cast<long long>(local.tm_gmtoff) * 10000000LL;
  // A tick is 100 nanoseconds, so 15000000 ticks become 1.5 and the address ends in "?=1.5".
  double seconds = static_cast<double>(ticks) / 10000000.0;
  std::string out = url;
  out += "?=";
  AppendText(out, seconds);
  return out;
}

// Returns one address per entry of s_ZipServer, in the same order. Within an entry the highest key
// not above the local version wins, else the lowest key. With keys 10, 20 and 30, version 25 picks
// 20 and version 5 picks 10. An entry without keys yields an empty string, which keeps the
// positions aligned.
std::vector<std::string> GlobalUtil::GetZipServer(int localZipVersion) {
  std::vector<std::string> result;
  result.reserve(s_ZipServer.size());
  for (const auto& host : s_ZipServer) {
    const std::string* best = nullptr;
    long long bestDiff = INT_MAX;
    const std::string* min = nullptr;
    int minKey = INT_MAX;
    for (const auto& [key, value] : host) {
      // Widening first keeps the subtraction from overflowing when the two ints have opposite
      // signs.
      long long diff = static_cast<long long>(localZipVersion) - key;
      if (diff >= 0 && diff < bestDiff) {
        bestDiff = diff;
        best = &value;
      }
      // Testing `min` for null lets the first key in even if it equals INT_MAX.
      if (!min || key < minKey) {
        minKey = key;
        min = &value;
      }
    }
    result.push_back(best ? *best : (min ? *min : std::string()));
  }
  return result;
}

// "a/b/c" gives "c", a path without a slash comes back whole, and one ending in a slash gives an
// empty string.
std::string GlobalUtil::GetABNameByPath(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The app version is part of the key, so a value stored under one version is not found under the
// next.
std::string GlobalUtil::GetPrefsKey(const std::string& key) {
  return engine::app().bundleIdentifier() + engine::app().version() + key;
}

float GlobalUtil::DeviceBatteryLevel() {
  return device().batteryLevel;
}
int GlobalUtil::DeviceBatteryStatus() {
  return device().batteryStatus;
}
std::string GlobalUtil::DeviceModel() {
  return device().deviceModel;
}
std::string GlobalUtil::OperatingSystem() {
  return device().operatingSystem;
}
std::string GlobalUtil::DeviceOperatingSystem() {
  return device().operatingSystem;
}
std::string GlobalUtil::DeviceID() {
  return device().deviceUniqueIdentifier;
}
std::string GlobalUtil::DeviceProcessorType() {
  return device().processorType;
}
int GlobalUtil::DeviceProcessorCount() {
  return device().processorCount;
}
float GlobalUtil::DeviceProcessorFrequency() {
  return static_cast<float>(device().processorFrequency) / 1000.0f;
}
// The divisor is 1000 and not 1024, so 8192 reads as 8.192; limits compared with this value must
// use the same scale.
float GlobalUtil::DeviceMemory() {
  return static_cast<float>(device().systemMemorySize) / 1000.0f;
}
std::string GlobalUtil::DeviceVendorName() {
  return device().graphicsDeviceVendor;
}
// Width is the shorter side and height the longer, whichever way the screen is turned: 1920 x 1080
// and 1080 x 1920 both give 1080 and 1920.
int GlobalUtil::DeviceScreenWidth() {
  return std::min(engine::app().screenWidth(), engine::app().screenHeight());
}
int GlobalUtil::DeviceScreenHeight() {
  return std::max(engine::app().screenWidth(), engine::app().screenHeight());
}
bool GlobalUtil::IsWifiConnect() {
  return engine::app().internetReachability() == engine::NetworkReachability::LocalAreaNetwork;
}

engine::Quaternion GlobalUtil::GetGyroscopeRotation() {
  constexpr float kQuarterTurn = 1.5707964f;
  engine::Quaternion q0;  // identity
  auto orientation = engine::app().orientation();
  if (orientation == engine::ScreenOrientation::LandscapeLeft ||
      orientation == engine::ScreenOrientation::LandscapeRight) {
    float angle =
        orientation == engine::ScreenOrientation::LandscapeLeft ? -kQuarterTurn : kQuarterTurn;
    // A quaternion holds the sine and cosine of half the angle, so a quarter turn about z gives
    // about 0.7071 for both, with z negative for LandscapeLeft. Other orientations keep the
    // identity.
    q0 = {0, 0, std::sin(angle / 2), std::cos(angle / 2)};
  }
  // The gyroscope reports a right-handed attitude; the engine's frame is left-handed.
  const engine::Quaternion& a = device().gyroAttitude;
  engine::Quaternion b{a.x, a.y, -a.z, -a.w};
  // The order of the factors matters: quaternion products do not commute.
  return b * q0;
}

bool GlobalUtil::IsInView(engine::Vector3 posWS) {
  engine::Camera* camera = engine::Camera::main();
  if (!camera) return false;
  engine::Vector3 v = camera->worldToViewportPoint(posWS);
  engine::Vector3 d = posWS - camera->position();
  // A point at the camera has no direction; the zero vector stands in for it, makes the dot
  // product 0 and so counts as out of view.
  d = d.length() <= 0.00001f ? engine::Vector3{} : d.normalized();
  // The forward test is needed because a point behind the camera can still project into the 0 to 1
  // range. Distance and occlusion are not considered.
  return d.dot(camera->forward()) > 0 && v.x >= 0 && v.x <= 1 && v.y >= 0 && v.y <= 1;
}

void GlobalUtil::Vibrate() {
  engine::app().vibrate();
}

void GlobalUtil::CaptureScreen(const std::string& name) {
  std::string fileName = name + ".png";
  std::string inPersistent = engine::app().persistentDataPath() + "/" + fileName;
  // The earlier capture is deleted before the new one is requested, so a file found at this path
  // afterwards is not the old picture.
  if (engine::Files::fileExists(inPersistent)) engine::Files::remove(inPersistent);
  engine::app().captureScreenshot(fileName);
}

void GlobalUtil::GC() {
  // The desktop engine frees assets and objects as soon as nothing holds them
  // (memory of destroyed objects is released at the end of each frame), so
  // there is nothing left to unload or collect here.
}

bool GlobalUtil::DeviceIsAndroid() {
  return platformKind() == engine::PlatformKind::Android;
}
bool GlobalUtil::DeviceIsIphone() {
  return platformKind() == engine::PlatformKind::IPhone;
}
bool GlobalUtil::DeviceIsEditor() {
  return platformKind() == engine::PlatformKind::Editor;
}
bool GlobalUtil::DeviceIsStandalone() {
  return platformKind() == engine::PlatformKind::Desktop;
}
bool GlobalUtil::DeviceIsMobile() {
  return DeviceIsAndroid() || DeviceIsIphone();
}

DevicePlatformType GlobalUtil::GetDevicePlatform() {
  switch (platformKind()) {
    case engine::PlatformKind::Android:
      return DevicePlatformType::PlatformType_Android;
    case engine::PlatformKind::IPhone:
      return DevicePlatformType::PlatformType_iOS;
    case engine::PlatformKind::Desktop:
    case engine::PlatformKind::Editor:
      break;
  }
  // Desktop and editor share this result, and so would a platform value not listed above.
  return DevicePlatformType::PlatformType_WinStandalone;
}

// Static state outlives a single test, so a new static setting needs a line here too. mFps is
// written directly and not through SetFps, which leaves a live meter's label as it is.
void GlobalUtil::ResetForTests() {
  InitStringDic.clear();
  LansList.clear();
  sb.clear();
  DebugMode = false;
  mFps = false;
  mSDK = false;
  mGameFrameRate = 30;
  mLanType = LanType::zh;
  Max_Second_Disconnect = 5;
  NetworkTimer = 1;
  HeartTimer = 1;
  Reconnect_Num = 40;
  Connect_Timeout = 6;
  GAME_ID = "5304";
  GAME_NAME = "Varnel";
  SDKInitCode = 0;
  SDKEntity.clear();
  SDKSign.clear();
  SDKOpenID.clear();
  EditorOpenID.clear();
  LoginToken.clear();
  WebServerPath.clear();
  SiyuPath.clear();
  NoticePath.clear();
  s_LowDeviceQuit = false;
  s_LowDeviceFrequency = 0;
  s_LowDeviceMemory = 0;
  s_LowDeviceScreenHeight = 0;
  s_DeviceDefaultScreenWidth = 0;
  s_DeviceDefaultScreenHeight = 0;
  s_DeviceDefaultXMax = 0;
  s_DeviceDefaultYMax = 0;
  s_WhiteList.clear();
  s_ForceUpdateUrl.clear();
  s_GM = false;
  s_BaseZipServer.clear();
  s_ZipServer.clear();
  s_ZipLocalVersion = 0;
  s_ZipServerVersion = 0;
  s_GameIONum = 0;
}
