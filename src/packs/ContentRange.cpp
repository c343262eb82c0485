/*
 * Reads the header by eating it from the front: TakeNumber and TakeChar shorten the view they are
 * given only when they succeed, so the calls in Parse must follow the order of the header's parts.
 * AnswersRangeFrom then compares the parsed range with the request.
 */
#include "packs/ContentRange.h"

#include <cctype>
#include <limits>

#include "base/TextUtil.h"

namespace {

// Digits at the front of `s`, consumed; empty when there are none or they overflow.
std::optional<int64_t> TakeNumber(std::string_view& s) {
  size_t i = 0;
  int64_t n = 0;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    const int digit = s[i] - '0';
    // Tested before multiplying, as signed overflow is undefined. At n = 922337203685477580 a 7
    // still fits, while an 8 is refused.
    if (n > (kMax - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
    ++i;
  }
  if (i == 0) return std::nullopt;
  s.remove_prefix(i);
  return n;
}

bool TakeChar(std::string_view& s, char c) {
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

}  // namespace

std::optional<ContentRange> ContentRange::Parse(std::string_view s) {
  constexpr std::string_view kUnit = "bytes";
  // substr clamps to the text's length, so a short or empty value simply fails to match.
  if (!TextUtil::EqualsNoCase(s.substr(0, kUnit.size()), kUnit)) return std::nullopt;
  s.remove_prefix(kUnit.size());
  if (!TakeChar(s, ' ')) return std::nullopt;
  ContentRange range;
  auto first = TakeNumber(s);
  if (!first || !TakeChar(s, '-')) return std::nullopt;
  auto last = TakeNumber(s);
  if (!last || !TakeChar(s, '/')) return std::nullopt;
  range.first = *first;
  range.last = *last;
  if (TakeChar(s, '*')) {
    range.total = -1;
  } else {
    auto total = TakeNumber(s);
    if (!total) return std::nullopt;
    range.total = *total;
  }
  if (!s.empty() || range.first > range.last) return std::nullopt;
  if (range.total >= 0 && range.last >= range.total) return std::nullopt;
  return range;
}

bool ContentRange::AnswersRangeFrom(const std::optional<std::string>& header, int64_t from,
                                    int64_t replyLength) {
  if (!header) return false;
  auto range = Parse(*header);
  if (!range || range->first != from) return false;
  if (range->total >= 0 && range->last != range->total - 1) return false;
  // For "bytes 100-199/200" a length of 100 fits, as 99 equals 99.
  return replyLength < 0 || replyLength - 1 == range->last - range->first;
}
