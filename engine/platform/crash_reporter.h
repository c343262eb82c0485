#pragma once
// Stand-in of the crash reporter's start-up component.
//
// When the component wakes it installs, once per process, handlers for the
// fatal signals (SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS). A fatal signal
// writes "crash_report.txt" into the persistent folder (the signal, the time
// in seconds since 1970 and the last log lines) and then ends the process
// with the same signal. The player reports an existing file on its next start.
#include <optional>
#include <string>

#include "engine/core/component.h"

namespace engine {

class CrashReporterStartup : public Component {
 public:
  static constexpr const char* kReportName = "crash_report.txt";
  // Whether the handlers are installed in this process.
  static bool installed();
  // The report a previous run left in `persistentFolder`, if any.
  static std::optional<std::string> previousReport(const std::string& persistentFolder);

 protected:
  void awake() override;
};

}  // namespace engine
