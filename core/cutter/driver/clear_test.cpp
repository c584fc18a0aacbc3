// The cut of a nested sheet against what was printed with it: the marks, the QR codes, the
// label strip, the crop ticks and the sheet itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/cutter/config/config.hpp"
#include "core/cutter/driver/driver.hpp"
#include "core/cutter/job/job.hpp"
#include "core/cutter/plan/plan.hpp"
#include "core/cutter/registration/lay_out.hpp"
#include "core/marks/overlay.hpp"
#include "core/nest/auto_layout.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::cutter {
namespace {

namespace reg = registration;
using plan::Point;

template <class F>
std::string outcome(F&& f) {
  try {
    f();
    return "ok";
  } catch (const vask_base::Error& e) {
    return "error: " + e.display();
  }
}

// Three copies of an 80 x 50 mm artwork that fills its piece, as the sheets above nest it.
layout::JobItem three_pieces() {
  layout::JobItem art;
  art.id = "F";
  art.source = "/art/F.png";
  art.width_mm = 80;
  art.height_mm = 50;
  art.copies = 3;
  return art;
}

corvel_core::config::PrinterConfig printer() {
  corvel_core::config::PrinterConfig p;
  p.name = "test";
  p.roll.printable_width_mm = 300;
  p.roll.margin_top_mm = 4;
  p.roll.margin_bottom_mm = 6;
  p.roll.item_gap_mm = 3;
  return p;
}

config::CutterConfig cutter_with(reg::Registration r, double blade_mm = 0) {
  config::CutterConfig c = config::CutterConfig::generic(settings::CutSettings{});
  c.caps.registration = std::move(r);
  if (blade_mm > 0) c.caps.offset = caps::OffsetMode::host(blade_mm);
  return c;
}

// Four points with a QR code as tall as the marks stand out: the code's lower edge meets the
// pieces' edge line.
reg::Registration points_and_code() {
  reg::Registration::PointsQr p;
  p.mark = {reg::MarkShape::Circle, 5, 8};
  p.code.size_mm = 16;
  p.code.gap_mm = 4;
  return p;
}

// Artwork whose ink reaches every edge of its piece, as a trimmed file does: opaque all over
// (its cut is the piece's rectangle grown by the offset), or a cross with clear corners (traced).
input::Artwork filling(bool opaque) {
  input::Artwork a;
  a.width = 160;
  a.height = 100;
  a.pixels.assign(size_t{160} * 100 * 4, 0);
  for (uint32_t y = 0; y < 100; ++y)
    for (uint32_t x = 0; x < 160; ++x)
      if (opaque || (x >= 40 && x < 120) || (y >= 25 && y < 75)) a.pixels[(size_t{y} * 160 + x) * 4 + 3] = 255;
  return a;
}

struct Rect {
  double x0, y0, x1, y1;
  std::string what;
};

// Every point of every cut line, every 0.05 mm along it.
std::vector<Point> cut_points(const plan::CutPlan& plan) {
  std::vector<Point> out;
  for (const plan::CutOp& op : plan.ops) {
    const size_t n = op.path.size();
    for (size_t k = 0; k < n; ++k) {
      const Point a = op.path[k];
      if (k + 1 == n && !op.closed) {
        out.push_back(a);
        break;
      }
      const Point b = op.path[(k + 1) % n];
      const int steps = std::max(1, static_cast<int>(std::ceil(std::hypot(b.x - a.x, b.y - a.y) / 0.05)));
      for (int s = 0; s < steps; ++s) out.push_back({a.x + (b.x - a.x) * s / steps, a.y + (b.y - a.y) * s / steps});
    }
  }
  return out;
}

// What the cut must stay out of: every mark, every QR code, the label strip, and what lies off
// the sheet.
std::vector<std::string> crossings(const plan::CutPlan& plan, const layout::Layout& l) {
  std::vector<Rect> keep_out;
  for (const plan::Mark& m : plan.marks.marks)
    keep_out.push_back({m.at_mm.x, m.at_mm.y, m.at_mm.x + m.size_mm, m.at_mm.y + m.size_mm, "a mark"});
  for (const marking::CodeMark& c : plan.marks.codes)
    keep_out.push_back({c.at_mm.x, c.at_mm.y, c.at_mm.x + c.size_mm, c.at_mm.y + c.size_mm, "the QR code"});
  const double label = l.marks.label ? l.marks.label_height_mm : 0;
  std::vector<std::string> out;
  size_t inside = 0, off = 0;
  std::string first;
  for (const Point p : cut_points(plan)) {
    constexpr double kTol = 1e-6;
    if (p.x < -kTol || p.x > l.sheet_width_mm + kTol || p.y < label - kTol || p.y > l.sheet_length_mm + kTol) {
      if (off++ == 0) out.push_back(fmt::format("({:.2f}, {:.2f}) off the sheet or in the label", p.x, p.y));
      continue;
    }
    // Along a mark's edge is clear of it; anything past the edge is in it.
    for (const Rect& r : keep_out)
      if (p.x > r.x0 + kTol && p.x < r.x1 - kTol && p.y > r.y0 + kTol && p.y < r.y1 - kTol) {
        if (inside++ == 0) out.push_back(fmt::format("({:.2f}, {:.2f}) on {}", p.x, p.y, r.what));
        break;
      }
  }
  if (inside + off > 0) out.push_back(fmt::format("{} points on marks or codes, {} off the sheet", inside, off));
  return out;
}

TEST(CutClearOfTheMarks, NestedSheetsKeepTheCutOffEveryMarkCodeAndLabel) {
  struct System {
    const char* name;
    config::CutterConfig cutter;
  };
  const System systems[] = {
      {"no marks", cutter_with(reg::Registration::None{})},
      {"corner squares", cutter_with(reg::Registration::CornerSquares{5, 3})},
      {"points and a QR code", cutter_with(points_and_code())},
      {"corner squares, a 0.5 mm host blade", cutter_with(reg::Registration::CornerSquares{5, 3}, 0.5)},
      {"points and a QR code, a 0.5 mm host blade", cutter_with(points_and_code(), 0.5)},
  };
  for (const System& sys : systems)
    for (const double offset : {0.0, 2.0, 5.0})
      for (const bool opaque : {true, false}) {
        const std::string what = fmt::format("{}, offset {} mm, {}", sys.name, offset, opaque ? "opaque" : "traced");
        const layout::JobItem art = three_pieces();
        layout::Marks marks = layout::Marks::none();
        marks.cut = true;
        marks.cut_offset_mm = offset;
        marks.label = true;
        marks.label_height_mm = 6;
        const layout::Layout l = nest::auto_layout_for("F", {art}, printer(), sys.cutter, marks, true, false);
        const marking::Marking m =
            reg::lay_out(sys.cutter.caps.registration, l, {std::nullopt, 0, sys.cutter.caps.blade_outset_mm()}, false,
                         "ABC12");
        job::LineSources sources = driver::line_sources();
        sources.artwork = [&](const layout::JobItem&, bool, double) { return filling(opaque); };
        const job::CutJob cut = job::cut_job_marked(l, m, 300, 150, sources);
        const plan::CutPlan plan = plan::CutPlan::from_job(cut, plan::PlanSource::job("F"), l.sheet_length_mm);
        ASSERT_FALSE(plan.ops.empty()) << what;
        EXPECT_EQ(crossings(plan, l), std::vector<std::string>{}) << what;
        // The knife's path, after the cutter's filters (the blade's swings round the corners).
        const driver::GenericCutter driver = driver::file_cutter(sys.cutter, transport::file::FileOut("/nowhere", "F"));
        EXPECT_EQ(crossings(driver.prepare(plan), l), std::vector<std::string>{}) << what << ", prepared";
      }
}

// Whether a point lies inside the closed cut lines (even-odd): what is there goes onto the
// transfer.
bool inside_cut(const plan::CutPlan& plan, Point p) {
  bool in = false;
  for (const plan::CutOp& op : plan.ops) {
    if (!op.closed) continue;
    const size_t n = op.path.size();
    for (size_t k = 0; k < n; ++k) {
      const Point a = op.path[k], b = op.path[(k + 1) % n];
      if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (b.x - a.x) * (p.y - a.y) / (b.y - a.y)) in = !in;
    }
  }
  return in;
}

