#pragma once
// Transform: position, rotation and scale of a scene object, and its place in
// the hierarchy. Every scene object has exactly one (a subclass such as the UI
// toolkit's rectangle transform may replace the plain one at creation).
//
// A transform owns its child objects, in order. Matrices use column vectors.
#include <memory>
#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine {

// The space an axis is given in: the object's own axes, or the world's.
enum class Space { Self, World };

class Transform : public Component {
 public:
  Transform();
  ~Transform() override;

  Vector3 localPosition() const { return localPosition_; }
  Quaternion localRotation() const { return localRotation_; }
  Vector3 localScale() const { return localScale_; }
  void setLocalPosition(Vector3 p) { localPosition_ = p; }
  void setLocalRotation(Quaternion r) { localRotation_ = r; }
  void setLocalScale(Vector3 s) { localScale_ = s; }

  Vector3 position() const;  // world space
  void setPosition(Vector3 world);
  Quaternion rotation() const;  // world space
  void setRotation(Quaternion world);
  Vector3 forward() const { return rotation().rotate({0, 0, 1}); }
  Vector3 up() const { return rotation().rotate({0, 1, 0}); }
  Vector3 right() const { return rotation().rotate({1, 0, 0}); }

  // Turns forward towards `target` with up as near `worldUp` as it can be. A target at this
  // position leaves the rotation as it is.
  void lookAt(Vector3 target, Vector3 worldUp = Vector3::up());
  void lookAt(const Transform* target, Vector3 worldUp = Vector3::up());
  // Turns by `degrees` about `axis` (right-handed), taken in `relativeTo`'s axes.
  void rotate(Vector3 axis, float degrees, Space relativeTo = Space::Self);

  Matrix4x4 localToWorldMatrix() const;
  Matrix4x4 worldToLocalMatrix() const;
  Vector3 transformPoint(Vector3 local) const { return localToWorldMatrix().multiplyPoint(local); }
  Vector3 inverseTransformPoint(Vector3 world) const {
    return worldToLocalMatrix().multiplyPoint(world);
  }

  Transform* parent() const { return parent_; }
  Transform* root();
  // Moves this object under `parent` (null: to the scene root), as the last
  // child. Local values are kept unless `worldPositionStays`.
  void setParent(Transform* parent, bool worldPositionStays = false);
  int childCount() const { return static_cast<int>(children_.size()); }
  Transform* child(int index) const;
  int siblingIndex() const;
  void setSiblingIndex(int index);
  void setAsLastSibling() { setSiblingIndex(childCount() > 0 ? 1 << 30 : 0); }
  void setAsFirstSibling() { setSiblingIndex(0); }
  bool isChildOf(const Transform* ancestor) const;

  // Finds a descendant by a "/"-separated path of child names, first match at
  // each step, inactive objects included. An empty path finds nothing.
  Transform* find(std::string_view path) const;

 private:
  friend class GameObject;
  friend class Engine;
  friend class SceneManager;
  friend void destroyImmediate(Object*);
  Vector3 localPosition_{};
  Quaternion localRotation_{};
  Vector3 localScale_{1, 1, 1};
  Transform* parent_ = nullptr;
  std::vector<std::unique_ptr<GameObject>> children_;
};

}  // namespace engine
