#pragma once
// Sounds of a dropdown: opening the list, choosing an option, closing it.
#include <string>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/ui/handlers.h"

namespace engine::ui {
class Dropdown;
}

class DropdownSound : public engine::Component,
                      public engine::ui::IPointerClickHandler,
                      public engine::ui::ISelectHandler {
 public:
  // An empty name leaves its event silent.
  std::string openAudioName;
  std::string chooseAudioName;
  std::string closeAudioName;
  // Set by a click and cleared by the next selection; further clicks in between are ignored.
  bool isOpen = false;
  bool valueChanged = false;
  engine::Ref<engine::ui::Dropdown> mDropdown;

  void onPointerClick(engine::ui::PointerEventData& e) override;
  void onSelect(engine::ui::BaseEventData& e) override;

 protected:
  void awake() override;
  void onDestroy() override;

 private:
  void OnValueChanged(int value);
  // Kept from awake so that onDestroy can remove the listener.
  int mListener = 0;
};
