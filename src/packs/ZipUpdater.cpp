#include "packs/ZipUpdater.h"

#include <exception>

#include "engine/application.h"
#include "engine/engine.h"
#include "engine/files.h"
#include "engine/game_object.h"
#include "engine/web_request.h"
#include "packs/HttpZipWebRequestDownLoad.h"
#include "packs/PackProgress.h"
#include "startup/GlobalUtil.h"
#include "startup/LogUtil.h"
#include "update/UpdateCode.h"

namespace {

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

// Names that would land outside the local resource root, or not on a file.
bool UnsafeRecordName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.back() == '/') return true;
  if (name.find('\0') != std::string::npos || name.find('\\') != std::string::npos) return true;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (end - start == 2 && name.compare(start, 2, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

int32_t ReadInt32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                 uint32_t(p[3]) << 24);
}

// Reads exactly n bytes unless the file ends first; `got` says how many arrived.
engine::FileStatus ReadFully(engine::File& file, void* dst, size_t n, size_t& got) {
  got = 0;
  auto* out = static_cast<uint8_t*>(dst);
  while (got < n) {
    size_t part = 0;
    engine::FileStatus s = file.read(out + got, n - got, part);
    if (!s) return s;
    if (part == 0) break;
    got += part;
  }
  return {};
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

void ZipUpdater::PrepareResource(std::function<void()> callback) {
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

  int64_t held = engine::Files::length(TempPackPath(m_ServerVersion));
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
  const int64_t held = engine::Files::length(TempPackPath(m_ServerVersion));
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

engine::Task ZipUpdater::ReleaseFiles() {
  m_LoadState = 1;
  co_await engine::WaitForSeconds{0.5};
  const std::string packPath = TempPackPath(m_ServerVersion);
  if (!engine::Files::fileExists(packPath)) {
    m_LoadState = 0;
    ZipResErrorCallback(UpdateCode::ZIP_NOT_EXIST);
    co_return;
  }
  engine::File pack;
  if (auto s = pack.open(packPath, engine::FileMode::Read); !s) {
    LogUtil::LogError(s.message);
    m_LoadState = 0;
    if (FixErrorEvent) FixErrorEvent();
    co_return;
  }
  const std::string root = LocalResRoot();
  const int64_t total = pack.length();
  int64_t position = 0;
  while (position < total) {
    // Every failure below closes the pack by leaving this scope.
    uint8_t head[8];
    size_t got = 0;
    auto failRead = [&](const engine::FileStatus& s) {
      LogUtil::LogError(s.message);
      m_LoadState = 0;
      if (FixErrorEvent) FixErrorEvent();
    };
    if (auto s = ReadFully(pack, head, 8, got); !s) {
      failRead(s);
      co_return;
    }
    if (got < 8) {
      ReleaseDamaged("record header cut short");
      co_return;
    }
    const int32_t nameLength = ReadInt32(head + 4);
    if (nameLength < 0 || int64_t(nameLength) > total - position - 12) {
      ReleaseDamaged("bad name length");
      co_return;
    }
    std::string name(size_t(nameLength), '\0');
    if (auto s = ReadFully(pack, name.data(), name.size(), got); !s) {
      failRead(s);
      co_return;
    }
    uint8_t lengthBytes[4];
    size_t gotLength = 0;
    if (got < name.size()) {
      ReleaseDamaged("name cut short");
      co_return;
    }
    if (auto s = ReadFully(pack, lengthBytes, 4, gotLength); !s) {
      failRead(s);
      co_return;
    }
    if (gotLength < 4) {
      ReleaseDamaged("content length cut short");
      co_return;
    }
    const int32_t contentLength = ReadInt32(lengthBytes);
    if (contentLength < 0 || int64_t(contentLength) > total - position - 12 - nameLength) {
      ReleaseDamaged("bad content length");
      co_return;
    }
    if (UnsafeRecordName(name)) {
      ReleaseDamaged("refused record name " + name);
      co_return;
    }
    std::vector<uint8_t> content;
    try {
      content.resize(size_t(contentLength));
    } catch (const std::exception& e) {
      LogUtil::LogError(e.what());
      m_LoadState = 0;
      if (FixErrorEvent) FixErrorEvent();
      co_return;
    }
    if (auto s = ReadFully(pack, content.data(), content.size(), got); !s) {
      failRead(s);
      co_return;
    }
    if (got < content.size()) {
      ReleaseDamaged("content cut short");
      co_return;
    }

    size_t slash = name.rfind('/');
    if (slash != std::string::npos) {
      std::string folder = GlobalUtil::StringBuilder(root, "/", name.substr(0, slash));
      if (!engine::Files::folderExists(folder)) {
        if (auto s = engine::Files::createFolders(folder); !s) {
          failRead(s);
          co_return;
        }
      }
    }
    const std::string target = GlobalUtil::StringBuilder(root, "/", name);
    // An existing file is replaced only once its new content is complete (writeAll renames
    // over it), so a failed write leaves the installed version's file as it was.
    if (engine::Files::fileExists(target)) co_await engine::WaitForNextFrame{};
    if (auto s = engine::Files::writeAll(target, content.data(), content.size()); !s) {
      LogUtil::LogError(s.message);
      m_LoadState = 0;
      if (WriteErrorEvent) WriteErrorEvent(UpdateCode::ZIP_RELEASE_WRITE_ERROR);
      co_return;
    }

    position += int64_t(nameLength) + contentLength + 12;
    ++m_UnCompressIndex;
    // A list that announces no records must not divide by zero.
    m_UnCompressProgress =
        m_UnCompressCount > 0 ? float(m_UnCompressIndex) / float(m_UnCompressCount) : 1.0f;
    UnCompressStr = GlobalUtil::StringBuilder(m_UnCompressIndex, "/", m_UnCompressCount);
    if (OnUpdatingEvent) OnUpdatingEvent();
    co_await engine::WaitForEndOfFrame{};
  }
  pack.close();
  startCoroutine(EndUpdate());
}

engine::Task ZipUpdater::EndUpdate() {
  co_await engine::WaitForNextFrame{};
  std::string packPath = TempPackPath(m_ServerVersion);
  if (engine::Files::fileExists(packPath)) engine::Files::remove(packPath);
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
