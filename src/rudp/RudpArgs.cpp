/*
 * Walks the argument list with one cursor. A take method that accepts its option moves the cursor
 * past what it used and returns true; otherwise the cursor stays, so the caller can try the next
 * name. The first bad value is kept in error_, which stops later value options in the same chain
 * and is what error() reports.
 */
#include "RudpArgs.h"

#include <charconv>
#include <cmath>

bool rudpParseNumber(const std::string& text, double& out) {
  if (text.empty()) return false;
  // Text such as "5x" still writes 5 to the result before the false return, and "inf" parses,
  // hence the finite check.
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && p == text.data() + text.size() && std::isfinite(out);
}

RudpArgs::RudpArgs(int argc, char** argv) : args_(argv + 1, argv + argc) {}

// Only looks: callers advance by 2 once the value has passed their own check.
bool RudpArgs::value(const char* name, std::string& out) {
  if (!more() || args_[at_] != name || !error_.empty()) return false;
  if (at_ + 1 >= args_.size()) {
    error_ = std::string(name) + " needs a value";
    return false;
  }
  out = args_[at_ + 1];
  return true;
}

bool RudpArgs::take(const char* name, std::string& out) {
  if (!value(name, out)) return false;
  at_ += 2;
  return true;
}

bool RudpArgs::takeFlag(const char* name, bool& out) {
  if (!more() || args_[at_] != name) return false;
  out = true;
  ++at_;
  return true;
}

bool RudpArgs::takeInt(const char* name, int& out, int min, int max) {
  std::string text;
  if (!value(name, text)) return false;
  double v = 0;
  // Parsing as a double lets "1e3" through as 1000, while "2.5" fails the floor test.
  if (!rudpParseNumber(text, v) || v != std::floor(v) || v < min || v > max) {
    error_ = std::string(name) + " takes a whole number " + std::to_string(min) + "-" +
             std::to_string(max) + ", not \"" + text + "\"";
    return false;
  }
  out = static_cast<int>(v);
  at_ += 2;
  return true;
}

bool RudpArgs::takeSeconds(const char* name, double& out) {
  std::string text;
  if (!value(name, text)) return false;
  double v = 0;
  if (!rudpParseNumber(text, v) || v <= 0 || v > 1e6) {
    error_ = std::string(name) + " takes seconds, more than 0, not \"" + text + "\"";
    return false;
  }
  out = v;
  at_ += 2;
  return true;
}

bool RudpArgs::takeRate(const char* name, double& out) {
  std::string text;
  if (!value(name, text)) return false;
  double v = 0;
  if (!rudpParseNumber(text, v) || v < 0 || v > 1) {
    error_ = std::string(name) + " takes a rate 0-1, not \"" + text + "\"";
    return false;
  }
  out = v;
  at_ += 2;
  return true;
}

std::string RudpArgs::error() const {
  if (!error_.empty()) return error_;
  return more() ? "unknown option " + args_[at_] : "";
}
