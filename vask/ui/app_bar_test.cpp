/*
 * Checks the app bar headlessly at three levels: the fitting and menu functions on plain numbers,
 * the whole bar through BarRig, and single items through ItemRig. Both rigs redraw on every
 * harness run, clear the published handles first, and keep the shapes and actions of the pass, so
 * a test sets up a spec or item, runs a frame, then reads rectangles from the registry. Input is
 * injected through the harness and takes effect in the next frame run. Expected positions are
 * written as numbers, so a changed inset, gap or button size in the bar shows up here.
 */
#include "vask/ui/app_bar.hpp"

#include <gtest/gtest.h>

#include "vask/look/fonts.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/ui/bar_look.hpp"
#include "vask/ui/kit_test_util.hpp"
#include "vask/ui/notes.hpp"
#include "vask/ui/registry.hpp"

namespace vask_ui::app_bar {
namespace {

namespace tk = vask_toolkit;
using tk::Rect;
using tk::Vec2;
using vask_theme::Tokens;

// Both parts are joined by two spaces, and a missing part leaves neither spaces nor empty brackets
// behind.
TEST(WithKey, LabelShortcutOrBoth) {
  EXPECT_EQ(with_key("Open", "⌘O"), "Open  (⌘O)");
  EXPECT_EQ(with_key("", "⌘O"), "(⌘O)");
  EXPECT_EQ(with_key("Open", ""), "Open");
}

TEST(FitEnd, ExactFitSeparatorsAndTheCollapsedSearch) {
  const BarItem a = BarItem::icon("a", "x", "A"), b = BarItem::icon("b", "x", "B"), sep = BarItem::separator();
  const std::vector<BarItem> three{a, sep, b};
  // All three need 26 + 1 + 26 + 2 gaps of 4.
  EndFit f = fit_widths(three, {26, 1, 26}, 61);
  // Exactly equal room counts as fitting: 26 + 1 + 26 + 8 is 61, so there is no More button.
  EXPECT_EQ(f.moved, 0u);
  EXPECT_TRUE(f.hidden.empty());
  EXPECT_EQ(f.total, 61);
  // Room for B and More only: A moves, the separator hides and stays out of the menu.
  f = fit_widths(three, {26, 1, 26}, 56);
  // Items move from the front. What is left is B, a gap of 4 and the More button, 26 + 4 + 26 =
  // 56. Keeping the separator would add 1 and another gap and need 61 again.
  EXPECT_EQ(f.moved, 1u);
  EXPECT_EQ(f.hidden, std::vector<size_t>{1});
  EXPECT_EQ(f.total, 56);
  // Only the moved prefix goes into the menu, which is why the hidden separator at index 1 can't
  // appear there.
  const auto menu = more_items(std::span(three).first(f.moved));
  ASSERT_EQ(menu.size(), 1u);
  EXPECT_EQ(menu[0].command, "a");
  // Too narrow for anything: everything moves, the More button alone.
  f = fit_widths(three, {26, 1, 26}, -5);
  EXPECT_EQ(f.moved, 3u);
  // The total still counts the More button with its gap, 26 + 4, although the room given was
  // negative.
  EXPECT_EQ(f.total, 30);
  const auto all = more_items(three);
  ASSERT_EQ(all.size(), 3u);
  // Between two entries the separator is kept.
  EXPECT_TRUE(all[1].is_separator());

  // The first search field collapses before anything moves; a second one never.
  const std::vector<BarItem> searches{BarItem::search("s1", "Find"), BarItem::search("s2", "Go"), a};
  // At full size the three need 160 + 160 + 26 + 8 = 354. With the first field at 26 they need
  // 220, exactly the room given.
  f = fit_widths(searches, {160, 160, 26}, 160 + 26 + 26 + 8);
  EXPECT_TRUE(f.compact);
  EXPECT_EQ(f.moved, 0u);
  EXPECT_EQ(f.widths, (std::vector<float>{26, 160, 26}));
  // Collapsing saves too little here. Even after the first field moves, the second needs 160 + 4 +
  // 26 plus 30 for More, so it has to move as well, and its measured width stays 160.
  f = fit_widths(searches, {160, 160, 26}, 100);
  EXPECT_EQ(f.widths[1], 160);
  EXPECT_GT(f.moved, 1u);
}

TEST(FitEnd, MenuSeparatorsCollapseAndSearchEntriesActivateSearch) {
  const std::vector<BarItem> items{BarItem::separator(), BarItem::icon("a", "x", "A"), BarItem::separator(),
                                   BarItem::separator(), BarItem::search("find", "Find", "Ctrl+K"),
                                   BarItem::separator()};
  // The leading and trailing separators drop out and the pair in the middle becomes one, which
  // leaves A, a separator and the search.
  const auto menu = more_items(items);
  ASSERT_EQ(menu.size(), 3u);
  EXPECT_EQ(menu[0].command, "a");
  EXPECT_TRUE(menu[1].is_separator());
  EXPECT_EQ(menu[2].icon, "search");
  // A menu pick brings back only the command text. more_action finds the item with that id and
  // lets its kind choose the action.
  EXPECT_EQ(more_action(items, "find"), BarAction(SearchActivated{"find"}));
  EXPECT_EQ(more_action(items, "a"), BarAction(ItemClicked{"a"}));
}

// A bar across the top of the screen, drawn every frame.
class BarRig {
 public:
  // The callback holds this, so a rig must stay where it was built. brand_button has to run after
  // show_in in the same pass, because it uses the brand that pass has drawn. The shape count taken
  // beforehand limits shapes() to what the bar and its brand button painted.
  explicit BarRig(Tokens t = Tokens::light()) : tokens_(t), in_force_(t) {
    h_.ctx().set_fonts(vask_look::fonts::definitions());
    h_.set_ui([this](tk::Ui& ui) {
      registry::clear_handles();
      const size_t first = ui.painter().shape_count();
      BarOutput out = show_in(ui, spec, Rect({0, 0}, {width, 40}));
      brand = brand_button(ui, "About");
      shapes_ = ui.painter().shapes_since(first);
      for (auto& a : out.actions) actions.push_back(a);
      output = std::move(out);
    });
  }
  tk::testing::Harness& h() { return h_; }
  // Clearing first means actions holds just what this frame reported.
  void frame() {
    actions.clear();
    last_ = h_.run();
  }
  const std::vector<tk::ClippedShape>& shapes() const { return shapes_; }
  const tk::testing::FrameResult& last() const { return last_; }

