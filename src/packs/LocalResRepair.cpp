#include "packs/LocalResRepair.h"

#include "engine/io/file_sync.h"
#include "engine/io/files.h"
#include "packs/FirstZipUpdater.h"
#include "packs/ZipUpdater.h"

bool RemoveLocalResRoot(const std::string& root, std::string* error) {
  auto fail = [error](const engine::FileStatus& s) {
    if (error) *error = s.message;
    return false;
  };
  const bool folder = engine::Files::folderExists(root) && !engine::Files::isLink(root);
  if (!folder) {
    // A link (only the link goes) or a file in the root's place: no install of ours.
    if (auto s = engine::Files::removeAll(root); !s && s.error != engine::FileError::NotFound)
      return fail(s);
    return true;
  }
  for (const char* name : {ZipUpdater::RVL, FirstZipUpdater::RVL})
    if (auto s = engine::Files::removeAll(root + "/" + name);
        !s && s.error != engine::FileError::NotFound)
      return fail(s);
  // The root's own entries make the deletion durable; only then may resources go.
  engine::SyncBatch sync;
  sync.addFolder(root);
  if (auto s = sync.syncNow(); !s) return fail(s);
  if (auto s = engine::Files::removeAll(root); !s && s.error != engine::FileError::NotFound)
    return fail(s);
  return true;
}
