/*
 * Draws the sidebar, the page area, the fact blocks and the strip of the preferences window in a
 * test harness and checks what came out. Direct draws whatever function a test hands it, with
 * state set by hand, while Rig drives a ready view with its own pages and values. Input is queued
 * first and handled by the next frame run, so a test draws once to have rects and node ids to aim
 * at, then acts, then runs again. Results are read from the published rects, the painted shapes
 * and the accessibility tree of the last frame.
 */
#include <gtest/gtest.h>

#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/containers.hpp"
#include "vask/ui/actions.hpp"
#include "vask/ui/kit_test_util.hpp"
#include "vask/ui/prefs/prefs.hpp"
#include "vask/ui/prefs/prefs_test_util.hpp"

namespace vask_ui::prefs {
namespace {

namespace tk = vask_toolkit;
namespace pk = vask_product::prefs;
using testing::Direct;
using testing::node;
using testing::node_id;
using testing::Rig;
using vask_ui::testing::latest_rect;
using vask_ui::testing::shapes_of;
using vask_ui::testing::texts;

TEST(PrefsBody, SidebarWidthAndBodyHeightFollowTheirThresholds) {
  vask_ui::testing::TokensInForce in_force(vask_theme::Tokens::light());
  // Pairs of body width and expected sidebar width. The step sits exactly at 700, where 150
  // becomes 188, and a body narrower than 150 gives the sidebar all its width, down to zero.
  const std::pair<float, float> widths[] = {{699, 150}, {700, 188}, {1200, 188}, {149, 149}, {0, 0}};
  for (auto [body, side] : widths) EXPECT_FLOAT_EQ(sidebar_width(body), side) << body;
  // The expected height is the screen's less 160, held between 112 and 672: 400 gives 240, 272
  // just reaches the lower bound and 832 the upper one, so 3000 gives no more.
  const std::pair<float, float> heights[] = {{0, 112}, {272, 112}, {400, 240}, {832, 672}, {3000, 672}};
  for (auto [screen, h] : heights) EXPECT_FLOAT_EQ(body_height(screen), h) << screen;
  // In a body of each width, the published sidebar.
  for (float w : {699.0f, 700.0f}) {
    Direct d({1000, 800});
    d.frame([&](tk::Ui& ui, Cx& cx) {
      const auto pages = shown_pages(cx.host);
      auto child = ui.child(tk::Rect({0, 0}, {w, 800}), tk::Direction::TopDown);
      body(child, cx, pages);
    });
    const auto bar = latest_rect("prefs:pages");
    const auto page = latest_rect("prefs:page_body");
    ASSERT_TRUE(bar && page);
    EXPECT_FLOAT_EQ(bar->width(), sidebar_width(w));
    // The height follows the screen of 800 and so comes to 640, although the child handed to body
    // is the full 800 high.
    EXPECT_FLOAT_EQ(bar->height(), body_height(800));
    // One point lies between the sidebar and the page, and the page then takes all the rest of the
    // width.
    EXPECT_FLOAT_EQ(page->min.x, bar->max.x + 1);
    EXPECT_FLOAT_EQ(page->max.x, w);
  }
}

// A heading depends on the group of the row before, not on whether the group was seen already.
// Work therefore appears twice in the list, split by Input, and must be headed twice. The value 9
// has no name in the enum here and is expected under EXTEND.
TEST(PrefsBody, GroupHeadingsComeBeforeEachChangeOfGroupButNotGroupZero) {
  Direct d;
  std::vector<pk::Page> list = {
      {"a", "Alpha", "x", "", {}, pk::Group::Ungrouped}, {"b", "Beta", "x", "", {}, pk::Group::Work},
      {"c", "Gamma", "x", "", {}, pk::Group::Work},      {"d", "Delta", "x", "", {}, pk::Group::Input},
      {"e", "Eps", "x", "", {}, pk::Group::Work},        {"f", "Zeta", "x", "", {}, static_cast<pk::Group>(9)},
      {"g", "Eta", "x", "", {}, pk::Group::Look},
  };
  // The pointers are taken after the list is complete, because a vector that grows moves its
  // elements and would leave earlier pointers dangling.
  std::vector<const pk::Page*> pages;
  for (const auto& p : list) pages.push_back(&p);
  d.state.page = "c";
  auto r = d.frame([&](tk::Ui& ui, Cx& cx) { sidebar(ui, cx, pages); });
  r = d.run();
  // The texts come in paint order, so this one comparison checks the headings, their places and
  // the missing heading over Alpha.
  EXPECT_EQ(texts(d.shapes), (std::vector<std::string>{"Alpha", "WORK", "Beta", "Gamma", "INPUT", "Delta", "WORK",
                                                       "Eps", "EXTEND", "Zeta", "LOOK", "Eta"}));
  for (const auto& p : list) {
    const auto row = latest_rect("prefs:page:" + p.id);
    ASSERT_TRUE(row) << p.id;
    EXPECT_FLOAT_EQ(row->height(), 32);
  }
  const tk::Node* gamma = node(r.tree(), tk::Role::ListBoxOption, "Gamma");
  const tk::Node* beta = node(r.tree(), tk::Role::ListBoxOption, "Beta");
  ASSERT_TRUE(gamma && beta);
  EXPECT_EQ(gamma->selected, true);
  EXPECT_EQ(beta->selected, false);
  // A real search selects nothing; one of blanks is no search.
  d.state.search = "   ";
  r = d.run();
  EXPECT_EQ(node(r.tree(), tk::Role::ListBoxOption, "Gamma")->selected, true);
  d.state.search = "gam";
  d.state.page_before_search = "c";
  r = d.run();
  EXPECT_EQ(node(r.tree(), tk::Role::ListBoxOption, "Gamma")->selected, false);
  // A click ends the search on that page.
  d.h.click_at(latest_rect("prefs:page:e")->center());
  // The click is handled in this frame, and the three state fields below must change together: the
  // new page is set, the search text is emptied and the page remembered for the search is
  // forgotten.
  d.run();
  EXPECT_EQ(d.state.page, "e");
  EXPECT_TRUE(d.state.search.empty());
  EXPECT_FALSE(d.state.page_before_search);
}

// A long sidebar scrolls inside its margins, but what scrolls past them is cut at the
// sidebar's own edges: a row half under the top shows up to the top edge.
TEST(PrefsBody, AScrolledSidebarIsCutAtItsOwnEdges) {
  Direct d({1000, 800});
  std::vector<pk::Page> list;
  // Thirty rows of 32 points need 960, more than the 640 points a screen of 800 leaves for the
  // body, so the list is sure to scroll.
  for (int i = 0; i < 30; ++i) list.push_back({"p" + std::to_string(i), "Page", "x", "", {}, pk::Group::Ungrouped});
  std::vector<const pk::Page*> pages;
  for (const auto& p : list) pages.push_back(&p);
  d.state.page = "p0";
  d.draw = [&](tk::Ui& ui, Cx& cx) { body(ui, cx, pages); };
  d.h.run_until_still();
  const tk::Rect bar = *latest_rect("prefs:pages");
  // The pointer has to rest over the sidebar for a frame before the wheel event, so that the
  // scroll goes to this list.
  d.h.move_to(bar.center());
  d.run();
  // The scroll is shorter than a row is high, which leaves the first row partly above the edge and
  // still partly in view.
  d.h.push(tk::event::Scroll{{0, -20}});
  d.h.run_until_still();
  const tk::Rect row = *latest_rect("prefs:page:p0");
  ASSERT_LT(row.min.y, bar.min.y + 6);  // under the top margin
  // Page p0 is the selected one, so its row has a filled background that can be picked out among
  // the shapes by rect and colour.
  const auto fill = vask_ui::testing::tk(vask_theme::Tokens::light().selected_bg);
  size_t seen = 0;
  for (const auto& s : d.shapes)
    if (const auto* r = std::get_if<tk::shape::RectShape>(&s.shape); r && r->rect == row && r->fill == fill) {
      ++seen;
      // The clip must be the sidebar's own edges; a clip at the inner margin would cut the row six
      // points too early.
      EXPECT_EQ(s.clip.min.y, bar.min.y);
      EXPECT_EQ(s.clip.max.y, bar.max.y);
    }
  // The count keeps the test honest: without a matching shape the loop would check nothing and
  // still pass.
  EXPECT_EQ(seen, 1u);
}

// The click that ends a search shows its page in that same frame, not the results of an
// empty search ("No setting matches").
TEST(PrefsBody, ASidebarClickDuringASearchShowsThePageInItsFrame) {
  Direct d;
  d.state.page = "printer";
  d.state.search = "flag";
  d.draw = [&](tk::Ui& ui, Cx& cx) { body(ui, cx, shown_pages(cx.host)); };
  d.h.run_until_still();
  // The result row shows that the search is really in force before the click; otherwise the check
  // for its absence further down would prove nothing.
  ASSERT_TRUE(latest_rect("prefs:result:general"));
  d.h.click_at(latest_rect("prefs:page:general")->center());
  // Just one frame is run here, as a second one would hide a frame that still painted the search
  // results.
  d.run();
  EXPECT_EQ(d.state.search, "");
  const auto painted = texts(d.shapes);
  EXPECT_NE(std::find(painted.begin(), painted.end(), "Everyday choices."), painted.end());
  EXPECT_FALSE(latest_rect("prefs:result:general"));
  for (const auto& text : painted) EXPECT_FALSE(text.starts_with("No setting matches")) << text;
}

TEST(PrefsBody, EachPageKeepsItsOwnScroll) {
  Rig rig({1100, 400});  // a body of 240 points: the general page scrolls
  rig.settle();
  const tk::Vec2 over = latest_rect("prefs:page_body")->center();
  rig.h.move_to(over);
  rig.run();
  rig.h.push(tk::event::Scroll{{0, -150}});
  rig.run();
  // The id must be built exactly as the page area builds it, or the offset read here belongs to no
  // drawn area. The page's name is part of it, which is what keeps one page's scroll apart from
  // another's.
  const tk::ScrollArea general(tk::Id::from("vask_prefs_page").with(std::string_view("general")));
  const float kept = general.offset(rig.h.ctx());
  // An offset of zero would make the comparison at the end pass even if nothing were remembered.
  EXPECT_GT(kept, 0);
  rig.click("prefs:page:printer");
  EXPECT_EQ(rig.state.page, "printer");
  // The printer page gets a full frame of its own, so the general page is truly gone from the
  // screen before it is opened again.
  rig.run();
  rig.click("prefs:page:general");
  rig.run();
  EXPECT_FLOAT_EQ(general.offset(rig.h.ctx()), kept);
}

TEST(PrefsBody, ThePageShowsItsHeaderAndAnUnknownPageLeavesTheAreaEmpty) {
  Rig rig;
  auto r = rig.settle();
  EXPECT_TRUE(node(r.tree(), tk::Role::Heading, "General"));
  EXPECT_TRUE(node(r.tree(), tk::Role::Label, "Everyday choices."));
  Direct d;
  d.state.page = "gone";
  d.frame([&](tk::Ui& ui, Cx& cx) { body(ui, cx, shown_pages(cx.host)); });
  // With an unknown page id the area keeps its place in the layout and is still published; it just
  // has no fields in it.
  EXPECT_TRUE(latest_rect("prefs:page_body"));
  EXPECT_FALSE(latest_rect("prefs:field:general.flag"));
}

const std::pair<std::string_view, std::string_view> kRows[] = {{"Watching", "2 folders"}};

TEST(PrefsFacts, StatusRowsNoteAndButtonsInTheirStyles) {
  // Each button gives its id, label, help text, whether it is enabled, and the number of its
  // style. The disabled one has help, so that the hover check below has something to find.
  const PageButton buttons[] = {
      {"go", "Go", "", true, 1},
      {"wait", "Wait", "Not while it prints.", false, 2},
      {"small", "Small", "", true, 0},
  };
  const PageFacts facts{.page = "general", .section = "Basics", .rows = kRows, .note = "A note under the rows.",
                        .buttons = buttons, .status = "Running", .tone = uint8_t{3}};
  Direct d;
  auto r = d.frame([&](tk::Ui& ui, Cx& cx) { page_facts(ui, cx, facts); });
  r = d.run();
  EXPECT_TRUE(latest_rect("dialog:status:Running"));
  EXPECT_TRUE(latest_rect("dialog:label:Watching"));
  EXPECT_TRUE(node(r.tree(), tk::Role::Label, "A note under the rows."));
  for (const char* id : {"go", "wait", "small"}) EXPECT_TRUE(latest_rect(std::string("prefs:button:") + id)) << id;
  const tk::Node* wait = node(r.tree(), tk::Role::Button, "Wait");
  ASSERT_TRUE(wait);
  EXPECT_TRUE(wait->disabled);
  // Its help shows while it is disabled, once the pointer rests on it.
  d.h.move_to(latest_rect("prefs:button:wait")->center());
  d.run();
  // Two seconds go by so that the hover delay is over, and the frames after it let the tooltip
  // open and reach the tree.
  d.h.advance(2);
  d.run();
  r = d.run();
  EXPECT_TRUE(node(r.tree(), tk::Role::Label, "Not while it prints."));
  // Style 1 asks for the primary push button: its fill is the primary look's.
  const vask_theme::Tokens t = vask_theme::Tokens::light();
  // Returns the first filled rect in paint order that covers the button's centre. This works as
  // long as nothing filled is painted beneath the button; a backdrop added behind the block would
  // be found instead.
  const auto fill_in = [&](const char* id) {
    const tk::Rect b = *latest_rect(std::string("prefs:button:") + id);
    for (const auto& s : shapes_of<tk::shape::RectShape>(d.shapes))
      if (s.rect.contains(b.center()) && s.fill.a > 0) return s.fill;
    return tk::Color::transparent();
  };
  const auto primary = actions::button_colors(t, actions::ButtonKind(actions::ButtonKind::Primary).look(), {}, true);
  EXPECT_EQ(fill_in("go"), vask_theme::to_toolkit(primary.fill));
  EXPECT_NE(fill_in("small"), vask_theme::to_toolkit(primary.fill));

  // Two presses in one frame: the later one wins; the disabled one never counts.
  const auto go = node_id(r.tree(), tk::Role::Button, "Go");
  const auto small = node_id(r.tree(), tk::Role::Button, "Small");
  const auto waiting = node_id(r.tree(), tk::Role::Button, "Wait");
  ASSERT_TRUE(go && small && waiting);
  // Accessibility clicks make two presses in one frame possible, which a single pointer could not
  // do. Go is both listed and pressed before Small, so Small is the later one either way.
  d.h.push(tk::event::A11y{*go, tk::A11yAction::Click, ""});
  d.h.push(tk::event::A11y{*small, tk::A11yAction::Click, ""});
  d.run();
  EXPECT_EQ(d.pressed, "small");
  d.h.push(tk::event::A11y{*waiting, tk::A11yAction::Click, ""});
  d.run();
  // The earlier answer "small" must be gone too: the pressed button is reported for its own frame
  // and not kept.
  EXPECT_FALSE(d.pressed);
}

TEST(PrefsFacts, AnEmptyBlockDrawsNothingAndAStatusNeedsATone) {
  Direct d;
  d.frame([&](tk::Ui& ui, Cx& cx) { page_facts(ui, cx, PageFacts{}); });
  EXPECT_TRUE(d.shapes.empty());
  // A status text without a tone is left out, while tone 0 below counts as a tone, so zero must
  // not be treated as unset.
  d.frame([&](tk::Ui& ui, Cx& cx) { page_facts(ui, cx, PageFacts{.status = "Idle"}); });
  EXPECT_FALSE(latest_rect("dialog:status:Idle"));
  for (uint8_t tone : {0, 1, 2, 3}) {
    d.frame([&](tk::Ui& ui, Cx& cx) { page_facts(ui, cx, PageFacts{.status = "Idle", .tone = tone}); });
    EXPECT_TRUE(latest_rect("dialog:status:Idle")) << int(tone);
  }
}

TEST(PrefsFacts, ButtonsWrapOntoAnotherRowWhenTheyDoNotFit) {
  std::vector<PageButton> buttons;
  const char* ids[] = {"one", "two", "three", "four", "five", "six"};
  for (const char* id : ids) buttons.push_back({id, "A rather long button label", "", true, 2});
  const PageFacts facts{.buttons = buttons};
  Direct d;
  d.draw = [&](tk::Ui& ui, Cx& cx) {
    // The labels are long enough that six such buttons cannot share 420 points, whatever the exact
    // glyph widths.
    auto narrow = ui.child(tk::Rect({0, 0}, {420, 800}), tk::Direction::TopDown);
    page_facts(narrow, cx, facts);
  };
  d.h.run_until_still();
  // Buttons in one row share their top edge, so the number of different tops is the number of
  // rows.
  std::set<float> tops;
  for (const char* id : ids) {
    const auto r = latest_rect(std::string("prefs:button:") + id);
    ASSERT_TRUE(r) << id;
    EXPECT_LE(r->max.x, 420) << id;
    tops.insert(r->min.y);
  }
  EXPECT_GE(tops.size(), 2u);
}

// A page title too long for the sidebar and a strip text too long for its room are cut at
// their end: what is read first stays whole.
TEST(PrefsBody, LongSidebarTitlesAndStripTextsAreCutAtTheirEnd) {
  Direct d;
  const pk::Page page{"connections", "Connections to every printer and cutter", "x", "", {}, pk::Group::Ungrouped};
  const std::vector<const pk::Page*> pages = {&page};
  d.state.page = "connections";
  d.frame([&](tk::Ui& ui, Cx& cx) {
    auto narrow = ui.child(tk::Rect({0, 0}, {120, 400}), tk::Direction::TopDown);
    sidebar(narrow, cx, pages);
  });
  const PrefsStrip s{"Connected to the queue of the shop floor printer", {}};
  std::vector<tk::ClippedShape> strip_shapes;
  d.draw = [&](tk::Ui& ui, Cx&) {
    auto narrow = ui.child(tk::Rect({0, 0}, {160, 100}), tk::Direction::TopDown);
    // Only the shapes painted by the strip itself are gathered, which keeps other paint of the
    // frame out of the count of texts.
    strip_shapes = vask_ui::testing::painted_by(narrow, [&] { strip(narrow, s); });
  };
  // The sidebar's texts must be read before the next run, which draws the strip and replaces the
  // shapes in d.
  const auto sidebar_texts = texts(d.shapes);
  d.run();
  const auto strip_texts = texts(strip_shapes);
  for (const auto& [painted, whole] : {std::pair{sidebar_texts, page.title}, std::pair{strip_texts, std::string(s.text)}}) {
    ASSERT_EQ(painted.size(), 1u);
    // Nine bytes are "Connectio" for the title and "Connected" for the strip, enough to show that
    // the start was kept.
    EXPECT_TRUE(painted[0].starts_with(whole.substr(0, 9))) << painted[0];
    EXPECT_TRUE(painted[0].ends_with("\u2026")) << painted[0];
    // The ellipsis takes three bytes in UTF-8, so a shorter result means that more than three
    // bytes of the text were dropped for it.
    EXPECT_LT(painted[0].size(), whole.size());
  }
}

TEST(PrefsStrip, TheFirstListedButtonWinsAndADisabledOneNever) {
  const PageButton buttons[] = {
      {"first", "First", "", true, 2},
      {"second", "Second", "", true, 2},
      {"off", "Off", "Not now.", false, 2},
  };
  const PrefsStrip s{"Connected to the queue", buttons};
  Rig rig;
  rig.host.strip = &s;
  auto r = rig.settle();
  const auto strip_rect = latest_rect("prefs:strip");
  ASSERT_TRUE(strip_rect);
  EXPECT_FLOAT_EQ(strip_rect->height(), 40);
  // They read in list order from left to right at the right end.
  const auto a = latest_rect("prefs:strip:first"), b = latest_rect("prefs:strip:second"),
             c = latest_rect("prefs:strip:off");
  ASSERT_TRUE(a && b && c);
  EXPECT_LT(a->max.x, b->min.x);
  EXPECT_LT(b->max.x, c->min.x);
  // The last button ends 12 points before the strip's right edge, with one point allowed for
  // rounding.
  EXPECT_NEAR(c->max.x, strip_rect->max.x - 12, 1);
  const auto first = node_id(r.tree(), tk::Role::Button, "First");
  const auto second = node_id(r.tree(), tk::Role::Button, "Second");
  const auto off = node_id(r.tree(), tk::Role::Button, "Off");
  ASSERT_TRUE(first && second && off);
  // The presses are queued against the list order, so the answer "first" shows that the place in
  // the list decides, not the time of the press. Fact blocks differ: there the later button wins.
  rig.h.push(tk::event::A11y{*second, tk::A11yAction::Click, ""});
  rig.h.push(tk::event::A11y{*first, tk::A11yAction::Click, ""});
  rig.run();
  EXPECT_EQ(rig.last.strip_button, "first");
  rig.h.push(tk::event::A11y{*off, tk::A11yAction::Click, ""});
  rig.run();
  EXPECT_FALSE(rig.last.strip_button);
}

// From the keyboard the sidebar moves with Up and Down and opens the focused page with
// Enter or Space; Space is no search, and a focused switch flips at every Space.
// A focused sidebar row takes the hover fill and a ring, but only while the window is focused:
// a window in the background keeps the focus record and nothing in it has the keyboard.
TEST(PrefsBody, TheFocusedRowShowsTheKeyboardOnlyWhileTheWindowIsFocused) {
  Direct d;
  const vask_theme::Tokens t = vask_theme::Tokens::current();
  std::vector<pk::Page> list = {{"a", "Alpha", "x", "", {}, pk::Group::Ungrouped},
                                {"b", "Beta", "x", "", {}, pk::Group::Ungrouped}};
  std::vector<const pk::Page*> pages;
  for (const auto& p : list) pages.push_back(&p);
  d.state.page = "a";
  auto r = d.frame([&](tk::Ui& ui, Cx& cx) { sidebar(ui, cx, pages); });
  // The pointer is parked in a far corner, because a hovered row would take the same fill that the
  // test counts for the keyboard.
  d.h.move_to({899, 799});
  r = d.run();
  const auto beta = node_id(r.tree(), tk::Role::ListBoxOption, "Beta");
  const auto row = latest_rect("prefs:page:b");
  ASSERT_TRUE(beta && row);
  // The fill and the ring painted over Beta's row.
  auto marks = [&] {
    // The fill must cover the row exactly, while the ring is looked for half a point inside it.
    // Both present make 2, so a lost fill or a lost ring shows up as 1.
    size_t n = 0;
    for (const auto& s : shapes_of<tk::shape::RectShape>(d.shapes))
      n += (s.rect == *row && s.fill == vask_ui::testing::tk(t.hover)) ||
           (s.rect == row->shrink(0.5f) && s.stroke.color == vask_ui::testing::tk(t.form_primary));
    return n;
  };
  EXPECT_EQ(marks(), 0u);
  d.h.ctx().request_focus(*beta);
  d.run();
  d.run();
  EXPECT_EQ(marks(), 2u);
  d.h.set_window_focused(false);
  d.run();
  d.run();
  // The focus itself is kept while the window is in the background, so the marks must depend on
  // the window's focus as well as on the row's.
  EXPECT_TRUE(d.h.ctx().has_focus(*beta));
  EXPECT_EQ(marks(), 0u);
}

TEST(PrefsBody, TheSidebarAndASwitchByKeyboard) {
  Rig rig;
  auto r = rig.settle();
  // The lambda refers to r, so each call looks in the tree of the newest frame and not in the one
  // from when it was made.
  const auto row = [&](std::string_view title) { return node_id(r.tree(), tk::Role::ListBoxOption, title); };
  ASSERT_TRUE(row("General") && row("Printer"));
  rig.h.ctx().request_focus(*row("General"));
  r = rig.run();
  auto press = [&](tk::Key k) {
    rig.h.push(tk::event::Key{k, true, false, {}});
    // A real keyboard sends a text event along with the Space key. Without it the test could not
    // tell whether the blank ends up in the search.
    if (k == tk::Key::Space) rig.h.type(" ");
    rig.h.push(tk::event::Key{k, false, false, {}});
    r = rig.run();
    r = rig.run();
  };
  press(tk::Key::ArrowDown);
  // An arrow moves the focus alone; the page changes at Enter or Space, so General is still the
  // open one here.
  EXPECT_EQ(rig.h.ctx().focused(), row("Printer"));
  EXPECT_EQ(rig.state.page, "general");
  press(tk::Key::Enter);
  EXPECT_EQ(rig.state.page, "printer");
  press(tk::Key::ArrowDown);
  press(tk::Key::Space);
  EXPECT_EQ(rig.state.page, "privacy");  // a page without fields (Hot folders) is not listed
  EXPECT_EQ(rig.state.search, "");
  // From Privacy two steps up pass Printer and reach General, and neither of them opens a page.
  press(tk::Key::ArrowUp);
  press(tk::Key::ArrowUp);
  EXPECT_EQ(rig.h.ctx().focused(), row("General"));
  press(tk::Key::Space);
  EXPECT_EQ(rig.state.page, "general");
  EXPECT_EQ(rig.state.search, "");

  const auto flag = node_id(r.tree(), tk::Role::CheckBox, "Flag");
  ASSERT_TRUE(flag);
  rig.h.ctx().request_focus(*flag);
  r = rig.run();
  // The flag starts off, so three presses must give on, off, on. A press that was handled twice,
  // or lost with the focus, would break the row.
  for (const bool want : {true, false, true}) {
    press(tk::Key::Space);
    EXPECT_EQ(rig.values.boolean("general.flag"), want);
    EXPECT_EQ(rig.state.search, "");
    EXPECT_EQ(rig.h.ctx().focused(), flag);
  }
}

}  // namespace
}  // namespace vask_ui::prefs
