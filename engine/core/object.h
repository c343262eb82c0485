#pragma once
// Base of scene objects and components, and the handle that outlives them.
//
// An `Object` is owned by the scene graph (objects by their parent or scene,
// components by their object). Code that keeps a reference across frames
// holds a `Ref<T>`: it reads as null once the object is destroyed, never as a
// dangling pointer. Raw pointers are fine within one call.
#include <memory>
#include <string>

namespace engine {

class Object;
void destroy(Object* object);

class Object {
 public:
  Object() : self_(std::make_shared<Object*>(this)) {}
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() { *self_ = nullptr; }

  // True until destruction starts (a Destroy request does not clear it; the
  // destruction at the end of the frame does).
  bool alive() const { return *self_ != nullptr; }
  // True from a destroy() request until the destruction carries it out.
  bool destroyPending() const { return destroyPending_ && alive(); }

 protected:
  // Called by the scene graph as destruction begins, before the callbacks of
  // destruction run, so handles read as null inside them.
  void markDead() { *self_ = nullptr; }

 private:
  template <class T>
  friend class Ref;
  friend void destroy(Object*);
  std::shared_ptr<Object*> self_;
  bool destroyPending_ = false;
};

// A handle to an object or component that reads as null once it is destroyed.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* p) {  // NOLINT: implicit from a live pointer, as engine references are
    if (p) {
      ptr_ = p;
      self_ = static_cast<const Object*>(p)->self_;
    }
  }
  template <class U>
  Ref(const Ref<U>& o) : Ref(o.get()) {}

  T* get() const { return (self_ && *self_) ? ptr_ : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const Ref& o) const { return get() == o.get(); }
  bool operator==(std::nullptr_t) const { return get() == nullptr; }
  void reset() {
    ptr_ = nullptr;
    self_.reset();
  }

 private:
  T* ptr_ = nullptr;
  std::shared_ptr<Object*> self_;
};

}  // namespace engine
