#pragma once
// Runs a program of the build as its own process, the way a user starts it.
#include <string>
#include <utility>
#include <vector>

namespace e2e {

struct ProcessResult {
  int exitCode = -1;      // -1: it did not exit by itself (killed at the time-out, or a signal)
  bool timedOut = false;  // it was killed because it ran past the time-out
  std::string out;        // standard output
  std::string err;        // standard error
};

// Starts `argv[0]` with `argv` and the extra environment `env`, waits at most
// `timeoutSeconds` (then kills it) and collects its output through files in `scratch`.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::vector<std::pair<std::string, std::string>>& env,
                         const std::string& scratch, double timeoutSeconds);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

}  // namespace e2e
