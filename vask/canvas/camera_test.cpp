/*
 * Checks the camera's mapping, zoom and containment in a fixed 800 × 600 view whose middle is
 * (400, 300). The pivot lies off the world origin, so a formula that drops it gives wrong
 * positions. Refused calls are checked by comparing the camera with its earlier state, and
 * containment by where the content's edges land on screen.
 */
#include "vask/canvas/camera.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vask_canvas {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const Rect2d kView{{0, 0}, {800, 600}};

Camera2d camera(double scale, Vec2d pan = {}, bool flip_y = false) {
  Camera2d c;
  c.scale = scale;
  c.pan = pan;
  c.pivot = {40, -12};
  c.min_scale = 0.05;
  c.max_scale = 20;
  c.flip_y = flip_y;
  return c;
}

// Leaves out the zoom limits: one test sets max_scale to NaN, which never equals itself, so
// comparing it would fail even for an untouched camera.
bool same(const Camera2d& a, const Camera2d& b) {
  return a.scale == b.scale && a.pan == b.pan && a.pivot == b.pivot;
}

TEST(Camera, MapsWorldToScreenAndBackWithAndWithoutFlip) {
  for (bool flip : {false, true}) {
    Camera2d c = camera(2, {10, -6}, flip);
    Vec2d s = c.to_screen(kView, {50, -2});
    EXPECT_EQ(s.x, 400 + 10 + 2 * 10);
    // World y is 10 above the pivot's −12, which is 20 points at scale 2: 314 without the flip,
    // 274 with it.
    EXPECT_EQ(s.y, 300 - 6 + (flip ? -20 : 20));
    // Exact equality holds because the numbers are small integers and dividing by 2 loses nothing.
    EXPECT_EQ(c.to_world(kView, s), (Vec2d{50, -2}));
  }
}

TEST(Camera, ZoomWithAFactorThatIsNotFiniteAndPositiveChangesNothing) {
  for (double factor : {0.0, -1.0, kInf, -kInf, kNaN}) {
    Camera2d c = camera(2, {5, 7});
    EXPECT_FALSE(c.zoom_at(kView, {100, 100}, factor)) << factor;
    EXPECT_TRUE(same(c, camera(2, {5, 7}))) << factor;
  }
}

TEST(Camera, ZoomStopsAtTheRangeAndThenAnswersFalse) {
  Camera2d c = camera(8);
  // 8 × 4 = 32 is clamped to 20, which still differs from 8, so the answer is true.
  EXPECT_TRUE(c.zoom_at(kView, {100, 100}, 4));
  EXPECT_EQ(c.scale, 20);
  Camera2d at_max = c;
  EXPECT_FALSE(c.zoom_at(kView, {100, 100}, 1.5));
  EXPECT_TRUE(same(c, at_max));
  // Zooming out from the top still works, down to the bottom of the range.
  EXPECT_TRUE(c.zoom_at(kView, {100, 100}, 1e-9));
  EXPECT_EQ(c.scale, 0.05);
  EXPECT_FALSE(c.zoom_at(kView, {100, 100}, 0.5));
}

TEST(Camera, ZoomKeepsTheWorldPointUnderTheScreenPoint) {
  struct Case {
    bool flip;
    Vec2d point;
    double factor;
  };
  for (const Case& k : {Case{false, {123, 456}, 1.5}, Case{true, {123, 456}, 1.5}, Case{false, {0, 0}, 0.3},
                        Case{true, {799, 1}, 0.3}, Case{true, {400, 300}, 3}, Case{false, {-50, 900}, 7}}) {
    Camera2d c = camera(1.25, {-33, 18}, k.flip);
    // Taken before the zoom; afterwards the same world point must map back to k.point.
    const Vec2d world = c.to_world(kView, k.point);
    ASSERT_TRUE(c.zoom_at(kView, k.point, k.factor));
    // The factors give scales from 0.375 to 8.75, inside 0.05..20, so no clamping hides the
    // product.
    EXPECT_DOUBLE_EQ(c.scale, 1.25 * k.factor);
    const Vec2d back = c.to_screen(kView, world);
    EXPECT_NEAR(back.x, k.point.x, 1e-9) << k.flip << " " << k.factor;
    EXPECT_NEAR(back.y, k.point.y, 1e-9) << k.flip << " " << k.factor;
  }
}