// Crop ticks on a cut sheet: the cut never runs through one, and none lies inside a cut line,
// where its ink would go onto the garment.
TEST(CutClearOfTheMarks, CropTicksStandClearOfTheCut) {
  struct System {
    const char* name;
    config::CutterConfig cutter;
  };
  const System systems[] = {
      {"no marks", cutter_with(reg::Registration::None{})},
      {"corner squares", cutter_with(reg::Registration::CornerSquares{5, 3})},
      {"points and a QR code", cutter_with(points_and_code())},
      {"points and a QR code, a 0.5 mm host blade", cutter_with(points_and_code(), 0.5)},
  };
  corvel_core::config::PrinterConfig print =
      corvel_core::config::PrinterConfig::load(std::filesystem::path(VASK_SOURCE_DIR) / "printers/rezura-dtf-60.toml");
  print.roll = printer().roll;
  print.output.mirror = false;
  print.output.full_width = false;
  constexpr double kDpi = 300;
  const auto px = [](double mm) { return static_cast<int64_t>(std::floor(mm / 25.4 * kDpi)); };
  for (const System& sys : systems)
    for (const double offset : {0.0, 2.0, 5.0})
      for (const bool opaque : {true, false}) {
        const std::string what = fmt::format("{}, offset {} mm, {}", sys.name, offset, opaque ? "opaque" : "traced");
        const layout::JobItem art = three_pieces();
        layout::Marks marks = layout::Marks::none();
        marks.cut = true;
        marks.cut_offset_mm = offset;
        marks.crop_marks = true;
        const layout::Layout l = nest::auto_layout_for("F", {art}, printer(), sys.cutter, marks, true, false);
        const marking::Marking m =
            reg::lay_out(sys.cutter.caps.registration, l, {std::nullopt, 0, sys.cutter.caps.blade_outset_mm()}, false,
                         "ABC12");
        job::LineSources sources = driver::line_sources();
        sources.artwork = [&](const layout::JobItem&, bool, double) { return filling(opaque); };
        const job::CutJob cut = job::cut_job_marked(l, m, 300, 150, sources);
        const plan::CutPlan plan = plan::CutPlan::from_job(cut, plan::PlanSource::job("F"), l.sheet_length_mm);
        const driver::GenericCutter driver = driver::file_cutter(sys.cutter, transport::file::FileOut("/nowhere", "F"));
        const plan::CutPlan knife = driver.prepare(plan);

        const auto width = static_cast<uint32_t>(px(l.sheet_width_mm) + 1);
        const auto rows = static_cast<uint32_t>(px(l.sheet_length_mm) + 1);
        const marks::CutContext context{sys.cutter.caps, sys.cutter.filters, std::nullopt, "ABC12"};
        const auto overlay = marks::build_at(l, print, context, width, rows, 0, kDpi, kDpi);
        ASSERT_TRUE(overlay) << what;
        // The ticks are in the black layer at full level; this cutter's marks print elsewhere.
        const marks::Layer& ticks = overlay->layers.at(0);
        const auto on_tick = [&](Point p) {
          const int64_t r = px(p.y), c = px(p.x);
          if (r < 0 || r >= static_cast<int64_t>(rows)) return false;
          for (const marks::Span& s : ticks.rows[static_cast<size_t>(r)])
            if (c >= s.first && c < s.second) return true;
          return false;
        };
        for (const auto& [name, cut_plan] : {std::pair{"the plan", &plan}, std::pair{"the knife", &knife}}) {
          size_t crossing = 0;
          for (const Point p : cut_points(*cut_plan))
            if (on_tick(p) && crossing++ == 0) ADD_FAILURE() << what << ": " << name << " cuts a crop tick at (" << p.x
                                                             << ", " << p.y << ")";
          EXPECT_EQ(crossing, 0u) << what << ", " << name;
        }
        size_t under = 0, inked = 0;
        for (size_t r = 0; r < ticks.rows.size(); ++r)
          for (const marks::Span& s : ticks.rows[r])
            for (int64_t c = std::max<int64_t>(s.first, 0); c < s.second; ++c) {
              ++inked;
              const Point centre{(static_cast<double>(c) + 0.5) / kDpi * 25.4,
                                 (static_cast<double>(r) + 0.5) / kDpi * 25.4};
              if ((inside_cut(plan, centre) || inside_cut(knife, centre)) && under++ == 0)
                ADD_FAILURE() << what << ": a crop tick inside the cut at (" << centre.x << ", " << centre.y << ")";
            }
        EXPECT_EQ(under, 0u) << what;
        // Every piece keeps its ticks (those at its far corner, well away from any QR code):
        // the layout left them room outside the cut.
        const double reach = marking::cut_reach_mm(l, {std::nullopt, 0, sys.cutter.caps.blade_outset_mm()});
        for (const layout::Placement& p : l.placements) {
          const bool turned = p.rotation.swaps_sides();
          const double x1 = p.x_mm + (turned ? art.height_mm : art.width_mm);
          const double y1 = p.y_mm + (turned ? art.width_mm : art.height_mm);
          EXPECT_TRUE(on_tick({x1 + reach + 2.5, y1}) && on_tick({x1, y1 + reach + 2.5}))
              << what << ": the ticks of the piece at (" << p.x_mm << ", " << p.y_mm << ")";
        }
        EXPECT_GT(inked, 0u) << what;
      }
}