  // The spec borrows its texts and spans, so the vectors a test assigns to it must outlive the
  // frames that draw them.
  AppBarSpec spec;
  float width = 800;
  std::vector<BarAction> actions;
  BarOutput output;
  std::optional<tk::Response> brand;
  Tokens tokens_;

 private:
  // Declared before the harness, so the theme is in force before the harness is built and until
  // after it is destroyed.
  testing::TokensInForce in_force_;
  tk::testing::Harness h_;
  std::vector<tk::ClippedShape> shapes_;
  tk::testing::FrameResult last_;
};

// The single rectangle rules out stray fills from absent parts. No drag area is published either,
// as the chrome mode defaults to NoChrome.
TEST(AppBar, AnEmptySpecPaintsOnlyTheBand) {
  BarRig rig;
  rig.frame();
  EXPECT_TRUE(rig.actions.empty());
  EXPECT_FALSE(rig.brand);
  EXPECT_EQ(testing::latest_rect("app_bar"), Rect({0, 0}, {800, 40}));
  const auto rects = testing::shapes_of<tk::shape::RectShape>(rig.shapes());
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].fill, testing::tk(rig.tokens_.app_bar));
  EXPECT_FALSE(testing::latest_rect("window:drag"));
  EXPECT_EQ(rig.output.tabs_rect, Rect::nothing());
}

