/*
 * Draws a four-axis radar chart as a filled mesh with an outline. UpdateData tints both materials,
 * stores the four values and calls Rebuild, which computes one set of vertices for the fill and
 * the line.
 */
#include "ui/UIRadar.h"

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/render/shader.h"

using engine::Vector3;

namespace {

int ColorId() {
  static const int sp_Color = engine::Shader::propertyToID("_Color");
  return sp_Color;
}

// The fan around the centre (vertex 8), one triangle per half edge.
const std::vector<uint32_t> kTriangles = {8, 0, 1, 8, 1, 2, 8, 2, 3, 8, 3, 4,
                                          8, 4, 5, 8, 5, 6, 8, 6, 7, 8, 7, 0};

}  // namespace

void UIRadar::UpdateData(engine::Color color, engine::Vector4 value) {
  FindParts();
  // The caller's alpha is ignored: the fill is half transparent and the outline opaque.
  Tint(mMeshRenderer.get(), "fill", {color.r, color.g, color.b, 0.5f});
  Tint(mLineRenderer.get(), "outline", {color.r, color.g, color.b, 1});
  mPoints = value;
  Rebuild();
}

void UIRadar::Tint(engine::Renderer* renderer, const char* what, engine::Color color) {
  auto material = renderer ? renderer->sharedMaterial() : nullptr;
  if (!material) {
    engine::Log::error("UIRadar: '" + gameObject()->name() + "' has no " +
                       (renderer ? "material" : std::string(what) + " renderer") + " to tint the " +
                       what);
    return;
  }
  // This is the shared material, so other renderers using it change colour too.
  material->setColor(ColorId(), color);
}

// Looks up only references that are empty, so parts already found are kept.
void UIRadar::FindParts() {
  auto* go = gameObject();
  if (!mMeshRenderer) mMeshRenderer = go->getComponent<engine::MeshRenderer>();
  if (!mMeshFilter) mMeshFilter = go->getComponent<engine::MeshFilter>();
  if (!mLineRenderer) mLineRenderer = go->getComponentInChildren<engine::LineRenderer>();
}

void UIRadar::Rebuild() {
  FindParts();
  if (mMesh) {
    // The mesh is created by this component, so it is destroyed here before being replaced.
    mMesh->destroy();
    mMesh.reset();
  }
  // Even places hold the tips, clockwise from the top; odd places are filled by the loop below,
  // and the last vertex stays at the centre.
  mVertices = {Vector3{0, mPoints.x, 0},
               Vector3{},
               Vector3{mPoints.y, 0, 0},
               Vector3{},
               Vector3{0, -mPoints.z, 0},
               Vector3{},
               Vector3{-mPoints.w, 0, 0},
               Vector3{},
               Vector3{}};
  for (int k = 0; k < 4; ++k) {
    // The remainder closes the shape: for k = 3 the edge runs from vertex 6 back to vertex 0.
    Vector3 a = mVertices[2 * k], b = mVertices[(2 * k + 2) % 8];
    Vector3 d = b - a;
    float length = d.length();
    // Two tips at the centre give an edge of no length; a zero direction avoids the division and
    // leaves the midpoint unmoved.
    Vector3 u = length > 0.00001f ? d * (1 / length) : Vector3{};
    Vector3 m = (a + b) * 0.5f;
    // A quarter turn clockwise of the edge: towards the centre for tips in clockwise order.
    mVertices[2 * k + 1] = m + Vector3{u.y, -u.x, 0} * (m.length() * mDelta);
  }

  if (auto* filter = mMeshFilter.get()) {
    mMesh = engine::Mesh::create();
    mMesh->setVertices({mVertices.begin(), mVertices.end()});
    mMesh->setTriangles(kTriangles);
    mMesh->setColors(std::vector<engine::Color>(mVertices.size(), engine::Color{1, 1, 1, 1}));
    filter->sharedMesh = mMesh;
  } else {
    engine::Log::error("UIRadar: '" + gameObject()->name() + "' has no mesh filter for the fill");
  }

  if (auto* line = mLineRenderer.get()) {
    line->loop = true;
    line->useWorldSpace = false;
    line->startWidth = line->endWidth = mLineWidth;
    // The centre vertex is left out, since the outline follows only the rim and loop joins its
    // ends.
    line->setPositions({mVertices.begin(), mVertices.begin() + 8});
  } else {
    engine::Log::error("UIRadar: '" + gameObject()->name() +
                       "' has no line renderer for the outline");
  }
}

void UIRadar::onDestroy() {
  if (mMesh) mMesh->destroy();
  mMesh.reset();
  mMeshFilter.reset();
  mMeshRenderer.reset();
  mLineRenderer.reset();
}
