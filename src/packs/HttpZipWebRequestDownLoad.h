#pragma once
// Downloads one incremental pack into its temporary pack file, resuming from
// what an earlier attempt left there, and reports exactly one of complete,
// error (2013) or write error (2014) per StartLoad. It lives on its own scene
// object ("load_zip") and destroys that object when it is done.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/application.h"
#include "engine/core/component.h"
#include "engine/io/files.h"
#include "engine/io/http_client.h"
#include "engine/core/task.h"

class HttpZipWebRequestDownLoad : public engine::Component {
 public:
  static constexpr size_t kBufferSize = 2048000;
  static constexpr int64_t kMaxEmptyReads = 120;

  std::function<void(int)> mHttpWebRequestErrorCallback;
  std::function<void(int)> mHttpWebRequestProgressCallback;
  std::function<void()> mHttpWebRequestCompleteCallback;
  std::function<void(int)> mHttpWebWriteErrorCallback;
  // Called when a ranged request was answered with the whole pack, so the
  // transfer starts over at byte 0; carries the new reply length (-1 unknown).
  std::function<void(int64_t)> mHttpWebRequestRestartCallback;
  std::string LocalRoot;
  int RequestTimeOut = 0;
  // How long one read of the body may wait for data before it counts as empty.
  int ReadTimeOutMs = 1000;

  void StartLoad(const std::string& url, int version);

  int64_t TempSeekIndex() const { return mTempSeekIndex; }
  // LocalRoot + "/Res" + application version.
  std::string LocalResRoot() const;
  // local resource root + "/" + mTempFileName.
  std::string TempFilePath() const;

 protected:
  void onDestroy() override;

 private:
  engine::Task IDownload(std::string url);
  void ErrorLoad(const std::string& reason);
  void ErrorWrite(const std::string& reason);
  void CloseAll();
  void Finish(const std::function<void(int)>& callback, int code, const std::string& reason);

  std::string mUrl;
  // The reply and its body stream are read through the request object.
  std::unique_ptr<engine::HttpRequest> mRequest;
  std::string mTempFileDirectory = "TempZabFile";
  std::string mTempFileName;
  int m_ServerVersion = 0;
  engine::File mFileStream;
  int64_t mTempSeekIndex = 0;
  std::optional<engine::WaitForEndOfFrame> mWaitForEndOfFrame;
  engine::NetworkReachability mLastNetworkReachability = engine::NetworkReachability::NotReachable;
  bool mReported = false;  // one of the three results was given
};