TEST(Camera, AnInvalidCameraIsLeftAlone) {
  Camera2d inverted = camera(2);
  inverted.min_scale = 30;  // above max_scale
  Camera2d undefined = camera(2);
  undefined.max_scale = kNaN;
  for (Camera2d c : {inverted, undefined}) {
    const Camera2d before = c;
    EXPECT_FALSE(c.zoom_at(kView, {1, 1}, 2));
    // A valid camera would centre this content and answer true, so the false comes from the
    // limits.
    EXPECT_FALSE(c.contain(kView, {{0, 0}, {10, 10}}, 16));
    EXPECT_TRUE(same(c, before));
  }
}

// The content's screen rectangle, low and high edges on both axes.
Rect2d on_screen(const Camera2d& c, const Rect2d& content) {
  // With flip_y the corner of lower world y is lower on screen, so the edges have to be sorted.
  Vec2d a = c.to_screen(kView, content.min), b = c.to_screen(kView, content.max);
  return {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}};
}

TEST(Camera, ContainCentresASmallSheetExactly) {
  for (bool flip : {false, true}) {
    // Binary fractions such as .25 and .5 keep the arithmetic exact. On x the sheet starts at 400
    // + 123.25 + 2 × (10 − 40) = 463.25 and has to move to (800 − 200) / 2 = 300.
    Camera2d c = camera(2, {123.25, -40.5}, flip);
    const Rect2d sheet{{10, 20}, {110, 70}};  // 200 × 100 points on screen
    EXPECT_TRUE(c.contain(kView, sheet, 16));
    Rect2d s = on_screen(c, sheet);
    EXPECT_EQ(s.center(), kView.center()) << flip;
    EXPECT_EQ(s.width(), 200);
    // Centred already: nothing moves.
    EXPECT_FALSE(c.contain(kView, sheet, 16));
  }
}

TEST(Camera, ContainLetsALargeSheetPanUntilItsEdgeIsTheMarginInside) {
  const Rect2d sheet{{0, 0}, {1000, 900}};  // larger than the view on both axes at scale 1
  struct Case {
    Vec2d pan;
    Vec2d low_edge;  // expected screen position of the sheet's low corner afterwards
    bool changed;
  };
  const Vec2d pivot{40, -12};
  // The sheet's low corner sits at (400 + pan.x − 40, 300 + pan.y + 12).
  for (const Case& k : {Case{{5000, 5000}, {16, 16}, true},           // far right and down: edge 16 inside
                        Case{{-5000, -5000}, {784 - 1000, 584 - 900}, true},  // far left and up
                        Case{{-350, -300}, {10, 12}, false},          // within the margins: stays
                        Case{{-364, -290}, {-4, 16}, true}}) {        // just past on y only
    // In the last case the low corner starts at (−4, 22): x lies within −216..16 and stays, while
    // y is past 16 and is pulled back to it.
    Camera2d c = camera(1, k.pan);
    EXPECT_EQ(c.contain(kView, sheet, 16), k.changed) << k.pan.x;
    Rect2d s = on_screen(c, sheet);
    EXPECT_EQ(s.min, k.low_edge) << k.pan.x;
    EXPECT_EQ(c.pivot, pivot);
  }
}

TEST(Camera, ContainWithANegativeOrUndefinedSizeChangesNothing) {
  for (Rect2d content : {Rect2d{{0, 0}, {-1, 10}}, Rect2d{{0, 0}, {10, -1}}, Rect2d{{0, 0}, {kNaN, 10}},
                         Rect2d{{kNaN, 0}, {10, 10}}}) {
    // A pan this large puts the content far outside the view, so a call that wasn't refused would
    // move it.
    Camera2d c = camera(1, {5000, 5000});
    EXPECT_FALSE(c.contain(kView, content, 16));
    EXPECT_TRUE(same(c, camera(1, {5000, 5000})));
  }
  Camera2d c = camera(1, {5000, 5000});
  // Now the content is sound and the view's own size is negative, then NaN.
  EXPECT_FALSE(c.contain({{0, 0}, {-800, 600}}, {{0, 0}, {10, 10}}, 16));
  EXPECT_FALSE(c.contain({{0, 0}, {800, kNaN}}, {{0, 0}, {10, 10}}, 16));
  EXPECT_TRUE(same(c, camera(1, {5000, 5000})));
}

}  // namespace
}  // namespace vask_canvas
