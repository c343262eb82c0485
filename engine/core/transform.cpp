#include "engine/core/transform.h"

#include <cmath>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"

namespace engine {

Transform::Transform() {
  isTransform_ = true;
}
// The children go one by one, each after its own children were moved out of it: a hierarchy
// deeper than the thread's stack would otherwise end in one nested destructor call per level.
Transform::~Transform() {
  std::vector<std::unique_ptr<GameObject>> pending = std::move(children_);
  children_.clear();
  while (!pending.empty()) {
    std::unique_ptr<GameObject> go = std::move(pending.back());
    pending.pop_back();
    if (Transform* t = go->transform_) {
      for (auto& child : t->children_) pending.push_back(std::move(child));
      t->children_.clear();
    }
  }
}

namespace {

// This transform and its parents, the root first. Walked in a loop rather than by calling up
// the chain, since game code can nest objects deeper than the thread's stack.
template <class Visit>
void fromRootDown(const Transform* self, Visit&& visit) {
  constexpr int kInline = 32;
  const Transform* near[kInline];
  std::vector<const Transform*> far;
  int count = 0;
  for (const Transform* t = self; t; t = t->parent()) {
    if (count < kInline)
      near[count] = t;
    else
      far.push_back(t);
    ++count;
  }
  for (int i = count - 1; i >= 0; --i)
    visit(i < kInline ? near[i] : far[static_cast<size_t>(i - kInline)]);
}

}  // namespace

Matrix4x4 Transform::localToWorldMatrix() const {
  Matrix4x4 world;
  bool first = true;
  fromRootDown(this, [&](const Transform* t) {
    Matrix4x4 local = Matrix4x4::trs(t->localPosition_, t->localRotation_, t->localScale_);
    world = first ? local : world * local;
    first = false;
  });
  return world;
}

Matrix4x4 Transform::worldToLocalMatrix() const {
  return localToWorldMatrix().inverse();
}

Vector3 Transform::position() const {
  return parent_ ? parent_->localToWorldMatrix().multiplyPoint(localPosition_) : localPosition_;
}

void Transform::setPosition(Vector3 world) {
  localPosition_ = parent_ ? parent_->worldToLocalMatrix().multiplyPoint(world) : world;
}

Quaternion Transform::rotation() const {
  Quaternion world;
  bool first = true;
  fromRootDown(this, [&](const Transform* t) {
    world = first ? t->localRotation_ : world * t->localRotation_;
    first = false;
  });
  return world;
}

void Transform::setRotation(Quaternion world) {
  localRotation_ = parent_ ? parent_->rotation().inverse() * world : world;
}

namespace {

// The rotation whose columns are the given orthonormal right, up and forward axes.
Quaternion fromAxes(Vector3 r, Vector3 u, Vector3 f) {
  float trace = r.x + u.y + f.z;
  Quaternion q;
  if (trace > 0) {
    float s = std::sqrt(trace + 1.0f) * 2;
    q = {(u.z - f.y) / s, (f.x - r.z) / s, (r.y - u.x) / s, 0.25f * s};
  } else if (r.x > u.y && r.x > f.z) {
    float s = std::sqrt(1.0f + r.x - u.y - f.z) * 2;
    q = {0.25f * s, (u.x + r.y) / s, (f.x + r.z) / s, (u.z - f.y) / s};
  } else if (u.y > f.z) {
    float s = std::sqrt(1.0f + u.y - r.x - f.z) * 2;
    q = {(u.x + r.y) / s, 0.25f * s, (f.y + u.z) / s, (f.x - r.z) / s};
  } else {
    float s = std::sqrt(1.0f + f.z - r.x - u.y) * 2;
    q = {(f.x + r.z) / s, (f.y + u.z) / s, 0.25f * s, (r.y - u.x) / s};
  }
  float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  return {q.x / n, q.y / n, q.z / n, q.w / n};
}

}  // namespace

void Transform::lookAt(Vector3 target, Vector3 worldUp) {
  Vector3 f = target - position();
  if (f.length() <= 1e-5f) return;
  f = f.normalized();
  Vector3 r = worldUp.cross(f);
  if (r.length() <= 1e-5f) r = Vector3{0, 0, 1}.cross(f);  // looking straight along up
  if (r.length() <= 1e-5f) r = Vector3{1, 0, 0};
  r = r.normalized();
  setRotation(fromAxes(r, f.cross(r), f));
}

void Transform::lookAt(const Transform* target, Vector3 worldUp) {
  if (target) lookAt(target->position(), worldUp);
}

void Transform::rotate(Vector3 axis, float degrees, Space relativeTo) {
  if (axis.length() <= 1e-5f) return;
  Quaternion turn = Quaternion::angleAxis(degrees, axis);
  if (relativeTo == Space::Self)
    localRotation_ = localRotation_ * turn;
  else
    setRotation(turn * rotation());
}

Transform* Transform::root() {
  Transform* t = this;
  while (t->parent_) t = t->parent_;
  return t;
}

Transform* Transform::child(int index) const {
  if (index < 0 || index >= childCount()) return nullptr;
  return children_[static_cast<size_t>(index)]->transform();
}

int Transform::siblingIndex() const {
  if (!parent_) return 0;
  for (size_t i = 0; i < parent_->children_.size(); ++i)
    if (parent_->children_[i]->transform() == this) return static_cast<int>(i);
  return 0;
}

void Transform::setSiblingIndex(int index) {
  if (!parent_) return;
  auto& list = parent_->children_;
  int from = siblingIndex();
  if (index < 0) index = 0;
  if (index >= static_cast<int>(list.size())) index = static_cast<int>(list.size()) - 1;
  auto item = std::move(list[static_cast<size_t>(from)]);
  list.erase(list.begin() + from);
  list.insert(list.begin() + index, std::move(item));
}

bool Transform::isChildOf(const Transform* ancestor) const {
  for (const Transform* t = this; t; t = t->parent_)
    if (t == ancestor) return true;
  return false;
}

Transform* Transform::find(std::string_view path) const {
  if (path.empty()) return nullptr;
  const Transform* at = this;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    const Transform* next = nullptr;
    for (auto& c : at->children_)
      if (c->name() == part) {
        next = c->transform();
        break;
      }
    if (!next) return nullptr;
    at = next;
  }
  return const_cast<Transform*>(at);
}

void Transform::setParent(Transform* parent, bool worldPositionStays) {
  GameObject* go = gameObject();
  if (parent == parent_ || !go || !go->alive()) return;
  if (parent && parent->isChildOf(this)) {
    Log::error("Cannot make an object a child of itself or of its descendants");
    return;
  }
  Vector3 worldPos = position();
  Quaternion worldRot = rotation();
  bool was = go->activeInHierarchy();

  std::unique_ptr<GameObject> owned;
  if (parent_) {
    auto& list = parent_->children_;
    for (auto it = list.begin(); it != list.end(); ++it)
      if (it->get() == go) {
        owned = std::move(*it);
        list.erase(it);
        break;
      }
  } else {
    owned = Engine::current().scenes().releaseRoot(go);
  }
  if (!owned) return;
  parent_ = parent;
  ++GameObject::hierarchyChanges_;
  if (parent)
    parent->children_.push_back(std::move(owned));
  else
    Engine::current().scenes().adoptRoot(std::move(owned));
  if (worldPositionStays) {
    setPosition(worldPos);
    setRotation(worldRot);
  }
  bool now = go->activeInHierarchy();
  if (!was && now) GameObject::activateTree(go);
  if (was && !now) GameObject::deactivateTree(go);
}

}  // namespace engine
