/*
 * Paints the UI graphics into a render target in two passes. The first rebuilds dirty meshes and
 * lays out texts, which may grow or empty the glyph atlas; the second turns the results into
 * vertices in screen pixels, once the atlas size is settled. DrawList gathers them into runs that
 * share a texture and clip, then uploads one mesh and draws it run by run. Material, mesh, font
 * faces and text layouts stay in PaintState, an engine service, between paints.
 */
#include "engine/ui/canvas_painter.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/render/draw.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/text/text_layout.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/viewport_clip.h"

namespace engine::ui {

namespace {

struct PixelRect {
  float xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

// The screen rectangle every viewport clip on the graphic's object and above lets through;
// false when none clips.
bool clipOf(const Graphic* g, PixelRect& out) {
  bool clipped = false;
  for (Transform* t = g->transform(); t; t = t->parent()) {
    auto* clip = t->gameObject()->getComponent<ViewportClip>();
    auto* rt = dynamic_cast<RectTransform*>(t);
    if (!clip || !rt || !clip->isActiveAndEnabled()) continue;
    Vector3 c[4];
    rt->getWorldCorners(c);
    // Starts from one corner and widens over all four, so a rotated viewport clips to its upright
    // bounding box.
    PixelRect r{c[0].x, c[0].y, c[0].x, c[0].y};
    for (auto& p : c) {
      r.xMin = std::min(r.xMin, p.x), r.yMin = std::min(r.yMin, p.y);
      r.xMax = std::max(r.xMax, p.x), r.yMax = std::max(r.yMax, p.y);
    }
    // Nested clips intersect. Clips that do not overlap give a maximum below the minimum, which
    // paintCanvases() takes as nothing to draw.
    if (clipped)
      out = {std::max(out.xMin, r.xMin), std::max(out.yMin, r.yMin), std::min(out.xMax, r.xMax),
             std::min(out.yMax, r.yMax)};
    else
      out = r;
    clipped = true;
  }
  return clipped;
}

// A text's layout, kept while nothing it depends on changes.
struct CachedText {
  std::string text;
  Rect rect;
  int fontSize = 0;
  TextAnchor anchor{};
  bool wrap = true;
  float lineSpacing = 1, pixelsPerUnit = 0;
  int face = 0;
  // The atlas counts its clears from 0, so -1 makes a new entry differ and be laid out on first
  // use.
  long atlasClears = -1;
  text::TextLayout layout;
  // Reset at the start of a paint and set by layoutOf(); entries still false after the layout pass
  // are erased.
  bool used = false;
};

struct PaintState {
  explicit PaintState(Engine&) {}
  MaterialPtr material;
  std::shared_ptr<Texture2D> white;
  MeshPtr mesh;
  // Keyed by address; the sweep in each paint drops the entries of texts that were not laid out in
  // it.
  std::unordered_map<const Text*, CachedText> texts;
  std::unordered_map<std::string, text::FontFace*> faces;  // font file ("": default) -> face
  std::vector<std::string> fontErrors;                     // logged once each
  PaintStats stats;
};

PaintState& paintState() {
  return Engine::current().service<PaintState>();
}

text::FontFace* faceFor(PaintState& s, const FontPtr& font) {
  std::string file = font ? font->file : "";
  // A null face is remembered too, so a font that failed to open is not tried again on later
  // paints.
  if (auto it = s.faces.find(file); it != s.faces.end()) return it->second;
  std::string error;
  std::string path = file.empty() ? text::defaultFontFile(error) : file;
  text::FontFace* face = path.empty() ? nullptr : text::FontFace::open(path, error);
  if (!face && std::find(s.fontErrors.begin(), s.fontErrors.end(), file) == s.fontErrors.end()) {
    Log::error("[ui] text cannot be drawn: " + error);
    s.fontErrors.push_back(file);
  }
  s.faces[file] = face;
  return face;
}

// Screen pixels per local unit of the graphic, along its x axis.
float pixelsPerUnit(const Matrix4x4& m) {
  // The length of the matrix's first column, which rotation does not change: a graphic scaled by 2
  // and turned by 90 degrees still gives 2.
  return std::hypot(m.m[0][0], m.m[1][0], m.m[2][0]);
}

// Null means there is nothing to draw: no text, an unloaded font, no usable face or no
// RectTransform. Otherwise the pointer leads into s.texts, whose elements stay in place when
// others are added, so the caller may hold it through the layout pass.
const text::TextLayout* layoutOf(PaintState& s, Text* t, const Matrix4x4& toWorld) {
  if (t->text().empty() || (t->font() && t->font()->unloaded)) return nullptr;
  text::FontFace* face = faceFor(s, t->font());
  auto* rt = t->rectTransform();
  if (!face || !rt) return nullptr;
  auto& cache = text::GlyphCache::current();
  CachedText& c = s.texts[t];
  c.used = true;
  const Rect rect = rt->rect();
  const float ppu = pixelsPerUnit(toWorld);
  // The clear count belongs to the key because a layout holds copies of atlas rectangles, which
  // mean nothing once the atlas has been emptied. Growth needs no new layout, as the rectangles
  // are in pixels.
  if (c.atlasClears != cache.clears() || c.text != t->text() || !(c.rect == rect) ||
      c.fontSize != t->fontSize || c.anchor != t->alignment || c.wrap != t->wrap ||
      c.lineSpacing != t->lineSpacing || c.pixelsPerUnit != ppu || c.face != face->id()) {
    text::TextSettings settings;
    settings.rect = rect;
    settings.fontSize = static_cast<float>(t->fontSize);
    settings.pixelsPerUnit = ppu;
    settings.anchor = t->alignment;
    settings.wrap = t->wrap;
    settings.lineSpacing = t->lineSpacing;
    c.layout = text::layoutText(t->text(), *face, cache, settings);
    c.text = t->text();
    c.rect = rect;
    c.fontSize = t->fontSize;
    c.anchor = t->alignment;
    c.wrap = t->wrap;
    c.lineSpacing = t->lineSpacing;
    c.pixelsPerUnit = ppu;
    c.face = face->id();
    // Read after layoutText(), which may itself empty the atlas and lay out again; an earlier
    // count would make the finished layout look stale.
    c.atlasClears = cache.clears();
  }
  return &c.layout;
}

// The texture a graphic samples and how its mesh's UVs map onto it.
TexturePtr textureOf(Graphic* g, Rect& uvRect) {
  uvRect = {0, 0, 1, 1};
  if (auto* raw = dynamic_cast<RawImage*>(g)) {
    uvRect = raw->uvRect;
    return raw->texture();
  }
  if (auto* image = dynamic_cast<Image*>(g)) {
    SpritePtr sprite = image->activeSprite();
    if (!sprite || !sprite->texture) return nullptr;
    const Texture& t = *sprite->texture;
    // Pixels become fractions of the texture: a 64x64 sprite at (128, 0) in a 256x256 texture
    // gives {0.5, 0, 0.25, 0.25}. With an empty rectangle or a texture of no size, the full range
    // stays.
    if (sprite->rect.width > 0 && sprite->rect.height > 0 && t.width > 0 && t.height > 0)
      uvRect = {sprite->rect.x / t.width, sprite->rect.y / t.height, sprite->rect.width / t.width,
                sprite->rect.height / t.height};
    return sprite->texture;
  }
  return nullptr;
}

Color toColor(Color32 c) {
  return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

using Scissor = ScissorRect;

// Everything one paint draws, as one mesh uploaded once: a sub-mesh per run of graphics with
// the same texture and clip, drawn in order.
class DrawList {
 public:
  void begin(const TexturePtr& texture, bool clipped, const Scissor& scissor) {
    if (!runs_.empty()) {
      // Only the last run can be extended, since joining an earlier one would change what covers
      // what: textures A, B, A make three runs.
      const Run& last = runs_.back();
      if (last.texture == texture && last.clipped == clipped &&
          (!clipped || last.scissor == scissor))
        return;
    }
    runs_.push_back({texture, clipped, scissor, {}});
  }
  void add(Vector3 p, Color c, Vector2 uv) {
    vertices_.push_back(p);
    colors_.push_back(c);
    uvs_.push_back(uv);
  }
  uint32_t next() const { return static_cast<uint32_t>(vertices_.size()); }
  void triangle(uint32_t a, uint32_t b, uint32_t c) {
    // Indices go to the newest run, so begin() must come before the first triangle.
    runs_.back().indices.insert(runs_.back().indices.end(), {a, b, c});
  }

  void draw(Mesh& mesh, Material& material, const DrawValues& camera, PaintStats& stats) {
    // A run stays empty when its graphic was skipped after begin(), as happens for a mesh with bad
    // indices.
    std::erase_if(runs_, [](const Run& r) { return r.indices.empty(); });
    if (runs_.empty()) return;
    const int previous = mesh.subMeshCount();
    // The vectors are moved out here, so a list can be drawn once.
    mesh.setVertices(std::move(vertices_));
    mesh.setColors(std::move(colors_));
    mesh.setUVs(std::move(uvs_));
    const int count = static_cast<int>(runs_.size());
    for (int i = 0; i < count; ++i) mesh.setTriangles(std::move(runs_[i].indices), i);
    // The mesh is reused between paints: after five runs last time and three now, sub-meshes 3 and
    // 4 are emptied so that no old indices remain.
    for (int i = count; i < previous; ++i) mesh.setTriangles({}, i);
    const int mainTex = Shader::propertyToID("_MainTex");
    for (int i = 0; i < count; ++i) {
      const Run& r = runs_[i];
      // Copied for each run, so that every draw carries one _MainTex entry beside the camera
      // matrices.
      DrawValues values = camera;
      values.values.push_back({mainTex, r.texture});
      if (r.clipped) setScissor(r.scissor);
      drawMesh(mesh, i, Matrix4x4{}, material, -1, &values);
      if (r.clipped) clearScissor();
      ++stats.draws;
    }
  }

 private:
  struct Run {
    TexturePtr texture;
    bool clipped;
    Scissor scissor;
    std::vector<uint32_t> indices;
  };
  std::vector<Run> runs_;
  std::vector<Vector3> vertices_;
  std::vector<Color> colors_;
  std::vector<Vector2> uvs_;
};

}  // namespace

Matrix4x4 screenProjection(float width, float height) {
  Matrix4x4 m;
  // Maps pixels to clip space with the origin at the bottom left: for a width of 1920, x = 0 gives
  // -1, 960 gives 0 and 1920 gives 1. The zero below flattens depth, so the order of drawing
  // decides what is on top.
  m.m[0][0] = 2 / width, m.m[0][3] = -1;
  m.m[1][1] = 2 / height, m.m[1][3] = -1;
  m.m[2][2] = 0;
  return m;
}

PaintStats lastPaintStats() {
  auto* s = Engine::exists() ? Engine::current().findService<PaintState>() : nullptr;
  return s ? s->stats : PaintStats{};
}

bool paintCanvases(const RenderTexturePtr& target) {
  // Read before the switch, so that the target in use can be set again at the end.
  RenderTexturePtr previous = currentRenderTarget();
  if (!setRenderTarget(target)) return false;
  PaintState& s = paintState();
  s.stats = {};
  if (!s.material) s.material = Material::create(Shader::find("UI/Default"));
  if (!s.white) s.white = Texture2D::solid({255, 255, 255, 255});
  if (!s.mesh) s.mesh = Mesh::create();
  const float screenW = static_cast<float>(app().screenWidth());
  const float screenH = static_cast<float>(app().screenHeight());
  // Vertices are in screen pixels but scissors are in target pixels: a 960-wide target for a
  // 1920-wide screen gives 0.5, moving a clip edge from 300 to 150.
  const float toTargetX = target->width / screenW, toTargetY = target->height / screenH;
  Matrix4x4 projection = screenProjection(screenW, screenH);
  DrawValues camera;
  camera.values = {{Shader::propertyToID("_MatrixV"), Matrix4x4{}},
                   {Shader::propertyToID("_MatrixP"), projection},
                   {Shader::propertyToID("_MatrixVP"), projection}};

  struct Item {
    Graphic* graphic;
    Matrix4x4 toWorld;
    const text::TextLayout* layout;
  };
  std::vector<Item> items;
  for (auto& [t, c] : s.texts) c.used = false;
  // Every text is laid out before any texture coordinate is taken, as the glyph atlas may grow
  // meanwhile; an atlas started over makes the layouts before it stale: they are done again.
  auto& glyphs = text::GlyphCache::current();
  for (int attempt = 0; attempt < 2; ++attempt) {
    items.clear();
    const long clears = glyphs.clears();
    for (Graphic* g : Engine::current().service<EventSystem>().graphicsInDrawingOrder()) {
      g->checkRectChanged();
      // Must come before the test for triangles below, which would otherwise judge an outdated
      // mesh.
      if (g->verticesDirty()) g->rebuild();
      Item item{g, g->transform()->localToWorldMatrix(), nullptr};
      if (auto* t = dynamic_cast<Text*>(g)) {
        item.layout = layoutOf(s, t, item.toWorld);
        // A text without visible glyphs is left out of the items, but layoutOf() has marked its
        // entry as used, so its layout stays cached.
        if (!item.layout || item.layout->glyphs.empty()) continue;
      } else if (g->mesh().triangles.empty()) {
        continue;
      }
      items.push_back(item);
    }
    // On the second round, layoutOf() redoes the texts whose clear count is out of date and
    // returns the others from the cache.
    if (glyphs.clears() == clears) break;
  }
  // The items point only to entries marked as used, and erasing the others does not move them.
  std::erase_if(s.texts, [](auto& e) { return !e.second.used; });

  DrawList list;
  TexturePtr atlas = glyphs.texture();
  const float atlasW = static_cast<float>(atlas->width), atlasH = static_cast<float>(atlas->height);
  for (const Item& item : items) {
    Graphic* g = item.graphic;
    PixelRect clip{};
    bool clipped = clipOf(g, clip);
    Scissor scissor;
    if (clipped) {
      scissor = {static_cast<int>(std::lround(clip.xMin * toTargetX)),
                 static_cast<int>(std::lround(clip.yMin * toTargetY)),
                 static_cast<int>(std::lround(clip.xMax * toTargetX)),
                 static_cast<int>(std::lround(clip.yMax * toTargetY))};
      // Tested before begin(), so a graphic that is clipped away entirely adds no run and does not
      // split its neighbours.
      if (scissor.x1 <= scissor.x0 || scissor.y1 <= scissor.y0) continue;
    }
    Rect uvRect;
    TexturePtr texture = item.layout ? atlas : textureOf(g, uvRect);
    // For the atlas, textureId() also uploads the rows changed during layout. A missing, unloaded
    // or id-less texture is replaced by white, which leaves the vertex colour.
    if (!texture || texture->unloaded || texture->textureId() == 0) texture = s.white;
    list.begin(texture, clipped, scissor);
    const Matrix4x4& m = item.toWorld;
    if (item.layout) {
      Color c = g->color();
      for (const auto& pg : item.layout->glyphs) {
        const Rect& q = pg.quad;
        const float u0 = pg.glyph.x / atlasW, v0 = pg.glyph.y / atlasH;
        const float u1 = (pg.glyph.x + pg.glyph.width) / atlasW;
        const float v1 = (pg.glyph.y + pg.glyph.height) / atlasH;
        // Glyphs are rasterised at their size on the target: on whole pixels each texel is one
        // pixel, where bilinear sampling between texels would blur them.
        const Vector3 corner = m.multiplyPoint({q.x, q.y, 0});
        // One shift serves all four corners, so the glyph keeps its size: a corner at x = 10.3
        // moves the whole quad by -0.3.
        const Vector3 snap{std::round(corner.x) - corner.x, std::round(corner.y) - corner.y, 0};
        auto at = [&](float x, float y) { return m.multiplyPoint({x, y, 0}) + snap; };
        uint32_t first = list.next();
        list.add(corner + snap, c, {u0, v0});
        list.add(at(q.x, q.yMax()), c, {u0, v1});
        list.add(at(q.xMax(), q.yMax()), c, {u1, v1});
        list.add(at(q.xMax(), q.y), c, {u1, v0});
        // Both triangles share the diagonal from first to first + 2: with first = 4 they are 4, 5,
        // 6 and 6, 7, 4.
        list.triangle(first, first + 1, first + 2);
        list.triangle(first + 2, first + 3, first);
      }
      s.stats.glyphs += static_cast<int>(item.layout->glyphs.size());
    } else {
      const UIMesh& ui = g->mesh();
      const int count = static_cast<int>(ui.vertices.size());
      // Checked before any vertex is added: a single index out of range drops the whole graphic,
      // as it would reach into another graphic's vertices or past the end.
      if (std::any_of(ui.triangles.begin(), ui.triangles.end(),
                      [&](int i) { return i < 0 || i >= count; }))
        continue;
      uint32_t first = list.next();
      for (int i = 0; i < count; ++i) {
        // Colour and UV arrays may be shorter than the vertices; the rest take default values.
        Color32 c = i < static_cast<int>(ui.colors.size()) ? ui.colors[i] : Color32{};
        Vector2 uv = i < static_cast<int>(ui.uv0.size()) ? ui.uv0[i] : Vector2{};
        // Mesh UVs run within uvRect: u = 0.5 in a rectangle with x = 0.5 and width 0.25 samples
        // at 0.625.
        list.add(m.multiplyPoint(ui.vertices[i]), toColor(c),
                 {uvRect.x + uv.x * uvRect.width, uvRect.y + uv.y * uvRect.height});
      }
      // Indices are moved up by the vertices already in the list, and one or two left over at the
      // end are ignored.
      for (size_t i = 0; i + 2 < ui.triangles.size(); i += 3)
        list.triangle(first + ui.triangles[i], first + ui.triangles[i + 1],
                      first + ui.triangles[i + 2]);
    }
    // Counts the graphics handed to the list; those skipped by a continue above are not included.
    ++s.stats.graphics;
  }
  list.draw(*s.mesh, *s.material, camera, s.stats);
  if (previous) setRenderTarget(previous);
  return true;
}

}  // namespace engine::ui
