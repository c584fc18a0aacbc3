// The widget kit's rules and the sheet frame's width and closing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "gui/kit/themes.hpp"
#include "gui/theme/sheet.hpp"
#include "gui/theme/theme.hpp"
#include "vask/theme/contrast.hpp"
#include "vask/toolkit/a11y.hpp"
#include "vask/toolkit/containers.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/ui/registry.hpp"
#include "vask/ui/sections.hpp"
#include "vask/ui/text_fields.hpp"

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
  EXPECT_EQ(checker_cells(r, r, std::nanf("")).size(), 12u);
  // Cells wider than the rectangle leave only its top-left one, of colour A.
  for (const float wide : {1e30f, std::numeric_limits<float>::infinity()})
    EXPECT_TRUE(checker_cells(r, r, wide).empty()) << wide;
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

TEST(ProductStyle, SizesComeFromTheTokensAndMarginsAreWholePoints) {
  for (const bool night : {true, false}) {
    const vask_theme::Tokens t = night ? kit::themes().night_tokens : kit::themes().day_tokens;
    tk::Style s;
    style(s, t);
    SCOPED_TRACE(night ? "night" : "day");
    const std::pair<tk::TextStyle, tk::FontId> fonts[] = {
        {tk::TextStyle::small(), {11, "Proportional"}},   {tk::TextStyle::body(), {12.5f, "Proportional"}},
        {tk::TextStyle::button(), {12.5f, "Proportional"}}, {tk::TextStyle::heading(), {15, "ui-semibold"}},
        {tk::TextStyle::monospace(), {12, "Monospace"}},
    };
    for (const auto& [ts, font] : fonts) EXPECT_EQ(s.text_styles.at(ts), font) << ts.name;
    const tk::Spacing& sp = s.spacing;
    EXPECT_EQ(sp.item_spacing, (tk::Vec2{8, 6}));
    EXPECT_EQ(sp.button_padding, (tk::Vec2{10, 4}));
    EXPECT_EQ(sp.interact_size, (tk::Vec2{36, 26}));  // the product's control height
    EXPECT_EQ(sp.window_margin.left, 12);
    EXPECT_EQ(sp.window_margin.bottom, 12);
    EXPECT_EQ(sp.menu_margin.top, 6);
    EXPECT_EQ(sp.indent, 14);
    EXPECT_EQ(sp.combo_width, 180);
    EXPECT_EQ(sp.icon_width, 15);
    EXPECT_EQ(sp.scroll_bar_width, 6);
  }
  // A margin step that isn't whole is cut toward zero and kept within what a margin holds.
  vask_theme::Tokens t = kit::themes().night_tokens;
  constexpr float inf = std::numeric_limits<float>::infinity();
  const std::array<std::pair<float, float>, 7> margins = {
      {{12.9f, 12}, {-3.7f, -3}, {300, 127}, {-300, -128}, {inf, 127}, {-inf, -128}, {std::nanf(""), 0}}};
  for (const auto& [step, want] : margins) {
    t.space[6] = step;
    t.space[3] = step;
    tk::Style s;
    style(s, t);
    EXPECT_EQ(s.spacing.window_margin.right, want) << step;
    EXPECT_EQ(s.spacing.menu_margin.left, want) << step;
  }
}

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
  // `with_list`: the body holds a drop-down, whose list can be opened over the sheet.
  void sheet_in(SheetMode mode, const bool* over = nullptr, bool with_list = false) {
    h_.ctx().enable_a11y();
    h_.set_context_ui([this, mode, over, with_list](tk::Context& ctx) {
      SheetContent c;
      c.body = [with_list](tk::Ui& ui) {
        row_label(ui, "Body");
        if (with_list)
          dropdown(ui, ui.id().with("list"), "Stripe 1", "Cyan", std::vector<std::string>{"Cyan", "Magenta"}, 120, 0);
      };
      c.footer_right = [](tk::Ui& ui) { button(ui, "Done", "check_circle"); };
      closed_ = sheet(ctx, "test", "info", "Test", mode, 2, c);
      over_closed_ = over && *over &&
                     tk::Modal(tk::Id::from("test-over")).size({200, 100}).show(ctx, [](tk::Ui&) {}).should_close;
    });
  }
  // Opens the body's drop-down list with a click on its box.
  void open_the_list() {
    std::optional<tk::Rect> list;
    for (const auto& [id, n] : h_.run().tree().nodes)
      if (n.role == tk::Role::ComboBox) list = n.bounds;
    ASSERT_TRUE(list);
    h_.click_at(list->center());
    frame();
    frame();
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

// The sheet's title stands in its header band; the dialog window around it has none of its own.
TEST_F(Widgets, TheSheetsTitleIsItsHeadersNotItsWindows) {
  sheet_in(SheetMode::closable);
  frame();
  const Drawn d = frame();
  EXPECT_TRUE(has(d, tk::Role::Label, "Test"));
  EXPECT_TRUE(has(d, tk::Role::Dialog, ""));
  EXPECT_FALSE(has(d, tk::Role::Dialog, "Test"));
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

// Escape with a drop-down's list open closes the list only; the next Escape closes the sheet.
TEST_F(Widgets, EscapeWithAListOpenInTheSheetClosesOnlyTheList) {
  for (SheetMode m : {SheetMode::closable, SheetMode::dismissable}) {
    SCOPED_TRACE(static_cast<int>(m));
    tk::close_popup(h_.ctx());
    sheet_in(m, nullptr, true);
    frame();
    open_the_list();
    std::vector<std::string> rows;
    for (const auto& [role, label] : frame().nodes) rows.push_back(label);
    ASSERT_NE(std::find(rows.begin(), rows.end(), "Magenta"), rows.end()) << "the list did not open";
    h_.key(tk::Key::Escape);
    EXPECT_FALSE(frame().closed);
    rows.clear();
    for (const auto& [role, label] : frame().nodes) rows.push_back(label);
    EXPECT_EQ(std::find(rows.begin(), rows.end(), "Magenta"), rows.end()) << "the list stayed open";
    h_.key(tk::Key::Escape);
    EXPECT_TRUE(frame().closed);
  }
}

// A list left open by a drop-down that is no longer drawn (the body changed under it) doesn't
// keep Escape from the sheet.
TEST_F(Widgets, AListNoLongerDrawnLeavesEscapeToTheSheet) {
  bool with_list = true;
  h_.ctx().enable_a11y();
  h_.set_context_ui([&](tk::Context& ctx) {
    SheetContent c;
    c.body = [&](tk::Ui& ui) {
      row_label(ui, "Body");
      if (with_list)
        dropdown(ui, ui.id().with("list"), "Stripe 1", "Cyan", std::vector<std::string>{"Cyan", "Magenta"}, 120, 0);
    };
    closed_ = sheet(ctx, "test", "info", "Test", SheetMode::dismissable, 2, c);
  });
  frame();
  open_the_list();
  ASSERT_TRUE(tk::any_popup_open(h_.ctx()));
  with_list = false;
  frame();
  frame();
  h_.key(tk::Key::Escape);
  EXPECT_TRUE(frame().closed);
  tk::close_popup(h_.ctx());
}

// Escape with a text field's menu open closes the menu only; the next Escape closes the sheet.
TEST_F(Widgets, EscapeWithAMenuOpenInTheSheetClosesOnlyTheMenu) {
  std::string text = "hello";
  h_.ctx().enable_a11y();
  h_.set_context_ui([&](tk::Context& ctx) {
    SheetContent c;
    c.body = [&](tk::Ui& ui) {
      row_label(ui, "Body");
      vask_ui::fields::TextBox o;
      o.width = 200;
      vask_ui::fields::text_box(ui, text, o);
    };
    closed_ = sheet(ctx, "test", "info", "Test", SheetMode::dismissable, 2, c);
  });
  frame();
  std::optional<tk::Rect> field;
  for (const auto& [id, n] : h_.run().tree().nodes)
    if (n.role == tk::Role::TextInput) field = n.bounds;
  ASSERT_TRUE(field);
  h_.move_to(field->center());
  h_.press(field->center(), tk::PointerButton::Secondary);
  h_.release(field->center(), tk::PointerButton::Secondary);
  frame();
  frame();
  ASSERT_TRUE(has(frame(), tk::Role::MenuItem, "Copy")) << "the menu did not open";
  h_.key(tk::Key::Escape);
  EXPECT_FALSE(frame().closed);
  EXPECT_FALSE(has(frame(), tk::Role::MenuItem, "Copy")) << "the menu stayed open";
  h_.key(tk::Key::Escape);
  EXPECT_TRUE(frame().closed);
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

// What a widget published of itself is replaced, not kept: a toggle button says whether it's
// on, a ghost button in a box is named by what it does, centred in its box, cut at its edges.
TEST_F(Widgets, ButtonsRenamedOrMarkedKeepOneNodeWithTheNewDescription) {
  h_.ctx().enable_a11y();
  bool on = true;
  const tk::Rect box{{300, 100}, {352, 126}};
  std::string shown = "100 %";
  tk::Rect drawn;
  h_.set_ui([&](tk::Ui& ui) {
    toggle_button(ui, "Shapes", on);
    const tk::Response r = ghost_button_in(ui, box, shown);
    drawn = r.rect;
    tk::WidgetInfo info = tk::WidgetInfo::labeled(tk::Role::Button, true, "Real size");
    info.value = shown;
    r.describe_again(info);
  });
  for (const bool state : {true, false}) {
    on = state;
    h_.run();
    const tk::testing::FrameResult f = h_.run();
    size_t shapes = 0, readouts = 0;
    for (const auto& [id, n] : f.tree().nodes) {
      if (n.label == "Shapes") {
        ++shapes;
        EXPECT_EQ(n.selected, std::optional<bool>(state));
      }
      if (n.label == "Real size") {
        ++readouts;
        EXPECT_EQ(n.value, std::optional<std::string>("100 %"));
        EXPECT_EQ(n.role, tk::Role::Button);
      }
      EXPECT_NE(n.label, "100 %");
    }
    EXPECT_EQ(shapes, 1u);
    EXPECT_EQ(readouts, 1u);
  }
  EXPECT_NEAR(drawn.center().x, box.center().x, 1);
  EXPECT_NEAR(drawn.center().y, box.center().y, 1);
  // Wider than its box: still centred on it, nothing painted outside it.
  shown = "100000000 %";
  h_.run();
  h_.run();
  EXPECT_GT(drawn.width(), box.width());
  EXPECT_NEAR(drawn.center().x, box.center().x, 1);
}

// A button whose label says what the next press does (light or dark, play or pause) keeps the
// keyboard through the press that changes its label: Space again turns it back.
TEST_F(Widgets, AnIconButtonKeepsTheKeyboardWhenItsLabelChanges) {
  h_.ctx().enable_a11y();
  bool dark = false;
  int presses = 0;
  h_.set_ui([&](tk::Ui& ui) {
    const char* label = dark ? "Light theme" : "Dark theme";
    if (kit_icon_button(ui, dark ? "sun" : "moon", label, label, std::nullopt).clicked()) {
      dark = !dark;
      ++presses;
    }
    kit_icon_button(ui, "close", "Dismiss", "Dismiss", std::nullopt);
  });
  h_.run();
  h_.key(tk::Key::Tab);
  h_.run();
  const auto focused_label = [&] {
    const tk::testing::FrameResult r = h_.run();
    const tk::Node* n = r.tree().find(r.tree().focus);
    return n ? n->label : std::string();
  };
  ASSERT_EQ(focused_label(), "Dark theme");
  h_.key(tk::Key::Space);
  h_.run();
  h_.run();
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(focused_label(), "Light theme");
  h_.key(tk::Key::Space);
  h_.run();
  h_.run();
  EXPECT_EQ(presses, 2);
  EXPECT_FALSE(dark);
}

TEST_F(Widgets, SegmentedChangesOnlyToAnotherTabOfItsList) {
  h_.ctx().enable_a11y();
  int tab = 7;  // not among the items
  std::vector<bool> changed;
  h_.set_ui([&](tk::Ui& ui) {
    changed.push_back(segmented(ui, "Workspace", tab, {{"Layout", "", 1}, {"Proof", "", 2}}));
  });
  auto selected = [](const tk::testing::FrameResult& r) {
    std::vector<std::string> out;
    for (const auto& [id, n] : r.tree().nodes)
      if (n.role == tk::Role::RadioButton && n.selected.value_or(false)) out.push_back(n.label);
    return out;
  };
  EXPECT_TRUE(selected(h_.run()).empty());
  const auto layout = vask_ui::registry::latest_handle("dialog:Workspace:Layout");
  ASSERT_TRUE(layout);
  // A click takes a press and a release; each run is one frame.
  const std::array<std::pair<int, bool>, 2> clicks = {{{1, true}, {1, false}}};
  for (const auto& [want_tab, want_change] : clicks) {
    changed.clear();
    h_.click_at(*layout);
    h_.run();
    h_.run();
    EXPECT_EQ(tab, want_tab);
    EXPECT_EQ(std::count(changed.begin(), changed.end(), true), want_change ? 1 : 0);
  }
  EXPECT_EQ(selected(h_.run()), (std::vector<std::string>{"Layout"}));
}

// Sections share the "section" family: two with one title but their own keys open on their own
// defaults; a named one reads "{title}: {name}"; the rows sit 2 points in and 6 before what follows.
TEST(Section, KeyedNamedAndPadded) {
  tk::testing::Harness h{{400, 400}};
  h.ctx().enable_a11y();
  bool ran_a = false, ran_b = false, ran_c = false;
  float row_a = 0, after_a = 0, unused = 0;
  auto rows = [](bool& ran, float& top) {
    return [&ran, &top](tk::Ui& in) {
      ran = true;
      top = in.allocate_space({20, 10}).min.y;
    };
  };
  h.set_ui([&](tk::Ui& ui) {
    section(ui, "t-a", "Same", true, "", rows(ran_a, row_a));
    after_a = ui.allocate_space({20, 10}).min.y;
    section(ui, "t-b", "Same", false, "", rows(ran_b, unused));
    section_named(ui, "t-c", "Selected", true, "logo", rows(ran_c, unused));
  });
  h.run();
  const tk::testing::FrameResult r = h.run();
  EXPECT_TRUE(ran_a);
  EXPECT_FALSE(ran_b);
  EXPECT_TRUE(ran_c);
  bool named = false;
  for (const auto& [id, n] : r.tree().nodes) named = named || n.label == "Selected: logo";
  EXPECT_TRUE(named);

  // The framework's own section over the same rows, for the padding.
  float bare_row = 0, bare_after = 0;
  tk::testing::Harness bare{{400, 400}};
  bare.set_ui([&](tk::Ui& ui) {
    vask_ui::sections::section_summary(ui, {"section", "t-a"}, "Same", true, "",
                                       [&](tk::Ui& in) { bare_row = in.allocate_space({20, 10}).min.y; });
    bare_after = ui.allocate_space({20, 10}).min.y;
  });
  bare.run();
  bare.run();
  EXPECT_FLOAT_EQ(row_a - bare_row, 2);
  EXPECT_FLOAT_EQ(after_a - bare_after, 8);
}

}  // namespace
}  // namespace corvel_gui::theme
