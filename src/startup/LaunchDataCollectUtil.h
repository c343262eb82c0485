#pragma once
// The launch analytics event (number 3001), sent through the SDK when the
// update controller starts.
#include <string>

class LaunchDataCollectUtil {
 public:
  // The display name the event travels with.
  static constexpr const char* kEventName3001 = "游戏启动";

  static void PimEvent3001();
  // The event's data: a one-line JSON object, keys in their fixed order, with
  // the display name as plain UTF-8 rather than \u escapes.
  static std::string EventData3001();
  // Turns the serialiser's \uXXXX escapes (surrogate pairs included) back into
  // UTF-8 characters. Escapes that keep the JSON well-formed (quote,
  // backslash, control characters) stay as they are.
  static std::string UnescapeUnicode(const std::string& json);
};
