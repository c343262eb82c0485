#include "packs/ZipUpdater.h"

#include "engine/io/files.h"
#include "engine/core/game_object.h"
#include "packs/HttpZipWebRequestDownLoad.h"
#include "packs/PackProgress.h"
#include "base/GlobalUtil.h"
#include "base/UpdateCode.h"

// The record length is read but not used; one record per frame, and a frame before a file is
// replaced.
ZipUpdater::ZipUpdater()
    : PackUpdater({.names = {RVL, "/zip", "ZipUpdater",
                             "OnUpdateZipVersionRes error:", "zipversion parse error:"},
                   .codes = {UpdateCode::ZIP_RVL_NET_ERROR, UpdateCode::ZIP_LOAD_ERROR,
                             UpdateCode::ZIP_RELEASE_WRITE_ERROR, UpdateCode::ZIP_RVL_WRITE_ERROR}},
                  /*timeOut=*/30) {}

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

PackDownLoad* ZipUpdater::CreateDownLoad() {
  return engine::GameObject::create("load_zip")->addComponent<HttpZipWebRequestDownLoad>();
}

bool ZipUpdater::OpenHeldPack(std::optional<PackReader>& pack) {
  const int64_t length = HeldPackLength();
  if (length < 0) {
    m_LoadState = 0;
    ZipResErrorCallback(UpdateCode::ZIP_NOT_EXIST);
    return false;
  }
  const std::string root = LocalResRoot();
  pack.emplace(root, std::vector<PackReader::Part>{
                         {TempPackPath(m_ServerVersion).substr(root.size() + 1), length}});
  return true;
}

void ZipUpdater::ReleaseDamaged(const std::string&) {
  m_LoadState = 0;
  engine::Files::remove(TempPackPath(m_ServerVersion));
  if (WriteErrorEvent) WriteErrorEvent(UpdateCode::ZIP_RELEASE_ERROR);
}

engine::Task ZipUpdater::AfterRelease() {
  co_await engine::WaitForNextFrame{};
  const std::string packPath = TempPackPath(m_ServerVersion);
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
