#pragma once
// Installs the base pack: version check against the first version list,
// chunked download (HttpFirstZipWebRequestDownLoad), release of the records
// across the chunk files into the local resource root, and the local first
// version file. The release saves its place in the preferences after every
// record, so a release cut short continues where it stopped at the next start.
//
// Calling order: PrepareResource → SetResServerUrl → subscribe the events →
// CheckUpdater → CheckUpdateEvent → StartUpdate → progress → EndUpdateEvent.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/io/file_sync.h"
#include "engine/core/task.h"

struct PackResult;

class FirstZipUpdater : public engine::Component {
 public:
  static constexpr const char* RVL = "firstzipversion.dis";
  static constexpr const char* kReleaseSeekIndexKey = "QelTempFirstZipReleaseSeekIndex";
  static constexpr const char* kReleaseFileNumKey = "QelTempFirstZipReleaseFileNum";

  std::string m_StreamResRootPath;
  std::string m_LocalResRootPath;
  std::string m_ServerResRootPath;  // empty until SetResServerUrl selects a root
  int m_UnCompressIndex = 0;
  int m_UnCompressCount = 0;
  int64_t m_CurrentUpdateSize = 0;
  int64_t m_TotalSize = 0;
  int64_t m_UpdatedSize = 0;
  float m_LastUpdateTime = 0;
  float m_UpdateSpeed = 0;
  int m_LocalVersion = 0;
  int m_ServerVersion = 0;
  int m_LoadState = 0;

  std::function<void(int64_t)> OnConnectResServerErrorEvent;
  std::function<void(bool)> CheckUpdateEvent;
  std::function<void()> EndUpdateEvent;
  std::function<void(int)> UpdateErrorEvent;
  std::function<void(int)> WriteErrorEvent;
  std::function<void()> FixErrorEvent;
  std::function<void()> OnUpdatingEvent;

  float m_UnCompressProgress = 0;
  std::string UnCompressStr;
  int m_ServerResRootPathIndex = -1;
  std::vector<std::string> m_ServerResRootPathArr;
  int mTimeOut = 60;
  int64_t m_tempSize = 0;

  // Records are streamed from the chunks to their files in blocks, across chunk
  // boundaries, so these record buffers stay empty.
  std::vector<uint8_t> lastReleaseBytes;
  std::vector<uint8_t> lastOneFileBytes;
  std::vector<uint8_t> lastTempBytes;
  // The one end-of-frame wait of this component, reused for all its waits.
  engine::WaitForEndOfFrame mWaitForEndOfFrame;

  // Chunk size handed to the downloader.
  int64_t mTempFileSize = 1073741824;
  // Release pace: 0 releases two records per frame; above 0, records are released until
  // this many milliseconds of the frame are spent (at least one record per frame).
  int mReleaseBudgetMs = 0;

  FirstZipUpdater();
  ~FirstZipUpdater() override;

  int64_t UpdatedSize() const { return m_UpdatedSize; }
  float UpdatedSpeed() const { return m_UpdateSpeed; }
  int64_t UpdateTotalSize() const { return m_CurrentUpdateSize; }
  int LoadState() const { return m_LoadState; }
  float UnCompressProgress() const { return m_UnCompressProgress; }
  const std::string& GetUnCompressStr() const { return UnCompressStr; }
  void SetUnCompressStr(std::string v) { UnCompressStr = std::move(v); }

  void PrepareResource();
  void SetResServerUrl(const std::vector<std::string>& url);
  void CheckUpdater();
  void StartUpdate();

  void ZipResCompleteCallback();
  void ZipResErrorCallback(int code);
  void ZipWriteErrorCallback(int code);
  void ZipResProgressCallback(int loadSize);

  // persistent folder + "/Res" + app version
  std::string LocalResRoot() const;
  std::string ChunkFolder() const;

 private:
  engine::Task StartPrepare();
  engine::Task ParserLocalRVL();
  engine::Task OnUpdateVersionRes();
  engine::Task ReleaseFiles();
  engine::Task EndUpdate();
  void SetServerResRootPath();
  void NextServerResRoot();
  void WriteLocalRVL();
  void RemoveUpdater();
  void ReportFix(const std::string& text);
  void ReleaseBadDownload(const std::string& why);
  void ReleaseStopped(const PackResult& result);
  void SetProgress(bool withText);
  void StopGuardingSavedPlace();

  int64_t mPackSize = 0;  // S of the version list, for a download that restarts
  // The files released since the saved place last reached the disk: made durable before
  // the preferences store saves a place past them, and before the chunks go.
  engine::SyncBatch mReleaseSync;
};
