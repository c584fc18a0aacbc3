#include "core/cutter/job/job.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/cutter/plan/plan.hpp"
#include "core/cutter/registration/lay_out.hpp"

namespace corvel_core::cutter::job {
namespace {

using layout::CutSource;
using plan::Point;

// Folds success and failure into one string, so a table of cases can compare both the same way.
// Exceptions of other types pass through and fail the test.
template <class F>
std::string outcome(F&& f) {
  try {
    f();
    return "ok";
  } catch (const vask_base::Error& e) {
    return "error: " + e.display();
  }
}

// The source path is built from the id, which is how the error texts below can name
// /art/drawn.svg. Without a source argument cut_source stays empty, the case that is traced.
layout::JobItem item(std::string id, double w, double h, std::optional<CutSource> source = std::nullopt) {
  layout::JobItem it;
  it.id = id;
  it.source = "/art/" + id + ".svg";
  it.width_mm = w;
  it.height_mm = h;
  it.cut_source = source;
  return it;
}

// Sources that count their calls: every artwork is a 20 × 10 mm page inked in its middle
// (5 to 15 across, 2 to 8 down), every contour file holds one open line along the top
// edge, unless its id is listed as having none.
struct Counting {
  // Calls per item id: loads for the artwork, reads for the contour lines. An id that was not
  // asked for has no entry, so comparing whole maps also proves which calls did not happen.
  std::map<std::string, int> loads, reads;
  std::vector<std::string> without_contour;

