#include "packs/HttpFirstZipWebRequestDownLoad.h"

#include "engine/core/application.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "packs/ContentRange.h"
#include "packs/FirstZipFormat.h"
#include "packs/WriteBehind.h"
#include "startup/GlobalUtil.h"
#include "startup/LogUtil.h"
#include "startup/PrefsUtil.h"
#include "update/UpdateCode.h"

namespace {

// These two strings must stay equal to the key constants of FirstZipUpdater, or the reset in
// StartLoad would miss the saved release place.
constexpr const char* kReleaseFileNumKey = "QelTempFirstZipReleaseFileNum";
constexpr const char* kReleaseSeekIndexKey = "QelTempFirstZipReleaseSeekIndex";
constexpr const char* kTimeOutLine = "下载超时";

}  // namespace

std::string HttpFirstZipWebRequestDownLoad::ChunkFolder() const {
  return LocalRoot + "/Res" + engine::app().version() + "/" + mTempFileDirectory;
}

std::string HttpFirstZipWebRequestDownLoad::ChunkPath(int index) const {
  return ChunkFolder() + "/" + FirstZipChunks::FileName(m_ServerVersion, index);
}

void HttpFirstZipWebRequestDownLoad::StartLoad(const std::string& url, int version) {
  mWaitForEndOfFrame.emplace();
  m_ServerVersion = version;
  mUrl = url;
  mTempFileIndex = 0;
  mTempFileSeekIndex = 0;
  mCDNSeekIndex = 0;
  mReported = false;

  const std::string folder = ChunkFolder();
  // This runs before the folder is scanned, because the scan decides where the download resumes.
  engine::Files::removeLinksBelow(LocalRoot + "/Res" + engine::app().version(), mTempFileDirectory);
  if (engine::Files::folderExists(folder)) {
    FirstZipChunks::RemoveOthers(folder, version);
    auto chunks = FirstZipChunks::Scan(folder, version);
    if (!FirstZipChunks::AreWhole(chunks)) {
      // With a chunk missing the rest is not the pack: fetch it from its first byte.
      LogUtil::LogError("first zip chunks with a gap; loading the pack again");
      FirstZipChunks::RemoveAll(folder, version);
      chunks.clear();
    }
    // The last chunk of the list is the one to continue, and its own length is the write offset.
    // Chunks 0 and 1 of 1073741824 and 500 bytes give index 1, offset 500 in the file and
    // 1073742324 in the pack.
    if (!chunks.empty()) mTempFileIndex = chunks.back().index;
    for (const auto& chunk : chunks) {
      mCDNSeekIndex += chunk.length;
      if (chunk.index == mTempFileIndex) mTempFileSeekIndex = chunk.length;
    }
  }
  mTempFilePath = ChunkPath(mTempFileIndex);

  // A new download invalidates any release progress of an earlier one; it must
  // reach the disk now, or a crash could pair old progress with new chunks.
  PrefsUtil::SetInt(kReleaseFileNumKey, 0);
  PrefsUtil::SetInt(kReleaseSeekIndexKey, 0);
  PrefsUtil::Save();

  startCoroutine(IDownload(url));
}

// Must run before any chunk is opened, since it may delete the chunks and move the write position
// back to zero.
bool HttpFirstZipWebRequestDownLoad::AcceptReply() {
  long status = mRequest->statusCode();
  if (status == 408 || status > 206) {
    LogUtil::LogError("first zip load status:", status, " ", mUrl);
    return false;
  }
  if (status == 206) {
    auto range = mRequest->header("Content-Range");
    // A partial body is usable only if it begins where the chunks end; the check also covers a
    // fresh download, where that is byte 0.
    if (!ContentRange::AnswersRangeFrom(range, mCDNSeekIndex, mRequest->contentLength())) {
      LogUtil::LogError("first zip load range mismatch:", LogUtil::Excerpt(range.value_or("")), " ",
                        mUrl);
      return false;
    }
    return true;
  }
  if (mCDNSeekIndex > 0) {
    // The range was ignored and the body starts at the pack's first byte:
    // writing it after the chunks would corrupt the pack, so start over.
    FirstZipChunks::RemoveAll(ChunkFolder(), m_ServerVersion);
    mCDNSeekIndex = 0;
    mTempFileIndex = 0;
    mTempFileSeekIndex = 0;
    mTempFilePath = ChunkPath(0);
    if (mHttpWebRequestRestartCallback) mHttpWebRequestRestartCallback(mRequest->contentLength());
  }
  return true;
}

