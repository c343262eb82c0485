#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/render/line_renderer.h"
#include "engine/render/material.h"
#include "engine/render/renderer.h"
#include "engine/render/shader.h"
#include "ui/UIRadar.h"

namespace {

using namespace engine;

// A radar object with its fill (filter, mesh renderer) and an outline on a child.
class RadarTest : public ::testing::Test {
 protected:
  // The radar must come last: its first rebuild runs when it is added and looks for the mesh
  // filter here and the line renderer on the child. In the other order that rebuild would log
  // errors and leave no mesh.
  UIRadar* addRadar(const std::string& name, MaterialPtr fill, MaterialPtr outline) {
    auto* go = GameObject::create(name);
    go->addComponent<MeshFilter>();
    go->addComponent<MeshRenderer>()->setSharedMaterial(std::move(fill));
    auto* line = GameObject::create("Outline", go->transform())->addComponent<LineRenderer>();
    line->setSharedMaterial(std::move(outline));
    return go->addComponent<UIRadar>();
  }
  static Vector4 colorOf(const MaterialPtr& m) {
    return m->getVector(Shader::propertyToID("_Color"));
  }
  // An ASSERT returns from this helper only, not from the calling test. It guards the indexing of
  // mVertices, which holds eight rim points and the centre. Positions get a tolerance, while z
  // must be exactly 0.
  static void expectVertices(const UIRadar* radar, const std::vector<Vector3>& want) {
    ASSERT_EQ(want.size(), 9u);
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_NEAR(radar->mVertices[i].x, want[i].x, 1e-3) << "vertex " << i;
      EXPECT_NEAR(radar->mVertices[i].y, want[i].y, 1e-3) << "vertex " << i;
      EXPECT_EQ(radar->mVertices[i].z, 0) << "vertex " << i;
    }
  }

  // Declared before the materials, so the engine exists when they are created and is destroyed
  // after the fixture lets go of them.
  Engine e;
  MaterialPtr fill = Material::create(nullptr);
  MaterialPtr outline = Material::create(nullptr);
};

TEST_F(RadarTest, DefaultsAndTheShapeBuiltOnEnable) {
  auto* radar = addRadar("Radar", fill, outline);
  EXPECT_EQ(radar->mDelta, 0.05f);
  EXPECT_EQ(radar->mPoints, (Vector4{5, 185, 170, 170}));
  EXPECT_EQ(radar->mColor, (Color{1, 1, 1, 1}));
  EXPECT_EQ(radar->mLineWidth, 0.02f);
  ASSERT_TRUE(radar->mMesh);
  EXPECT_EQ(radar->mVertices[0], (Vector3{0, 5, 0}));
  EXPECT_EQ(radar->mVertices[2], (Vector3{185, 0, 0}));
  EXPECT_EQ(radar->mVertices[4], (Vector3{0, -170, 0}));
  EXPECT_EQ(radar->mVertices[6], (Vector3{-170, 0, 0}));
}

TEST_F(RadarTest, WorkedExampleGivesTheMeshAndTheOutline) {
  auto* radar = addRadar("Radar", fill, outline);
  radar->UpdateData({1, 1, 1, 1}, {100, 100, 100, 100});
  // Each odd vertex starts at the middle of the edge between its neighbours and is moved at right
  // angles to it by half the edge length times mDelta. Between (0, 100) and (100, 0) the middle is
  // (50, 50) and the shift is (-2.5, -2.5), which gives (47.5, 47.5) and a slightly hollow side.
  expectVertices(radar, {{0, 100, 0},
                         {47.5f, 47.5f, 0},
                         {100, 0, 0},
                         {47.5f, -47.5f, 0},
                         {0, -100, 0},
                         {-47.5f, -47.5f, 0},
                         {-100, 0, 0},
                         {-47.5f, 47.5f, 0},
                         {0, 0, 0}});

  const Mesh& mesh = *radar->mMesh;
  EXPECT_EQ(radar->gameObject()->getComponent<MeshFilter>()->sharedMesh, radar->mMesh);
  EXPECT_EQ(mesh.vertices(),
            std::vector<Vector3>(radar->mVertices.begin(), radar->mVertices.end()));
  // A fan around the centre, vertex 8. The last triangle returns to vertex 0 to close the shape.
  EXPECT_EQ(mesh.triangles(), (std::vector<uint32_t>{8, 0, 1, 8, 1, 2, 8, 2, 3, 8, 3, 4,
                                                     8, 4, 5, 8, 5, 6, 8, 6, 7, 8, 7, 0}));
  EXPECT_EQ(mesh.colors(), std::vector<Color>(9, Color{1, 1, 1, 1}));  // tinted by the materials

  auto* line = radar->mLineRenderer.get();
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->gameObject()->name(), "Outline");
  EXPECT_TRUE(line->loop);
  EXPECT_FALSE(line->useWorldSpace);
  EXPECT_EQ(line->startWidth, 0.02f);
  EXPECT_EQ(line->endWidth, 0.02f);
  // The outline takes the eight rim points without the centre, and loop draws the closing segment.
  EXPECT_EQ(line->positions(),
            std::vector<Vector3>(radar->mVertices.begin(), radar->mVertices.begin() + 8));
}

