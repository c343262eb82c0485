#include "packs/PackUpdater.h"

#include "engine/core/application.h"
#include "engine/core/engine.h"
#include "engine/io/files.h"
#include "engine/core/game_object.h"
#include "engine/io/web_request.h"
#include "packs/PackDownLoad.h"
#include "packs/PackProgress.h"
#include "packs/PackRecords.h"
#include "packs/ReleaseBudget.h"
#include "packs/VersionRecord.h"
#include "base/GlobalUtil.h"
#include "base/LogUtil.h"

namespace {

// Record headers checked per frame before a release writes anything.
constexpr int kChecksPerFrame = 2000;
// Work time of a frame spent on the header check before the release.
constexpr int kCheckMsPerFrame = 4;

// The packaged folder is read through a web request, so it needs an address.
std::string PackagedAddress(const std::string& path) {
  if (path.find("://") != std::string::npos) return path;
  std::string out = "file://";
  for (char c : path) {
    switch (c) {
      case '%':
        out += "%25";
        break;
      case ' ':
        out += "%20";
        break;
      case '?':
        out += "%3F";
        break;
      case '#':
        out += "%23";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

PackUpdater::PackUpdater(Rules rules, int32_t timeOut) : mTimeOut(timeOut), mRules(rules) {}

void PackUpdater::awake() {
  if (m_StreamResRootPath.empty())
    m_StreamResRootPath = engine::app().streamingAssetsPath() + "/gameres";
  if (m_LocalResRootPath.empty()) m_LocalResRootPath = engine::app().persistentDataPath();
}

std::string PackUpdater::LocalResRoot() const {
  return GlobalUtil::StringBuilder(m_LocalResRootPath, "/Res", engine::app().version());
}

std::string PackUpdater::LocalVersionPath() const {
  return GlobalUtil::StringBuilder(LocalResRoot(), "/", mRules.names.rvl);
}

// ---- versions -------------------------------------------------------------------

engine::Task PackUpdater::StartPrepare(std::function<void()> callback) {
  startCoroutine(ParserLocalRVL(std::move(callback)));
  co_await engine::WaitForNextFrame{};
}

engine::Task PackUpdater::ParserLocalRVL(std::function<void()> callback) {
  co_await engine::WaitForNextFrame{};
  const std::string path = LocalVersionPath();
  if (engine::Files::fileExists(path)) {
    std::string text;
    if (auto s = engine::Files::readText(path, text); s) {
      ParserLocalVersion(text);
    } else {
      // An unreadable record means nothing usable is installed.
      LogUtil::LogError("path load error:", path, " ", s.message);
      ParserLocalVersion("");
    }
  } else {
    const std::string address =
        PackagedAddress(GlobalUtil::StringBuilder(m_StreamResRootPath, "/", mRules.names.rvl));
    auto request = engine::WebRequest::get(address);
    co_await request;
    if (request->result() == engine::WebResult::Success && request->responseCode() == 200) {
      ParserLocalVersion(request->text());
    } else {
      LogUtil::LogError("path load error:", address);
    }
    request->dispose();
  }
  if (callback) callback();
}

void PackUpdater::ParserLocalVersion(const std::string& text) {
  int32_t version = 0;
  if (!PackVersionRecord::ParseVersion(text, version)) {
    // Nothing readable is installed: version 0, so any server version is newer.
    LogUtil::LogError(mRules.names.localParseError, LogUtil::Excerpt(text));
    version = 0;
  }
  m_LocalVersion = version;
  if (mRules.writesZipLocalVersion) GlobalUtil::SetZipLocalVersion(version);
}

void PackUpdater::SetResServerUrl(std::vector<std::string> url) {
  m_ServerResRootPathArr = std::move(url);
  if (m_ServerResRootPathIndex == -1) {
    m_ServerResRootPathIndex = 0;
    SetServerResRootPath();
  }
}

void PackUpdater::SetServerResRootPath() {
  if (m_ServerResRootPathIndex >= int32_t(m_ServerResRootPathArr.size()) ||
      m_ServerResRootPathIndex < 0)
    m_ServerResRootPathIndex = 0;
  // Without any root there is nothing to select; CheckUpdater then reports the missing root.
  if (m_ServerResRootPathArr.empty()) return;
  m_ServerResRootPath = m_ServerResRootPathArr[size_t(m_ServerResRootPathIndex)];
}

void PackUpdater::NextServerResRootPath() {
  ++m_ServerResRootPathIndex;
  SetServerResRootPath();
}

void PackUpdater::CheckUpdater() {
  if (!m_ServerResRootPath) {
    if (mRules.serverUrlNullIsError)
      LogUtil::LogError("Resources Server Url is null...");
    else
      LogUtil::Log("Resources Server Url is null...");
    return;
  }
  m_CurrentUpdateSize = 0;
  m_UpdatedSize = 0;
  m_LastUpdateTime = PackClockNow();
  startCoroutine(OnUpdateVersionRes());
}

engine::Task PackUpdater::OnUpdateVersionRes() {
  if (m_LocalVersion == 0) co_await ParserLocalRVL(nullptr);

  const std::string url = GlobalUtil::StringBuilder(*m_ServerResRootPath, "/", mRules.names.rvl);
  auto request = engine::WebRequest::get(GlobalUtil::GetUri(url), mTimeOut);
  co_await request;
  if (request->result() != engine::WebResult::Success || request->responseCode() != 200) {
    LogUtil::LogError(mRules.names.versionListError, LogUtil::Excerpt(url));
    NextServerResRootPath();
    if (OnConnectResServerErrorEvent) OnConnectResServerErrorEvent(request->responseCode());
    request->dispose();
    co_return;
  }
  const std::string text = request->text();
  request->dispose();
  PackVersionRecord record;
  if (text.empty() || !PackVersionRecord::Parse(text, record)) {
    // A record that does not parse is as useless as an empty one: try the next root.
    if (!text.empty())
      LogUtil::LogError(mRules.names.versionListError, LogUtil::Excerpt(url), " ",
                        LogUtil::Excerpt(text));
    NextServerResRootPath();
    if (OnConnectResServerErrorEvent) OnConnectResServerErrorEvent(mRules.codes.versionListEmpty);
    co_return;
  }
  m_ServerVersion = record.version;
  GlobalUtil::SetZipServerVersion(record.version);
  m_CurrentUpdateSize = record.size;
  mPackSize = record.size;
  m_UnCompressCount = record.count;

  const bool needUpdate = m_LocalVersion < m_ServerVersion;
  const int64_t held = HeldLength();
  if (held > 0 && held >= record.size) {
    // The download is complete: the release starts without asking.
    if (needUpdate || !DropHeldOfInstalled()) {
      startCoroutine(ReleaseFiles());
      co_return;
    }
  } else if (held > 0) {
    m_CurrentUpdateSize = record.size - held;
  }
  if (CheckUpdateEvent) CheckUpdateEvent(needUpdate);
}

// ---- download -------------------------------------------------------------------

void PackUpdater::StartUpdate() {
  const std::string address = GlobalUtil::StringBuilder(
      m_ServerResRootPath.value_or(""), mRules.names.packPrefix, m_ServerVersion, ".zab");
  PackDownLoad* loader = CreateDownLoad();
  engine::Ref<PackUpdater> self(this);
  loader->mHttpWebRequestCompleteCallback = [self] {
    if (self) self->ZipResCompleteCallback();
  };
  loader->mHttpWebRequestErrorCallback = [self](int code) {
    if (self) self->ZipResErrorCallback(code);
  };
  loader->mHttpWebWriteErrorCallback = [self](int code) {
    if (self) self->ZipWriteErrorCallback(code);
  };
  loader->mHttpWebRequestProgressCallback = [self](int n) {
    if (self) self->ZipResProgressCallback(n);
  };
  loader->mHttpWebRequestRestartCallback = [self](int64_t length) {
    if (self) self->ZipResRestartCallback(length);
  };
  loader->LocalRoot = m_LocalResRootPath;
  loader->RequestTimeOut = 300;
  loader->ReadTimeOutMs = mReadTimeOutMs;
  loader->StartLoad(address, m_ServerVersion);
  m_LoadState = 0;
}

void PackUpdater::ZipResCompleteCallback() {
  // A reply without a length that the connection cut short looks complete to the
  // downloader; only the size the version list announced tells the truth. Releasing
  // it would record the new version with the missing records never written. A pack
  // that is gone altogether is the release's to report.
  const int64_t held = HeldLength();
  if (held >= 0 && held < mPackSize) {
    LogUtil::LogError(mRules.names.logName, " pack incomplete:", held, "/", mPackSize);
    ZipResErrorCallback(mRules.codes.loadError);
    return;
  }
  startCoroutine(ReleaseFiles());
}

void PackUpdater::ZipResErrorCallback(int32_t code) {
  if (!UpdateErrorEvent) return;
  NextServerResRootPath();
  UpdateErrorEvent(code);
}

void PackUpdater::ZipWriteErrorCallback(int32_t code) {
  if (WriteErrorEvent) WriteErrorEvent(code);
}

void PackUpdater::ZipResProgressCallback(int32_t loadSize) {
  RecordDownloadProgress(*this, loadSize);
  if (OnUpdatingEvent) OnUpdatingEvent();
}

void PackUpdater::ZipResRestartCallback(int64_t replyLength) {
  // The whole pack comes again: progress counts from its first byte.
  m_CurrentUpdateSize = replyLength >= 0 ? replyLength : mPackSize;
  m_UpdatedSize = 0;
  m_tempSize = 0;
  if (OnUpdatingEvent) OnUpdatingEvent();
}

// ---- release --------------------------------------------------------------------

void PackUpdater::ReleaseStopped(const PackResult& result) {
  m_LoadState = 0;
  switch (result.outcome) {
    case PackOutcome::Damaged:
      LogUtil::LogError(mRules.names.logName, " release error:", result.why);
      ReleaseDamaged(result.why);
      return;
    case PackOutcome::WriteFailed:
      LogUtil::LogError(result.why);
      if (WriteErrorEvent) WriteErrorEvent(mRules.codes.releaseWriteError);
      return;
    default:
      // A link planted in the installed tree, or a pack that cannot be read: what is
      // installed is not to be trusted, so the controller offers the repair.
      LogUtil::LogError(mRules.names.logName, " release error:", result.why);
      if (FixErrorEvent) FixErrorEvent();
      return;
  }
}

void PackUpdater::SetProgress(bool withText) {
  // A version list announcing no records must not divide by zero.
  m_UnCompressProgress =
      m_UnCompressCount > 0 ? float(m_UnCompressIndex) / float(m_UnCompressCount) : 1.0f;
  if (withText)
    UnCompressStr = GlobalUtil::StringBuilder(m_UnCompressIndex, "/", m_UnCompressCount);
}

engine::Task PackUpdater::ReleaseFiles() {
  m_LoadState = 1;
  co_await engine::WaitForSeconds{0.5};
  std::optional<PackReader> pack;
  if (!OpenHeldPack(pack)) co_return;
  const std::string root = LocalResRoot();

  // Every header first, so a damaged pack writes nothing. A saved place is used only
  // where it is the start of a record and the records from there complete the count
  // of the version list; anything else starts the release over.
  int64_t offset = 0;
  int32_t released = 0;
  PackResult checked;
  bool resume = false;
  if (mRules.savesPlace) {
    SavedPlace(offset, released);
    resume =
        offset > 0 && offset <= pack->length() && released > 0 && released <= m_UnCompressCount;
  }
  if (resume) {
    PackRecordCheck check(*pack, offset, root, mRules.checkRecordLength);
    while (!check.stepFor(kChecksPerFrame, kCheckMsPerFrame)) co_await engine::WaitForEndOfFrame{};
    checked = check.result();
    if (checked.outcome == PackOutcome::LinkPlanted || checked.outcome == PackOutcome::ReadFailed) {
      ReleaseStopped(checked);
      co_return;
    }
    resume = checked.ok() && released + checked.records == m_UnCompressCount;
  }
  if (!resume) {
    if (offset != 0 || released != 0)
      LogUtil::LogError(mRules.names.logName, " saved place ", offset, "/", released,
                        " does not fit the pack; releasing from its start");
    offset = 0;
    released = 0;
    PackRecordCheck check(*pack, 0, root, mRules.checkRecordLength);
    while (!check.stepFor(kChecksPerFrame, kCheckMsPerFrame)) co_await engine::WaitForEndOfFrame{};
    checked = check.result();
    if (mRules.savesPlace && checked.ok() && checked.records != m_UnCompressCount)
      checked = {PackOutcome::Damaged,
                 GlobalUtil::StringBuilder("the pack holds ", checked.records,
                                           " records, the version list says ", m_UnCompressCount),
                 0};
    if (!checked.ok()) {
      ReleaseStopped(checked);
      co_return;
    }
  }
  // A release that saves its place counts on from the records released before.
  if (mRules.savesPlace) m_UnCompressIndex = released;

  std::vector<uint8_t> block;
  ReleaseBudget budget(mReleaseBudgetMs);
  // The check's last step took this frame's share already.
  if (budget.on() && !mRules.waitAtEachPart) {
    co_await engine::WaitForEndOfFrame{};
    budget.restart();
  }
  GuardSavedPlace(true);
  size_t part = SIZE_MAX;
  pack->seek(offset);
  while (pack->position() < pack->length()) {
    if (mRules.waitAtEachPart && pack->part() != part) {
      part = pack->part();
      co_await engine::WaitForEndOfFrame{};
      budget.restart();
    }
    PackRecordHeader header;
    PackResult result = ReadPackRecordHeader(*pack, mRules.checkRecordLength, header);
    // An existing file is replaced only once its new content is complete (it is renamed
    // over it), so a failed write leaves the installed version's file as it was.
    if (result.ok() && mRules.waitBeforeReplace && !budget.on() &&
        engine::Files::exists(root + "/" + header.name))
      co_await engine::WaitForNextFrame{};
    if (result.ok()) result = ReleasePackRecord(*pack, header, root, block, mReleaseSync);
    if (!result.ok()) {
      pack->close();
      GuardSavedPlace(false);
      ReleaseStopped(result);
      co_return;
    }
    ++m_UnCompressIndex;
    ++released;
    const bool frameOver =
        budget.on() ? budget.spent() : m_UnCompressIndex % mRules.recordsPerFrame == 0;
    SetProgress(!budget.on() || frameOver || pack->position() >= pack->length());
    if (mRules.savesPlace) SavePlace(header.end(), released);
    if (OnUpdatingEvent) OnUpdatingEvent();
    if (frameOver) {
      co_await engine::WaitForEndOfFrame{};
      budget.restart();
    }
  }
  pack->close();

  // Nothing may record the released files before they are on the storage device.
  mReleaseSync.start();
  while (!mReleaseSync.finished()) co_await engine::WaitForEndOfFrame{};
  GuardSavedPlace(false);
  if (auto s = mReleaseSync.result(); !s) {
    m_LoadState = 0;
    LogUtil::LogError(s.message);
    if (WriteErrorEvent) WriteErrorEvent(mRules.codes.releaseWriteError);
    co_return;
  }
  startCoroutine(AfterRelease());
}

// ---- end ------------------------------------------------------------------------

void PackUpdater::WriteLocalRVL() {
  const std::string path = LocalVersionPath();
  // The folder is made when the file is missing; only a failure there is reported.
  if (!engine::Files::fileExists(path)) {
    const std::string folder = path.substr(0, path.rfind('/'));
    if (!engine::Files::folderExists(folder)) {
      if (auto s = engine::Files::createFolders(folder); !s) {
        LogUtil::LogError(s.message);
        if (WriteErrorEvent) WriteErrorEvent(mRules.codes.rvlWriteError);
        return;
      }
    }
  }
  if (auto s = engine::Files::writeText(path, PackVersionRecord::Installed(m_ServerVersion)); !s)
    LogUtil::LogError(s.message);
}

void PackUpdater::RemoveUpdater() {
  OnConnectResServerErrorEvent = nullptr;
  CheckUpdateEvent = nullptr;
  EndUpdateEvent = nullptr;
  UpdateErrorEvent = nullptr;
  WriteErrorEvent = nullptr;
  FixErrorEvent = nullptr;
  OnUpdatingEvent = nullptr;
}
