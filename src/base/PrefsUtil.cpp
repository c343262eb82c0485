#include "base/PrefsUtil.h"

#include "engine/io/prefs.h"

void PrefsUtil::SetInt(const std::string& key, int val) {
  engine::Prefs::setInt(key, val);
}
int PrefsUtil::GetInt(const std::string& key, int defaultVal) {
  return engine::Prefs::getInt(key, defaultVal);
}
void PrefsUtil::SetFloat(const std::string& key, float val) {
  engine::Prefs::setFloat(key, val);
}
float PrefsUtil::GetFloat(const std::string& key, float defaultVal) {
  return engine::Prefs::getFloat(key, defaultVal);
}
void PrefsUtil::SetString(const std::string& key, const std::string& val) {
  engine::Prefs::setString(key, val);
}
std::string PrefsUtil::GetString(const std::string& key, const std::string& defaultVal) {
  return engine::Prefs::getString(key, defaultVal);
}

bool PrefsUtil::TryGetLocal(const std::string& key, std::vector<std::string>& val, char splitChar) {
  val.clear();
  if (!engine::Prefs::hasKey(key)) return false;
  std::string text = engine::Prefs::getString(key, "");
  if (text.empty()) return false;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == splitChar) {
      val.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return true;
}

void PrefsUtil::Save() {
  engine::Prefs::save();
}