// A chart drawn in pixel units sets its own outline width; every rebuild keeps it.
TEST_F(RadarTest, TheOutlineWidthIsTheChartsOwn) {
  auto* radar = addRadar("Radar", fill, outline);
  radar->mLineWidth = 3;
  radar->UpdateData({1, 0, 0, 1}, {100, 120, 90, 40});
  auto* line = radar->mLineRenderer.get();
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->startWidth, 3);
  EXPECT_EQ(line->endWidth, 3);
  radar->gameObject()->setActive(false);
  radar->gameObject()->setActive(true);  // rebuilt on enable
  EXPECT_EQ(line->startWidth, 3);
}

// One radar runs through all the cases in turn, so a value left over from the previous shape would
// show up as well. In the zero edge case the edge from (0, 0) to (0, -100) has its middle at (0,
// -50) and is shifted by 100 / 2 * 0.05 = 2.5 to the left.
TEST_F(RadarTest, EdgeCasesFollowTheSameFormula) {
  struct Case {
    const char* name;
    Vector4 points;
    std::vector<Vector3> want;
  } cases[] = {
      // Up and right both 0: that edge has no length, its middle stays at its midpoint.
      {"zero edge",
       {0, 0, 100, 100},
       {{0, 0, 0},
        {0, 0, 0},
        {0, 0, 0},
        {-2.5f, -50, 0},
        {0, -100, 0},
        {-47.5f, -47.5f, 0},
        {-100, 0, 0},
        {-50, -2.5f, 0},
        {0, 0, 0}}},
      {"all zero", {0, 0, 0, 0}, std::vector<Vector3>(9)},
      // A negative up spoke points down; its two edges bend the other way.
      {"negative",
       {-100, 100, 100, 100},
       {{0, -100, 0},
        {52.5f, -52.5f, 0},
        {100, 0, 0},
        {47.5f, -47.5f, 0},
        {0, -100, 0},
        {-47.5f, -47.5f, 0},
        {-100, 0, 0},
        {-52.5f, -52.5f, 0},
        {0, 0, 0}}},
  };
  auto* radar = addRadar("Radar", fill, outline);
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    radar->UpdateData({1, 1, 1, 1}, c.points);
    expectVertices(radar, c.want);
    // Dividing by the length of a zero edge would give NaN. This looks at the mesh's own vertices,
    // while expectVertices sees only mVertices.
    for (auto& v : radar->mMesh->vertices()) EXPECT_FALSE(std::isnan(v.x) || std::isnan(v.y));
  }
}

TEST_F(RadarTest, TintsTheSharedMaterialsHalfAndFullyOpaque) {
  auto* a = addRadar("A", fill, outline);
  auto* b = addRadar("B", fill, outline);
  // The alpha of 0.2 is ignored: the fill gets 0.5 and the outline 1, whatever the caller passes.
  a->UpdateData({1, 0.5f, 0, 0.2f}, {10, 10, 10, 10});
  EXPECT_EQ(colorOf(fill), (Vector4{1, 0.5f, 0, 0.5f}));
  EXPECT_EQ(colorOf(outline), (Vector4{1, 0.5f, 0, 1}));
  EXPECT_EQ(b->mPoints, (Vector4{5, 185, 170, 170}));  // shares the tint, not the shape
  b->UpdateData({0, 0, 1, 1}, {20, 20, 20, 20});
  EXPECT_EQ(colorOf(fill), (Vector4{0, 0, 1, 0.5f}));
  // The colour passed to UpdateData goes into the materials and is not stored, so mColor keeps its
  // default.
  EXPECT_EQ(a->mColor, (Color{1, 1, 1, 1}));
}

