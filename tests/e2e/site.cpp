/*
 * Gives each test a private copy of the demo content, serves the CDN half from a server it owns,
 * runs the player as a child process, and turns its log and UI trace into data a test can query.
 * Runs of one Site share the persistent folder, so a later run starts from what an earlier one
 * left there, while each run writes its log and trace to a fresh scratch folder. Failures of the
 * setup and of the helper tools throw, but the player's exit code is handed back for the test to
 * judge.
 */
#include "e2e/site.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace e2e {

namespace fs = std::filesystem;

namespace {

// Copies `from` to `to`, filling the CDN's address into the text files that stand for it.
void copyDemo(const fs::path& from, const fs::path& to, const std::string& address) {
  fs::create_directories(to);
  for (auto& entry : fs::recursive_directory_iterator(from)) {
    fs::path target = to / fs::relative(entry.path(), from);
    // A folder is visited before its contents, so a file's target folder exists by the time the
    // file is copied.
    if (entry.is_directory()) {
      fs::create_directories(target);
      continue;
    }
    std::string ext = entry.path().extension().string();
    // Other files are copied byte for byte, so a binary pack keeps its exact contents even if the
    // marker's bytes occur in it.
    if (ext != ".json" && ext != ".dis") {
      fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
      continue;
    }
    std::string text = readFile(entry.path().string());
    // The search resumes behind the inserted address, so inserted text is never scanned again; 5
    // is the marker's length.
    for (size_t at = text.find("@CDN@"); at != std::string::npos;
         at = text.find("@CDN@", at + address.size()))
      text.replace(at, 5, address);
    writeFile(target.string(), text);
  }
}

// One pass from left to right: an escaped backslash followed by n gives a backslash and an n, not
// a line break. A lone backslash at the end is kept, and an unknown escape gives its second
// character.
std::string unescapeTrace(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

// The size check comes first because the unsigned subtraction would wrap for a suffix longer than
// `s`.
bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void checkedRun(const std::vector<std::string>& argv, const std::string& scratch) {
  ProcessResult r = runProcess(argv, {}, scratch, 30);
  if (r.exitCode != 0) throw std::runtime_error(argv[0] + " failed: " + r.err);
}

}  // namespace

// Lines are split at raw tabs before the text is unescaped, so an escaped tab inside a text does
// not split it. Lines with fewer than three fields are skipped, but a first field that is not a
// number makes std::stol throw.
std::vector<TraceRecord> parseTrace(const std::string& text) {
  std::vector<TraceRecord> records;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    if (fields.size() < 3) continue;
    TraceRecord r;
    r.frame = std::stol(fields[0]);
    r.kind = fields[1];
    r.path = fields[2];
    if (fields.size() > 3) r.text = unescapeTrace(fields[3]);
    records.push_back(r);
  }
  return records;
}

// Counts matches that do not overlap: "aa" occurs twice in "aaaa". `part` must not be empty, since
// the search advances by its length.
size_t PlayerResult::logCount(const std::string& part) const {
  size_t n = 0;
  for (size_t at = log.find(part); at != std::string::npos; at = log.find(part, at + part.size()))
    ++n;
  return n;
}

// The path has to end at the dialog itself, so "show" records of nodes inside it are not counted.
int PlayerResult::dialogShows(const std::string& name) const {
  int n = 0;
  for (auto& r : trace)
    if (r.kind == "show" && endsWith(r.path, "/content/CC/" + name)) ++n;
  return n;
}

std::vector<std::string> PlayerResult::dialogContents(const std::string& name) const {
  std::vector<std::string> texts;
  for (auto& r : trace)
    if (r.kind == "text" && endsWith(r.path, "/content/CC/" + name + "/Content"))
      texts.push_back(r.text);
  return texts;
}

int PlayerResult::clicks() const {
  int n = 0;
  for (auto& r : trace) n += r.kind == "click";
  return n;
}

std::string PlayerResult::describe() const {
  std::string s =
      "exit " + std::to_string(exitCode) + (timedOut ? " (killed at the time-out)" : "");
  auto tail = [](const std::string& text) {
    return text.size() > 3000 ? "..." + text.substr(text.size() - 3000) : text;
  };
  return s + "\n--- stdout\n" + tail(out) + "\n--- stderr\n" + tail(err);
}

// Keys use forward slashes and leave out `dir`, so two trees in different places compare directly.
// A missing folder gives an empty map, and empty folders leave no entry.
std::map<std::string, std::string> treeFiles(const std::string& dir) {
  std::map<std::string, std::string> files;
  if (!fs::is_directory(dir)) return files;
  for (auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), dir).generic_string()] = readFile(entry.path().string());
  return files;
}

std::string Site::binary(const std::string& relative) {
  return std::string(KL_BINARY_DIR) + "/" + relative;
}

