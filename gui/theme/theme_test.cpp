// The widget kit's rules and the sheet frame's width and closing.
#include <gtest/gtest.h>

#include <cmath>

#include "gui/theme/sheet.hpp"
#include "gui/theme/theme.hpp"
#include "vask/theme/contrast.hpp"
#include "vask/toolkit/a11y.hpp"
#include "vask/toolkit/containers.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/ui/registry.hpp"

namespace corvel_gui::theme {
namespace {

namespace tk = vask_toolkit;
using vask_theme::Color;
using vask_theme::contrast_ratio;

TEST(Palette, OnAccentInk) {
  vask_theme::Tokens t = vask_theme::Tokens::light();
  t.accent = {0x76, 0x76, 0x76, 255};  // white on it reads at 4.54:1
  t.on_accent = {255, 255, 255, 255};
  ASSERT_GE(contrast_ratio(t.on_accent, t.accent), 4.5);
  t.form_ink = {0, 0, 0, 255};  // better, but the token already reads
  EXPECT_EQ(on_accent_ink(t), t.on_accent);

  t.accent = {0xA0, 0xA0, 0xA0, 255};  // white falls short; black wins
  EXPECT_EQ(on_accent_ink(t), t.form_ink);
  t.form_ink = t.on_accent;  // a tie keeps on_accent; tab_on_fill_dark only when strictly better
  t.tab_on_fill_dark = {10, 10, 10, 255};
  EXPECT_EQ(on_accent_ink(t), t.tab_on_fill_dark);
  t.tab_on_fill_dark = t.on_accent;
  EXPECT_EQ(on_accent_ink(t), t.on_accent);
}

TEST(Palette, FixedColoursFollowTheAppearance) {
  const Palette dark = palette_of(vask_theme::Tokens::dark(), true);
  const Palette light = palette_of(vask_theme::Tokens::light(), false);
  EXPECT_EQ(dark.fixed_fill, tk::Color::premultiplied(0xEE, 0xF0, 0xF2, 255));
  EXPECT_EQ(light.fixed_edge, tk::Color::premultiplied(0xC4, 0xC9, 0xCF, 255));
  EXPECT_TRUE(dark.dark);
  EXPECT_EQ(dark.text.a, 255);
}

TEST(Swatch, Outline) {
  struct Case {
    tk::Color c;
    bool dark, outlined;
  };
  for (const Case& c : std::vector<Case>{{tk::Color::premultiplied(255, 255, 255, 255), false, true},
                                         {tk::Color::premultiplied(255, 255, 255, 255), true, true},
                                         {tk::Color::premultiplied(0, 0, 0, 255), true, true},
                                         {tk::Color::premultiplied(0, 0, 0, 255), false, false},
                                         {tk::Color::premultiplied(40, 40, 40, 255), true, false},  // 120: not below
                                         {tk::Color::premultiplied(230, 230, 230, 255), false, false},  // 690
                                         {tk::Color::premultiplied(128, 128, 128, 255), true, false}})
    EXPECT_EQ(swatch_outlined(c.c, c.dark), c.outlined) << int{c.c.r} << " dark " << c.dark;
}

TEST(Checker, CellsInsideTheClip) {
  const tk::Rect r({0, 0}, {10, 10});
  // 5 × 5 cells of 2: the odd ones are 12.
  EXPECT_EQ(checker_cells(r, r, 2).size(), 12u);
  EXPECT_EQ(checker_cells(r, r, 0.5f).size(), 12u);  // below 2 counts as 2
  EXPECT_TRUE(checker_cells(r, tk::Rect({20, 20}, {30, 30}), 2).empty());
  // The top-left cell is colour A: the first B cell is its right neighbour.
  EXPECT_EQ(checker_cells(r, r, 5).front(), tk::Rect({5, 0}, {10, 5}));
  // Cells are clipped to the rectangle.
  EXPECT_EQ(checker_cells(tk::Rect({0, 0}, {7, 3}), tk::Rect({0, 0}, {100, 100}), 5).front(), tk::Rect({5, 0}, {7, 3}));
  // 200 × 200 cells is exactly 40,000 and draws; one row more stops.
  const tk::Rect big({0, 0}, {400, 400});
  EXPECT_EQ(checker_cells(big, big, 2).size(), 20000u);
  const tk::Rect bigger({0, 0}, {400, 402});
  EXPECT_TRUE(checker_cells(bigger, bigger, 2).empty());
  // Only the visible part counts.
  EXPECT_FALSE(checker_cells(tk::Rect({0, 0}, {4000, 4000}), tk::Rect({0, 0}, {20, 20}), 2).empty());
}

TEST(IconButton, NameDropsTheShortcutHint) {
  EXPECT_EQ(icon_button_name("Rotate  (R)"), "Rotate");
  EXPECT_EQ(icon_button_name("Rotate (R)"), "Rotate (R)");
  EXPECT_EQ(icon_button_name("Rotate"), "Rotate");
}

TEST(SheetFrame, Width) {
  const float unit = vask_theme::Tokens::light().metric[4];
  ASSERT_EQ(unit, 264);
  for (float f : {0.0f, -1.0f, std::nanf(""), INFINITY}) EXPECT_EQ(sheet_width(f, unit), 396) << f;
  EXPECT_EQ(sheet_width(2.5f, unit), 660);
  EXPECT_EQ(sheet_width(2.75f, unit), 726);
  EXPECT_EQ(sheet_width(40, unit), sheet_width(16, unit));
  EXPECT_EQ(sheet_body_limit(100), 28);
  EXPECT_EQ(sheet_body_limit(1000), 1000 - 40 - 48 - 96);
}

struct Drawn {
  bool closed = false;
  std::vector<std::pair<tk::Role, std::string>> nodes;
};

class Widgets : public ::testing::Test {
 protected:
  Drawn frame() {
    const tk::testing::FrameResult r = h_.run();
    Drawn d;
    d.closed = closed_;
    for (const auto& [id, n] : r.tree().nodes) d.nodes.emplace_back(n.role, n.label);
    return d;
  }
  bool has(const Drawn& d, tk::Role role, std::string_view label) {
    for (const auto& [r, l] : d.nodes)
      if (r == role && l == label) return true;
    return false;
  }
  // `over`: while set, a modal of its own (a file dialog, say) is drawn over the sheet.
  void sheet_in(SheetMode mode, const bool* over = nullptr) {
    h_.ctx().enable_a11y();
    h_.set_context_ui([this, mode, over](tk::Context& ctx) {
      SheetContent c;
      c.body = [](tk::Ui& ui) { row_label(ui, "Body"); };
      c.footer_right = [](tk::Ui& ui) { button(ui, "Done", "check_circle"); };
      closed_ = sheet(ctx, "test", "info", "Test", mode, 2, c);
      over_closed_ = over && *over &&
                     tk::Modal(tk::Id::from("test-over")).size({200, 100}).show(ctx, [](tk::Ui&) {}).should_close;
    });
  }
  tk::testing::Harness h_{{800, 600}};
  bool closed_ = false;
  bool over_closed_ = false;
};

TEST_F(Widgets, RequiredSheetIgnoresEscapeAndTheBackdrop) {
  sheet_in(SheetMode::required);
  frame();
  h_.key(tk::Key::Escape);
  EXPECT_FALSE(frame().closed);
  h_.click_at({3, 590});
  EXPECT_FALSE(frame().closed);
  frame();
  EXPECT_FALSE(frame().closed);
}

TEST_F(Widgets, DismissableClosesOnEscapeAndBackdrop) {
  sheet_in(SheetMode::dismissable);
  frame();
  h_.key(tk::Key::Escape);
  EXPECT_TRUE(frame().closed);
  frame();
  h_.click_at({3, 590});
  EXPECT_TRUE(frame().closed);
}

// Escape is the topmost modal's: pressed in a dialog over the sheet it closes that dialog only.
TEST_F(Widgets, EscapeInADialogOverTheSheetLeavesTheSheetOpen) {
  for (SheetMode m : {SheetMode::closable, SheetMode::dismissable}) {
    SCOPED_TRACE(static_cast<int>(m));
    bool over = true;
    sheet_in(m, &over);
    frame();
    frame();
    h_.key(tk::Key::Escape);
    Drawn d = frame();
    EXPECT_TRUE(over_closed_);
    EXPECT_FALSE(d.closed);
    over = false;
    frame();
    frame();
    h_.key(tk::Key::Escape);
    EXPECT_TRUE(frame().closed);
  }
}

TEST_F(Widgets, OnlyClosableHasACloseButton) {
  for (SheetMode m : {SheetMode::closable, SheetMode::dismissable, SheetMode::required}) {
    sheet_in(m);
    frame();
    vask_ui::registry::clear_handles();
    frame();
    EXPECT_EQ(vask_ui::registry::latest_handle("dialog:close").has_value(), m == SheetMode::closable)
        << static_cast<int>(m);
  }
}

TEST_F(Widgets, RowLabelCutsLongTextAndIconButtonName) {
  h_.ctx().enable_a11y();
  const std::string long_text = "A label that is far too long for the row's label column";
  std::vector<std::string> painted;
  h_.set_ui([&](tk::Ui& ui) {
    const tk::Painter p = ui.painter();
    const size_t first = p.shape_count();
    row_label(ui, "Short");
    row_label(ui, long_text);
    painted.clear();
    for (const auto& c : p.shapes_since(first))
      if (const auto* t = std::get_if<tk::shape::Text>(&c.shape)) painted.push_back(t->galley->text());
    kit_icon_button(ui, "rotate", "Rotate  (R)", "Rotate", std::nullopt);
  });
  const Drawn d = frame();
  ASSERT_EQ(painted.size(), 2u);
  EXPECT_EQ(painted[0], "Short");
  EXPECT_TRUE(painted[1].ends_with("\u2026")) << painted[1];
  EXPECT_LT(painted[1].size(), long_text.size());
  EXPECT_EQ(painted[1].find('\n'), std::string::npos);  // one line
  // The accessible name is the whole text either way.
  EXPECT_TRUE(has(d, tk::Role::Label, "Short"));
  EXPECT_TRUE(has(d, tk::Role::Label, long_text));
  EXPECT_TRUE(has(d, tk::Role::Button, "Rotate"));
  EXPECT_FALSE(has(d, tk::Role::Button, "Rotate  (R)"));
}

}  // namespace
}  // namespace corvel_gui::theme
