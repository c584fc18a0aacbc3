/*
 * Feeds from_values small sets of preference values and checks which are taken, which are clamped
 * and which give way to the defaults. Single-key cases are built by with(); the last test sets its
 * values through the shared schema.
 */
#include "vask/canvas/nav.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace vask_canvas::nav {
namespace {

using vask_product::prefs::Value;
using vask_product::prefs::Values;

// Calls put, which takes no schema, where the last test's set is given one.
Values with(std::string key, Value v) {
  Values values;
  values.put(std::move(key), std::move(v));
  return values;
}

TEST(Navigation, ZoomSpeedIsClampedOrFallsBackToTheDefault) {
  Navigation defaults;
  // Inside the range and unlike both limits and the built-in 1, so a fallback can be told from a
  // clamp.
  defaults.zoom_speed = 1.5;
  struct Case {
    std::optional<Value> value;
    double speed;
  };
  // 0.1 is positive and rises to the limit 0.25, whereas 0.0 and −1.0 are refused and give 1.5. An
  // integer counts as a number; a text or a bool doesn't.
  for (const Case& k : {Case{10.0, 4}, Case{0.1, 0.25}, Case{0.0, 1.5}, Case{-1.0, 1.5}, Case{int64_t{2}, 2},
                        Case{int64_t{0}, 1.5}, Case{std::numeric_limits<double>::quiet_NaN(), 1.5},
                        Case{std::numeric_limits<double>::infinity(), 1.5}, Case{std::string("fast"), 1.5},
                        Case{true, 1.5}, Case{std::nullopt, 1.5}, Case{2.75, 2.75}}) {
    Values values = k.value ? with("navigation.zoom_speed", *k.value) : Values{};
    EXPECT_EQ(Navigation::from_values(values, defaults).zoom_speed, k.speed)
        << (k.value ? vask_product::prefs::value_json(*k.value) : "absent");
  }
}

TEST(Navigation, ADefaultSpeedOutsideTheRangeIsClampedOnlyWhenNoValueOverrides) {
  Navigation defaults;
  defaults.zoom_speed = 9;
  // With the key absent the default itself goes through the clamp.
  EXPECT_EQ(Navigation::from_values(Values{}, defaults).zoom_speed, 4);
  // A refused value falls back to the default's speed as it is.
  EXPECT_EQ(Navigation::from_values(with("navigation.zoom_speed", 0.0), defaults).zoom_speed, 9);
}

TEST(Navigation, WheelAndDirectionTakeOnlyTheirExactTexts) {
  struct Case {
    std::string key;
    Value value;
    bool default_flag;
    bool wheel_pans, up_zooms_in;
  };
  for (const Case& k : {
           Case{"navigation.wheel", std::string("pan"), false, true, false},
           Case{"navigation.wheel", std::string("zoom"), true, false, true},
           Case{"navigation.wheel", std::string("Pan"), false, false, false},
           Case{"navigation.wheel", std::string("Pan"), true, true, true},
           Case{"navigation.wheel", std::string(" zoom"), true, true, true},
           Case{"navigation.wheel", int64_t{1}, false, false, false},
           Case{"navigation.zoom_direction", std::string("up_out"), true, true, false},
           Case{"navigation.zoom_direction", std::string("up_in"), false, false, true},
           Case{"navigation.zoom_direction", std::string("UP_OUT"), true, true, true},
           Case{"navigation.zoom_direction", false, true, true, true},
       }) {
    Navigation defaults;
    // Both flags start equal, so the one the key doesn't concern must come out as default_flag.
    // Each accepted text starts from the opposite flag, so only reading it gives the expected
    // result.
    defaults.wheel_pans = defaults.up_zooms_in = k.default_flag;
    Navigation n = Navigation::from_values(with(k.key, k.value), defaults);
    EXPECT_EQ(n.wheel_pans, k.wheel_pans) << k.key << " " << vask_product::prefs::value_json(k.value);
    EXPECT_EQ(n.up_zooms_in, k.up_zooms_in) << k.key << " " << vask_product::prefs::value_json(k.value);
  }
}

TEST(Navigation, ReadsTheSharedSchemaAndKeepsTheModifiedWheelDefault) {
  const auto schema = vask_product::prefs::shared({});
  Values values = schema.defaults();
  // These three values are the opposite of, or differ from, Navigation's built-in defaults, so the
  // expected result can't come from falling back.
  values.set(schema, "navigation.wheel", std::string("zoom"));
  values.set(schema, "navigation.zoom_direction", std::string("up_out"));
  values.set(schema, "navigation.zoom_speed", 3.0);
  values.put("navigation.modified_wheel_zooms", true);  // no preference sets it
  // With modified false, the true stored above must not show in the result; with modified true,
  // the default must survive.
  for (bool modified : {false, true}) {
    Navigation defaults;
    defaults.modified_wheel_zooms = modified;
    Navigation n = Navigation::from_values(values, defaults);
    EXPECT_EQ(n, (Navigation{3, false, false, modified}));
  }
  EXPECT_EQ(Navigation::from_values(Values{}, Navigation{}), (Navigation{1, true, true, false}));
}

}  // namespace
}  // namespace vask_canvas::nav
