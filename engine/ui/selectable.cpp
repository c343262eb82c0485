/*
 * Turns pointer and selection events into control state, and keeps each control's value in range.
 * The notifying setters limit the new value where it has a range, store it, refresh what shows it
 * and only then call listeners, who therefore read the new state. Setting the value already held
 * notifies nobody, which also ends a loop of two controls that copy each other's value.
 */
#include "engine/ui/selectable.h"

#include <algorithm>
#include <cmath>

#include "engine/core/engine.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {

void Selectable::select() {
  if (!Engine::exists()) return;
  Engine::current().service<EventSystem>().setSelectedGameObject(gameObject());
}

void Selectable::onPointerDown(PointerEventData&) {
  if (!isInteractable()) return;
  pressed_ = true;
  select();
}

// Has no interactable check, so a control disabled while held down still loses its pressed state
// on release.
void Selectable::onPointerUp(PointerEventData&) {
  pressed_ = false;
}
void Selectable::onSelect(BaseEventData&) {
  selected_ = true;
}
void Selectable::onDeselect(BaseEventData&) {
  selected_ = false;
}

void Button::onPointerClick(PointerEventData&) {
  if (!isInteractable()) return;
  onClick.invoke();
}

void Toggle::setIsOn(bool on) {
  if (on == isOn_) return;
  isOn_ = on;
  showGraphic();
  onValueChanged.invoke(isOn_);
}

void Toggle::setIsOnWithoutNotify(bool on) {
  isOn_ = on;
  showGraphic();
}

void Toggle::showGraphic() {
  if (auto* g = graphic.get()) g->setEnabled(isOn_);
}

void Toggle::onPointerClick(PointerEventData&) {
  if (!isInteractable()) return;
  setIsOn(!isOn_);
}

float Slider::clampValue(float v) const {
  // std::clamp needs its lower bound first, so the limits are sorted here and a range with min
  // above max still works.
  v = std::clamp(v, std::min(min_, max_), std::max(min_, max_));
  return wholeNumbers ? std::round(v) : v;
}

void Slider::setRange(float min, float max) {
  min_ = min;
  max_ = max;
  // Going through setValue fits the old value to the new range and notifies if it changed: 5
  // becomes 3 in a range of 0 to 3. An unchanged value still gets its visuals redrawn, as its
  // normalised position may differ.
  setValue(value_);
}

void Slider::setValue(float v) {
  v = clampValue(v);
  if (v == value_) {
    updateVisuals();  // a fill set after the value catches up
    return;
  }
  value_ = v;
  updateVisuals();
  onValueChanged.invoke(value_);
}

void Slider::setValueWithoutNotify(float v) {
  value_ = clampValue(v);
  updateVisuals();
}

void Slider::updateVisuals() {
  float n = std::clamp(normalizedValue(), 0.0f, 1.0f);
  if (auto* f = fillRect.get()) f->setAnchors({0, f->anchorMin().y}, {n, f->anchorMax().y});
  if (auto* h = handleRect.get()) h->setAnchors({n, h->anchorMin().y}, {n, h->anchorMax().y});
}

float Slider::normalizedValue() const {
  // A range of zero width reads as 0 rather than dividing by zero. A reversed range works too: min
  // 10, max 0 and value 4 give -6 / -10 = 0.6.
  return max_ == min_ ? 0.0f : (value_ - min_) / (max_ - min_);
}

void Slider::setNormalizedValue(float v) {
  setValue(min_ + (max_ - min_) * v);
}

void Scrollbar::setValue(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  if (v == value_) return;
  value_ = v;
  onValueChanged.invoke(value_);
}

void Scrollbar::setValueWithoutNotify(float v) {
  value_ = std::clamp(v, 0.0f, 1.0f);
}

void Dropdown::setValue(int v) {
  // With no options the upper limit would be -1, below the lower one, so the empty list is handled
  // apart.
  v = options.empty() ? 0 : std::clamp(v, 0, static_cast<int>(options.size()) - 1);
  if (v == value_) return;
  value_ = v;
  refreshShownValue();
  onValueChanged.invoke(value_);
}

void Dropdown::setValueWithoutNotify(int v) {
  value_ = options.empty() ? 0 : std::clamp(v, 0, static_cast<int>(options.size()) - 1);
  refreshShownValue();
}

void Dropdown::refreshShownValue() {
  if (!captionText) return;
  // The option list is public and can shrink without value_ changing, so an index past its end
  // shows an empty caption.
  captionText->setText(value_ < static_cast<int>(options.size()) ? options[value_].text : "");
}

void Dropdown::addOptions(const std::vector<std::string>& texts) {
  for (auto& t : texts) options.push_back({t, nullptr});
  refreshShownValue();
}

void Dropdown::clearOptions() {
  options.clear();
  value_ = 0;
  refreshShownValue();
}

void Dropdown::show() {
  if (!isInteractable() || expanded_) return;
  expanded_ = true;
}

void Dropdown::hide() {
  if (!expanded_) return;
  expanded_ = false;
  // The list held the focus while open; closing hands it back to the dropdown,
  // which is selected anew.
  if (Engine::exists()) {
    auto& es = Engine::current().service<EventSystem>();
    es.setSelectedGameObject(nullptr);
    select();
  }
}

void Dropdown::choose(int index) {
  if (!expanded_) return;
  // Listeners run while the list still counts as expanded. Choosing the current option notifies
  // nobody but still closes the list.
  setValue(index);
  hide();
}

void Dropdown::onPointerClick(PointerEventData&) {
  if (!isInteractable()) return;
  show();
}

}  // namespace engine::ui
