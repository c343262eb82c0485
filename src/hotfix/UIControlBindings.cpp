// Part of the binding set "kestrel.ui": the toolkit's controls and the library components
// that ride on them (sprite index, repeat-click guard, press scale, the sound hooks, the
// selection callback), the data components a scene carries for the game's logic (object
// template instance data, atlas index, terrain parameter) and the audio settings.
#include <any>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "audio/AudioSettings.h"
#include "audio/OutputBusMessage.h"
#include "engine/script/code_binder.h"
#include "engine/ui/image.h"
#include "engine/ui/selectable.h"
#include "hotfix/ComponentBindings.h"
#include "ui/AtlasInfoAsset.h"
#include "ui/ButtonContinuousClick.h"
#include "ui/CommonTemplateComponent.h"
#include "ui/DropdownSound.h"
#include "ui/ISelectItem.h"
#include "ui/SliderSound.h"
#include "ui/TemplateInstanceData.h"
#include "ui/TerrainParam.h"
#include "ui/ToggleSound.h"
#include "ui/UIButtonScale.h"
#include "ui/UISpriteIndex.h"

namespace engine::binding {

template <>
struct EnumCount<TemplateInstanceDataItemType> {
  // One more than the value of RaycastPadding, so this holds only while that stays the last item
  // type. Append a type after it and this line has to name the new one.
  static constexpr int count = static_cast<int>(TemplateInstanceDataItemType::RaycastPadding) + 1;
};
template <>
struct EnumCount<SoundOutputBusType> {
  // Tied in the same way to Local_UltimateSkill being the last bus type.
  static constexpr int count = static_cast<int>(SoundOutputBusType::Local_UltimateSkill) + 1;
};

// Each entry pairs the name used for a field with the C++ member it stands for. A member added to
// the struct is not covered until it is listed here, and renaming a string changes the name even
// though the C++ side still compiles. These specializations must stand before the first code that
// would instantiate the template for their types, so they sit above the binding functions.
template <>
struct StructFields<TemplateInstanceDataItem> {
  static constexpr auto fields = std::make_tuple(
      field("fileId", &TemplateInstanceDataItem::fileId),
      field("parent", &TemplateInstanceDataItem::parent),
      field("type", &TemplateInstanceDataItem::type), field("x", &TemplateInstanceDataItem::x),
      field("y", &TemplateInstanceDataItem::y), field("z", &TemplateInstanceDataItem::z),
      field("w", &TemplateInstanceDataItem::w),
      field("valueStr", &TemplateInstanceDataItem::valueStr),
      field("valueBool", &TemplateInstanceDataItem::valueBool));
};
// The "items" entry is a member that holds records of its own, which is why the item type is
// described first.
template <>
struct StructFields<TemplateInstanceData> {
  static constexpr auto fields = std::make_tuple(
      field("parent", &TemplateInstanceData::parent), field("name", &TemplateInstanceData::name),
      field("path", &TemplateInstanceData::path),
      field("customInstanceItemParent", &TemplateInstanceData::customInstanceItemParent),
      field("customInstanceItemName", &TemplateInstanceData::customInstanceItemName),
      field("isCustomInstanceItem", &TemplateInstanceData::isCustomInstanceItem),
      field("items", &TemplateInstanceData::items));
};
template <>
struct StructFields<AtlasInfo> {
  static constexpr auto fields =
      std::make_tuple(field("key", &AtlasInfo::key), field("names", &AtlasInfo::names));
};
template <>
struct StructFields<BigBGInfo> {
  static constexpr auto fields = std::make_tuple(field("name", &BigBGInfo::name));
};
// The bus type in this record is an enum, whose count is given above.
template <>
struct StructFields<OutputBusMessage> {
  static constexpr auto fields =
      std::make_tuple(field("maxCount", &OutputBusMessage::maxCount),
                      field("discardNew", &OutputBusMessage::discardNew),
                      field("soundOutputBusType", &OutputBusMessage::soundOutputBusType),
                      field("commonAudioClipName", &OutputBusMessage::commonAudioClipName));
};

// A selection of any type, as ISelectItem carries it: nil, a boolean, an integer, a number,
// a string or a bound object (held by handle, so it reads nil once destroyed). Tables and
// functions stay in Lua: pass their key.
template <>
struct Arg<std::any> {
  // Switches on the actual Lua type and not on what Lua could convert, so the string "5" stays a
  // string and does not become a number. The C++ type chosen here matters to whoever receives the
  // value: any_cast needs that exact type.
  static std::any get(lua_State* L, int i, const Site& s) {
    switch (lua_type(L, i)) {
      case LUA_TNONE:
      // An argument left out and an explicit nil both give an empty any, so SelectItem() and
      // SelectItem(nil) mean the same.
      case LUA_TNIL:
        return {};
      case LUA_TBOOLEAN:
        return lua_toboolean(L, i) != 0;
      case LUA_TNUMBER:
        // The integer test has to come first, since lua_tonumber would accept integers too and
        // turn them into doubles. So 3 arrives as a long long and 3.0 as a double, and large
        // integers keep all their digits.
        if (lua_isinteger(L, i)) return static_cast<long long>(lua_tointeger(L, i));
        return static_cast<double>(lua_tonumber(L, i));
      case LUA_TSTRING:
        return Arg<std::string>::get(L, i, s);
      case LUA_TUSERDATA: {
        const std::type_info* type = nullptr;
        Object* o = objectAt(L, i, s, typeid(Object), type);
        // Userdata that yields no object is reported as a problem with the argument, described by
        // what was actually passed.
        if (!o) argProblem(L, s, i, describe(L, i));
        // Stored as a Ref to the base Object whatever the object's real class, because that is the
        // one object type push looks for. C++ code has to cast to Ref<Object> first and narrow
        // from there.
        return Ref<Object>(o);
      }
      default:
        argError(L, s, i, "nil, boolean, number, string or object");
    }
  }
  // The pointer form of any_cast gives null on a mismatch and does not throw, so the types can be
  // tried in turn. It matches exact types only, without conversions, so int and float need
  // branches of their own beside long long and double: get never produces them, but C++ code may.
  // An any made from 7 holds an int and is pushed as 7; one made from a bare "key" holds a const
  // char* and comes out as nil.
  static void push(lua_State* L, const std::any& v) {
    if (const bool* b = std::any_cast<bool>(&v)) {
      lua_pushboolean(L, *b);
    } else if (const long long* n = std::any_cast<long long>(&v)) {
      lua_pushinteger(L, static_cast<lua_Integer>(*n));
    } else if (const int* k = std::any_cast<int>(&v)) {
      lua_pushinteger(L, *k);
    } else if (const double* d = std::any_cast<double>(&v)) {
      lua_pushnumber(L, *d);
    } else if (const float* f = std::any_cast<float>(&v)) {
      lua_pushnumber(L, *f);
    } else if (const std::string* t = std::any_cast<std::string>(&v)) {
      // Pushed with its length, so a string containing zero bytes arrives whole.
      lua_pushlstring(L, t->data(), t->size());
    } else if (const Ref<Object>* o = std::any_cast<Ref<Object>>(&v)) {
      pushObject(L, o->get(), typeid(Object));
    } else {
      lua_pushnil(L);  // a C++ value Lua has no kind for
    }
  }
};

}  // namespace engine::binding

