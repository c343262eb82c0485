/*
 * Turns the player's command line into an Options value and holds the help text. The parser walks
 * the arguments once from left to right, matching each against a chain of exact names; an option
 * with a value also consumes the argument after it. Numbers go through one strict helper, and each
 * option adds its own range on top. The first bad argument ends the walk with a message in error,
 * and the fields set before it stay set, so the options are meant for use only after a true
 * result.
 */
#include "player/options.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace player {

namespace {

// Accepts text only when all of it is one number of zero or more. The end pointer check refuses
// trailing characters, so "12px" stops after 12 and fails; empty text, a leading space and a
// leading plus sign fail in from_chars itself. Exponents are read, so "1e3" gives 1000. NaN fails
// because its comparison with 0 is false. A refused number may still have been stored in out, as
// with "-5", so callers must test the result first.
bool parseNumber(const std::string& text, double& out) {
  auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  return r.ec == std::errc() && r.ptr == text.data() + text.size() && out >= 0;
}

}  // namespace

// The defaults in square brackets are typed by hand and repeat the initialisers in Options, such
// as 0.5 for the dialog delay and 1280x720 for the render size, so a changed default has to be
// changed in both places. The exit codes at the end likewise repeat what OutcomeWatch returns,
// apart from 2.
std::string usage() {
  return "usage: player [options]\n"
         "  --packaged DIR      packaged folder (app manifest, resources)   [demo/packaged]\n"
         "  --persistent DIR    persistent data folder                       [out/persistent]\n"
         "  --device FILE       device profile (JSON)                        [typical Android "
         "phone]\n"
         "  --log-file FILE     also write the engine log to FILE\n"
         "  --frames N          stop after N frames\n"
         "  --seconds S         stop after S seconds of wall time\n"
         "  --unthrottled       do not hold the target frame rate\n"
         "  --auto-ok N         confirm up to N dialogs on their own\n"
         "  --auto-ok-delay S   seconds a dialog is shown before it is confirmed [0.5]\n"
         "  --ui-trace FILE     write every change of the visible UI to FILE\n"
         "  --ui-demo           run the update UI through a scripted update\n"
         "  --callbacks-demo    print the sound and region callbacks of a scripted scene\n"
         "  --widget-demo       run the UI widgets (grids, radar, overlay, tweens) through a "
         "script\n"
         "  --render-demo FILE  render the scene RenderDemo on the GPU and write the screen to\n"
         "                      FILE as PNG (virtual clock, --frames frames, 30 by default;\n"
         "                      the CDN options are ignored)\n"
         "  --widget-png FILE   run the widget demo on the GPU (virtual clock) and write its\n"
         "                      last frame to FILE as PNG\n"
         "  --render-size WxH   screen size of the render, batch and widget pictures [1280x720]\n"
         "  --batch-demo FILE   render the scene BatchDemo (10,000 cubes through one batch group)\n"
         "                      and write the screen to FILE as PNG (--frames, 30 by default)\n"
         "  --batch-mode MODE   raw (storage buffers) or constant (uniform windows)  [raw]\n"
         "  --window            show the frames in a window (needs a display); clicks are taps,\n"
         "                      closing the window quits\n"
         "  --screenshot DIR    write a PNG to DIR at each dialog, at the first frame of the "
         "scene\n"
         "                      Main and at exit (NN-dialog-NAME.png, NN-main.png, NN-exit.png)\n"
         "  --frame-profile N   once the game runs, time N frames with everything on and N with\n"
         "                      each of the terrain and the effects off (game logic and UI timed\n"
         "                      where they run), print what each part costs and quit (draws the\n"
         "                      frames; use --unthrottled)\n"
         "  --terrain-demo FILE render the scene TerrainDemo (a baked terrain with grass, the\n"
         "                      camera flying over it) and write the screen to FILE as PNG once\n"
         "                      the tiles around the focus are ready (--frames of flight, 48)\n"
         "  --terrain-data SET  the terrain data set of the demo [the one the build bakes]\n"
         "  --terrain-cache FILE  also write the demo's tile texture cache as a contact sheet\n"
         "  --native DIR        folder of the native libraries (SDK stand-in) [native beside the "
         "player]\n"
         "  --demo-cdn DIR      serve the CDN tree DIR on a free loopback port and point the\n"
         "                      app's release pointer at it\n"
         "  --cdn-fault SPEC    a fault of the demo CDN, e.g. \"prefix=/pack,throttle=262144\"\n"
         "  --main-seconds S    quit S seconds after the game's logic started; 0 keeps running "
         "[3]\n"
         "  --allow-unsigned-code  load code packages without a valid signature (development "
         "only)\n"
         "  --debug-mode        skip the pack updates and go to the main scene after the checks\n"
         "  --pause-at-frame N  pause the app at the game's N-th frame and resume it on the next\n"
         "  --help              this text\n"
         "exit codes: 0 the game's logic (GameMain) ran; 2 bad options; 10 the app quit from the\n"
         "update flow; 11 stopped at the mandatory-update dialog; 12 time limit before GameMain;\n"
         "13 the code modules could not be loaded\n";
}

