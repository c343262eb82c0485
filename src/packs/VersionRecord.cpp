/*
 * Converts between the bar-separated text of a version record and its numbers, filling the
 * caller's output only once every check has passed.
 */
#include "packs/VersionRecord.h"

#include "base/GlobalUtil.h"
#include "base/TextUtil.h"

// Fields after the third are ignored, so "12|3400|56|x" gives 12, 3400 and 56. On failure `out`
// keeps its old value.
bool PackVersionRecord::Parse(const std::string& text, PackVersionRecord& out) {
  const auto fields = TextUtil::SplitBar(text);
  if (fields.size() < 3) return false;
  int version = 0, count = 0;
  long long size = 0;
  if (!GlobalUtil::TryParseInt(fields[0], version) || !GlobalUtil::TryParseLong(fields[1], size) ||
      !GlobalUtil::TryParseInt(fields[2], count))
    return false;
  if (version < 0 || size < 0 || count < 0) return false;
  out = {version, size, count};
  return true;
}

bool PackVersionRecord::ParseVersion(const std::string& text, int32_t& version) {
  int parsed = 0;
  if (!GlobalUtil::TryParseInt(TextUtil::SplitBar(text)[0], parsed) || parsed < 0) return false;
  version = parsed;
  return true;
}

std::string PackVersionRecord::Text() const {
  return GlobalUtil::StringBuilder(version, "|", size, "|", count);
}
