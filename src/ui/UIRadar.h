#pragma once
// A four-axis radar chart: a half-transparent filled shape whose spokes point
// up, right, down and left with the lengths of `mPoints` (x, y, z, w), drawn
// by the mesh renderer on this object, and an opaque outline drawn by the
// first line renderer on this object or below it. The edges bend slightly
// inwards by `mDelta`. The shape is rebuilt by UpdateData and on every enable;
// each rebuild destroys the previous mesh at once, and destroying the
// component destroys the last one.
#include <array>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/render/line_renderer.h"
#include "engine/render/mesh.h"
#include "engine/render/renderer.h"

class UIRadar : public engine::Component {
 public:
  engine::MeshPtr mMesh;
  engine::Ref<engine::MeshFilter> mMeshFilter;
  engine::Ref<engine::MeshRenderer> mMeshRenderer;
  engine::Ref<engine::LineRenderer> mLineRenderer;
  std::array<engine::Vector3, 9> mVertices{};
  float mDelta = 0.05f;
  engine::Vector4 mPoints{5, 185, 170, 170};
  engine::Color mColor{1, 1, 1, 1};
  // The outline's width in the chart's own units, given to the line renderer on each rebuild;
  // a chart drawn in pixel units wants a few of them.
  float mLineWidth = 0.02f;

  // Tints the fill (alpha 0.5) and the outline (alpha 1) through their shared
  // materials, so every object sharing them changes too; then draws `value`.
  void UpdateData(engine::Color color, engine::Vector4 value);

 protected:
  void onEnable() override { Rebuild(); }
  void onDestroy() override;

 private:
  void FindParts();
  void Rebuild();
  void Tint(engine::Renderer* renderer, const char* what, engine::Color color);
};
