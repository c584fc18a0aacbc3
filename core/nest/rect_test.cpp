/*
 * Checks the rectangle nester through its public call, nest, with small hand-worked layouts first
 * and random ones after. Two helpers build an item without artwork and turn a thrown error into
 * its text, so acceptance and refusal can share one table. The fixed layouts pin down gaps, the
 * width check, turning and the choice between equal packings. The random rounds and the final
 * comparison test properties instead of exact positions. An area is written as width, gap, start
 * and whether turning is allowed.
 */
#include <gtest/gtest.h>

#include <random>

#include "core/nest/nester.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::nest {
namespace {

// Leaves the artwork source unset, since the rectangle nester works from sizes alone.
JobItem rect_item(std::string id, double w, double h, uint32_t copies = 1, bool rotate = true) {
  JobItem it;
  it.id = std::move(id);
  it.width_mm = w;
  it.height_mm = h;
  it.copies = copies;
  it.allow_rotate = rotate;
  return it;
}

// An empty result means that nest returned normally. Errors of another type are not caught and
// fail the test.
std::string error_of(const Nester& n, const std::vector<JobItem>& items, const NestArea& area) {
  try {
    n.nest(items, area);
  } catch (const vask_base::Error& e) {
    return e.display();
  }
  return "";
}

TEST(RectNester, NoItemsGiveNoPlacements) { EXPECT_TRUE(RectNester().nest({}, {100, 5, 0, true}).empty()); }

TEST(RectNester, StacksTwoFullWidthPiecesWithTheGap) {
  const auto p = RectNester().nest({{rect_item("a", 100, 50, 2)}}, {100, 5, 7, true});
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0], (Placement{0, 0, 7, Rotation{}}));
  // 7 for the start, 50 for the first piece and 5 for the gap make 62. Turned, the two would need
  // 50 + 5 + 50 = 105 mm of width, so they cannot share a row.
  EXPECT_EQ(p[1], (Placement{0, 0, 62, Rotation{}}));
}

TEST(RectNester, RowEndsExactlyAtTheWidth) {
  // Three pieces and two gaps make exactly 100 mm; the gap after the third lies beyond the sheet
  // and must not push it to a new row.
  const auto p = RectNester().nest({{rect_item("a", 30, 20, 3, false)}}, {100, 5, 0, true});
  ASSERT_EQ(p.size(), 3u);
  std::vector<double> xs;
  for (const auto& q : p) {
    EXPECT_EQ(q.y_mm, 0);
    xs.push_back(q.x_mm);
  }
  // Sorted so that the check does not depend on which copy takes which place.
  std::sort(xs.begin(), xs.end());
  EXPECT_EQ(xs, (std::vector<double>{0, 35, 70}));
}

TEST(RectNester, WidthCheck) {
  struct Case {
    JobItem it;
    bool area_rotate;
    std::string error;  // empty: accepted
    // Left empty for refused items; it is read only after the error text has been found empty.
    std::optional<unsigned> degrees;
  } cases[] = {
      {rect_item("exact", 100, 40), true, "", 0},
      {rect_item("wider", 100.000001, 40), true, "", 90},  // must turn: its height fits
      {rect_item("wider", 100.000001, 40, 1, false), true, "wider is 100 mm wide, wider than the 100 mm sheet (rotation not allowed)", {}},
      {rect_item("big", 150, 120), true, "big is 150 mm wide, wider than the 100 mm sheet", {}},
      {rect_item("noturn", 150, 40), false, "noturn is 150 mm wide, wider than the 100 mm sheet", {}},
      {rect_item("noturn", 150, 40, 1, false), false, "noturn is 150 mm wide, wider than the 100 mm sheet (rotation not allowed)", {}},
      {rect_item("tol", 100 + 5e-10, 100 + 5e-10), true, "", 0},
  };
  for (const auto& c : cases) {
    // The gap of 5 takes no part in the width check: the item of exactly 100 mm is accepted.
    // Messages round to whole millimetres, which is why 100.000001 is reported as 100.
    const NestArea area{100, 5, 0, c.area_rotate};
    EXPECT_EQ(error_of(RectNester(), {c.it}, area), c.error) << c.it.id;
    if (c.error.empty()) {
      const auto p = RectNester().nest({{c.it}}, area);
      ASSERT_EQ(p.size(), 1u);
      EXPECT_EQ(p[0].rotation.degrees(), *c.degrees) << c.it.id;
    }
  }
  // The first failing item ends the call.
  EXPECT_EQ(error_of(RectNester(), {rect_item("x", 101, 200), rect_item("y", 300, 300)}, {100, 0, 0, true}),
            "x is 101 mm wide, wider than the 100 mm sheet");
}

TEST(RectNester, SquaresAndLockedItemsAreNeverTurned) {
  // The squares may turn by their flag but gain nothing from it; the 60 × 10 pieces are barred by
  // theirs.
  const auto p = RectNester().nest({{rect_item("sq", 40, 40, 7), rect_item("lock", 60, 10, 5, false)}}, {100, 2, 0, true});
  for (const auto& q : p) EXPECT_EQ(q.rotation.degrees(), 0u);
}

TEST(RectNester, TurnsToShortenTheStrip) {
  // The 90 × 15 piece only fits the 40 mm strip turned, and then sits beside the 15 × 90 one.
  const auto p = RectNester().nest({{rect_item("a", 15, 90, 1), rect_item("b", 90, 15, 1)}}, {40, 0, 0, true});
  ASSERT_EQ(p.size(), 2u);
  // Stacked, one of the two would start at y = 90.
  EXPECT_LT(std::max(p[0].y_mm, p[1].y_mm), 1.0);  // side by side at the top
}

