#pragma once
// Command-line options of the desktop player.
#include <string>
#include <vector>

namespace player {

struct Options {
  std::string packagedFolder;  // empty: the build's demo (player/default_content.h)
  std::string persistentFolder = "out/persistent";
  std::string deviceProfile;  // empty: the built-in typical Android phone
  std::string logFile;
  long frames = 0;     // 0: no frame limit
  double seconds = 0;  // 0: no time limit
  bool unthrottled = false;
  int autoOk = 0;            // dialogs to confirm on their own
  double autoOkDelay = 0.5;  // seconds a dialog is visible before that
  std::string uiTrace;       // UI trace file (docs/ui-trace.md); empty: none
  bool uiDemo = false;       // start in the scene "UIDemo" instead of "Launch"
  bool widgetDemo = false;   // start in the scene "WidgetDemo" instead of "Launch"
  std::string nativeFolder;  // folder of the native libraries; empty: "native" beside the player
  std::string demoCdn;       // CDN tree to serve on loopback (the demo); empty: none
  std::vector<std::string> cdnFaults;  // faults of the demo CDN (docs/tools.md)
  double mainSeconds = 3;  // seconds the game's logic runs before the player quits; 0: no quit
  bool allowUnsignedCode = false;
  bool debugMode = false;  // GlobalUtil::DebugMode: no pack updates, straight to the main scene
  long pauseAtFrame = 0;   // pause at this frame of the game's logic, resume on the next; 0: never
  std::string renderDemo;  // PNG file of the scene "RenderDemo"; empty: no render demo
  std::string widgetPng;   // PNG file of the widget demo's last frame; empty: no picture
  std::string batchDemo;   // PNG file of the scene "BatchDemo"; empty: no batch demo
  bool batchConstant = false;  // --batch-mode constant
  bool window = false;         // show the frames in a desktop window
  std::string screenshotDir;   // PNG files of the dialogs, the main scene and the exit; empty: none
  long frameProfile = 0;     // frames a run of the frame profile (player/frame_profile.h); 0: none
  std::string terrainDemo;   // PNG file of the scene "TerrainDemo"; empty: no terrain demo
  std::string terrainData;   // its data set; empty: the one the build bakes
  std::string terrainCache;  // PNG contact sheet of its tile texture cache; empty: none
  int renderWidth = 1280;
  int renderHeight = 720;
  bool help = false;

  // Start in the scene "CallbacksDemo" instead of "Launch".
  bool callbacksDemo = false;
};

bool parseOptions(int argc, char** argv, Options& out, std::string& error);
std::string usage();

}  // namespace player
