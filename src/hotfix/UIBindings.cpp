// The binding set "kestrel.ui": widgets, tweens and the sound and trigger callback slots.
#include "audio/AnimatorSoundCallback.h"
#include "audio/EffectSoundCallback.h"
#include "audio/RegionCollider.h"
#include "audio/RegionColliderCallback.h"
#include "audio/UISoundCallback.h"
#include "engine/script/code_binder.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/tween.h"
#include "engine/ui/viewport_clip.h"
#include "hotfix/ComponentBindings.h"
#include "ui/HollowOutImage.h"
#include "ui/LoopCustomGridEx.h"
#include "ui/LoopGridEx.h"
#include "ui/UIEvtListener.h"
#include "ui/UIPlaySound.h"
#include "ui/UIRadar.h"
#include "ui/UITweenPosition.h"
#include "ui/UITweenScale.h"

namespace engine::binding {
// This count is written out by hand, so it does not follow the enum: a value added to ArrangeType
// leaves it at 2 until it is changed here too.
template <>
struct EnumCount<LoopGridEx::ArrangeType> {
  static constexpr int count = 2;
};
template <>
struct EnumCount<LoopCustomGridEx::ArrangeType> {
  static constexpr int count = 2;
};
// Also a literal: a new loop type needs this number raised along with the enum.
template <>
struct EnumCount<UITweenBase::LoopType> {
  static constexpr int count = 3;
};
template <>
struct EnumCount<Ease> {
  // Taken from the value of InOutBack plus one, so values inserted ahead of it are counted without
  // a change here, while one placed after it would fall outside the count.
  static constexpr int count = static_cast<int>(Ease::InOutBack) + 1;
};
}  // namespace engine::binding

