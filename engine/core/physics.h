#pragma once
// Physics triggers: overlap reports between colliders. Nothing is simulated:
// bodies move only when their transforms move.
//
// Shapes. A collider's shape follows its object's transform: position,
// rotation and scale apply (radii scale by the largest of the axes they span).
// - SphereCollider: a ball of `radius` about `center` (local space).
// - CapsuleCollider: a capsule along the local y axis through `center`; its
//   `height` includes both caps, so a capsule whose height is at or below
//   twice its radius is a ball of `radius`. A flat capsule, such as the radius
//   2, height 0.1 of a region volume, is therefore a ball of radius 2.
//
// Pairs. The Physics service (Engine::service<Physics>()) runs one overlap
// pass per frame in the early phase, before the components' updates. Two
// colliders form a reporting pair when at least one of them is a trigger
// (`isTrigger`) and at least one side has a Rigidbody on its object or on an
// object above it. Colliders of one object, or of one body, never pair.
// Touching counts as overlap. Layers do not filter pairs.
//
// Reports. A pair's enter report comes on the first pass in which it
// overlaps, its exit report on the first pass in which it no longer does (or
// no longer forms a reporting pair). A collider takes part while it is enabled
// on an object active in the hierarchy; one that is disabled, deactivated or
// destroyed drops out of its pairs at once and without an exit report (enabled
// again, it enters afresh). Within a pass, exits come before enters, each in
// the order the colliders first took part.
//
// Delivery. After the pass, each report goes to every component implementing
// TriggerHandler, disabled ones included, on the first collider's object (with
// the second as `other`), then on the second's (with the first). Delivery
// holds handles, so a handler may move, disable or destroy anything: a report
// is delivered only while both of its colliders still take part, and a
// destroyed handler is skipped. An exception leaving a handler is an error
// line; delivery goes on. Main thread only.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"

namespace engine {

class Collider;
class Engine;
class GameObject;

// Implemented (beside Component) by components that want trigger reports.
class TriggerHandler {
 public:
  virtual ~TriggerHandler() = default;
  virtual void onTriggerEnter(Collider* /*other*/) {}
  virtual void onTriggerExit(Collider* /*other*/) {}
};

// A world-space volume: every point within `radius` of the segment a-b (a ball when a == b).
struct CapsuleShape {
  Vector3 a, b;
  float radius = 0;
};

class Collider : public Component {
 public:
  bool isTrigger = false;

  virtual CapsuleShape worldShape() const = 0;
  // Whether the two shapes overlap or touch now, whatever their pairing rules.
  bool overlaps(const Collider& other) const;
  // In this frame's overlap passes (enabled on an active object).
  bool takesPart() const { return physicsId_ != 0; }

 protected:
  void onEnable() final;
  void onDisable() final;

 private:
  friend class Physics;
  uint32_t physicsId_ = 0;  // 0 while not taking part
  size_t physicsSlot_ = 0;
};

class SphereCollider : public Collider {
 public:
  Vector3 center{};
  float radius = 0.5f;

  CapsuleShape worldShape() const override;
};

class CapsuleCollider : public Collider {
 public:
  Vector3 center{};
  float radius = 0.5f;
  float height = 2;  // caps included, along local y

  CapsuleShape worldShape() const override;
};

// Makes its object, and the objects below it, a body for trigger pairs. It has
// no switch of its own: while it exists it counts.
class Rigidbody : public Component {
 public:
  // Kept for scenes: nothing is simulated, so every body moves only with its transform.
  bool isKinematic = false;

 protected:
  void awake() override;
  void onDestroy() override;
};

bool overlap(const CapsuleShape& a, const CapsuleShape& b);

class Physics {
 public:
  explicit Physics(Engine& engine);
  ~Physics();
  Physics(const Physics&) = delete;
  Physics& operator=(const Physics&) = delete;

  // The overlap pass and the delivery of its reports (the early frame hook
  // calls it; a call from inside a delivery is ignored with a warning).
  void step();

  // Candidate pairs come from a sweep along x (on, the default) or from every
  // pair of colliders (off); the reports are the same.
  void setBroadPhase(bool on) { broadPhase_ = on; }

  size_t colliderCount() const { return colliders_.size(); }
  size_t contactCount() const { return contacts_.size(); }
  bool inContact(const Collider* a, const Collider* b) const;

 private:
  friend class Collider;
  friend class Rigidbody;

  struct Proxy {
    float min[3], max[3];
    CapsuleShape shape;
    Collider* collider;
    const GameObject* object;
    const GameObject* body;  // nearest object with a body, or null
    uint32_t id;
    bool trigger;
  };
  struct Contact {
    uint64_t key;
    Ref<Collider> a, b;  // a took part first
  };
  struct Candidate {
    uint64_t key;
    Collider* a;
    Collider* b;
    bool operator<(const Candidate& o) const { return key < o.key; }
  };
  struct Report {
    bool enter;
    Ref<Collider> a, b;
  };

  void add(Collider* c);
  void remove(Collider* c);
  void addBody(const GameObject* go);
  void removeBody(const GameObject* go);
  const GameObject* nearestBody(const GameObject* go) const;
  void buildProxies();
  void testPair(const Proxy& p, const Proxy& q);
  void deliver(const Report& r);

  Engine& engine_;
  int hook_ = 0;
  bool broadPhase_ = true;
  bool stepping_ = false;
  uint32_t nextId_ = 1;
  std::vector<Collider*> colliders_;
  std::unordered_map<const GameObject*, int> bodies_;
  std::vector<Contact> contacts_;  // sorted by key
  // Reused between passes.
  std::vector<Proxy> proxies_;
  std::vector<uint32_t> order_;
  std::vector<Candidate> candidates_;
};

}  // namespace engine