Site::Site(const std::string& name) {
  // The process id keeps test processes running side by side apart; whatever an earlier process
  // with the same id left is cleared next.
  dir_ = (fs::temp_directory_path() / ("kl_e2e_" + name + "_" + std::to_string(getpid()))).string();
  fs::remove_all(dir_);
  cdn_ = dir_ + "/cdn";
  packaged_ = dir_ + "/packaged";
  persistent_ = dir_ + "/persistent";
  fs::create_directories(cdn_);
  fs::create_directories(persistent_);
  server_ = std::make_unique<engine::CdnServer>(engine::CdnServerOptions{cdn_, 0, true});
  std::string error;
  if (!server_->start(error)) throw std::runtime_error("CDN server: " + error);
  std::string demo = binary("demo");
  if (!fs::is_directory(demo + "/cdn")) throw std::runtime_error("no demo content at " + demo);
  // The copy has to follow the server's start, because only then is the address written into the
  // files known.
  copyDemo(demo + "/cdn", cdn_, server_->baseUrl() + "/");
  copyDemo(demo + "/packaged", packaged_, server_->baseUrl() + "/");
  version_ = nlohmann::json::parse(readFile(packaged_ + "/app_manifest.json")).at("version");
}

// The server stops before the folder it serves from is removed.
Site::~Site() {
  server_->stop();
  // A failed test leaves its folder behind for a look at the logs.
  if (::testing::Test::HasFailure())
    std::fprintf(stderr, "e2e: the files of this test are in %s\n", dir_.c_str());
  else
    fs::remove_all(dir_);
}

void Site::editJson(const std::string& path, const std::function<void(nlohmann::json&)>& edit) {
  nlohmann::json doc = nlohmann::json::parse(readFile(path));
  edit(doc);
  writeFile(path, doc.dump(2));
}

void Site::setDevice(const nlohmann::json& profile) {
  device_ = dir_ + "/device.json";
  writeFile(device_, profile.dump());
}

std::map<std::string, std::string> Site::expectedInstall() {
  std::string expected = dir_ + "/expected";
  // Files of an earlier call would otherwise linger in the result. The base pack goes first so
  // that the incremental one lands on top of it.
  fs::remove_all(expected);
  for (const std::string& pack : {basePack(), incrementalPack()})
    checkedRun({binary("tools/packtool"), "extract", pack, expected}, dir_ + "/tool");
  return treeFiles(expected);
}

std::vector<engine::CdnRequestRecord> Site::requestsFor(const std::string& suffix) const {
  std::vector<engine::CdnRequestRecord> found;
  for (auto& r : server_->requests())
    if (endsWith(r.path, suffix)) found.push_back(r);
  return found;
}

PlayerResult Site::run(const std::vector<std::string>& args,
                       const std::vector<std::pair<std::string, std::string>>& env,
                       bool unthrottled, int killAfterSeconds) {
  // Counting up before use names the folders run1, run2 and so on, so an earlier run's log stays
  // readable.
  std::string scratch = dir_ + "/run" + std::to_string(++runs_);
  fs::create_directories(scratch);
  std::vector<std::string> argv = {binary("player/player"),
                                   "--packaged",
                                   packaged_,
                                   "--persistent",
                                   persistent_,
                                   "--seconds",
                                   "10",
                                   "--main-seconds",
                                   "0.2",
                                   "--auto-ok-delay",
                                   "0.1",
                                   "--log-file",
                                   scratch + "/player.log",
                                   "--ui-trace",
                                   scratch + "/ui-trace.txt"};
  if (unthrottled) argv.push_back("--unthrottled");
  if (!device_.empty()) argv.insert(argv.end(), {"--device", device_});
  // With {"--main-seconds", "1"} the option appears twice, 0.2 and then 1, and the later one
  // counts. `killAfterSeconds` does not follow a longer "--seconds", so a caller raising one
  // should raise the other, as with 100 and 150.
  argv.insert(argv.end(), args.begin(), args.end());
  PlayerResult result;
  // Assigns only the process part of the result; the log and trace are read afterwards, once the
  // player has ended or been killed.
  static_cast<ProcessResult&>(result) = runProcess(argv, env, scratch, killAfterSeconds);
  result.log = readFile(scratch + "/player.log");
  result.trace = parseTrace(readFile(scratch + "/ui-trace.txt"));
  return result;
}

// Packs the source as a text asset, signs the package and returns the signed bytes; putting them
// on the CDN is left to the caller. `asset` also names the temporary source file, so it must be
// usable as a file name.
std::string Site::signedModule(const std::string& file, const std::string& asset,
                               const std::string& luaSource, int version) {
  std::string work = dir_ + "/sign";
  fs::create_directories(work);
  std::string lua = work + "/" + asset + ".lua";
  writeFile(lua, luaSource);
  checkedRun({binary("tools/assetpack"), work + "/unsigned.ab", "--text", asset + "=" + lua}, work);
  checkedRun({binary("tools/codesign"), "sign", "--key", binary("demo-keys/codesign_private.pem"),
              "--version", std::to_string(version), "--name", file, work + "/unsigned.ab",
              work + "/signed.ab"},
             work);
  return readFile(work + "/signed.ab");
}

}  // namespace e2e
