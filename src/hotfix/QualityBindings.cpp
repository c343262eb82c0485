// The binding set "kestrel.quality": the quality manager and the player's stored choices,
// screen fitting (SDEFINE, the anchors, the background, canvas matching) and the scene's
// per-quality decoration layers.
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "base/PrefsUtil.h"
#include "engine/script/code_binder.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"
#include "hotfix/ComponentBindings.h"
#include "quality/CanvasMatch.h"
#include "quality/EffectLOD.h"
#include "quality/QualityInfo.h"
#include "quality/QualityMgr.h"
#include "quality/SDEFINE.h"
#include "quality/S_Anchors.h"
#include "quality/S_BGImage.h"
#include "quality/SceneEffectLodMgr.h"
#include "quality/SceneObjectLod.h"

namespace engine::binding {
template <>
struct StructFields<QualityInfo> {
  static constexpr auto fields = std::make_tuple(
      field("mQualityName", &QualityInfo::mQualityName),
      field("mQualityType", &QualityInfo::mQualityType),
      field("mAnti_Aliasing", &QualityInfo::mAnti_Aliasing), field("mBloom", &QualityInfo::mBloom),
      field("mTonemapping", &QualityInfo::mTonemapping),
      field("mVignette", &QualityInfo::mVignette), field("mIONum", &QualityInfo::mIONum));
};
}  // namespace engine::binding

