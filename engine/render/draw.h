#pragma once
// Immediate drawing on the current engine: render targets, clears, meshes
// with a material, and full-screen blits. The render pipeline draws through
// these; code may also call them directly (from a pipeline event, say).
//
// A draw never samples the texture it draws into: a 1 x 1 black texture
// stands in, and the first time this happens it is logged.
#include <string>
#include <utility>
#include <vector>

#include "engine/render/material.h"
#include "engine/render/mesh.h"

namespace engine {

// Makes `target`'s slice the draw target and sets the viewport to its size. False if it cannot.
bool setRenderTarget(const RenderTexturePtr& target, int slice = 0);
const RenderTexturePtr& currentRenderTarget();
void clearRenderTarget(bool depth, bool color, Color background);

// Copies `src` into `dst` over a full-screen triangle. The source is
// "_SourceTex" (with "_SourceTex_TexelSize" = 1/w, 1/h, w, h); without a
// material the copy samples with the source's filter. src == dst goes through
// a scratch copy. The previous draw target is current again afterwards.
void blit(const TexturePtr& src, const RenderTexturePtr& dst, Material* material = nullptr,
          int pass = 0);

// Extra per-draw values (over the material's) and keywords.
struct DrawValues {
  std::vector<std::pair<int, ShaderValue>> values;
  std::vector<std::string> keywords;
};

enum class DrawResult { Drawn, Nothing, LodSkipped };
// Draws one sub-mesh with `pass` of the material (-1: every pass).
DrawResult drawMesh(Mesh& mesh, int subMesh, const Matrix4x4& objectToWorld, Material& material,
                    int pass = -1, const DrawValues* extra = nullptr);

// Binds program, state and uniforms of one pass of the material's active
// sub-program for a draw the caller issues itself. Returns the program, or 0
// when nothing can draw (no pass, LOD-skipped, destroyed).
unsigned bindMaterialPass(Material& material, int pass, const DrawValues* extra = nullptr);

// A rectangle of the draw target in pixels from its bottom-left corner
// (x0, y0 inside, x1, y1 just outside).
struct ScissorRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const ScissorRect&) const = default;
};
// Draws until clearScissor() change only the pixels inside `rect` (clears too).
void setScissor(const ScissorRect& rect);
void clearScissor();

// The global switch that swaps front and back faces (for mirrored views).
bool invertCulling();
void setInvertCulling(bool on);

}  // namespace engine
