#include "packs/FirstZipUpdater.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#include "engine/application.h"
#include "engine/engine.h"
#include "engine/files.h"
#include "engine/game_object.h"
#include "engine/time.h"
#include "engine/web_request.h"
#include "packs/FirstZipFormat.h"
#include "packs/HttpFirstZipWebRequestDownLoad.h"
#include "packs/PackProgress.h"
#include "packs/ThreadDeleteFirstTempResDir.h"
#include "startup/GlobalUtil.h"
#include "startup/LogUtil.h"
#include "startup/PrefsUtil.h"
#include "update/UpdateCode.h"

namespace {

int32_t ReadInt32LE(const uint8_t* p) {
  uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  int32_t out;
  std::memcpy(&out, &v, sizeof out);
  return out;
}

// Reads up to `n` bytes into `buf` at `at` (already sized); the count read.
// Fewer than `n` means the chunk ended. A failing read is a damaged chunk.
size_t ReadUpTo(engine::File& file, std::vector<uint8_t>& buf, size_t at, size_t n) {
  size_t got = 0;
  if (n == 0) return 0;
  if (auto s = file.read(buf.data() + at, n, got); !s) throw std::runtime_error(s.message);
  return got;
}

enum class Take { Record, ChunkEnd };

}  // namespace

FirstZipUpdater::FirstZipUpdater() = default;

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
    int64_t held = 0;
    for (const auto& chunk : FirstZipChunks::Scan(ChunkFolder(), m_ServerVersion))
      held += chunk.length;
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

void FirstZipUpdater::SetProgress() {
  // A version list announcing no records must not divide by zero.
  m_UnCompressProgress = m_UnCompressCount > 0 ? static_cast<float>(m_UnCompressIndex) /
                                                     static_cast<float>(m_UnCompressCount)
                                               : 1.0f;
  UnCompressStr = GlobalUtil::StringBuilder(m_UnCompressIndex, "/", m_UnCompressCount);
}

namespace {

// Completes the record begun in `carry` (empty: a record starting here) from
// `file`: into `record` when whole, else back into `carry` with every byte read
// so far, because the chunk ended. `offset` follows every byte read.
// `packLength` bounds the record. Throws on a length no pack can hold.
Take TakeRecord(engine::File& file, std::vector<uint8_t>& carry, std::vector<uint8_t>& record,
                std::vector<uint8_t>& temp, int64_t& offset, int64_t packLength) {
  if (carry.size() < 4) {
    size_t have = carry.size();
    carry.resize(4);
    size_t got = ReadUpTo(file, carry, have, 4 - have);
    offset += static_cast<int64_t>(got);
    if (have + got < 4) {
      carry.resize(have + got);
      return Take::ChunkEnd;
    }
  }
  const int32_t length = ReadInt32LE(carry.data());
  const int64_t recordStart = offset - static_cast<int64_t>(carry.size());
  if (length < 8 || recordStart + 4 + int64_t(length) > packLength ||
      int64_t(carry.size()) > int64_t(length) + 4)
    throw std::runtime_error(GlobalUtil::StringBuilder("first zip record length ", length, " at ",
                                                       recordStart, " is impossible"));
  const size_t rest = size_t(length) + 4 - carry.size();
  temp.resize(rest);
  size_t got = ReadUpTo(file, temp, 0, rest);
  offset += static_cast<int64_t>(got);
  if (got < rest) {
    carry.insert(carry.end(), temp.begin(), temp.begin() + static_cast<ptrdiff_t>(got));
    temp.clear();
    return Take::ChunkEnd;
  }
  if (carry.size() == 4) {
    // The usual case: nothing carried but the length field, so the rest of the
    // record becomes the buffer and only the four length bytes are copied.
    record.resize(size_t(length) + 4);
    std::memcpy(record.data(), carry.data(), 4);
    std::memcpy(record.data() + 4, temp.data(), rest);
  } else {
    record.clear();
    record.reserve(size_t(length) + 4);
    record.insert(record.end(), carry.begin(), carry.end());
    record.insert(record.end(), temp.begin(), temp.end());
  }
  carry.clear();
  temp.clear();
  const int32_t nameLength = ReadInt32LE(record.data() + 4);
  if (nameLength < 0 || nameLength > length - 8)
    throw std::runtime_error(GlobalUtil::StringBuilder("first zip name length ", nameLength, " at ",
                                                       recordStart, " is impossible"));
  const int32_t contentLength = ReadInt32LE(record.data() + 8 + nameLength);
  if (contentLength != length - 8 - nameLength)
    throw std::runtime_error(GlobalUtil::StringBuilder("first zip content length ", contentLength,
                                                       " at ", recordStart, " is impossible"));
  return Take::Record;
}

}  // namespace

