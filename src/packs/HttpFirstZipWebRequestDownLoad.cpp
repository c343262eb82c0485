#include "packs/HttpFirstZipWebRequestDownLoad.h"

#include "packs/FirstZipFormat.h"
#include "packs/FirstZipUpdater.h"
#include "base/LogUtil.h"
#include "base/PrefsUtil.h"
#include "base/UpdateCode.h"

HttpFirstZipWebRequestDownLoad::HttpFirstZipWebRequestDownLoad()
    : PackDownLoad({UpdateCode::FIRST_ZIP_LOAD_ERROR, UpdateCode::FIRST_ZIP_WRITE_ERROR,
                    /*waitsPerRead=*/1, "HttpFirstZipWebRequestDownLoad", "下载超时"},
                   FirstZipChunks::kFolder) {}

std::string HttpFirstZipWebRequestDownLoad::ChunkFolder() const {
  return LocalResRoot() + "/" + mTempFileDirectory;
}

std::string HttpFirstZipWebRequestDownLoad::ChunkPath(int index) const {
  return ChunkFolder() + "/" + FirstZipChunks::FileName(m_ServerVersion, index);
}

void HttpFirstZipWebRequestDownLoad::StartLoad(const std::string& url, int version) {
  m_ServerVersion = version;
  mTempFileIndex = 0;
  mTempFileSeekIndex = 0;
  mCDNSeekIndex = 0;

  const std::string folder = ChunkFolder();
  engine::Files::removeLinksBelow(LocalResRoot(), mTempFileDirectory);
  if (engine::Files::folderExists(folder)) {
    FirstZipChunks::RemoveOthers(folder, version);
    auto chunks = FirstZipChunks::Scan(folder, version);
    if (!FirstZipChunks::AreWhole(chunks)) {
      // With a chunk missing the rest is not the pack: fetch it from its first byte.
      LogUtil::LogError("first zip chunks with a gap; loading the pack again");
      FirstZipChunks::RemoveAll(folder, version);
      chunks.clear();
    }
    if (!chunks.empty()) mTempFileIndex = chunks.back().index;
    for (const auto& chunk : chunks) {
      mCDNSeekIndex += chunk.length;
      if (chunk.index == mTempFileIndex) mTempFileSeekIndex = chunk.length;
    }
  }
  mTempFilePath = ChunkPath(mTempFileIndex);

  // A new download invalidates any release progress of an earlier one; it must
  // reach the disk now, or a crash could pair old progress with new chunks.
  PrefsUtil::SetInt(FirstZipUpdater::kReleaseFileNumKey, 0);
  PrefsUtil::SetInt(FirstZipUpdater::kReleaseSeekIndexKey, 0);
  PrefsUtil::Save();

  StartTransfer(url, version);
}

void HttpFirstZipWebRequestDownLoad::DropHeld() {
  FirstZipChunks::RemoveAll(ChunkFolder(), m_ServerVersion);
  mCDNSeekIndex = 0;
  mTempFileIndex = 0;
  mTempFileSeekIndex = 0;
  mTempFilePath = ChunkPath(0);
}

engine::FileStatus HttpFirstZipWebRequestDownLoad::OpenChunk(int64_t at) {
  const std::string relative =
      mTempFileDirectory + "/" + FirstZipChunks::FileName(m_ServerVersion, mTempFileIndex);
  if (auto s = mFileStream.openBelow(LocalResRoot(), relative, engine::FileMode::ReadWrite); !s)
    return s;
  mInChunk = at;
  if (at > 0) return mFileStream.seek(at);
  return {};
}

engine::FileStatus HttpFirstZipWebRequestDownLoad::OpenTarget(bool) {
  if (auto s = engine::Files::createFolders(ChunkFolder()); !s) return s;
  return OpenChunk(mTempFileSeekIndex);
}

engine::FileStatus HttpFirstZipWebRequestDownLoad::AfterBlock(int64_t n, bool& reopened) {
  reopened = false;
  mInChunk += n;
  // The size is compared after the whole block, so a chunk can pass it by less than a block.
  if (mInChunk < mTempFileSize) return {};
  // A finished chunk is flushed like a finished download: only its last stretch is left,
  // the rest was pushed as it came.
  if (auto s = mFileStream.flush(); !s) return s;
  if (auto s = mFileStream.close(); !s) return s;
  ++mTempFileIndex;
  mTempFilePath = ChunkPath(mTempFileIndex);
  reopened = true;
  return OpenChunk(0);
}
