#pragma once
// Runs the built player as a process, the way the UI tests watch it: its input closed, all it
// prints in one file, its persistent folder in the run's own folder under test_tmp.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace uitest {

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::filesystem::path playerPath() {
  return std::filesystem::path(KL_BINARY_DIR) / "player" / "player";
}

// The folder of the run called `name`, made when missing.
inline std::filesystem::path runFolder(const std::string& name) {
  auto dir = std::filesystem::path(KL_BINARY_DIR) / "test_tmp" / name;
  std::filesystem::create_directories(dir);
  return dir;
}

// Runs the player with `args` and its persistent folder in `dir`; `output` gets what it
// printed. The exit status as std::system gives it (0: the player exited with 0).
inline int runPlayer(const std::filesystem::path& dir, const std::string& args,
                     std::string& output) {
  const std::filesystem::path out = dir / "out.txt";
  const std::string cmd = playerPath().string() + " " + args + " --persistent " +
                          (dir / "p").string() + " < /dev/null > " + out.string() + " 2>&1";
  const int status = std::system(cmd.c_str());
  output = slurp(out);
  return status;
}

}  // namespace uitest