engine::Task FirstZipUpdater::ReleaseFiles() {
  m_LoadState = 1;
  co_await engine::WaitForSeconds{0.5};

  lastReleaseBytes.clear();
  const std::string root = LocalResRoot();
  const auto chunks = FirstZipChunks::Scan(ChunkFolder(), m_ServerVersion);
  const int chunkCount = chunks.empty() ? 0 : chunks.back().index + 1;
  int64_t packLength = 0;
  for (const auto& c : chunks) packLength += c.length;

  int64_t offset = PrefsUtil::GetInt(kReleaseSeekIndexKey, 0);
  int released = PrefsUtil::GetInt(kReleaseFileNumKey, 0);
  m_UnCompressIndex = released;
  int64_t cumulative = 0;
  int64_t skipped = 0;
  bool entered = false;
  bool saving = true;
  size_t next = 0;

  for (int k = 0; k < chunkCount; ++k) {
    co_await mWaitForEndOfFrame;
    while (next < chunks.size() && chunks[next].index < k) ++next;
    if (next >= chunks.size() || chunks[next].index != k) continue;
    engine::File file;
    if (auto s = file.open(chunks[next].path, engine::FileMode::Read); !s) {
      if (s.error == engine::FileError::NotFound) continue;
      ReportFix(s.message);
      co_return;
    }
    const int64_t length = file.length();
    cumulative += length;
    if (offset >= cumulative) {
      skipped += length;
      file.close();
      continue;
    }
    if (auto s = file.seek(entered ? 0 : offset - skipped); !s) {
      ReportFix(s.message);
      co_return;
    }
    entered = true;
    const int64_t budget = length + static_cast<int64_t>(lastReleaseBytes.size());
    int64_t consumed = 0;
    while (consumed < budget) {
      const bool fromCarry = !lastReleaseBytes.empty();
      Take take;
      std::string failure;
      try {
        take =
            TakeRecord(file, lastReleaseBytes, lastOneFileBytes, lastTempBytes, offset, packLength);
      } catch (const std::exception& e) {
        failure = e.what();
      }
      if (!failure.empty()) {
        file.close();
        ReportFix(failure);
        co_return;
      }
      if (take == Take::ChunkEnd) break;

      const int32_t nameLength = ReadInt32LE(lastOneFileBytes.data() + 4);
      const size_t contentLength = lastOneFileBytes.size() - 12 - size_t(nameLength);
      const std::string name(reinterpret_cast<const char*>(lastOneFileBytes.data()) + 8,
                             size_t(nameLength));
      if (!FirstZipNameIsSafe(name)) {
        file.close();
        ReportFix("first zip record name refused: " + name);
        co_return;
      }
      size_t slash = name.find_last_of('/');
      if (slash != std::string::npos) {
        const std::string dir = root + "/" + name.substr(0, slash);
        if (!engine::Files::folderExists(dir)) {
          if (auto s = engine::Files::createFolders(dir); !s) {
            file.close();
            ReportFix(s.message);
            co_return;
          }
        }
      }
      const std::string target = root + "/" + name;
      if (engine::Files::fileExists(target)) {
        engine::Files::remove(target);
        if (fromCarry) co_await mWaitForEndOfFrame;
      }
      if (auto s = engine::Files::writeAll(target, lastOneFileBytes.data() + 12 + nameLength,
                                           contentLength);
          !s) {
        LogUtil::LogError(s.message);
        file.close();
        m_LoadState = 0;
        if (WriteErrorEvent) WriteErrorEvent(UpdateCode::FIRST_ZIP_RELEASE_ERROR);
        co_return;
      }

      consumed += static_cast<int64_t>(nameLength) + static_cast<int64_t>(contentLength) + 12;
      ++m_UnCompressIndex;
      SetProgress();
      ++released;
      // The stored offset is 32-bit: past that, saving a truncated offset would
      // resume at a wrong place, so the last good pair is kept instead and a
      // restart repeats the records after it.
      if (offset > std::numeric_limits<int32_t>::max()) saving = false;
      if (saving) {
        PrefsUtil::SetInt(kReleaseSeekIndexKey, static_cast<int>(offset));
        PrefsUtil::SetInt(kReleaseFileNumKey, released);
      }
      lastReleaseBytes.clear();
      lastOneFileBytes.clear();
      lastTempBytes.clear();
      if (OnUpdatingEvent) OnUpdatingEvent();
      if (m_UnCompressIndex % 2 == 0) co_await mWaitForEndOfFrame;
    }
    file.close();
  }

  if (!lastReleaseBytes.empty()) {
    // The last chunk ends inside a record: a file of the pack is missing.
    lastReleaseBytes.clear();
    ReportFix(GlobalUtil::StringBuilder("first zip pack ends inside a record at ", offset));
    co_return;
  }
  lastReleaseBytes.clear();
  lastOneFileBytes.clear();
  lastTempBytes.clear();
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