// Which of the twelve packings wins, worked out apart from this code: the lowest, and of equal
// ones the earliest (orders outer, rules inner). The strip starts at y = 10.
TEST(RectNester, KeepsTheEarliestOfTheShortestPackings) {
  // Lets the expected layouts below be written from 0, adding the strip's start of 10 here.
  const auto at = [](uint64_t item, double x, double y, unsigned quarters) {
    return Placement{item, x, y + 10, Rotation::quarters(quarters)};
  };
  struct Case {
    const char* what;
    std::vector<JobItem> items;
    double gap;
    std::vector<Placement> expected;
  };
  // In the first case the height order is a, d, b, b, c. With their gaps a, d and the two turned b
  // pieces take 30 + 15 + 30 + 30 = 105, the sheet plus one gap, and c goes under a at y = 45,
  // ending at 60 like the b pieces.
  const Case cases[] = {
      // Only the height order with best area fit reaches 60 mm; every other packing is 75 or 90.
      {"height order, best area",
       {rect_item("a", 25, 40, 1, false), rect_item("b", 60, 25, 2), rect_item("c", 15, 15), rect_item("d", 10, 30, 1, false)},
       5,
       {at(0, 0, 0, 0), at(3, 30, 0, 0), at(1, 45, 0, 1), at(1, 75, 0, 1), at(2, 0, 45, 0)}},
      // The height order packs to 60 mm by all three rules, each placing differently; the
      // other orders need 70. Bottom-left, the first rule, is kept.
      {"height order, bottom-left",
       {rect_item("a", 15, 45, 2, false), rect_item("b", 40, 25), rect_item("c", 40, 25, 1, false), rect_item("d", 60, 10, 2)},
       0,
       {at(0, 0, 0, 0), at(0, 15, 0, 0), at(1, 30, 0, 0), at(2, 30, 25, 0), at(3, 0, 50, 0), at(3, 70, 0, 1)}},
  };
  // Compares whole vectors, so the packing order counts as well as the positions.
  for (const Case& c : cases) EXPECT_EQ(RectNester().nest(c.items, {100, c.gap, 10, true}), c.expected) << c.what;
}

// Random fixtures: footprints with their gap never overlap, every piece lies inside the width
// and every copy is placed exactly once.
TEST(RectNester, RandomFixturesPackSoundly) {
  // The fixed seed makes a failing round repeatable with the same standard library.
  std::mt19937 rng(1234);
  for (int round = 0; round < 40; ++round) {
    std::uniform_real_distribution<double> side(1, 80);
    // Copies start at 0 to cover the rule that such an item is still placed once.
    std::uniform_int_distribution<int> copies(0, 4), n_items(1, 12), coin(0, 1);
    // The width is at least 80 and sides stay below 80, so each item fits upright and nest has no
    // reason to throw.
    const NestArea area{std::uniform_real_distribution<double>(80, 300)(rng), static_cast<double>(coin(rng) * 3), 11,
                        coin(rng) == 1};
    std::vector<JobItem> items;
    for (int i = n_items(rng); i-- > 0;)
      items.push_back(rect_item("i" + std::to_string(items.size()), side(rng), side(rng), copies(rng), coin(rng) == 1));
    const auto p = RectNester().nest(items, area);

    std::vector<uint32_t> seen(items.size(), 0);
    struct Box {
      double x0, y0, x1, y1;
    };
    std::vector<Box> boxes;
    for (const auto& q : p) {
      const JobItem& it = items.at(q.item);
      ++seen[q.item];
      const bool turned = q.rotation.degrees() == 90;
      ASSERT_TRUE(q.rotation.degrees() == 0 || turned);
      if (turned) { EXPECT_TRUE(area.rotate && it.allow_rotate); }
      const double w = turned ? it.height_mm : it.width_mm, h = turned ? it.width_mm : it.height_mm;
      EXPECT_GE(q.x_mm, -1e-9);
      EXPECT_GE(q.y_mm, area.start_y_mm - 1e-9);
      EXPECT_LE(q.x_mm + w, area.width_mm + 1e-9) << "round " << round;
      // The box includes the gap on the right and below, so two boxes that do not overlap also
      // prove that the gap was kept.
      boxes.push_back({q.x_mm, q.y_mm, q.x_mm + w + area.gap_mm, q.y_mm + h + area.gap_mm});
    }
    for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(seen[i], std::max<uint32_t>(items[i].copies, 1));
    for (size_t a = 0; a < boxes.size(); ++a)
      for (size_t b = a + 1; b < boxes.size(); ++b) {
        // Two boxes are apart if they are clear of each other along either axis; the slack absorbs
        // rounding in the sums.
        const bool apart = boxes[a].x1 <= boxes[b].x0 + 1e-6 || boxes[b].x1 <= boxes[a].x0 + 1e-6 ||
                           boxes[a].y1 <= boxes[b].y0 + 1e-6 || boxes[b].y1 <= boxes[a].y0 + 1e-6;
        EXPECT_TRUE(apart) << "round " << round << " pieces " << a << " and " << b;
      }
  }
}

TEST(RectNester, IsAtLeastAsShortAsTheNaiveStack) {
  std::vector<JobItem> items;
  for (int i = 0; i < 10; ++i) items.push_back(rect_item("i", 30 + i, 20 + 2 * i, 2));
  const auto p = RectNester().nest(items, {200, 3, 0, true});
  double stacked = 0;
  // One piece per row, lying on its long side: 2 × (23 + 25 + … + 41) = 640 mm. The nest must stay
  // under a third of that, about 213, which is reasonable as four of even the widest pieces fit
  // side by side in 200 mm.
  for (const auto& it : items) stacked += 2 * (std::min(it.width_mm, it.height_mm) + 3);
  EXPECT_LT(nested_height(items, p, 0), stacked / 3);
}

}  // namespace
}  // namespace corvel_core::nest
