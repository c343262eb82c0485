#pragma once
// Canvases and canvas scalers.
//
// A canvas renders in screen-space overlay: its rectangle covers the screen
// (screen size divided by the scale factor) and its transform maps that
// rectangle onto screen pixels, so world space under a canvas is screen space.
// The canvas's object must carry a RectTransform
// (GameObject::createWithTransform<RectTransform>). Only a root canvas (one
// without a canvas above it) lays itself over the screen.
#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine::ui {

class RectTransform;

class Canvas : public Component {
 public:
  int sortingOrder = 0;

  float scaleFactor() const { return scaleFactor_; }
  void setScaleFactor(float s);
  bool isRootCanvas() const;
  Canvas* rootCanvas();
  RectTransform* rectTransform() const;
  // Lays the canvas rectangle over the current screen (size, scale, position).
  void refresh();

 protected:
  void awake() override { refresh(); }
  void onEnable() override { refresh(); }
  void lateUpdate() override { refresh(); }

 private:
  float scaleFactor_ = 1;
};

class CanvasScaler : public Component {
 public:
  enum class ScaleMode { ConstantPixelSize, ScaleWithScreenSize };
  enum class ScreenMatchMode { MatchWidthOrHeight, Expand, Shrink };

  ScaleMode uiScaleMode = ScaleMode::ScaleWithScreenSize;
  float scaleFactor = 1;  // ConstantPixelSize
  Vector2 referenceResolution{800, 600};
  ScreenMatchMode screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
  // 0 follows the width, 1 the height, values between blend them logarithmically.
  float matchWidthOrHeight = 0;

  // The scale factor for a screen of this size.
  float computeScaleFactor(float screenWidth, float screenHeight) const;
  // Applies the scale factor to the canvas on the same object.
  void handle();

 protected:
  void onEnable() override { handle(); }
  void update() override { handle(); }
};

}  // namespace engine::ui
