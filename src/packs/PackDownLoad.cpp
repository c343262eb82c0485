#include "packs/PackDownLoad.h"

#include <vector>

#include "engine/core/game_object.h"
#include "packs/ContentRange.h"
#include "packs/WriteBehind.h"
#include "base/GlobalUtil.h"
#include "base/LogUtil.h"

PackDownLoad::PackDownLoad(Rules rules, std::string tempFileDirectory)
    : mTempFileDirectory(std::move(tempFileDirectory)), mRules(rules) {}

std::string PackDownLoad::LocalResRoot() const {
  return GlobalUtil::StringBuilder(LocalRoot, "/Res", engine::app().version());
}

engine::FileStatus PackDownLoad::AfterBlock(int64_t, bool& reopened) {
  reopened = false;
  return {};
}

void PackDownLoad::StartTransfer(const std::string& url, int version) {
  m_ServerVersion = version;
  mUrl = url;
  mReported = false;
  startCoroutine(IDownload(url));
}

bool PackDownLoad::AcceptReply(bool& fresh, std::string& why) {
  fresh = false;
  const long status = mRequest->statusCode();
  if (status == 408 || status > 206) {
    why = GlobalUtil::StringBuilder("status ", status);
    return false;
  }
  const int64_t from = ResumeOffset();
  if (status == 206) {
    // Bytes from anywhere else than the end of what is held would corrupt the pack.
    if (ContentRange::AnswersRangeFrom(mRequest->header("Content-Range"), from,
                                       mRequest->contentLength()))
      return true;
    why = GlobalUtil::StringBuilder(
        "partial reply does not answer the range from ", from, ": ",
        LogUtil::Excerpt(mRequest->header("Content-Range").value_or("(none)")));
    return false;
  }
  if (from > 0) {
    // The range was ignored and the whole pack is coming: writing it after what is held
    // would corrupt the pack, so it starts over.
    DropHeld();
    fresh = true;
  }
  return true;
}

engine::Task PackDownLoad::IDownload(std::string url) {
  co_await mWaitForEndOfFrame;
  co_await mWaitForEndOfFrame;
  mLastNetworkReachability = engine::app().internetReachability();

  mRequest = std::make_unique<engine::HttpRequest>(GlobalUtil::GetUri(url));
  if (RequestTimeOut > 0) mRequest->setTimeout(RequestTimeOut * 1000);
  mRequest->setRangeFrom(ResumeOffset());
  mRequest->setReadTimeout(ReadTimeOutMs);
  // A read may take up to a whole buffer.
  mRequest->setBufferLimit(kBufferSize);
  if (mRequest->send() != engine::HttpError::None) {
    Fail(Failure::Load, "request failed: " + mRequest->error());
    co_return;
  }
  bool fresh = false;
  if (std::string why; !AcceptReply(fresh, why)) {
    Fail(Failure::Load, why);
    co_return;
  }
  const int64_t replyLength = mRequest->contentLength();  // -1: read to the end of the body
  if (auto s = OpenTarget(fresh); !s) {
    Fail(Failure::Write, s.message);
    co_return;
  }
  if (fresh && mHttpWebRequestRestartCallback) mHttpWebRequestRestartCallback(replyLength);

  int64_t received = 0;
  std::vector<uint8_t> buffer(kBufferSize);
  int64_t emptyReads = 0;
  WriteBehind writeBehind;
  writeBehind.start(mFileStream.position());
  const bool pushBetweenReads = mRules.waitsPerRead > 1;
  while (replyLength < 0 || received < replyLength) {
    if (engine::app().internetReachability() != mLastNetworkReachability) {
      Fail(Failure::Load, "network reachability changed", true);
      co_return;
    }
    const engine::HttpReadResult r = mRequest->read(buffer.data(), buffer.size());
    if (r.status == engine::HttpReadStatus::Error || r.status == engine::HttpReadStatus::Aborted) {
      Fail(Failure::Load, "read failed: " + mRequest->error(), true);
      co_return;
    }
    if (r.status == engine::HttpReadStatus::End) {
      // A body that ends before its announced length is a broken transfer, not a finished one.
      if (replyLength >= 0) {
        Fail(Failure::Load, "body ended early", true);
        co_return;
      }
      break;
    }
    if (r.bytes > 0) {
      emptyReads = 0;
      if (auto s = mFileStream.write(buffer.data(), r.bytes); !s) {
        Fail(Failure::Write, s.message, true);
        co_return;
      }
      if (!pushBetweenReads) writeBehind.wrote(mFileStream);
      received += int64_t(r.bytes);
      bool reopened = false;
      if (auto s = AfterBlock(int64_t(r.bytes), reopened); !s) {
        Fail(Failure::Write, s.message, true);
        co_return;
      }
      if (reopened) writeBehind.start(mFileStream.position());
      if (mHttpWebRequestProgressCallback) mHttpWebRequestProgressCallback(int(r.bytes));
    } else if (++emptyReads >= kMaxEmptyReads) {
      Fail(Failure::Load, "no data for too long", true);
      co_return;
    }
    co_await mWaitForEndOfFrame;
    if (pushBetweenReads) {
      writeBehind.wrote(mFileStream);
      mRequest->receive();
      for (int i = 1; i < mRules.waitsPerRead; ++i) co_await mWaitForEndOfFrame;
    }
  }

  // Data that never reached the storage device is not a finished download.
  if (auto s = mFileStream.flush(); !s) {
    Fail(Failure::Write, s.message);
    co_return;
  }
  if (auto s = mFileStream.close(); !s) {
    Fail(Failure::Write, s.message);
    co_return;
  }
  mRequest->close();
  mRequest.reset();
  mReported = true;
  if (mHttpWebRequestCompleteCallback) mHttpWebRequestCompleteCallback();
  co_await mWaitForEndOfFrame;
  if (gameObject()) engine::destroy(gameObject());
}

void PackDownLoad::CloseAll() {
  // What was written stays for the next attempt: it goes to the device before the file closes.
  if (mFileStream.isOpen()) {
    mFileStream.flush();
    mFileStream.close();
  }
  if (mRequest) {
    mRequest->abort();
    mRequest->close();
    mRequest.reset();
  }
}

void PackDownLoad::Fail(Failure failure, const std::string& reason, bool inLoop) {
  LogUtil::LogError(mRules.logName, " error:", mUrl, " ", reason);
  if (inLoop && mRules.loopFailureLine) LogUtil::LogError(mRules.loopFailureLine);
  CloseAll();
  if (!mReported) {
    mReported = true;
    const bool write = failure == Failure::Write;
    auto callback = write ? mHttpWebWriteErrorCallback : mHttpWebRequestErrorCallback;
    AfterFailure();
    if (callback) callback(write ? mRules.writeErrorCode : mRules.loadErrorCode);
  }
  if (gameObject()) engine::destroy(gameObject());
}

void PackDownLoad::onDestroy() {
  CloseAll();
  mHttpWebRequestErrorCallback = nullptr;
  mHttpWebRequestProgressCallback = nullptr;
  mHttpWebRequestCompleteCallback = nullptr;
  mHttpWebWriteErrorCallback = nullptr;
  mHttpWebRequestRestartCallback = nullptr;
}