// Only the first open of a transfer passes true; a chunk begun during the transfer is written from
// byte 0.
bool HttpFirstZipWebRequestDownLoad::OpenCurrentChunk(bool atResumePoint) {
  const std::string relative =
      mTempFileDirectory + "/" + FirstZipChunks::FileName(m_ServerVersion, mTempFileIndex);
  if (auto s = mFileStream.openBelow(LocalRoot + "/Res" + engine::app().version(), relative,
                                     engine::FileMode::ReadWrite);
      !s) {
    LogUtil::LogError(s.message);
    return false;
  }
  int64_t at = atResumePoint ? mTempFileSeekIndex : 0;
  if (at > 0) {
    if (auto s = mFileStream.seek(at); !s) {
      LogUtil::LogError(s.message);
      return false;
    }
  }
  return true;
}

// The url is taken by value because the coroutine suspends before using it, when a string
// referenced from the caller could already be gone.
engine::Task HttpFirstZipWebRequestDownLoad::IDownload(std::string url) {
  co_await *mWaitForEndOfFrame;
  co_await *mWaitForEndOfFrame;

  // The kind of network at the start is remembered; the loop gives up as soon as it differs, and
  // the next StartLoad resumes from the chunks.
  mLastNetworkReachability = static_cast<int>(engine::app().internetReachability());
  mRequest = std::make_unique<engine::HttpRequest>(GlobalUtil::GetUri(url));
  if (RequestTimeOut > 0) mRequest->setTimeout(RequestTimeOut * 1000);
  mRequest->setReadTimeout(mReadTimeOutMs);
  // One read per frame: let a read take up to a whole buffer.
  mRequest->setBufferLimit(kBufferSize);
  mRequest->setRangeFrom(mCDNSeekIndex);
  if (mRequest->send() != engine::HttpError::None) {
    LogUtil::LogError("first zip load error:", mRequest->error(), " ", url);
    ErrorLoad();
    co_return;
  }
  if (!AcceptReply()) {
    ErrorLoad();
    co_return;
  }
  // For a partial reply this is the length of the rest, not of the pack: with 2,000,000 of
  // 5,000,000 bytes held it is 3,000,000. That is why received starts at 0 even on a resume.
  const int64_t replyLength = mRequest->contentLength();

  if (auto s = engine::Files::createFolders(ChunkFolder()); !s) {
    LogUtil::LogError(s.message);
    ErrorWrite();
    co_return;
  }
  if (!OpenCurrentChunk(true)) {
    ErrorWrite();
    co_return;
  }

  int64_t received = 0;
  // Unlike received, this includes the bytes an earlier attempt left in the file, since it decides
  // when the chunk is full.
  int64_t inChunk = mTempFileSeekIndex;
  std::vector<uint8_t> buffer(kBufferSize);
  int64_t emptyReads = 0;
  WriteBehind writeBehind;
  writeBehind.start(mFileStream.position());
  // Without a content length the body is read to its clean end.
  while (replyLength < 0 || received < replyLength) {
    if (static_cast<int>(engine::app().internetReachability()) != mLastNetworkReachability) {
      LogUtil::LogError(kTimeOutLine);
      ErrorLoad();
      co_return;
    }
    auto r = mRequest->read(buffer.data(), buffer.size());
    if (r.status == engine::HttpReadStatus::Data && r.bytes > 0) {
      emptyReads = 0;
      if (auto s = mFileStream.write(buffer.data(), r.bytes); !s) {
        LogUtil::LogError(s.message);
        LogUtil::LogError(kTimeOutLine);
        ErrorWrite();
        co_return;
      }
      writeBehind.wrote(mFileStream);
      received += static_cast<int64_t>(r.bytes);
      inChunk += static_cast<int64_t>(r.bytes);
      // A read is never split between chunks, so a chunk can exceed the limit by up to one buffer
      // less a byte: 1075789823 bytes with the default sizes. The resume point therefore sums real
      // lengths instead of multiplying the index by the chunk size.
      if (inChunk >= mTempFileSize) {
        // A finished chunk is flushed like a finished download: only its last stretch is
        // left, the rest was pushed as it came.
        auto closed = mFileStream.flush();
        if (closed) closed = mFileStream.close();
        ++mTempFileIndex;
        mTempFilePath = ChunkPath(mTempFileIndex);
        if (!closed || !OpenCurrentChunk(false)) {
          if (!closed) LogUtil::LogError(closed.message);
          LogUtil::LogError(kTimeOutLine);
          ErrorWrite();
          co_return;
        }
        inChunk = 0;
        writeBehind.start(0);
      }
      // The callback gets the bytes of this read, not a running total.
      if (mHttpWebRequestProgressCallback)
        mHttpWebRequestProgressCallback(static_cast<int>(r.bytes));
    } else if (r.status == engine::HttpReadStatus::End && replyLength < 0) {
      break;
    } else if (r.status == engine::HttpReadStatus::Timeout ||
               r.status == engine::HttpReadStatus::Data) {
      // Timeouts and reads of zero bytes count alike, and any data resets the count. The 121st in
      // a row ends the transfer, after about two minutes if each waits the default 1000 ms.
      if (++emptyReads >= kMaxEmptyReads) {
        LogUtil::LogError(kTimeOutLine);
        ErrorLoad();
        co_return;
      }
    } else {
      // Broken transfer, or a body that ended before its announced length.
      LogUtil::LogError("first zip read error:", mRequest->error(), " ", url);
      LogUtil::LogError(kTimeOutLine);
      ErrorLoad();
      co_return;
    }
    co_await *mWaitForEndOfFrame;
  }

  // Completion is reported only after flush and close have both succeeded, because the owner goes
  // on to read the chunks.
  if (auto s = mFileStream.flush(); !s) {
    LogUtil::LogError(s.message);
    ErrorWrite();
    co_return;
  }
  if (auto s = mFileStream.close(); !s) {
    LogUtil::LogError(s.message);
    ErrorWrite();
    co_return;
  }
  mRequest->close();
  mRequest.reset();
  mReported = true;
  if (mHttpWebRequestCompleteCallback) mHttpWebRequestCompleteCallback();
  co_await *mWaitForEndOfFrame;
  if (gameObject()) engine::destroy(gameObject());
}

