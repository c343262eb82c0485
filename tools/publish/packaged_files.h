#pragma once
// The description's "packaged_files": a folder copied into the packaged folder as it is.
// Only plain files and folders are taken. A link could pull any file of the machine into
// the app, and a pipe or device is no file at all, so each is refused by its own name,
// as in a version's res/.
#include <filesystem>
#include <string>
#include <vector>

namespace publish {

struct PackagedEntry {
  std::string relative;  // below the folder, with "/"
  bool folder = false;
};

// The entries of `folder`, parents before what they hold. False with one line per entry
// that is not a plain file or folder (or the folder itself when it is none or cannot be
// listed).
bool listPackagedFiles(const std::string& folder, std::vector<PackagedEntry>& out,
                       std::vector<std::string>& errors);

// Copies the listed entries from `folder` into `to`, never through a link: an entry that
// became something else since it was listed is an error.
bool copyPackagedFiles(const std::string& folder, const std::vector<PackagedEntry>& entries,
                       const std::filesystem::path& to, std::string& error);

}  // namespace publish
