#include "engine/ui/canvas_painter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/application.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/render/draw.h"
#include "engine/render/gl.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/viewport_clip.h"

namespace engine::ui {

namespace {

struct PixelRect {
  float xMin, yMin, xMax, yMax;
  bool empty() const { return xMax <= xMin || yMax <= yMin; }
};

// The screen rectangle every viewport clip on the graphic's object and above lets through;
// false when none clips.
bool clipOf(const Graphic* g, PixelRect& out) {
  bool clipped = false;
  for (Transform* t = g->transform(); t; t = t->parent()) {
    auto* clip = t->gameObject()->getComponent<ViewportClip>();
    auto* rt = dynamic_cast<RectTransform*>(t);
    if (!clip || !rt || !clip->isActiveAndEnabled()) continue;
    Vector3 c[4];
    rt->getWorldCorners(c);
    PixelRect r{c[0].x, c[0].y, c[0].x, c[0].y};
    for (auto& p : c) {
      r.xMin = std::min(r.xMin, p.x), r.yMin = std::min(r.yMin, p.y);
      r.xMax = std::max(r.xMax, p.x), r.yMax = std::max(r.yMax, p.y);
    }
    if (clipped)
      out = {std::max(out.xMin, r.xMin), std::max(out.yMin, r.yMin), std::min(out.xMax, r.xMax),
             std::min(out.yMax, r.yMax)};
    else
      out = r;
    clipped = true;
  }
  return clipped;
}

// The graphic's built mesh as a drawable mesh; false when it has nothing to draw.
bool fill(Mesh& mesh, const UIMesh& ui) {
  if (ui.triangles.empty() || ui.vertices.empty()) return false;
  std::vector<uint32_t> indices;
  indices.reserve(ui.triangles.size());
  for (int i : ui.triangles) {
    if (i < 0 || i >= static_cast<int>(ui.vertices.size())) return false;
    indices.push_back(static_cast<uint32_t>(i));
  }
  std::vector<Color> colors;
  colors.reserve(ui.vertices.size());
  for (size_t i = 0; i < ui.vertices.size(); ++i) {
    Color32 c = i < ui.colors.size() ? ui.colors[i] : Color32{};
    colors.push_back({c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f});
  }
  mesh.setVertices(ui.vertices);
  mesh.setColors(std::move(colors));
  mesh.setTriangles(std::move(indices));
  return true;
}

}  // namespace

Matrix4x4 screenProjection(float width, float height) {
  Matrix4x4 m;
  m.m[0][0] = 2 / width, m.m[0][3] = -1;
  m.m[1][1] = 2 / height, m.m[1][3] = -1;
  m.m[2][2] = 0;
  return m;
}

bool paintCanvases(const RenderTexturePtr& target) {
  RenderTexturePtr previous = currentRenderTarget();
  if (!setRenderTarget(target)) return false;
  const float screenW = static_cast<float>(app().screenWidth());
  const float screenH = static_cast<float>(app().screenHeight());
  const float toTargetX = target->width / screenW, toTargetY = target->height / screenH;
  Matrix4x4 projection = screenProjection(screenW, screenH);
  DrawValues camera;
  camera.values = {{Shader::propertyToID("_MatrixV"), Matrix4x4{}},
                   {Shader::propertyToID("_MatrixP"), projection},
                   {Shader::propertyToID("_MatrixVP"), projection}};

  auto material = Material::create(Shader::find("UI/Default"));
  auto mesh = Mesh::create();
  for (Graphic* g : Engine::current().service<EventSystem>().graphicsInDrawingOrder()) {
    if (g->verticesDirty()) g->rebuild();
    if (!fill(*mesh, g->mesh())) continue;
    PixelRect clip{};
    bool clipped = clipOf(g, clip);
    if (clipped) {
      if (clip.empty()) continue;
      int x0 = static_cast<int>(std::lround(clip.xMin * toTargetX));
      int y0 = static_cast<int>(std::lround(clip.yMin * toTargetY));
      int x1 = static_cast<int>(std::lround(clip.xMax * toTargetX));
      int y1 = static_cast<int>(std::lround(clip.yMax * toTargetY));
      if (x1 <= x0 || y1 <= y0) continue;
      glEnable(GL_SCISSOR_TEST);
      glScissor(x0, y0, x1 - x0, y1 - y0);
    }
    drawMesh(*mesh, 0, g->transform()->localToWorldMatrix(), *material, -1, &camera);
    if (clipped) glDisable(GL_SCISSOR_TEST);
  }
  mesh->destroy();
  material->destroy();
  if (previous) setRenderTarget(previous);
  return true;
}

}  // namespace engine::ui
