#pragma once
// The version record of the pack stage: "version|size|count" in decimal, as the server's
// version lists and the local version files hold it (white space around a field is
// tolerated when reading). The launcher reads it, the pack tool and the publisher write and
// check it, all through this one codec.
#include <cstdint>
#include <string>

struct PackVersionRecord {
  int32_t version = 0;
  int64_t size = 0;   // bytes of the pack
  int32_t count = 0;  // records of the pack

  // At least three fields, all numbers, none negative. False on anything else.
  static bool Parse(const std::string& text, PackVersionRecord& out);
  // Only the first field, as the local version files are read. False when it is not a
  // number that is not negative.
  static bool ParseVersion(const std::string& text, int32_t& version);

  // "version|size|count".
  std::string Text() const;
  // The record of an installed version: "version|0|0".
  static std::string Installed(int32_t version) { return PackVersionRecord{version, 0, 0}.Text(); }
};
