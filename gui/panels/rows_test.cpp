/*
 * Checks the size, position, zoom and thumbnail rules on plain numbers, without a window. The
 * first two tests run tables whose failure message names the case or size; the last checks single
 * calls.
 */
#include "gui/panels/rows.hpp"

#include <gtest/gtest.h>

namespace corvel_gui::panels {
namespace {

TEST(Rows, KeepingProportions) {
  struct Case {
    const char* name;
    Size old;
    std::optional<double> width, height;
    bool keep;
    Size expected;
  };
  // Sizes compare exactly, and only the derived side is clamped: 10 × 1000 widened to 5000 would
  // be 500000 high and stops at 50000.
  const Case cases[] = {
      {"width, locked", {100, 50}, 200, {}, true, {200, 100}},
      {"then height, locked", {200, 100}, {}, 25, true, {50, 25}},
      {"width, free", {100, 50}, 200, {}, false, {200, 50}},
      {"height, free", {100, 50}, {}, 80, false, {100, 80}},
      {"derived height clamped to its field", {10, 1000}, 5000, {}, true, {5000, 50000}},
      {"derived width clamped to its field", {1000, 10}, {}, 60, true, {5000, 60}},
      {"derived height kept at 5 mm", {1000, 10}, 100, {}, true, {100, 5}},
      {"old width 0 leaves the height", {0, 50}, 200, {}, true, {200, 50}},
      {"old height 0 leaves the width", {100, 0}, {}, 30, true, {100, 30}},
  };
  for (const Case& c : cases) EXPECT_EQ(resize(c.old, c.width, c.height, c.keep), c.expected) << c.name;
}

// Both sides of a size show as many decimals as the one that needs more.
TEST(Rows, BothSidesOfASizeShowOnePrecision) {
  // 69.96 rounds to 70.0 yet still needs its decimal, while 70.0000001 counts as a whole 70.
  const struct {
    Size size;
    size_t decimals;
  } cases[] = {{{80, 60}, 0},         {{80, 60.02}, 1}, {{60.02, 80}, 1}, {{45.5, 45}, 1},
               {{180, 70.0000001}, 0}, {{180, 69.96}, 1}, {{5, 50000}, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(size_decimals(c.size), c.decimals) << c.size.width << " × " << c.size.height;
}

TEST(Rows, PositionZoomAndThumbs) {
  EXPECT_EQ(position_x_max(560, 100), 460);
  EXPECT_EQ(position_x_max(560, 600), 0);  // wider than the film: held at 0
  EXPECT_EQ(real_size(3.7795277), "100 %");
  EXPECT_EQ(real_size(7.5590554), "200 %");
  // The smaller of 56 / 200 and 56 / 50 is 0.28, so 200 × 50 becomes 56 × 14.
  const auto wide = thumb_fit(56, 200, 50);
  EXPECT_FLOAT_EQ(wide.x, 56);
  EXPECT_FLOAT_EQ(wide.y, 14);
  const auto small = thumb_fit(56, 10, 20);  // scaled up on its longer side
  EXPECT_FLOAT_EQ(small.x, 28);
  EXPECT_FLOAT_EQ(small.y, 56);
  // A side of 0 returns an empty size before the division by it.
  EXPECT_EQ(thumb_fit(56, 0, 20).x, 0);
}

}  // namespace
}  // namespace corvel_gui::panels
