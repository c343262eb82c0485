#pragma once
// Switches the sprite an image shows among a fixed table, by index or by
// sprite name. The table entry goes to the image's override sprite; the base
// sprite stays, so index -1 (or an unknown name) shows the base sprite again.
#include <map>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/ui/assets.h"

namespace engine::ui {
class Image;
}

class UISpriteIndex : public engine::Component {
 public:
  engine::Ref<engine::ui::Image> mImage;
  // The table; empty means no table is set.
  std::vector<engine::ui::SpritePtr> mSprites;
  int mSpriteIndex = 0;
  int mLastSpriteIndex = -1;
  std::map<std::string, int> mIndexMap;

  int SpriteIndex() const { return mSpriteIndex; }
  void SetSpriteIndex(int index);
  void SetSpriteName(const std::string& name);

 protected:
  void onDestroy() override;

 private:
  void ApplySpriteIndex(int index);
  void BuildIndexMap();
  bool mIndexMapBuilt = false;
};
