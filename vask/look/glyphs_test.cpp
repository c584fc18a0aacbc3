/*
 * Records the shapes each routine paints and compares them with coordinates worked out by hand.
 * Most cases use centre (100, 100) and a unit of 2, so expected values are whole or short
 * decimals. `record` collects the painted shapes and `describe_all` turns them into text, which
 * also fixes their order; where points come from sines and cosines, the tests read the shape
 * itself and allow a small tolerance.
 */
#include "vask/look/glyphs.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "vask/look/look_test_util.hpp"

namespace vask_look::glyphs {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using vask_look::testing::describe_all;
using vask_look::testing::record;
using vask_toolkit::testing::Harness;

const Color kInk = Color::white();
// At `s` = 2, an offset of 5 units from this centre lands on 90 or 110.
const Vec2 kC{100, 100};

// Covers each caption symbol, the restore form and strokes that do not show. In the restore case
// the front window spans 90..106 by 94..110 before it is grown by half the stroke.
TEST(Glyphs, CaptionSymbolsAtTheirCoordinates) {
  Harness h;
  const Stroke st{2, kInk};
  struct Case {
    CaptionGlyph glyph;
    bool restore;
    Stroke stroke;
    std::vector<std::string> shapes;
  } cases[] = {
      {CaptionGlyph::Minimize, false, st, {"line 90,100 110,100 fill=0 stroke=2"}},
      // Outlines are centred on the 90..110 square: the painter strokes inside its rectangle,
      // so the rectangle asked for is grown by half the stroke.
      {CaptionGlyph::Maximize, false, st, {"rect 89,89 111,111 r=0 fill=0 stroke=2"}},
      {CaptionGlyph::Maximize, true, st,
       {"rect 89,93 107,111 r=0 fill=0 stroke=2", "line 94,94 94,90 110,90 110,106 106,106 fill=0 stroke=2"}},
      // The back window's polyline has no stroke when the stroke would not show.
      {CaptionGlyph::Maximize, true, Stroke{2, Color::transparent()},
       {"rect 89,93 107,111 r=0 fill=0 stroke=0", "line 94,94 94,90 110,90 110,106 106,106 fill=0 stroke=0"}},
      // A width that is no number is not positive either: the outlines keep their place.
      {CaptionGlyph::Maximize, false, Stroke{NAN, kInk}, {"rect 90,90 110,110 r=0 fill=0 stroke=nan"}},
      {CaptionGlyph::Maximize, true, Stroke{NAN, kInk},
       {"rect 90,94 106,110 r=0 fill=0 stroke=nan", "line 94,94 94,90 110,90 110,106 106,106 fill=0 stroke=0"}},
      {CaptionGlyph::Close, false, st, {"line 90,90 110,110 fill=0 stroke=2", "line 110,90 90,110 fill=0 stroke=2"}},
      // Any other number is the close cross; the restore flag means nothing there.
      {static_cast<CaptionGlyph>(3), true, st,
       {"line 90,90 110,110 fill=0 stroke=2", "line 110,90 90,110 fill=0 stroke=2"}},
  };
  for (const auto& c : cases) {
    auto shapes = record(h, [&](Painter& p) { paint_glyph_scaled(p, c.glyph, c.restore, c.stroke, kC, 2); });
    EXPECT_THAT(describe_all(shapes), ElementsAreArray(c.shapes)) << static_cast<int>(c.glyph);
  }
}

TEST(Glyphs, TransportArrowsAtTheirCoordinates) {
  Harness h;
  // Kept apart because three cases share it. The triangle's tip is 3 units right of the centre, at
  // 106, the bar 5 units, at 110, and the bar's width is 1.6 × 2 = 3.2.
  const std::vector<std::string> last = {"poly 90,90 106,100 90,110 fill=255 stroke=0",
                                         "line 110,90 110,110 fill=0 stroke=3.2"};
  struct Case {
    std::string name;
    std::vector<std::string> shapes;
  } cases[] = {
      {"back", {"poly 108,90 92,100 108,110 fill=255 stroke=0"}},
      {"play", {"poly 91,86 113,100 91,114 fill=255 stroke=0"}},
      {"forward", {"poly 92,90 108,100 92,110 fill=255 stroke=0"}},
      {"first", {"line 90,90 90,110 fill=0 stroke=3.2", "poly 110,90 94,100 110,110 fill=255 stroke=0"}},
      {"pause", {"rect 91,88 97,112 r=1 fill=255 stroke=0", "rect 103,88 109,112 r=1 fill=255 stroke=0"}},
      {"last", last},
      {"stop", last},  // unknown names draw "last"
      {"Play", last},  // names match byte for byte
  };
  for (const auto& c : cases) {
    auto shapes = record(h, [&](Painter& p) { transport_glyph_scaled(p, c.name, kInk, kC, 2); });
    EXPECT_THAT(describe_all(shapes), ElementsAreArray(c.shapes)) << c.name;
  }
}

TEST(Glyphs, PausePadRadiusIsAWholeNumberOfAtMost255) {
  Harness h;
  struct Case {
    // The radius is half of `s`, rounded: 3 gives 1.5 and so 2, 1 gives 0.5 and so 1, 0.8 gives
    // 0.4 and so 0, and 1000 gives 500, held at 255.
    float s, radius;
  } cases[] = {{2, 1}, {3, 2}, {1, 1}, {0.8f, 0}, {1000, 255}, {NAN, 0}};
  for (const auto& c : cases) {
    auto shapes = record(h, [&](Painter& p) { transport_glyph_scaled(p, "pause", kInk, kC, c.s); });
    ASSERT_EQ(shapes.size(), 2u);
    // One corner is enough, as the pad is given the same radius for all four.
    EXPECT_EQ(std::get<vask_toolkit::shape::RectShape>(shapes[0].shape).radius.nw, c.radius) << c.s;
  }
}

TEST(Glyphs, PinnedPinStandsUpright) {
  Harness h;
  // The rectangle is centred on (100, 100), so the head's first corner, (-2.5, -7) units, lands on
  // (95, 86) and the needle's tip, (0, 7), on (100, 114).
  auto shapes = record(h, [&](Painter& p) { pin_icon_scaled(p, Rect({80, 80}, {120, 120}), true, kInk, 2); });
  EXPECT_THAT(describe_all(shapes), ElementsAre("poly 95,86 105,86 106,96 94,96 fill=255 stroke=2.8",
                                                "line 89,96 111,96 fill=0 stroke=2.8",
                                                "line 100,96 100,114 fill=0 stroke=2.8"));
}

// Turns the upright pin's points with its own arithmetic and expects them in the unpinned drawing,
// point by point, so a change to the pin's outline needs no new numbers here.
TEST(Glyphs, UnpinnedPinIsThePinnedOneTurned45DegreesClockwiseWithAnEmptyHead) {
  Harness h;
  const Rect r({80, 80}, {120, 120});
  auto pinned = record(h, [&](Painter& p) { pin_icon_scaled(p, r, true, kInk, 2); });
  auto unpinned = record(h, [&](Painter& p) { pin_icon_scaled(p, r, false, kInk, 2); });
  // The loop indexes both lists with one counter, so a difference in length has to stop the test
  // first.
  ASSERT_EQ(unpinned.size(), pinned.size());
  // Sine and cosine of 45° are both the square root of one half, so a single factor serves both.
  const float k = std::sqrt(0.5f);
  for (size_t i = 0; i < pinned.size(); ++i) {
    const auto& a = std::get<vask_toolkit::shape::Path>(pinned[i].shape);
    const auto& b = std::get<vask_toolkit::shape::Path>(unpinned[i].shape);
    ASSERT_EQ(a.points.size(), b.points.size());
    for (size_t j = 0; j < a.points.size(); ++j) {
      // Clockwise on screen (y down): (dx, dy) → (dx cos − dy sin, dx sin + dy cos).
      const Vec2 d = a.points[j] - kC;
      EXPECT_NEAR(b.points[j].x, kC.x + (d.x - d.y) * k, 1e-3) << i << "," << j;
      EXPECT_NEAR(b.points[j].y, kC.y + (d.x + d.y) * k, 1e-3) << i << "," << j;
    }
    EXPECT_EQ(b.stroke.width, a.stroke.width);
  }
  // The head leans to the upper right, empty; the needle's tip to the lower left.
  const auto& head = std::get<vask_toolkit::shape::Path>(unpinned[0].shape);
  EXPECT_EQ(head.fill.a, 0);
  EXPECT_GT(head.points[0].x, kC.x);
  // Point 0 is the head's corner at (-2.5, -7) units; turned, it lies about 3.2 units right of the
  // centre and 6.7 above it.
  EXPECT_LT(head.points[0].y, kC.y);
  // Shape 2 is the needle, and its second point is the free end.
  const Vec2 tip = std::get<vask_toolkit::shape::Path>(unpinned[2].shape).points[1];
  EXPECT_LT(tip.x, kC.x);
  EXPECT_GT(tip.y, kC.y);
}

TEST(Glyphs, BadgesInTheirBox) {
  Harness h;
  const Rect box({90, 88}, {110, 112});  // 10s by 12s around (100, 100) at s = 2
  auto pin = record(h, [&](Painter& p) { badge_scaled(p, box, "pin", kInk, 2); });
  // The head's centre is 2 units right of the box's middle and 4 below its top: 100 + 4 and 88 +
  // 8. The needle ends 1.5 units in from the left edge and 1 up from the bottom.
  EXPECT_THAT(describe_all(pin), ElementsAre("circle 104,96 r=6.4 fill=255", "line 104,96 93,110 fill=0 stroke=3.2"));

  auto lock = record(h, [&](Painter& p) { badge_scaled(p, box, "lock", kInk, 2); });
  ASSERT_EQ(lock.size(), 3u);
  // The body starts half a unit above the middle of the box, at 99, and ends half a unit above its
  // bottom, at 111.
  EXPECT_EQ(vask_look::testing::describe(lock[0].shape), "rect 93,99 107,111 r=3 fill=255 stroke=0");
  const auto& shackle = std::get<vask_toolkit::shape::Path>(lock[1].shape);
  EXPECT_FALSE(shackle.closed);
  EXPECT_EQ(shackle.stroke.width, 2.6f);
  // Nine points of the arc and the foot of the right leg. The count is asserted because the checks
  // below index up to 9.
  ASSERT_EQ(shackle.points.size(), 10u);
  for (int i = 0; i <= 8; ++i) {
    const double t = i * std::numbers::pi / 8;
    // The arc's centre is 5 units below the top of the box, 88 + 10 = 98, and its radius is 3.2 ×
    // 2 = 6.4.
    EXPECT_NEAR(shackle.points[i].x, 100 - 6.4 * std::cos(t), 1e-4) << i;
    EXPECT_NEAR(shackle.points[i].y, 98 - 6.4 * std::sin(t), 1e-4) << i;
  }
  EXPECT_EQ(vask_look::testing::pt(shackle.points[9]), "106.4,99");
  // The left leg starts where the arc's first point lies and ends level with the right leg's foot,
  // at 99.
  EXPECT_EQ(vask_look::testing::describe(lock[2].shape), "line 93.6,98 93.6,99 fill=0 stroke=2.6");

  // Unknown names paint no shape, unlike the transport symbols, which fall back to "last"; "Lock"
  // shows that upper and lower case differ.
  for (const char* other : {"star", "", "Lock"})
    EXPECT_TRUE(record(h, [&](Painter& p) { badge_scaled(p, box, other, kInk, 2); }).empty()) << other;
}

}  // namespace
}  // namespace vask_look::glyphs