namespace HotfixBindings {

namespace {

using engine::binding::Class;
namespace ui = engine::ui;

// A Lua listener on a control's event, released with the control or by its id.
template <class Control, class... A>
auto listenerOf(ui::UIEvent<A...> Control::*event) {
  // Captures only the pointer to the event member, so one template serves each control and its
  // argument types are deduced from the event. The lambda returns the id that addListener gives; a
  // script that wants to detach the listener before the control goes must keep it.
  return [event](Control* c, std::function<void(A...)> fn) {
    // Refused at registration, where the script's mistake is easy to find. An empty std::function
    // would otherwise throw only when the event fires, far from the call that caused it.
    if (!fn) throw std::invalid_argument("a listener must be a function");
    return (c->*event).addListener(std::move(fn));
  };
}
template <class Control, class... A>
auto removerOf(ui::UIEvent<A...> Control::*event) {
  // Takes the id that AddListener returned for the same event of the same control.
  return [event](Control* c, int id) { (c->*event).removeListener(id); };
}

void openControls(lua_State* L) {
  // Bound first because Button, Toggle, Slider and Dropdown all name it as their base.
  // "interactable" can be assigned, while "isInteractable" is a read-only answer from a function
  // of its own.
  Class<ui::Selectable>(L, "Selectable", "Component")
      .property("interactable", &ui::Selectable::interactable, &ui::Selectable::setInteractable)
      .getter("isInteractable", &ui::Selectable::isInteractable);
  Class<ui::Button>(L, "Button", "Selectable")
      .method("AddListener", listenerOf(&ui::Button::onClick))
      .method("RemoveListener", removerOf(&ui::Button::onClick));
  // Scripts have two ways to change the state: assigning isOn goes through setIsOn, while
  // SetIsOnWithoutNotify is the separate call for a change that should not be announced.
  Class<ui::Toggle>(L, "Toggle", "Selectable")
      .property("isOn", &ui::Toggle::isOn, &ui::Toggle::setIsOn)
      .method("SetIsOnWithoutNotify", &ui::Toggle::setIsOnWithoutNotify)
      .method("AddListener", listenerOf(&ui::Toggle::onValueChanged))
      .method("RemoveListener", removerOf(&ui::Toggle::onValueChanged));
  // The limits are getters only, so from Lua they change together through SetRange, where the pair
  // can be checked as a whole.
  Class<ui::Slider>(L, "Slider", "Selectable")
      .property("value", &ui::Slider::value, &ui::Slider::setValue)
      .getter("minValue", &ui::Slider::minValue)
      .getter("maxValue", &ui::Slider::maxValue)
      .field("wholeNumbers", &ui::Slider::wholeNumbers)
      .method("SetRange",
              [](ui::Slider* s, float min, float max) {
                // Written as a negated <= so that NaN is refused too: any comparison with NaN is
                // false, and min > max would let it pass. Equal limits are accepted, so
                // SetRange(1, 1) goes through and SetRange(2, 1) throws.
                if (!(min <= max))
                  throw std::invalid_argument("the range's minimum passes its maximum");
                s->setRange(min, max);
              })
      .method("SetValueWithoutNotify", &ui::Slider::setValueWithoutNotify)
      .method("AddListener", listenerOf(&ui::Slider::onValueChanged))
      .method("RemoveListener", removerOf(&ui::Slider::onValueChanged));
  Class<ui::Dropdown>(L, "Dropdown", "Selectable")
      .property("value", &ui::Dropdown::value, &ui::Dropdown::setValue)
      .getter("optionCount", [](ui::Dropdown* d) { return static_cast<int>(d->options.size()); })
      .getter("isExpanded", &ui::Dropdown::isExpanded)
      .method("AddOptions", &ui::Dropdown::addOptions)
      .method("ClearOptions", &ui::Dropdown::clearOptions)
      .method("SetValueWithoutNotify", &ui::Dropdown::setValueWithoutNotify)
      .method("Show", &ui::Dropdown::show)
      .method("Hide", &ui::Dropdown::hide)
      .method("AddListener", listenerOf(&ui::Dropdown::onValueChanged))
      .method("RemoveListener", removerOf(&ui::Dropdown::onValueChanged));
}

void openControlHelpers(lua_State* L) {
  // The sprite table is scene data (sprites are not reachable from Lua); the logic picks.
  Class<UISpriteIndex>(L, "UISpriteIndex", "Component")
      .field("mImage", &UISpriteIndex::mImage)
      .property("SpriteIndex", &UISpriteIndex::SpriteIndex, &UISpriteIndex::SetSpriteIndex)
      .getter("SpriteCount", [](UISpriteIndex* s) { return static_cast<int>(s->mSprites.size()); })
      .getter("SpriteNames",
              [](UISpriteIndex* s) {
                std::vector<std::string> names;
                // An empty slot gives an empty name and is not skipped, so positions in the list
                // match those in mSprites. Sprites a, none, b give "a", "", "b".
                for (const auto& sprite : s->mSprites) names.push_back(sprite ? sprite->name : "");
                return names;
              })
      .method("SetSpriteIndex", &UISpriteIndex::SetSpriteIndex)
      .method("SetSpriteName", &UISpriteIndex::SetSpriteName);

  // Scripts may set the interval, but the last click time and the button are read-only, so the
  // component's own bookkeeping cannot be overwritten from Lua.
  Class<ButtonContinuousClick>(L, "ButtonContinuousClick", "Component")
      .field("ContinuousClickTime", &ButtonContinuousClick::ContinuousClickTime)
      .getter("mLastClickTime", [](ButtonContinuousClick* b) { return b->mLastClickTime; })
      .getter("mButton", [](ButtonContinuousClick* b) { return b->mButton.get(); });

  // originalScale has no setter, while the target, the two scales and the duration can be changed
  // by scripts.
  Class<UIButtonScale>(L, "UIButtonScale", "Component")
      .field("tweenTarget", &UIButtonScale::tweenTarget)
      .field("hover", &UIButtonScale::hover)
      .field("pressed", &UIButtonScale::pressed)
      .field("duration", &UIButtonScale::duration)
      .getter("originalScale", [](UIButtonScale* b) { return b->originalScale; })
      .method("OnPress", &UIButtonScale::OnPress)
      .method("OnUp", &UIButtonScale::OnUp);

  Class<DropdownSound>(L, "DropdownSound", "Component")
      .field("openAudioName", &DropdownSound::openAudioName)
      .field("chooseAudioName", &DropdownSound::chooseAudioName)
      .field("closeAudioName", &DropdownSound::closeAudioName)
      .getter("isOpen", [](DropdownSound* d) { return d->isOpen; });
  // The three sound names can be assigned; currentValue can only be read.
  Class<SliderSound>(L, "SliderSound", "Component")
      .field("incAudioName", &SliderSound::incAudioName)
      .field("decAudioName", &SliderSound::decAudioName)
      .field("upAudioName", &SliderSound::upAudioName)
      .getter("currentValue", [](SliderSound* s) { return s->currentValue; });
  Class<ToggleSound>(L, "ToggleSound", "Component")
      .field("isPlaySound", &ToggleSound::isPlaySound)
      .field("toggleAudioName", &ToggleSound::toggleAudioName)
      .field("untoggleAudioName", &ToggleSound::untoggleAudioName)
      .method("SetPlaySound", &ToggleSound::SetPlaySound);

  // The argument of SelectItem is converted by Arg<std::any> above, so a table or function is
  // turned down there, before the callback is looked at.
  Class<ISelectItem>(L, "ISelectItem", "Component")
      .field("onSelectItem", &ISelectItem::onSelectItem)
      .method("SelectItem", [](ISelectItem* item, std::any value) {
        // The callback may replace itself: call a copy.
        auto fn = item->onSelectItem;
        // With no callback set, the selection is dropped without an error.
        if (fn) fn(value);
      });
}

// These components are bound as plain fields only, with no methods, setters or listeners, so
// assigning a member from Lua runs no code of the component itself.
void openSceneData(lua_State* L) {
  Class<CommonTemplateComponent>(L, "CommonTemplateComponent", "Component")
      .field("TemplateInstanceClientDatas", &CommonTemplateComponent::TemplateInstanceClientDatas);
  Class<AtlasInfoAsset>(L, "AtlasInfoAsset", "Component")
      .field("folder_infos", &AtlasInfoAsset::folder_infos)
      .field("bigbg_infos", &AtlasInfoAsset::bigbg_infos);
  Class<TerrainParam>(L, "TerrainParam", "Component")
      .field("detailObjectDensity", &TerrainParam::detailObjectDensity);
  Class<AudioSettings>(L, "AudioSettings", "Component")
      .field("OutputBusMessages", &AudioSettings::OutputBusMessages)
      .field("canChangeState", &AudioSettings::canChangeState)
      .field("TransitionTime", &AudioSettings::TransitionTime)
      .field("CanShowAudioLog", &AudioSettings::CanShowAudioLog)
      .field("isTestCondition", &AudioSettings::isTestCondition);
}

}  // namespace

// Binds nothing called "Component" although its classes build on it, so the caller must have that
// in place; OpenUIBindings does so through EnsureSceneBindings.
void OpenUIControlBindings(lua_State* L) {
  openControls(L);
  openControlHelpers(L);
  openSceneData(L);
}

}  // namespace HotfixBindings
