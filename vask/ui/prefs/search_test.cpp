/*
 * Drives the preferences search through simulated frames: a Rig types, presses keys and clicks,
 * then the tests read its PrefsState, the keyboard focus, the node tree and the rectangles that
 * drawn parts publish under names such as "prefs:result:printer". The typing tests follow a letter
 * from the window into the search field, the key tests cover the find chord and shortcut
 * recording, and the rest follow a query through hits and rows to the page it opens. Input is
 * queued first and takes effect on the next run(). Where a test runs further frames before
 * checking, focus or drawing has had time to follow the state.
 */
#include <gtest/gtest.h>

#include "vask/toolkit/widgets.hpp"
#include "vask/ui/notes.hpp"
#include "vask/ui/prefs/prefs_test_util.hpp"

namespace vask_ui::prefs {
namespace {

namespace tk = vask_toolkit;
namespace pk = vask_product::prefs;
using testing::node;
using testing::Rig;
using vask_ui::testing::latest_rect;

// Has to be derived exactly as title_bar derives its edit id, since focus and cursor are looked up
// by this id. A mismatch would make the has_focus checks look at a widget that does not exist.
const tk::Id kSearch = tk::Id::from("vask_preferences").with("search");

TEST(KeySink, TypingIsFreeOnlyTwoPassesAfterAnEditorNotedItself) {
  struct Case {
    std::optional<uint64_t> noted;
    uint64_t pass;
    bool free;
  };
  // A note holds for its own pass and the next: noted at 8, pass 9 is still blocked, while a note
  // from 7 is two passes old and frees typing. No note at all counts as free.
  const Case cases[] = {{std::nullopt, 1, true}, {9, 9, false}, {8, 9, false}, {7, 9, true}, {0, 100, true}};
  for (const Case& c : cases)
    EXPECT_EQ(settings_search::typing_free(c.noted, c.pass), c.free) << c.pass << " " << c.noted.value_or(0);
}

// An editor that noted itself `ago` passes before the frame that types (none: never).
TEST(SearchTyping, RedirectFollowsTheKeySinkAndTheModifiers) {
  struct Case {
    std::optional<uint64_t> ago;
    tk::Modifiers mods;
    std::string typed;
    std::string search;
  };
  tk::Modifiers alt, ctrl;
  alt.alt = true;
  ctrl.ctrl = true;
  // The first four rows vary the age of the note, the next four the modifiers, where only Shift
  // lets text through. The rest vary the text: one control character rejects the whole string, so
  // "a\tb" adds nothing, not even the "a". U+0085 is a control character too, but U+00A0 is not
  // and is kept.
  const Case cases[] = {
      {std::nullopt, {}, "a", "a"},
      {0, {}, "a", ""},
      {1, {}, "a", ""},
      {2, {}, "a", "a"},
      {std::nullopt, tk::Modifiers::shift_only(), "A", "A"},
      {std::nullopt, alt, "a", ""},
      {std::nullopt, ctrl, "a", ""},
      {std::nullopt, tk::Modifiers::cmd(), "a", ""},
      {std::nullopt, {}, "\x07", ""},
      {std::nullopt, {}, "a\tb", ""},
      {std::nullopt, {}, "\x7F", ""},
      {std::nullopt, {}, "\u0085", ""},
      {std::nullopt, {}, "\u00A0x", "\u00A0x"},
      {std::nullopt, {}, "é", "é"},
  };
  Rig rig;
  rig.settle();
  for (const Case& c : cases) {
    // Nothing typed yet and no editor noted.
    rig.state.search.clear();
    // The previous case may have left the field focused, and a focused field notes itself as key
    // sink on each frame it is shown. Focus is therefore given up first, frames run so that it
    // settles, and only then is the note removed; removed earlier, it could be written again.
    rig.h.ctx().surrender_focus(kSearch);
    rig.before = nullptr;
    rig.h.set_modifiers({});
    for (int i = 0; i < 3; ++i) rig.run();
    rig.h.ctx().remove_temp(settings_search::key_sink_key());
    if (c.ago) {
      rig.before = [&] {
        tk::Context& ctx = rig.h.ctx();
        // The note is written relative to the pass that is running, so `ago` stays exact however
        // many frames came before. The subtraction is unsigned and relies on the frames already
        // run to keep the pass number at or above `ago`.
        ctx.insert_temp(settings_search::key_sink_key(), ctx.cumulative_pass_nr() - *c.ago);
      };
    }
    rig.h.set_modifiers(c.mods);
    rig.h.type(c.typed);
    rig.run();
    // In a failure message 99 stands for a case without a note.
    EXPECT_EQ(rig.state.search, c.search) << c.typed << " ago " << c.ago.value_or(99);
  }
}

TEST(SearchTyping, ARedirectFocusesTheFieldWithItsCursorAtTheEnd) {
  Rig rig;
  rig.settle();
  // The field was used before, its cursor left at the start.
  rig.h.ctx().request_focus(kSearch);
  rig.run();
  rig.run();
  // Cursor 0 is the telling start: if the redirect kept the field's old cursor, the later "i"
  // would land in front and give "ipr" instead of "pri".
  tk::set_text_edit_selection(rig.h.ctx(), kSearch, {0, 0});
  rig.run();
  rig.h.ctx().surrender_focus(kSearch);
  rig.run();
  rig.run();
  // The redirect only applies while the field lacks the keyboard; with focus still here, the field
  // itself would take "pr" and the test would prove nothing.
  ASSERT_FALSE(rig.h.ctx().has_focus(kSearch));

  rig.h.type("pr");
  rig.run();
  EXPECT_EQ(rig.state.search, "pr");
  rig.run();
  EXPECT_TRUE(rig.h.ctx().has_focus(kSearch));
  // Both ends at 2 mean a bare cursor behind the two letters of "pr", with nothing selected that
  // the next letter would replace.
  EXPECT_EQ(tk::text_edit_selection(rig.h.ctx(), kSearch), (tk::TextSelection{2, 2}));
  // The field itself takes what follows, at its cursor.
  rig.h.type("i");
  rig.run();
  rig.run();
  EXPECT_EQ(rig.state.search, "pri");
  EXPECT_EQ(tk::text_edit_selection(rig.h.ctx(), kSearch), (tk::TextSelection{3, 3}));
}

// Here the field has no cursor stored from earlier use, so the redirect has to place one. A cursor
// left at 0 would turn the final "s" into "sgap".
TEST(SearchTyping, TheFirstRedirectIntoANeverUsedFieldLeavesTheCursorAtTheEnd) {
  Rig rig;
  rig.settle();
  rig.h.type("gap");
  rig.run();
  rig.run();
  rig.run();
  EXPECT_TRUE(rig.h.ctx().has_focus(kSearch));
  rig.h.type("s");
  rig.run();
  EXPECT_EQ(rig.state.search, "gaps");
}

// The field takes the keyboard over a pass later than asked, and its editor drops what is
// typed in the pass it wakes up in: no letter may fall between the two.
TEST(SearchTyping, LettersTypedOneAFrameAllLand) {
  Rig rig;
  rig.settle();
  // One frame per letter, with no pause for focus to settle, so the handover from redirect to
  // field happens in the middle of the word. A letter lost or taken twice would show in the
  // result.
  for (const char* c : {"p", "r", "i", "n", "t"}) {
    rig.h.type(c);
    rig.run();
  }
  rig.run();
  EXPECT_EQ(rig.state.search, "print");
}

TEST(SearchKeys, CommandFFocusesTheSearchWhateverElseIsHeld) {
  for (bool shift : {false, true}) {
    Rig rig;
    rig.settle();
    tk::Modifiers m = tk::Modifiers::cmd();
    m.shift = shift;
    rig.h.set_modifiers(m);
    rig.h.key(tk::Key::F, m);
    rig.run();
    // The modifiers have to be released before typing, because text that comes with Command held
    // is not redirected to the search.
    rig.h.set_modifiers({});
    rig.run();
    EXPECT_TRUE(rig.h.ctx().has_focus(kSearch)) << shift;
    // Typing straight after lands whole.
    for (const char* c : {"g", "a", "p"}) {
      rig.h.type(c);
      rig.run();
    }
    EXPECT_EQ(rig.state.search, "gap");
  }
}

TEST(SearchKeys, WhileAChordIsRecordedFindTypingAndArrowsAreLeftAlone) {
  Rig rig;
  rig.state.search = "numbers";
  rig.settle();
  // Recording starts only after the query has settled, so the four rows of "numbers" exist and an
  // arrow press would have something to move.
  rig.state.shortcuts.recording = prefs_pages::Recording{"file.open", {}};
  rig.h.key(tk::Key::F, tk::Modifiers::cmd());
  rig.h.key(tk::Key::ArrowDown);
  rig.h.type("x");
  // One flag each for the F press, the down arrow and the text event, showing that all three are
  // present in the input.
  bool left[3] = {};
  rig.before = [&] {
    const tk::InputState& in = rig.h.ctx().input();
    for (const tk::Event& e : in.events()) {
      if (const auto* k = std::get_if<tk::event::Key>(&e); k && k->pressed) {
        left[0] |= k->key == tk::Key::F;
        left[1] |= k->key == tk::Key::ArrowDown;
      }
      left[2] |= std::holds_alternative<tk::event::Text>(e);
    }
  };
  rig.run();
  rig.before = nullptr;
  rig.run();
  EXPECT_FALSE(rig.h.ctx().has_focus(kSearch));
  EXPECT_EQ(rig.state.search, "numbers");
  // Had the search taken the arrow, this would be 1; had it taken the "x", the query would read
  // "numbersx".
  EXPECT_EQ(rig.state.selected_result, 0u);
  EXPECT_TRUE(left[0] && left[1] && left[2]);
}

TEST(Searching, AQueryOfBlanksIsNoSearch) {
  Rig rig;
  rig.state.page = "printer";
  rig.settle();
  rig.h.type("   ");
  auto f = rig.run();
  f = rig.run();
  // The blanks stay in the field as typed. Only the decision whether a search is running ignores
  // them, so no return page is stored and the ordinary page is still drawn.
  EXPECT_EQ(rig.state.search, "   ");
  EXPECT_FALSE(rig.state.page_before_search);
  const tk::Node* row = node(f.tree(), tk::Role::ListBoxOption, "Printer");
  ASSERT_TRUE(row);
  EXPECT_TRUE(row->selected);
  EXPECT_TRUE(latest_rect("prefs:field:printer.speed"));
  EXPECT_FALSE(latest_rect("prefs:result:printer"));
}

TEST(Searching, EscapeEndsTheSearchOnThePageItBeganWithoutCancelling) {
  Rig rig;
  rig.state.page = "printer";
  rig.settle();
  rig.h.type("gap");
  rig.run();
  rig.run();
  // The page is remembered when the search begins, and this is what Escape goes back to.
  EXPECT_EQ(rig.state.page_before_search, "printer");
  EXPECT_TRUE(latest_rect("prefs:result:general"));
  rig.h.key(tk::Key::Escape);
  rig.run();
  // Escape is used up by the search, so the same press must not reach the footer's Cancel, which
  // would close the window and undo edits.
  EXPECT_FALSE(rig.last.outcome);
  EXPECT_TRUE(rig.state.open);
  rig.run();
  EXPECT_EQ(rig.state.search, "");
  EXPECT_EQ(rig.state.page, "printer");
  EXPECT_FALSE(rig.h.ctx().has_focus(kSearch));
  EXPECT_TRUE(latest_rect("prefs:field:printer.speed"));
  // With no search running Escape cancels again.
  rig.h.key(tk::Key::Escape);
  rig.run();
  EXPECT_EQ(rig.last.outcome, PrefsOutcome::Cancelled);
}

TEST(Searching, ArrowsStopAtTheEndsAndAShorterListPullsTheSelectionBack) {
  Rig rig;
  rig.state.search = "numbers";  // count, level, gap, soft
  rig.settle();
  EXPECT_EQ(rig.state.selected_result, 0u);
  auto press = [&](tk::Key k, int times) {
    for (int i = 0; i < times; ++i) {
      rig.h.key(k);
      rig.run();
    }
  };
  press(tk::Key::ArrowUp, 1);
  EXPECT_EQ(rig.state.selected_result, 0u);
  // Four rows give the indices 0 to 3, so six presses from 0 stop at 3 without wrapping round. Two
  // presses up then give 1.
  press(tk::Key::ArrowDown, 6);
  EXPECT_EQ(rig.state.selected_result, 3u);
  press(tk::Key::ArrowUp, 2);
  EXPECT_EQ(rig.state.selected_result, 1u);
  // Several presses in one frame count once.
  rig.h.key(tk::Key::ArrowDown);
  rig.h.key(tk::Key::ArrowDown, tk::Modifiers::shift_only());
  // Both presses arrive in one frame, so the selection goes from 1 to 2 and not to 3. Shift on the
  // second one does not matter.
  rig.run();
  EXPECT_EQ(rig.state.selected_result, 2u);
  // With Command held the arrows are not the search's.
  rig.h.key(tk::Key::ArrowDown, tk::Modifiers::cmd());
  rig.run();
  EXPECT_EQ(rig.state.selected_result, 2u);
  // Moves the selection from 2 to 3, so that the narrower query set next has an index to pull back
  // to 0.
  press(tk::Key::ArrowDown, 1);
  rig.state.search = "gap numbers";
  rig.run();
  EXPECT_EQ(rig.state.selected_result, 0u);
}

TEST(Searching, ReturnOpensTheRowRingsItAndTakesTheKeyboardAway) {
  Rig rig;
  rig.state.page = "printer";
  rig.settle();
  rig.h.type("numbers");
  rig.run();
  rig.run();
  rig.h.key(tk::Key::ArrowDown);
  rig.h.key(tk::Key::ArrowDown);
  // Two presses in one frame move one row, from 0 to 1; the single press in the next frame reaches
  // 2, which is general.gap.
  rig.run();
  rig.h.key(tk::Key::ArrowDown);
  rig.run();
  ASSERT_EQ(rig.state.selected_result, 2u);
  rig.h.key(tk::Key::Enter);
  rig.run();
  // Read after the frame that handled Return, so it is that frame's own clock, from which the 1.2
  // seconds of the ring are counted.
  const double now = rig.h.ctx().input().time();
  EXPECT_FALSE(rig.last.outcome);
  EXPECT_EQ(rig.state.page, "general");
  EXPECT_EQ(rig.state.search, "");
  EXPECT_EQ(rig.state.reveal_field, "general.gap");
  EXPECT_NEAR(rig.state.reveal_until, now + 1.2, 1e-9);
  rig.run();
  // Return only stores which field to reveal; the flag is checked a frame later, once the opened
  // page has been drawn with that field on it.
  EXPECT_TRUE(rig.state.revealed);
  EXPECT_FALSE(rig.h.ctx().has_focus(kSearch));
  EXPECT_TRUE(rig.state.open);

  // A new search begun on the opened page returns there.
  rig.h.type("speed");
  rig.run();
  rig.run();
  // The return page is now the one opened from the results, not "printer" where the first search
  // started, so each search stores its own.
  EXPECT_EQ(rig.state.page_before_search, "general");
  rig.state.search.clear();
  rig.run();
  EXPECT_EQ(rig.state.page, "general");
}

TEST(Searching, ReturnWithNoRowOnlyTakesTheKey) {
  Rig rig;
  rig.state.page = "printer";
  rig.state.search = "hot";  // a facts-only page: a header, no row
  rig.settle();
  rig.h.key(tk::Key::Enter);
  rig.run();
  EXPECT_EQ(rig.state.search, "hot");
  EXPECT_EQ(rig.state.page, "printer");
  EXPECT_FALSE(rig.last.outcome);
  // Typed into the field: it keeps the keyboard, and the next letter goes on the query.
  rig.state.search.clear();
  rig.settle();
  rig.h.type("ho");
  rig.run();
  rig.run();
  rig.h.type("t");
  rig.run();
  // The second half is about a field that holds the keyboard, so it must really have focus before
  // Return is pressed.
  ASSERT_TRUE(rig.h.ctx().has_focus(kSearch));
  rig.h.key(tk::Key::Enter);
  rig.run();
  EXPECT_EQ(rig.state.search, "hot");
  EXPECT_TRUE(rig.h.ctx().has_focus(kSearch));
  rig.h.type("s");
  rig.run();
  rig.run();
  EXPECT_EQ(rig.state.search, "hots");
  EXPECT_TRUE(rig.h.ctx().has_focus(kSearch));
  EXPECT_EQ(rig.state.page, "printer");
}

// Adds facts for two pages: printer, which has fields as well, and hot, which is shown for its
// facts alone. The row vectors are declared before `facts` because members are initialised in
// declaration order and `facts` is built from them.
struct ResultsRig : Rig {
  std::vector<std::pair<std::string_view, std::string_view>> rows{{"Head", "Parked"}};
  std::vector<std::pair<std::string_view, std::string_view>> hot_rows{{"Watching", "2 folders"}};
  PageFacts facts[2]{{"printer", "Motion", rows, "", {}, "", std::nullopt},
                     {"hot", "Folders", hot_rows, "", {}, "", std::nullopt}};
  ResultsRig() { host.facts = facts; }
  // Sets the query directly instead of typing it, so these tests depend on matching and drawing
  // but not on the keyboard redirect.
  tk::testing::FrameResult search(std::string q) {
    state.search = std::move(q);
    settle();
    return run();
  }
};

TEST(SearchResults, HeadersNameGroupAndPageAndOpenThePage) {
  ResultsRig rig;
  auto f = rig.search("print");  // Printer by its title, Hot folders by its summary
  EXPECT_TRUE(node(f.tree(), tk::Role::Button, "Work \u203A Printer"));
  EXPECT_TRUE(node(f.tree(), tk::Role::Button, "Work \u203A Hot folders"));
  const auto printer = latest_rect("prefs:result:printer"), hot = latest_rect("prefs:result:hot");
  ASSERT_TRUE(printer && hot);
  EXPECT_LT(printer->max.y, hot->min.y);
  // General belongs to no named group, so its header is the bare title without the "Work ›" part.
  f = rig.search("everyday");
  EXPECT_TRUE(node(f.tree(), tk::Role::Button, "General"));

  // A reveal left from earlier must go when a page is opened by its header, because a header
  // points at no single field.
  rig.state.reveal_field = "general.gap";
  rig.click("prefs:result:general");
  EXPECT_EQ(rig.state.page, "general");
  EXPECT_EQ(rig.state.search, "");
  EXPECT_FALSE(rig.state.reveal_field);
}

TEST(SearchResults, WholePagesShowEveryShownFieldAndFactsFieldMatchesOnlyThemselves) {
  ResultsRig rig;
  auto f = rig.search("printer");
  EXPECT_TRUE(latest_rect("prefs:field:printer.speed"));
  EXPECT_FALSE(latest_rect("prefs:field:printer.internal"));
  EXPECT_FALSE(latest_rect("prefs:field:printer.frame"));
  EXPECT_TRUE(node(f.tree(), tk::Role::Label, "Parked"));

  // "speed" matches one field and not the page, so the page's facts stay out; "printer" above
  // matched the page and brought them in.
  f = rig.search("speed");
  EXPECT_TRUE(latest_rect("prefs:field:printer.speed"));
  EXPECT_FALSE(node(f.tree(), tk::Role::Label, "Parked"));

  rig.search("numbers");
  for (std::string_view key : {"general.count", "general.level", "general.gap", "general.soft"})
    EXPECT_TRUE(latest_rect("prefs:field:" + std::string(key))) << key;
  EXPECT_FALSE(latest_rect("prefs:field:general.flag"));
  EXPECT_FALSE(latest_rect("prefs:field:general.mode"));

  // A facts-only page matched whole lists its facts under its header.
  f = rig.search("hot");
  EXPECT_TRUE(latest_rect("prefs:result:hot"));
  EXPECT_TRUE(node(f.tree(), tk::Role::Label, "2 folders"));
}

TEST(SearchResults, HiddenFieldsNeverShowAndNothingLeftQuotesTheTrimmedQuery) {
  ResultsRig rig;
  // Each word belongs to something hidden, so the check is that hidden fields neither appear nor
  // pull in the header of their page.
  for (std::string_view q : {"internal", "frame", "opt-in"}) {
    auto f = rig.search(std::string(q));
    EXPECT_FALSE(latest_rect("prefs:field:printer.internal")) << q;
    EXPECT_FALSE(latest_rect("prefs:field:printer.frame")) << q;
    EXPECT_FALSE(latest_rect("prefs:result:printer")) << q;
    EXPECT_FALSE(latest_rect("prefs:result:hidden")) << q;
  }
  // Unicode blanks are trimmed too: an ideographic space and a no-break space.
  for (std::string q : {"  zz ", "\u3000zz\u00A0"}) {
    auto f = rig.search(q);
    EXPECT_TRUE(node(f.tree(), tk::Role::Label, "No setting matches \u201Czz\u201D.")) << q;
  }
  // The opt-in flag brings them back.
  rig.host.show_opt_in = true;
  // The same query that found nothing above now draws the field, so visibility is decided by the
  // host's flag and not by the matching.
  rig.search("internal");
  EXPECT_TRUE(latest_rect("prefs:field:printer.internal"));
}

TEST(SearchHits, FilterToShownPagesAndFieldsKeepingTheOrder) {
  testing::Direct d;
  const std::vector<const Page*> all = shown_pages(d.host);
  auto hits = search_hits("a", d.host, all);
  for (const auto& h : hits)
    for (const std::string& k : h.keys) EXPECT_TRUE(visible(*d.host.schema.field(k), d.host)) << k;
  // Only the shown pages' hits stay.
  const std::vector<const Page*> general{all.front()};
  // "print" matches Printer and Hot folders, but only the first shown page is passed in, so the
  // filter leaves nothing.
  hits = search_hits("print", d.host, general);
  EXPECT_TRUE(hits.empty());
  hits = search_hits("numbers", d.host, all);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].keys, (std::vector<std::string>{"general.count", "general.level", "general.gap", "general.soft"}));
  // Flattens the hits into one list of selectable rows: one hit with four keys gives rows 0 to 3.
  // Row 2 is general.gap, the row that Return opens when selected_result is 2.
  const auto rows = result_rows(hits);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[2].page, "general");
  EXPECT_EQ(rows[2].key, "general.gap");
}

