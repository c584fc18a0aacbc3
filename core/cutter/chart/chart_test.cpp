/*
 * Pins the chart's geometry, its SVG text and its sheet layout to literal numbers, so a change to
 * the drawing must be made here too. The line tests rely on the order in which chart_lines adds
 * its lines, and the SVG test maps that order to text line numbers. The layout tests vary
 * registration, the qr flag and the sheet width, and leave the width limit to validate(), since
 * chart_layout itself doesn't check it.
 */
#include "core/cutter/chart/chart.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace corvel_core::cutter::chart {
namespace {

using registration::MarkShape;
using registration::MarkSpec;
using registration::Registration;

// getline gives no extra empty entry after a final newline, so the SVG test checks the closing
// newline on the whole text separately.
std::vector<std::string> split_lines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(CutterChart, LinesAreTheFixedTwentyEight) {
  auto lines = chart_lines();
  ASSERT_EQ(lines.size(), 28u);
  std::vector<size_t> closed_sizes;
  for (const auto& l : lines)
    if (l.closed) closed_sizes.push_back(l.points.size());
    else EXPECT_EQ(l.points.size(), 2u);
  EXPECT_EQ(closed_sizes, (std::vector<size_t>{4, 144, 144, 144}));
  // Ruler ticks: long at multiples of 5, short otherwise, all from the base line upwards.
  for (int k = 0; k <= 20; ++k) {
    // Seven lines come before the ticks: the square, three circles, two strokes of the cross and
    // the base line.
    const auto& t = lines[7 + k];
    EXPECT_EQ(t.points[0], (std::pair<double, double>{10.0 + 10 * k, 205}));
    EXPECT_EQ(t.points[1].second, k % 5 == 0 ? 195 : 200) << k;
  }
  EXPECT_EQ(lines[3].points[0], (std::pair<double, double>{175, 125}));
}

TEST(CutterChart, SvgTextIsExact) {
  std::string svg = chart_svg();
  auto lines = split_lines(svg);
  // 63 text lines: 0 to 2 are the header, 3 to 30 the print lines, 31 and 32 the change of group,
  // 33 to 60 the cut lines, 61 and 62 the closing tags. Chart line i is therefore at 3 + i and
  // again at 33 + i.
  ASSERT_EQ(lines.size(), 2u + 1 + 28 + 1 + 1 + 28 + 1 + 1);
  EXPECT_EQ(lines[0],
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9in\" height=\"8.5in\" viewBox=\"0 0 228.6 215.9\">");
  EXPECT_EQ(lines[2], "<g id=\"print\" fill=\"none\" stroke=\"#000000\" stroke-width=\"0.3\">");
  EXPECT_EQ(lines[3], "    <polygon points=\"10.0000,10.0000 110.0000,10.0000 110.0000,110.0000 10.0000,110.0000\"/>");
  EXPECT_EQ(lines[31], "</g>");
  EXPECT_EQ(lines[32], "<g id=\"CutContour\" fill=\"none\" stroke=\"#ec008c\" stroke-width=\"0.25\">");
  for (int i = 0; i < 28; ++i) EXPECT_EQ(lines[3 + i], lines[33 + i]) << i;
  EXPECT_EQ(lines[61], "</g>");
  EXPECT_EQ(lines[62], "</svg>");
  ASSERT_TRUE(svg.ends_with("</svg>\n"));

  // The large circle: starts at its rightmost point; the 37th point is at 90 degrees.
  const std::string& big = lines[4];
  ASSERT_TRUE(big.starts_with("    <polygon points=\"210.0000,60.0000 ")) << big;
  std::istringstream pts(big.substr(big.find('"') + 1));
  std::vector<std::string> p;
  for (std::string w; pts >> w;) p.push_back(w);
  ASSERT_EQ(p.size(), 144u);
  // Index 36 is 36 * 2.5 = 90 degrees, and with y down that is the lowest point: 60 + 40 = 100.
  EXPECT_EQ(p[36], "170.0000,100.0000");
  EXPECT_EQ(p[72], "130.0000,60.0000");
  EXPECT_EQ(lines[7], "    <polyline points=\"40.0000,160.0000 80.0000,160.0000\"/>");
  EXPECT_EQ(lines[30], "    <polyline points=\"210.0000,205.0000 210.0000,195.0000\"/>");
  EXPECT_EQ(lines[29], "    <polyline points=\"200.0000,205.0000 200.0000,200.0000\"/>");
}

struct RoomCase {
  const char* name;
  Registration reg;
  double below;
  double above;
};

TEST(CutterChart, LayoutLeavesRoomForTheMarks) {
  Registration::PointsQr qr_big;
  qr_big.mark = MarkSpec{MarkShape::Circle, 4, 6};
  qr_big.code.size_mm = 12;
  Registration::PointsQr qr_small = qr_big;
  qr_small.code.size_mm = 2;
  // By hand: corner squares 5 + 2 = 7; Graphtec outset 4 + half of 3 = 5.5; Roland 1 + half of 2 =
  // 2. The small code reaches 6 + 1 = 7, less than its mark's 8, so the mark decides.
  const RoomCase cases[] = {
      {"none", Registration::None{}, 0, 0},
      {"corner squares", Registration::CornerSquares{5, 2}, 7, 7},
      {"points-qr, big code", qr_big, 8, 12},
      {"points-qr, small code", qr_small, 8, 8},
      {"graphtec with mark", Registration::GraphtecArms{MarkSpec{MarkShape::Square, 3, 4}}, 5.5, 5.5},
      {"graphtec without mark", Registration::GraphtecArms{}, 0, 0},
      {"summa without mark", Registration::SummaOposX{}, 0, 0},
      {"roland without mark", Registration::RolandCrop{}, 0, 0},
      {"roland with mark", Registration::RolandCrop{MarkSpec{MarkShape::Square, 2, 1}}, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto l = chart_layout("job", "/out/charts/cutter-chart.svg", c.reg, true, 300, 10, 15);
    EXPECT_DOUBLE_EQ(l.sheet_length_mm, 15 + (c.below + ((10 + c.above) + 215.9)));
    ASSERT_EQ(l.placements.size(), 1u);
    EXPECT_EQ(l.placements[0].x_mm, 20.0);
    EXPECT_DOUBLE_EQ(l.placements[0].y_mm, 10 + c.above);
  }
}

TEST(CutterChart, LayoutFields) {
  auto l = chart_layout("cutter-chart-x", "/o/charts/cutter-chart.svg", Registration::None{}, true, 250, 5, 7);
  EXPECT_EQ(l.name, "cutter-chart-x");
  EXPECT_EQ(l.sheet_width_mm, 250);
  EXPECT_EQ(l.sheet_length_mm, 7 + (0 + ((5 + 0) + 215.9)));
  ASSERT_EQ(l.items.size(), 1u);
  const auto& it = l.items[0];
  EXPECT_EQ(it.id, "cutter-chart");
  EXPECT_EQ(it.source, "/o/charts/cutter-chart.svg");
  EXPECT_EQ(it.width_mm, 228.6);
  EXPECT_EQ(it.height_mm, 215.9);
  EXPECT_EQ(it.copies, 1u);
  EXPECT_FALSE(it.allow_rotate);
  EXPECT_EQ(it.page, 0u);
  EXPECT_FALSE(it.crop);
  EXPECT_EQ(it.cut_source, layout::CutSource::Contour);
  EXPECT_FALSE(it.cut_file);
  EXPECT_EQ(l.placements[0].y_mm, 5);
  EXPECT_EQ(l.placements[0].rotation, layout::Rotation());
  EXPECT_TRUE(l.marks.cut);
  EXPECT_FALSE(l.marks.crop_marks);
  EXPECT_FALSE(l.marks.label);
  EXPECT_EQ(l.marks.label_height_mm, 0);
  EXPECT_FALSE(l.marks.qr_off);
  EXPECT_EQ(l.gap_mm, 3.0);
  EXPECT_EQ(l.margin_top_mm, 5);
  EXPECT_EQ(l.margin_bottom_mm, 7);
  EXPECT_FALSE(l.shape_nested);
  EXPECT_NO_THROW(l.validate());

  auto no_qr = chart_layout("cutter-chart-x", "/o/charts/cutter-chart.svg", Registration::None{}, false, 250, 5, 7);
  EXPECT_TRUE(no_qr.marks.qr_off);
  // With the flag put back, equality of the whole layouts shows that qr changes nothing else.
  no_qr.marks.qr_off = false;
  EXPECT_EQ(no_qr, l);
}

TEST(CutterChart, TooNarrowSheetFailsValidation) {
  auto l = chart_layout("j", "/o/c.svg", Registration::None{}, true, 240, 0, 0);
  try {
    l.validate();
    FAIL() << "validated";
  } catch (const vask_base::Error& e) {
    EXPECT_EQ(e.display(), "item cutter-chart reaches 248.6 mm, past the sheet width 240.0 mm");
  }
}

}  // namespace
}  // namespace corvel_core::cutter::chart
