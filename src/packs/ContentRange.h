#pragma once
// The "Content-Range" header of a partial reply, read strictly: "bytes first-last/total"
// with decimal numbers (no sign, no blanks inside, nothing after), first <= last, and
// last < total; the unit is matched ignoring case and the total may be "*" (unknown).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct ContentRange {
  int64_t first = 0;
  int64_t last = 0;
  int64_t total = -1;  // -1: "*"

  // Empty when the value is not of that form or a number does not fit in 63 bits.
  static std::optional<ContentRange> Parse(std::string_view value);

  // Whether a reply with this header answers a request for the bytes from `from` to the
  // end: it starts at `from`, ends at the last byte of the resource, and its length
  // (`replyLength`, -1 when unknown) is the range's.
  static bool AnswersRangeFrom(const std::optional<std::string>& header, int64_t from,
                               int64_t replyLength);
};
