/*
 * Checks the film room that registration marks need, and whole sheets laid out inside it, against
 * lengths worked out by hand. Small builders make the items, printer, cutter capabilities and
 * marks; the room tests compare whole CutRoom values, and the layout tests compare placements,
 * margins, sheet lengths and error texts. The expected numbers rest on the margins and gap set in
 * printer() and the mark sizes in points(), so a change there shifts results in many tests. Every
 * layout is nested by rectangle, and the Paged tests share one cutter with 300 mm of usable page
 * length.
 */
#include "core/nest/auto_layout.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "vask/base/error.hpp"

namespace corvel_core::nest {
namespace {

namespace reg = cutter::registration;
using layout::Layout;
using layout::Marks;
using layout::JobItem;
using layout::Placement;
using layout::Rotation;

// Turning is allowed by default; tests that rely on which side lies across the sheet pass false.
JobItem item(std::string id, double w, double h, uint32_t copies = 1, bool rotate = true) {
  JobItem it;
  it.id = std::move(id);
  it.width_mm = w;
  it.height_mm = h;
  it.copies = copies;
  it.allow_rotate = rotate;
  return it;
}

// The top margin, bottom margin and gap all differ, so a mix-up between them changes an expected
// number.
config::PrinterConfig printer(double width = 300) {
  config::PrinterConfig p;
  p.name = "test";
  p.roll.printable_width_mm = width;
  p.roll.margin_top_mm = 4;
  p.roll.margin_bottom_mm = 6;
  p.roll.item_gap_mm = 3;
  return p;
}

// The code reaches further than the marks, so the rooms above and below differ and swapping them
// would show. per_page changes only whether a page length is reported.
reg::Registration points(bool per_page) {
  reg::Registration::PointsQr r;
  r.mark = {reg::MarkShape::Circle, 5, 10};  // b = 12.5
  r.code.size_mm = 12;                       // above = 10 + 6 = 16
  r.per_page = per_page;
  return r;
}

// Without a bed length, a per-page system falls back on the tile setting, if there is one.
cutter::caps::CutterCaps caps_of(reg::Registration r, std::optional<double> bed_length = std::nullopt) {
  cutter::caps::CutterCaps c;
  c.registration = std::move(r);
  c.bed.length_mm = bed_length;
  return c;
}

// Starts from no marks at all, so neither crop margins nor a label add to the room the cut needs.
Marks cut_marks() {
  Marks m = Marks::none();
  m.cut = true;
  return m;
}

// Returns an empty string when f doesn't throw, so a missing failure shows up as a text mismatch.
// Other exception types pass through and fail the test.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const vask_base::Error& e) {
    return e.display();
  }
  return "";
}

TEST(CutRoom, ByRegistrationSystem) {
  const reg::MarkSpec mark{reg::MarkShape::Square, 6, 4};  // outset + size/2 = 7
  // The expected values read above, below, side, page length, page gap.
  struct Case {
    std::string why;
    reg::Registration r;
    std::optional<double> bed, tile;
    CutRoom expected;
  } cases[] = {
      {"none", reg::Registration::None{}, {}, {}, {0, 0, 0, {}, 20}},
      {"corner squares", reg::Registration::CornerSquares{5, 2}, 400.0, {}, {7, 7, 0, {}, 20}},
      {"points, one page", points(false), 400.0, {}, {16, 12.5, 12.5, {}, 20}},
      {"points per page, bed", points(true), 400.0, 250.0, {16, 12.5, 12.5, 400.0, 20}},
      {"points per page, tile", points(true), {}, 250.0, {16, 12.5, 12.5, 250.0, 20}},
      {"points per page, no length", points(true), {}, {}, {16, 12.5, 12.5, {}, 20}},
      {"graphtec", reg::Registration::GraphtecArms{mark}, {}, {}, {7, 7, 0, {}, 20}},
      {"summa without a mark", reg::Registration::SummaOposX{}, {}, {}, {0, 0, 0, {}, 20}},
      {"roland", reg::Registration::RolandCrop{mark}, {}, {}, {7, 7, 0, {}, 20}},
  };
  for (const auto& c : cases) {
    // A named local, because CutterRoom only refers to the capabilities. The bands 1 and 2 passed
    // below must not appear in any result, since a cutter is given.
    const auto caps = caps_of(c.r, c.bed);
    EXPECT_EQ(cut_room({1, 2}, CutterRoom{caps, c.tile, 20}), c.expected) << c.why;
  }
  // A code smaller than the mark: above is b.
  reg::Registration::PointsQr small = std::get<reg::Registration::PointsQr>(points(false).value);
  // Half the code now reaches 10 + 1 = 11 mm, less than the marks' 12.5.
  small.code.size_mm = 2;
  EXPECT_EQ(cut_room({}, CutterRoom{caps_of(small), {}, 0}).above_mm, 12.5);
  // Without a cutter: the printer's bands, nothing beside, no pages.
  EXPECT_EQ(cut_room({8, 9}, std::nullopt), (CutRoom{8, 9, 0, {}, 0}));
}

