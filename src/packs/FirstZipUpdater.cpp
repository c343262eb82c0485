#include "packs/FirstZipUpdater.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#include "engine/core/application.h"
#include "engine/core/engine.h"
#include "engine/io/files.h"
#include "engine/core/game_object.h"
#include "engine/io/prefs.h"
#include "engine/core/time.h"
#include "engine/io/web_request.h"
#include "packs/FirstZipFormat.h"
#include "packs/HttpFirstZipWebRequestDownLoad.h"
#include "packs/PackProgress.h"
#include "packs/PackReader.h"
#include "packs/PackRecords.h"
#include "packs/ReleaseBudget.h"
#include "packs/ThreadDeleteFirstTempResDir.h"
#include "startup/GlobalUtil.h"
#include "startup/LogUtil.h"
#include "startup/PrefsUtil.h"
#include "update/UpdateCode.h"

FirstZipUpdater::FirstZipUpdater() = default;

// Destroyed in the middle of a release (the scene or the app ends): the saved place must
// not reach the disk ahead of the files before it.
FirstZipUpdater::~FirstZipUpdater() {
  if (mReleaseSync.pending() > 0 && !mReleaseSync.syncNow()) {
    PrefsUtil::SetInt(kReleaseFileNumKey, 0);
    PrefsUtil::SetInt(kReleaseSeekIndexKey, 0);
  }
  StopGuardingSavedPlace();
}

void FirstZipUpdater::StopGuardingSavedPlace() {
  engine::Prefs::setBeforeSave(nullptr);
}

std::string FirstZipUpdater::LocalResRoot() const {
  return m_LocalResRootPath + "/Res" + engine::app().version();
}

std::string FirstZipUpdater::ChunkFolder() const {
  return LocalResRoot() + "/" + FirstZipChunks::kFolder;
}

// ---- version ----------------------------------------------------------------

void FirstZipUpdater::PrepareResource() {
  m_StreamResRootPath = engine::app().streamingAssetsPath() + "/gameres";
  m_LocalResRootPath = engine::app().persistentDataPath();
  m_UpdatedSize = 0;
  m_CurrentUpdateSize = 0;
  m_LastUpdateTime = PackClockNow();
  if (auto s = engine::Files::createFolders(LocalResRoot()); !s) LogUtil::LogError(s.message);
  startCoroutine(StartPrepare());
}

engine::Task FirstZipUpdater::StartPrepare() {
  startCoroutine(ParserLocalRVL());
  co_await engine::WaitForNextFrame{};
}

engine::Task FirstZipUpdater::ParserLocalRVL() {
  co_await engine::WaitForNextFrame{};
  if (m_LocalResRootPath.empty()) m_LocalResRootPath = engine::app().persistentDataPath();
  if (m_StreamResRootPath.empty())
    m_StreamResRootPath = engine::app().streamingAssetsPath() + "/gameres";
  const std::string local = LocalResRoot() + "/" + RVL;
  if (engine::Files::fileExists(local)) {
    std::string text;
    if (auto s = engine::Files::readText(local, text); !s) {
      LogUtil::LogError(s.message);
    } else if (!FirstZipVersionRecord::ParseVersion(text, m_LocalVersion)) {
      // Unreadable means nothing usable is installed: the base pack is fetched again.
      m_LocalVersion = 0;
    }
    co_return;
  }
  const std::string address = FirstZipFileUrl(m_StreamResRootPath + "/" + RVL);
  auto req = engine::WebRequest::get(address);
  co_await req;
  if (req->result() == engine::WebResult::Success && req->responseCode() == 200) {
    if (!FirstZipVersionRecord::ParseVersion(req->text(), m_LocalVersion)) m_LocalVersion = 0;
  } else {
    LogUtil::LogError("path load error:", address);
  }
  req->dispose();
}