// Pieces set by hand closer than their ticks need: a tick that would stand on a neighbour's cut
// is left out, the rest are drawn.
TEST(CutClearOfTheMarks, CropTicksWithNoRoomBesideTheCutAreLeftOut) {
  layout::Layout l;
  l.name = "by hand";
  l.sheet_width_mm = 200;
  l.sheet_length_mm = 120;
  layout::JobItem it;
  it.id = "F";
  it.width_mm = 60;
  it.height_mm = 40;
  l.items.push_back(it);
  // 6 mm apart: with a 2 mm offset the cuts are 2 mm apart and the ticks (3 mm to 6 mm out)
  // have no room between them.
  l.placements.push_back({0, 20, 30, layout::Rotation{}});
  l.placements.push_back({0, 86, 30, layout::Rotation{}});
  l.marks.cut = true;
  l.marks.cut_offset_mm = 2;
  l.marks.crop_marks = true;
  const config::CutterConfig cutter = cutter_with(reg::Registration::None{});
  const corvel_core::config::PrinterConfig print =
      corvel_core::config::PrinterConfig::load(std::filesystem::path(VASK_SOURCE_DIR) / "printers/rezura-dtf-60.toml");
  constexpr double kDpi = 300;
  const auto px = [](double mm) { return static_cast<int64_t>(std::floor(mm / 25.4 * kDpi)); };
  const marks::CutContext context{cutter.caps, cutter.filters, std::nullopt, std::nullopt};
  const auto overlay = marks::build_at(l, print, context, static_cast<uint32_t>(px(200)),
                                       static_cast<uint32_t>(px(120)), 0, kDpi, kDpi);
  ASSERT_TRUE(overlay);
  const marks::Layer& ticks = overlay->layers.at(0);
  const auto inked = [&](double x, double y) {
    for (const marks::Span& s : ticks.rows.at(static_cast<size_t>(px(y))))
      if (px(x) >= s.first && px(x) < s.second) return true;
    return false;
  };
  // Between the pieces, on their top edge line: nothing.
  for (double x = 80; x <= 86; x += 0.25) EXPECT_FALSE(inked(x, 30)) << x;
  // The outer ticks, 3 mm to 6 mm out from the pieces: drawn.
  EXPECT_TRUE(inked(20 - 4.5, 30));
  EXPECT_TRUE(inked(146 + 4.5, 30));
  EXPECT_TRUE(inked(20, 30 - 4.5));
  EXPECT_TRUE(inked(80, 70 + 4.5));
}

