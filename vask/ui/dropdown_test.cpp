/*
 * Runs frames of dropdowns through a toolkit test harness and checks how they treat Escape, picks,
 * odd widths, centring, long texts and the focus ring. A UI closure stores the Response of the
 * latest frame; the test then queues input, runs frames and compares that Response, the
 * accessibility tree or the painted shapes. One frame has to run before the first click or focus
 * request, since rectangles and ids come from the layout. The closures whose list items are looked
 * up by handle clear the handle registry at the start of each frame.
 */
#include "vask/ui/dropdown.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "vask/toolkit/a11y.hpp"
#include "vask/toolkit/containers.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/toolkit/widgets.hpp"
#include "vask/ui/kit_test_util.hpp"
#include "vask/ui/layout.hpp"

namespace vask_ui::fields {
namespace {

using vask_theme::Tokens;
using vask_toolkit::Context;
using vask_toolkit::Key;
using vask_toolkit::Rect;
using vask_toolkit::Response;
using vask_toolkit::Ui;
using vask_ui::testing::latest_rect;
using vask_ui::testing::TokensInForce;

const std::vector<std::string> kPapers = {"A3", "A4", "Letter"};

// A dialog holding a "Paper" choice row that closes on Escape.
struct DialogFixture : ::testing::Test {
  // Declared before the harness, so the tokens are in force before it is built and until after it
  // is destroyed.
  TokensInForce in_force{Tokens::light()};
  vask_toolkit::testing::Harness h{{600, 400}};
  // Starts at A4, which makes picking A4 the case without a change and picking Letter (2) the case
  // with one.
  size_t index = 1;
  bool dialog_open = true;
  // Rewritten by each frame that shows the dialog; once the dialog is closed it keeps its last
  // values.
  Response r;
  void SetUp() override {
    h.set_context_ui([this](Context& ctx) {
      registry::clear_handles();
      if (!dialog_open) return;
      vask_toolkit::Window("Print").default_size({400, 300}).show(ctx, [&](Ui& ui) {
        r = layout::choice_row(ui, "Paper", "paper", index, kPapers);
      });
      // A sheet that closes on Escape looks for it after its contents ran.
      if (ctx.input_mut().consume_key({}, Key::Escape)) dialog_open = false;
    });
    // Gives r the rectangle and id that open_list needs for its click.
    h.run();
  }
  void open_list() {
    h.click_at(r.rect.center());
    h.run();
    h.run();
    ASSERT_TRUE(vask_toolkit::ComboBox::is_open(h.ctx(), r.id));
  }
};

TEST_F(DialogFixture, EscapeClosesOnlyTheOpenListThenPassesOn) {
  open_list();
  // The closure looks for Escape only after the row has run, so a press the list has consumed is
  // gone by then and dialog_open stays true.
  h.key(Key::Escape);
  h.run();
  h.run();
  EXPECT_TRUE(dialog_open);
  EXPECT_FALSE(vask_toolkit::ComboBox::is_open(h.ctx(), r.id));
  EXPECT_TRUE(h.ctx().has_focus(r.id));
  // Closed, the press reaches the dialog.
  h.key(Key::Escape);
  h.run();
  EXPECT_FALSE(dialog_open);
}

// The list takes one press: a second Escape of the same frame reaches the dialog.
TEST_F(DialogFixture, TwoEscapesInAFrameCloseTheListAndThenTheDialog) {
  open_list();
  // Both presses are queued before the single run: the list consumes one, and the closure's
  // consume_key still finds the other in the same frame.
  h.key(Key::Escape);
  h.key(Key::Escape);
  h.run();
  EXPECT_FALSE(vask_toolkit::ComboBox::is_open(h.ctx(), r.id));
  EXPECT_FALSE(dialog_open);
}

// Escape with a modifier is not the list's: the list stays open and the dialog gets the press.
TEST_F(DialogFixture, ShiftEscapeLeavesTheListOpenAndPassesOn) {
  open_list();
  bool dialog_saw = false;
  // Shows the same window and row as the fixture's closure, but looks for Shift+Escape and only
  // records it, so the dialog stays up and the list's state can still be checked.
  h.set_context_ui([&](Context& ctx) {
    registry::clear_handles();
    vask_toolkit::Window("Print").default_size({400, 300}).show(ctx, [&](Ui& ui) {
      r = layout::choice_row(ui, "Paper", "paper", index, kPapers);
    });
    if (ctx.input_mut().consume_key(vask_toolkit::Modifiers::shift_only(), Key::Escape)) dialog_saw = true;
  });
  h.key(Key::Escape, vask_toolkit::Modifiers::shift_only());
  h.run();
  h.run();
  EXPECT_TRUE(dialog_saw);
  EXPECT_TRUE(vask_toolkit::ComboBox::is_open(h.ctx(), r.id));
}

TEST_F(DialogFixture, ItemsNamedByRowAndPickingChangesOnlyOnANewIndex) {
  open_list();
  // A handle joins the row label and the item text.
  const auto a4 = latest_rect("dialog:Paper:A4");
  ASSERT_TRUE(a4);
  h.click_at(a4->center());
  h.run();
  EXPECT_FALSE(vask_toolkit::ComboBox::is_open(h.ctx(), r.id));
  h.run();
  // The index was already 1, so this pick closes the list without reporting a change.
  EXPECT_EQ(index, 1u);
  EXPECT_FALSE(r.changed);
  open_list();
  const auto letter = latest_rect("dialog:Paper:Letter");
  ASSERT_TRUE(letter);
  h.click_at(letter->center());
  h.run();
  EXPECT_EQ(index, 2u);
  // Checked after exactly one run: r is overwritten by the next frame, in which nothing is picked.
  EXPECT_TRUE(r.changed);
  // One more frame, so that the accessibility node is built from the new index.
  const auto f = h.run();
  const auto* n = f.tree().find(r.id);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->role, vask_toolkit::Role::ComboBox);
  EXPECT_EQ(n->label, "Paper");
  EXPECT_EQ(n->value, std::optional<std::string>("Letter"));
  EXPECT_FALSE(n->selected.has_value());
}

TEST(DropdownList, ReportsTheCurrentItemWidthsAndBlankLabels) {
  TokensInForce in_force(Tokens::light());
  vask_toolkit::testing::Harness h({600, 500});
  std::optional<size_t> picked;
  Response list, blank, bad[3];
  const float inf = std::numeric_limits<float>::infinity();
  // None of these is a usable width; each must come out as a button of width 0.
  const float widths[3] = {std::numeric_limits<float>::quiet_NaN(), inf, -20};
  std::vector<std::string> many;
  for (int i = 0; i < 40; ++i) many.push_back("Item " + std::to_string(i));
  h.set_ui([&](Ui& ui) {
    registry::clear_handles();
    auto [p, resp] = dropdown_list(ui, std::string_view("media"), "A4", kPapers, size_t{1}, 160);
    // Stored only when present, so that later frames without a pick do not wipe the result.
    if (p) picked = p;
    list = resp;
    // The number in the id pair keeps the three lists apart.
    for (int i = 0; i < 3; ++i) bad[i] = dropdown_list(ui, std::pair<std::string_view, int64_t>("w", i), "A4",
                                                      kPapers, std::nullopt, widths[i]).second;
    // With a label of blanks the accessible label falls back to the value, "Item 3", while the
    // item handles looked up below keep the two blanks.
    layout::named_control(ui, "  ", [&](Ui& inner) {
      blank = dropdown_list(inner, std::string_view("long"), "Item 3", many, size_t{3}, 160).second;
    });
  });
  auto f = h.run();
  for (const Response& b : bad) EXPECT_FLOAT_EQ(b.rect.width(), 0);
  EXPECT_FLOAT_EQ(list.rect.width(), 160);
  const auto* n = f.tree().find(blank.id);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->label, "Item 3");

