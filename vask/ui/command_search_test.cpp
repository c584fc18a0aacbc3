#include "vask/ui/command_search.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>

#include "vask/commands/registry.hpp"
#include "vask/look/fonts.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/a11y.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/ui/actions.hpp"
#include "vask/ui/kit_test_util.hpp"
#include "vask/ui/registry.hpp"
#include "vask/ui/ui_text.hpp"

namespace vask_ui::command_search {
namespace {

using vask_commands::registry::Effect;
using vask_commands::registry::Row;
using vask_toolkit::Context;
using vask_toolkit::Key;
using vask_toolkit::Rect;
using vask_toolkit::Vec2;
namespace event = vask_toolkit::event;
namespace shape = vask_toolkit::shape;

constexpr std::string_view kSpecial[] = {"command_search:window", "command_search:field", "command_search:footer"};

// The palette over rows of its own, run frame by frame in a headless context.
class Palette {
 public:
  explicit Palette(Vec2 screen = {800, 600}) : h_(screen) {
    h_.ctx().set_fonts(vask_look::fonts::definitions());
    h_.set_context_ui([this](Context& ctx) {
      registry::clear_handles();
      if (ctx.pass_in_frame() == 0) chosen_.reset();
      if (auto out = command_search(ctx, s, rows, false)) chosen_ = Pick{std::string(out->id), out->args};
      const vask_toolkit::Painter p(ctx, {vask_toolkit::Order::Modal, palette_id()}, Rect::everything());
      shapes_ = p.shapes_since(0);
    });
    h_.run();
  }

  Row& add(std::string label, std::optional<std::string> reason = {}) {
    ids_.push_back("cmd." + std::to_string(ids_.size()));
    Row r;
    r.id = ids_.back();
    r.label = std::move(label);
    r.reason = std::move(reason);
    r.in_search = true;
    rows.push_back(std::move(r));
    return rows.back();
  }
  // Rows "Command 000" … in registry order, which is also their order by label.
  void add_many(size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const std::string number = std::to_string(i);
      add("Command " + std::string(3 - number.size(), '0') + number);
    }
  }