// A sheet laid out by hand whose cut can't stay clear is refused before anything is made, with
// what to change.
TEST(CutClearOfTheMarks, ACutThatCantStayClearIsRefused) {
  const auto sheet = [](double x, double y, double offset) {
    layout::Layout l;
    l.name = "by hand";
    l.sheet_width_mm = 200;
    l.sheet_length_mm = 200;
    layout::JobItem it;
    it.id = "F";
    it.width_mm = 80;
    it.height_mm = 50;
    l.items.push_back(it);
    l.placements.push_back({0, x, y, layout::Rotation{}});
    l.marks.cut = true;
    l.marks.cut_offset_mm = offset;
    return l;
  };
  struct Case {
    const char* name;
    reg::Registration registration;
    layout::Layout layout;
    double blade_mm;
    std::string outcome;
  };
  reg::Registration::PointsQr big_code = std::get<reg::Registration::PointsQr>(points_and_code().value);
  big_code.code.size_mm = 20;
  const Case cases[] = {
      {"squares, offset 5, pieces at the left edge", reg::Registration::CornerSquares{5, 3}, sheet(0, 30, 5), 0,
       "error: the cut runs 5 mm outside the pieces, past the sheet's left edge: move them right 5.0 mm or lower the "
       "cut offset"},
      {"squares, offset 5, pieces 3 mm from the left", reg::Registration::CornerSquares{5, 3}, sheet(3, 30, 5), 0.5,
       "error: the cut runs 5.5 mm outside the pieces, past the sheet's left edge: move them right 2.5 mm or lower "
       "the cut offset"},
      {"squares, offset 5, pieces at the right edge", reg::Registration::CornerSquares{5, 3}, sheet(120, 30, 5), 0,
       "error: the cut runs 5 mm outside the pieces, past the sheet's right edge: move them left 5.0 mm or lower the "
       "cut offset"},
      {"squares, offset 5, room above for the squares only", reg::Registration::CornerSquares{5, 3}, sheet(20, 8, 5),
       0,
       "error: contour cut needs 13 mm free above the first pieces for the registration marks; move them down 5.0 mm "
       "or raise the lead margin"},
      {"squares, offset 5, room enough", reg::Registration::CornerSquares{5, 3}, sheet(20, 13, 5), 0, "ok"},
      {"no marks, offset 2, pieces at the top", reg::Registration::None{}, sheet(20, 0, 2), 0,
       "error: the cut runs 2 mm outside the pieces, past the sheet's lead edge: move them down 2.0 mm or lower the "
       "cut offset"},
      {"no marks, offset 2, pieces at the tail", reg::Registration::None{}, sheet(20, 150, 2), 0,
       "error: the cut runs 2 mm outside the pieces, past the sheet's tail: raise the tail margin by 2.0 mm or lower "
       "the cut offset"},
      {"no marks, offset 0, pieces at the corner", reg::Registration::None{}, sheet(0, 0, 0), 0, "ok"},
      {"points, offset 2, room for the marks only", points_and_code(), sheet(11, 18, 2), 0,
       "error: this cutter's marks need 12.5 mm free left of the pieces; move them right 1.5 mm"},
      {"points, offset 2, room enough", points_and_code(), sheet(13, 18, 2), 0, "ok"},
      {"points, a code larger than twice the outset", big_code, sheet(40, 40, 0), 0,
       "error: this cutter's 20 mm QR code, centred on mark 1 8 mm out from the cut line, reaches 2.0 mm over it: "
       "give its marks an outset of at least 10.0 mm, or make the code smaller"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(outcome([&] { reg::lay_out(c.registration, c.layout, {std::nullopt, 0, c.blade_mm}, false, "ABC12"); }),
              c.outcome)
        << c.name;
}

TEST(CutClearOfTheMarks, AnOffsetTheSheetCantHoldIsRefusedWhenNesting) {
  layout::JobItem art;
  art.id = "F";
  art.width_mm = 20;
  art.height_mm = 20;
  layout::Marks marks = layout::Marks::none();
  marks.cut = true;
  marks.cut_offset_mm = 150;
  EXPECT_EQ(outcome([&] {
              nest::auto_layout_for("F", {art}, printer(), cutter_with(reg::Registration::CornerSquares{5, 3}), marks,
                                    true, false);
            }),
            "error: the cut runs 150 mm outside the pieces: with the marks beside it, that leaves no film across the "
            "300 mm sheet. Lower the cut offset");
}

}  // namespace
}  // namespace corvel_core::cutter
