#pragma once
// Installs the base pack: version check against the first version list,
// chunked download (HttpFirstZipWebRequestDownLoad), release of the records
// across the chunk files into the local resource root, two per frame, and the
// local first version file. The release saves its place in the preferences
// after every record, so a release cut short continues where it stopped at the
// next start. What the two pack updaters share is PackUpdater's.
//
// Calling order: PrepareResource → SetResServerUrl → subscribe the events →
// CheckUpdater → CheckUpdateEvent → StartUpdate → progress → EndUpdateEvent.
#include <cstdint>
#include <string>
#include <vector>

#include "packs/PackUpdater.h"

class FirstZipUpdater : public PackUpdater {
 public:
  static constexpr const char* RVL = "firstzipversion.dis";
  static constexpr const char* kReleaseSeekIndexKey = "QelTempFirstZipReleaseSeekIndex";
  static constexpr const char* kReleaseFileNumKey = "QelTempFirstZipReleaseFileNum";

  int64_t m_TotalSize = 0;
  // Records are streamed from the chunks to their files in blocks, across chunk
  // boundaries, so these record buffers stay empty.
  std::vector<uint8_t> lastReleaseBytes;
  std::vector<uint8_t> lastOneFileBytes;
  std::vector<uint8_t> lastTempBytes;
  // The one end-of-frame wait of this component, reused for the waits of its end.
  engine::WaitForEndOfFrame mWaitForEndOfFrame;

  // Chunk size handed to the downloader.
  int64_t mTempFileSize = 1073741824;

  FirstZipUpdater();
  ~FirstZipUpdater() override;

  float UpdatedSpeed() const { return m_UpdateSpeed; }

  void PrepareResource();

  std::string ChunkFolder() const;

 protected:
  int64_t HeldLength() override;
  bool DropHeldOfInstalled() override;
  PackDownLoad* CreateDownLoad() override;
  bool OpenHeldPack(std::optional<PackReader>& pack) override;
  // Nothing installed is at fault: the chunks and the saved place go, and the player's
  // retry fetches the pack again.
  void ReleaseDamaged(const std::string& why) override;
  void SavedPlace(int64_t& offset, int32_t& released) override;
  void SavePlace(int64_t offset, int32_t released) override;
  void GuardSavedPlace(bool on) override;
  engine::Task AfterRelease() override;

 private:
  void ClearSavedPlace();
  // Once a place does not fit the stored 32-bit offset, the last good one is kept.
  bool mSaving = true;
};
