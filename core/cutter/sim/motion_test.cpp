/*
 * Checks the motion table in two stages: what the TOML reader accepts or refuses, and what check()
 * says about figures already read. The reader tests go through a small holder record, as the table
 * sits under a key of its own.
 */
#include "core/cutter/sim/motion.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace corvel_core::cutter::sim {
namespace {

// A description holds the figures under "motion".
struct Holder {
  Motion motion;
};

}  // namespace
}  // namespace corvel_core::cutter::sim

// A specialisation has to stand in a namespace that encloses the template, so the test's
// namespaces are closed before it and opened again after. It must also come before the first read
// of a Holder.
template <>
struct vask_base::Record<corvel_core::cutter::sim::Holder> {
  using T = corvel_core::cutter::sim::Holder;
  static constexpr std::string_view name = "Holder";
  static void fields(Fields<T>& f) { f.opt("motion", &T::motion); }
};

namespace corvel_core::cutter::sim {
namespace {

std::string read_error(std::string_view toml) {
  try {
    vask_base::from_toml<Holder>(toml);
  } catch (const vask_base::Error& e) {
    return e.display();
  }
  return "no error";
}

TEST(Motion, DefaultsAndPartialTables) {
  EXPECT_EQ(vask_base::from_toml<Holder>("").motion, (Motion{300, 600, 2000, 0.05, 0.05}));
  EXPECT_EQ(vask_base::from_toml<Holder>("[motion]\ntravel_mm_s = 800\n").motion, (Motion{300, 800, 2000, 0.05, 0.05}));
  EXPECT_EQ(vask_base::from_toml<Holder>("motion = { pen_up_s = 0, accel_mm_s2 = 1500.5 }").motion,
            (Motion{300, 600, 1500.5, 0.05, 0}));
}

TEST(Motion, ReaderRefusals) {
  // The column is that of the last character of the refused word or value: `speed` ends at column
  // 5.
  EXPECT_EQ(read_error("[motion]\nspeed = 3\n"),
            "unknown field `speed`, expected one of `cut_mm_s`, `travel_mm_s`, `accel_mm_s2`, `pen_down_s`, `pen_up_s` at line 2 column 5");
  EXPECT_EQ(read_error("motion = 5"), "invalid type: integer `5`, expected struct Motion at line 1 column 10");
  EXPECT_EQ(read_error("[motion]\ncut_mm_s = \"fast\"\n"), "invalid type: string \"fast\", expected f64 at line 2 column 17");
}

TEST(Motion, CheckInFieldOrder) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    Motion m;
    // The full message, or empty when check() must accept the figures.
    std::string expected;
  } cases[] = {
      {{}, ""},
      {{300, 600, 2000, 0, -0.0}, ""},
      {{0, 600, 2000, 0.05, 0.05}, "the simulator's cut_mm_s must be above 0"},
      {{300, inf, 2000, 0.05, 0.05}, "the simulator's travel_mm_s must be above 0"},
      {{300, 600, 0, 0.05, 0.05}, "the simulator's accel_mm_s2 must be above 0"},
      {{300, 600, nan, -1, 0.05}, "the simulator's accel_mm_s2 must be above 0"},
      {{300, 600, 2000, nan, 0.05}, "the simulator's pen_down_s can't be negative"},
      {{300, 600, 2000, 0.05, -1}, "the simulator's pen_up_s can't be negative"},
      {{300, 600, 2000, 0.05, inf}, "the simulator's pen_up_s can't be negative"},
  };
  // The row with both a NaN acceleration and a tool-down time of -1 must report the acceleration,
  // which shows that the first bad figure in field order wins. The row with times 0 and -0.0 must
  // pass.
  for (const auto& c : cases) {
    // Stays empty when nothing is thrown, which matches the rows without a message.
    std::string got;
    try {
      c.m.check();
    } catch (const vask_base::Error& e) {
      got = e.display();
    }
    EXPECT_EQ(got, c.expected);
  }
}

}  // namespace
}  // namespace corvel_core::cutter::sim