  h.click_at(list.rect.center());
  h.run();
  h.run();
  // No row label surrounds this list, so the middle part of the handle is empty.
  const auto a4 = latest_rect("dialog::A4");
  ASSERT_TRUE(a4);
  h.click_at(a4->center());
  h.run();
  // Item 1 was already the current one and is reported all the same, whereas choice_row reports no
  // change for such a pick.
  EXPECT_EQ(picked, std::optional<size_t>(1));
  h.run();

  // A long list scrolls in 336 points.
  h.click_at(blank.rect.center());
  h.run();
  h.run();
  const auto first = latest_rect("dialog:  :Item 0"), last = latest_rect("dialog:  :Item 39");
  ASSERT_TRUE(first && last);
  // From the top of the first item to the bottom of the last is more than the view's height, yet
  // both ends are laid out and have handles.
  EXPECT_GT(last->max.y - first->min.y, 336);
}

// The button stands centred in its control-height row, in and outside form rows, whatever
// height the style gives it.
TEST(DropdownList, TheButtonIsCentredInItsRow) {
  TokensInForce in_force(Tokens::light());
  const float row = Tokens::current().size[15];
  // 0 leaves the style's own interact height in place; the other two values override it.
  for (const float interact : {0.0f, 12.0f, 40.0f}) {
    SCOPED_TRACE(interact);
    vask_toolkit::testing::Harness h({600, 300});
    Response r;
    float top = 0, next = 0;
    h.set_ui([&](Ui& ui) {
      ui.add_space(10);
      if (interact > 0) ui.style_mut().spacing.interact_size.y = interact;
      top = ui.cursor().y;
      r = dropdown_list(ui, std::string_view("media"), "A4", kPapers, size_t{1}, 160).second;
      next = ui.cursor().y;
    });
    h.run();
    EXPECT_FLOAT_EQ(r.rect.center().y, top + row / 2);
    // The cursor must move on by the whole row, not just by the button, or the next widget would
    // overlap the row.
    EXPECT_GE(next, top + row);
  }
}

