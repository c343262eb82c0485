#pragma once
// The authored parts of the showcase game's "Main" scene: object templates with
// the meshes, materials, cameras and canvas pieces that the game's logic cannot
// make itself. The logic instantiates them by name and adds the library's
// components to them (demo/logic/showcase):
//   "ShowcaseCamera"   the main camera (tag MainCamera), and a sun beside it
//   "ShowcaseTerrain"  the baked demo terrain set on a terrain renderer, inactive so that
//                      the logic sets its switches first; its ground is ShowcaseGround's
//   "ShowcaseWater"    a plane on the water layer with the reflecting material
//   "ShowcaseBoltPost" a stone post; "ShowcaseBolt" a line with the lightning material
//                      (sound "thunder" each time it is switched on)
//   "ShowcaseWalker"   a character that walks (footsteps as animation events)
//   "ShowcaseRegion"   a region of the trigger layer, inactive: named by its index, then
//                      activated
//   "ShowcaseCanvas"   the screen canvas, laid out for 1280 x 720
//   "HeroList"         a clipped vertical scroll view; its "Content" takes the grid
//   "HeroRow"          a row view: background, "Name", "Level" and "Power" texts
//   "HeroRadar"        the radar's fill and outline ("Radar", "Radar/Outline"), for a child
//                      of the main camera: at the lower right of the screen
//   "HeroBadge"        the selected hero's name plate (sound "hero_select" when shown)
//   "TutorialButton"   a button with a label (sound "button_click" on clicks)
//   "TutorialMask"     a full-screen rectangle for the tutorial's dimming mask
namespace player {

// The water is not reflected in itself; the reflections leave out the screen's overlay (the
// radar) too.
constexpr int kWaterLayer = 4;
constexpr int kOverlayLayer = 11;

// Registers the templates with the current engine and sets up the render pipeline's
// renderers (0 the main view, 2 the reflections). Safe to call on every load of "Main".
void registerShowcaseTemplates();

}  // namespace player