void FirstZipUpdater::SetResServerUrl(const std::vector<std::string>& url) {
  m_ServerResRootPathArr = url;
  if (m_ServerResRootPathIndex == -1) {
    m_ServerResRootPathIndex = 0;
    SetServerResRootPath();
  }
}

void FirstZipUpdater::SetServerResRootPath() {
  if (m_ServerResRootPathArr.empty()) return;
  if (m_ServerResRootPathIndex >= static_cast<int>(m_ServerResRootPathArr.size()) ||
      m_ServerResRootPathIndex < 0)
    m_ServerResRootPathIndex = 0;
  m_ServerResRootPath = m_ServerResRootPathArr[m_ServerResRootPathIndex];
}

void FirstZipUpdater::NextServerResRoot() {
  ++m_ServerResRootPathIndex;
  SetServerResRootPath();
}

void FirstZipUpdater::CheckUpdater() {
  if (m_ServerResRootPath.empty()) {
    LogUtil::Log("Resources Server Url is null...");
    return;
  }
  m_CurrentUpdateSize = 0;
  m_UpdatedSize = 0;
  m_LastUpdateTime = PackClockNow();
  startCoroutine(OnUpdateVersionRes());
}

engine::Task FirstZipUpdater::OnUpdateVersionRes() {
  if (m_LocalVersion == 0) co_await ParserLocalRVL();
  const std::string address = m_ServerResRootPath + "/" + RVL;
  auto req = engine::WebRequest::get(GlobalUtil::GetUri(address), mTimeOut);
  co_await req;
  if (req->result() != engine::WebResult::Success || req->responseCode() != 200) {
    LogUtil::LogError("OnUpdateFirstZipVersionRes error:", LogUtil::Excerpt(address));
    NextServerResRoot();
    if (OnConnectResServerErrorEvent) OnConnectResServerErrorEvent(req->responseCode());
    req->dispose();
    co_return;
  }
  const std::string text = req->text();
  req->dispose();
  FirstZipVersionRecord record;
  if (text.empty() || !FirstZipVersionRecord::Parse(text, record)) {
    if (!text.empty())
      LogUtil::LogError("OnUpdateFirstZipVersionRes error:", LogUtil::Excerpt(address));
    NextServerResRoot();
    if (OnConnectResServerErrorEvent)
      OnConnectResServerErrorEvent(UpdateCode::FIRST_ZIP_RVL_NET_ERROR);
    co_return;
  }
  m_ServerVersion = record.version;
  GlobalUtil::SetZipServerVersion(record.version);
  m_CurrentUpdateSize = record.size;
  mPackSize = record.size;
  m_UnCompressCount = record.count;

  const bool needUpdate = m_LocalVersion < m_ServerVersion;
  if (engine::Files::folderExists(ChunkFolder())) {
    auto chunks = FirstZipChunks::Scan(ChunkFolder(), m_ServerVersion);
    if (!FirstZipChunks::AreWhole(chunks)) {
      // With a chunk missing the rest is not the pack: it is fetched again.
      LogUtil::LogError("FirstZipUpdater chunks with a gap; fetching the pack again");
      FirstZipChunks::RemoveAll(ChunkFolder(), m_ServerVersion);
      chunks.clear();
    }
    int64_t held = 0;
    for (const auto& chunk : chunks) held += chunk.length;
    if (held >= record.size) {
      if (needUpdate) {
        startCoroutine(ReleaseFiles());
        co_return;
      }
      // Chunks of a pack that is installed already (their deletion failed last
      // time): releasing them again would overwrite newer incremental files.
      ThreadDeleteFirstTempResDir::Start(ChunkFolder());
    } else {
      m_CurrentUpdateSize = record.size - held;
    }
  }
  if (CheckUpdateEvent) CheckUpdateEvent(needUpdate);
}

// ---- download ---------------------------------------------------------------