TEST(AppBar, TheMarkStartsAfterTheNativeButtonsAndGivesTheBrandRectangle) {
  // x0 is where the mark starts: 84 leaves room for the system's own buttons at the left, and 8 is
  // the plain margin.
  for (auto [mode, x0] : {std::pair{ChromeMode::NativeButtons, 84.f}, std::pair{ChromeMode::DrawnButtons, 8.f},
                          std::pair{ChromeMode::NoChrome, 8.f}}) {
    BarRig rig;
    rig.spec.mark = "search";
    rig.spec.chrome = mode;
    rig.frame();
    // The brand rectangle reaches 4 points left of the mark and is a square of 26, for example 80
    // to 106 with native buttons.
    EXPECT_EQ(testing::latest_rect("app_bar:brand"), Rect({x0 - 4, 7}, {x0 + 22, 33}));
    EXPECT_TRUE(rig.brand);
  }
  // A name after the mark widens it; last_bar_rect keeps the bar for later frames.
  BarRig rig;
  rig.spec.mark = "search";
  rig.spec.brand = "Tavelon";
  rig.frame();
  // With the mark alone the right edge is 30, so the name has to add more than 20 points.
  EXPECT_GT(testing::latest_rect("app_bar:brand")->max.x, 8 + 22 + 20);
  EXPECT_EQ(last_bar_rect(rig.h().ctx()), Rect({0, 0}, {800, 40}));
  // From here on no bar is drawn, yet the stored rectangle must still be returned.
  rig.h().set_ui([](tk::Ui&) {});
  rig.h().run();
  EXPECT_EQ(last_bar_rect(rig.h().ctx()), Rect({0, 0}, {800, 40}));
}

TEST(AppBar, ItemsClickWithoutMovingTheWindowAndReportInDrawingOrder) {
  BarRig rig;
  rig.spec.chrome = ChromeMode::DrawnButtons;
  const std::vector<BarItem> lead{BarItem::icon("lead", "x", "Lead")};
  const std::vector<BarItem> end{BarItem::icon("end", "x", "End")};
  rig.spec.leading = lead;
  rig.spec.end = end;
  rig.h().ctx().enable_a11y();
  rig.frame();
  rig.frame();
  const Vec2 at = *registry::latest_handle("app_bar:end");
  rig.h().move_to(at);
  rig.frame();
  rig.h().press(at);
  rig.frame();
  // The pointer moves one point while the button is down, which must still count as a click and
  // not start a window drag.
  rig.h().move_to(at + Vec2{1, 0});
  rig.h().release(at + Vec2{1, 0});
  rig.frame();
  EXPECT_EQ(rig.actions, std::vector<BarAction>{ItemClicked{"end"}});
  // The frame sent no command to the window, so the drag area under the item did not react.
  EXPECT_TRUE(rig.last().commands().empty());

  // Three widgets activated in one frame come back in the order they were drawn.
  std::vector<tk::Id> ids;
  // The ids are gathered as End, Lead, Minimize, the reverse of the drawing order. The result
  // therefore can't pass just by repeating the order of the events.
  for (const char* label : {"End", "Lead", "Minimize"})
    for (const auto& [id, node] : rig.last().tree().nodes)
      if (node.label == label) ids.push_back(id);
  ASSERT_EQ(ids.size(), 3u);
  for (tk::Id id : ids) rig.h().push(tk::event::A11y{id, tk::A11yAction::Click, {}});
  rig.frame();
  EXPECT_EQ(rig.actions, (std::vector<BarAction>{Chrome{WindowAction::Minimize}, ItemClicked{"lead"},
                                                 ItemClicked{"end"}}));
}

TEST(AppBar, TheBarWithTabsLeavesTheStripBetweenLeadingAndEnd) {
  BarRig rig;
  tabs::TabStrip strip;
  strip.tabs.push_back({"a", {}, {}, false});
  rig.spec.tabs = &strip;
  rig.frame();
  // Without leading or end items the strip runs from 12 to 16 points before the right edge. At a
  // width of 60 the room is too small, and no strip is reported.
  EXPECT_EQ(rig.output.tabs_rect, Rect({12, 0}, {784, 40}));
  EXPECT_TRUE(testing::latest_rect("tab:0"));
  rig.width = 60;
  rig.frame();
  EXPECT_EQ(rig.output.tabs_rect, Rect::nothing());
}

