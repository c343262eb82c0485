/*
 * Both setters record the requested index and pass it to one apply step, which writes the table
 * entry to the image's override sprite and skips a repeat of the last applied index. Names go
 * through a map built from the table on the first lookup and kept from then on.
 */
#include "ui/UISpriteIndex.h"

#include "engine/core/game_object.h"
#include "engine/ui/image.h"
#include "base/LogUtil.h"

void UISpriteIndex::SetSpriteIndex(int index) {
  mSpriteIndex = index;
  if (!mSprites.empty() && index < static_cast<int>(mSprites.size())) ApplySpriteIndex(index);
}

void UISpriteIndex::ApplySpriteIndex(int index) {
  if (!mImage) mImage = getComponent<engine::ui::Image>();
  auto* image = mImage.get();
  // Leaving before mLastSpriteIndex is written lets a later call retry an index that found no
  // image or base sprite.
  if (!image || !image->sprite() || index == mLastSpriteIndex) return;
  mLastSpriteIndex = index;
  // Below -1 no entry exists either: shown like -1, the base sprite.
  image->setOverrideSprite(index < 0 ? nullptr : mSprites[index]);
}

void UISpriteIndex::BuildIndexMap() {
  mIndexMapBuilt = true;
  for (int i = 0; i < static_cast<int>(mSprites.size()); ++i) {
    const auto& sprite = mSprites[i];
    if (!sprite) {
      LogUtil::LogError("有空项，在", i);
      continue;
    }
    // The first entry with a name wins: for names a, b, a the map holds a=0 and b=1.
    if (mIndexMap.count(sprite->name)) {
      LogUtil::LogError("有重复项，在", i, " 精灵图片名字是：", sprite->name);
      continue;
    }
    mIndexMap[sprite->name] = i;
  }
}

void UISpriteIndex::SetSpriteName(const std::string& name) {
  if (mSprites.empty()) return;
  if (!mIndexMapBuilt) BuildIndexMap();
  auto it = mIndexMap.find(name);
  mSpriteIndex = it == mIndexMap.end() ? -1 : it->second;
  if (mSpriteIndex < static_cast<int>(mSprites.size())) ApplySpriteIndex(mSpriteIndex);
}

void UISpriteIndex::onDestroy() {
  if (auto* image = mImage.get()) image->setOverrideSprite(nullptr);
  mImage.reset();
  mSprites.clear();
  mIndexMap.clear();
}
