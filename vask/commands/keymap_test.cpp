/*
 * Checks how a Keymap builds its defaults, loads and saves changes, binds chords, lists conflicts
 * and finds the command for a pressed chord. Apart from the first test, which builds its own small
 * map, the tests start from sample(), whose commands are picked so that scopes, a locked command
 * and shared chords come into play. Expectations compare chords as stored texts, and saved()
 * serves as the proof of what changed: it is empty while the defaults hold. Table-driven tests
 * build a new map for each row, except the lookup test, which reads one map throughout.
 */
#include "vask/commands/keymap.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

namespace vask_commands::keymap {
namespace {

using Strings = std::vector<std::string>;

// A bad text records a failure but lets the test go on with an empty Chord, since a fatal ASSERT
// can't be used in a function that returns a value.
Chord chord(std::string_view text) {
  const auto c = keys::parse_chord(text);
  EXPECT_TRUE(c) << text;
  return c.value_or(Chord{});
}

// The chords in force for a command, as stored texts.
Strings texts(const Keymap& k, std::string_view id) {
  Strings out;
  for (const Chord& c : k.keys(id)) out.push_back(c.text());
  return out;
}

// Cmd+K appears twice on purpose, once without a scope and once in the cut scope, so the two don't
// conflict. file.none starts without chords, edit.redo with two, and rip.start is locked on Cmd+R.
// Changing a default here alters the expected lists and texts of several tests.
Keymap sample() {
  const std::pair<std::string_view, std::vector<std::string_view>> defaults[] = {
      {"app.command_search", {"Cmd+K"}},
      {"app.quit", {"Cmd+Q"}},
      {"canvas.nudge", {"Left"}},
      {"cut.find", {"Cmd+K"}},
      {"edit.redo", {"Cmd+Shift+Z", "Cmd+Y"}},
      {"edit.undo", {"Cmd+Z"}},
      {"file.none", {}},
      {"file.open", {"Cmd+O"}},
      {"rip.start", {"Cmd+R"}},
      {"view.fit", {"Cmd+0"}},
      {"view.zoom_in", {"Cmd+Equals"}},
  };
  const std::pair<std::string_view, std::string_view> scopes[] = {{"canvas.nudge", "canvas"}, {"cut.find", "cut"}};
  const std::string_view locked[] = {"rip.start"};
  return Keymap(defaults).with_scopes(scopes).with_locked(locked);
}

TEST(Keymap, BuildsDefaults) {
  // The second row for "a" replaces the first, so Cmd+A is gone. Of its seven texts, "Nope" and
  // "Hyper+3" don't parse and are passed over without using up a place; the first four good ones
  // stay and Cmd+5 is dropped.
  const std::pair<std::string_view, std::vector<std::string_view>> defaults[] = {
      {"a", {"Cmd+A"}},
      {"a", {"Nope", "Cmd+1", "Cmd+2", "Hyper+3", "Cmd+3", "Cmd+4", "Cmd+5"}},
      {"b", {"Cmd+B"}},
  };
  // "b" is given a scope twice and the later, empty one counts.
  const std::pair<std::string_view, std::string_view> scopes[] = {{"a", "x"}, {"b", "y"}, {"b", ""}};
  Keymap k(defaults);
  // The change has to exist before with_locked runs, or the check that locking drops it would
  // prove nothing.
  k.set("b", {chord("Cmd+J")});
  const std::string_view locked[] = {"b"};
  k = std::move(k).with_scopes(scopes).with_locked(locked);
  EXPECT_EQ(texts(k, "a"), (Strings{"Cmd+1", "Cmd+2", "Cmd+3", "Cmd+4"}));
  EXPECT_EQ(k.scope("a"), "x");
  EXPECT_EQ(k.scope("b"), "");
  EXPECT_EQ(texts(k, "b"), (Strings{"Cmd+B"}));  // locking drops the change
  EXPECT_TRUE(k.changes().empty());
  EXPECT_TRUE(k.keys("nope").empty());
}

TEST(Keymap, LoadReportsEachBadEntry) {
  const auto defaults = Strings{"Cmd+Z"};
  struct Case {
    std::string text;
    Strings problems;
    Strings undo;  // edit.undo's chords afterwards
    std::string saved;
  };
  // Three outcomes are told apart. A value equal to the defaults leaves nothing to save, an empty
  // text or array is kept as a change to no keys, and a value of the wrong kind is reported and
  // leaves the defaults in place. One remaining chord is saved as a plain string, several as an
  // array. Spelling is made canonical on the way, so "cmd+u" saves as "Cmd+U".
  const Case cases[] = {
      {"", {}, defaults, ""},
      {" \n\t", {}, defaults, ""},
      {"[1,2]", {"the saved shortcuts aren't a JSON object"}, defaults, ""},
      {"{\"edit.undo\":", {"the saved shortcuts aren't a JSON object"}, defaults, ""},
      {R"({"edit.undo":"Cmd+Z"})", {}, defaults, ""},
      {R"({"edit.undo":""})", {}, {}, R"({"edit.undo":""})"},
      {R"({"edit.undo":[]})", {}, {}, R"({"edit.undo":""})"},
      {R"({"edit.undo":["Cmd+U","Cmd+U"]})", {"edit.undo: Cmd+U repeats or is one too many"}, {"Cmd+U"},
       R"({"edit.undo":"Cmd+U"})"},
      {R"({"edit.undo":["Cmd+1","Cmd+2","Cmd+3","Cmd+4","Cmd+5"]})",
       {"edit.undo: Cmd+5 repeats or is one too many"},
       {"Cmd+1", "Cmd+2", "Cmd+3", "Cmd+4"},
       R"({"edit.undo":["Cmd+1","Cmd+2","Cmd+3","Cmd+4"]})"},
      {R"({"rip.start":"Cmd+T"})", {"rip.start: its keys can't be changed"}, defaults, ""},
      {R"({"edit.undo": [ ]})", {}, {}, R"({"edit.undo":""})"},
      // An entry whose texts all fail replaces the defaults with nothing, as written.
      {R"({"edit.undo":"Cmd+H"})", {"edit.undo: Cmd+H is the system's"}, {}, R"({"edit.undo":""})"},
      {R"({"edit.undo":"Shift+R"})", {"edit.undo: Shift+R stays rip.start's"}, {}, R"({"edit.undo":""})"},
      {R"({"edit.undo":"Hyper+K"})", {R"(edit.undo: "Hyper+K" isn't a key: "Hyper" isn't a modifier)"}, {},
       R"({"edit.undo":""})"},
      {R"({"edit.undo":["Cmd+H","cmd+u"]})", {"edit.undo: Cmd+H is the system's"}, {"Cmd+U"},
       R"({"edit.undo":"Cmd+U"})"},
      // An array's elements other than strings are skipped; a value of another kind is no list.
      {R"({"edit.undo":[1]})", {}, {}, R"({"edit.undo":""})"},
      {R"({"edit.undo":5})", {"edit.undo: not a key or a list of keys"}, defaults, ""},
      {R"({"edit.undo":{"a":"Cmd+U"}})", {"edit.undo: not a key or a list of keys"}, defaults, ""},
      {R"({"edit.undo":[1,"Cmd+U"]})", {}, {"Cmd+U"}, R"({"edit.undo":"Cmd+U"})"},
      // Identifiers no command has survive unchanged; keys come out in byte order.
      {R"({"zz.later":[1,{"b":null}],"aa.gone":"Cmd+J"})", {}, defaults,
       R"({"aa.gone":"Cmd+J","zz.later":[1,{"b":null}]})"},
      // A repeated key counts once, with its last value.
      {R"({"edit.undo":"Cmd+1","edit.undo":"Cmd+2"})", {}, {"Cmd+2"}, R"({"edit.undo":"Cmd+2"})"},
  };
  for (const auto& c : cases) {
    Keymap k = sample();
    k.load(R"({"file.open":"Cmd+P"})", false);  // an earlier load is replaced entirely
    EXPECT_EQ(k.load(c.text, false), c.problems) << c.text;
    EXPECT_EQ(texts(k, "edit.undo"), c.undo) << c.text;
    // This holds for the unreadable texts too: after "[1,2]" the earlier Cmd+P is gone and
    // file.open is back on its default, so a failed load doesn't keep the previous changes.
    EXPECT_EQ(texts(k, "file.open"), Strings{"Cmd+O"}) << c.text;
    EXPECT_EQ(k.saved(), c.saved) << c.text;
  }
}

// One list of the system's chords for the running system, used by binding and loading alike: a
// chord that binds loads again from the saved text, one refused while recording never loads.
TEST(Keymap, WhatBindsLoadsAndWhatTheSystemKeepsDoesNeither) {
  struct Case {
    const char* chord;
    bool non_mac;
    bool usable;
  };
  // The same chord changes sides with the system: Cmd+H is refused on macOS and usable elsewhere,
  // Alt+F4 the other way round. Cmd+U is usable on both and shows that the checks don't simply
  // refuse everything.
  const Case cases[] = {
      {"Cmd+H", true, true},          {"Cmd+M", true, true},           {"Cmd+Shift+3", true, true},
      {"Alt+F4", true, false},        {"Cmd+Alt+Delete", true, false}, {"Cmd+Escape", true, false},
      {"Cmd+H", false, false},        {"Cmd+M", false, false},         {"Cmd+Shift+3", false, false},
      {"Alt+F4", false, true},        {"Cmd+U", false, true},          {"Cmd+U", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.chord) + (c.non_mac ? " elsewhere" : " on macOS"));
    Keymap bound = sample();
    const auto refused = bound.bind("edit.undo", chord(c.chord), std::nullopt, false, c.non_mac);
    // bind returns nothing on success and the error otherwise, hence the negation.
    EXPECT_EQ(!refused, c.usable) << (refused ? refused->text() : "");
    if (refused) {
      EXPECT_EQ(refused->kind(), BindError::Kind::System) << refused->text();
      EXPECT_EQ(bound.saved(), "");
    }
    Keymap loaded = sample();
    // Doubled braces are how fmt writes literal ones, so for Cmd+H this gives
    // {"edit.undo":"Cmd+H"}.
    const auto problems = loaded.load(fmt::format(R"({{"edit.undo":"{}"}})", chord(c.chord).text()), c.non_mac);
    EXPECT_EQ(problems.empty(), c.usable);
    const auto keys = loaded.keys("edit.undo");
    // The list is searched for the chord instead of being compared as a whole, because a refused
    // chord leaves edit.undo with an empty list, not with its default.
    EXPECT_EQ(std::find(keys.begin(), keys.end(), chord(c.chord)) != keys.end(), c.usable);
  }
}

TEST(Keymap, RemovedChordsSaveBack) {
  Keymap k = sample();
  EXPECT_TRUE(k.load(R"({"app.quit":""})", false).empty());
  // A command whose chords were all removed has no shortcut to show, and the default Cmd+Q doesn't
  // come back.
  EXPECT_EQ(k.shortcut("app.quit"), std::nullopt);
  EXPECT_EQ(k.saved(), R"({"app.quit":""})");

  k = sample();
  k.set("view.fit", {});
  // Without a slot the chord is added after the existing ones, so view.zoom_in keeps Cmd+Equals
  // and gains Cmd+Plus.
  EXPECT_EQ(k.bind("view.zoom_in", chord("Cmd+Plus"), std::nullopt, false, false), std::nullopt);
  const std::string saved = k.saved();
  // A changed command is saved with its full list, the untouched default Cmd+Equals included, not
  // as a difference from the defaults.
  EXPECT_EQ(saved, R"({"view.fit":"","view.zoom_in":["Cmd+Equals","Cmd+Plus"]})");
  Keymap again = sample();
  EXPECT_TRUE(again.load(saved, false).empty());
  EXPECT_EQ(again.saved(), saved);
  EXPECT_EQ(texts(again, "view.zoom_in"), (Strings{"Cmd+Equals", "Cmd+Plus"}));
}

TEST(Keymap, LoadWalksAtMost2000Entries) {
  std::string text = "{";
  // The zero padding makes byte order equal to number order, and "a" sorts before "edit.undo".
  // That puts the one real command last, just past the limit, wherever it stands in the text.
  for (int i = 0; i < 2000; ++i) text += fmt::format("\"a{:04}\":\"\",", i);
  text += R"("edit.undo":"Cmd+U"})";  // the 2001st key in byte order
  Keymap k = sample();
  // Entries past the limit are dropped without a problem being reported.
  EXPECT_TRUE(k.load(text, false).empty());
  EXPECT_EQ(texts(k, "edit.undo"), Strings{"Cmd+Z"});
  // The closing brace right after a1999 shows that the 2000 unknown entries were kept and that
  // nothing follows them.
  EXPECT_NE(k.saved().find("\"a1999\":\"\"}"), std::string::npos);
}

TEST(Keymap, Bind) {
  // The text opens with the spoken macOS form, where Shift comes before Command, unlike the stored
  // Cmd+Shift+2.
  const std::string shift_digit =
      "Shift-Command-2: Shift changes a digit or punctuation key from one keyboard layout to the next; use a letter";
  struct Case {
    std::string id, chord;
    // Position of the chord to replace. Nothing, or a position past the end such as 5 in a list of
    // two, adds the chord at the end.
    std::optional<size_t> slot;
    bool take, non_mac;
    std::optional<std::string> error;
    Strings own;     // the command's chords afterwards
    Strings search;  // app.command_search's chords afterwards
  };
  const Strings k = {"Cmd+K"};
  // Conflicts depend on scope and system. Ctrl+K clashes with Cmd+K only where Command and Control
  // count as one, and canvas.nudge may hold Cmd+K because its scope differs. With take set,
  // app.command_search loses the chord and ends up with no keys. Putting Cmd+Y in slot 0 of
  // edit.redo replaces Cmd+Shift+Z, and the copy already held in slot 1 goes, which leaves one
  // Cmd+Y.
  const Case cases[] = {
      {"file.open", "Cmd+K", {}, false, false, "Cmd+K is app.command_search's", {"Cmd+O"}, k},
      {"file.open", "Cmd+K", {}, true, false, {}, {"Cmd+O", "Cmd+K"}, {}},
      {"file.open", "Ctrl+K", {}, false, true, "Ctrl+K is app.command_search's", {"Cmd+O"}, k},
      {"file.open", "Ctrl+K", {}, false, false, {}, {"Cmd+O", "Ctrl+K"}, k},
      {"canvas.nudge", "Cmd+K", {}, false, false, {}, {"Left", "Cmd+K"}, k},  // another scope
      {"app.command_search", "Cmd+K", {}, false, false, {}, k, k},            // held already
      {"file.open", "Cmd+Shift+2", {}, false, false, shift_digit, {"Cmd+O"}, k},
      {"file.open", "Cmd+Shift+2", {}, false, true, {}, {"Cmd+O", "Cmd+Shift+2"}, k},
      {"file.open", "Cmd+H", {}, false, false, "Command-H hides the app", {"Cmd+O"}, k},
      {"file.open", "Cmd+Alt+Delete", {}, false, true, "Ctrl+Alt+Del is the system's", {"Cmd+O"}, k},
      {"file.open", "Shift+R", {}, false, false, "Shift+R stays rip.start's", {"Cmd+O"}, k},
      {"canvas.nudge", "Shift+R", {}, false, false, {}, {"Left", "Shift+R"}, k},
      {"rip.start", "Cmd+T", {}, false, false, "its keys can't be changed", {"Cmd+R"}, k},
      {"nope", "Cmd+T", {}, false, false, "there's no command nope", {}, k},
      {"edit.redo", "Cmd+U", 0, false, false, {}, {"Cmd+U", "Cmd+Y"}, k},
      {"edit.redo", "Cmd+Y", 0, false, false, {}, {"Cmd+Y"}, k},
      {"edit.redo", "Cmd+U", 5, false, false, {}, {"Cmd+Shift+Z", "Cmd+Y", "Cmd+U"}, k},
      {"file.none", "Cmd+U", {}, false, false, {}, {"Cmd+U"}, k},
  };
  for (const auto& c : cases) {
    Keymap km = sample();
    const auto got = km.bind(c.id, chord(c.chord), c.slot, c.take, c.non_mac);
    EXPECT_EQ(got ? std::optional(got->text()) : std::nullopt, c.error) << c.id << " " << c.chord;
    EXPECT_EQ(texts(km, c.id), c.own) << c.id << " " << c.chord;
    EXPECT_EQ(texts(km, "app.command_search"), c.search) << c.id << " " << c.chord;
  }
}

// Taking comes before the count: the other command loses the chord even when a fifth is refused.
TEST(Keymap, TakingComesBeforeTheCountCheck) {
  Keymap k = sample();
  // edit.redo starts with two chords, so these two fill it to the limit of four and the next one
  // must be refused.
  for (const auto* extra : {"Cmd+1", "Cmd+2"})
    ASSERT_EQ(k.bind("edit.redo", chord(extra), std::nullopt, false, false), std::nullopt);
  const auto got = k.bind("edit.redo", chord("Cmd+K"), std::nullopt, true, false);
  // A fatal check, because the lines below dereference the result.
  ASSERT_TRUE(got);
  EXPECT_EQ(got->kind(), BindError::Kind::TooMany);
  EXPECT_EQ(got->text(), "a command has at most 4 keys");
  EXPECT_EQ(texts(k, "app.command_search"), Strings{});
  EXPECT_EQ(texts(k, "edit.redo"), (Strings{"Cmd+Shift+Z", "Cmd+Y", "Cmd+1", "Cmd+2"}));
  // Without take a refusal changes nothing.
  const std::string before = k.saved();
  EXPECT_TRUE(k.bind("edit.redo", chord("Cmd+O"), std::nullopt, false, false));
  EXPECT_EQ(k.saved(), before);
}

TEST(Keymap, Conflicts) {
  // Flattens a conflict to one line, such as "Cmd+K: app.command_search file.open", so that order
  // and members are compared together.
  const auto listed = [](const std::vector<Conflict>& cs) {
    Strings out;
    for (const auto& c : cs) {
      std::string line = c.chord.text() + ":";
      for (const auto& id : c.commands) line += " " + id;
      out.push_back(line);
    }
    return out;
  };
  Keymap k = sample();
  EXPECT_TRUE(k.conflicts(false).empty());  // Cmd+K in two scopes
  // Unlike bind, set accepts chords that other commands hold, which is how the conflicts get in.
  // Ctrl+K is a chord of its own on macOS, but joins the Cmd+K group when the system isn't macOS.
  k.set("view.fit", {chord("Ctrl+K"), chord("Cmd+Q")});
  k.set("file.open", {chord("Cmd+K")});
  EXPECT_EQ(listed(k.conflicts(false)), (Strings{"Cmd+K: app.command_search file.open", "Cmd+Q: app.quit view.fit"}));
  EXPECT_EQ(listed(k.conflicts(true)),
            (Strings{"Cmd+K: app.command_search file.open view.fit", "Cmd+Q: app.quit view.fit"}));
  // One command holding Cmd+J and Ctrl+J folds to one chord, not to a conflict.
  k = sample();
  k.set("file.open", {chord("Cmd+J"), chord("Ctrl+J")});
  EXPECT_TRUE(k.conflicts(true).empty());
  // The command is listed once although both of its chords match the pressed one.
  EXPECT_EQ(k.commands_for(chord("Cmd+J"), true), Strings{"file.open"});
}

TEST(Keymap, CommandIn) {
  Keymap k = sample();
  // Three commands now share the Equals key with none, one and two modifiers, which gives the
  // loose lookups below several candidates to choose from.
  k.set("view.fit", {chord("Equals")});
  k.set("edit.undo", {chord("Cmd+Alt+Equals")});
  struct Case {
    std::string pressed;
    bool non_mac;
    std::string scope;
    // Modifiers that may be held down without being part of the command's chord.
    keys::Modifiers loose;
    std::optional<std::string> want;
  };
  // An exact lookup of Cmd+Shift+Equals finds nothing. With Shift loose it falls back to
  // Cmd+Equals. With Command loose as well, plain Equals also fits, but Cmd+Equals has more
  // modifiers and wins. The scope rows show that a scoped command is found only when its scope is
  // passed, and that cut.find then comes before the unscoped holder of Cmd+K.
  const Case cases[] = {
      {"Cmd+Equals", false, "", {}, "view.zoom_in"},
      {"Equals", false, "", {}, "view.fit"},
      {"Cmd+Shift+Equals", false, "", {}, std::nullopt},
      {"Cmd+Shift+Equals", false, "", {.shift = true}, "view.zoom_in"},
      // The loose candidate with most modifiers wins.
      {"Cmd+Shift+Equals", false, "", {.cmd = true, .shift = true}, "view.zoom_in"},
      {"Cmd+Alt+Shift+Equals", false, "", {.cmd = true, .alt = true, .shift = true}, "edit.undo"},
      {"Ctrl+K", true, "", {}, "app.command_search"},
      {"Ctrl+K", false, "", {}, std::nullopt},
      {"Cmd+K", false, "cut", {}, "cut.find"},
      {"Left", false, "", {}, std::nullopt},
      {"Left", false, "canvas", {}, "canvas.nudge"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(k.command_in(chord(c.pressed), c.non_mac, c.scope, c.loose), c.want) << c.pressed << " " << c.scope;
}

}  // namespace
}  // namespace vask_commands::keymap