TEST(SearchResults, ASidebarClickEndsTheSearch) {
  Rig rig;
  rig.state.page = "printer";
  rig.settle();
  rig.h.type("gap");
  rig.run();
  rig.run();
  // Without a stored return page the click would not be tested against a running search. The
  // clicked page has to win over going back to "printer".
  ASSERT_TRUE(rig.state.page_before_search);
  // A person's click: press and release in frames of their own.
  const tk::Vec2 at = rig.handle("prefs:page:privacy");
  rig.h.move_to(at);
  rig.run();
  rig.h.press(at);
  rig.run();
  rig.h.release(at);
  rig.run();
  EXPECT_EQ(rig.state.search, "");
  EXPECT_EQ(rig.state.page, "privacy");
  EXPECT_FALSE(rig.state.page_before_search);
}

}  // namespace
}  // namespace vask_ui::prefs

namespace vask_ui::prefs {
namespace {

// Two hits whose pages draw nothing but their header: what lies between the headers is the
// gap before a hit and the stack's own spacing.
TEST(SearchResults, HitsStandFourteenPointsApart) {
  testing::Direct d;
  for (std::string_view id : {"alpha", "beta"}) {
    d.schema.add_page({std::string(id), "Bare " + std::string(id), "gear", "", {}, pk::Group::Ungrouped});
    d.schema.add_field(testing::field(std::string(id) + ".x", "X", "S", pk::kind::Bool{}, false, 0, 1));
  }
  d.host.facts = {};
  // Matches both titles, "Bare alpha" and "Bare beta", so each page is a hit by itself and needs
  // no visible field.
  d.state.search = "bare";
  // Both pages listed as shown, though only hidden fields are on them.
  const std::vector<const Page*> pages = d.schema.pages();
  d.frame([&](tk::Ui& ui, Cx& cx) {
    // Pins the stack's spacing so the expected distance does not depend on the style: 14 before
    // the hit plus 10 between items makes 24.
    ui.spacing_mut().item_spacing.y = 10;
    results(ui, cx, pages);
  });
  const auto a = latest_rect("prefs:result:alpha"), b = latest_rect("prefs:result:beta");
  ASSERT_TRUE(a && b) << "a page that matched by itself stays without fields";
  EXPECT_FLOAT_EQ(b->min.y - a->max.y, 14 + 10);
}

}  // namespace
}  // namespace vask_ui::prefs
