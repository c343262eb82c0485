/*
 * Copies a terrain's lightmap index and UV scale-offset into the component's own fields, and on
 * awake writes those stored values to the child mesh renderers, so the terrain itself is not
 * needed at run time.
 */
#include "terrain/TerrainLightmapSetter.h"

#include <string>

#include "engine/core/game_object.h"
#include "engine/core/log.h"

void TerrainLightmapSetter::GetInfo() {
  engine::Terrain* terrain = attatchedTR.get();
  if (!terrain) return;
  lightmapIndex = terrain->lightmapIndex;
  const engine::Vector4& st = terrain->lightmapScaleOffset;
  lightmapScaleOffset = {st.x, st.y, st.z, st.w};
  giReceive = engine::ReceiveGI::Lightmaps;
  // A second GetInfo then finds no terrain and leaves the copied values as they are.
  attatchedTR.reset();
}

void TerrainLightmapSetter::Apply() {
  engine::Transform* meshes = transform()->find(kMeshesChild);
  if (!meshes) {
    engine::Log::warning(std::string("TerrainLightmapSetter on '") + gameObject()->name() +
                         "': no child '" + kMeshesChild + "'; no lightmap applied");
    return;
  }
  for (engine::MeshRenderer* r :
       meshes->gameObject()->getComponentsInChildren<engine::MeshRenderer>()) {
    if (!r->enabled()) continue;
    r->lightmapIndex = lightmapIndex;
    r->lightmapScaleOffset = {lightmapScaleOffset.x, lightmapScaleOffset.y, lightmapScaleOffset.z,
                              lightmapScaleOffset.w};
  }
}