namespace HotfixBindings {

namespace {

using engine::binding::Class;
using engine::binding::Table;
namespace ui = engine::ui;

// The manager lives from the update scene on; before it there is nothing to apply.
QualityMgr& manager(const char* what) {
  QualityMgr* mgr = QualityMgr::Instance();
  if (!mgr)
    throw std::runtime_error(std::string(what) + " needs the quality manager, which the update " +
                             "scene makes");
  return *mgr;
}

std::optional<QualityInfo> copyOf(const QualityInfo* info) {
  if (!info) return std::nullopt;
  return *info;
}

// A stored choice is one of the three tiers; anything else would leave the layers as they are
// and select no quality entry.
void checkTier(int quality) {
  if (quality < GameQualityLevel::Low || quality > GameQualityLevel::High)
    throw std::invalid_argument("quality must be 0 (low), 1 (mid) or 2 (high)");
}

void openManager(lua_State* L) {
  Table(L, "GameQualityLevel")
      .constant("Low", [] { return GameQualityLevel::Low; })
      .constant("Mid", [] { return GameQualityLevel::Mid; })
      .constant("High", [] { return GameQualityLevel::High; });

  Table(L, "QualityMgr")
      .fn("IsReady", [] { return QualityMgr::Instance() != nullptr; })
      .fn("GetQualityInfo",
          [](int qualityType) {
            QualityMgr* mgr = QualityMgr::Instance();
            return copyOf(mgr ? mgr->GetQualityInfo(qualityType) : nullptr);
          })
      .fn("CurrentQualityInfo",
          [] {
            QualityMgr* mgr = QualityMgr::Instance();
            return copyOf(mgr ? mgr->CurrentQualityInfo() : nullptr);
          })
      .fn("QualityTypes",
          [] {
            std::vector<int> types;
            if (QualityMgr* mgr = QualityMgr::Instance())
              for (const auto& [type, info] : mgr->QualityDic()) types.push_back(type);
            return types;
          })
      .fn("ScreenHeightOf",
          [](int quality) {
            checkTier(quality);
            QualityMgr& mgr = manager("QualityMgr.ScreenHeightOf");
            return quality == GameQualityLevel::High  ? mgr.mHighScreenHeight
                   : quality == GameQualityLevel::Mid ? mgr.mMidScreenHeight
                                                      : mgr.mLowScreenHeight;
          })
      .fn("UpdateQualitySetting",
          [] { manager("QualityMgr.UpdateQualitySetting").UpdateQualitySetting(); })
      .fn("SetPostProcess", [] { manager("QualityMgr.SetPostProcess").SetPostProcess(); })
      .fn("SetCameraLevel", [] { manager("QualityMgr.SetCameraLevel").SetCameraLevel(); })
      // The stored choices ("GameQuality", "GameDefaultQuality", "GameFrameRate60"): -1 when
      // absent, as the store answers. Setting one saves the store, so it survives a restart.
      .fn("GetQuality", [] { return PrefsUtil::GetInt("GameQuality", -1); })
      .fn("SetQuality",
          [](int quality) {
            checkTier(quality);
            PrefsUtil::SetInt("GameQuality", quality);
            PrefsUtil::Save();
          })
      .fn("GetDefaultQuality", [] { return PrefsUtil::GetInt("GameDefaultQuality", -1); })
      .fn("GetFrameRate60", [] { return PrefsUtil::GetInt("GameFrameRate60", -1) > 0; })
      .fn("SetFrameRate60", [](bool on) {
        PrefsUtil::SetInt("GameFrameRate60", on ? 1 : 0);
        PrefsUtil::Save();
      });
}

// Notch heights and offsets are pixels of a screen side.
void checkOffset(float offset) {
  if (!std::isfinite(offset) || offset < 0 || offset > 10000)
    throw std::invalid_argument("the notch offset must be 0 to 10000 pixels");
}

void openScreenFitting(lua_State* L) {
  // Read-only: the quality manager sets the values, and the design size is a divisor.
  Table(L, "SDEFINE")
      .constant("SCREEN_RATE", [] { return SDEFINE::SCREEN_RATE; })
      .constant("LT_OFFSET", [] { return SDEFINE::LT_OFFSET; })
      .constant("LC_OFFSET", [] { return SDEFINE::LC_OFFSET; })
      .constant("LB_OFFSET", [] { return SDEFINE::LB_OFFSET; })
      .constant("CT_OFFSET", [] { return SDEFINE::CT_OFFSET; })
      .constant("CB_OFFSET", [] { return SDEFINE::CB_OFFSET; })
      .constant("RT_OFFSET", [] { return SDEFINE::RT_OFFSET; })
      .constant("RC_OFFSET", [] { return SDEFINE::RC_OFFSET; })
      .constant("RB_OFFSET", [] { return SDEFINE::RB_OFFSET; })
      .constant("mStandWidth", [] { return SDEFINE::mStandWidth; })
      .constant("mStandHeight", [] { return SDEFINE::mStandHeight; })
      .constant("OFFSET", [] { return SDEFINE::OFFSET; })
      .constant("mUserNotch", [] { return SDEFINE::mUserNotch; })
      .constant("OFFSET_SCALE", [] { return SDEFINE::OFFSET_SCALE(); })
      .fn("InitOffset",
          [](float offset) {
            checkOffset(offset);
            SDEFINE::InitOffset(offset);
          })
      .fn("SetNotch", &SDEFINE::SetNotch)
      .fn("GetNotch", &SDEFINE::GetNotch)
      .fn("GetScreenRatio", &SDEFINE::GetScreenRatio)
      .fn("Suit", [](ui::RectTransform* rect, bool scale, int offset) {
        SDEFINE::Suit(rect, scale, offset);
      });

  Class<S_Base>(L, "S_Base", "Component").method("SuitNotch", &S_Base::SuitNotch);
  Class<S_Anchor>(L, "S_Anchor", "S_Base").getter("rect", [](S_Anchor* a) {
    return a->rect.get();
  });
  Class<S_LT>(L, "S_LT", "S_Anchor");
  Class<S_CT>(L, "S_CT", "S_Anchor");
  Class<S_RT>(L, "S_RT", "S_Anchor");
  Class<S_LC>(L, "S_LC", "S_Anchor");
  Class<S_CC>(L, "S_CC", "S_Anchor");
  Class<S_RC>(L, "S_RC", "S_Anchor");
  Class<S_LB>(L, "S_LB", "S_Anchor");
  Class<S_CB>(L, "S_CB", "S_Anchor");
  Class<S_RB>(L, "S_RB", "S_Anchor");

  Class<S_BGImage>(L, "S_BGImage", "Component")
      .getter("rect", [](S_BGImage* b) { return b->rect.get(); })
      .method("InitSuit", &S_BGImage::InitSuit);

  Class<ui::CanvasScaler>(L, "CanvasScaler", "Component")
      .field("matchWidthOrHeight", &ui::CanvasScaler::matchWidthOrHeight)
      .field("referenceResolution", &ui::CanvasScaler::referenceResolution);
  Class<CanvasMatch>(L, "CanvasMatch", "Component")
      .field("mCanvas", &CanvasMatch::mCanvas)
      .method("Match", &CanvasMatch::Match);
}

void openDetailLevels(lua_State* L) {
  Class<SceneObjectLod>(L, "SceneObjectLod", "Component")
      .field("HighObject", &SceneObjectLod::HighObject)
      .field("MidObject", &SceneObjectLod::MidObject)
      .field("LowObject", &SceneObjectLod::LowObject)
      .method("CheckScenceObjectLod", &SceneObjectLod::CheckScenceObjectLod);
  Table(L, "SceneEffectLodMgr")
      .fn("CheckScenceObjectLod", [] { SceneEffectLodMgr::Instance()->CheckScenceObjectLod(); })
      .fn("Count", [] {
        int alive = 0;
        for (const auto& r : SceneEffectLodMgr::Instance()->mSceneEffectList)
          if (r) ++alive;
        return alive;
      });
  Class<EffectLOD>(L, "EffectLOD", "Component")
      .field("LowLevelLeaves", &EffectLOD::LowLevelLeaves)
      .field("MidLevelLeaves", &EffectLOD::MidLevelLeaves)
      .field("HighLevelLeaves", &EffectLOD::HighLevelLeaves);
}

}  // namespace

void OpenQualityBindings(lua_State* L) {
  EnsureSceneBindings(L);
  openManager(L);
  openScreenFitting(L);
  openDetailLevels(L);
}

}  // namespace HotfixBindings
