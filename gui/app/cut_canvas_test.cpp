// The Cut tab's centre without a window: the bar's buttons and slider, the canvas's fit.
#include <gtest/gtest.h>

#include "gui/app/app.hpp"
#include "gui/app/frame_rules.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/ui/registry.hpp"
#include "vask/workflow/tree.hpp"

namespace corvel_gui::app {
namespace {

namespace tk = vask_toolkit;
using vask_workflow::tree::Control;

// One straight kiss cut on a 100 mm sheet, from x 10 to 90, lasting `total` seconds. A total of 0
// makes a worked cut that can't be played.
cut::Worked one_line(double total) {
  cut::Worked w;
  w.plan.sheet_mm = {100, 100};
  w.plan.ops.push_back({{{10, 10}, {90, 10}}, false, corvel_core::cutter::plan::Pass::Kiss, std::nullopt});
  corvel_core::cutter::sim::Segment s;
  s.from = {10, 10};
  s.to = {90, 10};
  s.kind = corvel_core::cutter::sim::SegmentKind::Cut;
  s.stroke = 0;
  s.t1 = total;
  w.sim.segments.push_back(s);
  w.sim.cut_before.push_back(0);
  w.sim.total_s = total;
  return w;
}

// By exact name, shown or not (a disabled button included).
std::optional<Control> named(const std::vector<Control>& controls, std::string_view name) {
  // The first match wins, which matters for "Playback": the slider's number box carries that name
  // too.
  for (const auto& c : controls)
    if (c.name == name) return c;
  return std::nullopt;
}

// Holds the state that the bar and canvas work on. A test calls draw() once, then changes state_
// between frames and reads the controls each frame gives.
class CutCentre : public ::testing::Test {
 protected:
  // The tests find controls through the accessibility tree, so it has to be on before the first
  // frame.
  void SetUp() override { h_.ctx().enable_a11y(); }
  std::vector<Control> frame(float width = 900) {
    // Set before the run, as the drawing function reads it to size its area.
    width_ = width;
    const tk::testing::FrameResult r = h_.run();
    return vask_workflow::tree::controls(r.tree());
  }
  void draw() {
    // Captures the fixture and not its values, so each frame sees the latest state_, pending_ and
    // width_.
    h_.set_ui([&](tk::Ui& ui) {
      auto area = ui.child(tk::Rect::from_min_size(ui.max_rect().min, {width_, 500}), tk::Direction::TopDown);
      const theme::Palette palette = theme::palette_of(vask_theme::Tokens::light(), false);
      App::cut_bar(area, state_, palette, pending_);
      App::cut_view(area, state_, {}, palette, nullptr);
    });
  }
  // The control needs a rectangle, which is read unchecked. The extra frames let the click reach
  // the widgets before the test looks.
  void click(const Control& c) {
    const tk::Vec2 at = c.rect->center();
    h_.click_at(at);
    h_.run();
    h_.run();
  }
  tk::testing::Harness h_{{1000, 600}};
  cut::CutState state_;
  std::optional<std::string> pending_;
  float width_ = 900;
};

// 640 with the knife leaves 80, under the 160 minimum, so the narrow rule gives min(536, 160). 250
// leaves exactly 160; 120 would give 16 and is raised to 48.
TEST(CutSlider, KeepsRoomForTheRestOfTheRow) {
  const std::tuple<float, bool, float> cases[] = {
      {1000, true, 440}, {1000, false, 670}, {640, true, 160}, {639, true, 549}, {639, false, 549}, {250, false, 160},
      {200, false, 96},  {120, true, 48}};
  for (const auto& [available, knife, width] : cases)
    EXPECT_FLOAT_EQ(cut_slider_width(available, knife), width) << available << " " << knife;
}

// On a bar too narrow for the readout, the slider drops it and its track is the whole area.
TEST_F(CutCentre, TheTrackIsTheSliderAreaLessSeventy) {
  // At 900 without the knife the slider gets 900 - 330 = 570 points, and its track 500. At 200 it
  // gets 96, under 130, so nothing is taken off.
  draw();
  state_.worked = one_line(20);
  const std::tuple<float, bool, float> cases[] = {
      {900, false, 500}, {900, true, 270}, {600, false, 440}, {300, true, 140}, {200, false, 96}};
  for (const auto& [width, knife, track] : cases) {
    state_.knife = knife;
    // Clears the rectangles recorded at the previous width, which could otherwise be found instead
    // of this one's.
    vask_ui::registry::clear_handles();
    frame(width);
    std::optional<tk::Rect> got;
    vask_ui::registry::RECTS.with([&](auto& rects) {
      for (const auto& e : rects)
        if (e.name == "dialog:slider_track:Playback") got = e.rect;
    });
    ASSERT_TRUE(got) << width;
    EXPECT_NEAR(got->width(), track, 0.01) << width << " " << knife;
  }
}

TEST_F(CutCentre, PlayWaitsForATimedCutAndTheButtonsOnlyAsk) {
  draw();
  // With no duration the button is drawn but disabled, and clicking it must leave no command.
  state_.worked = one_line(0);
  auto controls = frame();
  auto play = named(controls, "Play the simulation");
  ASSERT_TRUE(play);
  EXPECT_TRUE(play->disabled);
  click(*play);
  EXPECT_FALSE(pending_);

  state_.worked = one_line(20);
  controls = frame();
  play = named(controls, "Play the simulation");
  ASSERT_TRUE(play);
  EXPECT_FALSE(play->disabled);
  click(*play);
  EXPECT_EQ(pending_, "cut.simulate");
  EXPECT_FALSE(state_.playing);  // the command plays, not the button
  pending_.reset();
  auto eye = named(frame(), "Knife view: the holder and the blade's tip");
  ASSERT_TRUE(eye);
  click(*eye);
  EXPECT_EQ(pending_, "cut.knife");
  EXPECT_FALSE(state_.knife);
}

TEST_F(CutCentre, TheSliderMovesAndPausesPlayback) {
  draw();
  state_.worked = one_line(20);
  state_.playing = true;
  const auto controls = frame();
  const auto slider = named(controls, "Playback");
  ASSERT_TRUE(slider && slider->rect);
  // Drag the handle to the track's right end.
  const tk::Rect r = *slider->rect;
  h_.move_to({r.min.x + 2, r.center().y});
  h_.press({r.min.x + 2, r.center().y});
  h_.run();
  // Well past the end on purpose: the value has to stop at 100 %, which is the full 20 s.
  h_.move_to({r.max.x + 200, r.center().y});
  h_.run();
  h_.release({r.max.x + 200, r.center().y});
  h_.run();
  EXPECT_FALSE(state_.playing);
  EXPECT_NEAR(state_.position, 20, 1e-6);
}

// The box shows the playback in percent and reads what is typed there the same way.
TEST_F(CutCentre, ThePlaybackBoxReadsPercent) {
  draw();
  state_.worked = one_line(20);
  // 9 s of 20 s is the 45 % expected in the box.
  state_.position = 9;
  auto controls = frame();
  std::optional<Control> box;
  for (const auto& c : controls)
    if (c.name == "Playback" && c.role == tk::Role::SpinButton) box = c;
  ASSERT_TRUE(box && box->rect);
  EXPECT_EQ(box->value, "45 %");
  h_.click_at({box->rect->max.x - 4, box->rect->center().y});
  h_.run();
  // "45 %" is four characters; the extra presses do nothing once the box is empty.
  for (int i = 0; i < 6; ++i) h_.key(tk::Key::Backspace);
  h_.type("50");
  h_.key(tk::Key::Enter);
  h_.run();
  h_.run();
  // A typed 50 means half of 20 s. Read as a fraction, it would have run to the end.
  EXPECT_NEAR(state_.position, 10, 1e-5);
  EXPECT_EQ(named(frame(), "Playback")->value, "50 %");
}

// 900 and 600 lie on either side of the 640 points from which hints are shown. one_line sets no
// blade, so the firmware text and 0.25 mm come from the defaults of Worked.
TEST_F(CutCentre, HintsOnlyOnAWideBar) {
  draw();
  state_.worked = one_line(75);
  state_.knife = true;
  state_.position = 30;
  auto wide = frame(900);
  EXPECT_TRUE(!!named(wide, "30.0 s of 1 min 15 s"));
  EXPECT_TRUE(!!named(wide, "The cutter offsets its blade (drawn 0.25 mm)"));
  auto narrow = frame(600);
  EXPECT_FALSE(!!named(narrow, "30.0 s of 1 min 15 s"));
  EXPECT_FALSE(!!named(narrow, "The cutter offsets its blade (drawn 0.25 mm)"));
}

TEST_F(CutCentre, AFitWaitsForACanvasOverFiftyPoints) {
  draw();
  state_.worked = one_line(1);
  // 40 points is too narrow to fit, so the request has to stay and the camera keep its starting
  // scale.
  frame(40);
  EXPECT_TRUE(state_.fit);
  EXPECT_DOUBLE_EQ(state_.camera.scale, 1);
  // By now a viewport is stored and this is no longer a first frame; the fit must still be
  // waiting.
  frame(40);
  EXPECT_TRUE(state_.fit);
  frame(400);
  EXPECT_FALSE(state_.fit);
  EXPECT_NE(state_.camera.scale, 1);
  const double fitted = state_.camera.scale;
  frame(800);  // a wider canvas alone does not refit
  EXPECT_DOUBLE_EQ(state_.camera.scale, fitted);
  EXPECT_TRUE(!!named(frame(800), "Cut canvas"));
}

// Goes through the not-yet-worked state, then the same failure text under both titles: the title
// follows the subject, a sheet first and then a file.
TEST_F(CutCentre, EmptyStatesSayWhy) {
  draw();
  auto controls = frame();
  EXPECT_TRUE(!!named(controls, "Working out the cut\u2026"));
  state_.worked = std::string("Contour cut is off for this sheet.");
  controls = frame();
  EXPECT_TRUE(!!named(controls, "Nothing to cut on this sheet"));
  EXPECT_FALSE(!!named(controls, "Cut canvas"));
  state_.subject.value = cut::Subject::File{"a.plt"};
  EXPECT_TRUE(!!named(frame(), "This can't be cut"));
}

}  // namespace
}  // namespace corvel_gui::app
