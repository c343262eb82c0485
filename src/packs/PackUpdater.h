#pragma once
// What the two pack updaters share: the fields and events the update controller drives
// and draws from, the round-robin of server roots, the local and server version records,
// the download through a PackDownLoad, and one release loop (every header checked first,
// records streamed to their files, the written files made durable in one batch before
// anything records them, a pace of records per frame or a frame budget).
//
// Each updater gives its rules (file names, codes, log lines, records per frame) and what
// really differs: where the downloaded pack lies (one temporary file or chunk files), how a
// damaged download is dropped, whether the release saves its place, and the end of an
// update. The controller talks to both through this class.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/io/file_sync.h"
#include "engine/core/task.h"
#include "packs/PackReader.h"

class PackDownLoad;
struct PackResult;

class PackUpdater : public engine::Component {
 public:
  std::string m_StreamResRootPath;
  std::string m_LocalResRootPath;
  std::optional<std::string> m_ServerResRootPath;  // none until SetResServerUrl selects a root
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
  // Release pace: 0 keeps the updater's own records per frame; above 0, records are released
  // until this many milliseconds of the frame are spent (at least one record per frame).
  int mReleaseBudgetMs = 0;

  int64_t UpdatedSize() const { return m_UpdatedSize; }
  int64_t UpdateTotalSize() const { return m_CurrentUpdateSize; }
  int32_t LoadState() const { return m_LoadState; }
  float UnCompressProgress() const { return m_UnCompressProgress; }
  const std::string& GetUnCompressStr() const { return UnCompressStr; }
  void SetUnCompressStr(std::string s) { UnCompressStr = std::move(s); }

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

 protected:
  // The texts of an updater: file names and log lines.
  struct Names {
    const char* rvl;               // the version file, locally and on the server
    const char* packPrefix;        // server root + packPrefix + V + ".zab"
    const char* logName;           // the updater in log lines
    const char* versionListError;  // a version list that failed
    const char* localParseError;   // a local version file that does not parse
  };
  // The codes an updater reports.
  struct Codes {
    int versionListEmpty;
    int loadError;          // the download failed (a cut-short pack, too)
    int releaseWriteError;  // a released file could not be written
    int rvlWriteError;      // the version file's folder could not be made
  };
  // Unless told otherwise an updater releases one record per frame from one pass over the
  // pack, like the incremental one.
  struct Rules {
    Names names;
    Codes codes;
    bool serverUrlNullIsError = true;   // "Resources Server Url is null..." as an error line
    bool writesZipLocalVersion = true;  // the local version goes to GlobalUtil too
    int recordsPerFrame = 1;
    // Every record length field must agree with its name and content lengths.
    bool checkRecordLength = false;
    // A frame passes before a file that exists is replaced (at its own pace only).
    bool waitBeforeReplace = true;
    // A frame passes before the release enters each file of the pack.
    bool waitAtEachPart = false;
    // The release saves its place after every record (SavedPlace, SavePlace), and a saved
    // place is used only where the records after it complete the version list's count.
    bool savesPlace = false;
  };

  PackUpdater(Rules rules, int32_t timeOut);

  void awake() override;

  engine::Task StartPrepare(std::function<void()> callback);
  engine::Task ParserLocalRVL(std::function<void()> callback);
  engine::Task ReleaseFiles();
  void WriteLocalRVL();
  void RemoveUpdater();
  // Ends a release that stopped, by what stopped it.
  void ReleaseStopped(const PackResult& result);

  // --- what each updater decides --------------------------------------------------
  // Bytes of the server version's pack on disk; -1 when none is.
  virtual int64_t HeldLength() = 0;
  // Complete bytes of a version that is installed already: true when they were dropped
  // instead of released.
  virtual bool DropHeldOfInstalled() { return false; }
  // Puts a fresh downloader on its scene object.
  virtual PackDownLoad* CreateDownLoad() = 0;
  // The pack as the release reads it; false after reporting why there is none.
  virtual bool OpenHeldPack(std::optional<PackReader>& pack) = 0;
  // The pack came damaged from the server: report it and drop what must go.
  virtual void ReleaseDamaged(const std::string& why) = 0;
  // With `savesPlace`: the saved place (offset of the next record, records before it) ...
  virtual void SavedPlace(int64_t& offset, int32_t& released) {
    offset = 0;
    released = 0;
  }
  // ... kept after every released record ...
  virtual void SavePlace(int64_t, int32_t) {}
  // ... and kept from reaching the disk ahead of the files before it while a release runs.
  virtual void GuardSavedPlace(bool) {}
  // The release is complete and durable.
  virtual engine::Task AfterRelease() = 0;

  int64_t mPackSize = 0;  // S of the version list
  // The files the release wrote, made durable before anything records them.
  engine::SyncBatch mReleaseSync;

 private:
  void ParserLocalVersion(const std::string& text);
  void SetServerResRootPath();
  void NextServerResRootPath();
  engine::Task OnUpdateVersionRes();
  engine::Task CheckHeader(PackReader& pack, int64_t from, PackResult& result);
  void SetProgress(bool withText);

  Rules mRules;
};
