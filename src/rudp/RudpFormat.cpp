/*
 * Turns numbers into short text by rounding first and then editing the digits as a string.
 */
#include "RudpFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

std::string rudpSignificant(double value, int digits) {
  if (value == 0 || !std::isfinite(value)) return "0";
  int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(value))));
  int decimals = std::max(0, digits - 1 - magnitude);
  double step = std::pow(10.0, magnitude - digits + 1);
  // With no decimals left, 1234 at two digits has step 100 and becomes 1200.
  if (decimals == 0) value = std::round(value / step) * step;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string s = buffer;
  // Zeros go only after a decimal point; otherwise 1200 would shrink to 12.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s;
}

std::string rudpShort(double value) {
  return rudpSignificant(value, 2);
}

std::string rudpGrouped(double value) {
  auto n = std::llround(value);
  std::string digits = std::to_string(n < 0 ? -n : n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // In 63700 the comma falls at i = 2, where three digits remain.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}
