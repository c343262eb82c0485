// packtool: builds, lists, verifies and extracts resource packs.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "common/tool_usage.h"
#include "pack_format.h"

namespace {

// Turns a command line into one operation on a pack and its outcome into an exit code. main parses
// the options into Args, then the chosen command checks its own positional arguments and calls
// into pack_format. A call that returns false ends in fail and exit 2, while damage found by a
// scan is printed as a result and gives exit 1. build and record share emitRecord, which prints
// the version record and can save it.
const char* kUsage =
    "usage:\n"
    "  packtool build FOLDER PACK [--version V] [--record FILE] [--quiet]\n"
    "      pack every file of FOLDER (names relative, sorted); with --version print\n"
    "      the version record, and with --record also write it to FILE; on a terminal\n"
    "      a progress line shows the files and bytes packed (not with --quiet)\n"
    "  packtool record PACK --version V [--record FILE]\n"
    "      print (and write) the version record of an existing pack\n"
    "  packtool list PACK\n"
    "      print size and name of every record\n"
    "  packtool verify PACK [--record FILE]\n"
    "      check every record (and the size and count of a version record)\n"
    "  packtool extract PACK FOLDER\n"
    "      write every record of a sound pack under FOLDER\n"
    "exit codes: 0 fine, 1 damaged or mismatched, 2 usage or file error\n";

struct Args {
  std::vector<std::string> positional;
  std::string version;
  std::string record;
  bool quiet = false;
};

bool parseArgs(int argc, char** argv, Args& a) {
  for (int i = 2; i < argc; ++i) {
    std::string s = argv[i];
    if ((s == "--version" || s == "--record") && i + 1 < argc) {
      (s == "--version" ? a.version : a.record) = argv[++i];
    } else if (s == "--quiet") {
      a.quiet = true;
    } else if (s.rfind("--", 0) == 0) {
      return false;
    } else {
      a.positional.push_back(s);
    }
  }
  return true;
}

int fail(const std::string& message) {
  std::cerr << "packtool: " << message << "\n";
  return 2;
}

// The whole text must be one number from 0 to 2147483647: "12a" stops before the end, "-1" parses
// but is negative, and a larger number sets ec.
bool parseVersion(const std::string& text, int32_t& out) {
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && p == text.data() + text.size() && out >= 0;
}

// Takes the record by value and fills in the version, since callers know only size and count.
// Without --version there is nothing to print, and that counts as success.
int emitRecord(const Args& a, packtool::VersionRecord record) {
  if (a.version.empty()) return 0;
  if (!parseVersion(a.version, record.version)) return fail("bad version: " + a.version);
  std::string text = packtool::formatRecord(record), error;
  std::cout << text << "\n";
  // The file gets the bare text; the line break is only for standard output.
  if (!a.record.empty() && !packtool::writeTextFile(a.record, text, error)) return fail(error);
  return 0;
}

void printDamage(const packtool::PackReport& r) {
  std::cout << "damaged: record " << r.damagedIndex << " at offset " << r.damagedOffset << ": "
            << r.problem << "\n";
}

int build(const Args& a) {
  if (a.positional.size() != 2) return fail("build needs FOLDER and PACK");
  // Checked before packing, because emitRecord would return early without a version and the file
  // asked for would silently not appear.
  if (!a.record.empty() && a.version.empty()) return fail("--record needs --version");
  packtool::VersionRecord record;
  std::string error;
  toolprogress::ProgressLine progress("packtool build", a.quiet);
  if (!packtool::buildPack(a.positional[0], a.positional[1], record, error, &progress))
    return fail(error);
  // The summary goes to standard error so that standard output carries nothing but the version
  // record.
  std::cerr << "packed " << record.count << " files, " << record.size << " bytes\n";
  return emitRecord(a, record);
}

int recordOf(const Args& a) {
  if (a.positional.size() != 1 || a.version.empty()) return fail("record needs PACK and --version");
  packtool::PackReport report;
  std::string error;
  if (!packtool::scanPack(a.positional[0], report, error)) return fail(error);
  if (report.damaged) {
    printDamage(report);
    return 1;
  }
  // The 0 is a placeholder for the version, which emitRecord replaces.
  return emitRecord(a, {0, report.packSize, int32_t(report.entries.size())});
}

int list(const Args& a) {
  if (a.positional.size() != 1) return fail("list needs PACK");
  packtool::PackReport report;
  std::string error;
  if (!packtool::scanPack(a.positional[0], report, error)) return fail(error);
  // The records before the damage are still listed, followed by the damage line and exit 1.
  for (const auto& e : report.entries) std::cout << e.size << "\t" << e.name << "\n";
  std::cout << report.entries.size() << " records, " << report.packSize << " bytes\n";
  if (report.damaged) {
    printDamage(report);
    return 1;
  }
  return 0;
}

int verify(const Args& a) {
  if (a.positional.size() != 1) return fail("verify needs PACK");
  packtool::PackReport report;
  std::string error;
  if (!packtool::scanPack(a.positional[0], report, error)) return fail(error);
  if (report.damaged) {
    printDamage(report);
    return 1;
  }
  if (!a.record.empty()) {
    std::string text;
    if (!packtool::readTextFile(a.record, text, error)) return fail(error);
    auto record = packtool::parseRecord(text);
    if (!record) {
      std::cout << "version record does not parse: " << text << "\n";
      return 1;
    }
    // The version in the record is not compared, as a pack holds none. For example "12|2048|3"
    // fails against a pack of 2048 bytes with two records. The count is widened to 64 bits so that
    // neither side is narrowed.
    if (record->size != report.packSize || record->count != int64_t(report.entries.size())) {
      std::cout << "version record " << text << " does not match the pack (" << report.packSize
                << " bytes, " << report.entries.size() << " records)\n";
      return 1;
    }
  }
  std::cout << "ok: " << report.entries.size() << " records, " << report.packSize << " bytes\n";
  return 0;
}

int extract(const Args& a) {
  if (a.positional.size() != 2) return fail("extract needs PACK and FOLDER");
  int64_t written = 0;
  std::string error;
  if (!packtool::extractPack(a.positional[0], a.positional[1], written, error)) {
    std::cerr << "packtool: " << error << "\n";
    // Damage and file errors both arrive as text, so the exit code hangs on the message starting
    // with "damaged". Keep this in step with the wording in extractPack.
    return error.rfind("damaged", 0) == 0 ? 1 : 2;
  }
  std::cout << "extracted " << written << " files\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Args a;
  // Must come before parseArgs, which would reject "build --help" as an unknown option.
  if (toolusage::asksForHelp(argc, argv, true)) return toolusage::help(kUsage);
  if (argc < 2 || !parseArgs(argc, argv, a)) return toolusage::refuse(kUsage);
  std::string command = argv[1];
  if (command == "build") return build(a);
  if (command == "record") return recordOf(a);
  if (command == "list") return list(a);
  if (command == "verify") return verify(a);
  if (command == "extract") return extract(a);
  return toolusage::refuse(kUsage);
}