// Can be called repeatedly: an error path runs it first and onDestroy again later. Flush and close
// results are ignored, as the transfer is already ending.
void HttpFirstZipWebRequestDownLoad::CloseAll(bool flush) {
  if (mFileStream.isOpen()) {
    if (flush) mFileStream.flush();
    mFileStream.close();
  }
  if (mRequest) {
    mRequest->abort();
    mRequest->close();
    mRequest.reset();
  }
}

void HttpFirstZipWebRequestDownLoad::ErrorLoad() {
  // The chunk is closed before the callback runs and is not deleted, so what has arrived counts
  // for the next attempt.
  CloseAll(true);
  if (!mReported) {
    mReported = true;
    if (mHttpWebRequestErrorCallback)
      mHttpWebRequestErrorCallback(UpdateCode::FIRST_ZIP_LOAD_ERROR);
  }
  Finish();
}

void HttpFirstZipWebRequestDownLoad::ErrorWrite() {
  CloseAll(true);
  if (!mReported) {
    mReported = true;
    if (mHttpWebWriteErrorCallback) mHttpWebWriteErrorCallback(UpdateCode::FIRST_ZIP_WRITE_ERROR);
  }
  Finish();
}

void HttpFirstZipWebRequestDownLoad::Finish() {
  if (gameObject()) engine::destroy(gameObject());
}

// Also covers an object destroyed in mid-transfer: the file and request are closed, and with the
// callbacks cleared nothing is reported.
void HttpFirstZipWebRequestDownLoad::onDestroy() {
  CloseAll(true);
  mHttpWebRequestErrorCallback = nullptr;
  mHttpWebRequestProgressCallback = nullptr;
  mHttpWebRequestCompleteCallback = nullptr;
  mHttpWebWriteErrorCallback = nullptr;
  mHttpWebRequestRestartCallback = nullptr;
}
