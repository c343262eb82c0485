#pragma once
// Brings the installed resources up to the newest incremental pack on the CDN:
// version check, download (HttpZipWebRequestDownLoad), release of the pack's
// records into the local resource root one per frame, and the new local
// version file. The update controller drives it through its events; what the
// two pack updaters share is PackUpdater's.
#include <cstdint>
#include <functional>
#include <string>

#include "packs/PackUpdater.h"

class ZipUpdater : public PackUpdater {
 public:
  static constexpr const char* RVL = "zipversion.dis";

  ZipUpdater();

  float UpdateSpeed() const { return m_UpdateSpeed; }

  void PrepareResource(std::function<void()> callback);

  std::string TempPackPath(int32_t version) const;
  // Length of the temporary pack of the server version; -1 when there is none.
  int64_t HeldPackLength();

 protected:
  int64_t HeldLength() override { return HeldPackLength(); }
  PackDownLoad* CreateDownLoad() override;
  bool OpenHeldPack(std::optional<PackReader>& pack) override;
  // The pack is deleted, so the next start fetches it again.
  void ReleaseDamaged(const std::string& why) override;
  engine::Task AfterRelease() override;
};
