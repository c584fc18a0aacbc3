/*
 * Runs commands through a registry and checks the outcome of the calls, the rows it lists, the
 * keymap it builds and its count of running edits. Most tests take the registry from
 * testing::catalogue() and pass it a testing::App, whose counters and flags show which callbacks a
 * call reached and what they were given. run_inner yields an Outcome that holds either a reply or
 * an error with a kind and a text. The last test builds its own registry over a small context
 * type, since its actions must look at the registry while they run.
 */
#include "vask/commands/registry.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "vask/base/json.hpp"
#include "vask/commands/testing/app.hpp"

namespace vask_commands::registry {
namespace {

using testing::App;
using vask_base::Node;

Node json(std::string_view text) { return vask_base::parse_json(text); }

TEST(Registry, Refusals) {
  struct Case {
    std::string id;
    std::string params;
    Caller caller;
    bool confirmed;
    bool has_piece;
    Error::Kind kind;
    std::string text;
    // The two Disabled rows expect 1 and the others 0, so a check moved behind the enabled
    // callback shows up here even if its error text stays the same.
    int enabled_calls;  // how far the run got
  };
  const Case cases[] = {
      {"rip.star", "{}", Caller::Window, false, true, Error::Kind::NoCommand,
       "there's no command rip.star (did you mean rip.start?)", 0},
      {"xy", "{}", Caller::Window, false, true, Error::Kind::NoCommand, "there's no command xy", 0},
      {"app.secre", "{}", Caller::Window, false, true, Error::Kind::NoCommand,
       "there's no command app.secre (did you mean app.secret?)", 0},
      // Agents are never pointed at commands they may not run.
      {"app.secre", "{}", Caller::Agent, false, true, Error::Kind::NoCommand, "there's no command app.secre", 0},
      // Refused before the params are looked at.
      {"app.secret", R"({"zoom": 1})", Caller::Agent, false, true, Error::Kind::NotForAgents,
       "app.secret isn't offered to agents", 0},
      {"file.open", "{}", Caller::Headless, false, true, Error::Kind::Params,
       "the params don't fit: path: is required", 0},
      {"file.open", R"({"path": "a.json"})", Caller::Headless, false, true, Error::Kind::WindowOnly,
       "file.open needs the window; it can't run from here", 0},
      {"file.open", R"({"mode": 2, "zoom": true})", Caller::Window, false, true, Error::Kind::Params,
       "the params don't fit: path: is required; mode: must be one of its choices, not a number; "
       "zoom: isn't a parameter (it takes path, mode)",
       0},
      {"rip.start", "{}", Caller::Agent, false, false, Error::Kind::NeedsPerson,
       "rip.start works a machine or sends work out: a person confirms it in the window", 0},
      {"rip.start", "{}", Caller::Agent, true, false, Error::Kind::Disabled,
       "it can't run now: Select a piece on the sheet first", 1},
      {"rip.start", "null", Caller::Window, false, false, Error::Kind::Disabled,
       "it can't run now: Select a piece on the sheet first", 1},
      {"rip.start", "[]", Caller::Window, false, true, Error::Kind::Params,
       "the params don't fit: params: must be an object, not a list", 0},
      {"rip.start", "{}", Caller::Headless, false, true, Error::Kind::WindowOnly,
       "rip.start needs the window; it can't run from here", 0},
      {"edit.unwired", "{}", Caller::Window, false, true, Error::Kind::Failed, "edit.unwired isn't wired to anything",
       0},
      {"edit.offline", "{}", Caller::Window, false, true, Error::Kind::Failed, "the cutter is offline", 0},
      {"edit.throws", "{}", Caller::Window, false, true, Error::Kind::Failed,
       "reading printer config p.toml: No such file or directory (os error 2)", 0},
  };
  const auto reg = testing::catalogue();
  for (const auto& c : cases) {
    // A fresh App for each row keeps the counters per call; the registry itself is shared by all
    // rows.
    App app;
    app.has_piece = c.has_piece;
    const Outcome out = reg.run_inner(app, c.id, json(c.params), c.caller, c.confirmed);
    // error() is read next, so a call that succeeds has to end the test here.
    ASSERT_FALSE(out.ok()) << c.id;
    EXPECT_EQ(out.error().kind(), c.kind) << c.id;
    EXPECT_EQ(out.error().text(), c.text) << c.id;
    EXPECT_EQ(app.enabled_calls, c.enabled_calls) << c.id;
    EXPECT_EQ(app.act_calls, 0) << c.id;
  }
}

// One App serves all the calls, so act_calls adds up from step to step and last_params holds what
// the latest recording action received.
TEST(Registry, Replies) {
  const auto reg = testing::catalogue();
  App app;
  app.has_piece = true;

  // Null params act as an empty object in the walk and in the call; a null reply becomes {}.
  Outcome out = reg.run_inner(app, "rip.start", Node(), Caller::Window, false);
  ASSERT_TRUE(out.ok()) << out.error().text();
  EXPECT_EQ(out.reply(), Node::table());
  EXPECT_EQ(app.last_params, Node::table());
  EXPECT_EQ(app.act_calls, 1);

  // A confirmed agent may work the machine.
  out = reg.run_inner(app, "rip.start", Node::table(), Caller::Agent, true);
  EXPECT_TRUE(out.ok());
  EXPECT_EQ(app.act_calls, 2);

  // No confirmation is given here, yet the agent's call goes through: needing a person depends on
  // the command, as rip.start in Refusals shows.
  out = reg.run_inner(app, "file.open", json(R"({"path": "a.json"})"), Caller::Agent, false);
  ASSERT_TRUE(out.ok()) << out.error().text();
  EXPECT_EQ(vask_base::write_json(out.reply(), vask_base::JsonStyle::Compact), R"({"opened":"a.json"})");

  // Headless is refused for file.open but accepted here, so the window is a need of single
  // commands, not of the caller.
  out = reg.run_inner(app, "file.export", json(R"({"path": "x.png"})"), Caller::Headless, false);
  EXPECT_TRUE(out.ok());
  EXPECT_EQ(app.last_params, json(R"({"path": "x.png"})"));

  // The number is written with a fraction part, 200.0, and must still arrive as a zoom of 200.
  out = reg.run_inner(app, "view.zoom", json(R"({"percent": 200.0})"), Caller::Window, false);
  EXPECT_TRUE(out.ok());
  EXPECT_EQ(app.zoom, 200);
}

// The result is a variant: index 0 holds something that points to the spec, index 1 is a miss. A
// missing last letter or other letter case is a miss as well; near names only serve the hint in
// the NoCommand text.
TEST(Registry, LookupIsExact) {
  const auto reg = testing::catalogue();
  const auto found = reg.lookup("file.open", Caller::Window);
  // std::get<0> below throws if the variant holds the other alternative, so this check has to stop
  // the test first.
  ASSERT_EQ(found.index(), 0u);
  EXPECT_EQ(std::get<0>(found)->label, "Open\u2026");
  EXPECT_EQ(reg.lookup("file.ope", Caller::Window).index(), 1u);
  EXPECT_EQ(reg.lookup("FILE.OPEN", Caller::Window).index(), 1u);
}

TEST(Registry, Rows) {
  const auto reg = testing::catalogue();
  auto keys = reg.keymap();
  // Adds a second chord to file.open, which is why its row below has two keys but still one
  // default. The local variable keys doesn't hide the namespace in keys::parse_chord, because a
  // name before :: is looked up only among namespaces, types and templates.
  ASSERT_EQ(keys.bind("file.open", *keys::parse_chord("Cmd+L"), std::nullopt, false, false), std::nullopt);
  App app;
  app.on_layout = false;
  const auto rows = reg.rows(app, keys);
  // Commands that can't run now or stay out of the search still get a row.
  ASSERT_EQ(rows.size(), reg.specs().size());
  // Returns a reference into rows, so it is valid only as long as that vector. An unknown id
  // throws, which gtest reports as a failure of this test.
  const auto row = [&](std::string_view id) -> const Row& {
    for (const auto& r : rows)
      if (r.id == id) return r;
    throw std::runtime_error("no row");
  };
  EXPECT_EQ(row("rip.start").reason, "Select a piece on the sheet first");
  EXPECT_TRUE(row("rip.start").locked);
  EXPECT_EQ(row("rip.start").effect, Effect::Machine);
  EXPECT_EQ(row("rip.start").keys.at(0).text(), "Cmd+R");

  // file.open can't run without a path, so its row is neither bare nor in the search.
  const Row& open = row("file.open");
  EXPECT_FALSE(open.bare);
  EXPECT_FALSE(open.in_search);
  EXPECT_EQ(open.keys.size(), 2u);
  EXPECT_EQ(open.defaults.size(), 1u);
  EXPECT_EQ(open.words, std::vector<std::string_view>{"load"});

  EXPECT_FALSE(row("app.secret").in_search);  // not in the palette
  EXPECT_FALSE(row("app.secret").agents);
  EXPECT_TRUE(row("edit.undo").in_search);
  EXPECT_EQ(row("edit.undo").checked, std::nullopt);
  EXPECT_EQ(row("edit.rename").reason, "Only on the Layout workspace");
  EXPECT_EQ(row("view.grid").checked, true);
  // Not bare: its checked callback is never asked for a row.
  EXPECT_EQ(row("view.zoom").checked, std::nullopt);
  EXPECT_EQ(row("view.zoom").label, "Zoom (100%)");
  // view.grid accounts for the single call; a second one would mean that a row which isn't bare
  // was asked too.
  EXPECT_EQ(app.checked_calls, 1);
  // `enabled` is always asked; `menu_reason` only where `enabled` gives nothing.
  EXPECT_EQ(row("cut.send").reason, "Select a piece on the sheet first");
  EXPECT_EQ(app.enabled_calls, 2);
  EXPECT_EQ(app.menu_reason_calls, 1);
  app.has_piece = true;
  const auto ready = reg.rows(app, keys);
  // Reads a row by position, so this line depends on the order of the rows.
  EXPECT_EQ(ready[0].reason, std::nullopt);
  // The first pass made one call and this one two more. With a piece selected, enabled no longer
  // gives a reason for cut.send, so its menu_reason is asked as well and supplies the text checked
  // below.
  EXPECT_EQ(app.menu_reason_calls, 3);
  // The row helper searches the earlier rows, so the second pass needs its own loop.
  for (const auto& r : ready)
    if (r.id == "cut.send") {
      EXPECT_EQ(r.reason, "Choose a cutter first");
    }

  // The search ranks rows: an equal label, the ready command first.
  std::vector<search::Candidate> cands;
  // Candidates go in row order because rank returns indices into them, which are then used on
  // rows. No row is left out, so file.open can be found although its in_search is false.
  for (const auto& r : rows) cands.push_back(candidate(r));
  const auto ranked = search::rank("open", cands, {});
  ASSERT_FALSE(ranked.empty());
  EXPECT_EQ(rows[ranked[0]].id, "file.open");
}

TEST(Registry, KeymapFromSpecs) {
  const auto reg = testing::catalogue();
  auto keys = reg.keymap();
  EXPECT_TRUE(keys.is_locked("rip.start"));
  // A command with no action behind it is still known to the keymap.
  EXPECT_TRUE(keys.has_command("edit.unwired"));
  EXPECT_EQ(keys.shortcut("app.quit")->text(), "Cmd+Q");
  EXPECT_EQ(keys.command_in(*keys::parse_chord("Cmd+G"), false, "", {}), "view.grid");
}

// The count of running edits is up by one exactly while a counted edit's action runs, and
// back at zero after every run, a refused, failed or throwing one too.
TEST(Registry, CountsTheEditsWhoseActionIsRunning) {
  // Each action that runs adds the count it saw, so an empty list means that no action was
  // entered.
  struct Seen {
    std::vector<uint32_t> during;
  };
  // The specs are built before the registry that will own them, so their actions reach it through
  // this pointer. Being static, it can be used in the lambdas without a capture.
  static const Registry<Seen>* live = nullptr;
  const auto note = [](Seen& s, const Call&) -> ActResult {
    s.during.push_back(live->running());
    return Node();
  };
  std::vector<CommandSpec<Seen>> specs;
  specs.push_back(CommandSpec<Seen>{.id = "edit.move", .effect = Effect::Edit}.act(note));
  specs.push_back(CommandSpec<Seen>{.id = "edit.undo", .uncounted = true, .effect = Effect::Edit}.act(note));
  specs.push_back(CommandSpec<Seen>{.id = "view.fit", .effect = Effect::View}.act(note));
  specs.push_back(CommandSpec<Seen>{.id = "file.save", .effect = Effect::Record}.act(note));
  specs.push_back(CommandSpec<Seen>{.id = "rip.start", .effect = Effect::Machine}.act(note));
  specs.push_back(CommandSpec<Seen>{.id = "edit.fails", .effect = Effect::Edit}.act(
      [](Seen& s, const Call&) -> ActResult {
        s.during.push_back(live->running());
        return Failure{"no room"};
      }));
  // The loop below has no try block, so run_inner itself must turn this exception into an outcome
  // and still lower the count.
  specs.push_back(CommandSpec<Seen>{.id = "edit.throws", .effect = Effect::Edit}.act(
      [](Seen& s, const Call&) -> ActResult {
        s.during.push_back(live->running());
        throw std::runtime_error("disk full");
      }));
  // enabled returns a reason, so the call ends before the action and nothing is noted.
  specs.push_back(CommandSpec<Seen>{.id = "edit.refused",
                                    .enabled = [](const Seen&) -> std::optional<std::string> { return "Not now"; },
                                    .effect = Effect::Edit}
                      .act(note));
  // An edit whose action runs another edit: both are running then.
  specs.push_back(CommandSpec<Seen>{.id = "edit.both", .effect = Effect::Edit}.act(
      [](Seen& s, const Call&) -> ActResult {
        // Notes 1 for the outer edit; the nested edit.move then notes 2 in the same Seen, which
        // gives {1, 2}.
        s.during.push_back(live->running());
        (void)live->run_inner(s, "edit.move", Node::table(), Caller::Window, false);
        return Node();
      }));
  const Registry<Seen> reg(std::move(specs));
  // Must be set before the first run, since the actions dereference it unchecked.
  live = &reg;
  EXPECT_EQ(reg.running(), 0u);
  struct Case {
    std::string_view id;
    std::vector<uint32_t> during;
  } cases[] = {
      {"edit.move", {1}},   {"edit.undo", {0}},   {"view.fit", {0}},   {"file.save", {0}},    {"rip.start", {0}},
      {"edit.fails", {1}},  {"edit.throws", {1}}, {"edit.refused", {}}, {"edit.both", {1, 2}}, {"edit.gone", {}},
  };
  for (const Case& c : cases) {
    Seen s;
    (void)reg.run_inner(s, c.id, Node::table(), Caller::Window, false);
    EXPECT_EQ(s.during, c.during) << c.id;
    // Checked after each case, so a count left raised is reported against the command that caused
    // it.
    EXPECT_EQ(reg.running(), 0u) << c.id;
  }
  // The pointer is static but reg is local, so it is cleared before reg goes away.
  live = nullptr;
}

}  // namespace
}  // namespace vask_commands::registry
