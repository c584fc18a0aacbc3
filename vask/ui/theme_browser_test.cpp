#include "vask/ui/theme_browser.hpp"

#include <gtest/gtest.h>

#include "vask/toolkit/testing/harness.hpp"
#include "vask/ui/kit_test_util.hpp"
#include "vask/ui/registry.hpp"
#include "vask/ui/theme_picker.hpp"

namespace vask_ui::theme_picker {
namespace {

namespace tk = vask_toolkit;
using tk::Rect;
using tk::Vec2;
using vask_theme::Tokens;
using vask_ui::testing::latest_rect;

constexpr std::string_view kId = "vask_prefs_themes";

// A browser 602 points wide (600 inside the frame) over `count` plain cards.
struct Browser {
  tk::testing::Harness h{{800, 600}};
  size_t count = 12;
  BrowserView view = BrowserView::Carousel;
  std::optional<size_t> selected;
  std::vector<Rect> cells;  // the cells drawn this frame, by index (empty when not drawn)
  std::vector<tk::ClippedShape> shapes;  // what the browser painted this frame
  float height = 0;         // the frame's height
  bool reveal = false;  // ask for the selection to be brought into view before the next frame
  tk::Id base;

  Browser() {
    vask_theme::set_custom(std::nullopt);
    h.set_ui([this](tk::Ui& ui) {
      registry::clear_handles();
      cells.assign(count, Rect::nothing());
      auto area = ui.child(Rect::from_min_size({20, 20}, {602, 560}), tk::Direction::TopDown, ui.id().with("b"));
      base = browser_id(area, kId);
      if (reveal) reveal_selected(area, kId);
      reveal = false;
      shapes = vask_ui::testing::painted_by(area, [&] {
        theme_browser(area, kId, count, view, selected, {}, [this](tk::Ui& cell, size_t i, float width) {
          cells[i] = cell.allocate_space({width, card_height(width)});
        });
      });
      height = area.min_rect().height();
    });
  }
  tk::testing::FrameResult run() { return h.run(); }
  float offset() { return carousel_offset(h.ctx(), base); }
  void click(std::string_view name) {
    const auto at = registry::latest_handle(name);
    ASSERT_TRUE(at.has_value()) << name;
    h.click_at(*at);
    run();
  }
  bool shows(std::string_view name) { return latest_rect(name).has_value(); }
};

TEST(BrowserGeometry, CarouselAndGrid) {
  const Tokens t = Tokens::light();
  const CarouselGeometry c = CarouselGeometry::of(t, 12, 600);
  EXPECT_FLOAT_EQ(c.card_width, 118);
  EXPECT_FLOAT_EQ(c.pitch, 126);
  EXPECT_FLOAT_EQ(c.content_width, 20 + 126 * 12 - 8);
  EXPECT_FLOAT_EQ(c.max_offset, 1524 - 600);
  EXPECT_FLOAT_EQ(c.page(), 504);  // four whole cards
  EXPECT_FLOAT_EQ(CarouselGeometry::of(t, 12, 100).page(), 126);  // never less than one card
  EXPECT_FLOAT_EQ(CarouselGeometry::of(t, 3, 600).max_offset, 0);
  EXPECT_FLOAT_EQ(CarouselGeometry::of(t, 3, std::nanf("")).visible, 0);
  // Card 10 lies right of the view: shown at the right edge with its margin; card 0 from the
  // far end goes back to the start.
  EXPECT_FLOAT_EQ(c.reveal(t, 0, 10), 10 + 1260 + 118 + 10 - 600);
  EXPECT_FLOAT_EQ(c.reveal(t, 900, 0), 0);
  EXPECT_FLOAT_EQ(c.reveal(t, 126, 2), 126);  // in view: nothing moves

  const GridGeometry g = GridGeometry::of(t, 12, 600);
  EXPECT_FLOAT_EQ(g.card_width, (600 - 20 - 32) / 5.0f);
  EXPECT_FLOAT_EQ(g.card_height, card_height(g.card_width));
  EXPECT_EQ(g.rows, 3u);
  EXPECT_FLOAT_EQ(g.max_height, (8 + g.card_height) * 2.5f + 10);
  EXPECT_FLOAT_EQ(GridGeometry::of(t, 1, 0).card_width, 1);
}

TEST(ThemeBrowser, GridRowsOfFiveInTwoAndAHalfRows) {
  Browser b;
  b.view = BrowserView::Grid;
  b.run();
  b.run();
  const GridGeometry g = GridGeometry::of(Tokens::current(), 12, 600);
  // Rows of 5, 5 and 2: cards of one row share their top, the next row is a card and a gap lower.
  for (size_t i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(b.cells[i].is_positive());
    EXPECT_FLOAT_EQ(b.cells[i].width(), g.card_width);
    EXPECT_FLOAT_EQ(b.cells[i].min.y, b.cells[0].min.y + (i / 5) * (g.card_height + 8));
    EXPECT_FLOAT_EQ(b.cells[i].min.x, b.cells[i % 5].min.x);
  }
  EXPECT_FLOAT_EQ(b.cells[0].min.x, 21 + 10);
  EXPECT_FLOAT_EQ(b.cells[4].max.x, 21 + 600 - 10);
  EXPECT_NEAR(b.height, g.max_height + 2, 0.01);

  // Four cards fit in one row: the area shrinks to it.
  b.count = 4;
  b.run();
  b.run();
  EXPECT_NEAR(b.height, 10 + g.card_height + 8 + 2, 0.01);
}

TEST(ThemeBrowser, GridBringsANewSelectionIntoViewOnce) {
  Browser b;
  b.view = BrowserView::Grid;
  b.run();
  b.run();
  const float bottom = 21 + GridGeometry::of(Tokens::current(), 12, 600).max_height;
  EXPECT_GT(b.cells[11].max.y, bottom);  // the third row is cut
  b.selected = 11;
  for (int i = 0; i < 3; ++i) b.run();
  EXPECT_LE(b.cells[11].max.y, bottom + 0.01);
  // The wheel now moves the view away from the selected card and it stays there.
  b.h.move_to(b.cells[0].center());
  b.h.push(tk::event::Scroll({0, 400}));
  b.run();
  b.run();
  EXPECT_GT(b.cells[11].max.y, bottom);
}

TEST(ThemeBrowser, CarouselArrowsPageByWholeCards) {
  Browser b;
  b.run();
  EXPECT_FLOAT_EQ(b.offset(), 0);
  EXPECT_FALSE(b.shows("prefs:theme_previous"));
  ASSERT_TRUE(b.shows("prefs:theme_next"));
  EXPECT_EQ(latest_rect("prefs:theme_viewport"), Rect::from_min_size({21, 21}, {600, card_height(118) + 20}));
  EXPECT_EQ(latest_rect("prefs:theme_next")->size(), Vec2(28, 28));
  EXPECT_FLOAT_EQ(latest_rect("prefs:theme_next")->max.x, 21 + 600 - 8);

  b.click("prefs:theme_next");
  EXPECT_FLOAT_EQ(b.offset(), 504);
  b.run();
  EXPECT_TRUE(b.shows("prefs:theme_previous"));
  b.click("prefs:theme_next");
  EXPECT_FLOAT_EQ(b.offset(), 924);  // the largest offset, not 1008
  b.run();
  EXPECT_FALSE(b.shows("prefs:theme_next"));
  b.click("prefs:theme_previous");
  EXPECT_FLOAT_EQ(b.offset(), 420);
  // The cards follow the offset: card 4 starts 420 left of where it was.
  b.run();
  EXPECT_FLOAT_EQ(b.cells[4].min.x, 21 + 10 + 4 * 126 - 420);
  EXPECT_FALSE(b.cells[0].is_positive());  // out of view: not drawn
}

// An arrow with the keyboard wears a ring, but only while the window is focused: a window in
// the background keeps the focus record and nothing in it has the keyboard.
TEST(ThemeBrowser, AnArrowShowsTheKeyboardOnlyWhileTheWindowIsFocused) {
  Browser b;
  std::optional<tk::Id> next;
  for (const auto& [id, n] : b.run().tree().nodes)
    if (n.label == "More themes") next = id;
  ASSERT_TRUE(next);
  auto ringed = [&] {
    const float r = latest_rect("prefs:theme_next")->width() / 2;
    for (const auto& c : vask_ui::testing::shapes_of<tk::shape::Circle>(b.shapes))
      if (c.radius > r && c.stroke.width > 0) return true;
    return false;
  };
  EXPECT_FALSE(ringed());
  b.h.ctx().request_focus(*next);
  b.run();
  b.run();
  EXPECT_TRUE(ringed());
  b.h.set_window_focused(false);
  b.run();
  b.run();
  EXPECT_TRUE(b.h.ctx().has_focus(*next));
  EXPECT_FALSE(ringed());
}

TEST(ThemeBrowser, CarouselArrowsShowByHalfAPoint) {
  const float max = 1524 - 600;
  const struct {
    float offset;
    bool previous, next;
  } cases[] = {{0, false, true}, {0.4f, false, true}, {0.6f, true, true}, {max - 0.6f, true, true},
               {max - 0.4f, true, false}, {max, true, false}};
  Browser b;
  b.run();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    b.h.ctx().insert_temp(b.base.with("offset"), c.offset);
    b.run();
    EXPECT_EQ(b.shows("prefs:theme_previous"), c.previous);
    EXPECT_EQ(b.shows("prefs:theme_next"), c.next);
  }
}

TEST(ThemeBrowser, VerticalWheelScrollsTheCarouselSideways) {
  Browser b;
  b.run();
  b.h.move_to({300, 80});
  b.h.push(tk::event::Scroll({0, -40}));
  b.run();
  EXPECT_FLOAT_EQ(b.offset(), 40);
  b.h.push(tk::event::Scroll({0, 100}));
  b.run();
  EXPECT_FLOAT_EQ(b.offset(), 0);  // never below the start
  // Outside the carousel the wheel does nothing to it.
  b.h.move_to({300, 400});
  b.h.push(tk::event::Scroll({0, -40}));
  b.run();
  EXPECT_FLOAT_EQ(b.offset(), 0);
}

TEST(ThemeBrowser, CarouselRevealsASelectionOnlyWhenItChanges) {
  Browser b;
  b.selected = 10;
  b.run();
  EXPECT_FLOAT_EQ(b.offset(), 10 + 1260 + 118 + 10 - 600);
  // The arrows move the view freely while the selection stays.
  b.run();
  b.click("prefs:theme_previous");
  b.run();
  b.run();
  EXPECT_FLOAT_EQ(b.offset(), 798 - 504);
  // A new selection, and the same one after reveal_selected, are brought into view.
  b.selected = 0;
  b.run();
  EXPECT_FLOAT_EQ(b.offset(), 0);
  b.h.ctx().insert_temp(b.base.with("offset"), 500.0f);
  b.run();
  EXPECT_FLOAT_EQ(b.offset(), 500);
  b.reveal = true;
  b.run();
  EXPECT_FLOAT_EQ(b.offset(), 0);
}

}  // namespace
}  // namespace vask_ui::theme_picker