// Starts from the values already in o and overwrites only what the command line names. Index 0 is
// skipped because it holds the program's name. When an option with a single value is given twice,
// the later one wins. On success error is left untouched, so the return value alone tells whether
// parsing worked.
bool parseOptions(int argc, char** argv, Options& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument as the value of the current option. It is taken as it stands, even
    // when it looks like an option: "--log-file --window" names a log file "--window" and opens no
    // window.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        error = a + " needs a value";
        return false;
      }
      // Moves the loop's own index, captured by reference, so the value is not read again as an
      // option. With "--frames 10 --window", i goes from 1 to 2 here and the loop continues at 3.
      out = argv[++i];
      return true;
    };
    std::string v;
    // Help does not end the walk, so a bad argument after it still makes the call fail.
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--unthrottled") {
      o.unthrottled = true;
    } else if (a == "--ui-demo") {
      o.uiDemo = true;
    } else if (a == "--callbacks-demo") {
      o.callbacksDemo = true;
    } else if (a == "--widget-demo") {
      o.widgetDemo = true;
    } else if (a == "--render-demo") {
      if (!value(o.renderDemo)) return false;
    } else if (a == "--window") {
      o.window = true;
    } else if (a == "--screenshot") {
      if (!value(o.screenshotDir)) return false;
    } else if (a == "--frame-profile") {
      if (!value(v)) return false;
      double n = 0;
      // The comparison with floor refuses fractions: 2.5 differs from 2. Infinity equals its own
      // floor, so it is the upper bound that keeps it away from the cast below. Zero is refused
      // because in the options it stands for no profile at all.
      if (!parseNumber(v, n) || n < 1 || n > 1e6 || n != std::floor(n)) {
        error = a + " needs a whole number of frames of at least 1, not '" + v + "'";
        return false;
      }
      o.frameProfile = static_cast<long>(n);
    } else if (a == "--widget-png") {
      if (!value(o.widgetPng)) return false;
    } else if (a == "--batch-demo") {
      if (!value(o.batchDemo)) return false;
    } else if (a == "--terrain-demo") {
      if (!value(o.terrainDemo)) return false;
    } else if (a == "--terrain-data") {
      if (!value(o.terrainData)) return false;
    } else if (a == "--terrain-cache") {
      if (!value(o.terrainCache)) return false;
    } else if (a == "--batch-mode") {
      if (!value(v)) return false;
      // Checked here because the options keep only a flag, in which a misspelt mode could no
      // longer be told from raw.
      if (v != "raw" && v != "constant") {
        error = a + " needs raw or constant, not '" + v + "'";
        return false;
      }
      o.batchConstant = v == "constant";
    } else if (a == "--render-size") {
      if (!value(v)) return false;
      auto x = v.find('x');
      double w = 0, h = 0;
      // The missing "x" must be tested first: npos + 1 wraps to 0, so both substrings would be the
      // whole text and "720" would pass as 720x720. For "1280x720" the split is at index 4, giving
      // "1280" and "720". A second "x" ends up in the height text and fails there, since
      // parseNumber wants all of it to be a number.
      if (x == std::string::npos || !parseNumber(v.substr(0, x), w) ||
          !parseNumber(v.substr(x + 1), h) || w < 1 || h < 1 || w > 16384 || h > 16384 ||
          w != std::floor(w) || h != std::floor(h)) {
        error = a + " needs WIDTHxHEIGHT in whole pixels (1 to 16384), not '" + v + "'";
        return false;
      }
      o.renderWidth = static_cast<int>(w);
      o.renderHeight = static_cast<int>(h);
    } else if (a == "--ui-trace") {
      if (!value(o.uiTrace)) return false;
    } else if (a == "--auto-ok" || a == "--auto-ok-delay") {
      if (!value(v)) return false;
      double n = 0;
      // Both options share the test for a non-negative number, but only the count must be whole
      // and at most a million; a delay such as 0.25 passes. Zero is valid for either.
      if (!parseNumber(v, n) || (a == "--auto-ok" && (n > 1e6 || n != std::floor(n)))) {
        error = a + " needs a non-negative " + (a == "--auto-ok" ? "whole " : "") +
                "number, not '" + v + "'";
        return false;
      }
      if (a == "--auto-ok")
        o.autoOk = static_cast<int>(n);
      else
        o.autoOkDelay = n;
    } else if (a == "--allow-unsigned-code") {
      o.allowUnsignedCode = true;
    } else if (a == "--debug-mode") {
      o.debugMode = true;
    } else if (a == "--pause-at-frame") {
      if (!value(v)) return false;
      double n = 0;
      // Frames count from 1 here, because a stored 0 means that the app is never paused.
      if (!parseNumber(v, n) || n < 1 || n > 1e12 || n != std::floor(n)) {
        error = a + " needs a whole number of at least 1, not '" + v + "'";
        return false;
      }
      o.pauseAtFrame = static_cast<long>(n);
    } else if (a == "--native") {
      if (!value(o.nativeFolder)) return false;
    } else if (a == "--demo-cdn") {
      if (!value(o.demoCdn)) return false;
    } else if (a == "--cdn-fault") {
      if (!value(v)) return false;
      // The one option that adds up: each use appends a fault, kept in command-line order. The
      // text is not checked here.
      o.cdnFaults.push_back(v);
    } else if (a == "--main-seconds") {
      if (!value(v)) return false;
      // Parsed straight into the options, without a local number in between, so "5x" leaves 5
      // there although the call fails.
      if (!parseNumber(v, o.mainSeconds)) {
        error = a + " needs a non-negative number, not '" + v + "'";
        return false;
      }
    } else if (a == "--packaged") {
      if (!value(o.packagedFolder)) return false;
    } else if (a == "--persistent") {
      if (!value(o.persistentFolder)) return false;
    } else if (a == "--device") {
      if (!value(o.deviceProfile)) return false;
    } else if (a == "--log-file") {
      if (!value(o.logFile)) return false;
    } else if (a == "--frames" || a == "--seconds") {
      if (!value(v)) return false;
      double n = 0;
      // Zero is accepted for both and means no limit, the same as leaving the option out.
      if (!parseNumber(v, n)) {
        error = a + " needs a non-negative number, not '" + v + "'";
        return false;
      }
      if (a == "--frames")
        o.frames = static_cast<long>(n);
      else
        o.seconds = n;
    } else {
      // Also reached by plain words without dashes and by the form "--frames=5", since names are
      // compared as a whole.
      error = "unknown option " + a;
      return false;
    }
  }
  return true;
}

}  // namespace player
