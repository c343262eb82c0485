#pragma once
// Deletes the base pack's chunk folder in the background once the pack is
// released. Nobody waits for it and nothing is reported: a folder left behind
// costs space, never the update.
#include <string>

class ThreadDeleteFirstTempResDir {
 public:
  explicit ThreadDeleteFirstTempResDir(std::string path) : mPath(std::move(path)) {}

  // The body of the deletion thread.
  void RunDelete();
  // Starts RunDelete for `path` on a thread of its own and returns at once.
  static void Start(const std::string& path);

 private:
  std::string mPath;
};