  void open() {
    s.open = s.focus_query = true;
    s.query.clear();
    s.selected = 0;
    s.notice.reset();
    s.opened_frame = kUnset;
  }
  void frame() { h_.run(); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  void key(Key k) {
    h_.key(k);
    frame();
  }
  vask_toolkit::testing::Harness& h() { return h_; }

  // The ids of the listed rows, in order.
  std::vector<std::string> listed() const {
    return registry::RECTS.with([](auto& items) {
      std::vector<std::string> out;
      for (const auto& e : items) {
        if (!e.name.starts_with("command_search:") || e.name.starts_with("command_search:persons_own:")) continue;
        if (std::find(std::begin(kSpecial), std::end(kSpecial), e.name) != std::end(kSpecial)) continue;
        out.push_back(e.name.substr(std::string_view("command_search:").size()));
      }
      return out;
    });
  }
  Rect rect_of(std::string_view name) const { return testing::latest_rect(name).value_or(Rect::nothing()); }
  // The painted text that reads `text`, or none.
  std::optional<shape::Text> text(std::string_view text) const {
    for (const auto& s : testing::shapes_of<shape::Text>(shapes_))
      if (s.galley->text() == text) return s;
    return std::nullopt;
  }
  const std::vector<vask_toolkit::ClippedShape>& shapes() const { return shapes_; }

  struct Pick {
    std::string id;
    vask_base::Node args;
  };
  const std::optional<Pick>& chosen() const { return chosen_; }

  CommandSearch s;
  std::vector<Row> rows;

 private:
  vask_toolkit::testing::Harness h_;
  std::deque<std::string> ids_;
  std::optional<Pick> chosen_;
  std::vector<vask_toolkit::ClippedShape> shapes_;
};

vask_toolkit::Color section_color(const shape::Text& t) { return t.galley->job.sections.at(0).format.color; }

TEST(CommandSearchList, AnEmptyQueryListsSixtyOfferedRowsRecentFirst) {
  Palette pal;
  pal.add_many(100);
  for (int i = 0; i < 5; ++i) pal.add("Hidden " + std::to_string(i)).in_search = false;
  pal.s.recent = {"cmd.70", "cmd.104", "cmd.3"};
  pal.open();
  pal.frames(2);
  const auto ids = pal.listed();
  ASSERT_EQ(ids.size(), kMaxResults);
  EXPECT_EQ(ids[0], "cmd.70");
  EXPECT_EQ(ids[1], "cmd.3") << "a row not offered in search is never listed";
  EXPECT_TRUE(pal.text("100 commands \u00b7 Up and Down choose \u00b7 Return runs \u00b7 Esc closes"))
      << "the footer counts the commands on offer, not the rows shown";
  EXPECT_TRUE(pal.s.open);
}

TEST(CommandSearchList, TheFooterCountsTheMatchingCommands) {
  const struct {
    std::string_view query, footer;
  } cases[] = {
      {"zoom", "2 commands"},
      {"zoom in", "1 command "},
      {"nothing like it", "0 commands"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    Palette pal;
    pal.add("Zoom in");
    pal.add("Zoom out");
    pal.add("Real size");
    pal.open();
    pal.s.query = c.query;
    pal.frames(2);
    bool found = false;
    for (const auto& s : testing::shapes_of<shape::Text>(pal.shapes()))
      found |= s.galley->text().starts_with(c.footer);
    EXPECT_TRUE(found);
  }
}

// Return pressed in the frame that brings the text runs the top row for that text, not the row
// selected for the query before it.
TEST(CommandSearchChoose, ReturnWithTheTypedTextRunsARowForIt) {
  Palette pal;
  pal.add("Real size");
  pal.add("Fit the film width");
  pal.s.used("cmd.0");
  pal.open();
  pal.frames(2);
  pal.h().type("fit");
  pal.key(Key::Enter);
  ASSERT_TRUE(pal.chosen());
  EXPECT_EQ(pal.chosen()->id, "cmd.1");
}

TEST(CommandSearchList, TheSelectionStaysWithinTheList) {
  Palette pal;
  pal.add_many(3);
  pal.open();
  pal.frames(2);
  pal.key(Key::ArrowUp);
  EXPECT_EQ(pal.s.selected, 0u) << "Up on the first row";
  pal.key(Key::ArrowDown);
  pal.key(Key::ArrowDown);
  pal.key(Key::ArrowDown);
  EXPECT_EQ(pal.s.selected, 2u) << "Down on the last row";
  // A record whose index lies far past the list, as far as an index goes.
  pal.s.selected = SIZE_MAX;
  pal.key(Key::ArrowDown);
  EXPECT_EQ(pal.s.selected, 2u) << "Down from the largest index";

  pal.h().type("  x ");
  pal.frame();
  EXPECT_EQ(pal.s.query, "  x ");
  pal.key(Key::ArrowDown);
  EXPECT_EQ(pal.s.selected, 0u) << "no results";
  EXPECT_TRUE(pal.listed().empty());
  EXPECT_TRUE(pal.text("No command matches \u201cx\u201d."));
  pal.key(Key::Enter);
  EXPECT_FALSE(pal.chosen());
  EXPECT_TRUE(pal.s.open);
}

TEST(CommandSearchList, TheKeysScrollTheSelectedRowIntoView) {
  Palette pal;
  pal.add_many(30);
  pal.open();
  pal.frames(2);
  const Rect window = pal.rect_of("command_search:window");
  EXPECT_GT(pal.rect_of("command_search:cmd.12").max.y, window.max.y) << "eight rows show at a time";
  for (int i = 0; i < 12; ++i) pal.key(Key::ArrowDown);
  pal.frames(2);
  const Rect row = pal.rect_of("command_search:cmd.12"), footer = pal.rect_of("command_search:footer");
  EXPECT_GE(row.min.y, pal.rect_of("command_search:field").max.y);
  EXPECT_LE(row.max.y, footer.min.y);
}

TEST(CommandSearchList, TypingGoesBackToTheTopAndKeysWinOverARestingPointer) {
  Palette pal;
  pal.add_many(10);
  pal.open();
  pal.frames(3);
  for (int i = 0; i < 5; ++i) pal.key(Key::ArrowDown);
  EXPECT_EQ(pal.s.selected, 5u);
  pal.h().type("C");
  pal.frames(2);
  EXPECT_EQ(pal.s.query, "C");
  EXPECT_EQ(pal.s.selected, 0u);

  const Vec2 third = pal.rect_of("command_search:cmd.3").center();
  pal.h().move_to(third);
  pal.frame();
  EXPECT_EQ(pal.s.selected, 3u);
  pal.key(Key::ArrowDown);
  pal.key(Key::ArrowDown);
  pal.frame();
  EXPECT_EQ(pal.s.selected, 5u) << "the resting pointer doesn't take the selection back";
  pal.h().move_to(third + Vec2{3, 0});
  pal.frame();
  EXPECT_EQ(pal.s.selected, 3u);
}

TEST(CommandSearchChoose, ARowThatCantRunLeavesANoticeAndARunnableOneIsReturned) {
  const vask_theme::Tokens t = vask_theme::Tokens::current();
  Palette pal;
  pal.add("Start RIP", "Select a piece first");
  pal.add("Open file");
  pal.open();
  pal.frames(2);
  EXPECT_EQ(pal.listed(), (std::vector<std::string>{"cmd.1", "cmd.0"})) << "a runnable row ranks first";
  pal.key(Key::ArrowDown);
  pal.key(Key::Enter);
  EXPECT_FALSE(pal.chosen());
  EXPECT_TRUE(pal.s.open);
  EXPECT_EQ(pal.s.notice, "Start RIP can't run now: Select a piece first");
  pal.frame();
  const auto notice = pal.text("Start RIP can't run now: Select a piece first");
  ASSERT_TRUE(notice);
  EXPECT_EQ(section_color(*notice), testing::tk(actions::tone_ink(t, t.warning)));

  // A click on it does the same; a click on the runnable one returns it.
  pal.s.notice.reset();
  pal.h().click_at(pal.rect_of("command_search:cmd.0").center());
  pal.frame();
  EXPECT_FALSE(pal.chosen());
  EXPECT_TRUE(pal.s.notice);
  pal.h().click_at(pal.rect_of("command_search:cmd.1").center());
  pal.frame();
  ASSERT_TRUE(pal.chosen());
  EXPECT_EQ(pal.chosen()->id, "cmd.1");
  EXPECT_EQ(pal.chosen()->args, vask_base::Node::table());
  EXPECT_FALSE(pal.s.open);
  EXPECT_TRUE(pal.s.query.empty());
  EXPECT_FALSE(pal.s.notice);
  EXPECT_EQ(pal.s.recent, std::vector<std::string>{"cmd.1"});

  // Return runs the selected row too, and Escape closes, emptying the query and the notice.
  pal.open();
  pal.frames(2);
  pal.key(Key::Enter);
  ASSERT_TRUE(pal.chosen());
  EXPECT_EQ(pal.chosen()->id, "cmd.1");
  pal.open();
  pal.frames(2);
  pal.h().type("Start");
  pal.frame();
  pal.key(Key::Enter);
  EXPECT_TRUE(pal.s.notice);
  pal.key(Key::Escape);
  EXPECT_FALSE(pal.s.open);
  EXPECT_TRUE(pal.s.query.empty());
  EXPECT_FALSE(pal.s.notice);
  EXPECT_FALSE(pal.chosen());
}

TEST(CommandSearchChoose, RecentKeepsEachIdOnceAndTwelveAtMost) {
  CommandSearch s;
  const std::string ids[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m"};
  for (const auto& id : ids) s.used(id);
  ASSERT_EQ(s.recent.size(), kMaxRecent);
  EXPECT_EQ(s.recent.front(), "m");
  EXPECT_EQ(s.recent.back(), "b") << "the thirteenth id pushed the oldest out";
  s.used("f");
  EXPECT_EQ(s.recent.front(), "f");
  EXPECT_EQ(std::count(s.recent.begin(), s.recent.end(), "f"), 1);
  EXPECT_EQ(s.recent.size(), kMaxRecent);
}

TEST(CommandSearchClose, OnlyAPressOutsideInALaterFrameClosesIt) {
  Palette pal;
  pal.add_many(3);
  pal.open();
  pal.h().click_at({5, 590});
  pal.frame();
  EXPECT_TRUE(pal.s.open) << "the opening frame's press";
  const Rect window = pal.rect_of("command_search:window");
  pal.h().click_at(window.max);  // an edge counts as inside
  pal.frame();
  EXPECT_TRUE(pal.s.open);
  pal.h().type("Comm");
  pal.frame();
  EXPECT_EQ(pal.s.query, "Comm");
  pal.h().click_at({5, 590});
  pal.frame();
  EXPECT_FALSE(pal.s.open);
  EXPECT_FALSE(pal.chosen());
  EXPECT_TRUE(pal.s.query.empty());
}

// Centred where it fits; where its frame would pass the right edge (220) it is shifted in,
// and where it is wider than the window (never below 200 points) its left edge stays in it.
// The palette's shadow, long and soft below it, fades out inside its layer's clip: a clip at
// the palette's own margin would end it in a hard edge.
TEST(CommandSearchClose, TheShadowFadesOutBeforeTheClip) {
  Palette pal;
  pal.add_many(3);
  pal.open();
  pal.frames(3);
  ASSERT_FALSE(testing::shapes_of<shape::ShadowShape>(pal.shapes()).empty());
  EXPECT_TRUE(testing::cut_shadows(pal.shapes(), pal.h().ctx().screen_rect()).empty());
}

TEST(CommandSearchClose, TheWidthFollowsTheWindow) {
  const struct {
    float screen;
    float width;
    float left;
  } cases[] = {{800, 520, 140}, {568, 520, 24}, {500, 452, 24}, {260, 212, 24}, {220, 200, 8}, {100, 200, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen);
    Palette pal({c.screen, 600});
    pal.add_many(2);
    pal.open();
    pal.frames(3);
    const Rect field = pal.rect_of("command_search:field");
    EXPECT_FLOAT_EQ(field.width(), c.width);
    EXPECT_FLOAT_EQ(pal.rect_of("command_search:footer").width(), c.width);
    const Rect window = pal.rect_of("command_search:window");
    EXPECT_FLOAT_EQ(window.min.x, c.left);
    if (c.width < c.screen) {
      EXPECT_LE(window.max.x, c.screen);
    }
  }
}

// In a short window the list shows the rows there is room for under the field, which stays
// on its line; where not even one row fits, the palette moves up to stay inside.
TEST(CommandSearchClose, ThePaletteStaysInsideAShortWindow) {
  const struct {
    float height;
    size_t rows;   // rows shown, at least
    bool on_line;  // the top where sheets start (24 without an app bar)
  } cases[] = {{600, 8, true}, {300, 4, true}, {150, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    Palette pal({800, c.height});
    pal.add_many(30);
    pal.open();
    pal.frames(3);
    const Rect window = pal.rect_of("command_search:window");
    EXPECT_GE(window.min.y, 0);
    EXPECT_LE(window.max.y, c.height);
    EXPECT_LE(pal.rect_of("command_search:footer").max.y, c.height);
    if (c.on_line) {
      EXPECT_FLOAT_EQ(window.min.y, 24);
    }
    const Rect footer = pal.rect_of("command_search:footer");
    size_t shown = 0;
    for (const std::string& id : pal.listed()) shown += pal.rect_of("command_search:" + id).min.y < footer.min.y;
    EXPECT_GE(shown, c.rows);
    if (c.height == 600) {
      EXPECT_LE(shown, 9u);  // eight, and the one the list's margin lets peek in
    }
  }
}

TEST(CommandSearchRows, TheFirstMatchIsFoundWithoutCase) {
  const struct {
    std::string_view label, query;
    std::optional<Match> match;
  } cases[] = {
      {"Start RIP", "rip", Match{6, 9}},
      {"Rip the rip", " RIP ", Match{0, 3}},
      {"\u00c9CRAN", "\u00e9c", Match{0, 3}},
      {"Open file", "", std::nullopt},
      {"Open file", "   ", std::nullopt},
      {"Open file", "fil e", std::nullopt},
      {"Open", "open file", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " / " + std::string(c.query));
    EXPECT_EQ(first_match(c.label, c.query), c.match);
  }
}

TEST(CommandSearchRows, MatchesAreBoldAndPersonsOwnRowsAreMarked) {
  const vask_theme::Tokens t = vask_theme::Tokens::current();
  Palette pal;
  pal.add("START RIP").effect = Effect::Machine;
  pal.add("Rip chart").agents = false;
  pal.add("Rip preview");
  pal.open();
  pal.s.query = "rip";
  pal.frames(2);
  ASSERT_EQ(pal.listed().size(), 3u);
  bool bold = false;
  for (const auto& s : testing::shapes_of<shape::Text>(pal.shapes()))
    if (s.galley->text() == "START RIP") {
      const auto& sections = s.galley->job.sections;
      ASSERT_EQ(sections.size(), 2u);
      EXPECT_EQ(sections[1].text, "RIP");
      EXPECT_EQ(sections[1].format.font.family, "ui-semibold");
      EXPECT_EQ(sections[1].format.color, testing::tk(t.selected_ink));
      bold = true;
    }
  EXPECT_TRUE(bold);
  EXPECT_TRUE(testing::latest_rect("command_search:persons_own:cmd.0"));
  EXPECT_TRUE(testing::latest_rect("command_search:persons_own:cmd.1"));
  EXPECT_FALSE(testing::latest_rect("command_search:persons_own:cmd.2"));
  const Rect row = pal.rect_of("command_search:cmd.0"), mark = pal.rect_of("command_search:persons_own:cmd.0");
  EXPECT_FLOAT_EQ(mark.max.x, row.max.x - t.space[5]);

  // Resting on a person's own row shows why.
  pal.h().move_to(row.center());
  pal.frame();
  pal.h().advance(1);
  pal.frame();
  const auto frame = pal.h().run();
  bool described = false;
  for (const auto& [id, n] : frame.tree().nodes)
    if (n.label == "START RIP" && n.role == vask_toolkit::Role::Button)
      described = n.description == ui_text::tr_by_id("commands.persons_own_help");
  EXPECT_TRUE(described);
}

TEST(CommandSearchRows, TheFieldIsATextInputHoldingTheQuery) {
  Palette pal;
  pal.add_many(2);
  pal.open();
  pal.frames(3);
  pal.h().type("Comm");
  pal.frame();
  const auto frame = pal.h().run();
  const vask_toolkit::Node* field = nullptr;
  for (const auto& [id, n] : frame.tree().nodes)
    if (n.role == vask_toolkit::Role::TextInput) field = &n;
  ASSERT_TRUE(field);
  EXPECT_EQ(field->label, "Search commands");
  EXPECT_EQ(field->value, "Comm");
  EXPECT_FALSE(field->disabled);
  EXPECT_EQ(pal.s.query, "Comm");

  // The query keeps 200 characters.
  pal.h().type(std::string(250, 'a'));
  pal.frames(2);
  EXPECT_EQ(pal.s.query.size(), kMaxQueryChars);
}

// Opening and typing at once, as a script or a quick person does: every character lands,
// whether typed in the frame that opens the palette or in the one its field takes the keyboard.
TEST(CommandSearchReopen, TypingAsItOpensKeepsEveryCharacter) {
  for (int wait = 0; wait < 3; ++wait) {
    SCOPED_TRACE(wait);
    Palette pal;
    pal.add("Real size");
    pal.add("Fit the film width");
    pal.open();
    pal.frames(wait);
    pal.h().type("fi");
    pal.frame();
    pal.h().type("t ");
    pal.h().type("the");
    pal.frames(3);
    EXPECT_EQ(pal.s.query, "fit the");
    pal.key(Key::Enter);
    ASSERT_TRUE(pal.chosen());
    EXPECT_EQ(pal.chosen()->id, "cmd.1");
  }
}

}  // namespace
}  // namespace vask_ui::command_search

namespace vask_ui::command_search {
namespace {

// Each opening gives the field the keyboard again, and Return runs the row the typed query put on top,
// never a recent command left over from the empty query.
TEST(CommandSearchReopen, EveryOpeningTakesTypingAndRunsWhatWasTyped) {
  Palette pal;
  pal.add("Real size");
  pal.add("Fit the film width");
  pal.add("Zoom in");
  pal.add("Zoom out");
  pal.add("Show rulers");
  pal.s.used("cmd.0");
  const struct {
    std::string_view typed, runs;
  } cases[] = {{"fit the", "cmd.1"}, {"zoom i", "cmd.2"}, {"rulers", "cmd.4"}, {"zoom o", "cmd.3"}, {"real", "cmd.0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    pal.open();
    pal.frames(2);
    pal.h().type(std::string(c.typed));
    pal.frame();
    EXPECT_EQ(pal.s.query, c.typed);
    EXPECT_TRUE(pal.h().ctx().focused()) << "the query field has the keyboard";
    pal.key(Key::Enter);
    ASSERT_TRUE(pal.chosen());
    EXPECT_EQ(pal.chosen()->id, c.runs);
    EXPECT_FALSE(pal.s.open);
    pal.frame();
    // Closed with Escape in between, as a person trying it out would.
    pal.open();
    pal.frames(2);
    pal.key(Key::Escape);
    EXPECT_FALSE(pal.s.open);
    pal.frame();
  }
}

}  // namespace
}  // namespace vask_ui::command_search