void FirstZipUpdater::StartUpdate() {
  const std::string address =
      GlobalUtil::StringBuilder(m_ServerResRootPath, "/firstzip", m_ServerVersion, ".zab");
  auto* go = engine::GameObject::create("load_firstzip");
  auto* load = go->addComponent<HttpFirstZipWebRequestDownLoad>();
  engine::Ref<FirstZipUpdater> self(this);
  load->mHttpWebRequestCompleteCallback = [self] {
    if (self) self->ZipResCompleteCallback();
  };
  load->mHttpWebRequestErrorCallback = [self](int code) {
    if (self) self->ZipResErrorCallback(code);
  };
  load->mHttpWebWriteErrorCallback = [self](int code) {
    if (self) self->ZipWriteErrorCallback(code);
  };
  load->mHttpWebRequestProgressCallback = [self](int n) {
    if (self) self->ZipResProgressCallback(n);
  };
  load->mHttpWebRequestRestartCallback = [self](int64_t) {
    if (!self) return;
    // The whole pack comes again: progress counts from its first byte.
    self->m_CurrentUpdateSize = self->mPackSize;
    self->m_UpdatedSize = 0;
    self->m_tempSize = 0;
  };
  load->LocalRoot = engine::app().persistentDataPath();
  load->RequestTimeOut = 300;
  load->mTempFileSize = mTempFileSize;
  load->StartLoad(address, m_ServerVersion);
  m_LoadState = 0;
}

void FirstZipUpdater::ZipResCompleteCallback() {
  // A reply without a length that the connection cut short looks complete to the
  // downloader; only the size the version list announced tells the truth. Chunks
  // that are gone altogether are the release's to report.
  const auto chunks = FirstZipChunks::Scan(ChunkFolder(), m_ServerVersion);
  int64_t held = 0;
  for (const auto& chunk : chunks) held += chunk.length;
  if (!chunks.empty() && held < mPackSize) {
    LogUtil::LogError("FirstZipUpdater pack incomplete:", held, "/", mPackSize);
    ZipResErrorCallback(UpdateCode::FIRST_ZIP_LOAD_ERROR);
    return;
  }
  startCoroutine(ReleaseFiles());
}

void FirstZipUpdater::ZipResErrorCallback(int code) {
  if (!UpdateErrorEvent) return;
  NextServerResRoot();
  UpdateErrorEvent(code);
}

void FirstZipUpdater::ZipWriteErrorCallback(int code) {
  if (WriteErrorEvent) WriteErrorEvent(code);
}

void FirstZipUpdater::ZipResProgressCallback(int loadSize) {
  RecordDownloadProgress(*this, loadSize);
  if (OnUpdatingEvent) OnUpdatingEvent();
}

// ---- release ----------------------------------------------------------------

void FirstZipUpdater::ReportFix(const std::string& text) {
  LogUtil::LogError(text);
  m_LoadState = 0;
  if (FixErrorEvent) FixErrorEvent();
}

void FirstZipUpdater::SetProgress(bool withText) {
  // A version list announcing no records must not divide by zero.
  m_UnCompressProgress = m_UnCompressCount > 0 ? static_cast<float>(m_UnCompressIndex) /
                                                     static_cast<float>(m_UnCompressCount)
                                               : 1.0f;
  if (withText)
    UnCompressStr = GlobalUtil::StringBuilder(m_UnCompressIndex, "/", m_UnCompressCount);
}

namespace {

// Record headers checked per frame before the release writes anything.
constexpr int kChecksPerFrame = 2000;
// Work time of a frame spent on the header check before the release.
constexpr int kCheckMsPerFrame = 4;

}  // namespace

void FirstZipUpdater::ReleaseBadDownload(const std::string& why) {
  // The pack is damaged as it came from the server: nothing installed is at fault, so it
  // is a failed download. Its chunks go and the player's retry fetches it again.
  LogUtil::LogError("FirstZipUpdater release error:", why);
  m_LoadState = 0;
  FirstZipChunks::RemoveAll(ChunkFolder(), m_ServerVersion);
  PrefsUtil::SetInt(kReleaseFileNumKey, 0);
  PrefsUtil::SetInt(kReleaseSeekIndexKey, 0);
  ZipResErrorCallback(UpdateCode::FIRST_ZIP_RELEASE_ERROR);
}

