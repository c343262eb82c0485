#pragma once
// The nine anchor components of screen fitting, named after where their
// element sits: left/centre/right (L, C, R) and top/centre/bottom (T, C, B).
// Each shrinks its element when the screen's aspect differs from the design;
// the top row (S_LT, S_CT, S_RT) also moves down below a notch. All but S_CC
// register with SDEFINE and re-fit when the notch state changes.
#include "engine/core/object.h"
#include "quality/S_Base.h"

namespace engine::ui {
class RectTransform;
}

class S_LT : public S_Base {
 public:
  engine::Ref<engine::ui::RectTransform> rect;
  void SuitNotch() override { Suit(); }

 protected:
  void awake() override;
  void onDestroy() override;

 private:
  void Suit();
};

class S_RT : public S_Base {
 public:
  engine::Ref<engine::ui::RectTransform> rect;
  void SuitNotch() override { Suit(); }

 protected:
  void awake() override;
  void onDestroy() override;

 private:
  void Suit();
};

class S_CT : public S_Base {
 public:
  engine::Ref<engine::ui::RectTransform> rect;
  void SuitNotch() override;

 protected:
  void awake() override;
  void onDestroy() override;

 private:
  void Suit(engine::ui::RectTransform* r, bool scale);
};

class S_CB : public S_Base {
 public:
  engine::Ref<engine::ui::RectTransform> rect;
  void SuitNotch() override;

 protected:
  void awake() override;
  void onDestroy() override;

 private:
  void Suit(engine::ui::RectTransform* r, bool scale);
};

// S_LC, S_RC, S_LB and S_RB fit the same way: shrink only, no notch offset.
class S_ShrinkOnly : public S_Base {
 public:
  engine::Ref<engine::ui::RectTransform> rect;
  void SuitNotch() override { Suit(); }

 protected:
  void awake() override;
  void onDestroy() override;

 private:
  void Suit();
};

class S_LC : public S_ShrinkOnly {};
class S_RC : public S_ShrinkOnly {};
class S_LB : public S_ShrinkOnly {};
class S_RB : public S_ShrinkOnly {};

// Fits once, when created; does not follow the notch.
class S_CC : public S_Base {
 public:
  engine::Ref<engine::ui::RectTransform> rect;

 protected:
  void awake() override;
  void onDestroy() override { rect.reset(); }
};
