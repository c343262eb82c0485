/*
 * Builds each graphic's mesh and answers whether its raycast filters accept a point. Setters only
 * mark the graphic dirty; rebuild() then has onPopulateMesh fill a VertexHelper and copies the
 * result into mesh_. Enabling puts the graphic in the GraphicRegistry, which drives those
 * rebuilds, and disabling or destroying takes it out.
 */
#include "engine/ui/graphic.h"

#include <algorithm>
#include <cmath>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic_registry.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {

Color32 Color32::from(Color c) {
  // Clamps, then rounds to nearest: 0.5 gives 127.5 and so 128, and 1.2 gives 255.
  auto b = [](float v) {
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
  };
  return {b(c.r), b(c.g), b(c.b), b(c.a)};
}

void VertexHelper::addVert(Vector3 position, Color32 color, Vector2 uv0) {
  UIVertex v;
  v.position = position;
  v.color = color;
  v.uv0 = uv0;
  verts_.push_back(v);
}

void VertexHelper::addTriangle(int a, int b, int c) {
  indices_.push_back(a);
  indices_.push_back(b);
  indices_.push_back(c);
}

void VertexHelper::addUIVertexQuad(const UIVertex quad[4]) {
  // Indices are offset by the vertices already present: with 4 of them, the triangles are (4, 5,
  // 6) and (6, 7, 4).
  int start = currentVertCount();
  for (int i = 0; i < 4; ++i) verts_.push_back(quad[i]);
  addTriangle(start, start + 1, start + 2);
  addTriangle(start + 2, start + 3, start);
}

void VertexHelper::fillMesh(UIMesh& mesh) const {
  // Starts from an empty mesh, so nothing of the last build remains. Normals, tangents and uv1 are
  // not carried over.
  mesh = {};
  for (auto& v : verts_) {
    mesh.vertices.push_back(v.position);
    mesh.colors.push_back(v.color);
    mesh.uv0.push_back(v.uv0);
  }
  mesh.triangles = indices_;
}

void Graphic::setColor(Color c) {
  if (c == color_) return;
  color_ = c;
  setVerticesDirty();
}

RectTransform* Graphic::rectTransform() const {
  return dynamic_cast<RectTransform*>(transform());
}

Canvas* Graphic::canvas() const {
  return gameObject() ? gameObject()->getComponentInParent<Canvas>() : nullptr;
}

void Graphic::checkRectChanged() {
  auto* rt = rectTransform();
  if (rt && !(rt->rect() == builtRect_)) setVerticesDirty();
}

void Graphic::rebuild() {
  // Taken before populating, so a rectangle changed during onPopulateMesh still differs at the
  // next checkRectChanged. The dirty flag is not consulted here; rebuildDirty tests it before
  // calling.
  if (auto* rt = rectTransform()) builtRect_ = rt->rect();
  VertexHelper vh;
  onPopulateMesh(vh);
  vh.fillMesh(mesh_);
  verticesDirty_ = false;
  materialDirty_ = false;
  ++rebuilds_;
}

void Graphic::onPopulateMesh(VertexHelper& vh) {
  vh.clear();
  auto* rt = rectTransform();
  // Without a RectTransform the mesh ends up empty.
  if (!rt) return;
  Rect r = rt->rect();
  Color32 c = Color32::from(color_);
  vh.addVert({r.x, r.y, 0}, c, {0, 0});
  vh.addVert({r.x, r.yMax(), 0}, c, {0, 1});
  vh.addVert({r.xMax(), r.yMax(), 0}, c, {1, 1});
  vh.addVert({r.xMax(), r.y, 0}, c, {1, 0});
  vh.addTriangle(0, 1, 2);
  vh.addTriangle(2, 3, 0);
}

void Graphic::onFillVBO(std::vector<UIVertex>& vbo) {
  VertexHelper vh;
  // The qualified call skips overrides, so this yields the plain quad even for a subclass with
  // another shape.
  Graphic::onPopulateMesh(vh);
  vbo = vh.vertices();
}

bool Graphic::isRaycastLocationValid(Vector2) {
  return true;
}

bool Graphic::raycast(Vector2 screenPoint) {
  if (!isActiveAndEnabled()) return false;
  // Starts at the graphic's own object, so its own filter is asked too; one refusal on the way up
  // is enough. The rectangle is not tested here: raycastAll does that first.
  for (Transform* t = transform(); t; t = t->parent()) {
    for (auto& c : t->gameObject()->components()) {
      auto* filter = dynamic_cast<ICanvasRaycastFilter*>(c.get());
      if (!filter || !c->alive() || !c->isActiveAndEnabled()) continue;
      if (!filter->isRaycastLocationValid(screenPoint)) return false;
    }
  }
  return true;
}

void Graphic::onEnable() {
  Engine::current().service<GraphicRegistry>().add(this);
  setAllDirty();
}

void Graphic::onDisable() {
  // findService rather than service, so that leaving does not create a registry.
  if (auto* reg = Engine::current().findService<GraphicRegistry>()) reg->remove(this);
}

void Graphic::onDestroy() {
  if (auto* reg = Engine::current().findService<GraphicRegistry>()) reg->remove(this);
}

}  // namespace engine::ui