void FirstZipUpdater::ReleaseStopped(const PackResult& result) {
  switch (result.outcome) {
    case PackOutcome::Damaged:
      ReleaseBadDownload(result.why);
      return;
    case PackOutcome::WriteFailed:
      LogUtil::LogError(result.why);
      m_LoadState = 0;
      if (WriteErrorEvent) WriteErrorEvent(UpdateCode::FIRST_ZIP_RELEASE_ERROR);
      return;
    default:
      // A link planted in the installed tree, or chunks that cannot be read.
      ReportFix(result.why);
      return;
  }
}

engine::Task FirstZipUpdater::ReleaseFiles() {
  m_LoadState = 1;
  co_await engine::WaitForSeconds{0.5};

  const std::string root = LocalResRoot();
  const auto chunks = FirstZipChunks::Scan(ChunkFolder(), m_ServerVersion);
  if (!FirstZipChunks::AreWhole(chunks)) {
    ReleaseBadDownload("a chunk of the pack is missing");
    co_return;
  }
  std::vector<PackReader::Part> parts;
  for (const auto& c : chunks)
    parts.push_back({std::string(FirstZipChunks::kFolder) + "/" +
                         FirstZipChunks::FileName(m_ServerVersion, c.index),
                     c.length});
  PackReader pack(root, std::move(parts));

  // Every header first, so a damaged pack writes nothing. A saved place is used only
  // where it is the start of a record and the records from there complete the count
  // of the version list; anything else starts the release over.
  int64_t offset = PrefsUtil::GetInt(kReleaseSeekIndexKey, 0);
  int released = PrefsUtil::GetInt(kReleaseFileNumKey, 0);
  PackResult checked;
  bool resume =
      offset > 0 && offset <= pack.length() && released > 0 && released <= m_UnCompressCount;
  if (resume) {
    PackRecordCheck check(pack, offset, root, true);
    while (!check.stepFor(kChecksPerFrame, kCheckMsPerFrame)) co_await mWaitForEndOfFrame;
    checked = check.result();
    if (checked.outcome == PackOutcome::LinkPlanted || checked.outcome == PackOutcome::ReadFailed) {
      ReleaseStopped(checked);
      co_return;
    }
    resume = checked.ok() && released + checked.records == m_UnCompressCount;
  }
  if (!resume) {
    if (offset != 0 || released != 0)
      LogUtil::LogError("FirstZipUpdater saved place ", offset, "/", released,
                        " does not fit the pack; releasing from its start");
    offset = 0;
    released = 0;
    PackRecordCheck check(pack, 0, root, true);
    while (!check.stepFor(kChecksPerFrame, kCheckMsPerFrame)) co_await mWaitForEndOfFrame;
    checked = check.result();
    if (checked.ok() && checked.records != m_UnCompressCount)
      checked = {PackOutcome::Damaged,
                 GlobalUtil::StringBuilder("the pack holds ", checked.records,
                                           " records, the version list says ", m_UnCompressCount),
                 0};
    if (!checked.ok()) {
      ReleaseStopped(checked);
      co_return;
    }
  }

  m_UnCompressIndex = released;
  bool saving = true;
  size_t part = SIZE_MAX;
  std::vector<uint8_t> block;
  ReleaseBudget budget(mReleaseBudgetMs);
  // The saved place may reach the disk (on a pause, a quit) only after the files before it.
  engine::Prefs::setBeforeSave([this] {
    if (auto s = mReleaseSync.syncNow(); !s) {
      LogUtil::LogError(s.message);
      return false;
    }
    return true;
  });
  pack.seek(offset);
  while (pack.position() < pack.length()) {
    if (pack.part() != part) {
      part = pack.part();
      co_await mWaitForEndOfFrame;
      budget.restart();
    }
    PackRecordHeader header;
    PackResult result = ReadPackRecordHeader(pack, true, header);
    if (result.ok()) result = ReleasePackRecord(pack, header, root, block, mReleaseSync);
    if (!result.ok()) {
      pack.close();
      StopGuardingSavedPlace();
      ReleaseStopped(result);
      co_return;
    }
    offset = header.end();
    ++m_UnCompressIndex;
    const bool frameOver = budget.on() ? budget.spent() : m_UnCompressIndex % 2 == 0;
    SetProgress(!budget.on() || frameOver || pack.position() >= pack.length());
    ++released;
    // The stored offset is 32-bit: past that, saving a truncated offset would
    // resume at a wrong place, so the last good pair is kept instead and a
    // restart repeats the records after it.
    if (offset > std::numeric_limits<int32_t>::max()) saving = false;
    if (saving) {
      PrefsUtil::SetInt(kReleaseSeekIndexKey, static_cast<int>(offset));
      PrefsUtil::SetInt(kReleaseFileNumKey, released);
    }
    if (OnUpdatingEvent) OnUpdatingEvent();
    if (frameOver) {
      co_await mWaitForEndOfFrame;
      budget.restart();
    }
  }
  pack.close();

  // Everything released is made durable before the chunks are deleted and the version
  // file records it.
  mReleaseSync.start();
  while (!mReleaseSync.finished()) co_await mWaitForEndOfFrame;
  StopGuardingSavedPlace();
  if (auto s = mReleaseSync.result(); !s) {
    m_LoadState = 0;
    LogUtil::LogError(s.message);
    if (WriteErrorEvent) WriteErrorEvent(UpdateCode::FIRST_ZIP_RELEASE_ERROR);
    co_return;
  }
  co_await mWaitForEndOfFrame;
  PrefsUtil::SetInt(kReleaseFileNumKey, 0);
  PrefsUtil::SetInt(kReleaseSeekIndexKey, 0);
  startCoroutine(EndUpdate());
}

