/*
 * Checks the number fields by using them as a person would: each test draws a field over a local
 * variable in a FieldRig, drags, clicks or types, then compares the variable and the accessible
 * node with what is expected. The draw callbacks capture those locals by reference, so a local
 * must be declared before its rig, and a change to it shows from the next frame on. Other tests
 * call the conversions directly, look at the painted bevel lines, and install and replace the
 * expression language.
 */
#include "vask/ui/fields.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/ui/expr.hpp"
#include "vask/ui/field_test_util.hpp"
#include "vask/ui/kit_test_util.hpp"
#include "vask/ui/layout.hpp"

namespace vask_ui::fields {
namespace {

using testing::FieldRig;
using vask_toolkit::Key;
using vask_toolkit::Response;
using vask_toolkit::Role;
using vask_toolkit::Ui;

// Sets the commonly varied options by position; least_decimals stays absent.
NumberFieldOptions options(std::optional<size_t> decimals, double speed = 1, std::string prefix = {},
                           std::string suffix = {}) {
  NumberFieldOptions o;
  o.decimals = decimals;
  o.speed = speed;
  o.prefix = std::move(prefix);
  o.suffix = std::move(suffix);
  return o;
}

// The first drag adds 2 to 4, compared with a tolerance for rounding in the 0.1 steps. The next
// two would move the value by 30 and by -50, so they end exactly on the bounds, 10 and 0.
TEST(NumberField, ADragStopsAtTheRangesEnd) {
  double value = 4;
  FieldRig rig{[&](Ui& ui) { return bounded_number_field(ui, value, {0.0, 10.0}, options({}, 0.1)); }};
  rig.drag_by(20);  // 20 points at 0.1 each
  EXPECT_DOUBLE_EQ(value, 6);
  rig.drag_by(300);
  EXPECT_EQ(value, 10);
  rig.drag_by(-500);
  EXPECT_EQ(value, 0);
  rig.frame();
  EXPECT_FALSE(rig.last().has_focus) << "a drag leaves the field not typing";
}

TEST(NumberField, TypedTextsInAnF64FieldOver0To10) {
  const std::pair<std::string, double> cases[] = {
      {"12", 10}, {"-3", 0}, {"2,5", 2.5}, {"7.25", 7.25}, {"3+4", 1}, {"1,000.5", 1}, {"", 1}, {"5mm", 1},
      {"\u22120", 0}, {" 9 ", 9},
  };
  for (const auto& [typed, want] : cases) {
    double value = 1;
    FieldRig rig{[&](Ui& ui) { return bounded_number_field(ui, value, {0.0, 10.0}, {}); }};
    rig.type_in(typed);
    EXPECT_EQ(value, want) << typed;
  }
}

// The starting values, 100 and 7, are not among the wanted ones, so a text that was refused by
// mistake would fail. Fractions are cut toward zero, 12.9 to 12 and -12.9 to -12, while 300 and
// 1e30 stop at the field's own range rather than at the limits of the type.
TEST(NumberField, WholeNumberFields) {
  const std::pair<std::string, uint32_t> u32_cases[] = {{"12.9", 12}, {"\u22125", 0}, {"300", 255}, {"0,5", 0}};
  for (const auto& [typed, want] : u32_cases) {
    uint32_t value = 100;
    FieldRig rig{[&](Ui& ui) { return bounded_number_field(ui, value, {0u, 255u}, {}); }};
    rig.type_in(typed);
    EXPECT_EQ(value, want) << typed;
  }
  const std::pair<std::string, int64_t> i64_cases[] = {{"-12.9", -12}, {"1e30", 1'000'000}, {"-5e3", -5000}};
  for (const auto& [typed, want] : i64_cases) {
    int64_t value = 7;
    FieldRig rig{[&](Ui& ui) { return bounded_number_field(ui, value, {int64_t{-1'000'000}, int64_t{1'000'000}}, {}); }};
    rig.type_in(typed);
    EXPECT_EQ(value, want) << typed;
  }
}

// A typed number is what the field's type keeps of it, from the frame it is typed: the
// changed flag, the text and the accessible number never show a fraction it dropped.
TEST(NumberField, ATypedNumberIsWhatTheTypeKeeps) {
  struct Case {
    std::string typed;
    double want;
    bool changes;
    std::string text;
  };
  // The field starts at 12: 12.3 is kept as 12 and must not count as a change, 40.7 becomes 40,
  // and minus 0.5 ends as 0.
  const Case u32_cases[] = {{"12.3", 12, false, "12"}, {"40.7", 40, true, "40"}, {"\u22120.5", 0, true, "0"}};
  for (const Case& c : u32_cases) {
    SCOPED_TRACE(c.typed);
    uint32_t value = 12;
    bool changed = false;
    FieldRig rig{[&](Ui& ui) {
      Response r = bounded_number_field(ui, value, {0u, 255u}, {});
      // Gathered over all frames, because a change is reported in the frame it happens and a later
      // frame would overwrite the flag.
      changed = changed || r.changed;
      return r;
    }};
    rig.type_in(c.typed);
    EXPECT_EQ(value, c.want);
    EXPECT_EQ(changed, c.changes);
    EXPECT_EQ(rig.node()->number, c.want);
    EXPECT_EQ(rig.node()->value, c.text);
  }
  float f = 0.5f;
  bool changed = false;
  FieldRig rig{[&](Ui& ui) {
    Response r = bounded_number_field(ui, f, {0.0f, 1.0f}, {});
    changed = changed || r.changed;
    return r;
  }};
  // Floats just above 0.5 lie about 6e-8 apart, so an excess of 1e-11 rounds back to 0.5 and
  // nothing has changed.
  rig.type_in("0.50000000001");
  EXPECT_EQ(f, 0.5f);
  EXPECT_FALSE(changed);
  EXPECT_EQ(rig.node()->number, 0.5);
}

// A double holds no 2^62 + 1: drawing the field, focusing it and leaving it must not round it.
TEST(NumberField, AWholeNumberIsWrittenOnlyWhenItChanges) {
  // Doubles of this size are 1024 apart, so a write-back through the control's double would give
  // 2^62, one too few.
  int64_t value = (int64_t{1} << 62) + 1;
  FieldRig rig{[&](Ui& ui) {
    return bounded_number_field(ui, value, {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()}, {});
  }};
  // The field is left in both ways, by Enter and by a press elsewhere, with nothing typed in
  // between.
  rig.click_field();
  rig.key(Key::Enter);
  rig.click_field();
  rig.click_away();
  EXPECT_EQ(value, (int64_t{1} << 62) + 1);
}

TEST(NumberField, F32FieldRoundsToTheNearestFloat) {
  float value = 0;
  FieldRig rig{[&](Ui& ui) { return bounded_number_field(ui, value, {-1.0f, 1.0f}, options(6)); }};
  rig.type_in("0.1");
  EXPECT_EQ(value, 0.1f);
}

TEST(NumberField, Conversions) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // 4294967295.9 reaches the largest uint32_t by truncation alone, while 5e9 and infinity need the
  // saturation.
  const std::pair<double, uint32_t> u32[] = {
      {12.9, 12}, {-5, 0}, {-0.5, 0}, {4294967295.9, 4294967295u}, {5e9, 4294967295u}, {inf, 4294967295u},
      {-inf, 0}, {nan, 0}};
  for (auto [v, want] : u32) EXPECT_EQ(to_u32(v), want) << v;
  constexpr int64_t lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
  // The last entry is 2^63 as a double, one more than the largest int64_t. That maximum has no
  // double of its own, so this is the smallest double that must saturate.
  const std::pair<double, int64_t> i64[] = {{-12.9, -12}, {1e30, hi}, {-1e30, lo}, {inf, hi}, {-inf, lo}, {nan, 0},
                                            {9.2233720368547758e18, hi}};
  for (auto [v, want] : i64) EXPECT_EQ(to_i64(v), want) << v;
  EXPECT_EQ(to_f32(0.1), 0.1f);
  EXPECT_EQ(to_f32(1e300), std::numeric_limits<float>::infinity());
  EXPECT_EQ(to_f32(-1e300), -std::numeric_limits<float>::infinity());
  // This double is above the largest float by about 3.4e30, less than the half ulp of about
  // 1.0e31, so it rounds down to that float and not to infinity.
  EXPECT_EQ(to_f32(3.4028235e38), std::numeric_limits<float>::max());
  EXPECT_TRUE(std::isnan(to_f32(nan)));
}

// One decimal shows 3.14159 as 3.1. Neither leaving the field nor pressing Enter on the untouched
// text may write that 3.1 back, and the accessible number keeps all digits although the accessible
// text doesn't.
TEST(NumberField, DecimalsLimitTheTextNotTheValue) {
  double value = 3.14159;
  FieldRig rig{[&](Ui& ui) {
    return bounded_number_field(ui, value, {0.0, 10.0}, options(1, 1, "~", " mm"));
  }};
  ASSERT_NE(rig.node(), nullptr);
  EXPECT_EQ(rig.node()->value, "~3.1 mm");
  rig.click_field();
  rig.click_away();
  EXPECT_EQ(value, 3.14159);
  rig.click_field();
  rig.key(Key::Enter);
  EXPECT_EQ(value, 3.14159);
  EXPECT_EQ(rig.node()->number, 3.14159);
}

// The label comes from a tag on the enclosing scope. The first frame has no tag and gives an empty
// label; setting `row` then takes effect with the next frame.
TEST(NumberField, ASpinButtonLabelledByItsRow) {
  double value = 2;
  std::optional<std::string> row;
  FieldRig rig{[&](Ui& ui) {
    return ui.scope([&](Ui& inner) {
      if (row) inner.set_tag("vask_form_label", *row);
      return bounded_number_field(inner, value, {0.0, 10.0}, {});
    });
  }};
  ASSERT_NE(rig.node(), nullptr);
  EXPECT_EQ(rig.node()->role, Role::SpinButton);
  EXPECT_EQ(rig.node()->label, "");
  EXPECT_EQ(rig.node()->number, 2);
  EXPECT_FALSE(rig.node()->disabled);
  row = "Width";
  rig.frame();
  EXPECT_EQ(rig.node()->label, "Width");
}

TEST(NumberField, PublishesItselfUnderItsRow) {
  double value = 2;
  FieldRig rig{[&](Ui& ui) {
    // Cleared on each draw, so the entries looked up below come from the latest frame and not from
    // an earlier position.
    registry::clear_handles();
    return layout::row(ui, "Width", [&](Ui& area) { return bounded_number_field(area, value, {0.0, 10.0}, {}); });
  }};
  EXPECT_EQ(testing::latest_rect("dialog:widget:Width"), rig.last().rect);
  EXPECT_EQ(registry::latest_handle("dialog:Width"), rig.last().rect.center());
  EXPECT_EQ(rig.node()->label, "Width");
  // A click on the published point starts typing into the field.
  rig.harness().click_at(*registry::latest_handle("dialog:Width"));
  rig.frame();
  EXPECT_TRUE(rig.last().has_focus);
}

TEST(NumberField, AFocusedFieldTakesTheKeysFromThePreferencesSearch) {
  double value = 2;
  FieldRig rig{[&](Ui& ui) { return bounded_number_field(ui, value, {0.0, 10.0}, {}); }};
  const auto sink = vask_toolkit::Id::from("vask_settings_key_sink");
  // The rig has already drawn the field once, but without focus, so no pass number may have been
  // noted yet.
  EXPECT_FALSE(rig.ctx().temp<uint64_t>(sink));
  rig.click_field();
  EXPECT_EQ(rig.ctx().temp<uint64_t>(sink), rig.ctx().cumulative_pass_nr());
}

// Speed 0.5 makes each ArrowUp add 0.5: 2, 2.5, 3, and the third press is held at the range's end.
TEST(NumberField, KeysStepAndEscapeDropsTheTyping) {
  double value = 2;
  FieldRig rig{[&](Ui& ui) { return bounded_number_field(ui, value, {0.0, 3.0}, options({}, 0.5)); }};
  rig.click_field();
  rig.key(Key::ArrowUp);
  EXPECT_EQ(value, 2.5);
  rig.key(Key::ArrowUp);
  rig.key(Key::ArrowUp);
  EXPECT_EQ(value, 3);
  // These go to the harness directly, with no frame between them, so Backspace, the typed 1 and
  // Escape arrive together. Escape must win, leaving 3 and not 1.
  rig.harness().key(Key::Backspace);
  rig.harness().type("1");
  rig.harness().key(Key::Escape);
  rig.frame();
  rig.frame();
  EXPECT_EQ(value, 3);
  EXPECT_FALSE(rig.last().has_focus);
}

// In an enabled field the drag of 50 points would end at 10 and the typing at 7, so a value still
// at 2 shows that both were ignored.
TEST(NumberField, ADisabledFieldNeitherDragsNorTypes) {
  double value = 2;
  FieldRig rig{[&](Ui& ui) {
    ui.disable();
    return bounded_number_field(ui, value, {0.0, 10.0}, {});
  }};
  rig.drag_by(50);
  rig.type_in("7");
  EXPECT_EQ(value, 2);
  EXPECT_TRUE(rig.node()->disabled);
}

// The panel tokens stand for the theme for one test.
class WithPanelTokens {
 public:
  // Sets the tokens for the whole program, and the destructor clears them without bringing back an
  // earlier set, so two of these must not overlap. Declare it before the rig, whose constructor
  // already draws a frame.
  explicit WithPanelTokens(const vask_theme::Tokens& t) { vask_theme::PANEL_TOKENS = t; }
  ~WithPanelTokens() { vask_theme::PANEL_TOKENS.reset(); }
};

TEST(NumberField, ABevelledThemeSinksTheFieldJustInsideItsEdge) {
  const vask_theme::Bevel bevel{1, {250, 250, 250, 255}, {200, 200, 200, 255}, {90, 90, 90, 255}, {20, 20, 20, 255}};
  struct Case {
    bool bevelled, enabled;
  } cases[] = {{false, true}, {true, true}, {true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "bevelled " << c.bevelled << ", enabled " << c.enabled);
    vask_theme::Tokens t = vask_theme::Tokens::light();
    if (c.bevelled) t.borders.bevel = bevel;
    WithPanelTokens panel(t);
    double value = 2;
    std::vector<vask_toolkit::shape::Path> lines;
    FieldRig rig{[&](Ui& ui) {
      ui.set_enabled(c.enabled);
      vask_toolkit::Painter p = ui.painter();
      // Shapes counted from here on are the field's own; anything painted earlier on the layer is
      // left out.
      const size_t before = p.shape_count();
      Response r = bounded_number_field(ui, value, {0.0, 10.0}, {});
      // The callback runs every frame, so the list is emptied first and ends up with the last
      // frame's lines only.
      lines.clear();
      for (const auto& cs : p.shapes_since(before))
        if (const auto* path = std::get_if<vask_toolkit::shape::Path>(&cs.shape)) lines.push_back(*path);
      return r;
    }};
    if (!c.bevelled) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_FALSE(lines.empty());
    // The bevel has to stay one point inside the field's rectangle, leaving its edge free; the
    // 0.01 added below only absorbs float rounding.
    const vask_toolkit::Rect inside = rig.last().rect.shrink(1);
    bool top_in_shadow = false, bottom_in_highlight = false;
    const auto shadow = vask_theme::to_toolkit(bevel.shadow), highlight = vask_theme::to_toolkit(bevel.highlight);
    for (const auto& line : lines) {
      for (const auto& pt : line.points) EXPECT_TRUE(inside.expand(0.01f).contains(pt)) << pt.x << "," << pt.y;
      // The mean height of the two ends is the height of a horizontal line. With a bevel width of
      // 1, the outer ring's lines run half a point inside `inside`, hence the 0.5 in both
      // comparisons.
      const float y = (line.points.front().y + line.points.back().y) / 2;
      // Sunken: the outer ring is dark along the top and light along the bottom.
      if (std::abs(y - (inside.min.y + 0.5f)) < 0.01f && line.stroke.color == shadow) top_in_shadow = true;
      if (std::abs(y - (inside.max.y - 0.5f)) < 0.01f && line.stroke.color == highlight) bottom_in_highlight = true;
    }
    // A disabled field gets the weak bevel: none of its lines has the full colours.
    EXPECT_EQ(top_in_shadow, c.enabled);
    EXPECT_EQ(bottom_in_highlight, c.enabled);
  }
}

// The formatter turns 2.5 into 25 tenths, "25/10". parse_number can't read that text, so the test
// also shows that a field may display something it could not parse without losing its value on
// Enter.
TEST(NumberField, TheStylesFormatterWritesThePlainNumber) {
  double value = 2.5;
  FieldRig rig{[&](Ui& ui) {
    ui.style_mut().number_formatter = [](double v, vask_toolkit::DecimalRange) {
      return std::to_string(static_cast<int>(v * 10)) + "/10";
    };
    return bounded_number_field(ui, value, {0.0, 10.0}, {});
  }};
  ASSERT_NE(rig.node(), nullptr);
  EXPECT_EQ(rig.node()->value, "25/10");
  // The shown text still stands for the exact value when Enter takes it back.
  rig.click_field();
  rig.key(Key::Enter);
  EXPECT_EQ(value, 2.5);
}

// A context starts with no language, and a second install takes the place of the first. The
// pointers are compared, so it is the installed object itself that must come back, not an equal
// one.
TEST(Expressions, InstalledOnceAndReplaced) {
  vask_toolkit::testing::Harness h;
  EXPECT_EQ(expressions(h.ctx()), nullptr);
  auto first = std::make_shared<expr::Language>();
  install_expressions(h.ctx(), first);
  EXPECT_EQ(expressions(h.ctx()), first);
  auto second = std::make_shared<expr::Language>();
  install_expressions(h.ctx(), second);
  EXPECT_EQ(expressions(h.ctx()), second);
  // wheel_steps and complete need a live Ui, so they are called from inside a frame; their
  // expectations are checked only once run() draws it. No wheel input was queued, hence 0 steps.
  h.set_ui([&](Ui& ui) {
    auto r = ui.allocate_response({10, 10}, vask_toolkit::Sense::click_only());
    EXPECT_EQ(expressions(ui.ctx())->wheel_steps(ui, r.id, true), 0);
    EXPECT_FALSE(expressions(ui.ctx())->complete(ui, r, "12 m"));
  });
  h.run();
}

}  // namespace
}  // namespace vask_ui::fields

namespace vask_ui::fields {
namespace {

// A range given from its high end to its low end bounds the field all the same.
TEST(NumberField, ARangeGivenHighToLowStillBounds) {
  // The same bounds as 0 to 10, given in reverse. If the ends were not swapped, the control would
  // not clamp and 12 would stay 12.
  const std::pair<std::string, double> cases[] = {{"12", 10}, {"-3", 0}, {"7.5", 7.5}};
  for (const auto& [typed, want] : cases) {
    double value = 1;
    FieldRig rig{[&](Ui& ui) { return bounded_number_field(ui, value, {10.0, 0.0}, {}); }};
    rig.type_in(typed);
    EXPECT_EQ(value, want) << typed;
  }
  uint32_t channel = 9;
  FieldRig rig{[&](Ui& ui) { return bounded_number_field(ui, channel, {255u, 0u}, {}); }};
  // At the default speed of 1 this would take 9 to 409, so the drag has to stop at 255, the end
  // that was given first.
  rig.drag_by(400);
  EXPECT_EQ(channel, 255u);
}

}  // namespace
}  // namespace vask_ui::fields
