#include "packs/ZipUpdater.h"

#include <exception>

#include "engine/core/application.h"
#include "engine/core/engine.h"
#include "engine/io/files.h"
#include "engine/core/game_object.h"
#include "engine/io/web_request.h"
#include "packs/HttpZipWebRequestDownLoad.h"
#include "packs/PackProgress.h"
#include "packs/PackRecords.h"
#include "packs/ReleaseBudget.h"
#include "startup/GlobalUtil.h"
#include "startup/LogUtil.h"
#include "update/UpdateCode.h"

namespace {

// Record headers checked per frame before a release writes anything.
constexpr int kChecksPerFrame = 2000;
// Work time of a frame spent on the header check before the release.
constexpr int kCheckMsPerFrame = 4;

std::vector<std::string> SplitBar(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t bar = text.find('|', start);
    fields.push_back(
        text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) return fields;
    start = bar + 1;
  }
}

// The packaged folder is read through a web request, so it needs an address.
std::string PackagedAddress(const std::string& path) {
  if (path.find("://") != std::string::npos) return path;
  return "file://" + path;
}

}  // namespace

void ZipUpdater::awake() {
  if (m_StreamResRootPath.empty())
    m_StreamResRootPath = engine::app().streamingAssetsPath() + "/gameres";
  if (m_LocalResRootPath.empty()) m_LocalResRootPath = engine::app().persistentDataPath();
}

std::string ZipUpdater::LocalResRoot() const {
  return GlobalUtil::StringBuilder(m_LocalResRootPath, "/Res", engine::app().version());
}

std::string ZipUpdater::LocalVersionPath() const {
  return GlobalUtil::StringBuilder(LocalResRoot(), "/", RVL);
}

std::string ZipUpdater::TempPackPath(int32_t version) const {
  return GlobalUtil::StringBuilder(LocalResRoot(), "/TempZabFile/", "Qel_TempZipAB", version,
                                   ".zab");
}

int64_t ZipUpdater::HeldPackLength() {
  // A link in place of the temporary pack or its folder is no download of ours: it goes
  // (the link itself, never what it points to).
  const std::string pack = TempPackPath(m_ServerVersion);
  const std::string root = LocalResRoot();
  engine::Files::removeLinksBelow(root, pack.substr(root.size() + 1));
  return engine::Files::length(pack);
}

void ZipUpdater::PrepareResource(std::function<void()> callback) {
  // A pack whose deletion a closed app did not finish.
  engine::Files::removeSetAside(LocalResRoot() + "/TempZabFile");
  m_CurrentUpdateSize = 0;
  m_UpdatedSize = 0;
  m_LastUpdateTime = PackClockNow();
  startCoroutine(StartPrepare(std::move(callback)));
}

engine::Task ZipUpdater::StartPrepare(std::function<void()> callback) {
  startCoroutine(ParserLocalRVL(std::move(callback)));
  co_await engine::WaitForNextFrame{};
}

engine::Task ZipUpdater::ParserLocalRVL(std::function<void()> callback) {
  co_await engine::WaitForNextFrame{};
  std::string path = LocalVersionPath();
  if (engine::Files::fileExists(path)) {
    std::string text;
    if (auto s = engine::Files::readText(path, text); s) {
      ParserLocalZipVersion(text);
    } else {
      // An unreadable record means nothing usable is installed.
      LogUtil::LogError("path load error:", path);
      ParserLocalZipVersion("");
    }
  } else {
    std::string address = PackagedAddress(GlobalUtil::StringBuilder(m_StreamResRootPath, "/", RVL));
    auto request = engine::WebRequest::get(address);
    co_await request;
    if (request->result() == engine::WebResult::Success && request->responseCode() == 200) {
      ParserLocalZipVersion(request->text());
    } else {
      LogUtil::LogError("path load error:", address);
    }
    request->dispose();
  }
  if (callback) callback();
}

