/*
 * Turns numbers and languages into text, reads numbers back and fills numbered placeholders. The
 * float and double forms of AppendText share appendGeneral and differ only in precision; the
 * TryParse methods share parseNumber, where the target type sets the accepted range. GetUri relies
 * on AppendText to write its time value. Nothing is kept between calls.
 */
#include "base/GlobalUtilText.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <system_error>

#include "base/TextUtil.h"

namespace {

// Shortest round-trip digits of `v`, laid out as the invariant culture's
// general format does: fixed notation unless the decimal exponent is below -4
// or the integer part would need more than `precision` (and more than the
// significant) digits; then d.dddE+XX.
template <class F>
void appendGeneral(std::string& out, F v, int precision) {
  // Dealt with first, because the code below relies on finding digits and an exponent.
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-Infinity" : "Infinity";
    return;
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view s(buf, r.ptr - buf);
  bool negative = !s.empty() && s.front() == '-';
  if (negative) s.remove_prefix(1);
  size_t e = s.find('e');
  std::string digits;
  for (char c : s.substr(0, e))
    if (c != '.') digits += c;
  int exponent = 0;
  // from_chars refuses a plus sign, so the one in "e+03" is stepped over.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  if (negative) out += '-';
  // 1234.5 arrives as 1.2345e+03: digits 12345, exponent 3, scale 4, so the point goes after the
  // fourth digit.
  int scale = exponent + 1;  // digits before the decimal point
  int limit = std::max(static_cast<int>(digits.size()), precision);
  // As floats with precision 7, 10000000 has one digit and scale 8, giving 1E+07, while 16777216
  // has eight digits, which raises the limit to 8 and keeps it whole. 0.0001 has scale -3 and
  // stays fixed; 0.00001 becomes 1E-05.
  if (scale > limit || scale < -3) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'E';
    out += exponent < 0 ? '-' : '+';
    int a = std::abs(exponent);
    if (a < 10) out += '0';
    out += std::to_string(a);
    return;
  }
  if (scale <= 0) {
    // 0.05 has scale -1, so one zero goes between the point and the 5.
    out += "0.";
    out.append(static_cast<size_t>(-scale), '0');
    out += digits;
    return;
  }
  if (static_cast<size_t>(scale) >= digits.size()) {
    out += digits;
    out.append(scale - digits.size(), '0');
    return;
  }
  out.append(digits, 0, scale);
  out += '.';
  out.append(digits, scale);
}

template <class T>
bool parseNumber(std::string_view text, T& out) {
  std::string_view t = TextUtil::Trim(text);
  if (!t.empty() && t.front() == '+') {
    t.remove_prefix(1);
    // With the plus gone, from_chars would read "+-5" as -5.
    if (!t.empty() && t.front() == '-') return false;
  }
  if (t.empty()) return false;
  T v{};
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole text must be used up, so "12a" fails, as does a value outside T's range. out is
  // written only after this check, so the caller's value survives a failure.
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
  out = v;
  return true;
}

}  // namespace

void GlobalUtilText::AppendText(std::string& out, float v) {
  appendGeneral(out, v, 7);
}
void GlobalUtilText::AppendText(std::string& out, double v) {
  appendGeneral(out, v, 15);
}

void GlobalUtilText::AppendText(std::string& out, LanType v) {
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
  AppendText(out, static_cast<int>(v));
}

std::string GlobalUtilText::FormatTexts(std::string_view fmt,
                                        const std::vector<std::string>& args) {
  std::string out;
  out.reserve(fmt.size());
  for (size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    // Doubled braces are tested before placeholders, so "{{0}}" comes out as "{0}".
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
        if (!inner.empty() && r.ec == std::errc() && r.ptr == inner.data() + inner.size() &&
            index < args.size()) {
          // The argument is appended without being scanned, so braces inside it stay as they are.
          // A placeholder that fails the test above is copied as written: "{0} of {5}" with the
          // one argument "3" gives "3 of {5}".
          out += args[index];
          i = close;
          continue;
        }
      }
    }
    out += c;
  }
  return out;
}

bool GlobalUtilText::TryParseInt(std::string_view text, int& out) {
  return parseNumber(text, out);
}
bool GlobalUtilText::TryParseLong(std::string_view text, long long& out) {
  return parseNumber(text, out);
}
bool GlobalUtilText::TryParseFloat(std::string_view text, float& out) {
  return parseNumber(text, out);
}
bool GlobalUtilText::TryParseDouble(std::string_view text, double& out) {
  return parseNumber(text, out);
}
bool GlobalUtilText::TryParseUInt(std::string_view text, uint32_t& out) {
  return parseNumber(text, out);
}
bool GlobalUtilText::TryParseUShort(std::string_view text, uint16_t& out) {
  return parseNumber(text, out);
}
bool GlobalUtilText::TryParseShort(std::string_view text, int16_t& out) {
  return parseNumber(text, out);
}
bool GlobalUtilText::TryParseByte(std::string_view text, uint8_t& out) {
  return parseNumber(text, out);
}

std::string GlobalUtilText::GetUri(const std::string& url) {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  // Seconds between two local readings of the calendar: the UTC count shifted by the zone offset.
  long long ticks =
      duration_cast<duration<long long, std::ratio<1, 10000000>>>(now.time_since_epoch()).count() +
      static_cast<long long>(local.tm_gmtoff) * 10000000LL;
  double seconds = static_cast<double>(ticks) / 10000000.0;
  std::string out = url;
  out += "?=";
  // Present-day counts have ten digits before the point, under the limit of 15, so the number
  // comes out without an exponent.
  AppendText(out, seconds);
  return out;
}
