// publish: from a game's build folders to a complete, verified CDN tree.
#include <algorithm>
#include <charconv>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "common/tool_usage.h"

namespace {

const char* kOverview =
    "usage: publish COMMAND [ARGS]   (publish COMMAND --help for each)\n"
    "  init DIR                 write a commented release description and its layout\n"
    "  build DESC --out CDN_DIR --packaged PKG_DIR --key KEY\n"
    "                           build the CDN tree and the packaged folder of a release\n"
    "  verify CDN_DIR [--packaged PKG_DIR] [--public KEY] [--predates-manifests]\n"
    "                           check a tree the way the launcher reads it\n"
    "  plan CDN_DIR --from V    what a phone at content version V downloads\n"
    "exit codes: 0 fine, 1 the release or tree does not check out, 2 usage or file error\n";

// Also the list of known commands: main refuses a name that has no entry here. A new command needs
// an entry and its own branch in main, because what no branch catches is handled as plan.
const std::map<std::string, const char*> kHelp = {
    {"init",
     "usage: publish init DIR\n"
     "  Writes DIR/release.json, a commented release description, and the layout it\n"
     "  describes: versions/1/res/ (resource files, as installed), versions/1/code/ (the\n"
     "  five modules' Lua sources and metadata.json, the binding set of each metadata\n"
     "  name) and packaged/ (files the app ships as they are). Existing files are kept.\n"},
    {"build",
     "usage: publish build DESC --out CDN_DIR --packaged PKG_DIR --key KEY [--quiet]\n"
     "  From the description DESC and the build folders of its versions, writes:\n"
     "    CDN_DIR/pack/base/          firstzipversion.dis and the base pack (first version)\n"
     "    CDN_DIR/pack/zip/base<B>/   zipversion.dis and the pack to the newest version for\n"
     "                                installs at B: every file added or changed since B\n"
     "    CDN_DIR/<app version>/      Config.json, Res.json, ResWhiteList.json, Quality.json\n"
     "    CDN_DIR/publish-manifest.json  the content hash of every record, for verify\n"
     "    PKG_DIR/                    the release pointer, gameres/ version files and code\n"
     "                                packages of the shipped version, the public key\n"
     "  Code packages are signed with the private key KEY (PEM), which is never written\n"
     "  into either folder. A file that a later version no longer has is refused unless\n"
     "  the description lists it in \"keep_deleted\". The same inputs give the same bytes.\n"
     "  Both folders are built beside their targets and swapped in when complete. Hashes\n"
     "  of the inputs and of the packs written are cached in CDN_DIR.publish-cache, so a\n"
     "  re-publish reads only what changed and takes unchanged packs over. On a terminal\n"
     "  a progress line shows the files and bytes read and written; --quiet leaves it out.\n"},
    {"verify",
     "usage: publish verify CDN_DIR [--packaged PKG_DIR] [--public KEY] [--predates-manifests]\n"
     "  Checks the tree as the launcher reads it: the configuration files of every app\n"
     "  version (the launcher's own readers, and switches written as strings), every\n"
     "  pack root they name, every version record against its pack, every record's form\n"
     "  and name, every record's content against the manifest, and every code package's\n"
     "  signature against KEY or the key PKG_DIR ships. With PKG_DIR also the release\n"
     "  pointer's roots, the packaged version files and code packages. Prints one line\n"
     "  per problem (file: reason); exit 1 when there is any. A tree without\n"
     "  publish-manifest.json is a problem unless --predates-manifests says it was built\n"
     "  before builds wrote one.\n"},
    {"plan",
     "usage: publish plan CDN_DIR --from V [--app-version A] [--platform SECTION]\n"
     "  What a phone at content version V (0: a fresh install) downloads: the packs, their\n"
     "  bytes and records, and the size the download dialog shows on a mobile connection.\n"
     "  SECTION is androidres (default), iosres or winres; A defaults to the tree's only\n"
     "  app version.\n"},
};

// The default empty name has no entry in kHelp, so it selects the general text, as an unknown
// command does. The value returned by refuse becomes the exit code.
int usage(const std::string& command = "") {
  auto it = kHelp.find(command);
  return toolusage::refuse(it == kHelp.end() ? kOverview : it->second);
}

// Starts after the command name and looks at each argument, even one in the place of an option's
// value: "build d --out --help" shows the help.
bool wantsHelp(int argc, char** argv) {
  for (int i = 2; i < argc; ++i)
    if (toolusage::isHelpOption(argv[i])) return true;
  return false;
}

// Takes every `flag` out of the command line; true when there was one.
bool takeFlag(int& argc, char** argv, const char* flag) {
  // Slot 0, the program name, stays. `kept` never gets ahead of `i`, so moving the arguments down
  // in place overwrites nothing still to be read. "publish build d --quiet --key k" goes from 6
  // arguments to 5.
  int kept = 1;
  bool found = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == flag) {
      found = true;
      continue;
    }
    argv[kept++] = argv[i];
  }
  // argc is a reference, so the caller sees the shorter line and no longer reads the leftover
  // slots at its end.
  argc = kept;
  return found;
}