void ZipUpdater::ParserLocalZipVersion(const std::string& text) {
  int version = 0;
  if (!GlobalUtil::TryParseInt(SplitBar(text)[0], version) || version < 0) {
    // Nothing readable is installed: version 0, so any server version is newer.
    LogUtil::LogError("zipversion parse error:", LogUtil::Excerpt(text));
    version = 0;
  }
  m_LocalVersion = version;
  GlobalUtil::SetZipLocalVersion(version);
}

void ZipUpdater::SetResServerUrl(std::vector<std::string> url) {
  m_ServerResRootPathArr = std::move(url);
  if (m_ServerResRootPathIndex == -1) {
    m_ServerResRootPathIndex = 0;
    SetServerResRootPath();
  }
}

void ZipUpdater::SetServerResRootPath() {
  if (m_ServerResRootPathIndex >= int32_t(m_ServerResRootPathArr.size()))
    m_ServerResRootPathIndex = 0;
  // Without any root there is nothing to select; CheckUpdater then reports the missing root.
  if (m_ServerResRootPathArr.empty()) return;
  m_ServerResRootPath = m_ServerResRootPathArr[size_t(m_ServerResRootPathIndex)];
}

void ZipUpdater::NextServerResRootPath() {
  ++m_ServerResRootPathIndex;
  SetServerResRootPath();
}

void ZipUpdater::CheckUpdater() {
  if (!m_ServerResRootPath) {
    LogUtil::LogError("Resources Server Url is null...");
    return;
  }
  m_CurrentUpdateSize = 0;
  m_UpdatedSize = 0;
  m_LastUpdateTime = PackClockNow();
  startCoroutine(OnUpdateVersionRes());
}

engine::Task ZipUpdater::OnUpdateVersionRes() {
  if (m_LocalVersion == 0) co_await ParserLocalRVL(nullptr);

  std::string url = GlobalUtil::StringBuilder(*m_ServerResRootPath, "/", RVL);
  auto request = engine::WebRequest::get(GlobalUtil::GetUri(url), mTimeOut);
  co_await request;
  if (request->result() != engine::WebResult::Success || request->responseCode() != 200) {
    LogUtil::LogError("OnUpdateZipVersionRes error:", LogUtil::Excerpt(url));
    NextServerResRootPath();
    if (OnConnectResServerErrorEvent) OnConnectResServerErrorEvent(request->responseCode());
    request->dispose();
    co_return;
  }
  std::string text = request->text();
  request->dispose();
  if (text.empty()) {
    NextServerResRootPath();
    if (OnConnectResServerErrorEvent) OnConnectResServerErrorEvent(UpdateCode::ZIP_RVL_NET_ERROR);
    co_return;
  }

  std::vector<std::string> fields = SplitBar(text);
  int version = 0, count = 0;
  long long size = 0;
  if (fields.size() < 3 || !GlobalUtil::TryParseInt(fields[0], version) ||
      !GlobalUtil::TryParseLong(fields[1], size) || !GlobalUtil::TryParseInt(fields[2], count) ||
      version < 0 || size < 0 || count < 0) {
    // A record that does not parse is as useless as an empty one: try the next root.
    LogUtil::LogError("OnUpdateZipVersionRes error:", LogUtil::Excerpt(url), " ",
                      LogUtil::Excerpt(text));
    NextServerResRootPath();
    if (OnConnectResServerErrorEvent) OnConnectResServerErrorEvent(UpdateCode::ZIP_RVL_NET_ERROR);
    co_return;
  }
  m_ServerVersion = version;
  GlobalUtil::SetZipServerVersion(version);
  m_CurrentUpdateSize = size;
  mPackSize = size;
  m_UnCompressCount = count;

  int64_t held = HeldPackLength();
  if (held <= 0) {
    if (CheckUpdateEvent) CheckUpdateEvent(m_LocalVersion < m_ServerVersion);
  } else if (held < size) {
    m_CurrentUpdateSize = size - held;
    if (CheckUpdateEvent) CheckUpdateEvent(m_LocalVersion < m_ServerVersion);
  } else {
    startCoroutine(ReleaseFiles());
  }
}

