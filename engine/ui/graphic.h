#pragma once
// Graphics: the drawable elements of a canvas, and their meshes.
//
// A graphic builds its mesh in onPopulateMesh (a quad over its rectangle by
// default); subclasses replace it to draw other shapes. Marking vertices dirty
// asks for a rebuild, carried out in the render phase of the frame (or at once
// with rebuild()). The desktop platform does not rasterise: the built mesh is
// kept for inspection.
//
// A graphic takes part in pointer hits while it is enabled on an active
// object under a canvas and raycastTarget is set; a hit must lie in its
// rectangle and pass every raycast filter on its object and above it,
// the graphic's own isRaycastLocationValid included.
#include <cstdint>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/ui/handlers.h"

namespace engine::ui {

class Canvas;
class RectTransform;

struct Color32 {
  uint8_t r = 255, g = 255, b = 255, a = 255;
  bool operator==(const Color32&) const = default;
  static Color32 from(Color c);
};

struct UIVertex {
  Vector3 position{};
  Vector3 normal{0, 0, -1};
  Vector4 tangent{1, 0, 0, -1};
  Color32 color{};
  Vector2 uv0{};
  Vector2 uv1{};
};

struct UIMesh {
  std::vector<Vector3> vertices;
  std::vector<Color32> colors;
  std::vector<Vector2> uv0;
  std::vector<int> triangles;
};

// The vertex list a graphic fills when its mesh is populated.
class VertexHelper {
 public:
  void clear() {
    verts_.clear();
    indices_.clear();
  }
  int currentVertCount() const { return static_cast<int>(verts_.size()); }
  int currentIndexCount() const { return static_cast<int>(indices_.size()); }
  void addVert(Vector3 position, Color32 color, Vector2 uv0);
  void addVert(const UIVertex& v) { verts_.push_back(v); }
  void addTriangle(int a, int b, int c);
  // Four corners in order; adds the two triangles (0, 1, 2) and (2, 3, 0).
  void addUIVertexQuad(const UIVertex quad[4]);
  void populateUIVertex(UIVertex& v, int i) const { v = verts_.at(i); }
  void setUIVertex(const UIVertex& v, int i) { verts_.at(i) = v; }
  const std::vector<UIVertex>& vertices() const { return verts_; }
  const std::vector<int>& indices() const { return indices_; }
  void fillMesh(UIMesh& mesh) const;

 private:
  std::vector<UIVertex> verts_;
  std::vector<int> indices_;
};

class Graphic : public Component, public ICanvasRaycastFilter {
 public:
  bool raycastTarget = true;

  Color color() const { return color_; }
  void setColor(Color c);

  RectTransform* rectTransform() const;
  Canvas* canvas() const;

  virtual void setVerticesDirty() { verticesDirty_ = true; }
  virtual void setMaterialDirty() { materialDirty_ = true; }
  void setAllDirty() {
    setVerticesDirty();
    setMaterialDirty();
  }
  bool verticesDirty() const { return verticesDirty_; }
  // Asks for a rebuild (through setVerticesDirty) when its rectangle is not
  // the one the mesh was last built for: a rectangle that changes size or
  // pivot moves the mesh's corners.
  void checkRectChanged();
  // Rebuilds the mesh if its vertices are dirty.
  void rebuild();
  const UIMesh& mesh() const { return mesh_; }
  int rebuildCount() const { return rebuilds_; }

  // The raycast filter of the graphic itself; true by default.
  bool isRaycastLocationValid(Vector2 screenPoint) override;
  // Whether a pointer at this screen point hits the graphic (rectangle and filters).
  bool raycast(Vector2 screenPoint);

  // The older vertex-list fill: the four corners of the rectangle.
  virtual void onFillVBO(std::vector<UIVertex>& vbo);

 protected:
  virtual void onPopulateMesh(VertexHelper& vh);
  void onEnable() override;
  void onDisable() override;
  void onDestroy() override;

 private:
  Color color_{};
  // Clean until a request through the virtual setters: a graphic whose
  // requests do nothing is never rebuilt.
  bool verticesDirty_ = false;
  bool materialDirty_ = false;
  int rebuilds_ = 0;
  Rect builtRect_{};
  UIMesh mesh_;
};

}  // namespace engine::ui
