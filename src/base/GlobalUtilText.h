#pragma once
// Text and numbers as the start-up path writes and reads them, the same on every
// device and locale. `GlobalUtil` derives from this class, so game logic and the
// rest of the system call these as `GlobalUtil::StringBuilder(...)` and so on.
//
// - Text is built with `StringBuilder(args...)`. Arguments are written
//   without the process locale: integers in decimal, floats and doubles in
//   their shortest round-trip form with "." (0.15f -> "0.15", 1.0f -> "1",
//   1e20f -> "1E+20"), bools as "True"/"False", a null `const char*` as
//   nothing. `ToText(x)` gives the same text for one value; the `TryParse...`
//   helpers read numbers back the same way.
// - Everything here is for the frame-loop thread only; `StringBuilder` is
//   not re-entrant.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

enum class LanType { zh = 0, en = 1, tw = 2 };

class GlobalUtilText {
 public:
  static inline std::string sb;  // the one shared builder behind StringBuilder

  // ---- text ---------------------------------------------------------------
  template <class... Args>
  static std::string StringBuilder(const Args&... args) {
    sb.clear();
    (AppendText(sb, args), ...);
    return sb;
  }
  template <class T>
  static std::string ToText(const T& value) {
    std::string out;
    AppendText(out, value);
    return out;
  }
  static void AppendText(std::string& out, const std::string& v) { out += v; }
  static void AppendText(std::string& out, std::string_view v) { out += v; }
  static void AppendText(std::string& out, const char* v) {
    if (v) out += v;
  }
  static void AppendText(std::string& out, char v) { out += v; }
  static void AppendText(std::string& out, bool v) { out += v ? "True" : "False"; }
  static void AppendText(std::string& out, float v);
  static void AppendText(std::string& out, double v);
  static void AppendText(std::string& out, std::nullptr_t) { (void)out; }
  static void AppendText(std::string& out, LanType v);
  template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> &&
           !std::is_same_v<T, char>) static void AppendText(std::string& out, T v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
  }
  template <class T>
  static void AppendText(std::string& out, const std::optional<T>& v) {
    if (v) AppendText(out, *v);
  }
  // `fmt` with {0}, {1}, ... replaced by the text of the arguments; "{{" and
  // "}}" stand for braces. A placeholder without an argument stays as written.
  template <class... Args>
  static std::string Format(std::string_view fmt, const Args&... args) {
    std::vector<std::string> texts{ToText(args)...};
    return FormatTexts(fmt, texts);
  }
  static std::string FormatTexts(std::string_view fmt, const std::vector<std::string>& args);

  // Locale-independent reading of numbers: optional surrounding spaces, an
  // optional sign, "." as decimal point, no grouping. False on anything else.
  static bool TryParseInt(std::string_view text, int& out);
  static bool TryParseLong(std::string_view text, long long& out);
  static bool TryParseFloat(std::string_view text, float& out);
  static bool TryParseDouble(std::string_view text, double& out);
  static bool TryParseUInt(std::string_view text, uint32_t& out);
  static bool TryParseUShort(std::string_view text, uint16_t& out);
  static bool TryParseShort(std::string_view text, int16_t& out);
  static bool TryParseByte(std::string_view text, uint8_t& out);

  // url + "?=" + seconds since 1970-01-01 00:00, both in local time, so no cache answers.
  static std::string GetUri(const std::string& url);
};
