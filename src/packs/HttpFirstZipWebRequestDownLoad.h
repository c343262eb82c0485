#pragma once
// Downloads the base pack with resume into chunk files of at least
// `mTempFileSize` bytes each (the last one smaller), under the chunk folder of
// the local resource root. The owner puts it on a fresh scene object, sets
// `LocalRoot`, `RequestTimeOut` and the callbacks, and calls StartLoad; it
// reports exactly one of complete, error (2006) or write error (2007), then
// destroys its own scene object.
//
// A start rebuilds the resume point from the chunk files alone: the range
// starts at the sum of the chunk lengths and writing continues at the end of
// the highest chunk. Entries of the chunk folder that are not chunks of the
// version being fetched are deleted first, so they can never be mistaken for
// part of it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/io/files.h"
#include "engine/io/http_client.h"
#include "engine/core/task.h"

class HttpFirstZipWebRequestDownLoad : public engine::Component {
 public:
  std::function<void(int)> mHttpWebRequestErrorCallback;
  std::function<void(int)> mHttpWebRequestProgressCallback;
  std::function<void()> mHttpWebRequestCompleteCallback;
  std::function<void(int)> mHttpWebWriteErrorCallback;
  // Called when the server ignored the range and sends the whole pack again:
  // the chunks were deleted and the pack is written from its first byte.
  // The argument is the number of bytes the reply will bring (-1: unknown).
  std::function<void(int64_t)> mHttpWebRequestRestartCallback;

  std::string LocalRoot;
  int RequestTimeOut = 0;
  std::string mUrl;

  std::unique_ptr<engine::HttpRequest> mRequest;
  std::string mTempFileDirectory = "TempFirstZabFile";
  int m_ServerVersion = 0;
  engine::File mFileStream;
  int64_t mCDNSeekIndex = 0;
  int64_t mTempFileSeekIndex = 0;
  std::string mTempFilePath;
  int64_t mTempFileSize = 1073741824;
  int mTempFileIndex = 0;
  // Created by StartLoad and reused for every end-of-frame wait of the transfer.
  std::optional<engine::WaitForEndOfFrame> mWaitForEndOfFrame;
  int mLastNetworkReachability = 0;
  // How long one read of the body may wait for data before it counts as empty.
  int mReadTimeOutMs = 1000;

  static constexpr size_t kBufferSize = 2048000;
  static constexpr int kMaxEmptyReads = 121;

  void StartLoad(const std::string& url, int version);

  // local resource root + "/TempFirstZabFile"
  std::string ChunkFolder() const;
  std::string ChunkPath(int index) const;

 protected:
  void onDestroy() override;

 private:
  engine::Task IDownload(std::string url);
  // Checks the reply; false when it cannot be used. May restart the pack from chunk 0.
  bool AcceptReply();
  bool OpenCurrentChunk(bool atResumePoint);
  void ErrorLoad();
  void ErrorWrite();
  void Finish();
  void CloseAll(bool flush);

  bool mReported = false;
};