// The search field, collapsed or in full, is announced with its key after one space, and
// either form activates the search.
TEST(AppBar, TheSearchFieldCollapsedOrInFullNamesItsKeyAndActivatesSearch) {
  const std::vector<BarItem> end{BarItem::search("find", "Search", "Ctrl+K")};
  struct Case {
    float bar_width, field_width;
    tk::CursorIcon cursor;
  };
  // A bar of 100 has no room for the field of 160, so it shrinks to a button of 26 with the hand
  // cursor. A bar of 800 shows it whole, with the text cursor.
  for (const Case c : {Case{100, 26, tk::CursorIcon::PointingHand}, Case{800, 160, tk::CursorIcon::Text}}) {
    BarRig rig;
    rig.spec.end = end;
    rig.width = c.bar_width;
    rig.h().ctx().enable_a11y();
    rig.frame();
    const Rect field = *testing::latest_rect("app_bar:find");
    EXPECT_EQ(field.width(), c.field_width);
    bool named = false;
    // The same name is expected in both forms, so assistive tools can't tell a collapsed field
    // from a full one.
    for (const auto& [id, node] : rig.last().tree().nodes) named |= node.label == "Search (Ctrl+K)";
    EXPECT_TRUE(named) << c.bar_width;
    rig.h().move_to(field.center());
    rig.frame();
    rig.frame();
    EXPECT_EQ(rig.last().cursor(), c.cursor) << c.bar_width;
    rig.h().click_at(field.center());
    rig.frame();
    EXPECT_EQ(rig.actions, std::vector<BarAction>{SearchActivated{"find"}}) << c.bar_width;
  }
}

// The end group stands 8 points from the right edge, or from the drawn window buttons.
TEST(AppBar, TheEndGroupEndsBeforeTheDrawnWindowButtons) {
  const std::vector<BarItem> end{BarItem::icon("end", "x", "End")};
  // 792 is the bar's 800 less the margin of 8. With drawn buttons the edge moves another 138
  // points to the left, to 654.
  for (auto [mode, right] : {std::pair{ChromeMode::NativeButtons, 792.f}, std::pair{ChromeMode::DrawnButtons, 654.f},
                             std::pair{ChromeMode::NoChrome, 792.f}}) {
    BarRig rig;
    rig.spec.end = end;
    rig.spec.chrome = mode;
    rig.frame();
    EXPECT_EQ(testing::latest_rect("app_bar:end"), Rect({right - 26, 7}, {right, 33}));
  }
}

// Only the first search field collapses; a second one in the same bar keeps its field.
TEST(AppBar, ASecondSearchFieldStaysWholeWhileTheFirstIsCollapsed) {
  const std::vector<BarItem> end{BarItem::search("s1", "Find"), BarItem::search("s2", "Go")};
  BarRig rig;
  rig.spec.end = end;
  rig.width = 250;  // 234 of room: too little for both fields, enough with the first collapsed
  rig.frame();
  EXPECT_EQ(testing::latest_rect("app_bar:s1")->width(), 26);
  // Both fields whole need 324, but 26 + 4 + 160 is only 190. The second ends at 250 - 8 = 242 and
  // so starts at 82.
  EXPECT_EQ(testing::latest_rect("app_bar:s2"), Rect({82, 7}, {242, 33}));
  EXPECT_FALSE(testing::latest_rect("app_bar:more"));
}

// The application menu and the More menu open from their buttons; a pick comes back as the
// menu's command, and a moved search field activates the search.
TEST(AppBar, PicksFromTheApplicationMenuAndTheMoreMenu) {
  const std::vector<menu::Item> app_menu{menu::Item::action("file.open", "Open")};
  const std::vector<BarItem> end{BarItem::icon("a", "x", "A"), BarItem::search("find", "Search"),
                                 BarItem::icon("b", "x", "B")};
  struct Case {
    const char* button;
    const char* entry;
    BarAction want;
  };
  // A pick in the application menu returns its command unchanged, while picks under More are
  // translated by the kind of the moved item.
  for (const Case& c : {Case{"app_bar:menu", "menu:file.open", MenuCommand{"file.open"}},
                        Case{"app_bar:more", "menu:find", SearchActivated{"find"}},
                        Case{"app_bar:more", "menu:a", ItemClicked{"a"}}}) {
    BarRig rig;
    rig.spec.menu = app_menu;
    rig.spec.end = end;
    // The sum is 106. Both A and the search have to end up under More, because the last two cases
    // look for them there.
    rig.width = 8 + 30 + 8 + 30 + 26 + 4;  // room for B and More only
    rig.frame();
    ASSERT_TRUE(testing::latest_rect(c.button)) << c.button;
    rig.h().click_at(testing::latest_rect(c.button)->center());
    // The click only opens the menu. Its entries are looked up after two further frames, once they
    // have been drawn and published.
    rig.frame();
    rig.frame();
    const auto entry = testing::latest_rect(c.entry);
    ASSERT_TRUE(entry) << c.entry;
    rig.h().click_at(entry->center());
    rig.frame();
    EXPECT_EQ(rig.actions, std::vector<BarAction>{c.want}) << c.entry;
  }
}