// Options of the form --name VALUE; the rest are positional. False on an unknown option.
bool parse(int argc, char** argv, const std::vector<std::string>& names,
           std::map<std::string, std::string>& options, std::vector<std::string>& positional) {
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    // rfind with position 0 tests only the start of the argument. One with a single dash, such as
    // "-x", counts as positional.
    if (a.rfind("--", 0) != 0) {
      positional.push_back(a);
      continue;
    }
    // The whole argument must equal a name, so "--from=3" is refused. So is an option at the very
    // end, which has no value.
    if (std::find(names.begin(), names.end(), a) == names.end() || i + 1 >= argc) return false;
    // The next argument is taken as the value whatever it looks like, and `i` moves past it. When
    // an option is repeated the last one wins: "--from 3 --from 5" gives 5.
    options[a] = argv[++i];
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  if (toolusage::asksForHelp(argc, argv) || command == "help") return toolusage::help(kOverview);
  if (!kHelp.count(command)) return usage();
  // Comes before any parsing, so help is shown even if the other arguments are wrong. at cannot
  // throw here, since the line above let only known names through.
  if (wantsHelp(argc, argv)) return toolusage::help(kHelp.at(command));
  std::map<std::string, std::string> o;
  std::vector<std::string> pos;
  if (command == "init") {
    // With no option names given, parse refuses anything that starts with "--".
    if (!parse(argc, argv, {}, o, pos) || pos.size() != 1) return usage(command);
    return publish::runInit(pos[0]);
  }
  if (command == "build") {
    // The flag must be taken out before parse, which would refuse it as an unknown option.
    const bool quiet = takeFlag(argc, argv, "--quiet");
    if (!parse(argc, argv, {"--out", "--packaged", "--key"}, o, pos) || pos.size() != 1 ||
        !o.count("--out") || !o.count("--packaged") || !o.count("--key"))
      return usage(command);
    // The values fill BuildOptions in the order its fields are declared, so a field moved or
    // inserted there must be matched here.
    return publish::runBuild({pos[0], o["--out"], o["--packaged"], o["--key"], quiet});
  }
  if (command == "verify") {
    const bool predatesManifests = takeFlag(argc, argv, "--predates-manifests");
    if (!parse(argc, argv, {"--packaged", "--public"}, o, pos) || pos.size() != 1)
      return usage(command);
    // For an option that was not given, operator[] adds an empty string, which leaves these fields
    // at their default. The order follows the fields of VerifyOptions.
    return publish::runVerify({pos[0], o["--packaged"], o["--public"], predatesManifests});
  }
  // plan
  if (!parse(argc, argv, {"--from", "--app-version", "--platform"}, o, pos) || pos.size() != 1 ||
      !o.count("--from"))
    return usage(command);
  publish::PlanOptions plan;
  plan.cdn = pos[0];
  const std::string& from = o["--from"];
  // from_chars skips no spaces and takes no plus sign, and it stops at the first character that
  // does not fit. "12x" therefore leaves `end` before the x and is refused; an empty text or a
  // number too large for int sets `ec`. "-1" is parsed, so the sign needs its own test.
  auto [end, ec] = std::from_chars(from.data(), from.data() + from.size(), plan.from);
  if (ec != std::errc() || end != from.data() + from.size() || plan.from < 0) return usage(command);
  plan.appVersion = o["--app-version"];
  // Assigned only when given; a plain o["--platform"] would replace the default section with an
  // empty string.
  if (o.count("--platform")) plan.platform = o["--platform"];
  return publish::runPlan(plan);
}
