/*
 * Checks the exact bytes that encode_page writes for small hand-made plans, and the helpers
 * beneath it: rounding to device units, number text and the choice of a DM/PL step. Builders make
 * a cutter, an op and a one-page plan, and encoded turns either the output or a refusal into one
 * string, so that tables of cases compare both with plain equality. Most expected strings are
 * spelled out in full, so a change to command order, separators or rounding shows up here.
 */
#include "core/cutter/dialect/dialect.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace corvel_core::cutter::dialect {
namespace {

using caps::Axes;
using caps::CutterCaps;
using caps::FilmAxis;
using caps::PassSettings;
using plan::CutOp;
using plan::CutPlan;
using plan::Pass;
using plan::Point;

// Device x follows the plan's x and device y its y, so expected coordinates read in plan order. A
// default Axes{} swaps them.
const Axes kAcrossAlong{FilmAxis::AcrossWidth, FilmAxis::AlongFeed};

// The single Kiss entry, pen 1 at speed 30 and force 120, is where "SP1;VS30;FS120;" and its
// counterparts in the expected strings come from.
CutterCaps cutter(DialectKind kind, double units, Park park = Park::Origin, Axes axes = kAcrossAlong) {
  CutterCaps c;
  c.id = "test-cutter";
  c.dialect = {kind, park};
  c.units_per_mm = units;
  c.axes = axes;
  c.transports = {transport::TransportKind::FileOut};
  c.passes = {{Pass::Kiss, 1, 30.0, 120.0}};
  return c;
}

CutOp op(std::vector<Point> path, bool closed, Pass pass = Pass::Kiss) { return CutOp{std::move(path), closed, pass, {}}; }

// The path does not repeat its first point. The closed flag makes the encoder add the line back to
// 0,0 that ends each expected square.
CutOp square() { return op({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true); }

CutPlan page_of(std::vector<CutOp> ops, Point origin = {}) {
  return CutPlan::single_page({}, std::move(ops), plan::PlanSource::made(), 100, 100, origin);
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Turns a refusal into "error: " and its message. An exception not derived from vask_base::Error
// passes through and fails the test. The page index counts from 0.
std::string encoded(const CutPlan& plan, const CutterCaps& caps, size_t page = 0) {
  try {
    return text(encode_page(plan, page, caps));
  } catch (const vask_base::Error& e) {
    return "error: " + e.display();
  }
}

TEST(DialectTest, SquareInEveryLanguage) {
  // Joined on as a separate string because a hex escape takes in every hex digit after it: in
  // "\x03FX120" the F would become part of the escape.
  const std::string etx(1, '\x03');
  CutterCaps no_settings = cutter(DialectKind::Hpgl, 40);
  // Without a speed or force the encoder leaves those commands out altogether rather than writing
  // a zero.
  no_settings.passes = {{Pass::Kiss, 1, std::nullopt, std::nullopt}};
  struct Case {
    const char* what;
    CutterCaps caps;
    std::string expected;
  };
  // The 10 mm side becomes 400 at 40 units per mm and 200 at 20. With both axes reversed and
  // swapped, the corner (10,0) becomes device (0,-400) and (0,10) becomes (-400,0).
  const Case cases[] = {
      {"HP-GL", cutter(DialectKind::Hpgl, 40), "IN;SP1;VS30;FS120;PU0,0;PD400,0,400,400,0,400,0,0;PU0,0;SP0;\n"},
      {"CAMM-GL", cutter(DialectKind::CammGl, 40), "IN;PA;SP1;VS30;FS120;PU0,0;PD400,0,400,400,0,400,0,0;PU0,0;SP0;\n"},
      {"GP-GL", cutter(DialectKind::Gpgl, 20),
       "H" + etx + "J1" + etx + "!30" + etx + "FX120" + etx + "M0,0" + etx + "D200,0,200,200,0,200,0,0" + etx + "M0,0" + etx},
      {"DM/PL", cutter(DialectKind::Dmpl, 40), ";:H A L0 ECM P1 V30 BP120 U0,0 D400,0,400,400,0,400,0,0 U0,0\n"},
      {"default axes: device x is the plan's y", cutter(DialectKind::Hpgl, 40, Park::Origin, Axes{}),
       "IN;SP1;VS30;FS120;PU0,0;PD0,400,400,400,400,0,0,0;PU0,0;SP0;\n"},
      {"no speed or force", no_settings, "IN;SP1;PU0,0;PD400,0,400,400,0,400,0,0;PU0,0;SP0;\n"},
      {"reversed axes", cutter(DialectKind::Hpgl, 40, Park::Origin, {FilmAxis::AlongFeedReversed, FilmAxis::AcrossWidthReversed}),
       "IN;SP1;VS30;FS120;PU0,0;PD0,-400,-400,-400,-400,0,0,0;PU0,0;SP0;\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(encoded(page_of({square()}), c.caps), c.expected) << c.what;

  // Coordinates are relative to the page's origin.
  EXPECT_EQ(encoded(page_of({op({{15, 5}, {25, 5}}, false)}, {5, 5}), cutter(DialectKind::Hpgl, 40)),
            "IN;SP1;VS30;FS120;PU400,0;PD800,0;PU0,0;SP0;\n");
}

TEST(DialectTest, PagesAndOpsAtTheEdges) {
  CutterCaps hpgl = cutter(DialectKind::Hpgl, 40);
  // Order matters: Kiss comes first, so it is the entry used when a page has no points or an op's
  // pass is not listed. Its missing speed and force make SP1 stand alone, while Draw shows as
  // "SP2;VS12.5;FS80;".
  hpgl.passes = {{Pass::Kiss, 1, std::nullopt, std::nullopt}, {Pass::Draw, 2, 12.5, 80.0}};
  struct Case {
    const char* what;
    std::vector<CutOp> ops;
    const char* expected;
  };
  // A page without points still selects a tool and parks. A tool is selected again when the op's
  // pass changes, not when the pen number does: Weed falls back to the Kiss entry, yet SP1 is
  // written a second time. A closed single point gets a line to itself, PD40,40, where an open one
  // gets just the move.
  const Case cases[] = {
      {"no ops", {}, "IN;SP1;PU0,0;SP0;\n"},
      {"only ops without points: the first entry's tool", {op({}, true, Pass::Draw)}, "IN;SP1;PU0,0;SP0;\n"},
      {"one point, open", {op({{1, 1}}, false)}, "IN;SP1;PU40,40;PU0,0;SP0;\n"},
      {"one point, closed", {op({{1, 1}}, true)}, "IN;SP1;PU40,40;PD40,40;PU0,0;SP0;\n"},
      {"the first op with points gives the first tool",
       {op({}, false, Pass::Kiss), op({{1, 0}, {2, 0}}, false, Pass::Draw)},
       "IN;SP2;VS12.5;FS80;PU40,0;PD80,0;PU0,0;SP0;\n"},
      {"kiss, draw, kiss select the tool three times; one pass runs on",
       {op({{0, 0}, {1, 0}}, false), op({{0, 1}, {1, 1}}, false), op({{0, 2}, {1, 2}}, false, Pass::Draw),
        op({{0, 3}, {1, 3}}, false)},
       "IN;SP1;PU0,0;PD40,0;PU0,40;PD40,40;SP2;VS12.5;FS80;PU0,80;PD40,80;SP1;PU0,120;PD40,120;PU0,0;SP0;\n"},
      {"a pass the cutter lacks takes the first entry, selected anew",
       {op({{0, 0}, {1, 0}}, false), op({{0, 1}, {1, 1}}, false, Pass::Weed)},
       "IN;SP1;PU0,0;PD40,0;SP1;PU0,40;PD40,40;PU0,0;SP0;\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(encoded(page_of(c.ops), hpgl), c.expected) << c.what;
}

// GP-GL and DM/PL have to name the last position in their final move, 400,0 for this stroke,
// whereas HP-GL writes a bare PU.
TEST(DialectTest, ParkInPlace) {
  const std::string etx(1, '\x03');
  const CutPlan stroke = page_of({op({{0, 0}, {10, 0}}, false)});
  EXPECT_EQ(encoded(stroke, cutter(DialectKind::Gpgl, 40, Park::InPlace)),
            "H" + etx + "J1" + etx + "!30" + etx + "FX120" + etx + "M0,0" + etx + "D400,0" + etx + "M400,0" + etx);
  EXPECT_EQ(encoded(stroke, cutter(DialectKind::Hpgl, 40, Park::InPlace)), "IN;SP1;VS30;FS120;PU0,0;PD400,0;PU;SP0;\n");
  EXPECT_EQ(encoded(stroke, cutter(DialectKind::Dmpl, 40, Park::InPlace)),
            ";:H A L0 ECM P1 V30 BP120 U0,0 D400,0 U400,0\n");
  // A lone move is the last position too.
  EXPECT_EQ(encoded(page_of({op({{2, 3}}, false)}), cutter(DialectKind::Dmpl, 10, Park::InPlace)),
            ";:H A L0 ECN P1 V30 BP120 U20,30 U20,30\n");

  // Every page begins afresh: the second page parks in place without having moved.
  CutPlan two = page_of({op({{0, 0}, {10, 0}}, false)});
  two.pages.push_back(two.pages[0]);
  // Ops are given as first and past-the-last, so {1, 1} is an empty range after the plan's one op.
  // Page 2 therefore has nothing to draw, and its final move shows the position an encoder starts
  // from, 0,0.
  two.pages[1].ops = {1, 1};
  EXPECT_EQ(encoded(two, cutter(DialectKind::Gpgl, 40, Park::InPlace), 1),
            "H" + etx + "J1" + etx + "!30" + etx + "FX120" + etx + "M0,0" + etx);
  EXPECT_EQ(encoded(two, cutter(DialectKind::Dmpl, 40, Park::InPlace), 1), ";:H A L0 ECM P1 V30 BP120 U0,0\n");
}

TEST(DialectTest, DeviceCoordinatesRoundHalfAwayAndSaturate) {
  const double big = 1e300, nan = std::numeric_limits<double>::quiet_NaN();
  constexpr int64_t max = std::numeric_limits<int64_t>::max(), min = std::numeric_limits<int64_t>::min();
  struct Case {
    Point p;
    DevicePoint expected;
  };
  // At 1 unit per mm and no origin the values reach the rounding unscaled. Halves go away from
  // zero, so 2.5 gives 3 and -2.5 gives -3. Values beyond int64_t stop at its limits, 9.3e18 being
  // just above the maximum of about 9.22e18, and NaN becomes 0.
  const Case cases[] = {
      {{2.5, -2.5}, {3, -3}},    {{-0.4, 0.4}, {0, 0}},  {{0.5, -0.5}, {1, -1}},  {{1.49, -1.51}, {1, -2}},
      {{big, -big}, {max, min}}, {{nan, 9.3e18}, {0, max}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(device_point(c.p, {}, 1, kAcrossAlong), c.expected) << c.p.x << " " << c.p.y;

  // Each device axis is taken from the film axis it lies on, also when both name one axis.
  const Point p{1, 2}, origin{0.5, 0.25};
  struct AxisCase {
    Axes axes;
    DevicePoint expected;
  };
  // The origin is subtracted before scaling: (1 - 0.5) * 40 is 20 across the width and (2 - 0.25)
  // * 40 is 70 along the feed. A reversed axis negates that result.
  const AxisCase axes[] = {
      {{FilmAxis::AcrossWidth, FilmAxis::AlongFeed}, {20, 70}},
      {{FilmAxis::AlongFeed, FilmAxis::AcrossWidth}, {70, 20}},
      {{FilmAxis::AcrossWidthReversed, FilmAxis::AlongFeedReversed}, {-20, -70}},
      {{FilmAxis::AlongFeedReversed, FilmAxis::AcrossWidthReversed}, {-70, -20}},
      {{FilmAxis::AlongFeed, FilmAxis::AlongFeedReversed}, {70, -70}},
  };
  for (const auto& c : axes) EXPECT_EQ(device_point(p, origin, 40, c.axes), c.expected);
}

TEST(DialectTest, SettingText) {
  struct Case {
    double value;
    const char* expected;
  };
  // At most three decimals, with trailing zeros and a bare point dropped: 0.1234 gives 0.123 and
  // 99.9996 rounds up to 100. Negative zero loses its sign, and large values are written out in
  // digits, without an exponent.
  const Case cases[] = {
      {30, "30"},         {-0.0, "0"},      {-3, "-3"},         {2.5, "2.5"},
      {0.1234, "0.123"},  {1.0004, "1"},    {0.0004, "0"},      {12.5, "12.5"},
      {0.0005, "0.001"},  {99.9996, "100"}, {120.25, "120.25"}, {1e15, "1000000000000000"},
      {1e20, "100000000000000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(setting(c.value), c.expected) << c.value;
}

TEST(DialectTest, DmplStepsAndRefusals) {
  struct Case {
    double units;
    const char* expected;
  };
  // The match is relative, to one part in a million. The exact step 1000 / 25.4 is 39.370079
  // rounded, so 39.3701 is about 0.5 millionths off and passes, while 39.37 is 2 millionths off
  // and is refused. The same holds for 7.87402 and 7.874.
  const Case cases[] = {
      {40, ";:H A L0 ECM "},
      {10, ";:H A L0 ECN "},
      {39.3700787, ";:H A L0 EC1 "},
      {39.3701, ";:H A L0 EC1 "},
      {1000 / 25.4, ";:H A L0 EC1 "},
      {7.87402, ";:H A L0 EC5 "},
      {39.37, "error: DM/PL has no coordinate step for 39.37 units per mm (it has 39.37, 7.874, 10 and 40)"},
      {7.874, "error: DM/PL has no coordinate step for 7.874 units per mm (it has 39.37, 7.874, 10 and 40)"},
      {25, "error: DM/PL has no coordinate step for 25 units per mm (it has 39.37, 7.874, 10 and 40)"},
      {12.5, "error: DM/PL has no coordinate step for 12.5 units per mm (it has 39.37, 7.874, 10 and 40)"},
  };
  for (const auto& c : cases) {
    // Only the start is compared, as an accepted scale goes on with the pass and the park move,
    // which do not matter here.
    const std::string out = encoded(page_of({}), cutter(DialectKind::Dmpl, c.units));
    EXPECT_EQ(out.substr(0, std::string(c.expected).size()), c.expected) << c.units;
  }
  try {
    (void)DialectSpec{DialectKind::Dmpl, Park::Origin}.encoder(25);
    // Reached only if the encoder accepts 25 units per mm. The catch below takes the specific type
    // to check the kind, which the text from encoded cannot show.
    FAIL();
  } catch (const DialectError& e) {
    EXPECT_EQ(e.kind(), DialectError::Kind::NoStep);
  }
  // The other languages take any scale.
  const DialectSpec gpgl{DialectKind::Gpgl, Park::Origin};
  EXPECT_NO_THROW((void)gpgl.encoder(25));
}

TEST(DialectTest, LabelsExtensionsAndMissingPasses) {
  EXPECT_EQ(label(DialectKind::CammGl), "CAMM-GL");
  EXPECT_EQ(extension(DialectKind::CammGl), "plt");
  EXPECT_EQ(extension(DialectKind::Gpgl), "gpgl");
  EXPECT_EQ(extension(DialectKind::Dmpl), "dmpl");
  EXPECT_EQ(label(DialectKind::Dmpl), "DM/PL");

  CutterCaps none = cutter(DialectKind::Hpgl, 40);
  // With the list empty there is no first entry to fall back on, so the page is refused with the
  // cutter's id in the message.
  none.passes.clear();
  EXPECT_EQ(encoded(page_of({square()}), none), "error: cutter test-cutter has no passes");

  // A plan that skipped its checks is refused rather than read past its ops.
  CutPlan bad = page_of({square()});
  // The range runs one past the plan's single op. Messages number pages from 1, so index 0 is
  // reported as page 1 and index 1, below, as page 2.
  bad.pages[0].ops = {0, 2};
  EXPECT_EQ(encoded(bad, cutter(DialectKind::Hpgl, 40)), "error: page 1 covers ops 0 to 2 of 1");
  EXPECT_EQ(encoded(bad, cutter(DialectKind::Hpgl, 40), 1), "error: the plan has no page 2");
}

}  // namespace
}  // namespace corvel_core::cutter::dialect
