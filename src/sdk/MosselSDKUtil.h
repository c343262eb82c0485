#pragma once
// Helpers of the SDK bridge: the library name, the map text the native side
// reads, the parser of listener messages and Base64.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A string that may be null: null travels to the native side as a null pointer.
using MosselSDKString = std::optional<std::string>;
// Maps handed to the SDK enumerate in insertion order; an empty map stands for a null one.
using MosselSDKMap = std::vector<std::pair<std::string, std::string>>;

class MosselSDKUtil {
 public:
  static constexpr const char* MOSSELSDK_PLATFORM = "MosselSDKProtocol";
  // The key of the entry that lists the entries' end positions.
  static constexpr const char* KEY_SPLIT = "<<<<keysplit>>>>";

  // "k=v&k2=v2"; when a value holds "&" or "=", one more entry "<<<<keysplit>>>>" lists the end
  // position of every entry in UTF-16 code units, joined with "|".
  static std::string dictionaryToString(const MosselSDKMap& maps);

  // {"what", "code", "msg"} of a listener message "what=..&code=..&msg=..". A null message gives
  // an empty map; a text without that form is reported on the standard output and gives the
  // default kind 1000.
  static std::map<std::string, std::string> stringToDictionary(const MosselSDKString& message);

  // Null or empty gives "". Decoding text that is not Base64 throws std::invalid_argument; decoded
  // bytes are read as UTF-8, so ill-formed sequences become U+FFFD.
  static std::string Base64Encode(const MosselSDKString& value);
  static std::string Base64Decode(const MosselSDKString& value);

  // A 32-bit decimal integer with optional sign and surrounding white space; throws
  // std::invalid_argument on other text and std::out_of_range when it does not fit.
  static int toInt32(const std::string& text);
};
