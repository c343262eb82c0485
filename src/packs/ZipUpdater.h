#pragma once
// Brings the installed resources up to the newest incremental pack on the CDN:
// version check, download (HttpZipWebRequestDownLoad), release of the pack's
// records into the local resource root one per frame, and the new local
// version file. The update controller drives it through its events.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/io/file_sync.h"
#include "engine/core/task.h"

struct PackResult;

class ZipUpdater : public engine::Component {
 public:
  static constexpr const char* RVL = "zipversion.dis";

  std::string m_StreamResRootPath;
  std::string m_LocalResRootPath;
  std::optional<std::string> m_ServerResRootPath;
  int32_t m_UnCompressIndex = 0;
  int32_t m_UnCompressCount = 0;
  int64_t m_CurrentUpdateSize = 0;
  int64_t m_UpdatedSize = 0;
  float m_LastUpdateTime = 0;
  float m_UpdateSpeed = 0;
  int32_t m_LocalVersion = 0;
  int32_t m_ServerVersion = 0;
  int32_t m_LoadState = 0;
  std::function<void(int64_t)> OnConnectResServerErrorEvent;
  std::function<void(bool)> CheckUpdateEvent;
  std::function<void()> EndUpdateEvent;
  std::function<void(int32_t)> UpdateErrorEvent;
  std::function<void(int32_t)> WriteErrorEvent;
  std::function<void()> FixErrorEvent;
  std::function<void()> OnUpdatingEvent;
  float m_UnCompressProgress = 0;
  std::string UnCompressStr;
  int32_t m_ServerResRootPathIndex = -1;
  std::vector<std::string> m_ServerResRootPathArr;
  int32_t mTimeOut = 30;
  int64_t m_tempSize = 0;
  // How long one read of the pack body may wait for data before it counts as empty.
  int mReadTimeOutMs = 1000;
  // Release pace: 0 releases one record per frame; above 0, records are released until this
  // many milliseconds of the frame are spent (at least one record per frame).
  int mReleaseBudgetMs = 0;

  int64_t UpdatedSize() const { return m_UpdatedSize; }
  float UpdateSpeed() const { return m_UpdateSpeed; }
  int64_t UpdateTotalSize() const { return m_CurrentUpdateSize; }
  int32_t LoadState() const { return m_LoadState; }
  float UnCompressProgress() const { return m_UnCompressProgress; }
  const std::string& GetUnCompressStr() const { return UnCompressStr; }
  void SetUnCompressStr(std::string s) { UnCompressStr = std::move(s); }

  void PrepareResource(std::function<void()> callback);
  void SetResServerUrl(std::vector<std::string> url);
  void CheckUpdater();
  void StartUpdate();

  // Callbacks of the downloader.
  void ZipResCompleteCallback();
  void ZipResErrorCallback(int32_t code);
  void ZipWriteErrorCallback(int32_t code);
  void ZipResProgressCallback(int32_t loadSize);
  // The server sent the whole pack where the rest was asked for: progress starts over.
  void ZipResRestartCallback(int64_t replyLength);

  // persistent folder + "/Res" + application version.
  std::string LocalResRoot() const;
  std::string LocalVersionPath() const;
  std::string TempPackPath(int32_t version) const;
  // Length of the temporary pack of the server version; -1 when there is none.
  int64_t HeldPackLength();

 protected:
  void awake() override;

 private:
  engine::Task StartPrepare(std::function<void()> callback);
  engine::Task ParserLocalRVL(std::function<void()> callback);
  void ParserLocalZipVersion(const std::string& text);
  void SetServerResRootPath();
  void NextServerResRootPath();
  engine::Task OnUpdateVersionRes();
  engine::Task ReleaseFiles();
  engine::Task EndUpdate();
  void WriteLocalRVL();
  bool WriteFileAllText(const std::string& path, const std::string& content);
  bool TryCreateFileDir(const std::string& path);
  void RemoveUpdater();
  // Ends a release on a damaged pack: the pack is deleted so the next start fetches it again.
  void ReleaseDamaged(const std::string& reason);
  // Reports a release that stopped, by what stopped it.
  void ReleaseStopped(const PackResult& result);

  int64_t mPackSize = 0;  // S of the version list
  // The files the release wrote, made durable before the temporary pack goes and the
  // version file records them.
  engine::SyncBatch mReleaseSync;
};
