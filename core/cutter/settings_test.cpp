/*
 * Checks the three ways the cut settings are used: read from TOML text, written back as a table,
 * and turned into cutter capabilities. Most cases start from the defaults or change a few keys, so
 * that a default that moves shows up as a failed comparison.
 */
#include "core/cutter/settings.hpp"

#include <gtest/gtest.h>

#include "core/cutter/caps.hpp"

namespace corvel_core::cutter::settings {
namespace {

// Returns "no error" when the text is accepted, so a missing refusal fails the comparison instead
// of passing unseen.
std::string error_of(std::string_view toml) {
  try {
    (void)vask_base::from_toml<CutSettings>(toml);
  } catch (const vask_base::Error& e) {
    return e.display();
  }
  return "no error";
}

TEST(CutSettings, ReadsKeysWithDefaults) {
  EXPECT_EQ(vask_base::from_toml<CutSettings>(""), CutSettings{});
  // The integer 6 must arrive as 6.0, and the unknown key `note` must be passed over.
  const CutSettings s = vask_base::from_toml<CutSettings>("mark_size_mm = 6\nx_along_feed = false\nnote = 1\n");
  EXPECT_EQ(s.mark_size_mm, 6.0);
  EXPECT_EQ(s.mark_gap_mm, 3.0);
  EXPECT_EQ(s.units_per_mm, 40.0);
  EXPECT_FALSE(s.x_along_feed);
  // Nothing is range-checked here.
  EXPECT_EQ(vask_base::from_toml<CutSettings>("units_per_mm = 0\n").units_per_mm, 0.0);
  EXPECT_EQ(error_of("x_along_feed = 1\n"), "invalid type: integer `1`, expected a boolean at line 1 column 16");
  // The column is that of the value's last character: the string takes columns 15 to 17.
  EXPECT_EQ(error_of("mark_gap_mm = \"3\"\n"), "invalid type: string \"3\", expected f64 at line 1 column 17");
}

TEST(CutSettings, SerializeWritesAllKeysInTheTablesOrder) {
  const vask_base::Node t = CutSettings{}.serialize();
  std::vector<std::string> keys;
  // Collected in stored order, since the comparison is also about the order of the keys.
  for (const auto& [k, v] : t.entries()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"mark_size_mm", "mark_gap_mm", "units_per_mm", "x_along_feed"}));
  EXPECT_EQ(vask_base::toml_value(t), "{ mark_size_mm = 5.0, mark_gap_mm = 3.0, units_per_mm = 40.0, x_along_feed = true }");
  CutSettings s;
  // A value other than the default, so a key lost on the round trip would be noticed.
  s.mark_size_mm = 7.5;
  EXPECT_EQ(vask_base::from_node<CutSettings>(s.serialize()), s);
}

TEST(CutSettings, GenericCutterCaps) {
  const caps::CutterCaps c = CutSettings{}.cutter_caps();
  EXPECT_EQ(caps::debug_text(c),
            "CutterCaps { id: \"generic-hpgl\", name: \"Generic HPGL cutter (the printer's [cut])\", kind: Roll, bed: "
            "Bed { width_mm: None, length_mm: None }, dialect: DialectSpec { kind: Hpgl, park: Origin }, transports: "
            "[FileOut], reading: OperatorThenSend, registration: CornerSquares { size_mm: 5.0, gap_mm: 3.0 }, mark_ink: "
            "MarkInks { default: MarkInk { channel: Black, percent: 100.0 }, media: {} }, passes: [PassSettings { pass: "
            "Kiss, pen: 1, speed: None, force: None }], offset: Firmware, units_per_mm: 40.0, axes: Axes { x: "
            "AlongFeed, y: AcrossWidth } }");
  EXPECT_NO_THROW(c.validate());

  const CutSettings across = vask_base::from_toml<CutSettings>("mark_size_mm = 6\nmark_gap_mm = 2.5\nx_along_feed = false\n");
  const caps::CutterCaps a = across.cutter_caps();
  EXPECT_EQ(a.axes, (caps::Axes{caps::FilmAxis::AcrossWidth, caps::FilmAxis::AlongFeed}));
  EXPECT_EQ(a.registration, registration::Registration(registration::Registration::CornerSquares{6.0, 2.5}));

  // Made without validation; the check comes when a plan is prepared.
  CutSettings zero;
  zero.units_per_mm = 0;
  try {
    zero.cutter_caps().validate();
    // FAIL() returns from the test rather than throwing, so the catch below can't swallow it.
    FAIL();
  } catch (const vask_base::Error& e) {
    EXPECT_EQ(e.display(), "cutter generic-hpgl: units_per_mm must be above 0");
  }
}

}  // namespace
}  // namespace corvel_core::cutter::settings
