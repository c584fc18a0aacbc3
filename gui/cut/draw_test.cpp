#include "gui/cut/draw.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include "vask/toolkit/testing/harness.hpp"

namespace corvel_gui::cut {
namespace {

namespace tk = vask_toolkit;
namespace sim = corvel_core::cutter::sim;
using corvel_core::cutter::plan::CutOp;
using corvel_core::cutter::plan::Pass;
using corvel_core::cutter::plan::Point;

// Five 20 mm strokes, one under the other; each is cut (1 s), lifted (1 s), then travelled.
Worked strokes(size_t n = 5) {
  Worked w;
  w.plan.sheet_mm = {100, 200};
  double t = 0;
  for (size_t k = 0; k < n; ++k) {
    const double y = 10.0 * (k + 1);
    w.plan.ops.push_back(CutOp{{{10, y}, {30, y}}, false, Pass::Kiss, std::nullopt});
    auto add = [&](sim::SegmentKind kind, Point from, Point to, std::optional<size_t> stroke) {
      sim::Segment s;
      s.from = from;
      s.to = to;
      s.kind = kind;
      s.stroke = stroke;
      s.t0 = t;
      s.t1 = t + 1;
      t += 1;
      w.sim.segments.push_back(s);
      w.sim.cut_before.push_back(0);
    };
    add(sim::SegmentKind::Cut, {10, y}, {30, y}, k);
    add(sim::SegmentKind::ToolUp, {30, y}, {30, y}, k);
    add(sim::SegmentKind::Travel, {30, y}, {10, y + 10}, std::nullopt);
  }
  w.sim.total_s = t;
  w.travel = travel_moves(w.sim);
  w.plan.pages.push_back({std::nullopt, {0, 200}, {0, 0}, {0, n}});
  return w;
}

struct Drawn {
  std::vector<tk::shape::Path> lines;  // open paths
  std::vector<tk::shape::Path> arrows;
  std::vector<tk::shape::Circle> circles;
  std::vector<tk::shape::RectShape> rects;
  std::vector<tk::shape::Dashed> dashes;
  std::vector<std::pair<std::string, tk::Color>> texts;
  std::vector<tk::Rect> text_boxes;  // beside texts
};

class DrawPlan : public ::testing::Test {
 protected:
  Drawn draw(const Worked& w, double scale, double position, bool knife = false,
             const corvel_core::cutter::config::CutterConfig* cutter = nullptr) {
    Drawn d;
    h_.set_ui([&](tk::Ui& ui) {
      tk::Painter p = ui.painter();
      const size_t first = p.shape_count();
      vask_canvas::Camera2d cam;
      cam.scale = scale;
      cam.pivot = {50, 100};
      draw_plan(p, cam, view_, w, palette_, position, knife, cutter);
      for (const auto& c : p.shapes_since(first)) {
        if (const auto* path = std::get_if<tk::shape::Path>(&c.shape)) (path->closed ? d.arrows : d.lines).push_back(*path);
        if (const auto* circle = std::get_if<tk::shape::Circle>(&c.shape)) d.circles.push_back(*circle);
        if (const auto* r = std::get_if<tk::shape::RectShape>(&c.shape)) d.rects.push_back(*r);
        if (const auto* dash = std::get_if<tk::shape::Dashed>(&c.shape)) d.dashes.push_back(*dash);
        if (const auto* t = std::get_if<tk::shape::Text>(&c.shape)) {
          d.texts.emplace_back(t->galley->text(), t->galley->job.sections.at(0).format.color);
          d.text_boxes.push_back(t->galley->rect.translate(t->pos));
        }
      }
    });
    h_.run();
    return d;
  }
  tk::testing::Harness h_{{800, 600}};
  vask_canvas::Rect2d view_{{0, 0}, {800, 600}};
  theme::Palette palette_ = theme::palette_of(vask_theme::Tokens::light(), false);
};

TEST_F(DrawPlan, PlaybackDimsWhatIsNotCutYet) {
  const Worked w = strokes();
  const tk::Color full = readable(palette_.accent, palette_);
  const float wide = 1 + 0.8f, thin = 1;  // 0.25 × 2 is below the 1-point least
  struct Case {
    const char* name;
    double position;
    size_t full_ops;  // ops 0 .. full_ops-1 drawn at full strength
  };
  const Case cases[] = {
      {"start: all full, no knife", 0, 5},
      {"cutting op 3", 9.5, 3},  // pen down on op 3 (index 3)
      {"lifting off op 3", 10.5, 4},
      {"travelling after op 3: nothing counts as done", 11.5, 0},
  };
  for (const Case& c : cases) {
    const Drawn d = draw(w, 2, c.position);
    ASSERT_EQ(d.lines.size(), 5u) << c.name;
    for (size_t k = 0; k < 5; ++k) {
      const bool is_full = c.position == 0 || k < c.full_ops;
      EXPECT_EQ(d.lines[k].stroke.color, is_full ? full : strength(full, 0.45)) << c.name << " op " << k;
      EXPECT_FLOAT_EQ(d.lines[k].stroke.width, is_full ? wide : thin) << c.name << " op " << k;
    }
    // The knife: radius 5, its outline of the same radius.
    size_t knives = 0;
    for (const auto& circle : d.circles) knives += circle.radius == 5;
    EXPECT_EQ(knives, c.position > 0 ? 2u : 0u) << c.name;
  }
}

// A one-point operation makes no stroke of its own, so the simulation's stroke numbers of the
// operations after it are not their places in the plan.
TEST_F(DrawPlan, PlaybackCountsOperationsNotStrokes) {
  corvel_core::cutter::caps::CutterCaps caps;
  caps.id = "test";
  caps.units_per_mm = 40;
  caps.axes = {corvel_core::cutter::caps::FilmAxis::AcrossWidth, corvel_core::cutter::caps::FilmAxis::AlongFeed};
  caps.passes = {{Pass::Kiss, 1, {}, {}}};
  Worked w;
  w.plan = corvel_core::cutter::plan::CutPlan::single_page(
      {},
      {CutOp{{{10, 10}, {30, 10}}, false, Pass::Kiss, std::nullopt}, CutOp{{{5, 5}}, false, Pass::Kiss, std::nullopt},
       CutOp{{{10, 20}, {30, 20}}, false, Pass::Kiss, std::nullopt},
       CutOp{{{10, 30}, {30, 30}}, false, Pass::Kiss, std::nullopt}},
      corvel_core::cutter::plan::PlanSource::made(), 100, 200, {0, 0});
  w.sim = sim::Simulation::of_plan(w.plan, caps, sim::Motion{});
  w.travel = travel_moves(w.sim);
  auto middle = [&](sim::SegmentKind kind, size_t nth) {
    for (const auto& seg : w.sim.segments)
      if (seg.kind == kind && nth-- == 0) return (seg.t0 + seg.t1) / 2;
    throw std::logic_error("no such segment");
  };
  const tk::Color full = readable(palette_.accent, palette_);
  struct Case {
    const char* name;
    double position;
    std::vector<bool> full;  // the three drawn paths: plan ops 0, 2 and 3
  };
  const Case cases[] = {
      {"cutting op 2", middle(sim::SegmentKind::Cut, 1), {true, false, false}},
      {"lifting off op 2", middle(sim::SegmentKind::ToolUp, 1), {true, true, false}},
      {"cutting op 3", middle(sim::SegmentKind::Cut, 2), {true, true, false}},
  };
  for (const Case& c : cases) {
    const Drawn d = draw(w, 2, c.position);
    ASSERT_EQ(d.lines.size(), 3u) << c.name;
    for (size_t k = 0; k < 3; ++k)
      EXPECT_EQ(d.lines[k].stroke.color, c.full[k] ? full : strength(full, 0.45)) << c.name << " path " << k;
  }
}

TEST_F(DrawPlan, NumbersAboveOnePointPerMillimetreArrowsFromTwelvePoints) {
  const Worked w = strokes(2);  // first segments 20 mm long
  struct Case {
    double scale;
    size_t numbers, arrows;
  };
  // 0.595 × 20 = 11.9 points: no arrow; 0.6 × 20 = 12: an arrow.
  const Case cases[] = {{0.595, 0, 0}, {0.6, 0, 2}, {1, 0, 2}, {1.01, 2, 2}};
  for (const Case& c : cases) {
    const Drawn d = draw(w, c.scale, 0);
    size_t numbers = 0;
    for (const auto& [text, colour] : d.texts)
      if (text == "1" || text == "2") {
        ++numbers;
        EXPECT_EQ(colour, kInk);
      }
    EXPECT_EQ(numbers, c.numbers) << c.scale;
    EXPECT_EQ(d.arrows.size(), c.arrows) << c.scale;
  }
  // The arrow: tip at the middle + 4u, base 7 back, 3.5 either side.
  const Drawn d = draw(w, 1, 0);
  ASSERT_FALSE(d.arrows.empty());
  const auto& tri = d.arrows[0].points;
  ASSERT_EQ(tri.size(), 3u);
  const float mid_x = 400 + (20 - 50) * 1.0f;  // between x 10 and 30 mm about the pivot 50
  EXPECT_FLOAT_EQ(tri[0].x, mid_x + 4);
  EXPECT_FLOAT_EQ(tri[1].x, mid_x - 3);
  EXPECT_FLOAT_EQ(std::abs(tri[1].y - tri[2].y), 7);
}

// Two paths that start at one point: both numbers read, the second beside the first.
TEST_F(DrawPlan, StartNumbersOfPathsFromOnePointDoNotCoverEachOther) {
  Worked w = strokes(2);
  w.plan.ops[1].path = {{10, 10}, {10, 40}};  // starts where the first one does
  std::vector<tk::Rect> boxes;
  h_.set_ui([&](tk::Ui& ui) {
    tk::Painter p = ui.painter();
    const size_t first = p.shape_count();
    vask_canvas::Camera2d cam;
    cam.scale = 2;
    cam.pivot = {50, 100};
    draw_plan(p, cam, view_, w, palette_, 0, false, nullptr);
    for (const auto& c : p.shapes_since(first))
      if (const auto* t = std::get_if<tk::shape::Text>(&c.shape))
        if (t->galley->text() == "1" || t->galley->text() == "2") boxes.push_back(t->galley->rect.translate(t->pos));
  });
  h_.run();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_FALSE(boxes[0].intersects(boxes[1]));
  EXPECT_GT(boxes[1].min.x, boxes[0].max.x);
}

TEST_F(DrawPlan, PagesDrawOnlyWhenManyOrCoded) {
  Worked w = strokes(1);
  EXPECT_TRUE(draw(w, 1, 0).dashes.size() == 1);  // only the travel move
  w.plan.pages[0].code = "K7Q2";
  Drawn d = draw(w, 1, 0);
  EXPECT_EQ(d.dashes.size(), 3u);
  bool labelled = false;
  for (const auto& [text, colour] : d.texts)
    if (text == "Page 1  K7Q2") labelled = true;
  EXPECT_TRUE(labelled);
  // The page starts at the sheet's top: the label stands over the sheet in form_dim.
  for (const auto& [text, colour] : d.texts)
    if (text == "Page 1  K7Q2") { EXPECT_EQ(colour, palette_.muted); }
  // Two pages, the second well below the top: its label in #191919.
  w.plan.pages = {{std::nullopt, {0, 100}, {0, 0}, {0, 1}}, {std::nullopt, {100, 200}, {0, 0}, {1, 1}}};
  d = draw(w, 1, 0);
  EXPECT_EQ(d.dashes.size(), 5u);
  std::vector<std::pair<std::string, tk::Color>> pages;
  for (const auto& t : d.texts)
    if (t.first.starts_with("Page")) pages.push_back(t);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[1], (std::pair<std::string, tk::Color>{"Page 2", kInk}));
}

TEST_F(DrawPlan, MirroredCodeIsTheMirrorImage) {
  Worked w = strokes(0);
  w.plan.marks.codes.push_back({0, "JOB-42", {20, 20}, 21, false});
  const auto plain = draw(w, 2, 0).rects;
  w.plan.marks.codes[0].mirrored = true;
  const auto mirrored = draw(w, 2, 0).rects;
  ASSERT_EQ(plain.size(), mirrored.size());
  ASSERT_GT(plain.size(), 2u);
  // Reflect each module of the plain code about the code's vertical middle line.
  const float middle = 400 + static_cast<float>((20 + 21.0 / 2 - 50) * 2);
  std::vector<std::pair<float, float>> a, b, unmoved;
  for (size_t i = 0; i < plain.size(); ++i) {
    if (plain[i].fill == kInk) unmoved.emplace_back(std::round(plain[i].rect.min.x), std::round(plain[i].rect.min.y));
    if (plain[i].fill == kInk) a.emplace_back(std::round(2 * middle - plain[i].rect.max.x), std::round(plain[i].rect.min.y));
    if (mirrored[i].fill == kInk) b.emplace_back(std::round(mirrored[i].rect.min.x), std::round(mirrored[i].rect.min.y));
  }
  EXPECT_GT(a.size(), 100u);
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  std::sort(unmoved.begin(), unmoved.end());
  EXPECT_EQ(a, b);
  EXPECT_NE(unmoved, b);  // a QR code is not its own mirror image
}

TEST_F(DrawPlan, LightScoreColourTurnsDark) {
  Worked w = strokes(1);
  w.plan.ops[0].pass = Pass::Score;
  palette_.success = tk::Color::rgb(0xE8, 0xF8, 0xE8);  // far too light on the light cells
  EXPECT_EQ(draw(w, 1, 0).lines.at(0).stroke.color, tk::Color::rgb(0x19, 0x19, 0x19));
  palette_.success = tk::Color::rgb(0x10, 0x70, 0x30);
  EXPECT_EQ(draw(w, 1, 0).lines.at(0).stroke.color, palette_.success);
}

TEST_F(DrawPlan, ShortOpsAreSkippedAndKnifeViewDraws) {
  Worked w = strokes(1);
  w.plan.ops.push_back(CutOp{{{5, 5}}, false, Pass::Kiss, std::nullopt});
  w.knife_paths.push_back({{{10, 10}, {20, 10}, {20, 20}}, {{10, 11}, {21, 11}}, 0});
  const Drawn off = draw(w, 1, 0, false);
  const Drawn on = draw(w, 1, 0, true);
  EXPECT_EQ(off.lines.size(), 1u);  // the one-point op has no path, dot, number or arrow
  EXPECT_EQ(on.lines.size(), 2u);   // the tip, solid
  EXPECT_EQ(on.dashes.size(), off.dashes.size() + 1);  // the holder, dashed
  EXPECT_EQ(on.lines[1].stroke.color, readable(palette_.error, palette_));
}

TEST_F(DrawPlan, WhatLiesOutsideTheClipIsLeftOut) {
  Worked w = strokes(2);
  w.plan.ops[1].path = {{5000, 10}, {5020, 10}};  // far right of the view at scale 2
  const Drawn d = draw(w, 2, 0);
  ASSERT_EQ(d.lines.size(), 1u);
  EXPECT_FLOAT_EQ(d.lines[0].points[0].x, 400 + (10 - 50) * 2);
  size_t numbers = 0;
  for (const auto& [text, colour] : d.texts) numbers += text == "1" || text == "2";
  EXPECT_EQ(numbers, 1u);
}

// A path just left of the clip still shows what of its number reaches into it.
TEST_F(DrawPlan, ANumberReachingIntoTheClipShowsThoughItsPathDoesNot) {
  Worked w = strokes(10);
  // At scale 2 about x 50, world x −156.25 is screen x −12.5: past the clip's 12-point margin.
  w.plan.ops[9].path = {{-156.25, 100}, {-160, 100}};
  w.plan.ops[8].path = {{-400, 90}, {-410, 90}};  // far out: its number can't reach in
  const Drawn d = draw(w, 2, 0);
  std::optional<tk::Rect> ten;
  bool nine = false;
  for (size_t i = 0; i < d.texts.size(); ++i) {
    if (d.texts[i].first == "10") ten = d.text_boxes[i];
    nine = nine || d.texts[i].first == "9";
  }
  ASSERT_TRUE(ten);
  EXPECT_LT(ten->min.x, 0);  // it starts outside the clip
  EXPECT_GT(ten->max.x, 0);  // and ends inside it
  EXPECT_FALSE(nine);
}

TEST(PlayTime, MinutesFromSixtySeconds) {
  const std::pair<double, const char*> cases[] = {
      {59.94, "59.9 s"}, {59.9, "59.9 s"}, {60, "1 min 00 s"}, {119.6, "2 min 00 s"}, {3725.2, "62 min 05 s"}, {0, "0.0 s"},
      // Beyond a signed 64-bit count of seconds: still whole minutes and the seconds left over.
      {1e19, "166666666666666666 min 40 s"}};
  for (const auto& [t, text] : cases) EXPECT_EQ(play_time(t), text) << t;
}

TEST(Strength, ScalesEveryChannelRounded) {
  EXPECT_EQ(strength(tk::Color::premultiplied(200, 100, 51, 255), 0.45), tk::Color::premultiplied(90, 45, 23, 115));
  EXPECT_EQ(strength(tk::Color::premultiplied(255, 255, 255, 255), 1), tk::Color::premultiplied(255, 255, 255, 255));
}

}  // namespace
}  // namespace corvel_gui::cut