// ---- end ----------------------------------------------------------------------

engine::Task FirstZipUpdater::EndUpdate() {
  co_await mWaitForEndOfFrame;
  ThreadDeleteFirstTempResDir::Start(ChunkFolder());
  co_await mWaitForEndOfFrame;
  co_await mWaitForEndOfFrame;
  co_await mWaitForEndOfFrame;
  WriteLocalRVL();
  co_await mWaitForEndOfFrame;
  if (EndUpdateEvent) EndUpdateEvent();
  RemoveUpdater();
}

void FirstZipUpdater::WriteLocalRVL() {
  const std::string path = LocalResRoot() + "/" + RVL;
  const std::string content = GlobalUtil::StringBuilder(m_ServerVersion, "|0|0");
  if (!engine::Files::fileExists(path)) {
    const std::string dir = path.substr(0, path.find_last_of('/'));
    if (!engine::Files::folderExists(dir)) {
      if (auto s = engine::Files::createFolders(dir); !s) {
        LogUtil::LogError(s.message);
        if (WriteErrorEvent) WriteErrorEvent(UpdateCode::FIRST_ZIP_RVL_WRITE_ERROR);
        return;
      }
    }
  }
  if (auto s = engine::Files::writeText(path, content); !s) LogUtil::LogError(s.message);
}

void FirstZipUpdater::RemoveUpdater() {
  OnConnectResServerErrorEvent = nullptr;
  CheckUpdateEvent = nullptr;
  EndUpdateEvent = nullptr;
  UpdateErrorEvent = nullptr;
  WriteErrorEvent = nullptr;
  FixErrorEvent = nullptr;
  OnUpdatingEvent = nullptr;
}
