#include "packs/HttpZipWebRequestDownLoad.h"

#include <vector>

#include "engine/core/game_object.h"
#include "packs/ContentRange.h"
#include "packs/WriteBehind.h"
#include "startup/GlobalUtil.h"
#include "startup/LogUtil.h"
#include "update/UpdateCode.h"

std::string HttpZipWebRequestDownLoad::TempFilePath() const {
  return GlobalUtil::StringBuilder(LocalRoot, "/Res", engine::app().version(), "/", mTempFileName);
}

void HttpZipWebRequestDownLoad::StartLoad(const std::string& url, int version) {
  mWaitForEndOfFrame.emplace();
  m_ServerVersion = version;
  mUrl = url;
  mTempFileName = GlobalUtil::StringBuilder(mTempFileDirectory, "/Qel_TempZipAB", version, ".zab");
  mTempSeekIndex = 0;
  engine::Files::removeLinksBelow(LocalResRoot(), mTempFileName);
  std::string path = TempFilePath();
  if (engine::Files::fileExists(path))
    mTempSeekIndex = std::max<int64_t>(0, engine::Files::length(path));
  startCoroutine(IDownload(url));
}

engine::Task HttpZipWebRequestDownLoad::IDownload(std::string url) {
  co_await engine::WaitForEndOfFrame{};
  co_await engine::WaitForEndOfFrame{};
  mLastNetworkReachability = engine::app().internetReachability();

  mRequest = std::make_unique<engine::HttpRequest>(GlobalUtil::GetUri(url));
  if (RequestTimeOut > 0) mRequest->setTimeout(RequestTimeOut * 1000);
  if (mTempSeekIndex > 0) mRequest->setRangeFrom(mTempSeekIndex);
  mRequest->setReadTimeout(ReadTimeOutMs);
  mRequest->setBufferLimit(kBufferSize);
  if (mRequest->send() != engine::HttpError::None) {
    ErrorLoad("request failed: " + mRequest->error());
    co_return;
  }
  long status = mRequest->statusCode();
  if (status == 408 || status > 206) {
    ErrorLoad(GlobalUtil::StringBuilder("status ", status));
    co_return;
  }

  const int64_t replyLength = mRequest->contentLength();  // -1: read to the end of the body
  const auto range = mRequest->header("Content-Range");
  bool restart = false;
  if (mTempSeekIndex > 0) {
    if (status == 206) {
      // Bytes from anywhere else than the end of what we hold would corrupt the pack.
      if (!ContentRange::AnswersRangeFrom(range, mTempSeekIndex, replyLength)) {
        ErrorLoad("partial reply does not answer the range from " + std::to_string(mTempSeekIndex));
        co_return;
      }
    } else {
      // The range was ignored and the whole pack is coming: start the file over.
      restart = true;
      mTempSeekIndex = 0;
    }
  } else if (status == 206 && !ContentRange::AnswersRangeFrom(range, 0, replyLength)) {
    ErrorLoad("partial reply to a request without a range");
    co_return;
  }

  std::string folder = GlobalUtil::StringBuilder(LocalRoot, "/Res", engine::app().version(), "/",
                                                 mTempFileDirectory);
  if (auto s = engine::Files::createFolders(folder); !s) {
    ErrorWrite(s.message);
    co_return;
  }
  if (auto s =
          mFileStream.openBelow(LocalResRoot(), mTempFileName,
                                restart ? engine::FileMode::Truncate : engine::FileMode::ReadWrite);
      !s) {
    ErrorWrite(s.message);
    co_return;
  }
  if (mTempSeekIndex > 0) {
    if (auto s = mFileStream.seek(mTempSeekIndex); !s) {
      ErrorWrite(s.message);
      co_return;
    }
  }
  if (restart && mHttpWebRequestRestartCallback) mHttpWebRequestRestartCallback(replyLength);

  int64_t received = 0;
  std::vector<uint8_t> buffer(kBufferSize);
  int64_t emptyReads = 0;
  WriteBehind writeBehind;
  writeBehind.start(mFileStream.position());
  while (replyLength < 0 || received < replyLength) {
    if (engine::app().internetReachability() != mLastNetworkReachability) {
      ErrorLoad("network reachability changed");
      co_return;
    }
    engine::HttpReadResult r = mRequest->read(buffer.data(), buffer.size());
    if (r.status == engine::HttpReadStatus::Error || r.status == engine::HttpReadStatus::Aborted) {
      ErrorLoad("read failed: " + mRequest->error());
      co_return;
    }
    if (r.status == engine::HttpReadStatus::End) {
      // A body that ends early is a broken transfer, not a finished one.
      if (replyLength >= 0) {
        ErrorLoad("body ended early");
        co_return;
      }
      break;
    }
    if (r.bytes > 0) {
      emptyReads = 0;
      if (auto s = mFileStream.write(buffer.data(), r.bytes); !s) {
        ErrorWrite(s.message);
        co_return;
      }
      received += int64_t(r.bytes);
      if (mHttpWebRequestProgressCallback) mHttpWebRequestProgressCallback(int(r.bytes));
    } else if (++emptyReads > kMaxEmptyReads) {
      ErrorLoad("no data for too long");
      co_return;
    }
    co_await engine::WaitForEndOfFrame{};
    // The frame between two reads pushes what was written and takes in what has arrived,
    // so that a reading frame only copies and writes.
    writeBehind.wrote(mFileStream);
    mRequest->receive();
    co_await engine::WaitForEndOfFrame{};
  }

  // Data that never reached the storage device is not a finished download.
  if (auto s = mFileStream.flush(); !s) {
    ErrorWrite(s.message);
    co_return;
  }
  if (auto s = mFileStream.close(); !s) {
    ErrorWrite(s.message);
    co_return;
  }
  mRequest->close();
  mRequest.reset();
  mReported = true;
  if (mHttpWebRequestCompleteCallback) mHttpWebRequestCompleteCallback();
  co_await engine::WaitForEndOfFrame{};
  engine::destroy(gameObject());
}

std::string HttpZipWebRequestDownLoad::LocalResRoot() const {
  return GlobalUtil::StringBuilder(LocalRoot, "/Res", engine::app().version());
}

void HttpZipWebRequestDownLoad::CloseAll() {
  mFileStream.close();
  if (mRequest) {
    mRequest->abort();
    mRequest->close();
    mRequest.reset();
  }
  mWaitForEndOfFrame.reset();
  mTempSeekIndex = -1;
}

void HttpZipWebRequestDownLoad::Finish(const std::function<void(int)>& callback, int code,
                                       const std::string& reason) {
  LogUtil::LogError("HttpZipWebRequestDownLoad error:", mUrl, " ", reason);
  CloseAll();
  if (!mReported) {
    mReported = true;
    if (callback) callback(code);
  }
  engine::destroy(gameObject());
}

void HttpZipWebRequestDownLoad::ErrorLoad(const std::string& reason) {
  auto callback = mHttpWebRequestErrorCallback;
  Finish(callback, UpdateCode::ZIP_LOAD_ERROR, reason);
}

void HttpZipWebRequestDownLoad::ErrorWrite(const std::string& reason) {
  auto callback = mHttpWebWriteErrorCallback;
  Finish(callback, UpdateCode::ZIP_WRITE_ERROR, reason);
}

void HttpZipWebRequestDownLoad::onDestroy() {
  CloseAll();
  mHttpWebRequestErrorCallback = nullptr;
  mHttpWebRequestProgressCallback = nullptr;
  mHttpWebRequestCompleteCallback = nullptr;
  mHttpWebWriteErrorCallback = nullptr;
  mHttpWebRequestRestartCallback = nullptr;
}