// Draws one item through show_item in a slot 40 high that starts at x = 10 and is exactly as wide
// as the item measures itself, so width and painters are tested together. The callback writes
// this->item because the constructor's parameter of the same name hides the member.
struct ItemRig {
  explicit ItemRig(BarItem item, Tokens t = Tokens::light()) : item(item), in_force(t) {
    h.ctx().set_fonts(vask_look::fonts::definitions());
    h.set_ui([this](tk::Ui& ui) {
      registry::clear_handles();
      const float w = this->item.width(ui.ctx());
      width = w;
      // Kept so that a test can look up what was noted on this surface, such as primary actions.
      surface = surface::current(ui);
      shapes = testing::painted_by(ui, [&] {
        // Set only when an action comes back, so frame() has to reset it beforehand or an old one
        // would be reported again.
        if (auto a = show_item(ui, this->item, Rect({10, 0}, {10 + w, 40}))) action = a;
      });
    });
  }
  std::optional<BarAction> frame() {
    action.reset();
    h.run();
    return action;
  }
  BarItem item;
  testing::TokensInForce in_force;
  tk::testing::Harness h;
  float width = 0;
  tk::Id surface;
  std::optional<BarAction> action;
  std::vector<tk::ClippedShape> shapes;
};

TEST(BarItems, BadgeDotPillWidthsAndSearchWidth) {
  ItemRig icon(BarItem::icon("bell", "x", "Bell", true, true));
  icon.frame();
  const Rect r = *testing::latest_rect("app_bar:bell");
  bool badge = false;
  // The dot is painted as a filled circle and a rim of the same size. Comparing the fill picks out
  // the first.
  for (const auto& c : testing::shapes_of<tk::shape::Circle>(icon.shapes))
    badge |= c.radius == 4 && c.center == Vec2{r.max.x - 4, r.min.y + 4} &&
             c.fill == testing::tk(Tokens::light().warning);
  EXPECT_TRUE(badge);
  // The badge is announced as the number 1; without it there is no number.
  for (bool with_badge : {true, false}) {
    tk::testing::Harness h;
    h.set_ui([&](tk::Ui& ui) { show_item(ui, BarItem::icon("bell", "x", "Bell", true, with_badge), Rect({10, 0}, {40, 40})); });
    const auto frame = h.run();
    const tk::Node* bell = nullptr;
    for (const auto& [id, n] : frame.tree().nodes)
      if (n.label == "Bell") bell = &n;
    ASSERT_NE(bell, nullptr);
    EXPECT_EQ(bell->number, with_badge ? std::optional<double>(1) : std::nullopt);
  }

  ItemRig plain(BarItem::pill("p", "x", "", PillTone::Neutral));
  plain.frame();
  EXPECT_EQ(plain.width, 30);
  ItemRig hideable(BarItem::pill("p", "x", "", PillTone::Neutral, true));
  hideable.frame();
  // The 30 of a bare pill plus 18 for the hide button.
  EXPECT_EQ(hideable.width, 48);
  ItemRig search(BarItem::search("s", "F"));
  search.frame();
  EXPECT_EQ(search.width, 160);
}

// A search field held to its least width cuts its label before the key glyphs; it never
// runs under them.
TEST(BarItems, ASearchLabelStopsShortOfItsKeyGlyphs) {
  // The slot is fixed at 160 points, not measured, which forces the long label to be elided.
  tk::testing::Harness h;
  h.ctx().set_fonts(vask_look::fonts::definitions());
  testing::TokensInForce in_force(Tokens::light());
  std::vector<tk::ClippedShape> shapes;
  const BarItem item = BarItem::search("s", "Search every command, setting and document", "Ctrl+Shift+K");
  h.set_ui([&](tk::Ui& ui) {
    shapes = testing::painted_by(ui, [&] { show_item(ui, item, Rect({10, 0}, {170, 40})); });
  });
  h.run();
  h.run();
  std::optional<tk::ClippedShape> keys, label;
  for (const auto& s : shapes)
    if (const auto* t = std::get_if<tk::shape::Text>(&s.shape)) {
      // The keys are found by their full text but the label by its beginning, since its end is
      // replaced by an ellipsis.
      if (t->galley->text() == "Ctrl+Shift+K") keys = s;
      if (t->galley->text().starts_with("Sear")) label = s;
    }
  ASSERT_TRUE(keys && label);
  const auto& k = std::get<tk::shape::Text>(keys->shape);
  const auto& l = std::get<tk::shape::Text>(label->shape);
  // The keys end 8 points before the field's right edge, at 162. The checks after it hold the
  // label, and the area it is clipped to, 4 points clear of their start.
  EXPECT_NEAR(k.pos.x + k.galley->size().x, 170 - 8, 0.5);
  EXPECT_TRUE(l.galley->text().find("\u2026") != std::string::npos) << l.galley->text();
  EXPECT_LE(l.pos.x + l.galley->size().x, k.pos.x - 4 + 0.5);
  EXPECT_LE(label->clip.max.x, k.pos.x - 4 + 1);
}

