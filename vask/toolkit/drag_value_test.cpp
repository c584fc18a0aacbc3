#include "vask/toolkit/drag_value.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "vask/toolkit/testing/harness.hpp"

namespace vask_toolkit {
namespace {

using testing::Harness;

TEST(DragValue, FormatNumberShowsTheFewestDecimalsThatHoldTheValue) {
  struct Case {
    double value;
    DecimalRange dec;
    std::string want;
  };
  const Case cases[] = {
      {3.14159, {0, 1}, "3.1"}, {3.14159, {0, 2}, "3.14"}, {2, {0, 2}, "2"}, {0.1, {0, 3}, "0.1"},
      {static_cast<double>(0.1f), {0, 6}, "0.1"}, {-0.001, {0, 2}, "0.00"}, {-0.001, {0, 3}, "-0.001"}, {-0.0, {0, 2}, "0"},
      {1.5, {2, 4}, "1.50"}, {1e20, {0, 0}, "100000000000000000000"}, {2.5, {3, 1}, "2.500"},
      {NAN, {0, 2}, "NaN"}, {INFINITY, {0, 2}, "inf"}, {-INFINITY, {0, 2}, "-inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_number(c.value, c.dec), c.want) << c.value;
}

TEST(DragValue, DecimalsFollowTheSpeedWithinTheLimits) {
  double v = 0;
  struct Case {
    double speed;
    std::optional<size_t> min, max;
    size_t lo, hi;
  };
  const Case cases[] = {
      {1, {}, {}, 0, 2}, {0.01, {}, {}, 0, 4}, {0.5, {}, {}, 0, 3}, {1, {}, 1, 0, 1}, {1, 3, 1, 3, 3}, {0, {}, {}, 0, 2},
  };
  for (const Case& c : cases) {
    DragValue d(v);
    d.speed(c.speed);
    if (c.min) d.min_decimals(*c.min);
    if (c.max) d.max_decimals(*c.max);
    EXPECT_EQ(d.decimals().min, c.lo) << c.speed;
    EXPECT_EQ(d.decimals().max, c.hi) << c.speed;
  }
}

// Without a formatter of its own the control writes with its scope's style; a scope that
// cleared the style's formatter gets the toolkit's own.
TEST(DragValue, TheScopesNumberFormatterWritesTheNumber) {
  double value = 1.5;
  std::optional<NumberFormatter> scope_format;
  Harness h{{300, 100}};
  Response r;
  h.set_ui([&](Ui& ui) {
    ui.scope([&](Ui& inner) {
      if (scope_format) inner.style_mut().number_formatter = *scope_format;
      r = DragValue(value).suffix(" mm").show(inner);
    });
  });
  const auto shown = [&] { return h.run().tree().find(r.id)->value; };
  EXPECT_EQ(shown(), "1.5 mm");
  scope_format = [](double v, DecimalRange d) { return "#" + format_number(v * 2, d); };
  EXPECT_EQ(shown(), "#3 mm");
  scope_format = NumberFormatter{};
  EXPECT_EQ(shown(), "1.5 mm");
  EXPECT_TRUE(static_cast<bool>(h.ctx().style().number_formatter)) << "the context's style is untouched";
}

// One control on a harness; the parser records the texts it is handed.
struct Typing : ::testing::Test {
  double value = 12;
  std::vector<std::string> parsed;
  Response r;
  Harness h{{300, 100}};
  Typing() {
    h.set_ui([this](Ui& ui) {
      r = DragValue(value)
              .range(0, 100)
              .custom_parser([this](std::string_view t) -> std::optional<double> {
                parsed.emplace_back(t);
                if (t == "x") return std::nullopt;
                return static_cast<double>(t.size());
              })
              .show(ui);
    });
    h.run();
  }
  void click() {
    h.click_at(r.rect.center());
    h.run();
  }
};

TEST_F(Typing, EditingKeysWorkOnCharacters) {
  click();
  h.type("5");    // replaces the selected text
  h.key(Key::Home);
  h.type("1\u00D7");  // a two-byte character
  h.key(Key::End);
  h.key(Key::Backspace);  // "1×"
  h.key(Key::Backspace);  // removes the whole ×
  h.type("ab");
  h.key(Key::ArrowLeft);
  h.type("z");
  h.key(Key::Delete);
  h.key(Key::Enter);
  h.run();
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed[0], "1az");
  EXPECT_EQ(value, 3);
}

TEST_F(Typing, AnUnreadableTextKeepsTheValue) {
  click();
  h.type("x");
  h.key(Key::Enter);
  h.run();
  EXPECT_EQ(parsed, std::vector<std::string>{"x"});
  EXPECT_EQ(value, 12);
}

TEST_F(Typing, ControlCharactersAreNotTyped) {
  click();
  h.type("a\tb\x7F");
  h.key(Key::Enter);
  h.run();
  EXPECT_EQ(parsed, std::vector<std::string>{"ab"});
}

TEST_F(Typing, ASetValueFromTheAccessibilityLayerIsParsedAndClamped) {
  h.push(event::A11y{r.id, A11yAction::SetValue, std::string(200, '9')});
  h.run();
  EXPECT_EQ(value, 100);
  EXPECT_FALSE(r.has_focus);
}

TEST_F(Typing, TheTypedTextIsTakenWhenTheKeyboardGoesElsewhere) {
  click();
  h.type("abcd");
  h.run();
  EXPECT_TRUE(parsed.empty());
  h.click_at({290, 90});
  h.run();
  EXPECT_EQ(parsed, std::vector<std::string>{"abcd"});
  EXPECT_EQ(value, 4);
}

// While it is typed into, the control has the keyboard as a text field has it: the keys it
// uses are not anybody else's.
TEST_F(Typing, TypingOwnsTheKeyboard) {
  EXPECT_FALSE(h.ctx().text_field_has_keyboard());
  click();
  h.run();
  EXPECT_TRUE(h.ctx().text_field_has_keyboard());
  h.key(Key::Enter);
  h.run();
  h.run();
  EXPECT_FALSE(h.ctx().text_field_has_keyboard());
}

// Text the parser can't read stays in the control, marked, with the reason in its
// description and hover text, until it is typed again or dropped with Escape.
TEST_F(Typing, AnUnreadableTextStaysMarkedWithItsReason) {
  for (const bool by_enter : {true, false}) {
    SCOPED_TRACE(by_enter ? "Enter" : "the keyboard going elsewhere");
    click();
    h.key(Key::Backspace);
    h.type("x");
    h.run();
    if (by_enter)
      h.key(Key::Enter);
    else
      h.click_at({290, 90});
    h.run();
    const FrameResult f = h.run();
    EXPECT_EQ(value, 12);
    EXPECT_FALSE(r.has_focus);
    const Node* n = f.tree().find(r.id);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->description, "\u201Cx\u201D can\u2019t be read as a number; the value stays 12.");
    EXPECT_EQ(n->value, "12");

    // Typed again and read, the mark goes.
    click();
    h.type("abc");
    h.key(Key::Enter);
    h.run();
    const FrameResult read = h.run();
    EXPECT_EQ(value, 3);
    ASSERT_TRUE(read.tree().find(r.id));
    EXPECT_EQ(read.tree().find(r.id)->description, "");
    value = 12;
    h.run();
  }
  click();
  h.type("x");
  h.key(Key::Enter);
  h.run();
  click();
  h.key(Key::Escape);
  h.run();
  const FrameResult f = h.run();
  EXPECT_EQ(f.tree().find(r.id)->description, "");
  EXPECT_EQ(value, 12);
}

}  // namespace
}  // namespace vask_toolkit
