#pragma once
// Downloads the base pack with resume into chunk files of at least
// `mTempFileSize` bytes each (the last one smaller), under the chunk folder of
// the local resource root. The owner puts it on a fresh scene object, sets
// `LocalRoot`, `RequestTimeOut` and the callbacks, and calls StartLoad; it
// reports exactly one of complete, error (2006) or write error (2007), then
// destroys its own scene object. It reads once a frame (the transfer itself is
// PackDownLoad's).
//
// A start rebuilds the resume point from the chunk files alone: the range
// starts at the sum of the chunk lengths and writing continues at the end of
// the highest chunk. Entries of the chunk folder that are not chunks of the
// version being fetched are deleted first, so they can never be mistaken for
// part of it.
#include <cstdint>
#include <string>

#include "packs/PackDownLoad.h"

class HttpFirstZipWebRequestDownLoad : public PackDownLoad {
 public:
  HttpFirstZipWebRequestDownLoad();

  int64_t mCDNSeekIndex = 0;
  int64_t mTempFileSeekIndex = 0;
  std::string mTempFilePath;
  int64_t mTempFileSize = 1073741824;
  int mTempFileIndex = 0;

  void StartLoad(const std::string& url, int version) override;

  // local resource root + "/TempFirstZabFile"
  std::string ChunkFolder() const;
  std::string ChunkPath(int index) const;

 protected:
  int64_t ResumeOffset() const override { return mCDNSeekIndex; }
  void DropHeld() override;
  engine::FileStatus OpenTarget(bool fresh) override;
  engine::FileStatus AfterBlock(int64_t n, bool& reopened) override;

 private:
  engine::FileStatus OpenChunk(int64_t at);

  int64_t mInChunk = 0;  // bytes in the chunk being written
};
