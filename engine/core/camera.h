#pragma once
// Camera component: a perspective camera placed by its object's transform.
//
// It looks along the transform's forward (+z), up is the transform's up.
// Viewport coordinates: x and y run from 0 (left, bottom) to 1 (right, top)
// over the view; z is the distance from the camera along its forward, in
// world units (negative behind the camera, where x and y are mirrored as a
// projection makes them). A point on the camera's plane (z = 0) is not on
// screen: x and y are then far outside 0..1.
//
// Camera::main() is the first camera, in the order cameras were enabled, that
// is active and enabled on an object tagged "MainCamera"; null when none is.
//
// Rendering (engine/render/pipeline.h): enabled cameras render in order of
// `depth` into their target texture, or the screen without one. The view
// matrix looks down -z (diag(1, 1, -1) times the transform's unscaled
// world-to-local matrix) and the projection maps to GL clip space (depth -1
// near, +1 far); both can be set and reset to follow the camera again.
//
// The target texture is the render room's RenderTexture
// (engine/render/texture.h), which this header only names. The camera learns
// a target's pixel size through the reader that the render room registers
// while the program starts (setTargetSizeReader), so the core never reads a
// render type; any program that makes a render texture links that room.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine {

class RenderTexture;
using RenderTexturePtr = std::shared_ptr<RenderTexture>;

// SolidColor clears colour and depth, Depth only depth, Nothing neither.
enum class CameraClearFlags { SolidColor, Depth, Nothing };

class Camera : public Component {
 public:
  ~Camera() override;

  static Camera* main();

  float fieldOfView() const { return fieldOfView_; }  // vertical, degrees
  void setFieldOfView(float degrees) { fieldOfView_ = degrees; }
  float nearClipPlane() const { return near_; }
  float farClipPlane() const { return far_; }
  void setNearClipPlane(float d) { near_ = d; }
  void setFarClipPlane(float d) { far_ = d; }
  // Width / height; follows the target texture or the screen unless set (resetAspect() goes back to
  // following it).
  float aspect() const;
  void setAspect(float aspect) { aspect_ = aspect; }
  void resetAspect() { aspect_ = 0; }

  // Rendering into a texture: size and aspect follow it. Null: the screen.
  const RenderTexturePtr& targetTexture() const { return target_; }
  void setTargetTexture(RenderTexturePtr t) { target_ = std::move(t); }
  int pixelWidth() const;
  int pixelHeight() const;

  uint32_t cullingMask = 0xFFFFFFFFu;  // layers drawn
  float depth = 0;                     // cameras render from low to high depth
  CameraClearFlags clearFlags = CameraClearFlags::SolidColor;
  Color backgroundColor{0, 0, 0, 1};
  // Stored for the code that sets them; cameras render without MSAA or HDR buffers here.
  bool allowMSAA = true;
  bool allowHDR = true;

  Matrix4x4 worldToCameraMatrix() const;
  void setWorldToCameraMatrix(const Matrix4x4& m) { view_ = m, customView_ = true; }
  void resetWorldToCameraMatrix() { customView_ = false; }
  Matrix4x4 projectionMatrix() const;
  void setProjectionMatrix(const Matrix4x4& m) { projection_ = m, customProjection_ = true; }
  void resetProjectionMatrix() { customProjection_ = false; }
  // The projection with its near plane replaced by `cameraSpacePlane` (normal
  // x, y, z and distance w in camera space; the side the normal faces is kept).
  // A plane the projection cannot use (zero denominator) gives the projection unchanged.
  Matrix4x4 calculateObliqueMatrix(Vector4 cameraSpacePlane) const;

  // Enabled cameras, in enable order.
  static const std::vector<Camera*>& all();

  // How the pixel size of a target texture is read; set once by the render room.
  struct TargetSize {
    int width = 0;
    int height = 0;
  };
  using TargetSizeReader = TargetSize (*)(const RenderTexture&);
  static void setTargetSizeReader(TargetSizeReader reader);

  Vector3 position() const;
  Vector3 forward() const;
  Vector3 worldToViewportPoint(Vector3 world) const;
  // The same in pixels of the screen (x, y) with z unchanged.
  Vector3 worldToScreenPoint(Vector3 world) const;

 protected:
  void onEnable() override;
  void onDisable() override;

 private:
  float fieldOfView_ = 60;
  float near_ = 0.3f;
  float far_ = 1000;
  float aspect_ = 0;  // 0: the target's or the screen's
  RenderTexturePtr target_;
  Matrix4x4 view_, projection_;
  bool customView_ = false, customProjection_ = false;
};

}  // namespace engine
