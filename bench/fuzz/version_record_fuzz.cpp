// Version records ("version|size|count") as the base-pack stage reads them: what parses has a
// size and count that are not negative and reads back the same once written again, and the
// first field alone agrees with the whole record.
#include <cstdint>
#include <string>

#include "packs/VersionRecord.h"
#include "release_sandbox.h"
#include "base/GlobalUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  PackVersionRecord r;
  int version = 0;
  const bool first = PackVersionRecord::ParseVersion(text, version);
  if (!PackVersionRecord::Parse(text, r)) return 0;
  if (r.size < 0 || r.count < 0) fuzzing::Fail("negative size or count accepted");
  if (!first || version != r.version) fuzzing::Fail("the first field reads differently alone");
  PackVersionRecord again;
  const std::string written = GlobalUtil::StringBuilder(r.version, "|", r.size, "|", r.count);
  if (!PackVersionRecord::Parse(written, again) || again.version != r.version ||
      again.size != r.size || again.count != r.count)
    fuzzing::Fail("a record does not read back: " + written);
  return 0;
}