TEST_F(RadarTest, EveryRebuildReplacesTheMeshAndDestroyingFreesTheLast) {
  // Counts are compared with this starting value, so meshes alive before the test do not matter.
  int before = GpuResources::live(GpuKind::Mesh);
  auto* radar = addRadar("Radar", fill, outline);
  EXPECT_EQ(GpuResources::live(GpuKind::Mesh), before + 1);
  radar->UpdateData({1, 1, 1, 1}, {30, 40, 50, 60});
  // Holding the pointer keeps the old object readable after the radar has replaced it, so
  // destroyed() can still be asked.
  MeshPtr old = radar->mMesh;
  auto shape = radar->mVertices;
  for (int i = 0; i < 3; ++i) radar->UpdateData({1, 1, 1, 1}, {30, 40, 50, 60});
  EXPECT_TRUE(old->destroyed());  // at once, not at the end of the frame
  EXPECT_EQ(GpuResources::live(GpuKind::Mesh), before + 1);

  // Enabling again rebuilds the same shape from the stored values.
  old = radar->mMesh;
  // Disabling keeps the mesh; it is the rebuild on enabling that destroys and replaces it.
  radar->setEnabled(false);
  EXPECT_FALSE(old->destroyed());
  radar->setEnabled(true);
  EXPECT_TRUE(old->destroyed());
  EXPECT_NE(radar->mMesh, old);
  EXPECT_EQ(radar->mVertices, shape);
  EXPECT_EQ(GpuResources::live(GpuKind::Mesh), before + 1);

  MeshPtr last = radar->mMesh;
  destroy(radar);
  // destroy() takes effect during the frame, so the mesh count is read only after one has run.
  e.runFrame();
  EXPECT_TRUE(last->destroyed());
  EXPECT_EQ(GpuResources::live(GpuKind::Mesh), before);

  // The same when the whole object goes.
  auto* other = addRadar("Other", fill, outline);
  destroy(other->gameObject());
  e.runFrame();
  EXPECT_EQ(GpuResources::live(GpuKind::Mesh), before);
}

TEST_F(RadarTest, MissingPartsSkipTheirStepWithOneErrorEach) {
  LogCapture log;
  auto* go = GameObject::create("Bare");
  auto* radar = go->addComponent<UIRadar>();
  // Enabling only rebuilds the shape and does not tint, hence two errors here against four from
  // UpdateData.
  EXPECT_EQ(log.lines().size(), 2u);  // the enable's rebuild: no filter, no line renderer
  log.clear();
  radar->UpdateData({1, 0, 0, 1}, {100, 100, 100, 100});
  // The order of the messages is the order of the steps: tint the fill, tint the outline, build
  // the mesh, set the line.
  EXPECT_EQ(log.texts(),
            (std::vector<std::string>{"UIRadar: 'Bare' has no fill renderer to tint the fill",
                                      "UIRadar: 'Bare' has no outline renderer to tint the outline",
                                      "UIRadar: 'Bare' has no mesh filter for the fill",
                                      "UIRadar: 'Bare' has no line renderer for the outline"}));
  EXPECT_FALSE(radar->mMesh);
  EXPECT_NEAR(radar->mVertices[1].x, 47.5f, 1e-3);  // the shape is still computed

  // Parts added later are found; a renderer without a material is reported as such.
  go->addComponent<MeshFilter>();
  go->addComponent<MeshRenderer>();
  log.clear();
  radar->UpdateData({1, 0, 0, 1}, {100, 100, 100, 100});
  EXPECT_EQ(log.count("UIRadar: 'Bare' has no material to tint the fill"), 1u);
  // The fill material, the outline renderer and the line renderer are still missing. The filter is
  // there now, so the mesh gets built.
  EXPECT_EQ(log.lines().size(), 3u);
  ASSERT_TRUE(radar->mMesh);
  EXPECT_EQ(go->getComponent<MeshFilter>()->sharedMesh, radar->mMesh);
}

}  // namespace
