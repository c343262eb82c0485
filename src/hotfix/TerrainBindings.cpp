// The binding set "kestrel.terrain": the terrain renderer's switches and settings.
#include <stdexcept>
#include <string>

#include "engine/script/code_binder.h"
#include "hotfix/ComponentBindings.h"
#include "terrain/TerrainMeshRenderManager.h"
#include "terrain/TerrainRuntimeRenderer.h"

namespace engine::binding {
// Gives the binder the number of values in the enum, so a value added to TerrainUpdateType needs
// this count raised with it. The specialization has to stand before the bindings below first use
// the type.
template <>
struct EnumCount<TerrainUpdateType> {
  static constexpr int count = 1;
};
// Pairs the names game code uses with the members of the struct, for `bindTileSettings` below,
// which is bound as one value. A member added to TileSettings has to be listed here before game
// code can see it.
template <>
struct StructFields<TileSettings> {
  static constexpr auto fields = std::make_tuple(
      field("UpdateSourceType", &TileSettings::UpdateSourceType),
      field("tileTexCount", &TileSettings::tileTexCount),
      field("tileTexResolution", &TileSettings::tileTexResolution),
      field("lodSwitchDistance", &TileSettings::lodSwitchDistance),
      field("bShadowCaster", &TileSettings::bShadowCaster), field("layer", &TileSettings::layer),
      field("visible", &TileSettings::visible));
};
// Used where GetLayerDetail and SetLayerDetail pass a layer's settings as a whole.
template <>
struct StructFields<DetailPerLayerSettings> {
  static constexpr auto fields =
      std::make_tuple(field("visible", &DetailPerLayerSettings::visible),
                      field("distance", &DetailPerLayerSettings::distance),
                      field("bShadowCaster", &DetailPerLayerSettings::bShadowCaster),
                      field("layer", &DetailPerLayerSettings::layer),
                      field("layer_Density", &DetailPerLayerSettings::layer_Density));
};
}  // namespace engine::binding

namespace HotfixBindings {

namespace {

// Layer slots are numbered from 0, as the terrain data numbers its detail layers.
constexpr int kMaxDetailLayers = 256;

// Takes 0 to 255; 256 throws "detail layer 256 is not 0 to 255". Since SetLayerDetail grows its
// list to fit the index, this limit also bounds how long game code can make that list.
void checkLayer(int index) {
  if (index < 0 || index >= kMaxDetailLayers)
    throw std::out_of_range("detail layer " + std::to_string(index) + " is not 0 to " +
                            std::to_string(kMaxDetailLayers - 1));
}

}  // namespace

void OpenTerrainBindings(lua_State* L) {
  using engine::binding::Class;
  using R = TerrainRuntimeRenderer;
  // Needed first because the renderer names "Component" as its base.
  EnsureSceneBindings(L);
  Class<R>(L, "TerrainRuntimeRenderer", "Component")
      .field("enable", &R::enable)
      .field("Tile_Batch_Enable", &R::Tile_Batch_Enable)
      .field("Detail_Batch_Enable", &R::Detail_Batch_Enable)
      .getter("isInit", [](R* r) { return r->isInit; })
      .getter("TileCacheRunning", &R::TileCacheRunning)
      // Settings and switches changed after the start take effect here.
      .method("InitRenderer", &R::InitRenderer)
      .property(
          "focusPos",
          [](R* r) {
            // The renderer keeps its own vector type, so the position is copied member by member
            // in both directions. Game code gets a copy: to move the focus it must assign a whole
            // new value to focusPos.
            return engine::Vector3{r->focusPos.x, r->focusPos.y, r->focusPos.z};
          },
          [](R* r, engine::Vector3 p) {
            r->focusPos = {p.x, p.y, p.z};
          })
      .field("bindTileSettings", &R::bindTileSettings)
      .property(
          "detailGlobalDensity", [](R* r) { return r->binDetailSettings.globalDensity; },
          [](R* r, float d) { r->binDetailSettings.globalDensity = d; })
      .property(
          "detailVisible", [](R* r) { return r->binDetailSettings.visible; },
          [](R* r, bool v) { r->binDetailSettings.visible = v; })
      .getter(
          "layerDetailCount",
          [](R* r) { return static_cast<int>(r->binDetailSettings.layer_detailSetting.size()); })
      .method("GetLayerDetail",
              [](R* r, int index) -> std::optional<DetailPerLayerSettings> {
                checkLayer(index);
                auto& layers = r->binDetailSettings.layer_detailSetting;
                // An index within the limit but past the end is not an error. With 3 layers, index
                // 3 gives nothing and so does a slot that is present but empty; game code that
                // must tell them apart can compare with layerDetailCount.
                if (index >= static_cast<int>(layers.size())) return std::nullopt;
                // Returns a copy. To change one setting, game code reads the layer, alters it and
                // hands it back through SetLayerDetail.
                return layers[index];
              })
      .method("SetLayerDetail",
              [](R* r, int index, std::optional<DetailPerLayerSettings> settings) {
                // Must come before the resize, which would otherwise take its length from an
                // unchecked index.
                checkLayer(index);
                auto& layers = r->binDetailSettings.layer_detailSetting;
                // Grows the list just far enough. With 3 layers, setting index 5 makes it 6 long
                // and leaves slots 3 and 4 empty.
                if (index >= static_cast<int>(layers.size())) layers.resize(index + 1);
                // Leaving the settings out empties the slot but does not shorten the list, so
                // layerDetailCount stays the same.
                layers[index] = settings;
              });
  engine::binding::Table(L, "TerrainMeshRenderManager")
      .fn("OnPositionUpdate", [](engine::Vector3 pos, TerrainUpdateType updateSource) {
        // No manager yet means no renderer has started: there is nobody to tell.
        if (TerrainMeshRenderManager::instance)
          TerrainMeshRenderManager::instance->OnPositionUpdate({pos.x, pos.y, pos.z},
                                                               static_cast<int>(updateSource));
      });
}

}  // namespace HotfixBindings
