#pragma once
// The component library as seen by the game's logic: one binding set per area of
// the library, each declared line by line with engine/script/code_binder.h.
//
//   "kestrel.scene"    GameObject (Find, Create, Instantiate from an object template,
//                      Destroy, SetActive, FindChild, AddComponent(name [, fields]),
//                      GetComponent(name)), Component, Transform, RectTransform
//   "kestrel.render"   the effect components and their fields, FXAAFeature.EnableFXAA
//   "kestrel.ui"       Text, Image, the loop grids with Lua item callbacks, UIRadar,
//                      HollowOutImage, the UI tweens, and the sound and trigger callback slots
//   "kestrel.terrain"  TerrainRuntimeRenderer's switches and settings, per-layer detail settings,
//                      TerrainMeshRenderManager.OnPositionUpdate
//   "kestrel.data"     TbXml documents and queries, NBolan, MD5 and RSA helpers
//   "kestrel.quality"  QualityMgr and the stored quality and frame-rate choices, SDEFINE and the
//                      screen-fitting components, SceneObjectLod and SceneEffectLodMgr
//   "kestrel.platform" PluginMgr's clipboard, address and language calls, UpdateInfo,
//                      ForceUpdateInfo, MosselSDKType
// docs/hotfix.md lists every name. Each set brings the scene classes it builds on
// when they are not loaded yet, so the sets load in any order.
#include <lua.hpp>

namespace HotfixBindings {

inline constexpr const char* kSceneSet = "kestrel.scene";
inline constexpr const char* kRenderSet = "kestrel.render";
inline constexpr const char* kUISet = "kestrel.ui";
inline constexpr const char* kTerrainSet = "kestrel.terrain";
inline constexpr const char* kDataSet = "kestrel.data";
inline constexpr const char* kQualitySet = "kestrel.quality";
inline constexpr const char* kPlatformSet = "kestrel.platform";

// Registers the seven sets with the runtime; safe to call more than once.
void RegisterComponentBindings();

// The fillers, one per set (each in its own file).
void OpenSceneBindings(lua_State* L);
void OpenRenderBindings(lua_State* L);
void OpenUIBindings(lua_State* L);
void OpenTerrainBindings(lua_State* L);
void OpenDataBindings(lua_State* L);
void OpenQualityBindings(lua_State* L);
void OpenPlatformBindings(lua_State* L);
// The controls, their helpers and the scene data components: part of "kestrel.ui".
void OpenUIControlBindings(lua_State* L);

// Fills the scene set's classes into L unless they are there already.
void EnsureSceneBindings(lua_State* L);

}  // namespace HotfixBindings
