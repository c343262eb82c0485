/*
 * Recognises the chunk files by name and lists, checks or deletes them. IndexOf decides what
 * counts as a chunk for Scan and RemoveOthers alike, and RemoveAll deletes just what Scan finds,
 * so a change to the name form reaches all of them.
 */
#include "packs/FirstZipFormat.h"

#include <algorithm>

#include "engine/io/files.h"
#include "base/GlobalUtil.h"

namespace {

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string FirstZipChunks::FileName(int version, int index) {
  return GlobalUtil::StringBuilder(kPrefix, version, "_", index);
}

int FirstZipChunks::IndexOf(const std::string& fileName, int version) {
  // The closing underscore keeps versions apart: the head for version 1 does not match a chunk of
  // version 12.
  std::string head = GlobalUtil::StringBuilder(kPrefix, version, "_");
  if (fileName.size() <= head.size() || fileName.compare(0, head.size(), head) != 0) return -1;
  std::string digits = fileName.substr(head.size());
  // Nine digits stay below the limit of a 32-bit int, so stoi cannot overflow and throw.
  if (digits.size() > 9) return -1;
  for (char c : digits)
    if (c < '0' || c > '9') return -1;
  // Only the form the downloader writes ("_7", never "_07") names a chunk.
  if (digits.size() > 1 && digits[0] == '0') return -1;
  return std::stoi(digits);
}

std::vector<FirstZipChunk> FirstZipChunks::Scan(const std::string& folder, int version) {
  std::vector<FirstZipChunk> out;
  std::vector<engine::Files::Entry> entries;
  // A chunk folder that is a link is never looked into, and links in it are no chunks.
  if (!engine::Files::listEntries(folder, entries)) return out;
  for (const auto& e : entries) {
    int index = e.kind == engine::Files::EntryKind::File ? IndexOf(BaseName(e.path), version) : -1;
    if (index < 0) continue;
    out.push_back({index, e.path, engine::Files::length(e.path)});
  }
  // Sorted by number, because by name chunk 10 would come before chunk 2.
  std::sort(out.begin(), out.end(),
            [](const FirstZipChunk& a, const FirstZipChunk& b) { return a.index < b.index; });
  return out;
}

// Expects the order Scan gives. An empty list also passes, so callers must check for that
// themselves.
bool FirstZipChunks::AreWhole(const std::vector<FirstZipChunk>& chunks) {
  for (size_t i = 0; i < chunks.size(); ++i)
    if (chunks[i].index != int(i)) return false;
  return true;
}

void FirstZipChunks::RemoveOthers(const std::string& folder, int version) {
  std::vector<engine::Files::Entry> entries;
  // If the folder cannot be listed, nothing is deleted.
  if (!engine::Files::listEntries(folder, entries)) return;
  for (const auto& e : entries) {
    bool chunk =
        e.kind == engine::Files::EntryKind::File && IndexOf(BaseName(e.path), version) >= 0;
    // removeAll deletes a link itself, never what it points to.
    if (!chunk) engine::Files::removeAll(e.path);
  }
}

void FirstZipChunks::RemoveAll(const std::string& folder, int version) {
  for (const auto& chunk : Scan(folder, version)) engine::Files::remove(chunk.path);
}
