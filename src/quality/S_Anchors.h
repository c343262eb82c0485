#pragma once
// The nine anchor components of screen fitting, named after where their
// element sits: left/centre/right (L, C, R) and top/centre/bottom (T, C, B).
// Each shrinks its element when the screen's aspect differs from the design;
// the top row (S_LT, S_CT, S_RT) also moves down below a notch. All but S_CC
// register with SDEFINE and re-fit when the notch state changes.
//
// They differ only in the offset they pass to SDEFINE::Suit and in whether
// they follow the notch, so one class does the work and each name is a type
// of its own that scene data and game logic attach and look up.
#include "engine/core/object.h"
#include "quality/SDEFINE.h"
#include "quality/S_Base.h"

namespace engine::ui {
class RectTransform;
}

class S_Anchor : public S_Base {
 public:
  // When the row's offset (scaled to the current resolution) moves the element.
  enum class OffsetWhen {
    Never,      // the element stays at y = 0
    WithNotch,  // only while the device has a notch
    Always,     // whatever the notch state: the offset is 0 until InitOffset set one
  };

  engine::Ref<engine::ui::RectTransform> rect;
  void SuitNotch() override;

 protected:
  // `rowOffset` is the SDEFINE offset of the anchor's row (null with OffsetWhen::Never);
  // an anchor that does not follow the notch fits once, when created, and never registers.
  S_Anchor(OffsetWhen when, const int* rowOffset, bool followsNotch = true)
      : mWhen(when), mRowOffset(rowOffset), mFollowsNotch(followsNotch) {}
  void awake() override;
  void onDestroy() override;

 private:
  void Suit();
  int Offset() const;

  OffsetWhen mWhen;
  const int* mRowOffset;
  bool mFollowsNotch;
};

class S_LT : public S_Anchor {
 public:
  S_LT() : S_Anchor(OffsetWhen::WithNotch, &SDEFINE::LT_OFFSET) {}
};
class S_CT : public S_Anchor {
 public:
  S_CT() : S_Anchor(OffsetWhen::Always, &SDEFINE::CT_OFFSET) {}
};
class S_RT : public S_Anchor {
 public:
  S_RT() : S_Anchor(OffsetWhen::WithNotch, &SDEFINE::RT_OFFSET) {}
};
class S_LC : public S_Anchor {
 public:
  S_LC() : S_Anchor(OffsetWhen::Never, nullptr) {}
};
class S_CC : public S_Anchor {
 public:
  S_CC() : S_Anchor(OffsetWhen::Never, nullptr, false) {}
};
class S_RC : public S_Anchor {
 public:
  S_RC() : S_Anchor(OffsetWhen::Never, nullptr) {}
};
class S_LB : public S_Anchor {
 public:
  S_LB() : S_Anchor(OffsetWhen::Never, nullptr) {}
};
class S_CB : public S_Anchor {
 public:
  S_CB() : S_Anchor(OffsetWhen::Never, nullptr) {}
};
class S_RB : public S_Anchor {
 public:
  S_RB() : S_Anchor(OffsetWhen::Never, nullptr) {}
};
