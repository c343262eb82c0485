#pragma once
// The device-local preferences store (ints, floats and strings by key).
#include <string>
#include <vector>

class PrefsUtil {
 public:
  static void SetInt(const std::string& key, int val);
  static int GetInt(const std::string& key, int defaultVal);
  static void SetFloat(const std::string& key, float val);
  static float GetFloat(const std::string& key, float defaultVal);
  static void SetString(const std::string& key, const std::string& val);
  static std::string GetString(const std::string& key, const std::string& defaultVal);
  // The stored text under `key` split at every `splitChar`, empty pieces kept.
  // False with `val` emptied when the key is missing or holds an empty text.
  static bool TryGetLocal(const std::string& key, std::vector<std::string>& val, char splitChar);
  // Writes pending changes to the device.
  static void Save();
};