TEST(BarItems, AWarningPillReadsOnItsFillAndHideAndPillClicksDiffer) {
  const Tokens t = Tokens::light();
  ItemRig rig(BarItem::pill("upd", "x", "Update", PillTone::Warning, true));
  rig.frame();
  rig.frame();
  const auto rects = testing::shapes_of<tk::shape::RectShape>(rig.shapes);
  ASSERT_FALSE(rects.empty());
  // The first rectangle painted is the pill's own fill. Hover layers come after it.
  EXPECT_EQ(rects[0].fill, testing::tk(t.warning));
  EXPECT_EQ(t.warning, (vask_theme::Color{0xde, 0x96, 0x1e, 255}));
  const auto ink = bar_look::readable_ink(t, t.warning);
  // The cross is drawn as paths, so their stroke colour shows whether it uses the ink chosen for
  // the warning fill.
  bool cross_in_ink = false;
  for (const auto& p : testing::shapes_of<tk::shape::Path>(rig.shapes)) cross_in_ink |= p.stroke.color == testing::tk(ink);
  EXPECT_TRUE(cross_in_ink);

  const Vec2 hide = *registry::latest_handle("app_bar:upd:hide");
  rig.h.move_to(hide);
  rig.frame();
  rig.h.click_at(hide);
  EXPECT_EQ(rig.frame(), BarAction(HidePill{"upd"}));
  // 8 in from the left and halfway down the 20 points of height, well away from the cross at the
  // right end.
  const Vec2 pill = testing::latest_rect("app_bar:upd")->min + Vec2{8, 10};
  rig.h.move_to(pill);
  rig.frame();
  rig.h.click_at(pill);
  EXPECT_EQ(rig.frame(), BarAction(ItemClicked{"upd"}));
}

TEST(BarItems, ADisabledPrimaryActionIsMutedNotesItsLabelAndNeverClicks) {
  const Tokens t = Tokens::light();
  ItemRig rig(BarItem::action("go", "x", "Print", true, false));
  rig.frame();
  const auto rects = testing::shapes_of<tk::shape::RectShape>(rig.shapes);
  ASSERT_FALSE(rects.empty());
  // The first rectangle is the primary fill at 0.45 strength, which shows that dimming comes
  // before painting.
  EXPECT_EQ(rects[0].fill, testing::tk(bar_look::scaled(t.form_primary_fill, 0.45)));
  // The label is noted although the action is disabled.
  const auto noted = rig.h.ctx().temp<surface::Primaries>(surface::primaries_key(rig.surface));
  ASSERT_TRUE(noted);
  EXPECT_EQ(noted->names, std::vector<std::string>{"Print"});
  const Vec2 at = *registry::latest_handle("app_bar:go");
  rig.h.move_to(at);
  rig.frame();
  rig.h.click_at(at);
  EXPECT_FALSE(rig.frame());
}