TEST(CutRoom, FromThePrinterAndACutterDescription) {
  // No default cutter: the printer's [cut] mark size and gap (5 + 3) above and below.
  EXPECT_EQ(cut_room(printer(), std::nullopt), (CutRoom{8, 8, 0, {}, 0}));
  cutter::config::CutterConfig c;
  c.caps = caps_of(points(true));
  // These caps have no bed length, so the page length comes from this setting.
  c.filters.tile_mm = 250;
  c.filters.page_gap_mm = 15;
  EXPECT_EQ(cut_room(printer(), c), (CutRoom{16, 12.5, 12.5, 250.0, 15}));

  const Layout l = auto_layout_for("job", {item("a", 10, 10)}, printer(), std::nullopt, cut_marks(), true, false);
  EXPECT_EQ(l.placements.at(0).y_mm, 12);  // the band above and the top margin
  // The bottom margin of 6 plus the printer's 8 mm band.
  EXPECT_EQ(l.margin_bottom_mm, 14);
  // Two 200 mm pieces need 403 mm with the gap, more than the 275 mm left across the film and more
  // than a page holds, so the second starts a new page.
  const Layout paged = auto_layout_for("job", {item("p", 200, 200, 2, false)}, printer(), c, cut_marks(), true, false);
  EXPECT_EQ(paged.placements.at(1).y_mm, 20 + 200 + 16 + 12.5 + 15);  // usable 221.5: one a page
}

TEST(AutoLayout, NoItems) {
  const Layout l = auto_layout_for("empty", {}, printer(), std::nullopt, {}, Marks::none(), true, false);
  EXPECT_TRUE(l.placements.empty());
  EXPECT_EQ(l.margin_bottom_mm, 6);
  // Just the two margins, 4 + 6: the length doesn't depend on there being a piece.
  EXPECT_EQ(l.sheet_length_mm, 10);
  EXPECT_EQ(l.sheet_width_mm, 300);
  EXPECT_EQ(l.gap_mm, 3);
}

TEST(AutoLayout, CropMarksAndLabel) {
  Marks m = Marks::none();
  m.crop_marks = true;
  m.label = true;
  m.label_height_mm = 6;
  const Layout l =
      auto_layout_for("job", {item("a", 290, 50, 2, false), item("z", 10, 10, 0)}, printer(), std::nullopt, {}, m, true, false);
  // Two crop margins of 5 mm meet between neighbours and outweigh the printer's 3 mm gap.
  EXPECT_EQ(l.gap_mm, 10);
  ASSERT_EQ(l.placements.size(), 3u);  // no copies count as one
  EXPECT_EQ(l.placements[0], (Placement{0, 5, 15, Rotation{}}));  // crop 5 + label 6 + top 4
  // The pieces fill the 290 mm width exactly, so they stack: 15 + 50 + 10 = 75.
  EXPECT_EQ(l.placements[1], (Placement{0, 5, 75, Rotation{}}));
  EXPECT_EQ(l.margin_bottom_mm, 11);
  EXPECT_EQ(l.marks, m);
  EXPECT_EQ(l.name, "job");
  // The nest area is the printable width less the crop margins.
  EXPECT_EQ(error_of([&] {
              auto_layout_for("job", {item("wide", 290.5, 50, 1, false)}, printer(), std::nullopt, {}, m, true, false);
            }),
            "wide is 290 mm wide, wider than the 290 mm sheet (rotation not allowed)");
}