  // The functions hold a pointer to this object, so it must outlive the sources it hands out.
  LineSources sources() {
    LineSources s;
    s.contour = [this](const layout::JobItem& it, double vdpi, double rdpi) {
      ++reads[it.id];
      // The contour reader must get both resolutions as cut_job_marked received them, in this
      // order; the tests pass 300 and 150 throughout.
      EXPECT_EQ(vdpi, 300);
      EXPECT_EQ(rdpi, 150);
      if (std::find(without_contour.begin(), without_contour.end(), it.id) != without_contour.end())
        return ContourLines{};
      // The line spans the item's full width at y = 0 and is open, which tells it apart from a
      // traced ring in the closed flags.
      return ContourLines{{{{0, 0}, {it.width_mm, 0}}, false}};
    };
    s.artwork = [this](const layout::JobItem& it, bool cutting, double dpi) {
      ++loads[it.id];
      EXPECT_TRUE(cutting);
      // 127 dpi is 5 pixels to the millimetre, so 20 × 10 mm makes the 100 × 50 pixels below. The
      // 300 given to cut_job_marked does not reach the loader for these items.
      EXPECT_EQ(dpi, 127);
      input::Artwork a;
      a.width = 100;
      a.height = 50;
      // Four bytes a pixel, all zero: a fully transparent page. The loop then sets the fourth
      // byte, the alpha, in columns 25 to 74 and rows 10 to 39, which at 5 pixels to the
      // millimetre is 5 to 15 across and 2 to 8 down.
      a.pixels.assign(100 * 50 * 4, 0);
      for (uint32_t y = 10; y < 40; ++y)
        for (uint32_t x = 25; x < 75; ++x) a.pixels[(y * 100 + x) * 4 + 3] = 255;
      return a;
    };
    return s;
  }
};

// The sheet is 300 × 400 mm. Neither the items nor the placements are checked here, so a test can
// place an item that does not exist.
layout::Layout sheet(std::vector<layout::JobItem> items, std::vector<layout::Placement> placements) {
  layout::Layout l;
  l.name = "order 17";
  l.sheet_width_mm = 300;
  l.sheet_length_mm = 400;
  l.items = std::move(items);
  l.placements = std::move(placements);
  return l;
}

// x and y are the top-left corner of the placed box, whatever the turn.
layout::Placement at(uint64_t item, double x, double y, unsigned quarters = 0) {
  return {item, x, y, layout::Rotation::quarters(quarters)};
}

// One page without marks that holds every placement. With no marks, the job's width comes from the
// placed pieces.
marking::Marking no_marks(size_t placements) {
  marking::Marking m;
  m.pages.push_back({});
  m.page_of.assign(placements, 0);
  return m;
}

// Three placements of one item: the artwork is loaded a single time, and its ring is repeated 30
// mm apart.
TEST(CutJobMarked, EachItemIsReadOnceAndPlacedEveryTime) {
  Counting c;
  const layout::Layout l = sheet({item("star", 20, 10)}, {at(0, 10, 10), at(0, 40, 10), at(0, 70, 10)});
  const CutJob job = cut_job_marked(l, no_marks(3), 300, 150, c.sources());
  EXPECT_EQ(c.loads["star"], 1);
  EXPECT_TRUE(c.reads.empty()) << "no cut source: the traced outline only";
  ASSERT_EQ(job.paths.size(), 3u);
  EXPECT_EQ(job.pieces, (std::vector<uint64_t>{0, 1, 2}));
  EXPECT_EQ(job.closed, (std::vector<bool>{true, true, true}));
  for (size_t k = 0; k < 3; ++k) {
    const double x = 10 + 30.0 * k;
    // The inked part sits at 5 to 15 by 2 to 8 in the item; the placement adds x and 10, so the
    // first ring starts at (15, 12).
    EXPECT_EQ(job.paths[k], (Polyline{{x + 5, 12}, {x + 15, 12}, {x + 15, 18}, {x + 5, 18}}));
  }
  // 70 + 20, the last placement plus the item's width.
  EXPECT_EQ(job.width_mm, 90);  // no marks: the right edge of the rightmost piece
}

// Copies on one spot are cut once, whatever their number; a copy turned or moved is cut.
TEST(CutJobMarked, CopiesOnOneSpotAreCutOnce) {
  // The thousand copies collapse to placement 0. The turned copy keeps index 1000 and the moved
  // one 1001, because pieces holds placement indexes and not a running count of paths.
  Counting c;
  std::vector<layout::Placement> placements(1000, at(0, 10, 10));
  placements.push_back(at(0, 10, 10, 1));
  placements.push_back(at(0, 10.5, 10));
  const layout::Layout l = sheet({item("star", 20, 10)}, placements);
  const CutJob job = cut_job_marked(l, no_marks(placements.size()), 300, 150, c.sources());
  EXPECT_EQ(job.paths.size(), 3u);
  EXPECT_EQ(job.pieces, (std::vector<uint64_t>{0, 1000, 1001}));
}

// One item for each cut source plus one without. "both" is placed twice, so its single read and
// single load also show that the lines are kept between placements.
TEST(CutJobMarked, CutSources) {
  Counting c;
  const layout::Layout l =
      sheet({item("plain", 20, 10), item("traced", 20, 10, CutSource::Traced), item("drawn", 20, 10, CutSource::Contour),
             item("both", 20, 10, CutSource::Both)},
            {at(0, 0, 0), at(1, 0, 20), at(2, 0, 40), at(3, 0, 60), at(3, 30, 60)});
  const CutJob job = cut_job_marked(l, no_marks(5), 300, 150, c.sources());
  EXPECT_EQ(c.reads, (std::map<std::string, int>{{"drawn", 1}, {"both", 1}}));
  EXPECT_EQ(c.loads, (std::map<std::string, int>{{"plain", 1}, {"traced", 1}, {"both", 1}}));
  // Contour lines first, traced rings after them, for every placement of "both".
  EXPECT_EQ(job.pieces, (std::vector<uint64_t>{0, 1, 2, 3, 3, 4, 4}));
  // Open contour lines give false and traced rings true, so this list also fixes the order of the
  // two within "both".
  EXPECT_EQ(job.closed, (std::vector<bool>{true, true, false, false, true, false, true}));
  EXPECT_EQ(job.paths[2], (Polyline{{0, 40}, {20, 40}}));
  EXPECT_EQ(job.paths[5], (Polyline{{30, 60}, {50, 60}}));
  // The second "both" stands at (30, 60), and its ring begins at the ink's corner, 5 across and 2
  // down.
  EXPECT_EQ(job.paths[6].front(), (Point{35, 62}));
}

// The contour line is directed, so its two end points show both where the item landed and which
// way it was turned.
TEST(CutJobMarked, RotationsTurnTheItemClockwise) {
  Counting c;
  // A 20 × 10 item: its top edge runs from its top-left corner to its top-right corner.
  const layout::Layout l = sheet({item("tag", 20, 10, CutSource::Contour)},
                                 {at(0, 100, 50, 0), at(0, 100, 50, 1), at(0, 100, 50, 2), at(0, 100, 50, 3)});
  const CutJob job = cut_job_marked(l, no_marks(4), 300, 150, c.sources());
  ASSERT_EQ(job.paths.size(), 4u);
  EXPECT_EQ(job.paths[0], (Polyline{{100, 50}, {120, 50}}));
  // 90: 10 across, 20 along; the top-left corner lands on the top-right of the placed box.
  EXPECT_EQ(job.paths[1], (Polyline{{110, 50}, {110, 70}}));
  // Half a turn takes (0, 0) to (1, 1), the far corner of the 20 × 10 box: 100 + 20 and 50 + 10.
  EXPECT_EQ(job.paths[2], (Polyline{{120, 60}, {100, 60}}));
  // Three quarter turns take (0, 0) to (0, 1). The box is 10 across and 20 along, so the line
  // starts at 50 + 20 and runs up the left edge.
  EXPECT_EQ(job.paths[3], (Polyline{{100, 70}, {100, 50}}));
}

// A point lands at the placement's corner plus its fraction of the placed size, exactly:
// 93.86 + 9.48 - 93.86 is 9.480000000000004, which would move it by an ulp.
TEST(CutJobMarked, PointsScaleByThePlacedSizeItself) {
  const struct {
    double w, h;
    double x, y;
    unsigned quarters;
    Point point;  // in the item
    Point placed;
  } cases[] = {
      {9.48, 5, 93.86, 10, 0, {0.7 * 9.48, 0}, {100.496, 10}},
      {171.43, 20, 870.01, 0, 0, {0.25 * 171.43, 0}, {912.8675, 0}},
      // Turned: the item's width runs along the feed.
      {171.43, 20, 100, 870.01, 1, {0.25 * 171.43, 0}, {120, 912.8675}},
  };
  for (const auto& c : cases) {
    LineSources s;
    // A single point is enough as a line here: points are mapped one by one.
    s.contour = [&](const layout::JobItem&, double, double) { return ContourLines{{{c.point}, false}}; };
    // Throws if it is called, so the test would also fail if a contour item loaded its artwork.
    s.artwork = [](const layout::JobItem&, bool, double) -> input::Artwork { throw vask_base::Error("not traced"); };
    const layout::Layout l = sheet({item("tag", c.w, c.h, CutSource::Contour)}, {at(0, c.x, c.y, c.quarters)});
    const CutJob job = cut_job_marked(l, no_marks(1), 300, 150, s);
    ASSERT_EQ(job.paths.size(), 1u);
    // Compared without a tolerance on purpose: an error of one ulp is what this test is there to
    // catch.
    EXPECT_EQ(job.paths[0], (Polyline{c.placed})) << c.w << " at " << c.x << ", " << c.y << " turned " << c.quarters;
  }
}

TEST(CutJobMarked, GrownOutlinePointsMapPastTheBox) {
  Counting c;
  layout::Layout l = sheet({item("fill", 20, 10)}, {at(0, 100, 50, 1)});
  l.marks.cut_offset_mm = 1;
  // An opaque page: the item's rectangle grown by 1 mm, turned 90 degrees.
  LineSources s = c.sources();
  // Replaces the counting loader. 2 × 2 pixels of 4 bytes make the 16 bytes, all 255, so the whole
  // page is opaque and its outline is the item's rectangle.
  s.artwork = [](const layout::JobItem&, bool, double) {
    input::Artwork a;
    a.width = a.height = 2;
    a.pixels.assign(16, 255);
    return a;
  };
  const CutJob job = cut_job_marked(l, no_marks(1), 300, 150, s);
  // The grown ring starts at (-1, -1) in the item, the fractions (-0.05, -0.1). One turn makes
  // them (1.1, -0.05), and on a box 10 across and 20 along that is 100 + 11 and 50 - 1.
  EXPECT_EQ(job.paths[0], (Polyline{{111, 49}, {111, 71}, {99, 71}, {99, 49}}));
}

TEST(CutJobMarked, Errors) {
  Counting c;
  // Matched by item id, so each item below with one of these ids gets an empty contour list.
  c.without_contour = {"drawn", "filed"};
  layout::JobItem filed = item("filed", 20, 10, CutSource::Both);
  // The source is still set to /art/filed.svg; the message must name the cut file instead. The
  // item is cut on "both", which shows that its traced outline does not make up for the missing
  // lines.
  filed.cut_file = "/art/filed-cut.dxf";
  layout::JobItem unreadable_name = item("drawn", 20, 10, CutSource::Contour);
  // The byte FF cannot occur in UTF-8. The expected text has the three bytes of the replacement
  // character U+FFFD in its place.
  unreadable_name.source = "/art/\xFF.svg";
  struct Case {
    const char* what;
    layout::Layout layout;
    std::string expected;
  };
  const Case cases[] = {
      {"contour without lines", sheet({item("drawn", 20, 10, CutSource::Contour)}, {at(0, 0, 0)}),
       "error: drawn cuts on its file's CutContour lines, and /art/drawn.svg has none: choose its traced outline "
       "instead"},
      {"names the cut file", sheet({filed}, {at(0, 0, 0)}),
       "error: filed cuts on its file's CutContour lines, and /art/filed-cut.dxf has none: choose its traced outline "
       "instead"},
      {"first failing item ends it", sheet({item("ok", 20, 10), item("drawn", 20, 10, CutSource::Contour)}, {at(0, 0, 0), at(1, 0, 20)}),
       "error: drawn cuts on its file's CutContour lines, and /art/drawn.svg has none: choose its traced outline "
       "instead"},
      {"missing item", sheet({item("ok", 20, 10)}, {at(3, 0, 0)}), "error: placement refers to missing item 3"},
      // The log and the desktop's notices take UTF-8 only.
      {"a file name that isn't UTF-8", sheet({unreadable_name}, {at(0, 0, 0)}),
       "error: drawn cuts on its file's CutContour lines, and /art/\xEF\xBF\xBD.svg has none: choose its traced "
       "outline instead"},
  };
  for (const Case& k : cases) {
    // no_marks is sized from the case's own placements, so page_of covers each of them.
    EXPECT_EQ(outcome([&] { (void)cut_job_marked(k.layout, no_marks(k.layout.placements.size()), 300, 150, c.sources()); }),
              k.expected)
        << k.what;
  }
  LineSources broken = c.sources();
  // An error from the loader must come through cut_job_marked unchanged. It is built from two
  // parts, which display joins with a colon.
  broken.artwork = [](const layout::JobItem&, bool, double) -> input::Artwork {
    throw vask_base::Error(std::vector<std::string>{"reading /art/ok.svg", "No such file or directory (os error 2)"});
  };
  EXPECT_EQ(outcome([&] { (void)cut_job_marked(sheet({item("ok", 20, 10)}, {at(0, 0, 0)}), no_marks(1), 300, 150, broken); }),
            "error: reading /art/ok.svg: No such file or directory (os error 2)");
}

TEST(CutJobMarked, WidthIsTheRightmostMarkWhenThereAreMarks) {
  Counting c;
  const layout::Layout l = sheet({item("wide", 20, 10, CutSource::Contour)}, {at(0, 20, 30), at(0, 250, 30)});
  marking::Marking m = no_marks(2);
  // The right mark ends at 200 + 5 = 205 while the second piece reaches 250 + 20 = 270. The same
  // layout gives 205 with the marks and 270 without them.
  m.marks = {{{0, 10}, 5, plan::MarkShape::Square}, {{200, 10}, 5, plan::MarkShape::Square}};
  EXPECT_EQ(cut_job_marked(l, m, 300, 150, c.sources()).width_mm, 205);
  EXPECT_EQ(cut_job_marked(l, no_marks(2), 300, 150, c.sources()).width_mm, 270);
  // Nothing placed and no marks leaves the width at its starting value.
  EXPECT_EQ(cut_job_marked(sheet({}, {}), no_marks(0), 300, 150, c.sources()).width_mm, 0);
}

// [SECTION] The plan of a job

CutJob job_of(marking::Marking m, std::vector<Polyline> paths, std::vector<uint64_t> pieces, double width) {
  CutJob j;
  j.marking = std::move(m);
  j.paths = std::move(paths);
  // Counted from j.paths, because the parameter has been moved from by now.
  j.closed.assign(j.paths.size(), true);
  j.pieces = std::move(pieces);
  j.width_mm = width;
  return j;
}

// A sheet 300 wide, mirrored: a box at x of a given size moves to 300 - x - size, a bare point to
// 300 - x. The y values stay as they were.
TEST(PlanFromJob, MirroredSheet) {
  marking::Marking m;
  m.mirrored = true;
  m.system = plan::MarkSystem::PointsQr;
  m.marks = {{{10, 20}, 5, plan::MarkShape::Circle}, {{250, 20}, 5, plan::MarkShape::Circle}};
  marking::MarkedPage page;
  page.mark_one = 0;
  page.code_text = "ABC12";
  page.code = marking::CodeMark{0, "ABC12", {20, 16.5}, 12, true};
  page.along = {4, 200};
  m.pages = {page};
  m.page_of = {0};
  const plan::CutPlan p = plan::CutPlan::from_job(job_of(m, {{{10, 40}, {30, 60}}}, {0}, 300), plan::PlanSource::job("order 17"), 400);
  // 300 - 10 - 5 = 285, and for the other mark 300 - 250 - 5 = 45. The marks keep their order in
  // the list, so the first is now the right one and mark_one still points at it.
  EXPECT_EQ(p.marks.marks[0].at_mm, (Point{285, 20}));
  EXPECT_EQ(p.marks.marks[1].at_mm, (Point{45, 20}));
  EXPECT_EQ(p.ops[0].path, (Polyline{{290, 40}, {270, 60}}));
  // The centre of mark one: 10 + 2.5 from the left, mirrored to 300 - 12.5; along the feed 20 +
  // 2.5.
  EXPECT_EQ(p.pages[0].origin_mm, (Point{287.5, 22.5}));
  ASSERT_EQ(p.marks.codes.size(), 1u);
  // The code is 12 wide, so 300 - 20 - 12 = 268. Its flag went in as true and comes out false.
  EXPECT_EQ(p.marks.codes[0], (marking::CodeMark{0, "ABC12", {268, 16.5}, 12, false}));
  EXPECT_EQ(p.pages[0].code, "ABC12");
  EXPECT_EQ(p.pages[0].along_mm, (std::pair<double, double>{0, 400}));  // not paged: the whole sheet
  EXPECT_EQ(p.sheet_mm, (std::pair<double, double>{300, 400}));
  EXPECT_EQ(p.source, plan::PlanSource::job("order 17"));
  EXPECT_EQ(p.marks.system, plan::MarkSystem::PointsQr);
  EXPECT_FALSE(p.marks.paged);
  EXPECT_TRUE(p.notes.empty());

  // Unmirrored, nothing moves and the code keeps its flag.
  m.mirrored = false;
  m.pages[0].code->mirrored = false;
  // The job takes a copy of m, so the changes made just above are what this second plan sees.
  const plan::CutPlan q = plan::CutPlan::from_job(job_of(m, {{{10, 40}}}, {0}, 300), plan::PlanSource::made(), 400);
  EXPECT_EQ(q.marks.marks[0].at_mm, (Point{10, 20}));
  EXPECT_EQ(q.ops[0].path, (Polyline{{10, 40}}));
  EXPECT_EQ(q.pages[0].origin_mm, (Point{12.5, 22.5}));
  EXPECT_EQ(q.marks.codes[0].at_mm, (Point{20, 16.5}));
  EXPECT_FALSE(q.marks.codes[0].mirrored);
}

TEST(PlanFromJob, PagesAndBuckets) {
  marking::Marking m;
  m.per_page = true;
  m.system = plan::MarkSystem::PointsQr;
  m.marks = {{{0, 0}, 4, plan::MarkShape::Square}, {{0, 200}, 4, plan::MarkShape::Square}};
  marking::MarkedPage first, second;
  first.mark_one = 0;
  first.along = {-10, 150};
  first.code_text = "J-1";
  second.mark_one = 1;
  second.along = {190, 360};
  second.code_text = "J-2";
  m.pages = {first, second};
  // Pieces 0 and 2 on page 2, piece 1 on page 1, piece 3 on no page, piece 4 beyond the list.
  m.page_of = {1, 0, 1, marking::kNoPage};
  const plan::CutPlan p = plan::CutPlan::from_job(
      job_of(m, {{{1, 1}}, {{2, 2}}, {{3, 3}}, {{4, 4}}, {{5, 5}}, {{6, 6}}}, {0, 1, 2, 3, 4, 0}, 100),
      plan::PlanSource::job("J"), 400);
  ASSERT_EQ(p.pages.size(), 2u);
  std::vector<uint64_t> order;
  for (const plan::CutOp& op : p.ops) {
    order.push_back(*op.piece);
    EXPECT_EQ(op.pass, plan::Pass::Kiss);
  }
  // Page 1 takes piece 1 and piece 4, which falls back to the first page. Page 2 takes 0, 2, 3 and
  // the second path of piece 0; piece 3 is on no page and ends up on the last. Within a page the
  // job's order is kept, so piece 0 appears twice, apart.
  EXPECT_EQ(order, (std::vector<uint64_t>{1, 4, 0, 2, 3, 0}));
  // The end is exclusive, so page 2 begins at the number where page 1 stops.
  EXPECT_EQ(p.pages[0].ops, (plan::OpRange{0, 2}));
  EXPECT_EQ(p.pages[1].ops, (plan::OpRange{2, 6}));
  EXPECT_EQ(p.pages[0].along_mm, (std::pair<double, double>{-10, 150}));
  EXPECT_EQ(p.pages[1].along_mm, (std::pair<double, double>{190, 360}));
  // Page 2 measures from its own mark one at (0, 200), size 4: the centre is 2 further both ways.
  EXPECT_EQ(p.pages[1].origin_mm, (Point{2, 202}));
  EXPECT_EQ(p.pages[1].code, "J-2");
  EXPECT_TRUE(p.marks.paged);
  EXPECT_EQ(outcome([&] { p.validate(); }), "ok");
}

TEST(PlanFromJob, MarkingWithoutPagesGivesOneWholePage) {
  marking::Marking m;
  const plan::CutPlan p =
      plan::CutPlan::from_job(job_of(m, {{{1, 1}}, {{2, 2}}}, {0, 1}, 50), plan::PlanSource::made(), 420);
  ASSERT_EQ(p.pages.size(), 1u);
  // No code, the full sheet length, an origin left at zero, and both ops in the one page, although
  // page_of is empty.
  EXPECT_EQ(p.pages[0], (plan::Page{std::nullopt, {0, 420}, {0, 0}, {0, 2}}));
  EXPECT_EQ(outcome([&] { p.validate(); }), "ok");
}

TEST(PlanFromJob, FromALaidOutSheet) {
  // The whole road: marks laid out for four points and a code, lines traced and placed, the
  // plan made, written and read back.
  Counting c;
  layout::Layout l = sheet({item("star", 20, 10)}, {at(0, 30, 30), at(0, 60, 30, 1)});
  registration::Registration::PointsQr reg;
  reg.mark = {registration::MarkShape::Circle, 5, 10};
  reg.code.size_mm = 12;
  reg.code.gap_mm = 3;
  marking::Marking m = registration::lay_out(reg, l, marking::PageWindow{}, true, "ABC12");
  // The marks are laid out before this call, since the job's width is read from them and the
  // marking is moved into the job.
  const CutJob job = cut_job_marked(l, std::move(m), 300, 150, c.sources());
  const plan::CutPlan p = plan::CutPlan::from_job(job, plan::PlanSource::job(l.name), l.sheet_length_mm);
  EXPECT_EQ(outcome([&] { p.validate(); }), "ok");
  // The turned item at 60 is 10 across, so the pieces end at 70. The mark's centre lies 10 past
  // that, and half its size of 5 makes 82.5.
  EXPECT_EQ(p.sheet_mm.first, 60 + 10 + 10 + 2.5);  // the right edge of the rightmost mark
  EXPECT_EQ(p.ops.size(), 2u);
  EXPECT_EQ(p.pages[0].code, "ABC12");
  EXPECT_EQ(p.marks.codes.size(), 1u);
  // Equality over the whole plan: a field lost or rounded on its way through JSON would show here.
  EXPECT_EQ(plan::CutPlan::from_json(p.to_json()), p);
}

}  // namespace
}  // namespace corvel_core::cutter::job
