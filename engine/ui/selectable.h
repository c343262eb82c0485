#pragma once
// Interactive controls: buttons, toggles, sliders, scrollbars and dropdowns.
//
// A control takes input only while it is interactable and enabled on an
// active object. Value changes made in code notify listeners like those made
// by the player; the ...WithoutNotify setters change the value silently.
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/ui/assets.h"
#include "engine/ui/event.h"
#include "engine/ui/handlers.h"

namespace engine::ui {

class Graphic;
class Text;
class RectTransform;

class Selectable : public Component,
                   public IPointerDownHandler,
                   public IPointerUpHandler,
                   public ISelectHandler,
                   public IDeselectHandler {
 public:
  bool interactable() const { return interactable_; }
  void setInteractable(bool on) { interactable_ = on; }
  // Interactable, enabled and on an active object.
  bool isInteractable() const { return interactable_ && isActiveAndEnabled(); }
  Graphic* targetGraphic = nullptr;

  bool pressed() const { return pressed_; }
  bool selected() const { return selected_; }
  // Makes this control the event system's selected object.
  void select();

  void onPointerDown(PointerEventData& e) override;
  void onPointerUp(PointerEventData& e) override;
  void onSelect(BaseEventData& e) override;
  void onDeselect(BaseEventData& e) override;

 private:
  bool interactable_ = true;
  bool pressed_ = false;
  bool selected_ = false;
};

class Button : public Selectable, public IPointerClickHandler {
 public:
  UIEvent<> onClick;
  void onPointerClick(PointerEventData& e) override;
};

// The check mark `graphic`, when set, is enabled exactly while the toggle is on.
class Toggle : public Selectable, public IPointerClickHandler {
 public:
  UIEvent<bool> onValueChanged;
  Ref<Graphic> graphic;
  bool isOn() const { return isOn_; }
  void setIsOn(bool on);
  void setIsOnWithoutNotify(bool on);
  void onPointerClick(PointerEventData& e) override;

 private:
  void showGraphic();
  bool isOn_ = true;
};

// The value shows through `fillRect`, whose horizontal anchors run from 0 to
// the normalised value, and `handleRect`, anchored at the normalised value;
// both follow every change of value or range (set them, then the value).
class Slider : public Selectable {
 public:
  UIEvent<float> onValueChanged;
  Ref<RectTransform> fillRect;
  Ref<RectTransform> handleRect;
  float minValue() const { return min_; }
  float maxValue() const { return max_; }
  void setRange(float min, float max);
  bool wholeNumbers = false;
  float value() const { return value_; }
  void setValue(float v);
  void setValueWithoutNotify(float v);
  float normalizedValue() const;
  void setNormalizedValue(float v);

 private:
  float clampValue(float v) const;
  void updateVisuals();
  float min_ = 0, max_ = 1, value_ = 0;
};

class Scrollbar : public Selectable {
 public:
  UIEvent<float> onValueChanged;
  float value() const { return value_; }
  void setValue(float v);
  void setValueWithoutNotify(float v);
  float size = 0.2f;

 private:
  float value_ = 0;
};

class Dropdown : public Selectable, public IPointerClickHandler {
 public:
  struct OptionData {
    std::string text;
    SpritePtr image;
  };
  UIEvent<int> onValueChanged;
  std::vector<OptionData> options;
  Text* captionText = nullptr;

  int value() const { return value_; }
  void setValue(int v);
  void setValueWithoutNotify(int v);
  void refreshShownValue();
  void addOptions(const std::vector<std::string>& texts);
  void clearOptions();

  // The option list: opened by a click, closed by choosing an option or by hide().
  bool isExpanded() const { return expanded_; }
  void show();
  void hide();
  // The player picks option `index` from the open list.
  void choose(int index);

  void onPointerClick(PointerEventData& e) override;

 private:
  int value_ = 0;
  bool expanded_ = false;
};

}  // namespace engine::ui