TEST(AutoLayout, CropMarginsAndSideRoomBothNarrowTheNestArea) {
  // Crop marks on a cut sheet whose marks stand 12.5 mm beside the pieces: 300 − 2·5 − 2·12.5.
  Marks m = cut_marks();
  m.crop_marks = true;
  // Must outlive c, which only refers to it.
  const auto caps = caps_of(points(false));
  const std::optional<CutterRoom> c = CutterRoom{caps, {}, 0};
  const Layout l = auto_layout_for("job", {item("fits", 265, 20, 1, false)}, printer(), c, {}, m, true, false);
  EXPECT_EQ(l.gap_mm, 10);
  // x is the 5 mm crop margin plus the 12.5 mm beside the pieces.
  EXPECT_EQ(l.placements.at(0), (Placement{0, 17.5, 25, Rotation{}}));  // above 16 + crop 5 + top 4
  EXPECT_EQ(l.margin_bottom_mm, 5 + 6 + 12.5);
  EXPECT_EQ(error_of([&] { auto_layout_for("job", {item("wide", 266, 20, 1, false)}, printer(), c, {}, m, true, false); }),
            "wide is 266 mm wide, wider than the 265 mm sheet (rotation not allowed)");
}

TEST(AutoLayout, ContourCutGapCoversTwiceTheOffset) {
  Marks m = cut_marks();
  m.cut_offset_mm = 4;
  const Layout l = auto_layout_for("job", {item("a", 10, 10)}, printer(), std::nullopt, {5, 7}, m, true, false);
  // Twice the offset of 4 beats the printer's 3 mm gap.
  EXPECT_EQ(l.gap_mm, 8);
  // The cut runs 4 mm outside the piece: the bands are measured from there, and it stays on
  // the film.
  EXPECT_EQ(l.placements.at(0).y_mm, 13);  // the band above, the cut's 4 mm and the top margin
  EXPECT_EQ(l.placements.at(0).x_mm, 4);
  // Bottom margin 6, band 7 and the cut's 4 mm.
  EXPECT_EQ(l.margin_bottom_mm, 17);
}

struct Paged : ::testing::Test {
  // usable = 328.5 − 16 − 12.5 = 300 mm
  cutter::caps::CutterCaps caps = caps_of(points(true), 328.5);
  // Refers to the member above, which is declared first and so already exists when this is
  // initialised.
  std::optional<CutterRoom> cutter = CutterRoom{caps, {}, 20};
  // No crop marks or label, so the first piece lies at y = 16 + 4 = 20.
  Layout run(std::vector<JobItem> items) {
    return auto_layout_for("job", std::move(items), printer(), cutter, {}, cut_marks(), true, false);
  }
};

TEST_F(Paged, OnePiecePerPage) {
  // 200 mm pieces don't fit twice across 275 mm, and two rows need 403 mm of a 300 mm page.
  const Layout l = run({item("p", 200, 200, 5, false)});
  ASSERT_EQ(l.placements.size(), 5u);
  for (size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(l.placements[k].x_mm, 12.5);
    EXPECT_DOUBLE_EQ(l.placements[k].y_mm, 20 + 248.5 * static_cast<double>(k)) << k;  // 200 + 16 + 12.5 + 20
  }
  EXPECT_EQ(l.margin_bottom_mm, 18.5);
  // The bottom margin, then the start of the fifth page and the length of its piece.
  EXPECT_DOUBLE_EQ(l.sheet_length_mm, 18.5 + 20 + 4 * 248.5 + 200);
}

