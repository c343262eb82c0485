#include "packs/FirstZipUpdater.h"

#include <limits>

#include "base/LogUtil.h"
#include "base/PrefsUtil.h"
#include "base/UpdateCode.h"
#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/io/files.h"
#include "engine/io/prefs.h"
#include "packs/FirstZipFormat.h"
#include "packs/HttpFirstZipWebRequestDownLoad.h"
#include "packs/PackProgress.h"
#include "packs/ThreadDeleteFirstTempResDir.h"

FirstZipUpdater::FirstZipUpdater()
    : PackUpdater(
          {.names = {RVL, "/firstzip", "FirstZipUpdater",
                     "OnUpdateFirstZipVersionRes error:", "firstzipversion parse error:"},
           .codes = {UpdateCode::FIRST_ZIP_RVL_NET_ERROR, UpdateCode::FIRST_ZIP_LOAD_ERROR,
                     UpdateCode::FIRST_ZIP_RELEASE_ERROR, UpdateCode::FIRST_ZIP_RVL_WRITE_ERROR},
           // A missing server root is an ordinary log line here, and the local version
           // stays this updater's own.
           .serverUrlNullIsError = false,
           .writesZipLocalVersion = false,
           // Two records per frame, every record length checked, a frame before each
           // chunk, and the place saved after every record.
           .recordsPerFrame = 2,
           .checkRecordLength = true,
           .waitBeforeReplace = false,
           .waitAtEachPart = true,
           .savesPlace = true},
          /*timeOut=*/60) {}

// Destroyed in the middle of a release (the scene or the app ends): the saved place must
// not reach the disk ahead of the files before it.
FirstZipUpdater::~FirstZipUpdater() {
  if (mReleaseSync.pending() > 0 && !mReleaseSync.syncNow()) ClearSavedPlace();
  GuardSavedPlace(false);
}

std::string FirstZipUpdater::ChunkFolder() const {
  return LocalResRoot() + "/" + FirstZipChunks::kFolder;
}

void FirstZipUpdater::PrepareResource() {
  m_StreamResRootPath = engine::app().streamingAssetsPath() + "/gameres";
  m_LocalResRootPath = engine::app().persistentDataPath();
  m_UpdatedSize = 0;
  m_CurrentUpdateSize = 0;
  m_LastUpdateTime = PackClockNow();
  if (auto s = engine::Files::createFolders(LocalResRoot()); !s) LogUtil::LogError(s.message);
  startCoroutine(StartPrepare(nullptr));
}

int64_t FirstZipUpdater::HeldLength() {
  if (!engine::Files::folderExists(ChunkFolder())) return -1;
  auto chunks = FirstZipChunks::Scan(ChunkFolder(), m_ServerVersion);
  if (!FirstZipChunks::AreWhole(chunks)) {
    // With a chunk missing the rest is not the pack: it is fetched again.
    LogUtil::LogError("FirstZipUpdater chunks with a gap; fetching the pack again");
    FirstZipChunks::RemoveAll(ChunkFolder(), m_ServerVersion);
    return -1;
  }
  if (chunks.empty()) return -1;
  int64_t held = 0;
  for (const auto& chunk : chunks) held += chunk.length;
  return held;
}

bool FirstZipUpdater::DropHeldOfInstalled() {
  // Chunks of a pack that is installed already (their deletion failed last time):
  // releasing them again would overwrite newer incremental files.
  ThreadDeleteFirstTempResDir::Start(ChunkFolder());
  return true;
}

PackDownLoad* FirstZipUpdater::CreateDownLoad() {
  auto* load =
      engine::GameObject::create("load_firstzip")->addComponent<HttpFirstZipWebRequestDownLoad>();
  load->mTempFileSize = mTempFileSize;
  return load;
}

bool FirstZipUpdater::OpenHeldPack(std::optional<PackReader>& pack) {
  const auto chunks = FirstZipChunks::Scan(ChunkFolder(), m_ServerVersion);
  if (!FirstZipChunks::AreWhole(chunks)) {
    LogUtil::LogError("FirstZipUpdater release error:a chunk of the pack is missing");
    ReleaseDamaged("a chunk of the pack is missing");
    return false;
  }
  std::vector<PackReader::Part> parts;
  for (const auto& c : chunks)
    parts.push_back({std::string(FirstZipChunks::kFolder) + "/" +
                         FirstZipChunks::FileName(m_ServerVersion, c.index),
                     c.length});
  pack.emplace(LocalResRoot(), std::move(parts));
  return true;
}

void FirstZipUpdater::ReleaseDamaged(const std::string&) {
  m_LoadState = 0;
  FirstZipChunks::RemoveAll(ChunkFolder(), m_ServerVersion);
  ClearSavedPlace();
  ZipResErrorCallback(UpdateCode::FIRST_ZIP_RELEASE_ERROR);
}

void FirstZipUpdater::ClearSavedPlace() {
  PrefsUtil::SetInt(kReleaseFileNumKey, 0);
  PrefsUtil::SetInt(kReleaseSeekIndexKey, 0);
}

void FirstZipUpdater::SavedPlace(int64_t& offset, int32_t& released) {
  offset = PrefsUtil::GetInt(kReleaseSeekIndexKey, 0);
  released = PrefsUtil::GetInt(kReleaseFileNumKey, 0);
  mSaving = true;
}

void FirstZipUpdater::SavePlace(int64_t offset, int32_t released) {
  // The stored offset is 32-bit: past that, saving a truncated offset would resume at a
  // wrong place, so the last good pair is kept instead and a restart repeats the records
  // after it.
  if (offset > std::numeric_limits<int32_t>::max()) mSaving = false;
  if (!mSaving) return;
  PrefsUtil::SetInt(kReleaseSeekIndexKey, static_cast<int>(offset));
  PrefsUtil::SetInt(kReleaseFileNumKey, released);
}

void FirstZipUpdater::GuardSavedPlace(bool on) {
  if (!on) {
    engine::Prefs::setBeforeSave(nullptr);
    return;
  }
  // The saved place may reach the disk (on a pause, a quit) only after the files before it.
  engine::Prefs::setBeforeSave([this] {
    if (auto s = mReleaseSync.syncNow(); !s) {
      LogUtil::LogError(s.message);
      return false;
    }
    return true;
  });
}

engine::Task FirstZipUpdater::AfterRelease() {
  co_await mWaitForEndOfFrame;
  // The place goes durably before the chunks and ahead of the version file: a saved place
  // that outlived its release would have the next base release skip what it never wrote.
  // Where the store cannot save, nothing is recorded and the chunks stay for the next start.
  ClearSavedPlace();
  if (!engine::Prefs::save()) {
    m_LoadState = 0;
    LogUtil::LogError("FirstZipUpdater: the cleared release place could not be saved");
    if (WriteErrorEvent) WriteErrorEvent(UpdateCode::FIRST_ZIP_RVL_WRITE_ERROR);
    co_return;
  }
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
