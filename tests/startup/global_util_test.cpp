/*
 * Checks GlobalUtil's static helpers: text building and parsing, the choice of zip servers, the
 * start-up strings, and facts about the device. The helpers take no engine as a parameter, so a
 * test of device facts first builds an engine with the profile it wants, and the helper reads from
 * that one. GlobalUtil keeps its state in statics, so the fixture resets it before and after each
 * test. Two tests also swap the process locale and must put it back before they end.
 */
#include <gtest/gtest.h>

#include <locale>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/io/files.h"
#include "engine/core/game_object.h"
#include "base/GlobalUtil.h"

namespace {

class GlobalUtilTest : public testing::Test {
 protected:
  void SetUp() override { GlobalUtil::ResetForTests(); }
  void TearDown() override { GlobalUtil::ResetForTests(); }
};

// A process locale that writes "," as decimal point and groups thousands.
struct CommaPunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // The string holds the character of value 3, not the digit "3": groups of three digits, so a
  // stream would write 1234567 as 1.234.567.
  std::string do_grouping() const override { return "\3"; }
};

}  // namespace

TEST_F(GlobalUtilTest, StringBuilderWritesInvariantText) {
  // The new locale owns the facet and deletes it, so nothing is freed here. The call returns the
  // old global locale, which is kept for the restore.
  std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
  struct Case {
    std::string got, expected;
  };
  // A null pointer typed as a C string; like the bare nullptr in the same row, it must add nothing
  // to the text.
  const char* nothing = nullptr;
  // The texts are built here, while the comma locale is active. Floats go over to an exponent at
  // 1e7 and doubles at 1e15, and small values below 0.0001; the exponent has a sign and at least
  // two digits, so 0.00001f gives "1E-05". Arguments are joined without a separator: -42, 7 and
  // 18446744073709551615 run together.
  const Case cases[] = {
      {GlobalUtil::StringBuilder(0.15f), "0.15"},
      {GlobalUtil::StringBuilder(1.0f), "1"},
      {GlobalUtil::StringBuilder(-2.5f), "-2.5"},
      {GlobalUtil::StringBuilder(59.87f), "59.87"},
      {GlobalUtil::StringBuilder(1e20f), "1E+20"},
      {GlobalUtil::StringBuilder(1e7f), "1E+07"},
      {GlobalUtil::StringBuilder(1234567.0f), "1234567"},
      {GlobalUtil::StringBuilder(0.0001f), "0.0001"},
      {GlobalUtil::StringBuilder(0.00001f), "1E-05"},
      {GlobalUtil::StringBuilder(0.1), "0.1"},
      {GlobalUtil::StringBuilder(1766500000.1234567), "1766500000.1234567"},
      {GlobalUtil::StringBuilder(1e15), "1E+15"},
      {GlobalUtil::StringBuilder(123456789012345.0), "123456789012345"},
      {GlobalUtil::StringBuilder(1234567), "1234567"},
      {GlobalUtil::StringBuilder(-42L, 7u,
                                 static_cast<unsigned long long>(18446744073709551615ull)),
       "-42718446744073709551615"},
      {GlobalUtil::StringBuilder(true, false), "TrueFalse"},
      {GlobalUtil::StringBuilder("a", nothing, std::string("b"), 'c', nullptr), "abc"},
      {GlobalUtil::StringBuilder(LanType::tw), "tw"},
      {GlobalUtil::StringBuilder(), ""},
  };
  // Restored before the comparisons, so failure messages are printed under the usual locale.
  std::locale::global(previous);
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST_F(GlobalUtilTest, StringBuilderCallsAreIndependent) {
  std::string first = GlobalUtil::StringBuilder("first", 1);
  std::string second = GlobalUtil::StringBuilder("second");
  EXPECT_EQ(first, "first1");
  EXPECT_EQ(second, "second");
  // The shared buffer holds the last call's text only, so a result that is needed later must be
  // kept as a copy, as first is.
  EXPECT_EQ(GlobalUtil::sb, "second");
}

TEST_F(GlobalUtilTest, FormatReplacesNumberedPlaceholders) {
  EXPECT_EQ(GlobalUtil::Format("{0} of {1} MB", 1.5f, 20), "1.5 of 20 MB");
  EXPECT_EQ(GlobalUtil::Format("{1}{0}{1}", "a", "b"), "bab");
  // With one argument, {2} has no value and stays as written, as do {x} and the lone brace.
  // Doubled braces stand for single ones, so {{0}} becomes {0} and is not filled in.
  EXPECT_EQ(GlobalUtil::Format("{{0}} {2} {x} {", 1), "{0} {2} {x} {");
}

TEST_F(GlobalUtilTest, ParsesNumbersWithPointWhateverTheLocale) {
  std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
  float f = 0;
  double d = 0;
  int i = 0;
  EXPECT_TRUE(GlobalUtil::TryParseFloat(" 0.15 ", f));
  EXPECT_FLOAT_EQ(f, 0.15f);
  EXPECT_TRUE(GlobalUtil::TryParseDouble("-1e3", d));
  EXPECT_DOUBLE_EQ(d, -1000);
  EXPECT_TRUE(GlobalUtil::TryParseInt("+17", i));
  EXPECT_EQ(i, 17);
  // The comma locale would read "0,15" as a fraction and "1.000" as one thousand; both must be
  // refused. 99999999999 is above the int maximum of 2147483647 and is refused instead of wrapped.
  EXPECT_FALSE(GlobalUtil::TryParseFloat("0,15", f));
  EXPECT_FALSE(GlobalUtil::TryParseInt("1.000", i));
  EXPECT_FALSE(GlobalUtil::TryParseInt("", i));
  EXPECT_FALSE(GlobalUtil::TryParseInt("99999999999", i));
  EXPECT_EQ(i, 17);  // a failed parse leaves the target alone
  // The checks above are all EXPECTs, so this line is reached even when one fails. An ASSERT would
  // return early and leave the comma locale to later tests.
  std::locale::global(previous);
}

TEST_F(GlobalUtilTest, GetUriAppendsSecondsWithFraction) {
  const std::string base = "http://h/1.0/Config.json";
  std::string uri = GlobalUtil::GetUri(base);
  // rfind with start position 0 can match only at the very beginning, so this is a prefix test.
  ASSERT_EQ(uri.rfind(base + "?=", 0), 0u) << uri;
  std::string seconds = uri.substr(base.size() + 2);
  size_t point = seconds.find('.');
  // Without a point the position is npos, and substr then takes the whole text.
  std::string whole = seconds.substr(0, point);
  // Seconds since 1970 are around 1.7e9 and beyond: ten digits or more, never an exponent.
  EXPECT_GE(whole.size(), 10u) << uri;
  EXPECT_EQ(whole.find_first_not_of("0123456789"), std::string::npos) << uri;
  // The fraction is optional, since a time that falls on a whole second is written without a
  // point.
  if (point != std::string::npos) {
    std::string fraction = seconds.substr(point + 1);
    EXPECT_FALSE(fraction.empty()) << uri;
    EXPECT_EQ(fraction.find_first_not_of("0123456789"), std::string::npos) << uri;
  }
  double parsed = 0;
  EXPECT_TRUE(GlobalUtil::TryParseDouble(seconds, parsed));
}

TEST_F(GlobalUtilTest, GetZipServerPicksGreatestKeyNotAboveLocal) {
  GlobalUtil::SetZipServer({
      {{100, "a100"}, {200, "a200"}, {300, "a300"}},
      {{300, "b300"}, {100, "b100"}},
      {},
  });
  struct Case {
    int local;
    std::vector<std::string> expected;
  };
  // One result per server list, in list order. For 250 the first list has 100 and 200 not above it
  // and gives "a200"; the second has only 100 and gives "b100". When every key is above the local
  // number, as for 50, the smallest key is used. An empty list still takes its place, as an empty
  // string. The second list is written in descending order to show that order does not matter.
  const Case cases[] = {
      {250, {"a200", "b100", ""}}, {50, {"a100", "b100", ""}},      {300, {"a300", "b300", ""}},
      {100, {"a100", "b100", ""}}, {INT_MAX, {"a300", "b300", ""}}, {INT_MIN, {"a100", "b100", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(GlobalUtil::GetZipServer(c.local), c.expected) << c.local;
}

TEST_F(GlobalUtilTest, GetZipServerWithoutServersIsEmpty) {
  EXPECT_TRUE(GlobalUtil::GetZipServer(5).empty());
}

TEST_F(GlobalUtilTest, SmallHelpers) {
  for (int n : {1, 2, 4, 1024, 1 << 30}) EXPECT_TRUE(GlobalUtil::IsPower2Num(n)) << n;
  // INT_MIN has a single bit set and 0 has none, so a bit test alone is not enough: the number
  // must also be positive.
  for (int n : {0, -2, 3, 6, 1023, INT_MIN}) EXPECT_FALSE(GlobalUtil::IsPower2Num(n)) << n;
  EXPECT_EQ(GlobalUtil::GetABNameByPath("a/b/c$bytes.ab"), "c$bytes.ab");
  EXPECT_EQ(GlobalUtil::GetABNameByPath("plain"), "plain");
  // The name is what follows the last slash, so a path that ends in one has an empty name.
  EXPECT_EQ(GlobalUtil::GetABNameByPath("dir/"), "");
}

TEST_F(GlobalUtilTest, InitStringsKeepFirstDefinitionAndFallBackToId) {
  GlobalUtil::AddInitString("UI_OK", "OK");
  GlobalUtil::AddInitString("UI_OK", "Later");
  EXPECT_EQ(GlobalUtil::GetInitString("UI_OK"), "OK");
  EXPECT_EQ(GlobalUtil::GetInitString("UI_Missing"), "UI_Missing");
  GlobalUtil::ClearInitString();
  EXPECT_EQ(GlobalUtil::GetInitString("UI_OK"), "UI_OK");
}

// This runs after the reset in SetUp, so the values must hold after ResetForTests too, not only at
// program start.
TEST_F(GlobalUtilTest, InitialValues) {
  EXPECT_EQ(GlobalUtil::GameFrameRate(), 30);
  EXPECT_EQ(GlobalUtil::Lantype(), LanType::zh);
  EXPECT_EQ(GlobalUtil::Max_Second_Disconnect, 5u);
  EXPECT_EQ(GlobalUtil::Reconnect_Num, 40u);
  EXPECT_FLOAT_EQ(GlobalUtil::Connect_Timeout, 6);
  EXPECT_EQ(GlobalUtil::GAME_ID, "5304");
  EXPECT_EQ(GlobalUtil::GAME_NAME, "Varnel");
  EXPECT_TRUE(GlobalUtil::ForceUpdateUrl().empty());
  EXPECT_TRUE(GlobalUtil::ZipServer().empty());
}

TEST_F(GlobalUtilTest, PrefsKeyIsIdentifierVersionKey) {
  engine::Engine e;
  e.application().setBundleIdentifier("p.q");
  e.application().setVersion("1.2");
  // The three parts are joined without separators. As the version is part of the key, a value
  // saved under one version is not found under the key of another.
  EXPECT_EQ(GlobalUtil::GetPrefsKey("x"), "p.q1.2x");
}

TEST_F(GlobalUtilTest, DeviceFactsComeFromTheProfile) {
  engine::EngineOptions o;
  o.device.processorFrequency = 2400;
  // The divisor is 1000, not 1024: 3500 gives 3.5, where 1024 would give about 3.42.
  o.device.systemMemorySize = 3500;
  o.device.reachability = engine::NetworkReachability::CarrierData;
  engine::Engine e(o);
  EXPECT_FLOAT_EQ(GlobalUtil::DeviceProcessorFrequency(), 2.4f);
  EXPECT_FLOAT_EQ(GlobalUtil::DeviceMemory(), 3.5f);
  EXPECT_FALSE(GlobalUtil::IsWifiConnect());
  // Changed on the running engine, so the answer must be read afresh on each call and not
  // remembered from the first.
  e.application().setInternetReachability(engine::NetworkReachability::LocalAreaNetwork);
  EXPECT_TRUE(GlobalUtil::IsWifiConnect());
  EXPECT_EQ(GlobalUtil::DeviceID(), o.device.deviceUniqueIdentifier);
}

TEST_F(GlobalUtilTest, ScreenWidthIsTheShortSideInEveryOrientation) {
  engine::EngineOptions o;
  o.device.screenWidth = 2340;
  o.device.screenHeight = 1080;
  o.device.orientation = engine::ScreenOrientation::LandscapeLeft;
  engine::Engine e(o);
  EXPECT_EQ(GlobalUtil::DeviceScreenWidth(), 1080);
  EXPECT_EQ(GlobalUtil::DeviceScreenHeight(), 2340);
  // The sides are swapped while the orientation stays LandscapeLeft. The same results must come
  // out, so they have to follow from comparing the two sides, not from the orientation.
  e.application().mutableDevice().screenWidth = 1080;
  e.application().mutableDevice().screenHeight = 2340;
  EXPECT_EQ(GlobalUtil::DeviceScreenWidth(), 1080);
  EXPECT_EQ(GlobalUtil::DeviceScreenHeight(), 2340);
}

TEST_F(GlobalUtilTest, GyroscopeRotationAppliesTheScreenRoll) {
  engine::EngineOptions o;
  o.device.gyroAttitude = {0, 0, 0, 1};
  struct Case {
    engine::ScreenOrientation orientation;
    float z, w;
  };
  // Sine and cosine of 45 degrees, half the quarter turn of the screen, as quaternions use half
  // angles. LandscapeLeft has s = -h and c = h, which gives (h, -h) for z and w.
  const float h = std::sqrt(0.5f);
  // b = (0, 0, -0, -1); b * q0 for q0 = (0, 0, s, c) is (0, 0, -s, -c).
  const Case cases[] = {
      {engine::ScreenOrientation::Portrait, 0, -1},
      {engine::ScreenOrientation::LandscapeLeft, h, -h},
      {engine::ScreenOrientation::LandscapeRight, -h, -h},
  };
  for (const auto& c : cases) {
    o.device.orientation = c.orientation;
    engine::Engine e(o);
    engine::Quaternion q = GlobalUtil::GetGyroscopeRotation();
    EXPECT_NEAR(q.x, 0, 1e-6);
    EXPECT_NEAR(q.y, 0, 1e-6);
    // A quaternion and its negative are the same rotation, yet the signs are compared too, so an
    // equivalent result with flipped signs would fail.
    EXPECT_NEAR(q.z, c.z, 1e-6);
    EXPECT_NEAR(q.w, c.w, 1e-6);
  }
}

TEST_F(GlobalUtilTest, PlatformFlagsFollowThePlatformKind) {
  struct Case {
    engine::PlatformKind kind;
    bool android, iphone, editor, standalone, mobile;
    DevicePlatformType type;
  };
  // Desktop and Editor share one DevicePlatformType, so only the editor and standalone flags tell
  // them apart. The editor counts as neither standalone nor mobile.
  const Case cases[] = {
      {engine::PlatformKind::Android, true, false, false, false, true,
       DevicePlatformType::PlatformType_Android},
      {engine::PlatformKind::IPhone, false, true, false, false, true,
       DevicePlatformType::PlatformType_iOS},
      {engine::PlatformKind::Desktop, false, false, false, true, false,
       DevicePlatformType::PlatformType_WinStandalone},
      {engine::PlatformKind::Editor, false, false, true, false, false,
       DevicePlatformType::PlatformType_WinStandalone},
  };
  for (const auto& c : cases) {
    engine::EngineOptions o;
    o.device.platform = c.kind;
    engine::Engine e(o);
    EXPECT_EQ(GlobalUtil::DeviceIsAndroid(), c.android);
    EXPECT_EQ(GlobalUtil::DeviceIsIphone(), c.iphone);
    EXPECT_EQ(GlobalUtil::DeviceIsEditor(), c.editor);
    EXPECT_EQ(GlobalUtil::DeviceIsStandalone(), c.standalone);
    EXPECT_EQ(GlobalUtil::DeviceIsMobile(), c.mobile);
    EXPECT_EQ(GlobalUtil::GetDevicePlatform(), c.type);
  }
}

TEST_F(GlobalUtilTest, VibrateAndCaptureReachThePlatform) {
  engine::Engine e;
  GlobalUtil::Vibrate();
  ASSERT_EQ(e.application().requests().size(), 1u);
  EXPECT_EQ(e.application().requests()[0].kind, "vibrate");
}

TEST_F(GlobalUtilTest, IsInViewNeedsAMainCameraAndAPointAheadOnScreen) {
  engine::Engine e;
  EXPECT_FALSE(GlobalUtil::IsInView({0, 0, 10}));  // no main camera
  auto* go = engine::GameObject::create("Camera");
  go->addComponent<engine::Camera>();
  EXPECT_FALSE(GlobalUtil::IsInView({0, 0, 10}));  // a camera, but not the main one
  go->setTag("MainCamera");
  go->transform()->setPosition({0, 0, -5});
  struct Case {
    engine::Vector3 pos;
    bool inView;
  };
  // The camera stands at z = -5 and looks along +z. Thus (0, 0, 10) is 15 ahead, (0, 0, -10) is 5
  // behind, and (100, 0, 1) is 6 ahead but 100 to the side. The camera's own position has depth 0,
  // which does not count as ahead.
  const Case cases[] = {
      {{0, 0, 10}, true},    // straight ahead
      {{0, 0, -10}, false},  // behind, though it projects into the view
      {{100, 0, 1}, false},  // far off to the side
      {{0, 0, -5}, false},   // the camera's own position
      {{0, 0.5f, 0}, true},  // near the centre, ahead
  };
  for (const auto& c : cases)
    EXPECT_EQ(GlobalUtil::IsInView(c.pos), c.inView) << c.pos.x << "," << c.pos.y << "," << c.pos.z;
}

TEST_F(GlobalUtilTest, CaptureScreenReplacesAnOlderFile) {
  engine::Engine e;
  std::string dir = std::string(KL_BINARY_DIR) + "/capture_" +
                    testing::UnitTest::GetInstance()->current_test_info()->name();
  // Clears what a run that stopped at an ASSERT left behind, as such a run never gets to the
  // removal at the end.
  engine::Files::removeAll(dir);
  ASSERT_TRUE(engine::Files::createFolders(dir));
  e.application().setPersistentDataPath(dir);
  ASSERT_TRUE(engine::Files::writeText(dir + "/shot.png", "old picture"));
  // The name is given without extension: the helper adds ".png", and the file lands in the
  // persistent data path.
  GlobalUtil::CaptureScreen("shot");
  ASSERT_FALSE(e.application().requests().empty());
  EXPECT_EQ(e.application().requests().back().kind, "screenshot");
  EXPECT_EQ(e.application().requests().back().argument, "shot.png");
  std::string text;
  ASSERT_TRUE(engine::Files::readText(dir + "/shot.png", text));
  EXPECT_NE(text, "old picture");
  engine::Files::removeAll(dir);
}

TEST_F(GlobalUtilTest, TryParseSmallIntegersRefuseWhatDoesNotFit) {
  uint32_t u = 7;
  uint16_t us = 7;
  int16_t s = 7;
  uint8_t b = 7;
  EXPECT_TRUE(GlobalUtil::TryParseUInt(" 4294967295 ", u));
  EXPECT_EQ(u, 4294967295u);
  EXPECT_FALSE(GlobalUtil::TryParseUInt("4294967296", u));
  // A negative number must be refused, not wrapped round to 4294967295.
  EXPECT_FALSE(GlobalUtil::TryParseUInt("-1", u));
  EXPECT_TRUE(GlobalUtil::TryParseUShort("+65535", us));
  EXPECT_EQ(us, 65535);
  EXPECT_FALSE(GlobalUtil::TryParseUShort("65536", us));
  EXPECT_TRUE(GlobalUtil::TryParseShort("-32768", s));
  EXPECT_EQ(s, -32768);
  EXPECT_FALSE(GlobalUtil::TryParseShort("32768", s));
  EXPECT_TRUE(GlobalUtil::TryParseByte("255", b));
  EXPECT_EQ(b, 255);
  EXPECT_FALSE(GlobalUtil::TryParseByte("300", b));
  EXPECT_FALSE(GlobalUtil::TryParseByte("1.0", b));
  // Both refused parses left the target alone. Cutting 300 down to eight bits would have stored
  // 44.
  EXPECT_EQ(b, 255);
}