TEST_F(Paged, BinarySearchFillsPages) {
  // 90 mm pieces, two across: a page of 300 mm holds three rows (3·90 + 2·3 = 276).
  const Layout l = run({item("p", 130, 90, 14, false)});
  ASSERT_EQ(l.placements.size(), 14u);
  std::map<double, int> per_page;
  // Pages lie 276 + 48.5 = 324.5 mm apart and start at 20, 344.5 and 669. The last row of the
  // second starts at 530.5, so 320 and 600 separate the three.
  for (const auto& p : l.placements) ++per_page[p.y_mm < 20 + 300 ? 0 : p.y_mm < 600 ? 1 : 2];
  EXPECT_EQ(per_page[0], 6);
  EXPECT_EQ(per_page[1], 6);
  EXPECT_EQ(per_page[2], 2);
}

TEST_F(Paged, PagesTakeTheLargestFirstAndKeepTheItemsIndices) {
  // b and a can't share a page; the copy-less c joins a. Every page's placements name the
  // items of the input list, not of the page's own nesting.
  const Layout l = run({item("a", 200, 200, 1, false), item("b", 250, 250, 1, false), item("c", 10, 10, 0, false)});
  ASSERT_EQ(l.placements.size(), 3u);
  std::multimap<double, size_t> item_at;
  for (const Placement& p : l.placements) item_at.emplace(p.y_mm, static_cast<size_t>(p.item));
  // The small c would fit beside b, but a comes before it in the order and doesn't, so b's page
  // ends there. The second page starts at 318.5.
  const double second = 20 + 250 + 16 + 12.5 + 20;
  // A multimap, because a and c lie side by side at the same y.
  EXPECT_EQ(item_at, (std::multimap<double, size_t>{{20, 1}, {second, 0}, {second, 2}}));
  EXPECT_EQ(l.sheet_length_mm, 18.5 + second + 200);
}

TEST_F(Paged, ExactFitIsNotSplit) {
  // Side by side, both reach exactly the usable 300 mm, which counts as fitting, so the first
  // nesting is kept.
  const Layout l = run({item("p", 100, 300, 1, false), item("q", 100, 300, 1, false)});
  ASSERT_EQ(l.placements.size(), 2u);
  EXPECT_EQ(l.placements[0].y_mm, 20);
  EXPECT_EQ(l.placements[1].y_mm, 20);
}

TEST_F(Paged, PieceLongerThanAPage) {
  // p310 has the largest area, so it is tried first and the layout fails before any small piece is
  // given a page.
  EXPECT_EQ(error_of([&] { run({item("small", 50, 50, 3), item("p310", 100, 310, 1, false)}); }),
            "p310 is longer than a page of this cutter holds (300.0 mm of pieces between its marks): make it shorter, "
            "or turn it");
}

TEST(AutoLayout, UnpagedCuttersNeverSplit) {
  // One has a bed length but doesn't read page by page; the other does but has neither bed nor
  // tile length. Both leave the page length empty.
  for (auto caps : {caps_of(points(false), 328.5), caps_of(points(true))}) {
    const Layout l = auto_layout_for("job", {item("p", 200, 200, 3, false)}, printer(), CutterRoom{caps, {}, 20}, {},
                                     cut_marks(), true, false);
    ASSERT_EQ(l.placements.size(), 3u);
    // Three rows with only the 3 mm gap between them, although they run past 328.5 mm; the page
    // gap of 20 isn't used.
    EXPECT_EQ(l.placements[2].y_mm, 20 + 2 * 203);
  }
}

}  // namespace
}  // namespace corvel_core::nest
