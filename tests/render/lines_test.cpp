// Lines: camera-facing strips of the given width, loops, local space.
#include "engine/render/line_renderer.h"
#include "render_fixture.h"

namespace rendertest {
namespace {

// The tests draw red lines and count red pixels along one column or row, which turns world widths
// and positions into numbers to compare. They rely on the fixture's camera, at whose distance one
// unit covers about 11 pixels.
class LinesTest : public RenderTest {
 protected:
  LineRenderer* addLine(std::vector<Vector3> points, float width, Transform* parent = nullptr) {
    GameObject* go = GameObject::create("Line", parent);
    auto* l = go->addComponent<LineRenderer>();
    l->setPositions(std::move(points));
    l->startWidth = l->endWidth = width;
    l->setSharedMaterial(unlit({1, 0, 0, 1}));
    return l;
  }
  static int redInColumn(const Bitmap& b, int x) {
    int n = 0;
    for (int y = 0; y < b.height; ++y) n += b.at(x, y).r > 128;
    return n;
  }
  static int redInRow(const Bitmap& b, int y) {
    int n = 0;
    for (int x = 0; x < b.width; ++x) n += b.at(x, y).r > 128;
    return n;
  }
};

TEST_F(LinesTest, AStripIsAsWideAsItsWidthInPixels) {
  Camera* cam = addCamera();  // 5 units away, 60 degrees over 64 pixels
  // The view is 2 * 5 * tan(30°) = 5.77 units high, so a unit is 11.1 pixels and a width of 0.5
  // about 5.5. Edges may round by a pixel.
  float pixelsPerUnit = 64 / (2 * 5 * std::tan(30 * 3.14159265f / 180));
  for (float width : {0.2f, 0.5f, 1.0f}) {
    SCOPED_TRACE(width);
    LineRenderer* l = addLine({{-1, 0, 0}, {1, 0, 0}}, width);
    Bitmap b = renderScreen();
    EXPECT_NEAR(redInColumn(b, 32), width * pixelsPerUnit, 1.0);
    EXPECT_EQ(redInColumn(b, 2), 0);
    destroyImmediate(l->gameObject());
  }
  // Seen from the side the strip still faces the camera.
  cam->transform()->setPosition({-5, 0, -5});
  cam->transform()->setRotation(Quaternion::euler(0, 45, 0));
  addLine({{-1, 0, 0}, {1, 0, 0}}, 0.5f);
  EXPECT_GT(redInColumn(renderScreen(), 32), 2);
}

TEST_F(LinesTest, LoopsCloseAndLocalPointsFollowTheirObject) {
  addCamera();
  LineRenderer* open = addLine({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}}, 0.2f);
  Bitmap b = renderScreen();
  // Column 26 is near x = -0.54, left of the upright edge at x = 1.
  int leftOpen = redInColumn(b, 32 - 6);  // the bottom edge only
  EXPECT_NEAR(leftOpen, 2, 1);
  open->loop = true;  // adds the diagonal back to the start
  b = renderScreen();
  EXPECT_GT(redInColumn(b, 32 - 6), leftOpen);

  // The closing diagonal crosses row 32, which must be empty in the last check.
  destroyImmediate(open->gameObject());
  GameObject* parent = GameObject::create("Parent");
  parent->transform()->setPosition({0, 1.5f, 0});
  LineRenderer* local = addLine({{-1, 0, 0}, {1, 0, 0}}, 0.2f, parent->transform());
  local->useWorldSpace = false;
  b = renderScreen();
  // Rows count downwards: 32 - 1.5 * 11.1 is about 15.4, so row 15. Row 32 would be red if the
  // parent were ignored.
  int rowAt = static_cast<int>(32 - 1.5f * 64 / (2 * 5 * std::tan(30 * 3.14159265f / 180)));
  EXPECT_GT(redInRow(b, rowAt), 10) << "drawn where its parent put it";
  EXPECT_EQ(redInRow(b, 32), 0);
}

}  // namespace
}  // namespace rendertest
