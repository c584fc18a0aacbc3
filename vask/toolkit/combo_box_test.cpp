/*
 * Runs combo boxes and a label in a harness window and checks what they report and draw. The
 * fixture's closure shows the combo anew on each run and writes its responses, rows and pick into
 * shared fields. A test aims its next input at rectangles or ids stored by the run before, runs
 * again and reads the fields, so input aimed at a row first needs a run with the list open. The
 * ellipsis test swaps in a closure of its own, and the label test does without the fixture.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/toolkit/text.hpp"
#include "vask/toolkit/widgets.hpp"

namespace vask_toolkit {
namespace {

using testing::Harness;

// A combo over `rows` choices at (20, 20); records what its list did in the last frame.
struct Combo : ::testing::Test {
  // The closure reads the settings from here to selected on every run, so a test can change them
  // after SetUp and the next run uses them.
  size_t rows = 3;
  bool close_on_click = true;
  float list_height = 300;
  std::string selected = "Second";
  Response box;
  // open is what show returned, while ran is set by the list's own callback, so ran also proves
  // that the content was built.
  bool open = false, ran = false;
  std::vector<Response> row;
  std::optional<size_t> picked;
  std::optional<Rect> icon;
  Harness h{{600, 500}};

  void SetUp() override {
    h.set_ui([this](Ui& ui) {
      ui.add_space(20);
      ran = false;
      // With the list closed, row stays empty and picked unset, so a pick has to be checked before
      // another run wipes it.
      row.clear();
      picked.reset();
      auto shown = ComboBox(Id::from("combo"))
                       .selected_text(selected)
                       .width(120)
                       .list_height(list_height)
                       .close_on_click(close_on_click)
                       .icon([this](Ui&, const Rect& r, const WidgetVisuals&, bool) { icon = r; })
                       .show(ui, [this](Ui& list) {
                         ran = true;
                         for (size_t i = 0; i < rows; ++i) {
                           // Row 1 is marked selected by its index, whatever text selected holds.
                           row.push_back(selectable(list, i == 1, "Row " + std::to_string(i)));
                           if (row.back().clicked()) picked = i;
                         }
                       });
      box = shown.response;
      open = shown.open;
    });
    h.run();
  }
  void click(Vec2 at) {
    h.click_at(at);
    h.run();
  }
};

TEST_F(Combo, AClickOpensTheListBelowTheBoxAndARowClickPicksAndCloses) {
  EXPECT_FALSE(ran);
  auto frame = h.run();
  const Node* node = frame.tree().find(box.id);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->role, Role::ComboBox);
  EXPECT_EQ(node->value, "Second");
  EXPECT_EQ(node->expanded, false);
  ASSERT_TRUE(icon);
  EXPECT_TRUE(box.rect.contains(icon->min) && box.rect.contains(icon->max));
  EXPECT_NEAR(icon->width(), icon->height(), 0.01);
  EXPECT_GT(icon->min.x, box.rect.center().x) << "the icon sits at the right end";

  click(box.rect.center());
  frame = h.run_until_still();
  ASSERT_TRUE(open && ran);
  ASSERT_EQ(row.size(), 3u);
  EXPECT_GE(row[0].rect.min.y, box.rect.max.y);
  // A row may be narrower than the box by the scroll bar and the menu margin on both sides, with 1
  // point of slack.
  EXPECT_GE(row[0].rect.width() + 1, box.rect.width() - h.ctx().style().spacing.scroll_bar_width -
                                         2 * h.ctx().style().spacing.menu_margin.left);
  EXPECT_EQ(frame.tree().find(box.id)->expanded, true);
  const Node* second = frame.tree().find(row[1].id);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->role, Role::ListBoxOption);
  EXPECT_EQ(second->selected, true);

  click(row[2].rect.center());
  EXPECT_EQ(picked, 2u) << "the row saw its click before the list closed";
  h.run();
  EXPECT_FALSE(open);
  EXPECT_FALSE(ran);
}

TEST_F(Combo, ARowPressedThroughTheAccessibilityLayerPicksAndCloses) {
  // The box itself opens the same way.
  h.push(event::A11y{box.id, A11yAction::Click, {}});
  h.run_until_still();
  ASSERT_TRUE(open);
  h.push(event::A11y{row[0].id, A11yAction::Click, {}});
  h.run();
  EXPECT_EQ(picked, 0u);
  h.run();
  EXPECT_FALSE(open);
}

TEST_F(Combo, WithoutCloseOnClickAPickKeepsTheListOpen) {
  close_on_click = false;
  click(box.rect.center());
  h.run_until_still();
  click(row[0].rect.center());
  EXPECT_EQ(picked, 0u);
  h.run();
  EXPECT_TRUE(open);
  // A short list is no taller than its rows: a press a little below them is outside it.
  click({row.back().rect.center().x, row.back().rect.max.y + 40});
  h.run();
  EXPECT_FALSE(open);
}

TEST_F(Combo, APressOutsideEscapeOrTheBoxAgainCloseTheList) {
  enum class Way { Outside, Escape, Box };
  // Each way starts from the closed list the one before it left, since the same click on the box
  // would otherwise close it.
  for (Way way : {Way::Outside, Way::Escape, Way::Box}) {
    SCOPED_TRACE(static_cast<int>(way));
    click(box.rect.center());
    h.run_until_still();
    ASSERT_TRUE(open);
    // This point is inside the 600 by 500 window but far from the box near (20, 20) and the list
    // under it.
    if (way == Way::Outside) click({590, 490});
    if (way == Way::Escape) h.key(Key::Escape);
    if (way == Way::Box) click(box.rect.center());
    h.run();
    h.run();
    EXPECT_FALSE(open);
  }
}

TEST_F(Combo, ALongListScrollsInsideTheListHeight) {
  rows = 40;
  list_height = 100;
  click(box.rect.center());
  h.run_until_still();
  ASSERT_TRUE(open);
  ASSERT_FALSE(row.empty());
  const float top = row.front().rect.min.y;
  float visible_bottom = top;
  // Rows with no visible part are skipped, so this measures the part of the list on show and not
  // the height of all 40 rows.
  for (const Response& r : row)
    if (r.interact_rect.is_positive()) visible_bottom = std::max(visible_bottom, r.interact_rect.max.y);
  EXPECT_LE(visible_bottom - top, 100.5f);
  // The wheel over the list moves its rows up.
  h.move_to(row.front().rect.center());
  h.push(event::Scroll{{0, -60}});
  h.run();
  h.run();
  EXPECT_LT(row.front().rect.min.y, top - 30);
}

// Cut where it overflows, not at the last blank before it: a name after a short word keeps
// what fits of it.
TEST_F(Combo, ALongSelectedTextEndsInAnEllipsisInsideTheBox) {
  // The 200 letters have no blank to cut at. In the second text, a cut at the blank after "Job"
  // would leave too little to start with "Job club".
  const struct {
    std::string selected, kept;
  } cases[] = {{std::string(200, 'W'), "WW"}, {"Job club-order-1042-2 and more words", "Job club"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selected);
    std::vector<ClippedShape> texts;
    h.set_ui([&](Ui& ui) {
      Painter p = ui.painter();
      // Shapes counted from here on are the combo's own, so exactly one text among them means the
      // selected text alone.
      const size_t before = p.shape_count();
      box = ComboBox(Id::from("combo")).selected_text(c.selected).width(120).show(ui, [](Ui&) {}).response;
      texts.clear();
      for (auto& cs : p.shapes_since(before))
        if (std::holds_alternative<shape::Text>(cs.shape)) texts.push_back(cs);
    });
    h.run();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_LE(texts[0].clip.max.x, box.rect.max.x);
    const auto& galley = std::get<shape::Text>(texts[0].shape).galley;
    EXPECT_LE(galley->size().x, box.rect.width());
    EXPECT_TRUE(galley->text().ends_with("\u2026")) << galley->text();
    EXPECT_TRUE(galley->text().starts_with(c.kept)) << galley->text();
  }
}

TEST(Label, WrapsUnlessTheScopeTurnedWrappingOff) {
  Harness h{{400, 300}};
  Response wrapped, one_row;
  const std::string words = "a label of many words that cannot fit one narrow row";
  h.set_ui([&](Ui& ui) {
    auto narrow = ui.child(Rect::from_min_size({10, 10}, {60, 280}), Direction::TopDown);
    wrapped = label(narrow, words);
    // Set between the two calls, this leaves the first label wrapped at 60 points and lets the
    // second run past that width in one row.
    narrow.style_mut().wrap = false;
    one_row = label(narrow, words);
  });
  h.run();
  EXPECT_GT(wrapped.rect.height(), 2 * one_row.rect.height());
  EXPECT_GT(one_row.rect.width(), 60);
}

}  // namespace
}  // namespace vask_toolkit
