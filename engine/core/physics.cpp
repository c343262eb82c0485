/*
 * Finds overlapping colliders in each frame's early phase and tells trigger handlers when a pair
 * starts or stops touching. Colliders join the service's list when enabled and leave it when
 * disabled, while rigid bodies are counted per object. A pass copies the colliders into proxies,
 * collects overlapping pairs, merges them with the last pass's contacts and then delivers the
 * differences. Every shape is a segment with a radius, and a sphere is one whose ends coincide.
 */
#include "engine/core/physics.h"

#include <algorithm>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/guarded.h"
#include "engine/core/log.h"

namespace engine {

namespace {

float clamp01(float v) {
  return v < 0 ? 0 : (v > 1 ? 1 : v);
}

// Squared distance between the closest points of segments p1-q1 and p2-q2.
float segmentDistance2(Vector3 p1, Vector3 q1, Vector3 p2, Vector3 q2) {
  // The closest points are p1 + d1 * s and p2 + d2 * t, with s and t kept within 0 to 1. Segments
  // shorter than kTiny allows count as points, which also avoids dividing by zero.
  const Vector3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
  const float a = d1.dot(d1), e = d2.dot(d2), f = d2.dot(r);
  constexpr float kTiny = 1e-12f;
  float s = 0, t = 0;
  if (a <= kTiny && e <= kTiny) return r.dot(r);
  if (a <= kTiny) {
    t = clamp01(f / e);
  } else {
    const float c = d1.dot(r);
    if (e <= kTiny) {
      s = clamp01(-c / a);
    } else {
      const float b = d1.dot(d2);
      const float denom = a * e - b * b;
      // Parallel segments give a denominator near zero; s then starts at 0 and t is found from it.
      s = denom > kTiny ? clamp01((b * f - c * e) / denom) : 0;
      // When t falls outside the segment it is clamped to that end and s is found again. For x
      // from 0 to 1 against x from 3 to 5, s = 0 gives t = -1.5, so t becomes 0 and s becomes 1:
      // the squared distance is 4.
      t = (b * s + f) / e;
      if (t < 0) {
        t = 0;
        s = clamp01(-c / a);
      } else if (t > 1) {
        t = 1;
        s = clamp01((b - c) / a);
      }
    }
  }
  const Vector3 d = (p1 + d1 * s) - (p2 + d2 * t);
  return d.dot(d);
}

// Radii meet within this margin still touch: transforms round.
float touchLimit(float radii) {
  // The relative part covers large radii and the fixed part covers radii near zero. The result is
  // squared to compare with a squared distance.
  const float limit = radii + radii * 1e-5f + 1e-6f;
  return limit * limit;
}

float columnLength(const Matrix4x4& m, int c) {
  return Vector3{m.m[0][c], m.m[1][c], m.m[2][c]}.length();
}

// Callers pass the smaller id first, so a pair has one key whichever way round it is met.
uint64_t pairKey(uint32_t a, uint32_t b) {
  return (static_cast<uint64_t>(a) << 32) | b;
}

}  // namespace

bool overlap(const CapsuleShape& a, const CapsuleShape& b) {
  return segmentDistance2(a.a, a.b, b.a, b.b) <= touchLimit(a.radius + b.radius);
}

// --- colliders --------------------------------------------------------------

bool Collider::overlaps(const Collider& other) const {
  return overlap(worldShape(), other.worldShape());
}

void Collider::onEnable() {
  Engine::current().service<Physics>().add(this);
}

void Collider::onDisable() {
  // The service may be absent here, and then there is no list to leave.
  if (auto* p = Engine::current().findService<Physics>()) p->remove(this);
}

CapsuleShape SphereCollider::worldShape() const {
  const Matrix4x4 m = transform()->localToWorldMatrix();
  // The largest axis scale is used, so the shape stays a sphere: radius 0.5 under scale (1, 2, 1)
  // becomes 1.
  const float scale = std::max({columnLength(m, 0), columnLength(m, 1), columnLength(m, 2)});
  const Vector3 c = m.multiplyPoint(center);
  return {c, c, std::max(0.0f, radius) * scale};
}

CapsuleShape CapsuleCollider::worldShape() const {
  const Matrix4x4 m = transform()->localToWorldMatrix();
  const float sy = columnLength(m, 1);
  const float r = std::max(0.0f, radius) * std::max(columnLength(m, 0), columnLength(m, 2));
  const Vector3 c = m.multiplyPoint(center);
  // The height includes both round caps. Unscaled, height 2 and radius 0.5 leave 0.5 on each side
  // of the centre; a height of 1 or less leaves a sphere.
  const float half = std::max(0.0f, height * sy / 2 - r);
  if (half <= 0 || sy <= 0) return {c, c, r};
  const Vector3 axis = Vector3{m.m[0][1], m.m[1][1], m.m[2][1]} * (1.0f / sy);
  return {c - axis * half, c + axis * half, r};
}

void Rigidbody::awake() {
  Engine::current().service<Physics>().addBody(gameObject());
}

void Rigidbody::onDestroy() {
  if (auto* p = Engine::current().findService<Physics>()) p->removeBody(gameObject());
}

// --- the service ------------------------------------------------------------

Physics::Physics(Engine& engine) : engine_(engine) {
  hook_ = engine_.addFrameHook(FramePhase::Early, [this] { step(); });
}

Physics::~Physics() {
  engine_.removeFrameHook(hook_);
  // Clears the registration marks, so that colliders outliving the service do not look registered.
  for (Collider* c : colliders_) c->physicsId_ = 0;
}

void Physics::add(Collider* c) {
  // Id 0 means not registered, so adding a collider twice has no effect.
  if (c->physicsId_ != 0) return;
  c->physicsId_ = nextId_++;
  c->physicsSlot_ = colliders_.size();
  colliders_.push_back(c);
}

void Physics::remove(Collider* c) {
  if (c->physicsId_ == 0) return;
  const uint32_t id = c->physicsId_;
  c->physicsId_ = 0;
  // The last collider fills the freed slot and learns its new index, so removal needs no search of
  // the list. This also holds when `c` is itself the last.
  Collider* last = colliders_.back();
  colliders_[c->physicsSlot_] = last;
  last->physicsSlot_ = c->physicsSlot_;
  colliders_.pop_back();
  // Contacts are dropped without an exit report. Erasing keeps the rest in key order, which
  // inContact needs.
  std::erase_if(contacts_, [id](const Contact& k) {
    return static_cast<uint32_t>(k.key >> 32) == id || static_cast<uint32_t>(k.key) == id;
  });
}

void Physics::addBody(const GameObject* go) {
  // Counted, so the object stays a body until its last registration is removed.
  ++bodies_[go];
}

void Physics::removeBody(const GameObject* go) {
  auto it = bodies_.find(go);
  if (it != bodies_.end() && --it->second <= 0) bodies_.erase(it);
}

// Walks up from the object itself, so a collider on a child belongs to the closest ancestor with a
// body.
const GameObject* Physics::nearestBody(const GameObject* go) const {
  if (bodies_.empty()) return nullptr;
  for (const Transform* t = go->transform(); t; t = t->parent())
    if (bodies_.count(t->gameObject())) return t->gameObject();
  return nullptr;
}

bool Physics::inContact(const Collider* a, const Collider* b) const {
  if (!a || !b || !a->physicsId_ || !b->physicsId_) return false;
  const uint64_t key = a->physicsId_ < b->physicsId_ ? pairKey(a->physicsId_, b->physicsId_)
                                                     : pairKey(b->physicsId_, a->physicsId_);
  // The binary search works because step leaves contacts_ sorted by key.
  auto it = std::lower_bound(contacts_.begin(), contacts_.end(), key,
                             [](const Contact& c, uint64_t k) { return c.key < k; });
  return it != contacts_.end() && it->key == key;
}

void Physics::buildProxies() {
  proxies_.resize(colliders_.size());
  for (size_t i = 0; i < colliders_.size(); ++i) {
    Collider* c = colliders_[i];
    Proxy& p = proxies_[i];
    p.shape = c->worldShape();
    const float r = p.shape.radius;
    const float lo[3] = {std::min(p.shape.a.x, p.shape.b.x), std::min(p.shape.a.y, p.shape.b.y),
                         std::min(p.shape.a.z, p.shape.b.z)};
    const float hi[3] = {std::max(p.shape.a.x, p.shape.b.x), std::max(p.shape.a.y, p.shape.b.y),
                         std::max(p.shape.a.z, p.shape.b.z)};
    // Widened a little so that touching shapes stay candidates.
    const float margin = r * 1e-5f + 1e-6f;
    for (int k = 0; k < 3; ++k) {
      p.min[k] = lo[k] - r - margin;
      p.max[k] = hi[k] + r + margin;
    }
    p.collider = c;
    p.object = c->gameObject();
    p.body = nearestBody(p.object);
    p.id = c->physicsId_;
    p.trigger = c->isTrigger;
  }
}

void Physics::testPair(const Proxy& p, const Proxy& q) {
  // A pair counts only if at least one side is a trigger and at least one has a body. Colliders of
  // the same object or body never report each other. The box test comes before the costlier exact
  // one.
  if (!p.trigger && !q.trigger) return;
  if (!p.body && !q.body) return;
  if (p.object == q.object || (p.body && p.body == q.body)) return;
  for (int k = 0; k < 3; ++k)
    if (p.max[k] < q.min[k] || q.max[k] < p.min[k]) return;
  if (!overlap(p.shape, q.shape)) return;
  if (p.id < q.id)
    candidates_.push_back({pairKey(p.id, q.id), p.collider, q.collider});
  else
    candidates_.push_back({pairKey(q.id, p.id), q.collider, p.collider});
}

void Physics::step() {
  // The flag is set only during delivery, so this stops a handler from starting a pass inside
  // another.
  if (stepping_) {
    Log::warning("Physics: an overlap pass was asked for while one delivers its reports");
    return;
  }
  buildProxies();
  candidates_.clear();
  const size_t n = proxies_.size();
  if (broadPhase_) {
    order_.resize(n);
    for (size_t i = 0; i < n; ++i) order_[i] = static_cast<uint32_t>(i);
    std::sort(order_.begin(), order_.end(),
              [this](uint32_t a, uint32_t b) { return proxies_[a].min[0] < proxies_[b].min[0]; });
    for (size_t i = 0; i < n; ++i) {
      const Proxy& p = proxies_[order_[i]];
      for (size_t j = i + 1; j < n; ++j) {
        const Proxy& q = proxies_[order_[j]];
        // The order is by lowest x, so all later proxies start beyond `p` as well. If `p` ends at
        // 2 and the next ones start at 1, 3 and 5, the scan stops at 3.
        if (q.min[0] > p.max[0]) break;
        testPair(p, q);
      }
    }
  } else {
    for (size_t i = 0; i < n; ++i)
      for (size_t j = i + 1; j < n; ++j) testPair(proxies_[i], proxies_[j]);
  }
  std::sort(candidates_.begin(), candidates_.end());

  // Merge the new overlaps with the contacts of the last pass.
  std::vector<Report> exits, enters;
  std::vector<Contact> next;
  next.reserve(candidates_.size());
  size_t i = 0, j = 0;
  // Both lists are in key order. A key only in the old list is an exit, one only in the new list
  // an enter, and one in both is kept silently. Old keys 5 and 8 against new keys 8 and 9 give
  // exit 5 and enter 9.
  while (i < contacts_.size() || j < candidates_.size()) {
    if (j == candidates_.size() ||
        (i < contacts_.size() && contacts_[i].key < candidates_[j].key)) {
      exits.push_back({false, contacts_[i].a, contacts_[i].b});
      ++i;
    } else if (i == contacts_.size() || candidates_[j].key < contacts_[i].key) {
      next.push_back({candidates_[j].key, candidates_[j].a, candidates_[j].b});
      enters.push_back({true, next.back().a, next.back().b});
      ++j;
    } else {
      next.push_back(std::move(contacts_[i]));
      ++i;
      ++j;
    }
  }
  // Stored before delivery, so handlers that call inContact see the new state and a collider
  // removed by a handler leaves the current list.
  contacts_ = std::move(next);

  stepping_ = true;
  for (auto& r : exits) deliver(r);
  for (auto& r : enters) deliver(r);
  stepping_ = false;
}

void Physics::deliver(const Report& r) {
  // Asked again before each handler, because an earlier one may have destroyed or disabled either
  // collider.
  auto valid = [&r] {
    Collider* a = r.a.get();
    Collider* b = r.b.get();
    return a && b && a->takesPart() && b->takesPart();
  };
  if (!valid()) return;
  // Side 0 tells the object of `a` about `b`, and side 1 the reverse.
  for (int side = 0; side < 2; ++side) {
    Collider* self = (side == 0 ? r.a : r.b).get();
    if (!self) return;
    // Collected first because handlers may change the component list; a component destroyed
    // meanwhile reads as null and is skipped.
    std::vector<Ref<Component>> handlers;
    for (auto& c : self->gameObject()->components())
      if (c->alive() && dynamic_cast<TriggerHandler*>(c.get())) handlers.emplace_back(c.get());
    for (auto& h : handlers) {
      if (!valid()) return;
      Component* c = h.get();
      if (!c) continue;
      Collider* other = (side == 0 ? r.b : r.a).get();
      auto* handler = dynamic_cast<TriggerHandler*>(c);
      if (r.enter)
        detail::guarded("onTriggerEnter", [&] { handler->onTriggerEnter(other); });
      else
        detail::guarded("onTriggerExit", [&] { handler->onTriggerExit(other); });
    }
  }
}

}  // namespace engine
