#include "core/cutter/sim/sim.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/cutter/dialect/dialect.hpp"
#include "core/cutter/dialect/dmpl/dmpl.hpp"
#include "core/cutter/dialect/gpgl/gpgl.hpp"
#include "core/cutter/dialect/hpgl/hpgl.hpp"

namespace corvel_core::cutter::sim {
namespace {

caps::CutterCaps cutter(dialect::Park park = dialect::Park::InPlace) {
  caps::CutterCaps c;
  c.id = "test";
  c.dialect = {dialect::DialectKind::Hpgl, park};
  c.units_per_mm = 40;
  c.axes = {caps::FilmAxis::AcrossWidth, caps::FilmAxis::AlongFeed};
  c.transports = {transport::TransportKind::FileOut};
  c.passes = {{plan::Pass::Kiss, 1, {}, {}}, {plan::Pass::Through, 2, {}, {}}};
  return c;
}

Motion no_tool_time() {
  Motion m;
  m.pen_down_s = 0;
  m.pen_up_s = 0;
  return m;
}

Simulation simulate(const std::vector<Step>& steps, const Motion& m = Motion{},
                    const caps::CutterCaps& c = cutter()) {
  Simulation s;
  s.run(steps, 0, c, m, {0, 0});
  return s;
}

const Segment& only(const Simulation& s, SegmentKind kind) {
  for (const auto& seg : s.segments)
    if (seg.kind == kind) return seg;
  throw std::logic_error("no such segment");
}

TEST(CutSim, OneStraightCut) {
  const auto s = simulate({step::Draw{{100, 0}}}, no_tool_time());
  const Segment& cut = only(s, SegmentKind::Cut);
  EXPECT_DOUBLE_EQ(cut.v_peak, 300);
  EXPECT_NEAR(cut.t_accel, 0.15, 1e-9);
  EXPECT_NEAR(cut.t_cruise, 0.183333, 1e-6);
  EXPECT_NEAR(cut.t_decel, 0.15, 1e-9);
  EXPECT_NEAR(s.total_s, 0.483333, 1e-6);
  EXPECT_EQ(s.lifts, 1u);
  EXPECT_DOUBLE_EQ(s.cut_mm, 100);
  const auto with_tool = simulate({step::Draw{{100, 0}}});
  EXPECT_NEAR(with_tool.total_s, 0.583333, 1e-6);
  EXPECT_NEAR(with_tool.per_pass.at(plan::Pass::Kiss).seconds, 0.583333, 1e-6);
  EXPECT_EQ(with_tool.page_seconds.size(), 1u);
}

TEST(CutSim, ParkAtOriginPage) {
  const auto plan = plan::CutPlan::single_page({}, {{{{0, 0}, {100, 0}}, false, plan::Pass::Kiss, {}}},
                                               plan::PlanSource::made(), 200, 200, {0, 0});
  const auto s = Simulation::of_plan(plan, cutter(dialect::Park::Origin), Motion{});
  EXPECT_NEAR(s.total_s, 1.03055, 1e-5);
  ASSERT_EQ(s.segments.size(), 5u);  // travel to the start, down, cut, up, the way back
  EXPECT_EQ(s.segments[0].kind, SegmentKind::Travel);
  EXPECT_EQ(s.segments[0].t1, 0);  // no length, no time, still a segment
  const Segment& back = s.segments[4];
  EXPECT_EQ(back.kind, SegmentKind::Travel);
  EXPECT_NEAR(back.v_peak, std::sqrt(200000.0), 1e-9);
  EXPECT_EQ(back.t_cruise, 0);
  EXPECT_NEAR(back.t1 - back.t0, 0.44721, 1e-5);
  EXPECT_DOUBLE_EQ(s.travel_mm, 100);
  EXPECT_EQ(s.page_seconds, std::vector<double>{s.total_s});
}

TEST(CutSim, CornersSlowTheKnife) {
  const auto straight = simulate({step::Draw{{50, 0}}, step::Draw{{100, 0}}}, no_tool_time());
  EXPECT_NEAR(straight.total_s, 0.483333, 1e-6);
  EXPECT_DOUBLE_EQ(straight.segments[2].v_start, 300);  // the joint keeps full speed
  ASSERT_EQ(straight.segments[2].kind, SegmentKind::Cut);  // after the tool-down event and the first leg
  const auto corner = simulate({step::Draw{{50, 0}}, step::Draw{{50, 50}}}, no_tool_time());
  EXPECT_EQ(corner.segments[2].v_start, 0);
  // Each 50 mm leg from rest to rest: 0.15 + 0.15 s of speeding and slowing, 0.0166 s steady.
  EXPECT_NEAR(corner.total_s, 2 * (0.3 + (50 - 45.0) / 300), 1e-9);
  // 60 degrees keeps half the speed.
  const auto bend = simulate({step::Draw{{100, 0}}, step::Draw{{150, 50 * std::sqrt(3.0)}}}, no_tool_time());
  EXPECT_NEAR(bend.segments[2].v_start, 150, 1e-9);
}

TEST(CutSim, SpeedSteps) {
  const auto slow = simulate({step::Speed{200}, step::Draw{{100, 0}}}, no_tool_time());
  EXPECT_DOUBLE_EQ(only(slow, SegmentKind::Cut).v_peak, 200);
  for (double bad : {0.0, -5.0, std::nan("")}) {
    const auto s = simulate({step::Speed{bad}, step::Draw{{100, 0}}}, no_tool_time());
    EXPECT_DOUBLE_EQ(only(s, SegmentKind::Cut).v_peak, 300) << bad;
  }
  // A pass without a speed after one at 20 cm/s keeps 200 mm/s.
  auto c = cutter();
  c.passes = {{plan::Pass::Through, 2, 20.0, {}}, {plan::Pass::Kiss, 1, {}, {}}};
  const auto plan = plan::CutPlan::single_page(
      {}, {{{{0, 0}, {100, 0}}, false, plan::Pass::Through, {}}, {{{0, 10}, {100, 10}}, false, plan::Pass::Kiss, {}}},
      plan::PlanSource::made(), 200, 200, {0, 0});
  const auto s = Simulation::of_plan(plan, c, Motion{});
  std::vector<double> peaks;
  for (const auto& seg : s.segments)
    if (seg.kind == SegmentKind::Cut) peaks.push_back(seg.v_peak);
  EXPECT_EQ(peaks, (std::vector<double>{200, 200}));
}

TEST(CutSim, TimeIsBookedToPasses) {
  auto c = cutter();
  c.passes = {{plan::Pass::Kiss, 1, {}, {}}, {plan::Pass::Through, 1, {}, {}}};
  const auto s = simulate({step::Draw{{100, 0}}, step::Pen{9}, step::Move{{0, 0}}, step::Draw{{0, 50}}}, Motion{}, c);
  ASSERT_EQ(s.per_pass.size(), 1u);  // pen 9 has no pass: kiss, which pen 1 also books to
  const auto& kiss = s.per_pass.at(plan::Pass::Kiss);
  EXPECT_NEAR(kiss.seconds, s.total_s, 1e-12);
  EXPECT_DOUBLE_EQ(kiss.cut_mm, 150);
  EXPECT_EQ(kiss.lifts, 2u);
  // Travel is booked to the pen that cuts next.
  auto c2 = cutter();
  const auto t = simulate({step::Draw{{100, 0}}, step::Pen{2}, step::Move{{0, 0}}, step::Draw{{0, 50}}}, Motion{}, c2);
  EXPECT_NEAR(t.per_pass.at(plan::Pass::Through).seconds, t.total_s - 0.583333333, 1e-6);
  EXPECT_EQ(t.segments.back().stroke, 1u);
}

TEST(CutSim, At) {
  EXPECT_EQ(Simulation{}.at(5).at, (Point{0, 0}));
  Simulation empty;
  empty.home = {3, 4};
  EXPECT_EQ(empty.at(-1).at, (Point{3, 4}));
  EXPECT_FALSE(empty.at(1).segment);

  const auto s = simulate({step::Move{{0, 10}}, step::Draw{{100, 10}}, step::Draw{{100, 60}}});
  // Before 0: the last segment starting at 0 (the travel to the start takes time here, so the
  // first).
  const auto start = s.at(-3);
  EXPECT_EQ(start.t, 0);
  EXPECT_EQ(start.segment, 0u);
  EXPECT_EQ(start.at, (Point{0, 0}));
  const auto end = s.at(1e9);
  EXPECT_EQ(end.t, s.total_s);
  EXPECT_EQ(end.at, (Point{100, 60}));
  EXPECT_DOUBLE_EQ(end.cut_mm, 150);
  EXPECT_FALSE(end.cutting);
  // The middle of the first cut: half its time, half its length (the profile is symmetric).
  const Segment& cut = s.segments[2];
  ASSERT_EQ(cut.kind, SegmentKind::Cut);
  const auto mid = s.at((cut.t0 + cut.t1) / 2);
  EXPECT_TRUE(mid.cutting);
  EXPECT_EQ(mid.stroke, 0u);
  EXPECT_NEAR(mid.at.x, 50, 1e-9);
  EXPECT_NEAR(mid.cut_mm, 50, 1e-9);
  // Into the second cut, the first is counted whole.
  const Segment& second = s.segments[3];
  const auto later = s.at(second.t0 + 0.01);
  EXPECT_NEAR(later.cut_mm, 100 + (later.at.y - 10), 1e-9);
  // A tool event at the same moment as a zero-length travel: the last wins.
  const auto zero = simulate({step::Draw{{0, 0}}, step::Draw{{10, 0}}}, no_tool_time());
  EXPECT_EQ(zero.at(0).segment, 2u);
}

TEST(CutSim, PositionAt) {
  Segment down;
  down.kind = SegmentKind::ToolDown;
  down.from = down.to = {7, 8};
  down.t1 = 0.05;
  for (double t : {-1.0, 0.0, 0.02, 5.0}) EXPECT_EQ(down.position_at(t), (Point{7, 8}));
  const auto s = simulate({step::Draw{{100, 0}}}, no_tool_time());
  const Segment& cut = only(s, SegmentKind::Cut);
  EXPECT_NEAR(cut.position_at(0.15).x, 22.5, 1e-9);  // ½·2000·0.15²
  EXPECT_NEAR(cut.position_at(0.2).x, 22.5 + 300 * 0.05, 1e-9);
  EXPECT_NEAR(cut.position_at(10).x, 100, 1e-9);
}

TEST(CutSim, OfParsed) {
  const std::string text = "IN;SP1;VS20;PU400,400;PD4400,400;PU0,0;";
  const auto parsed =
      dialect::hpgl::parse({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, false);
  const auto s = Simulation::of_parsed(parsed, cutter(), Motion{}, 5, 6);
  EXPECT_EQ(s.home, (Point{5, 6}));
  EXPECT_DOUBLE_EQ(s.cut_mm, 100);
  EXPECT_DOUBLE_EQ(only(s, SegmentKind::Cut).v_peak, 200);
  EXPECT_EQ(only(s, SegmentKind::Cut).from, (Point{15, 16}));
  EXPECT_EQ(s.lifts, 1u);
  const auto none = Simulation::of_parsed({}, cutter(), Motion{}, 0, 0);
  EXPECT_TRUE(none.segments.empty());
  EXPECT_EQ(none.total_s, 0);
}

TEST(CutSim, PlanOnTheDeviceGridAndPages) {
  std::vector<plan::CutOp> ops{{{{10.004, 10}, {20.01, 10}}, false, plan::Pass::Kiss, {}},
                               {{{0, 0}, {5, 0}, {5, 5}}, true, plan::Pass::Kiss, {}}};
  auto plan = plan::CutPlan::single_page({}, ops, plan::PlanSource::made(), 100, 200, {0, 0});
  plan.pages = {{{}, {0, 100}, {0, 0}, {0, 1}}, {{}, {100, 200}, {0, 100}, {1, 2}}};
  const auto s = Simulation::of_plan(plan, cutter(dialect::Park::InPlace), Motion{});
  ASSERT_EQ(s.page_seconds.size(), 2u);
  EXPECT_NEAR(s.page_seconds[0] + s.page_seconds[1], s.total_s, 1e-12);
  EXPECT_EQ(s.lifts, 2u);
  EXPECT_NEAR(s.cut_mm, 10 + 5 + 5 + std::sqrt(50.0), 1e-9);  // 10.004 → 10, 20.01 → 20
  EXPECT_EQ(s.segments.back().page, 1u);
  EXPECT_EQ(s.segments.back().to, (Point{0, 0}));  // parked in place: the closed op's start
  EXPECT_TRUE(Simulation::of_plan(plan::CutPlan{}, cutter(), Motion{}).segments.empty());
  auto none = cutter();
  none.passes.clear();
  EXPECT_THROW(Simulation::of_plan(plan, none, Motion{}), vask_base::Error);
}

// The plan's timing and the timing of its encoded file read back agree in every language and
// park: same pens and speeds, same grid points, same park move (a language's own home move adds
// only travel without length).
TEST(CutSim, APlanTakesAsLongAsItsEncodedFile) {
  using dialect::DialectKind;
  struct Case {
    DialectKind kind;
    double units_per_mm;
  };
  const Case cases[] = {{DialectKind::Hpgl, 40}, {DialectKind::CammGl, 40}, {DialectKind::Gpgl, 20},
                        {DialectKind::Dmpl, 40}};
  const std::vector<plan::CutOp> ops{{{{10.004, 10}, {20.01, 10}}, false, plan::Pass::Kiss, {}},
                                     {{{3, 3}, {5, 3}, {5, 5}}, true, plan::Pass::Through, {}},
                                     {{{30, 3}, {35, 3}}, false, plan::Pass::Perforate, {}},
                                     {{{40, 3}}, false, plan::Pass::Kiss, {}}};
  const auto plan = plan::CutPlan::single_page({}, ops, plan::PlanSource::made(), 100, 200, {7, 9});
  for (const auto& c : cases)
    for (const auto park : {dialect::Park::InPlace, dialect::Park::Origin}) {
      auto caps = cutter(park);
      caps.dialect.kind = c.kind;
      caps.units_per_mm = c.units_per_mm;
      caps.axes = {caps::FilmAxis::AlongFeed, caps::FilmAxis::AcrossWidthReversed};
      caps.passes = {{plan::Pass::Kiss, 1, 20.5, {}},
                     {plan::Pass::Through, 2, 7.25, {}},
                     {plan::Pass::Perforate, 3, {}, {}}};
      const auto data = dialect::encode_page(plan, 0, caps);
      dialect::parse::ParsedCut parsed;
      switch (c.kind) {
        case DialectKind::Hpgl: parsed = dialect::hpgl::parse(data, false); break;
        case DialectKind::CammGl: parsed = dialect::hpgl::parse(data, true); break;
        case DialectKind::Gpgl: parsed = dialect::gpgl::parse(data); break;
        case DialectKind::Dmpl: parsed = dialect::dmpl::parse(data); break;
      }
      const auto planned = Simulation::of_plan(plan, caps, Motion{});
      const auto read = Simulation::of_parsed(parsed, caps, Motion{}, 7, 9);
      const std::string what = std::string(dialect::label(c.kind)) + (park == dialect::Park::Origin ? " origin" : "");
      EXPECT_NEAR(planned.total_s, read.total_s, 1e-12) << what;
      EXPECT_EQ(planned.per_pass, read.per_pass) << what;
      EXPECT_EQ(planned.lifts, read.lifts) << what;
      EXPECT_NEAR(planned.travel_mm, read.travel_mm, 1e-12) << what;
      EXPECT_EQ(planned.segments.back().to, read.segments.back().to) << what;
    }
}

TEST(CutSim, MotionOutOfRange) {
  const auto plan = plan::CutPlan::single_page({}, {{{{0, 0}, {1, 0}}, false, plan::Pass::Kiss, {}}},
                                               plan::PlanSource::made(), 10, 10, {0, 0});
  Motion accel;
  accel.accel_mm_s2 = 0;
  Motion up;
  up.pen_up_s = -1;
  struct Case {
    Motion m;
    std::string_view want;
  };
  for (const auto& c : {Case{accel, "the simulator's accel_mm_s2 must be above 0"},
                        Case{up, "the simulator's pen_up_s can't be negative"}}) {
    try {
      (void)Simulation::of_plan(plan, cutter(), c.m);
      ADD_FAILURE() << c.want;
    } catch (const vask_base::Error& e) {
      EXPECT_EQ(e.display(), c.want);
    }
    EXPECT_THROW((void)Simulation::of_parsed({}, cutter(), c.m, 0, 0), vask_base::Error);
    Simulation s;
    EXPECT_THROW(s.run({step::Draw{{1, 1}}}, 0, cutter(), c.m, {0, 0}), vask_base::Error);
    EXPECT_TRUE(s.segments.empty());
  }
}

TEST(CutSim, KnifeView) {
  std::vector<plan::CutOp> ops{{{{0, 0}, {10, 0}}, false, plan::Pass::Draw, {}},
                               {{{10, 10}, {20, 10}}, false, plan::Pass::Kiss, {}},
                               {{{0, 0}, {0, 10}, {10, 10}}, true, plan::Pass::Kiss, {}},
                               {{{30, 30}, {30, 40}}, false, plan::Pass::Kiss, {}}};
  auto plan = plan::CutPlan::single_page({}, ops, plan::PlanSource::made(), 100, 100, {0, 0});
  plan.pages = {{{}, {0, 50}, {0, 0}, {0, 3}}, {{}, {50, 100}, {0, 50}, {3, 4}}};
  const auto view = knife_view(plan, false, 0.25, 0.1);
  ASSERT_EQ(view.size(), 3u);  // no knife path for the drawing
  EXPECT_EQ(view[0].op, 1u);
  EXPECT_EQ(view[0].tip.front(), (Point{9.75, 10}));
  EXPECT_EQ(view[1].holder.size(), 4u);  // closed: the first point again
  EXPECT_EQ(view[2].op, 3u);
  EXPECT_EQ(view[2].tip.front(), (Point{29.75, 30}));  // a new page starts again from (1, 0)
  // The blade trails: after the first op's straight run the tip is 0.25 behind the holder.
  EXPECT_NEAR(view[0].tip.back().x, 19.75, 1e-3);
  // The second op starts from the heading the first ended with, (1, 0) here, then turns.
  EXPECT_NEAR(view[1].tip.front().x, -0.25, 1e-12);

  const auto comp = knife_view(plan, true, 0.25, 0.1);
  ASSERT_EQ(comp.size(), 3u);
  EXPECT_EQ(comp[0].tip.front(), (Point{10, 10}));
  // With the holder on its compensated path, the tip ends close to the wanted end.
  EXPECT_NEAR(comp[0].tip.back().x, 20, 0.01);
  EXPECT_NEAR(comp[0].tip.back().y, 10, 0.01);
}

// A cut file of a few bytes can ask for a 2,000 km cut: the view stays within its point
// budget, and the tip still follows the holder to the end.
TEST(CutSim, KnifeViewOfAHugePlanStaysWithinItsBudget) {
  std::vector<plan::CutOp> ops{{{{0, 0}, {2e9, 0}}, false, plan::Pass::Kiss, {}},
                               {{{0, 10}, {2e9, 10}, {2e9, 20}}, false, plan::Pass::Kiss, {}},
                               {{{0, 30}, {10, 30}}, false, plan::Pass::Kiss, {}}};
  const auto plan = plan::CutPlan::single_page({}, ops, plan::PlanSource::made(), 100, 100, {0, 0});
  const auto view = knife_view(plan, false, 0.25, 0.05);
  ASSERT_EQ(view.size(), 3u);
  size_t points = 0;
  for (const auto& p : view) points += p.tip.size();
  EXPECT_LE(points, kKnifeViewPoints + 8);
  EXPECT_NEAR(view[0].tip.back().x, 2e9 - 0.25, 1);
  EXPECT_NEAR(view[1].tip.back().y, 20, 1);
  EXPECT_GE(view[2].tip.size(), 2u);  // past the budget each segment still takes a step
}

}  // namespace
}  // namespace corvel_core::cutter::sim
