#pragma once
// The full-screen kernels of src/render/shaders/ as CPU loops over RGBA8
// images, tap for tap and weight for weight (bilinear taps as the GPU takes
// them, edges clamped). They are the tests' oracle and the benchmarks' peer.
// `threads` splits the rows between that many threads.
#include "engine/render/bitmap.h"

class KernelLoops {
 public:
  // FXAA, as "Hidden/FXAA" pass 0.
  static engine::Bitmap Fxaa(const engine::Bitmap& src, int threads = 1);
  // One blur pass, as "Hidden/GaussianBlur" (pass 0: along x, 1: along y), taps `spread` apart.
  static engine::Bitmap Blur(const engine::Bitmap& src, int pass, float spread, int threads = 1);
  // A bilinear resize, as a blit without material between textures of these sizes.
  static engine::Bitmap Resize(const engine::Bitmap& src, int width, int height, int threads = 1);
};
