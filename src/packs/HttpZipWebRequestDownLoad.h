#pragma once
// Downloads one incremental pack into its temporary pack file, resuming from
// what an earlier attempt left there, and reports exactly one of complete,
// error (2013) or write error (2014) per StartLoad. It lives on its own scene
// object ("load_zip") and destroys that object when it is done. It reads every
// other frame (the transfer itself is PackDownLoad's).
#include <cstdint>
#include <string>

#include "packs/PackDownLoad.h"

class HttpZipWebRequestDownLoad : public PackDownLoad {
 public:
  HttpZipWebRequestDownLoad();

  void StartLoad(const std::string& url, int version) override;

  int64_t TempSeekIndex() const { return mTempSeekIndex; }
  // local resource root + "/" + mTempFileName.
  std::string TempFilePath() const;

 protected:
  int64_t ResumeOffset() const override { return mTempSeekIndex; }
  void DropHeld() override { mTempSeekIndex = 0; }
  engine::FileStatus OpenTarget(bool fresh) override;
  void AfterFailure() override { mTempSeekIndex = -1; }
  void onDestroy() override;

 private:
  std::string mTempFileName;
  // Resume offset: the temporary pack's length at the start; -1 after a failure.
  int64_t mTempSeekIndex = 0;
};
