// Drawing the UI on the headless device at 1280 x 720, with the rasteriser on
// LP_NUM_THREADS threads (2 unless set): filling the glyph atlas against
// FreeType's rasterising alone, and painting the update scene's canvases (a
// dialog; the download view with texts that change every frame) against a
// plain clear of the screen. GPU timings end with a glFinish. The end of the
// run prints the figures side by side.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/render/device.h"
#include "engine/render/draw.h"
#include "engine/render/pipeline.h"
#include "engine/text/glyph_atlas.h"
#include "engine/ui/canvas_painter.h"
#include "engine/ui/frame_capture.h"
#include "player/update_scene_ui.h"
#include "base/GlobalUtil.h"
#include "times_reporter.h"
#include "update/ConnectRes.h"

namespace {

using namespace engine;

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kGlyphs = 256, kPixelSize = 32;

text::FontFace& defaultFace() {
  std::string error;
  std::string file = text::defaultFontFile(error);
  text::FontFace* face = file.empty() ? nullptr : text::FontFace::open(file, error);
  if (!face) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(2);
  }
  return *face;
}

// 256 common CJK code points, from the start of the unified block.
char32_t glyphAt(int i) {
  return static_cast<char32_t>(0x4E00 + i * 7);
}

std::unique_ptr<Engine> screenEngine() {
  EngineOptions o;
  o.device.screenWidth = kWidth;
  o.device.screenHeight = kHeight;
  auto e = std::make_unique<Engine>(o);
  RenderPipeline::current().screen()->create();
  return e;
}

void BM_GlyphRasterOnly(benchmark::State& state) {
  text::FontFace& face = defaultFace();
  for (auto _ : state)
    for (int i = 0; i < kGlyphs; ++i) benchmark::DoNotOptimize(face.render(glyphAt(i), kPixelSize));
  state.SetItemsProcessed(state.iterations() * kGlyphs);
}

// An emptied atlas filled with the glyphs, uploaded to the GPU.
void BM_GlyphAtlasFill(benchmark::State& state) {
  auto e = screenEngine();
  text::FontFace& face = defaultFace();
  auto& cache = text::GlyphCache::current();
  for (auto _ : state) {
    cache.clear();
    for (int i = 0; i < kGlyphs; ++i) cache.glyph(face, glyphAt(i), kPixelSize);
    cache.texture()->textureId();
    RenderDevice::get().finish();
  }
  state.SetItemsProcessed(state.iterations() * kGlyphs);
  state.counters["atlas_height"] = cache.texture()->height;
}

void addStrings() {
  GlobalUtil::ClearInitString();
  const char* pairs[][2] = {
      {"UI_Res_Title", "提示"},
      {"UI_NetError_Text", "网络连接失败，请检查网络后重试"},
      {"UI_OK", "确定"},
      {"UI_LoadingDesc_Text", "正在检查资源更新"},
      {"UI_UpdateSize_Text", "{0}MB/{1}MB"},
      {"UI_UpdateSpeed_Text", "下载速度：{0}"},
  };
  for (auto& p : pairs) GlobalUtil::AddInitString(p[0], p[1]);
}

struct UpdateScene {
  std::unique_ptr<Engine> engine = screenEngine();
  ConnectRes* res = nullptr;
  UpdateScene() {
    addStrings();
    player::UpdateSceneUI ui = player::buildUpdateSceneUI();
    res = ui.updater->addComponent<ConnectRes>();
    res->InitString();
    engine->runFrame();  // the canvas scaler fits the canvas to the screen
  }
};

void paint() {
  ui::paintCanvases(RenderPipeline::current().screen());
  RenderDevice::get().finish();
}

void BM_UpdateScenePaintDialog(benchmark::State& state) {
  UpdateScene scene;
  scene.res->ShowNetError(1001, [] {});
  paint();
  for (auto _ : state) paint();
  auto stats = ui::lastPaintStats();
  state.counters["graphics"] = stats.graphics;
  state.counters["draws"] = stats.draws;
  state.counters["glyphs"] = stats.glyphs;
}

// The download view as it runs: new size, speed and percentage texts every frame.
void BM_UpdateScenePaintDownload(benchmark::State& state) {
  UpdateScene scene;
  scene.res->ResetLoadText();
  long i = 0;
  for (auto _ : state) {
    float done = static_cast<float>(i++ % 1000) / 100;
    scene.res->ShowUpdating(done, 10, 1048576.0f + static_cast<float>(i % 977) * 1024);
    paint();
  }
  auto stats = ui::lastPaintStats();
  state.counters["graphics"] = stats.graphics;
  state.counters["draws"] = stats.draws;
  state.counters["glyphs"] = stats.glyphs;
}

// One image over the whole screen: what a single blended layer costs.
void BM_FullScreenImagePaint(benchmark::State& state) {
  auto e = screenEngine();
  auto* canvas = GameObject::createWithTransform<ui::RectTransform>("Canvas");
  canvas->addComponent<ui::Canvas>();
  auto* image = GameObject::createWithTransform<ui::RectTransform>("Image", canvas->transform());
  auto* rt = static_cast<ui::RectTransform*>(image->transform());
  rt->setAnchors({0, 0}, {1, 1});
  rt->setSizeDelta({0, 0});
  image->addComponent<ui::Image>()->setColor({0.2f, 0.3f, 0.4f, 1});
  paint();
  for (auto _ : state) paint();
}

void BM_ScreenClear(benchmark::State& state) {
  auto e = screenEngine();
  for (auto _ : state) {
    setRenderTarget(RenderPipeline::current().screen());
    clearRenderTarget(false, true, {0, 0, 0, 1});
    RenderDevice::get().finish();
  }
}

BENCHMARK(BM_GlyphRasterOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GlyphAtlasFill)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UpdateScenePaintDialog)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UpdateScenePaintDownload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FullScreenImagePaint)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScreenClear)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  TimesReporter reporter;
  RunGpuBenchmarks(&argc, argv, reporter);
  auto& ms = reporter.ms;
  auto both = [&](const char* a, const char* b) { return ms.count(a) && ms.count(b); };
  if (both("BM_GlyphAtlasFill", "BM_GlyphRasterOnly"))
    std::printf(
        "glyph atlas fill, %d glyphs at %d px: %.2f ms, FreeType alone %.2f ms (%.1f us a glyph)\n",
        kGlyphs, kPixelSize, ms["BM_GlyphAtlasFill"], ms["BM_GlyphRasterOnly"],
        ms["BM_GlyphAtlasFill"] * 1000 / kGlyphs);
  for (const char* paint : {"BM_UpdateScenePaintDialog", "BM_UpdateScenePaintDownload"})
    if (both(paint, "BM_ScreenClear") && ms.count("BM_FullScreenImagePaint"))
      std::printf(
          "%s 1280x720: %.3f ms; one full-screen image %.3f ms, a screen clear %.3f ms; %s "
          "threads\n",
          paint + 3, ms[paint], ms["BM_FullScreenImagePaint"], ms["BM_ScreenClear"],
          std::getenv("LP_NUM_THREADS"));
  benchmark::Shutdown();
  return 0;
}
