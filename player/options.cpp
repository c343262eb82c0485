/*
 * Turns the command line into an Options value and builds the help text, both from one table. A
 * row of options() holds an option's spelling, its help and a function that checks the value and
 * stores it; the set... helpers make the common functions from a member pointer. parseOptions
 * finds the row for an argument, takes the next argument as its value when the row names one, and
 * calls that function. An option added to the table is therefore parsed and listed in the help
 * without further changes here.
 */
#include "player/options.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <vector>

namespace player {

namespace {

// from_chars takes no leading space or plus sign and stops at the first character it cannot use,
// so the end pointer has to reach the end of the text: "12x" reads as 12 and is still refused.
// Empty text gives an error code, and NaN fails the comparison with zero. `out` may have been
// written even when the result is false.
bool parseNumber(const std::string& text, double& out) {
  auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  return r.ec == std::errc() && r.ptr == text.data() + text.size() && out >= 0;
}

// Judges the value and not the spelling: "1e3" and "5.0" pass as 1000 and 5, while "2.5" differs
// from its floor and fails. Infinity equals its own floor, so it is the upper bound that keeps it
// out.
bool parseWhole(const std::string& text, double least, double most, double& out) {
  return parseNumber(text, out) && out >= least && out <= most && out == std::floor(out);
}

// What an option does with its value (empty for a flag). On a bad value it returns false and
// says in `problem` what the option needs; the caller puts the option's name in front.
using Apply = std::function<bool(Options& o, const std::string& value, std::string& problem)>;

// `argument` decides more than the help: parseOptions takes the following argument as a value
// exactly when it is not null. A flag given a name here would swallow the next option.
struct OptionRow {
  const char* name;
  const char* alias;     // another spelling, or nullptr
  const char* argument;  // the value's name in the help; nullptr: a flag without a value
  const char* help;      // a '\n' goes on under the first line, in the same column
  Apply apply;
};

// The member pointer is captured by value, so the returned function works on whichever Options it
// is handed later. It accepts any text, the empty one too, and a repeated option overwrites the
// earlier value.
Apply setText(std::string Options::*field) {
  return [field](Options& o, const std::string& v, std::string&) {
    o.*field = v;
    return true;
  };
}

Apply setFlag(bool Options::*field) {
  return [field](Options& o, const std::string&, std::string&) {
    // Nothing on the command line sets a flag back to false, so its field has to default to false.
    o.*field = true;
    return true;
  };
}

// A non-negative number; a whole field takes its whole part.
template <class T>
Apply setNumber(T Options::*field) {
  return [field](Options& o, const std::string& v, std::string& problem) {
    double n = 0;
    if (!parseNumber(v, n)) {
      problem = "needs a non-negative number, not '" + v + "'";
      return false;
    }
    // For a whole field the cast cuts toward zero, so 2.9 becomes 2; a double field keeps the
    // fraction.
    o.*field = static_cast<T>(n);
    return true;
  };
}

// A whole number from `least` to `most`; `need` says so when the value is not one.
template <class T>
Apply setWhole(T Options::*field, double least, double most, std::string need) {
  // `need` is captured by copy because the parameter is gone by the time parseOptions calls the
  // function.
  return [field, least, most, need](Options& o, const std::string& v, std::string& problem) {
    double n = 0;
    if (!parseWhole(v, least, most, n)) {
      problem = need + ", not '" + v + "'";
      return false;
    }
    // The value has passed the floor test, so the cast has no fraction to drop.
    o.*field = static_cast<T>(n);
    return true;
  };
}

// In the order of the help text.
const std::vector<OptionRow>& options() {
  // Built on the first call and kept until the program ends, so findOption can hand out pointers
  // to its rows.
  static const std::vector<OptionRow> rows = {
      {"--packaged", nullptr, "DIR",
       "packaged folder (app manifest, resources)   [the build's demo,\n"
       "served with its CDN tree as --demo-cdn]",
       setText(&Options::packagedFolder)},
      {"--persistent", nullptr, "DIR",
       "persistent data folder                       [out/persistent]",
       setText(&Options::persistentFolder)},
      {"--device", nullptr, "FILE",
       "device profile (JSON)                        [typical Android phone]",
       setText(&Options::deviceProfile)},
      {"--log-file", nullptr, "FILE", "also write the engine log to FILE",
       setText(&Options::logFile)},
      {"--frames", nullptr, "N", "stop after N frames", setNumber(&Options::frames)},
      {"--seconds", nullptr, "S", "stop after S seconds of wall time",
       setNumber(&Options::seconds)},
      {"--unthrottled", nullptr, nullptr, "do not hold the target frame rate",
       setFlag(&Options::unthrottled)},
      {"--auto-ok", nullptr, "N", "confirm up to N dialogs on their own",
       setWhole(&Options::autoOk, 0, 1e6, "needs a non-negative whole number")},
      {"--auto-ok-delay", nullptr, "S", "seconds a dialog is shown before it is confirmed [0.5]",
       setNumber(&Options::autoOkDelay)},
      {"--ui-trace", nullptr, "FILE", "write every change of the visible UI to FILE",
       setText(&Options::uiTrace)},
      {"--ui-demo", nullptr, nullptr, "run the update UI through a scripted update",
       setFlag(&Options::uiDemo)},
      {"--callbacks-demo", nullptr, nullptr,
       "print the sound and region callbacks of a scripted scene",
       setFlag(&Options::callbacksDemo)},
      {"--widget-demo", nullptr, nullptr,
       "run the UI widgets (grids, radar, overlay, tweens) through a script",
       setFlag(&Options::widgetDemo)},
      {"--render-demo", nullptr, "FILE",
       "render the scene RenderDemo on the GPU and write the screen to\n"
       "FILE as PNG (virtual clock, --frames frames, 30 by default;\n"
       "the CDN options are ignored)",
       setText(&Options::renderDemo)},
      {"--widget-png", nullptr, "FILE",
       "run the widget demo on the GPU (virtual clock) and write its\n"
       "last frame to FILE as PNG",
       setText(&Options::widgetPng)},
      {"--render-size", nullptr, "WxH",
       "screen size of the render, batch and widget pictures [1280x720]",
       [](Options& o, const std::string& v, std::string& problem) {
         // Splits at the first 'x': "640x480" gives 640 and 480. With "640x480x2" the second part
         // is "480x2", which parseWhole refuses, and a missing side is empty text, refused as
         // well. The test for npos comes first because the substr calls need a real position.
         auto x = v.find('x');
         double w = 0, h = 0;
         if (x == std::string::npos || !parseWhole(v.substr(0, x), 1, 16384, w) ||
             !parseWhole(v.substr(x + 1), 1, 16384, h)) {
           problem = "needs WIDTHxHEIGHT in whole pixels (1 to 16384), not '" + v + "'";
           return false;
         }
         // Stored only after both sides have passed, so a bad height does not leave a new width
         // behind.
         o.renderWidth = static_cast<int>(w);
         o.renderHeight = static_cast<int>(h);
         return true;
       }},
      {"--batch-demo", nullptr, "FILE",
       "render the scene BatchDemo (10,000 cubes through one batch group)\n"
       "and write the screen to FILE as PNG (--frames, 30 by default)",
       setText(&Options::batchDemo)},
      {"--batch-mode", nullptr, "MODE",
       "raw (storage buffers) or constant (uniform windows)  [raw]",
       [](Options& o, const std::string& v, std::string& problem) {
         if (v != "raw" && v != "constant") {
           problem = "needs raw or constant, not '" + v + "'";
           return false;
         }
         // "raw" writes false explicitly, so the last --batch-mode on the command line wins.
         o.batchConstant = v == "constant";
         return true;
       }},
      {"--window", nullptr, nullptr,
       "show the frames in a window (needs a display); clicks are taps,\n"
       "closing the window quits",
       setFlag(&Options::window)},
      {"--screenshot", nullptr, "DIR",
       "write a PNG to DIR at each dialog, in the scene Main once its world\n"
       "is drawn, and at exit (NN-dialog-NAME.png, NN-main.png, NN-exit.png)",
       setText(&Options::screenshotDir)},
      {"--frame-profile", nullptr, "N",
       "once the game runs, time N frames with everything on and N with\n"
       "each of the terrain and the effects off (game logic and UI timed\n"
       "where they run), print what each part costs and quit (draws the\n"
       "frames; use --unthrottled)",
       setWhole(&Options::frameProfile, 1, 1e6, "needs a whole number of frames of at least 1")},
      {"--terrain-demo", nullptr, "FILE",
       "render the scene TerrainDemo (a baked terrain with grass, the\n"
       "camera flying over it) and write the screen to FILE as PNG once\n"
       "the tiles around the focus are ready (--frames of flight, 48)",
       setText(&Options::terrainDemo)},
      {"--terrain-data", nullptr, "SET",
       "the terrain data set of the demo [the one the build bakes]",
       setText(&Options::terrainData)},
      {"--terrain-cache", nullptr, "FILE",
       "also write the demo's tile texture cache as a contact sheet",
       setText(&Options::terrainCache)},
      {"--native", nullptr, "DIR",
       "folder of the native libraries (SDK stand-in) [native beside the player]",
       setText(&Options::nativeFolder)},
      {"--demo-cdn", nullptr, "DIR",
       "serve the CDN tree DIR on a free loopback port and point the\n"
       "app's release pointer at it",
       setText(&Options::demoCdn)},
      {"--cdn-fault", nullptr, "SPEC",
       "a fault of the demo CDN, e.g. \"prefix=/pack,throttle=262144\"",
       [](Options& o, const std::string& v, std::string&) {
         // Repeating this option adds to the list instead of replacing the earlier value. The text
         // is not checked here; a malformed fault shows up when setUpApp hands it to the demo CDN.
         o.cdnFaults.push_back(v);
         return true;
       }},
      {"--main-seconds", nullptr, "S",
       "quit S seconds after the game's logic started; 0 keeps running [3]",
       setNumber(&Options::mainSeconds)},
      {"--allow-unsigned-code", nullptr, nullptr,
       "load code packages without a valid signature (development only)",
       setFlag(&Options::allowUnsignedCode)},
      {"--debug-mode", nullptr, nullptr,
       "skip the pack updates and go to the main scene after the checks",
       setFlag(&Options::debugMode)},
      {"--pause-at-frame", nullptr, "N",
       "pause the app at the game's N-th frame and resume it on the next",
       setWhole(&Options::pauseAtFrame, 1, 1e12, "needs a whole number of at least 1")},
      {"--help", "-h", nullptr, "this text", setFlag(&Options::help)},
  };
  return rows;
}

const OptionRow* findOption(const std::string& a) {
  // Names must match in full, so neither abbreviations nor "--name=value" are found. The null test
  // on the alias has to precede the comparison, since a std::string cannot be compared with a null
  // pointer.
  for (const OptionRow& row : options())
    if (a == row.name || (row.alias && a == row.alias)) return &row;
  return nullptr;
}

// The column the help texts start in.
constexpr size_t kHelpColumn = 22;

}  // namespace

// "  --packaged DIR" is 16 characters and gets 6 spaces to reach column 22; "  --terrain-cache
// FILE" is already 22 long and gets two, so its text starts at 24. Aliases are not printed.
std::string usage() {
  std::string text = "usage: player [options]\n";
  for (const OptionRow& row : options()) {
    std::string left = std::string("  ") + row.name;
    if (row.argument) left += std::string(" ") + row.argument;
    // A name that reaches the column keeps two spaces before its text.
    left += left.size() < kHelpColumn ? std::string(kHelpColumn - left.size(), ' ') : "  ";
    text += left;
    for (const char* c = row.help; *c; ++c) {
      text += *c;
      // Continuation lines start at the help column even when a long name pushed the first line
      // further right.
      if (*c == '\n') text += std::string(kHelpColumn, ' ');
    }
    text += '\n';
  }
  text +=
      "exit codes: 0 the game's logic (GameMain) ran; 2 bad options; 10 the app quit from the\n"
      "update flow; 11 stopped at the mandatory-update dialog; 12 time limit before GameMain;\n"
      "13 the code modules could not be loaded. A demo: 0 its script ran to its end, 12 the\n"
      "time or frame limit came first\n";
  return text;
}

// Stops at the first error, and the options before it have already been stored in `o`, so the
// result is usable only when this returns true. --help does not end the parsing: a bad option
// after it still makes the call fail.
bool parseOptions(int argc, char** argv, Options& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    const OptionRow* row = findOption(a);
    if (!row) {
      error = "unknown option " + a;
      return false;
    }
    std::string value;
    // For a flag `value` stays empty, and the next argument is looked up as an option of its own.
    if (row->argument) {
      if (i + 1 >= argc) {
        error = a + " needs a value";
        return false;
      }
      // The value is taken as it stands, even when it looks like an option: "--log-file --help"
      // names a log file "--help". Advancing `i` keeps it from being looked up in the next round.
      value = argv[++i];
    }
    std::string problem;
    if (!row->apply(o, value, problem)) {
      // The problem text starts with its verb so that the sentence completes here, as in
      // "--batch-mode needs raw or constant, not 'fast'".
      error = a + " " + problem;
      return false;
    }
  }
  return true;
}

}  // namespace player
