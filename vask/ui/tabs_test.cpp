/*
 * Checks the tab strip at two levels: the helpers for widths, menu commands, labels and name
 * shortening are called directly, while drawing and input go through a rig that runs the whole
 * strip in a test harness. A strip test takes positions from what the last frame registered, feeds
 * pointer events to the harness, then runs a frame and compares the action that came back. The rig
 * never applies an action to its strip, so tabs keep their order and indices throughout a test.
 */
#include "vask/ui/tabs.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "vask/base/utf8.hpp"
#include "vask/look/fonts.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/ui/kit_test_util.hpp"
#include "vask/ui/registry.hpp"

namespace vask_ui::tabs {
namespace {

namespace tk = vask_toolkit;
using tk::Rect;
using tk::Vec2;

TEST(TabWidths, NaturalSqueezedAndOverflowing) {
  // Short names reach 90, a long one counts as 160, a ring adds 16.
  Widths w = tab_widths({30, 500, 60}, {false, false, true}, 0, 1000, false);
  // The expected widths imply 40 points around a name: 30 + 40 = 70 is raised to 90, 160 + 40 =
  // 200, and 60 + 40 + 16 = 116.
  EXPECT_EQ(w.widths, (std::vector<float>{90, 200, 116}));
  EXPECT_FALSE(w.overflow);
  // Too wide for natural widths but equal ones stay at 90 or more.
  w = tab_widths({160, 160, 160}, {false, false, false}, 0, 404, false);
  // Three natural widths of 200 need 600 points. The strip keeps 4 of its 404 for itself and
  // shares the other 400 equally, about 133.3 each.
  EXPECT_EQ(w.widths, (std::vector<float>(3, 400.0f / 3)));
  // Ten tabs in 400 points, active 6: four of 90, the active one last.
  w = tab_widths(std::vector<float>(10, 50), std::vector<bool>(10, false), 6, 400, false);
  EXPECT_TRUE(w.overflow);
  EXPECT_EQ(w.widths, (std::vector<float>(4, 90)));
  // With four visible tabs and the active one last, the first index is 6 - 3 = 3, so tabs 3 to 6
  // show.
  EXPECT_EQ(w.first, 3u);
  // The active tab within the first count leaves the strip at its start.
  EXPECT_EQ(tab_widths(std::vector<float>(10, 50), std::vector<bool>(10, false), 2, 400, false).first, 0u);
  // The new-tab button takes 30 points: three tabs then.
  EXPECT_EQ(tab_widths(std::vector<float>(10, 50), std::vector<bool>(10, false), 6, 400, true).widths.size(), 3u);
  // Too narrow for one tab.
  w = tab_widths({50}, {false}, 0, 60, false);
  // One tab needs at least 90 points, so 60 leaves no visible tab at all rather than one squeezed
  // below the minimum.
  EXPECT_TRUE(w.widths.empty());
}

// The number may carry leading zeros or a plus sign, but nothing may follow it, and with eight
// tabs only 0 to 7 are valid. The 23-digit case must be refused as too large, not wrapped round to
// some valid index.
TEST(MoreCommand, OnlyDecimalsNamingATabSelect) {
  const struct {
    const char* command;
    std::optional<TabAction> want;
  } cases[] = {
      {"tab:007", Select{7}}, {"tab:+2", Select{2}}, {"tab:0", Select{0}}, {"tab:new", New{}},
      {"tab:-1", std::nullopt}, {"tab:x", std::nullopt}, {"tab:", std::nullopt}, {"tab:+", std::nullopt},
      {"tab:8", std::nullopt},  // past the eight tabs
      {"tab:99999999999999999999999", std::nullopt}, {"tab:1 ", std::nullopt}, {"other", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_more_command(c.command, 8), c.want) << c.command;
}

// Progress is shown as a whole percentage: 0.4237 gives 42, 7.0 is held at 100 and NaN reads as 0.
// The replacement words go in last because they stay in the context and would change the earlier
// expectations.
TEST(TabLabel, EditedAndWorkingForms) {
  tk::Context ctx;
  DocTab d{"Plan", 0.4237f, {}, false};
  EXPECT_EQ(tab_label(ctx, d), "Plan, working 42 percent");
  d.edited = true;
  EXPECT_EQ(tab_label(ctx, d), "Plan, edited, working 42 percent");
  d = {"Plan", 7.0f, {}, false};
  EXPECT_EQ(tab_label(ctx, d), "Plan, working 100 percent");
  d = {"Plan", std::nanf(""), {}, false};
  EXPECT_EQ(tab_label(ctx, d), "Plan, working 0 percent");
  ctx.insert_temp(words_id(), TabWords{{}, {}, {}, std::string("{name} at {percent}")});
  EXPECT_EQ(tab_label(ctx, d), "Plan at 0");
}

// Strip-level tests: a strip of tabs drawn every frame over the top of the screen.
class StripRig {
 public:
  // The callback captures this, so a rig must stay where it was built: a copy's harness would
  // still draw the first one's strip. The frames run in the body, once the members the callback
  // uses exist, so handles and shapes are there before a test asks for them.
  explicit StripRig(TabStrip strip, Rect rect = Rect({0, 0}, {800, 40})) : strip_(std::move(strip)), rect_(rect) {
    h_.ctx().set_fonts(vask_look::fonts::definitions());
    h_.set_ui([this](tk::Ui& ui) {
      registry::clear_handles();
      // Counting the shapes beforehand lets shapes_ hold only what the strip itself painted in
      // this frame.
      const size_t first = ui.painter().shape_count();
      auto a = tab_strip(ui, rect_, strip_);
      shapes_ = ui.painter().shapes_since(first);
      // An empty result does not overwrite an earlier one; frame() does the clearing, so what it
      // returns belongs to its own run.
      if (a) action_ = a;
    });
    h_.run();
    h_.run();
  }
  tk::testing::Harness& h() { return h_; }
  std::optional<TabAction> frame() {
    action_.reset();
    h_.run();
    return action_;
  }
  // The name must have been drawn in the last frame, since a missing handle is dereferenced
  // unchecked. The position is returned by value and stays usable after the handles are cleared.
  Vec2 at(const std::string& name) { return *registry::latest_handle(name); }
  const std::vector<tk::ClippedShape>& shapes() const { return shapes_; }
  TabStrip& strip() { return strip_; }

 private:
  tk::testing::Harness h_;
  TabStrip strip_;
  Rect rect_;
  std::optional<TabAction> action_;
  std::vector<tk::ClippedShape> shapes_;
};

// Tab 0 is active, nothing is edited, and there is neither a context menu nor a new-tab button;
// tests switch on what they need.
TabStrip five() {
  TabStrip s;
  for (const char* n : {"a", "b", "c", "d", "e"}) s.tabs.push_back({n, {}, {}, false});
  return s;
}

TEST(TabStripClicks, MiddleClickAndCloseButtonCloseAPrimaryClickSelects) {
  StripRig rig(five());
  const Vec2 tab2 = rig.at("tab:2");
  // The pointer rests on the target for one frame before the press, so the strip has already seen
  // the hover. Press and release are then queued together and handled by the next frame, which is
  // the one that returns the action.
  rig.h().move_to(tab2);
  rig.frame();
  rig.h().press(tab2, tk::PointerButton::Middle);
  rig.h().release(tab2, tk::PointerButton::Middle);
  EXPECT_EQ(rig.frame(), TabAction(Close{2}));
  rig.h().click_at(tab2);
  EXPECT_EQ(rig.frame(), TabAction(Select{2}));
  const Vec2 close0 = rig.at("tab:0:close");
  rig.h().move_to(close0);
  rig.frame();
  rig.h().click_at(close0);
  EXPECT_EQ(rig.frame(), TabAction(Close{0}));
  // The close square is part of the tab: a middle click on it closes as one on the tab does.
  const Vec2 close1 = rig.at("tab:1:close");
  rig.h().move_to(close1);
  rig.frame();
  rig.h().press(close1, tk::PointerButton::Middle);
  rig.h().release(close1, tk::PointerButton::Middle);
  EXPECT_EQ(rig.frame(), TabAction(Close{1}));
}

TEST(TabStripClicks, TheContextMenuOpensOnTheTabAndOnItsCloseSquare) {
  for (const char* where : {"tab:2", "tab:2:close"}) {
    TabStrip strip = five();
    // The item's id does double duty: the entry registers its handle as "menu:" plus the id, and
    // the resulting command carries the id with the index of the tab the menu was opened on.
    strip.context_items = std::vector<menu::Item>{menu::Item::action("doc.duplicate", "Duplicate")};
    StripRig rig(std::move(strip));
    const Vec2 at = rig.at(where);
    rig.h().move_to(at);
    rig.frame();
    rig.h().press(at, tk::PointerButton::Secondary);
    rig.h().release(at, tk::PointerButton::Secondary);
    rig.frame();
    rig.frame();
    const std::optional<Vec2> entry = registry::latest_handle("menu:doc.duplicate");
    // Stops here when the menu did not open, because the lines below dereference the entry.
    ASSERT_TRUE(entry) << where;
    rig.h().move_to(*entry);
    rig.frame();
    rig.h().click_at(*entry);
    EXPECT_EQ(rig.frame(), TabAction(Command{"doc.duplicate", 2})) << where;
  }
}

TEST(TabStripDrag, PastACentreMovesOverItsOwnPlaceNothing) {
  StripRig rig(five());
  const Rect t3 = *testing::latest_rect("tab:3"), t4 = *testing::latest_rect("tab:4");
  const Vec2 from = rig.at("tab:1");
  rig.h().move_to(from);
  rig.frame();
  rig.h().press(from);
  rig.frame();
  // A point halfway between the centres of tabs 3 and 4 is past tab 3 but short of tab 4. Dropping
  // b there turns a b c d e into a c d b e, so the target index is 3, counted with the dragged tab
  // taken out.
  const Vec2 to{(t3.center().x + t4.center().x) / 2, from.y};
  // The pointer travels in steps of 20 points with a frame for each, and every one must return
  // nothing: a move is reported on release, not during the drag.
  for (float x = from.x; x < to.x; x += 20) {
    rig.h().move_to({x, from.y});
    EXPECT_FALSE(rig.frame());
  }
  rig.h().move_to(to);
  EXPECT_FALSE(rig.frame());
  // The strip publishes its current drop index as a count while the button is still down. The
  // fallback of -1 makes a missing count fail the comparison.
  const double drop = registry::COUNTS.with([](auto& items) {
    for (auto& c : items)
      if (c.name == "tab:drop") return c.value;
    return -1.0;
  });
  EXPECT_EQ(drop, 3);
  rig.h().release(to);
  EXPECT_EQ(rig.frame(), TabAction(Move{1, 3}));

  // Back over its own place: nothing.
  const Vec2 own = rig.at("tab:2");
  rig.h().move_to(own);
  rig.frame();
  rig.h().press(own);
  rig.frame();
  // The pointer goes out 20 points and comes back to 5. The release must give neither a move of
  // the tab onto itself nor a Select{2}, which a plain click would have returned.
  for (float dx : {10.f, 20.f, 5.f}) {
    rig.h().move_to({own.x + dx, own.y});
    rig.frame();
  }
  rig.h().release({own.x + 5, own.y});
  EXPECT_FALSE(rig.frame());
}

TEST(TabStripDrag, ADragFromTheCloseSquareMovesTheTabAPressThatStaysCloses) {
  StripRig rig(five());
  const Rect t3 = *testing::latest_rect("tab:3"), t4 = *testing::latest_rect("tab:4");
  const Vec2 from = rig.at("tab:1:close");
  rig.h().move_to(from);
  rig.frame();
  rig.h().press(from);
  rig.frame();
  const Vec2 to{(t3.center().x + t4.center().x) / 2, from.y};
  for (float x = from.x; x < to.x; x += 20) {
    rig.h().move_to({x, from.y});
    EXPECT_FALSE(rig.frame());
  }
  rig.h().move_to(to);
  EXPECT_FALSE(rig.frame());
  rig.h().release(to);
  // The close square must give up its click once the drag begins; otherwise the release would
  // produce a Close{1}.
  EXPECT_EQ(rig.frame(), TabAction(Move{1, 3}));

  // A press that moves less than a drag needs is still a click on the button.
  const Vec2 close2 = rig.at("tab:2:close");
  rig.h().move_to(close2);
  rig.frame();
  rig.h().press(close2);
  rig.frame();
  rig.h().move_to({close2.x + 1, close2.y});
  EXPECT_FALSE(rig.frame());
  rig.h().release({close2.x + 1, close2.y});
  EXPECT_EQ(rig.frame(), TabAction(Close{2}));
}

// Counts the edited marks, recognised by their radius. The exact comparison works because 3.5 has
// an exact binary form.
size_t dots(const std::vector<tk::ClippedShape>& shapes) {
  size_t n = 0;
  for (const auto& c : testing::shapes_of<tk::shape::Circle>(shapes)) n += c.radius == 3.5f;
  return n;
}

TEST(TabStripLook, EditedActiveShowsTheDotUntilHovered) {
  TabStrip s = five();
  s.tabs[0].edited = true;
  StripRig rig(s);
  EXPECT_EQ(dots(rig.shapes()), 1u);
  rig.h().move_to(rig.at("tab:0"));
  rig.frame();
  rig.frame();
  EXPECT_EQ(dots(rig.shapes()), 0u);
}

// The close button's keyboard focus shows the cross in place of the dot, but only while the
// window is focused: a window in the background keeps the record and nothing in it has the keyboard.
TEST(TabStripLook, AFocusedCloseShowsTheCrossOnlyWhileTheWindowIsFocused) {
  TabStrip s = five();
  s.tabs[0].edited = true;
  StripRig rig(s);
  std::optional<tk::Id> close_id;
  // The button's id is found through its accessible label, "Close " plus the tab's name, so a
  // change to that label breaks this lookup.
  for (const auto& [id, n] : rig.h().run().tree().nodes)
    if (n.label == "Close a") close_id = id;
  ASSERT_TRUE(close_id);
  rig.h().ctx().request_focus(*close_id);
  rig.frame();
  rig.frame();
  EXPECT_EQ(dots(rig.shapes()), 0u);
  rig.h().set_window_focused(false);
  rig.frame();
  rig.frame();
  // The focus record survives the window losing focus, so the dot's return has to come from the
  // window's state and not from lost focus.
  EXPECT_TRUE(rig.h().ctx().has_focus(*close_id));
  EXPECT_EQ(dots(rig.shapes()), 1u);
  rig.h().set_window_focused(true);
  rig.frame();
  rig.frame();
  EXPECT_EQ(dots(rig.shapes()), 0u);
}

TEST(TabStripLook, ProgressThatIsNoNumberDrawsTheTrackOnly) {
  // The progress arc is recognised as a path of exactly 33 points, so drawing it with another
  // number of segments would need a new count here.
  const auto arcs = [](const std::vector<tk::ClippedShape>& shapes) {
    size_t n = 0;
    for (const auto& p : testing::shapes_of<tk::shape::Path>(shapes)) n += p.points.size() == 33;
    return n;
  };
  for (float p : {0.5f, std::nanf(""), 0.0f}) {
    TabStrip s;
    s.tabs.push_back({"a", p, {}, false});
    StripRig rig(s);
    // NaN > 0 is false, so NaN and 0 both expect no arc, and only 0.5 expects one.
    EXPECT_EQ(arcs(rig.shapes()), p > 0 ? 1u : 0u) << p;
  }
}

TEST(TabStripOverflow, HiddenTabsBehindMoreAndAnEmptyStripStillHasIt) {
  TabStrip s;
  for (int i = 0; i < 10; ++i) s.tabs.push_back({"doc" + std::to_string(i), {}, {}, false});
  s.active = 6;
  StripRig rig(s, Rect({0, 0}, {400, 40}));
  for (int i = 3; i <= 6; ++i) EXPECT_TRUE(testing::latest_rect("tab:" + std::to_string(i))) << i;
  EXPECT_FALSE(testing::latest_rect("tab:2"));
  EXPECT_FALSE(testing::latest_rect("tab:7"));
  const Rect more = *testing::latest_rect("tab:more");
  EXPECT_EQ(more.min.x, testing::latest_rect("tab:6")->max.x + 4);

  // The active index 3 names no tab in an empty list, and the strip must cope with that. "More"
  // then starts at 2 and the new-tab button at 34.
  StripRig empty(TabStrip{{}, 3, {}, true});
  EXPECT_EQ(testing::latest_rect("tab:more")->min.x, 2);
  EXPECT_EQ(testing::latest_rect("tab:new")->min.x, 2 + 26 + 6);
}

TEST(TabEllipsis, KeepsOneMoreAtTheStartAndNoSpacesByTheEllipsis) {
  tk::testing::Harness h;
  h.ctx().set_fonts(vask_look::fonts::definitions());
  const tk::FontId font{12.5f, vask_look::fonts::kMonospace};
  h.set_ui([&](tk::Ui& ui) {
    const std::string name = "abcdefghijklmnopqrstuvwxyz";
    const float full = ui.ctx().layout_no_wrap(name, font, {})->size().x;
    EXPECT_EQ(elide_middle(ui, name, font, full), name);
    for (float w = full - 1; w > 0; w -= 7) {
      const std::string out = elide_middle(ui, name, font, w);
      const size_t at = out.find("…");
      // An ASSERT inside the callback leaves only the callback, which must therefore return void.
      ASSERT_NE(at, std::string::npos) << w;
      if (out == "…") continue;
      EXPECT_LE(ui.ctx().layout_no_wrap(out, font, {})->size().x, w);
      // Lengths are in bytes, which equal characters here because the name is ASCII; the ellipsis
      // itself takes three. Five kept letters would read "abc…yz", with a head of 3 and a tail of
      // 2.
      const size_t head = at, tail = out.size() - at - std::string("…").size();
      EXPECT_TRUE(head == tail || head == tail + 1) << out;
    }
    const std::string spaced = elide_middle(ui, "abc   defghijkl   mno", font, 70);
    EXPECT_EQ(spaced.find(" …"), std::string::npos) << spaced;
    EXPECT_EQ(spaced.find("… "), std::string::npos) << spaced;
    // Even where the ellipsis is wider than the room, it is returned rather than an empty string.
    EXPECT_EQ(elide_middle(ui, "W", font, 1), "…");
  });
  h.run();
  h.run();
}

// Names of files often carry white space beyond ASCII (an ideographic space in a Japanese
// name, a thin space before a unit); none of it may stand next to the ellipsis.
TEST(TabEllipsis, UnicodeWhiteSpaceByTheEllipsisGoes) {
  tk::testing::Harness h;
  h.ctx().set_fonts(vask_look::fonts::definitions());
  const tk::FontId font{12.5f, vask_look::fonts::kMonospace};
  const char* const spaces[] = {" ", "\u3000", "\u2003", "\u202f", "\u00a0", "\r"};
  h.set_ui([&](tk::Ui& ui) {
    for (const char* sp : spaces) {
      std::string name = "abc";
      for (int i = 0; i < 3; ++i) name += sp;
      name += "defghijkl";
      for (int i = 0; i < 3; ++i) name += sp;
      name += "mno";
      const float full = ui.ctx().layout_no_wrap(name, font, {})->size().x;
      // Small steps put the cut at many places, inside the runs of white space as well as between
      // letters.
      for (float w = full - 1; w > 0; w -= 3) {
        const std::string out = elide_middle(ui, name, font, w);
        const size_t at = out.find("\u2026");
        ASSERT_NE(at, std::string::npos) << w;
        const size_t after = at + std::string("\u2026").size();
        // White space right before the ellipsis would begin k bytes back and be k bytes long. A
        // no-break space takes two bytes in UTF-8, so it would be caught at k = 2; the longest one
        // tried here takes three.
        for (size_t k = 1; k <= 3 && k <= at; ++k)
          EXPECT_NE(vask_base::white_space_at(out, at - k), k) << out;
        EXPECT_EQ(vask_base::white_space_at(out, after), 0u) << out;
      }
    }
  });
  h.run();
}

}  // namespace
}  // namespace vask_ui::tabs
