/*
 * Checks how a schema becomes controls and how their edits reach the stored values, using a small
 * test schema that Direct holds along with its values, host and state. A test gives Direct a
 * drawing function and runs frames; within a frame the controls write through the context, and the
 * keys recorded there appear in d.changed, which covers the last frame only. The other checks read
 * the accessibility tree, the published rects and the painted shapes. The slider and reveal tests
 * depend on state that lives from one frame to the next, so the number and order of their frames
 * matter.
 */
#include <gtest/gtest.h>

#include "vask/toolkit/containers.hpp"
#include "vask/ui/kit_test_util.hpp"
#include "vask/ui/prefs/prefs.hpp"
#include "vask/ui/prefs/prefs_test_util.hpp"
#include "vask/ui/prefs_pages/pages.hpp"

namespace vask_ui::prefs {
namespace {

namespace tk = vask_toolkit;
namespace pk = vask_product::prefs;
using testing::Direct;
using testing::field;
using testing::node;
using testing::node_id;
using vask_ui::testing::latest_rect;
using vask_ui::testing::shapes_of;

std::vector<std::string> keys(std::initializer_list<const char*> k) { return {k.begin(), k.end()}; }

TEST(PrefsCx, SetRecordsRealChangesOnlyAndShowsFollowsVisibilityAndFilter) {
  Direct d;
  std::vector<bool> shows;
  // The calls are made inside a frame because the context is handed out there. The answers are
  // gathered in a list and compared afterwards.
  d.frame([&](tk::Ui&, Cx& cx) {
    cx.set("general.flag", true);
    cx.set("general.flag", true);           // unchanged: not recorded again
    cx.set("nope", true);                   // no such setting
    cx.set("general.mode", std::string("zzz"));  // not offered
    cx.set("general.count", std::string("3"));   // wrong kind
    cx.set("general.count", int64_t{99});        // clamped to 10, recorded
    shows = {cx.shows("general.flag"), cx.shows("nope"), cx.shows("printer.internal"), cx.shows("hidden.b")};
    // With this filter the flag disappears and the gap stays. Once the page itself counts as
    // matched the flag returns, but the internal field remains hidden, since no search overrides
    // visibility.
    cx.hits = keys({"general.gap"});
    shows.push_back(cx.shows("general.flag"));
    shows.push_back(cx.shows("general.gap"));
    cx.page_matched = true;
    shows.push_back(cx.shows("general.flag"));
    shows.push_back(cx.shows("printer.internal"));
  });
  EXPECT_EQ(d.changed, keys({"general.flag", "general.count"}));
  EXPECT_EQ(std::get<int64_t>(*d.values.get("general.count")), 10);
  // The refused value left the earlier choice in place.
  EXPECT_EQ(std::get<std::string>(*d.values.get("general.mode")), "a");
  EXPECT_EQ(shows, (std::vector<bool>{true, false, false, false, false, true, true, false}));
}

// The control each kind and widget byte asks for, as the accessibility tree names it.
TEST(PrefsControls, EachKindAndWidgetGetsItsControl) {
  Direct d;
  auto r = d.frame([](tk::Ui& ui, Cx& cx) { generated(ui, cx, "general"); });
  r = d.run();
  // The switch and the check, the two number kinds and the choice each appear with both of their
  // controls, and text with its single one.
  const struct {
    tk::Role role;
    const char* label;
  } cases[] = {
      {tk::Role::CheckBox, "Flag"},   {tk::Role::CheckBox, "Check"},     {tk::Role::SpinButton, "Count"},
      {tk::Role::Slider, "Level"},    {tk::Role::SpinButton, "Gap"},     {tk::Role::Slider, "Softness"},
      {tk::Role::ComboBox, "Mode"},   {tk::Role::RadioGroup, "Side"},    {tk::Role::TextInput, "Name"},
  };
  for (const auto& c : cases) EXPECT_TRUE(node(r.tree(), c.role, c.label)) << c.label;
  // The check row and the switch differ: a switch is wider than tall.
  const tk::Node* sw = node(r.tree(), tk::Role::CheckBox, "Flag");
  // Both controls have the role CheckBox, so the tree cannot tell them apart by role, and their
  // widths are compared instead.
  const tk::Node* check = node(r.tree(), tk::Role::CheckBox, "Check");
  ASSERT_TRUE(sw && check && sw->bounds && check->bounds);
  EXPECT_NE(sw->bounds->width(), check->bounds->width());
  // Widget 6 without a callback draws nothing.
  EXPECT_FALSE(latest_rect("prefs:field:general.own"));
  EXPECT_FALSE(node(r.tree(), tk::Role::TextInput, "Own"));
  for (const char* k : {"general.flag", "general.count", "general.level", "general.name"})
    EXPECT_TRUE(latest_rect(std::string("prefs:field:") + k)) << k;
  EXPECT_TRUE(d.changed.empty()) << "drawing unchanged values writes nothing";
  // Section headers of the page, in the order of their first field.
  for (const char* s : {"Basics", "Numbers", "Choices", "Texts"})
    EXPECT_TRUE(latest_rect(std::string("dialog:section:") + s)) << s;
}

TEST(PrefsControls, StoredValuesOfAnotherShapeAreReadAndOnlyAnUnknownChoiceIsRewritten) {
  Direct d;
  // Writing with put goes past the schema's checks, which is how values that cx.set would refuse
  // get into the store.
  d.values.put("general.mode", std::string("zzz"));
  d.values.put("general.count", 3.7);            // a float in a whole-number field
  d.values.put("general.gap", int64_t{4});       // a whole number in a float field
  d.values.remove("general.flag");               // missing: shown off
  auto r = d.frame([](tk::Ui& ui, Cx& cx) { generated(ui, cx, "general"); });
  // The unknown "zzz" falls back to the first option, "a", which differs from what is stored and
  // is therefore written in the first frame. The other odd values are read and left alone.
  EXPECT_EQ(d.changed, keys({"general.mode"}));
  EXPECT_EQ(std::get<std::string>(*d.values.get("general.mode")), "a");
  // The number field works on 3, and as the user changed nothing, the 3.7 behind it is not
  // rounded.
  EXPECT_EQ(std::get<double>(*d.values.get("general.count")), 3.7);
  EXPECT_EQ(std::get<int64_t>(*d.values.get("general.gap")), 4);
  EXPECT_FALSE(d.values.get("general.flag"));
  r = d.run();
  // The repair must happen once: now that "a" is stored, a further frame finds nothing to write.
  EXPECT_TRUE(d.changed.empty());
  const tk::Node* count = node(r.tree(), tk::Role::SpinButton, "Count");
  ASSERT_TRUE(count && count->value);
  // Searching backwards from position 0 is a test for the start of the text, which leaves room for
  // whatever may follow the digit.
  EXPECT_EQ(count->value->rfind("3", 0), 0u) << *count->value;
  const tk::Node* flag = node(r.tree(), tk::Role::CheckBox, "Flag");
  ASSERT_TRUE(flag && flag->toggled);
  EXPECT_EQ(*flag->toggled, tk::Toggled::False);
  // Turning the missing flag on stores true and records it.
  d.h.click_at(flag->bounds->center());
  d.run();
  EXPECT_EQ(d.changed, keys({"general.flag"}));
  EXPECT_TRUE(d.values.boolean("general.flag"));
}

// A choice without options has nothing to fall back to: both of its controls are drawn empty
// and nothing is written, whatever is stored.
TEST(PrefsControls, AChoiceWithoutOptionsDrawsEmptyAndNeverWrites) {
  Direct d;
  d.schema.add_field(field("general.none", "None", "Choices", pk::kind::Choice{}, std::string("")));
  // The last argument is the widget number, and 2 asks for the segmented control, seen in the tree
  // as a radio group. Together with the field above, both branches of the choice are drawn.
  d.schema.add_field(field("general.bare", "Bare", "Choices", pk::kind::Choice{}, std::string(""), 2));
  d.values.put("general.none", std::string("zzz"));
  auto r = d.frame([](tk::Ui& ui, Cx& cx) { generated(ui, cx, "general"); });
  r = d.run();
  EXPECT_TRUE(node(r.tree(), tk::Role::ComboBox, "None"));
  EXPECT_TRUE(node(r.tree(), tk::Role::RadioGroup, "Bare"));
  EXPECT_TRUE(d.changed.empty());
  EXPECT_EQ(std::get<std::string>(*d.values.get("general.none")), "zzz");
}

TEST(PrefsControls, TextIsCutToItsCharactersNotBytes) {
  Direct d;
  auto r = d.frame([](tk::Ui& ui, Cx& cx) { generated(ui, cx, "general"); });
  r = d.run();
  const auto id = node_id(r.tree(), tk::Role::TextInput, "Name");
  ASSERT_TRUE(id);
  // SetValue replaces the whole text in one event, so the limit meets a text far too long and not
  // one typed letter by letter.
  d.h.push(tk::event::A11y{*id, tk::A11yAction::SetValue, "h\u00e9ll\u00f6 w\u00f6rld"});
  d.run();
  EXPECT_EQ(d.changed, keys({"general.name"}));
  // Five characters are seven bytes here. A cut after five bytes would have left "héll", so this
  // result tells the two ways of counting apart.
  EXPECT_EQ(std::get<std::string>(*d.values.get("general.name")), "h\u00e9ll\u00f6");
  // The shortened text must be stable, and a further frame must not report the field again.
  d.run();
  EXPECT_TRUE(d.changed.empty());
}

TEST(PrefsControls, TheCustomFieldReportsEveryKeyItChangedInKeyOrder) {
  struct Case {
    bool answer;
    std::vector<std::string> changed;
  };
  for (const Case& c : {Case{true, keys({"general.own", "zz.extra"})}, Case{false, {}}}) {
    Direct d;
    int calls = 0;
    d.host.custom_field = [&](tk::Ui&, const Field& f, Values& v) {
      ++calls;
      EXPECT_EQ(f.key, "general.own");
      v.put("zz.extra", int64_t{1});
      // The keys are written in the opposite of their sorted order, so the expected list shows
      // that the report does not follow the order of the writes.
      v.put("general.own", std::string("mine"));
      return c.answer;
    };
    const auto f = d.frame([](tk::Ui& ui, Cx& cx) { generated(ui, cx, "general"); });
    // A frame may lay itself out in several passes and calls the callback in each, so the number
    // of calls is compared with the passes and not with 1.
    EXPECT_EQ(calls, static_cast<int>(f.output.passes)) << "once a pass";
    EXPECT_EQ(d.changed, c.changed);
  }
}

// A page drawn in `d`, and the slider labelled `label` on it, pressed at its left end.
tk::Rect press_slider(Direct& d, std::string_view page, std::string_view label) {
  // The function is kept in d and still runs after this helper has returned, so page is captured
  // by value; a reference to the parameter would dangle.
  d.draw = [page](tk::Ui& ui, Cx& cx) { generated(ui, cx, page); };
  d.run();
  const auto r = d.run();
  const tk::Node* n = node(r.tree(), tk::Role::Slider, label);
  // ASSERT_TRUE cannot be used in a function that returns a value, so a missing slider is reported
  // here and an empty rect is used from then on.
  EXPECT_TRUE(n && n->bounds) << label;
  const tk::Rect b = n && n->bounds ? *n->bounds : tk::Rect();
  // The pointer gets a frame over the slider before the button goes down, two points inside the
  // left edge so that it surely hits.
  d.h.move_to({b.min.x + 2, b.center().y});
  d.run();
  // The press is only queued, and the caller's next run handles it.
  d.h.press({b.min.x + 2, b.center().y});
  return b;
}

TEST(PrefsSlider, AnOnReleaseSliderWritesOnceWhenLetGo) {
  Direct d;
  const tk::Rect b = press_slider(d, "general", "Level");
  d.run();
  const float y = b.center().y;
  for (float x : {b.center().x, b.max.x - 4}) {
    d.h.move_to({x, y});
    d.run();
    EXPECT_TRUE(d.changed.empty());
    // The stored number must stay at 50 in every frame of the drag, while the slider shows the
    // waiting one.
    EXPECT_EQ(std::get<int64_t>(*d.values.get("general.level")), 50) << "nothing stored while dragged";
  }
  ASSERT_TRUE(d.state.pending_slider);
  EXPECT_EQ(d.state.pending_slider->first, "general.level");
  const double pending = d.state.pending_slider->second;
  // Released where the pointer already was, the slider does not move in this frame. The write
  // therefore comes from the waiting value and not from a new change.
  d.h.release({b.max.x - 4, y});
  d.run();
  EXPECT_EQ(d.changed, keys({"general.level"}));
  EXPECT_FALSE(d.state.pending_slider);
  EXPECT_EQ(std::get<int64_t>(*d.values.get("general.level")), static_cast<int64_t>(pending));
  EXPECT_GT(pending, 50);
  d.run();
  EXPECT_TRUE(d.changed.empty());
}

TEST(PrefsSlider, ASecondDeferredDragDropsTheFirstPendingValueAndAPlainSliderWritesAsItMoves) {
  Direct d;
  const tk::Rect b = press_slider(d, "general", "Level");
  // A drag on Softness left its value pending when the drag on Level starts.
  d.state.pending_slider = std::pair{std::string("general.soft"), 0.9};
  // The button is still down in this frame. With it up, the waiting 0.9 of Softness could have
  // been stored instead of dropped.
  d.run();
  d.h.move_to({b.max.x - 4, b.center().y});
  d.run();
  ASSERT_TRUE(d.state.pending_slider);
  EXPECT_EQ(d.state.pending_slider->first, "general.level");
  d.h.release({b.max.x - 4, b.center().y});
  d.run();
  EXPECT_EQ(d.changed, keys({"general.level"}));
  EXPECT_EQ(std::get<double>(*d.values.get("general.soft")), 0.5) << "the first pending value is lost";

  // printer.speed applies at once: every frame of the drag that moves it writes.
  Direct p;
  const tk::Rect s = press_slider(p, "printer", "Speed");
  p.run();
  int writes = 0;
  // The three places are far apart, so every move is bound to give a new speed and each frame must
  // report one write.
  for (float f : {0.3f, 0.6f, 0.9f}) {
    p.h.move_to({s.min.x + f * s.width(), s.center().y});
    p.run();
    // The comparison counts as 1 when the list holds exactly this key, once.
    writes += p.changed == keys({"printer.speed"});
  }
  EXPECT_EQ(writes, 3);
  // A slider that applies at once must not leave anything waiting, or the release would store a
  // value again.
  EXPECT_FALSE(p.state.pending_slider);
}

TEST(PrefsGenerated, EmptySectionsAreSkippedAndFactsFollowTheSearch) {
  Direct d;
  const std::pair<std::string_view, std::string_view> rows[] = {{"Watching", "2 folders"}};
  // Motion is a section the schema knows and gets the facts beneath its fields, whereas Queue is
  // named by its facts alone and must be drawn after the schema's sections.
  const PageFacts facts[] = {
      {.page = "printer", .section = "Motion", .rows = rows},
      {.page = "printer", .section = "Queue", .note = "Only facts here."},
  };
  d.host.facts = facts;
  d.frame([](tk::Ui& ui, Cx& cx) {
    cx.begin_page("printer");
    generated(ui, cx, "printer");
  });
  EXPECT_TRUE(latest_rect("dialog:section:Motion"));
  EXPECT_TRUE(latest_rect("dialog:section:Queue"));
  EXPECT_TRUE(latest_rect("dialog:label:Watching"));
  // A field-level search hit: only that field, no facts, no facts-only section.
  d.frame([](tk::Ui& ui, Cx& cx) {
    cx.begin_page("printer");
    // The filter is set after begin_page, which would clear it.
    cx.hits = std::vector<std::string>{"printer.speed"};
    generated(ui, cx, "printer");
  });
  EXPECT_TRUE(latest_rect("prefs:field:printer.speed"));
  EXPECT_FALSE(latest_rect("dialog:section:Queue"));
  EXPECT_FALSE(latest_rect("dialog:label:Watching"));
  // A page whose fields are all hidden and which has no facts draws no section.
  d.frame([](tk::Ui& ui, Cx& cx) {
    cx.begin_page("hidden");
    generated(ui, cx, "hidden");
  });
  EXPECT_FALSE(latest_rect("dialog:section:Only"));
}

TEST(PrefsSection, TheFirstSectionHasNoGapAndLaterOnesTwentySixPoints) {
  Direct d;
  std::vector<float> tops;
  d.frame([&](tk::Ui& ui, Cx& cx) {
    for (const char* title : {"One", "Two"}) {
      // The cursor is noted before each section, so each entry is the distance down to the
      // heading. Anything the heading adds above itself is in both distances and drops out of the
      // difference, which leaves the gap alone.
      const float before = ui.cursor().y;
      section(ui, cx, title, std::nullopt, [](tk::Ui& in) { in.allocate_space({10, 10}); });
      tops.push_back(latest_rect(std::string("dialog:section:") + title)->min.y - before);
    }
  });
  ASSERT_EQ(tops.size(), 2u);
  EXPECT_FLOAT_EQ(tops[1] - tops[0], 26);
}

TEST(PrefsFieldRow, TheRevealRingScrollsOnceAndEndsAtItsTime) {
  Direct d({600, 300});
  const Field& name = *d.schema.field("general.name");
  const tk::Id scroll = tk::Id::from("test scroll");
  d.draw = [&](tk::Ui& ui, Cx& cx) {
    tk::ScrollArea(scroll).max_height(200).show(ui, [&](tk::Ui& in) {
      // The filler of 600 points above puts the row out of the 200-point view at first, and the
      // one below gives enough room to scroll the row to the centre.
      in.allocate_space({100, 600});
      field_row(in, cx, name);
      in.allocate_space({100, 600});
    });
  };
  d.run();
  d.state.reveal_field = "general.name";
  d.state.reveal_until = d.h.time() + 1.2;
  const tk::Color ink = vask_ui::testing::tk(vask_theme::Tokens::light().form_primary);
  // Finds the ring by its colour and its clear fill and returns its width, or 0 if none is
  // painted. The width tells the two rings apart: 2 for a reveal and 1 for a highlight.
  auto ring = [&]() -> float {
    for (const auto& s : shapes_of<tk::shape::RectShape>(d.shapes))
      if (s.stroke.color == ink && s.fill.a == 0) return s.stroke.width;
    return 0;
  };
  auto r = d.run();
  EXPECT_TRUE(d.state.revealed);
  // A delay of zero asks for the next frame at once, as a running ring must.
  EXPECT_EQ(r.output.repaint_delay, 0);
  EXPECT_FLOAT_EQ(ring(), 2);
  d.run();
  d.run();
  // The row begins about 600 points down and is to be centred in 200, so the offset has to come to
  // roughly 500; the looser bound allows for spacing.
  EXPECT_GT(tk::ScrollArea(scroll).offset(d.h.ctx()), 300);
  const auto shown = latest_rect("prefs:field:general.name");
  ASSERT_TRUE(shown);
  EXPECT_NEAR(shown->center().y, 100, 2) << "centred in the 200-point view";
  // Scrolled back by hand, it stays: the row scrolls into view only once.
  d.h.move_to({50, 100});
  d.run();
  // The scroll is far longer than the offset, so the view ends at the very top. The offset stays 0
  // only if the reveal does not scroll again while its ring is still showing.
  d.h.push(tk::event::Scroll{{0, 2000}});
  d.run();
  d.run();
  EXPECT_FLOAT_EQ(tk::ScrollArea(scroll).offset(d.h.ctx()), 0);
  // The step of 1.3 goes past the reveal's 1.2, so the ring must be gone although reveal_field is
  // still set.
  d.h.advance(1.3);
  d.run();
  EXPECT_FLOAT_EQ(ring(), 0);
  // The keyboard's choice in a search gets a thin ring.
  d.prepare = [](Cx& cx) { cx.highlight = "general.name"; };
  d.run();
  EXPECT_FLOAT_EQ(ring(), 1);
}

// The window may sit idle after the reveal: every ringed frame asks for the next one, so
// the ring goes when its time is up, not at the next input.
TEST(PrefsFieldRow, EveryRingedFrameAsksForTheNextUntilTheRingsTime) {
  Direct d;
  const Field& name = *d.schema.field("general.name");
  d.draw = [&](tk::Ui& ui, Cx& cx) { field_row(ui, cx, name); };
  d.run();
  d.state.reveal_field = "general.name";
  d.state.reveal_until = d.h.time() + 1.2;
  EXPECT_EQ(d.run().output.repaint_delay, 0) << "the frame that scrolls";
  ASSERT_TRUE(d.state.revealed);
  // At 0.5 the ring still has 0.7 to go, and this frame no longer scrolls, so the request for
  // another one must come from the ring itself.
  d.h.advance(0.5);
  EXPECT_EQ(d.run().output.repaint_delay, 0) << "a later frame still ringed";
  // The two steps add up to 1.3, just beyond the end at 1.2, and the window may then go idle.
  d.h.advance(0.8);
  EXPECT_GT(d.run().output.repaint_delay, 0) << "past its time the ring asks for nothing";
}

}  // namespace
}  // namespace vask_ui::prefs
