// The test message's layout, its pattern, and how the summary writes numbers.
#include <gtest/gtest.h>

#include "rudp/RudpFormat.h"
#include "rudp/RudpMessage.h"

// The header is 16 bytes, little-endian: 4 of sequence number, 8 of send time, 4 of payload
// length. Here the length is 1000 - 16 = 984, or 0x3d8, stored as d8 03 00 00. The expected string
// needs its explicit size because it contains zero bytes.
TEST(RudpMessage, LayoutAndPatternRoundTrip) {
  std::string bytes = RudpMessage::generate(0x01020304, 0x1122334455667788ull, 1000);
  ASSERT_EQ(bytes.size(), 1000u);
  EXPECT_EQ(bytes.substr(0, 16), std::string("\x04\x03\x02\x01\x88\x77\x66\x55\x44\x33\x22\x11"
                                             "\xd8\x03\x00\x00",
                                             16));
  RudpMessage m;
  std::string why;
  ASSERT_TRUE(RudpMessage::decode(bytes, m, why)) << why;
  EXPECT_EQ(m.sequence, 0x01020304u);
  EXPECT_EQ(m.sendTimeNs, 0x1122334455667788ull);
  EXPECT_EQ(m.payload.size(), 984u);
  EXPECT_TRUE(m.hasPattern(why)) << why;
  for (size_t i = 0; i < m.payload.size(); ++i)
    ASSERT_EQ(static_cast<uint8_t>(m.payload[i]), RudpMessage::patternByte(0x01020304, i)) << i;

  // Any window of the pattern, across the 256-byte blocks, is the same as byte by byte.
  for (auto [from, n] : {std::pair<size_t, size_t>{0, 1}, {255, 2}, {250, 600}, {4096, 300}}) {
    // The window {250, 600} covers bytes 250 to 849 and so crosses the block edges at 256, 512 and
    // 768, while {4096, 300} starts exactly on one.
    std::vector<uint8_t> fast(n);
    RudpMessage::fillPattern(77, from, fast.data(), n);
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(fast[i], RudpMessage::patternByte(77, from + i));
  }
  // Another message's payload does not pass.
  RudpMessage other;
  std::string otherBytes = RudpMessage::generate(5, 0, 300);
  ASSERT_TRUE(RudpMessage::decode(otherBytes, other, why));
  // Relabelling after the decode keeps the length right, so only the pattern, which depends on the
  // sequence number, can fail.
  other.sequence = 6;
  EXPECT_FALSE(other.hasPattern(why));
}

TEST(RudpMessage, DecodeRefusesShortAndMislabelledMessages) {
  RudpMessage m;
  std::string why;
  EXPECT_FALSE(RudpMessage::decode("abc", m, why));
  EXPECT_EQ(why, "only 3 bytes, shorter than the header");
  std::string bytes = RudpMessage::generate(9, 0, 100);
  // The length field says 100 - 16 = 84 and the cut leaves 83. The sequence number is filled in
  // even though decode fails, so a caller can name the damaged message.
  EXPECT_FALSE(RudpMessage::decode(std::string_view(bytes).substr(0, 99), m, why));
  EXPECT_EQ(m.sequence, 9u);
  EXPECT_EQ(why, "length field 84 but 83 payload bytes");
  // Decode checks the layout only: a payload without the pattern passes, and hasPattern is a
  // separate step.
  std::string typed = RudpMessage::encode(2, 5, "hello");
  ASSERT_TRUE(RudpMessage::decode(typed, m, why));
  EXPECT_EQ(m.payload, "hello");
}

// Rounding can add a digit: 9.96 to two digits is "10", not "10.0". Digits beyond the precision
// before the point become zeros, as in 63712 to "63700".
TEST(RudpFormat, SummaryNumbers) {
  struct Case {
    double value;
    int digits;
    const char* text;
  } cases[] = {{0.974, 2, "0.97"}, {1.83, 2, "1.8"},   {24.4, 2, "24"},     {0.0474, 2, "0.047"},
               {9.96, 2, "10"},    {65.27, 3, "65.3"}, {63712, 3, "63700"}, {0, 2, "0"}};
  for (const auto& c : cases) EXPECT_EQ(rudpSignificant(c.value, c.digits), c.text) << c.value;
  EXPECT_EQ(rudpGrouped(63700), "63,700");
  EXPECT_EQ(rudpGrouped(999), "999");
  EXPECT_EQ(rudpGrouped(1234567), "1,234,567");
}
