/*
 * Checks the slider's value-to-position arithmetic directly, then runs whole frames in a harness
 * where a simulated press goes through rounding, clamping and smart aim. Each press is aimed from
 * the track rectangle that an earlier frame reported.
 */
#include "vask/toolkit/slider.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "vask/toolkit/testing/harness.hpp"

namespace vask_toolkit {
namespace {

TEST(ToolkitSlider, MapsValuesToTrackPositionsAndBack) {
  struct Case {
    double start, end;
    bool log;
    double v, t;
  };
  // On the reversed 10..0 track, 2.5 sits at 1 - 0.25 = 0.75; on the logarithmic 1..1000 track, 10
  // sits at log 10 / log 1000 = 1/3.
  const Case cases[] = {
      {0, 10, false, 2.5, 0.25},  {10, 0, false, 2.5, 0.75},   {0, 10, false, 20, 1},
      {1, 1000, true, 10, 1.0 / 3}, {1, 1000, true, 100, 2.0 / 3}, {-100, 100, true, 0, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.start << ".." << c.end << " " << c.v);
    double v = 0;
    Slider s(v, c.start, c.end);
    s.logarithmic(c.log);
    EXPECT_NEAR(s.ratio_of(c.v), c.t, 1e-9);
    // Positions clamp at the ends, so 20 on 0..10 gives 1, which maps back to 10 and not to 20.
    if (c.t > 0 && c.t < 1) {
      EXPECT_NEAR(s.value_at(c.t), c.v, 1e-9 * std::max(1.0, std::fabs(c.v)));
    }
  }
  double v = 0;
  EXPECT_EQ(Slider(v, 3, 3).ratio_of(3), 0);
}

struct Rig {
  double value = 0;
  std::function<void(Slider&)> configure;
  Slider::Shown last;
  testing::Harness h{{400, 100}};
  explicit Rig(double v, std::function<void(Slider&)> c) : value(v), configure(std::move(c)) {
    // The callback keeps this, so a Rig must stay where it was built.
    h.set_ui([this](Ui& ui) {
      ui.horizontal([&](Ui& row) {
        Slider s(value, 0, 100);
        s.width(200);
        configure(s);
        last = s.show(row);
      });
    });
    // The first frame fills last, which press_at needs for the track.
    h.run();
  }
  void press_at(float t) {
    const Vec2 p{last.track.min.x + t * last.track.width(), last.track.center().y};
    h.click_at(p);
    h.run();
  }
};

TEST(ToolkitSlider, PressesStepAndClamp) {
  // A negative step rounds to the same values as its size.
  for (double step : {5.0, -5.0}) {
    SCOPED_TRACE(step);
    Rig stepped(0, [step](Slider& s) { s.step(step).show_value(false); });
    stepped.press_at(0.52f);
    EXPECT_GT(stepped.value, 40);
    EXPECT_EQ(std::fmod(stepped.value, 5), 0);
    EXPECT_TRUE(stepped.last.response.changed);
  }

  Rig always(150, [](Slider& s) { s.show_value(false); });
  EXPECT_EQ(always.value, 100);  // forced into the range
  Rig edits(150, [](Slider& s) { s.show_value(false).clamping(SliderClamping::Edits); });
  EXPECT_EQ(edits.value, 150);
  // 150 clamps to position 1, and the handle's travel stops height / 2.5 short of the track's end.
  EXPECT_FLOAT_EQ(edits.last.handle_x, edits.last.track.max.x - edits.last.track.height() / 2.5f);
}

TEST(ToolkitSlider, SmartAimPicksTheShortestDecimalNearThePointer) {
  // With no step set, round_step changes nothing, so a whole number here comes from smart aim,
  // which tries zero decimals first.
  Rig r(0, [](Slider& s) { s.show_value(false); });
  r.press_at(0.3337f);
  // Within one pixel of the pointer there is a whole number.
  EXPECT_EQ(r.value, std::round(r.value));
}

}  // namespace
}  // namespace vask_toolkit
