#include "vask/ui/checks.hpp"

#include <gtest/gtest.h>

#include "vask/toolkit/testing/harness.hpp"

namespace vask_ui::checks {
namespace {

using vask_toolkit::Color;
using vask_toolkit::Rect;
using vask_toolkit::Vec2;
namespace shape = vask_toolkit::shape;

// The one path painting the mark into (10, 20)–(26, 36) leaves in the layer.
shape::Path painted(bool mixed, Color color) {
  vask_toolkit::testing::Harness h;
  std::vector<vask_toolkit::ClippedShape> shapes;
  h.set_ui([&](vask_toolkit::Ui& ui) {
    vask_toolkit::Painter p = ui.painter();
    const size_t first = p.shape_count();
    paint_check_glyph(p, Rect({10, 20}, {26, 36}), mixed, color);
    shapes = p.shapes_since(first);
  });
  h.run();
  EXPECT_EQ(shapes.size(), 1u);
  const auto* path = shapes.empty() ? nullptr : std::get_if<shape::Path>(&shapes[0].shape);
  EXPECT_TRUE(path);
  return path ? *path : shape::Path{};
}

TEST(CheckGlyph, TickAndDashInsetByThreePointsStrokedTwoWide) {
  const Color ink = Color::rgb(20, 90, 200);
  const shape::Path tick = painted(false, ink);
  // Inset by 3: l 13, t 23, r 23, b 33, middle 28.
  EXPECT_EQ(tick.points, (std::vector<Vec2>{{13, 28}, {18, 33}, {23, 23}}));
  EXPECT_FALSE(tick.closed);
  EXPECT_EQ(tick.fill.a, 0);
  EXPECT_FLOAT_EQ(tick.stroke.width, 2);
  EXPECT_EQ(tick.stroke.color, ink);

  const shape::Path dash = painted(true, ink);
  EXPECT_EQ(dash.points, (std::vector<Vec2>{{13, 28}, {23, 28}}));
  EXPECT_FLOAT_EQ(dash.stroke.width, 2);
}

TEST(CheckGlyph, ATransparentColourLeavesItUnstroked) {
  EXPECT_TRUE(painted(false, Color::transparent()).stroke.is_empty());
  EXPECT_TRUE(painted(true, Color::transparent()).stroke.is_empty());
}

}  // namespace
}  // namespace vask_ui::checks
