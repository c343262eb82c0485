#pragma once
// The resumable download of a pack, shared by the incremental downloader (one temporary
// pack file) and the base-pack downloader (chunk files): a ranged GET from what is held,
// the reply checks (status, Content-Range), paced reads into one buffer, written data
// pushed to the device behind the writing (WriteBehind), and exactly one of complete,
// error or write error per start, each failure with its reason in the log. The component
// lives on a scene object of its own and destroys it when it is done.
//
// What a subclass decides: where the bytes go (the resume offset, how the held bytes are
// dropped when a server ignores the range, which file is open, what happens after every
// block), and its rules (codes, reads per frame, extra log line).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/application.h"
#include "engine/core/component.h"
#include "engine/io/files.h"
#include "engine/io/http_client.h"
#include "engine/core/task.h"

class PackDownLoad : public engine::Component {
 public:
  static constexpr size_t kBufferSize = 2048000;
  // Up to 120 empty reads in a row are waited out; the 121st ends the transfer.
  static constexpr int64_t kMaxEmptyReads = 121;

  std::function<void(int)> mHttpWebRequestErrorCallback;
  std::function<void(int)> mHttpWebRequestProgressCallback;
  std::function<void()> mHttpWebRequestCompleteCallback;
  std::function<void(int)> mHttpWebWriteErrorCallback;
  // Called when a ranged request was answered with the whole pack, so the transfer starts
  // over at the pack's first byte; carries the new reply length (-1: unknown).
  std::function<void(int64_t)> mHttpWebRequestRestartCallback;
  std::string LocalRoot;
  int RequestTimeOut = 0;
  // How long one read of the body may wait for data before it counts as empty.
  int ReadTimeOutMs = 1000;

  // Set the callbacks, LocalRoot and RequestTimeOut first.
  virtual void StartLoad(const std::string& url, int version) = 0;

  // LocalRoot + "/Res" + application version.
  std::string LocalResRoot() const;

 protected:
  struct Rules {
    int loadErrorCode = 0;   // the error callback's code
    int writeErrorCode = 0;  // the write-error callback's code
    // End-of-frame waits after every read. With more than one, the frame after a read pushes
    // what it wrote and takes in what has arrived, so that a reading frame only copies and
    // writes; with one, the push follows the write.
    int waitsPerRead = 1;
    const char* logName = "";
    // Also logged when the transfer loop fails (null: nothing more).
    const char* loopFailureLine = nullptr;
  };

  PackDownLoad(Rules rules, std::string tempFileDirectory);

  // Stores the address and version and starts the transfer task.
  void StartTransfer(const std::string& url, int version);

  // Where the range starts: the bytes of the pack already held.
  virtual int64_t ResumeOffset() const = 0;
  // The server ignored the range and sends the pack from its first byte: forget what is held.
  virtual void DropHeld() = 0;
  // Creates the folder and opens the file the next byte goes to, positioned after what is
  // held; `fresh`: the held bytes were dropped, the file starts empty.
  virtual engine::FileStatus OpenTarget(bool fresh) = 0;
  // After every block of `n` bytes written; `reopened` when writing went on in another file.
  virtual engine::FileStatus AfterBlock(int64_t n, bool& reopened);
  // After a failure was reported.
  virtual void AfterFailure() {}

  void onDestroy() override;

  std::string mUrl;
  std::unique_ptr<engine::HttpRequest> mRequest;
  std::string mTempFileDirectory;
  int m_ServerVersion = 0;
  engine::File mFileStream;
  // The one end-of-frame wait of the transfer, reused for all its waits.
  engine::WaitForEndOfFrame mWaitForEndOfFrame;
  engine::NetworkReachability mLastNetworkReachability = engine::NetworkReachability::NotReachable;

 private:
  engine::Task IDownload(std::string url);
  // Checks the reply; false (with `why`) when it cannot be used. May drop what is held.
  bool AcceptReply(bool& fresh, std::string& why);
  enum class Failure { Load, Write };
  // Reports the failure once, logs its reason, and ends the component.
  void Fail(Failure failure, const std::string& reason, bool inLoop = false);
  void CloseAll();

  Rules mRules;
  bool mReported = false;  // one of the three results was given
};
