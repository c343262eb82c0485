#pragma once
// The command lines of the sample's tools: "--name value" options and flags.
//
//   RudpArgs args(argc, argv);
//   while (args.more()) {
//     if (args.take("--to", to) || args.takeInt("--count", count, 1, 1000000)) continue;
//     return usage(args.error());  // an unknown option, or a value out of range
//   }
#include <string>
#include <vector>

class RudpArgs {
 public:
  RudpArgs(int argc, char** argv);

  bool more() const { return at_ < args_.size(); }
  // Each takes the option at hand when it is `name`: true when its value is good.
  bool take(const char* name, std::string& value);
  bool takeFlag(const char* name, bool& value);
  bool takeInt(const char* name, int& value, int min, int max);
  bool takeSeconds(const char* name, double& value);  // more than 0
  bool takeRate(const char* name, double& value);     // 0..1
  // Why the option at hand was not taken.
  std::string error() const;

 private:
  bool value(const char* name, std::string& out);

  std::vector<std::string> args_;
  size_t at_ = 0;
  std::string error_;
};

// A decimal number, the whole text; false on anything else.
bool rudpParseNumber(const std::string& text, double& out);