namespace HotfixBindings {

namespace {

using engine::binding::Class;
using engine::binding::releaseOnClose;
using engine::binding::Table;
namespace ui = engine::ui;

// The scroll view keeps its content and viewport as plain pointers. When game code sets one,
// this rides on the target and clears the pointer as the target's memory goes, so a scroll
// view never reads a target destroyed before it.
class ScrollTargetGuard : public engine::Component {
 public:
  // A handle and not a plain pointer, because the scroll view may be destroyed before the target
  // that carries this guard.
  engine::Ref<ui::ScrollRect> scroll;
  ui::RectTransform* target = nullptr;
  // Each pointer is cleared only if it still names this target. After SetContent(A) and then
  // SetContent(B), the guard on A finds B in content when A goes and leaves it alone.
  ~ScrollTargetGuard() override {
    if (!scroll) return;
    if (scroll->content == target) scroll->content = nullptr;
    if (scroll->viewport == target) scroll->viewport = nullptr;
  }
};

// Puts at most one guard on a target for each scroll view. One is enough even when the same target
// serves as content and viewport, since the destructor looks at both pointers. The target must not
// be null: its game object is used at once.
void guard(ui::ScrollRect* scroll, ui::RectTransform* target) {
  // A target may carry guards for several scroll views, so all of them are searched and compared
  // by scroll view; finding just any guard would not do.
  for (auto* g : target->gameObject()->getComponents<ScrollTargetGuard>())
    if (g->scroll.get() == scroll) return;
  auto* g = target->gameObject()->addComponent<ScrollTargetGuard>();
  g->scroll = scroll;
  g->target = target;
}

void openToolkit(lua_State* L) {
  Class<ui::Canvas>(L, "Canvas", "Component").field("sortingOrder", &ui::Canvas::sortingOrder);
  // The content and viewport are set only: the scroll view does not hold them by handle.
  Class<ui::ScrollRect>(L, "ScrollRect", "Component")
      .field("horizontal", &ui::ScrollRect::horizontal)
      .field("vertical", &ui::ScrollRect::vertical)
      .method("SetContent",
              [](ui::ScrollRect* s, ui::RectTransform* content) {
                // The guard comes before the assignment, so the scroll view does not hold a new
                // pointer that nothing will clear. If adding the guard throws, the old content
                // stays in place.
                guard(s, content);
                s->content = content;
              })
      .method("SetViewport", [](ui::ScrollRect* s, ui::RectTransform* viewport) {
        guard(s, viewport);
        s->viewport = viewport;
      });
  Class<ui::ViewportClip>(L, "ViewportClip", "Component");
}

void openGraphics(lua_State* L) {
  // Graphic is bound ahead of Text, Image and RawImage, which name it as their base. Keep a base
  // above the classes that refer to it.
  Class<ui::Graphic>(L, "Graphic", "Component")
      .property("color", &ui::Graphic::color, &ui::Graphic::setColor)
      .field("raycastTarget", &ui::Graphic::raycastTarget);
  // Assigning "text" and calling SetText both end in setText, so a script gets the same effect
  // either way.
  Class<ui::Text>(L, "Text", "Graphic")
      .property("text", &ui::Text::text, [](ui::Text* t, std::string s) { t->setText(s); })
      .method("SetText", [](ui::Text* t, std::string s) { t->setText(s); })
      .field("fontSize", &ui::Text::fontSize);
  Class<ui::Image>(L, "Image", "Graphic")
      .property("fillAmount", &ui::Image::fillAmount, &ui::Image::setFillAmount);
  Class<ui::RawImage>(L, "RawImage", "Graphic");
}

void openGrids(lua_State* L) {
  // Most members here are fields, written straight into the grid. Length is a property instead, so
  // that assigning it from a script runs setLength. RePosition is offered to scripts in its form
  // without arguments.
  Class<LoopGridEx>(L, "LoopGridEx", "Component")
      .field("UpdateData", &LoopGridEx::UpdateData)
      .field("cell_x", &LoopGridEx::cell_x)
      .field("cell_y", &LoopGridEx::cell_y)
      .field("minIndex", &LoopGridEx::minIndex)
      .field("maxIndex", &LoopGridEx::maxIndex)
      .field("arrangeType", &LoopGridEx::arrangeType)
      .field("ConstraintCount", &LoopGridEx::ConstraintCount)
      .field("AnimTime", &LoopGridEx::AnimTime)
      .field("updateOffset", &LoopGridEx::updateOffset)
      .field("bfixed", &LoopGridEx::bfixed)
      .field("onInitializeItem", &LoopGridEx::onInitializeItem)
      .field("onUpdateIndex", &LoopGridEx::onUpdateIndex)
      .property("Length", &LoopGridEx::Length, &LoopGridEx::setLength)
      .method("RePosition", [](LoopGridEx* g) { g->RePosition(); })
      .method("ResetPosition", &LoopGridEx::ResetPosition)
      .method("WrapContent", &LoopGridEx::WrapContent)
      .method("ScrollTo", &LoopGridEx::ScrollTo)
      .method("ForceUpdateData", &LoopGridEx::ForceUpdateData)
      .method("Dispose", &LoopGridEx::Dispose);

  // CenterPos and Count are getters, so a script cannot assign them. Count is worked out from
  // mGrids on each read and so follows items as they are added, removed or cleared.
  Class<LoopCustomGridEx>(L, "LoopCustomGridEx", "Component")
      .field("delta_x", &LoopCustomGridEx::delta_x)
      .field("delta_y", &LoopCustomGridEx::delta_y)
      .field("arrangeType", &LoopCustomGridEx::arrangeType)
      .field("GridClassName", &LoopCustomGridEx::GridClassName)
      .field("mRTrans", &LoopCustomGridEx::mRTrans)
      .field("onInitItem", &LoopCustomGridEx::onInitItem)
      .field("onResetItem", &LoopCustomGridEx::onResetItem)
      .field("onUpdateScroll", &LoopCustomGridEx::onUpdateScroll)
      .getter("CenterPos", &LoopCustomGridEx::CenterPos)
      .getter("Count", [](LoopCustomGridEx* g) { return static_cast<int>(g->mGrids.size()); })
      .method("AddLoopCustomGridItem", &LoopCustomGridEx::AddLoopCustomGridItem)
      .method("RemoveLoopCustomGridAtFirst", &LoopCustomGridEx::RemoveLoopCustomGridAtFirst)
      .method("ClearLoopCustomGridItem", &LoopCustomGridEx::ClearLoopCustomGridItem)
      .method("WrapContent", &LoopCustomGridEx::WrapContent)
      .method("Dispose", &LoopCustomGridEx::Dispose);
}

// A field of the tweens' common base, as a member of the bound tween class.
template <class Tween, class M>
M Tween::*tweenField(M UITweenBase::*member) {
  // Relies on the implicit conversion from a pointer to a base member to one of the derived class.
  // It is needed because &UITweenScale::from, for a member declared in the base, has the type of a
  // UITweenBase member, not of a UITweenScale one. Tween must therefore derive from UITweenBase,
  // unambiguously and not virtually.
  return member;
}

// What the two UI tweens have in common.
template <class Tween>
Class<Tween>& tweenFields(Class<Tween>& c) {
  // Hands back the class binding it was given, so the caller can go on chaining the members that
  // only its own tween has. The callback and Reset are taken through Tween itself, without the
  // conversion.
  return c.field("looptype", tweenField<Tween>(&UITweenBase::looptype))
      .field("easeType", tweenField<Tween>(&UITweenBase::easeType))
      .field("from", tweenField<Tween>(&UITweenBase::from))
      .field("to", tweenField<Tween>(&UITweenBase::to))
      .field("duration", tweenField<Tween>(&UITweenBase::duration))
      .field("AutoPlay", tweenField<Tween>(&UITweenBase::AutoPlay))
      .field("mCompleteCallback", &Tween::mCompleteCallback)
      .method("Reset", &Tween::Reset);
}

void openWidgets(lua_State* L) {
  Class<UIRadar>(L, "UIRadar", "Component")
      .field("mDelta", &UIRadar::mDelta)
      .field("mPoints", &UIRadar::mPoints)
      .field("mColor", &UIRadar::mColor)
      .field("mLineWidth", &UIRadar::mLineWidth)
      .getter("mVertices",
              [](UIRadar* r) {
                // Builds a new vector on each read, so changing the result does not alter the
                // radar's own vertices. A script that reads them repeatedly should keep the
                // result, as every read copies them all.
                return std::vector<engine::Vector3>(r->mVertices.begin(), r->mVertices.end());
              })
      .method("UpdateData", &UIRadar::UpdateData);

  // Names Image as its base, which openGraphics binds, so that function has to run earlier. The
  // target and its bounds can be read but not assigned from Lua.
  Class<HollowOutImage>(L, "HollowOutImage", "Image")
      .getter("target", [](HollowOutImage* h) { return h->_target.get(); })
      .getter("targetBoundsMin", [](HollowOutImage* h) { return h->_targetBoundsMin; })
      .getter("targetBoundsMax", [](HollowOutImage* h) { return h->_targetBoundsMax; })
      .method("UpdateTargetBounds", &HollowOutImage::UpdateTargetBounds)
      .method("Dispose", &HollowOutImage::Dispose);

  // The binding is a named variable because tweenFields takes a non-const reference, which a
  // temporary cannot bind to.
  Class<UITweenPosition> position(L, "UITweenPosition", "Component");
  // The member f belongs to the common base but is bound for this tween alone, which is why it is
  // not in tweenFields.
  tweenFields(position)
      .field("f", tweenField<UITweenPosition>(&UITweenBase::f))
      .field("rect", &UITweenPosition::rect)
      .method("Move", &UITweenPosition::Move);

  Class<UITweenScale> scale(L, "UITweenScale", "Component");
  // The "enable" member is a property, so assigning it goes through setEnable instead of just
  // storing a flag.
  tweenFields(scale)
      .field("trans", &UITweenScale::trans)
      .property("enable", &UITweenScale::enable, &UITweenScale::setEnable)
      .method("Scale", &UITweenScale::Scale)
      .method("Pause", &UITweenScale::Pause)
      .method("Resume", &UITweenScale::Resume);

  Class<UIEvtListener>(L, "UIEvtListener", "Component")
      .fn("Get", &UIEvtListener::Get)
      .field("onClick", &UIEvtListener::onClick)
      .field("buttonCD", &UIEvtListener::buttonCD)
      .field("PointUpClick", &UIEvtListener::PointUpClick);

  Class<UIPlaySound>(L, "UIPlaySound", "Component")
      .field("audioName", &UIPlaySound::audioName)
      .field("IsEnablePlay", &UIPlaySound::IsEnablePlay)
      .field("IsClickPlay", &UIPlaySound::IsClickPlay)
      .method("Play", &UIPlaySound::Play);

  Class<RegionCollider>(L, "RegionCollider", "Component")
      .field("_index", &RegionCollider::_index)
      .method("SetRadius", &RegionCollider::SetRadius);
}

template <class Slot>
void openObjectSoundSlot(lua_State* L, const char* name) {
  // Slot is any class with RegCallback, PlaySound and an mAction slot; the Lua table gets the name
  // passed in, which is independent of the C++ type.
  Table(L, name).fn("RegCallback", &Slot::RegCallback).fn("PlaySound", &Slot::PlaySound);
  // The slot is static and can outlive this Lua state. Without the release it would keep a
  // function of a closed state, and the next sound sent through it would call into that state.
  releaseOnClose(L, Slot::mAction);
}

// The static slots the widgets and callbacks send sound and region names through.
// A slot holding a function of this state is emptied when its runtime closes.
void openSlots(lua_State* L) {
  Table(L, "UISoundCallback")
      .fn("RegCallback", &UISoundCallback::RegCallback)
      .fn("PlaySound", &UISoundCallback::PlaySound);
  releaseOnClose(L, UISoundCallback::mAction);
  openObjectSoundSlot<AnimatorSoundCallback>(L, "AnimatorSoundCallback");
  openObjectSoundSlot<EffectSoundCallback>(L, "EffectSoundCallback");

  Table(L, "RegionColliderCallback")
      .fn("RegCallback", &RegionColliderCallback::RegCallback)
      .fn("OnRegionEnter", &RegionColliderCallback::OnRegionEnter)
      .fn("OnRegionExit", &RegionColliderCallback::OnRegionExit);
  // Enter and exit are held in two separate slots, so each needs its own release; a slot added to
  // this class needs one as well.
  releaseOnClose(L, RegionColliderCallback::_onTriggerEnterCallback);
  releaseOnClose(L, RegionColliderCallback::_onTriggerExitCallback);
}

}  // namespace

// The scene bindings come first because the classes here name "Component" as a base and none of
// these functions binds it. Graphics must precede widgets, since HollowOutImage builds on Image.
// The controls, whose classes also build on Component, are opened last.
void OpenUIBindings(lua_State* L) {
  EnsureSceneBindings(L);
  openToolkit(L);
  openGraphics(L);
  openGrids(L);
  openWidgets(L);
  openSlots(L);
  OpenUIControlBindings(L);
}

}  // namespace HotfixBindings