// A focused item rings itself only while the window has the keyboard; an inactive window
// shows no focus ring, whatever widget last held the focus in it.
TEST(BarItems, AFocusRingShowsOnlyWhileTheWindowIsFocused) {
  const Tokens t = Tokens::light();
  // One item for each painter that draws a focus ring. The separator is left out because it has no
  // widget to focus.
  const BarItem items[] = {BarItem::icon("bell", "x", "Bell"), BarItem::pill("p", "x", "Pill", PillTone::Neutral),
                           BarItem::text("v", "1.0", true), BarItem::action("go", "x", "Go"),
                           BarItem::search("s", "Find")};
  // Recognises a ring by its colour and a stroke width of 1, since the shapes carry no names.
  auto ringed = [&](const std::vector<tk::ClippedShape>& shapes) {
    for (const auto& r : testing::shapes_of<tk::shape::RectShape>(shapes))
      if (r.stroke.color == testing::tk(t.form_primary) && r.stroke.width == 1) return true;
    return false;
  };
  for (const BarItem& item : items) {
    ItemRig rig(item, t);
    // Must be built just as the items build their ids, or the focus would go to a widget that
    // doesn't exist and no ring would appear.
    rig.h.ctx().request_focus(tk::Id::from("vask_app_bar").with(item.texts[0]));
    rig.frame();
    EXPECT_TRUE(ringed(rig.shapes)) << item.texts[0];
    rig.h.set_window_focused(false);
    rig.frame();
    rig.frame();
    EXPECT_FALSE(ringed(rig.shapes)) << item.texts[0];
  }

  BarRig bar(t);
  bar.spec.brand = "Tavelon";
  // The brand has an id of its own, outside the root shared by the items, so it is checked
  // separately.
  bar.h().ctx().request_focus(tk::Id::from("vask_app_bar_brand"));
  bar.frame();
  EXPECT_TRUE(ringed(bar.shapes()));
  bar.h().set_window_focused(false);
  bar.frame();
  bar.frame();
  EXPECT_FALSE(ringed(bar.shapes()));
}

// A disabled icon button and a text that isn't clickable: their muted or plain ink, no hover
// fill and no cursor change under the pointer, announced as what they are, and no action.
TEST(BarItems, InertItemsNeitherLightUpNorPointNorAct) {
  const Tokens t = Tokens::light();
  struct Case {
    BarItem item;
    std::string_view name;
    tk::Role role;
    bool disabled;
    vask_theme::Color ink;
  };
  // The disabled icon is expected at 0.35 of the text colour, the plain text in full colour. Only
  // the icon is announced as disabled: a text that can't be clicked is a label, not a disabled
  // link.
  const Case cases[] = {
      {BarItem::icon("bell", "settings", "Bell", false), "Bell", tk::Role::Button, true,
       bar_look::scaled(t.app_bar_text, 0.35)},
      {BarItem::text("v", "1.0", false), "1.0", tk::Role::Label, false, t.app_bar_text},
  };
  for (const Case& c : cases) {
    ItemRig rig(c.item, t);
    rig.h.ctx().enable_a11y();
    rig.frame();
    rig.h.move_to(*registry::latest_handle("app_bar:" + std::string(c.item.id())));
    // Four frames of 0.05 seconds with the pointer resting on the item give a gradual hover fill
    // time to show up.
    rig.h.set_dt(0.05);
    tk::testing::FrameResult f;
    for (int i = 0; i < 4; ++i) {
      rig.h.advance(0.05);
      f = rig.h.run();
    }
    // Neither item has a resting fill, so any rectangle at all would be a hover fill or a focus
    // ring.
    EXPECT_TRUE(testing::shapes_of<tk::shape::RectShape>(rig.shapes).empty()) << c.name;
    EXPECT_EQ(f.cursor(), tk::CursorIcon::Default) << c.name;
    const auto glyphs = testing::shapes_of<tk::shape::Text>(rig.shapes);
    ASSERT_FALSE(glyphs.empty()) << c.name;
    // Reading the first glyph's colour covers both cases, because the icon too arrives as a text
    // shape.
    EXPECT_EQ(glyphs[0].galley->rows.at(0).glyphs.at(0).color, testing::tk(c.ink)) << c.name;
    const tk::Node* node = nullptr;
    for (const auto& [id, n] : f.tree().nodes)
      if (n.label == c.name) node = &n;
    ASSERT_NE(node, nullptr) << c.name;
    EXPECT_EQ(node->role, c.role) << c.name;
    EXPECT_EQ(node->disabled, c.disabled) << c.name;
    // The click lands where the item is published, so the absence of an action comes from the item
    // and not from a miss.
    rig.h.click_at(*registry::latest_handle("app_bar:" + std::string(c.item.id())));
    EXPECT_FALSE(rig.frame()) << c.name;
  }
}

}  // namespace
}  // namespace vask_ui::app_bar