// A choice too long for its box ends in "…" and is whole in the description; one that fits
// is shown as it is and described by nothing more.
TEST(DropdownList, ALongChoiceEndsInAnEllipsisAndIsDescribedWhole) {
  TokensInForce in_force(Tokens::light());
  const std::string long_name = "Generic HPGL cutter (tool on a file)";
  const struct {
    float width;
    std::string shown;
    bool cut;
  } cases[] = {{120, long_name, true}, {400, long_name, false}, {120, "A4", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown + " in " + std::to_string(c.width));
    vask_toolkit::testing::Harness h({600, 200});
    Response r;
    std::vector<std::string> painted;
    h.set_ui([&](Ui& ui) {
      // Replaced in each frame, so it holds the texts of the last one; the first is taken as the
      // button's own.
      painted = testing::texts(testing::painted_by(ui, [&] {
        r = dropdown_list(ui, std::string_view("cutter"), c.shown, {c.shown}, size_t{0}, c.width).second;
      }));
    });
    h.run();
    const auto f = h.run();
    ASSERT_FALSE(painted.empty());
    const std::string& text = painted.front();
    if (c.cut) {
      EXPECT_TRUE(text.ends_with("\u2026")) << text;
      // Sizes are in bytes and the ellipsis takes three of them in UTF-8, so more than three bytes
      // of the name must be gone.
      EXPECT_LT(text.size(), c.shown.size()) << text;
    } else {
      EXPECT_EQ(text, c.shown);
    }
    const auto* n = f.tree().find(r.id);
    ASSERT_TRUE(n);
    // The value is the whole choice in every case, cut or not; only the description tells the two
    // apart.
    EXPECT_EQ(n->value, c.shown);
    EXPECT_EQ(n->description, c.cut ? c.shown : std::string());
  }
}


// The focus ring is the look's selection stroke over the button, and only where pressing or
// focusing a control leaves its outline as it was (the look shows focus itself otherwise).
TEST(DropdownIndexed, AFocusRingOnlyWhereTheActiveOutlineIsTheIdleOne) {
  TokensInForce in_force(Tokens::light());
  const vask_toolkit::Stroke idle{1, vask_toolkit::Color::rgb(1, 2, 3)};
  const struct {
    const char* name;
    vask_toolkit::Stroke active;
    bool focused;
    int rings;
  } cases[] = {
      {"same outline, focused", idle, true, 1},
      {"wider when active", {2, idle.color}, true, 0},
      {"other colour when active", {1, vask_toolkit::Color::rgb(9, 9, 9)}, true, 0},
      {"same outline, not focused", idle, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vask_toolkit::testing::Harness h({600, 300});
    size_t index = 0;
    Response r;
    std::vector<vask_toolkit::ClippedShape> shapes;
    vask_toolkit::Stroke ring;
    h.set_ui([&](Ui& ui) {
      auto& w = ui.style_mut().visuals.widgets;
      w.inactive.bg_stroke = idle;
      w.active.bg_stroke = c.active;
      ring = ui.visuals().selection.stroke;
      shapes = testing::painted_by(ui, [&] { r = dropdown_indexed(ui, "paper", index, kPapers); });
    });
    h.run();
    // The request needs the id from the frame before, and the ring is looked for only after two
    // further frames.
    if (c.focused) h.ctx().request_focus(r.id);
    h.run();
    h.run();
    ASSERT_EQ(h.ctx().has_focus(r.id), c.focused);
    // With a stroke of no width the comparison below would not prove that a ring can be seen.
    ASSERT_GT(ring.width, 0);
    int rings = 0;
    // A rectangle counts only with the button's exact bounds, the selection stroke, no fill and
    // the control radius, so other outlines are left out.
    for (const auto& s : testing::shapes_of<vask_toolkit::shape::RectShape>(shapes))
      if (s.rect == r.rect && s.stroke.width == ring.width && s.stroke.color == ring.color &&
          s.fill == vask_toolkit::Color{} && s.radius == vask_toolkit::CornerRadius::same(Tokens::light().control_radius))
        ++rings;
    EXPECT_EQ(rings, c.rings);
  }
}


}  // namespace
}  // namespace vask_ui::fields
