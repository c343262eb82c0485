#pragma once
// How every tool answers a command line about itself: help that was asked for goes to standard
// output with exit 0, so that it can be paged or read by a script; a command line the tool cannot
// use shows the same text on standard error with exit 2.
//
//   int main(int argc, char** argv) {
//     if (toolusage::asksForHelp(argc, argv)) return toolusage::help(kUsage);
//     ...
//     if (unknown) return toolusage::refuse(kUsage);
//   }
#include <cstring>
#include <iostream>
#include <string_view>

namespace toolusage {

inline constexpr int kHelpExit = 0, kUsageExit = 2;

inline bool isHelpOption(const char* arg) {
  return !std::strcmp(arg, "--help") || !std::strcmp(arg, "-h");
}

// "TOOL --help"; for tools that take a command first also "TOOL COMMAND --help". Only these
// places count, so a value that happens to read "-h" is never taken for the option.
inline bool asksForHelp(int argc, char** argv, bool takesCommand = false) {
  return (argc > 1 && isHelpOption(argv[1])) || (takesCommand && argc > 2 && isHelpOption(argv[2]));
}

inline int help(std::string_view usage) {
  std::cout << usage << std::flush;
  return kHelpExit;
}

inline int refuse(std::string_view usage) {
  std::cerr << usage << std::flush;
  return kUsageExit;
}

}  // namespace toolusage
