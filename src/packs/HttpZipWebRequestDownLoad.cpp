#include "packs/HttpZipWebRequestDownLoad.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/GlobalUtil.h"
#include "base/UpdateCode.h"
#include "engine/core/log.h"
#include "engine/io/files.h"

HttpZipWebRequestDownLoad::HttpZipWebRequestDownLoad()
    : PackDownLoad({UpdateCode::ZIP_LOAD_ERROR, UpdateCode::ZIP_WRITE_ERROR, /*waitsPerRead=*/2,
                    "HttpZipWebRequestDownLoad", nullptr},
                   "TempZabFile") {}

std::string HttpZipWebRequestDownLoad::TempFilePath() const {
  return GlobalUtil::StringBuilder(LocalResRoot(), "/", mTempFileName);
}

namespace {

constexpr const char* kTempPackPrefix = "Qel_TempZipAB";
constexpr const char* kTempPackSuffix = ".zab";

// True for the name of a temporary pack of any version: the prefix, decimal digits, ".zab".
bool IsTempPackName(const std::string& name) {
  const size_t prefix = std::char_traits<char>::length(kTempPackPrefix);
  const size_t suffix = std::char_traits<char>::length(kTempPackSuffix);
  if (name.size() <= prefix + suffix || name.compare(0, prefix, kTempPackPrefix) != 0 ||
      name.compare(name.size() - suffix, suffix, kTempPackSuffix) != 0)
    return false;
  return std::all_of(name.begin() + long(prefix), name.end() - long(suffix),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// A partial pack of a version the server no longer names would otherwise stay for good:
// only the pack being fetched is ever resumed, released or deleted.
void RemoveOtherTempPacks(const std::string& folder, const std::string& keep) {
  std::vector<engine::Files::Entry> entries;
  if (!engine::Files::listEntries(folder, entries)) return;
  for (const auto& e : entries) {
    const std::string name = e.path.substr(folder.size() + 1);
    if (name == keep || !IsTempPackName(name)) continue;
    // Freeing a large pack's blocks takes longer than a frame; a link goes itself.
    if (e.kind == engine::Files::EntryKind::File && engine::Files::removeInBackground(e.path))
      continue;
    if (auto s = engine::Files::removeAll(e.path); !s && s.error != engine::FileError::NotFound)
      engine::Log::error("HttpZipWebRequestDownLoad: " + s.message);
  }
}

}  // namespace

void HttpZipWebRequestDownLoad::StartLoad(const std::string& url, int version) {
  const std::string leaf = GlobalUtil::StringBuilder(kTempPackPrefix, version, kTempPackSuffix);
  mTempFileName = mTempFileDirectory + "/" + leaf;
  mTempSeekIndex = 0;
  // A link in place of the temporary pack or its folder is no download of ours: it goes.
  engine::Files::removeLinksBelow(LocalResRoot(), mTempFileName);
  RemoveOtherTempPacks(LocalResRoot() + "/" + mTempFileDirectory, leaf);
  const std::string path = TempFilePath();
  if (engine::Files::fileExists(path))
    mTempSeekIndex = std::max<int64_t>(0, engine::Files::length(path));
  StartTransfer(url, version);
}

engine::FileStatus HttpZipWebRequestDownLoad::OpenTarget(bool fresh) {
  if (auto s = engine::Files::createFolders(LocalResRoot() + "/" + mTempFileDirectory); !s)
    return s;
  if (auto s =
          mFileStream.openBelow(LocalResRoot(), mTempFileName,
                                fresh ? engine::FileMode::Truncate : engine::FileMode::ReadWrite);
      !s)
    return s;
  if (mTempSeekIndex > 0) return mFileStream.seek(mTempSeekIndex);
  return {};
}

void HttpZipWebRequestDownLoad::onDestroy() {
  PackDownLoad::onDestroy();
  mTempSeekIndex = -1;
}