void ZipUpdater::StartUpdate() {
  std::string address =
      GlobalUtil::StringBuilder(m_ServerResRootPath.value_or(""), "/zip", m_ServerVersion, ".zab");
  engine::GameObject* go = engine::GameObject::create("load_zip");
  auto* loader = go->addComponent<HttpZipWebRequestDownLoad>();
  engine::Ref<ZipUpdater> self(this);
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

void ZipUpdater::ZipResCompleteCallback() {
  // A reply without a length that the connection cut short looks complete to the
  // downloader; only the size the version list announced tells the truth. Releasing
  // it would record the new version with the missing records never written. A pack
  // that is gone altogether is the release's to report.
  const int64_t held = HeldPackLength();
  if (held >= 0 && held < mPackSize) {
    LogUtil::LogError("ZipUpdater pack incomplete:", held, "/", mPackSize);
    ZipResErrorCallback(UpdateCode::ZIP_LOAD_ERROR);
    return;
  }
  startCoroutine(ReleaseFiles());
}

void ZipUpdater::ZipResErrorCallback(int32_t code) {
  if (!UpdateErrorEvent) return;
  NextServerResRootPath();
  UpdateErrorEvent(code);
}

void ZipUpdater::ZipWriteErrorCallback(int32_t code) {
  if (WriteErrorEvent) WriteErrorEvent(code);
}

void ZipUpdater::ZipResProgressCallback(int32_t loadSize) {
  RecordDownloadProgress(*this, loadSize);
  if (OnUpdatingEvent) OnUpdatingEvent();
}

void ZipUpdater::ZipResRestartCallback(int64_t replyLength) {
  m_UpdatedSize = 0;
  if (replyLength >= 0) m_CurrentUpdateSize = replyLength;
  if (OnUpdatingEvent) OnUpdatingEvent();
}

void ZipUpdater::ReleaseDamaged(const std::string& reason) {
  LogUtil::LogError("ZipUpdater release error:", reason);
  m_LoadState = 0;
  engine::Files::remove(TempPackPath(m_ServerVersion));
  if (WriteErrorEvent) WriteErrorEvent(UpdateCode::ZIP_RELEASE_ERROR);
}

void ZipUpdater::ReleaseStopped(const PackResult& result) {
  m_LoadState = 0;
  switch (result.outcome) {
    case PackOutcome::Damaged:
      ReleaseDamaged(result.why);
      return;
    case PackOutcome::WriteFailed:
      LogUtil::LogError(result.why);
      if (WriteErrorEvent) WriteErrorEvent(UpdateCode::ZIP_RELEASE_WRITE_ERROR);
      return;
    default:
      // A link planted in the installed tree, or a pack that cannot be read: what is
      // installed is not to be trusted, so the controller offers the repair.
      LogUtil::LogError("ZipUpdater release error:", result.why);
      if (FixErrorEvent) FixErrorEvent();
      return;
  }
}

engine::Task ZipUpdater::ReleaseFiles() {
  m_LoadState = 1;
  co_await engine::WaitForSeconds{0.5};
  const std::string packPath = TempPackPath(m_ServerVersion);
  if (HeldPackLength() < 0) {
    m_LoadState = 0;
    ZipResErrorCallback(UpdateCode::ZIP_NOT_EXIST);
    co_return;
  }
  const std::string root = LocalResRoot();
  PackReader pack(root, {{packPath.substr(root.size() + 1), engine::Files::length(packPath)}});
  // Every header first: a damaged pack writes nothing.
  PackRecordCheck check(pack, 0, root, false);
  while (!check.stepFor(kChecksPerFrame, kCheckMsPerFrame)) co_await engine::WaitForEndOfFrame{};
  if (!check.result().ok()) {
    ReleaseStopped(check.result());
    co_return;
  }
  pack.seek(0);
  std::vector<uint8_t> block;
  ReleaseBudget budget(mReleaseBudgetMs);
  // The check's last step took this frame's share already.
  if (budget.on()) {
    co_await engine::WaitForEndOfFrame{};
    budget.restart();
  }
  while (pack.position() < pack.length()) {
    PackRecordHeader header;
    PackResult result = ReadPackRecordHeader(pack, false, header);
    // An existing file is replaced only once its new content is complete (it is
    // renamed over it), so a failed write leaves the installed version's file as it was.
    if (result.ok() && !budget.on() && engine::Files::exists(root + "/" + header.name))
      co_await engine::WaitForNextFrame{};
    if (result.ok()) result = ReleasePackRecord(pack, header, root, block, mReleaseSync);
    if (!result.ok()) {
      pack.close();
      ReleaseStopped(result);
      co_return;
    }
    ++m_UnCompressIndex;
    // A list that announces no records must not divide by zero.
    m_UnCompressProgress =
        m_UnCompressCount > 0 ? float(m_UnCompressIndex) / float(m_UnCompressCount) : 1.0f;
    const bool frameOver = budget.spent() || pack.position() >= pack.length();
    if (frameOver)
      UnCompressStr = GlobalUtil::StringBuilder(m_UnCompressIndex, "/", m_UnCompressCount);
    if (OnUpdatingEvent) OnUpdatingEvent();
    if (frameOver) {
      co_await engine::WaitForEndOfFrame{};
      budget.restart();
    }
  }
  pack.close();
  // Nothing may record the released files before they are on the storage device.
  mReleaseSync.start();
  while (!mReleaseSync.finished()) co_await engine::WaitForNextFrame{};
  if (auto s = mReleaseSync.result(); !s) {
    m_LoadState = 0;
    LogUtil::LogError(s.message);
    if (WriteErrorEvent) WriteErrorEvent(UpdateCode::ZIP_RELEASE_WRITE_ERROR);
    co_return;
  }
  startCoroutine(EndUpdate());
}

engine::Task ZipUpdater::EndUpdate() {
  co_await engine::WaitForNextFrame{};
  std::string packPath = TempPackPath(m_ServerVersion);
  if (engine::Files::fileExists(packPath)) {
    // Freeing the blocks of a large pack takes far longer than a frame. Its name is gone at
    // once, so the version file may follow; the blocks are freed in the background. Where
    // the name cannot be set aside, the pack is deleted here and now.
    if (!engine::Files::removeInBackground(packPath)) engine::Files::remove(packPath);
  }
  co_await engine::WaitForNextFrame{};
  WriteLocalRVL();
  co_await engine::WaitForNextFrame{};
  if (EndUpdateEvent) EndUpdateEvent();
  RemoveUpdater();
}

void ZipUpdater::WriteLocalRVL() {
  std::string content = GlobalUtil::StringBuilder(m_ServerVersion, "|", 0, "|", 0);
  WriteFileAllText(LocalVersionPath(), content);
}

bool ZipUpdater::TryCreateFileDir(const std::string& path) {
  if (engine::Files::fileExists(path)) return true;
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return true;
  std::string folder = path.substr(0, slash);
  if (engine::Files::folderExists(folder)) return true;
  if (auto s = engine::Files::createFolders(folder); !s) {
    LogUtil::LogError(s.message);
    return false;
  }
  return true;
}

bool ZipUpdater::WriteFileAllText(const std::string& path, const std::string& content) {
  if (!TryCreateFileDir(path)) {
    if (WriteErrorEvent) WriteErrorEvent(UpdateCode::ZIP_RVL_WRITE_ERROR);
    return false;
  }
  if (auto s = engine::Files::writeText(path, content); !s) {
    LogUtil::LogError(s.message);
    return false;
  }
  return true;
}

void ZipUpdater::RemoveUpdater() {
  OnConnectResServerErrorEvent = nullptr;
  CheckUpdateEvent = nullptr;
  EndUpdateEvent = nullptr;
  UpdateErrorEvent = nullptr;
  WriteErrorEvent = nullptr;
  FixErrorEvent = nullptr;
  OnUpdatingEvent = nullptr;
}
