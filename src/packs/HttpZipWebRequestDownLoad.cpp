#include "packs/HttpZipWebRequestDownLoad.h"

#include <algorithm>

#include "base/GlobalUtil.h"
#include "base/UpdateCode.h"

HttpZipWebRequestDownLoad::HttpZipWebRequestDownLoad()
    : PackDownLoad({UpdateCode::ZIP_LOAD_ERROR, UpdateCode::ZIP_WRITE_ERROR, /*waitsPerRead=*/2,
                    "HttpZipWebRequestDownLoad", nullptr},
                   "TempZabFile") {}

std::string HttpZipWebRequestDownLoad::TempFilePath() const {
  return GlobalUtil::StringBuilder(LocalResRoot(), "/", mTempFileName);
}

void HttpZipWebRequestDownLoad::StartLoad(const std::string& url, int version) {
  mTempFileName = GlobalUtil::StringBuilder(mTempFileDirectory, "/Qel_TempZipAB", version, ".zab");
  mTempSeekIndex = 0;
  // A link in place of the temporary pack or its folder is no download of ours: it goes.
  engine::Files::removeLinksBelow(LocalResRoot(), mTempFileName);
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
