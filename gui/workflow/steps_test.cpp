/*
 * Checks how script lines become steps, how long a step may run, and what checks and notes print
 * and return. A line is split by the framework's own word splitter and then parsed, so the
 * expectations cover both stages together. The parser's answer is one of three things: an error
 * text, a refusal that leaves the line to the framework, or a step wrapped in std::any. The first
 * two tests look at the raw answer, while later ones mostly unwrap the step and compare its
 * fields.
 */
#include "gui/workflow/steps.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include "vask/workflow/script.hpp"

namespace corvel_gui::workflow {
namespace {

using vask_workflow::NotMine;
using vask_workflow::ParseAnswer;

ParseAnswer read(std::string_view line) { return parse(vask_workflow::script::words(line)); }

// Unwraps a line that should parse. An error or a refusal is recorded as a non-fatal failure
// naming the line, and a default Step comes back, so the caller's remaining expectations still
// run.
Step step(std::string_view line) {
  ParseAnswer a = read(line);
  if (auto* e = std::get_if<std::string>(&a)) ADD_FAILURE() << line << ": " << *e;
  if (std::holds_alternative<NotMine>(a)) ADD_FAILURE() << line << ": not ours";
  if (auto* s = std::get_if<std::any>(&a)) return std::any_cast<Step>(*s);
  return {};
}

TEST(StepReader, ErrorsReadExactly) {
  // In the expect-length case the backslash does not escape the quote: the word ends there as a\,
  // and the message shows that backslash doubled.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"shot", "shot: missing an argument"},
      {"copy a", "copy: missing an argument"},
      {"expect-moved a 0 3", "expect-moved: missing an argument"},
      {"drag-piece 0 x 3", "drag-piece: \"x\" isn't a number"},
      {"expect-length \"a\\\"b\"", "expect-length: \"a\\\\\" isn't a number"},
      {"expect-hot maybe", "expect-hot: open or closed (on or off), not \"maybe\""},
      {"key Foo", "key: \"Foo\" isn't a key"},
      {"key Foo Cmd", "key: \"Foo\" isn't a key"},
      {"marks", "marks crop|label|cut on|off"},
      {"marks bleed on", "marks crop|label|cut on|off"},
      {"marks cut maybe", "marks crop|label|cut on|off"},
      {"update", "update check|open|fake STATE"},
      {"update now", "update check|open|fake STATE"},
      {"update fake", "update check|open|fake STATE"},
      {"cutter", "cutter sim [PACE]|real|ID|share PATH"},
      {"cutter share", "cutter: missing an argument"},
      {"answer numbers", "answer: missing an argument"},
  };
  for (const auto& [line, want] : cases) {
    const ParseAnswer a = read(line);
    // Fatal, because std::get on the next line would throw if the answer held another alternative.
    ASSERT_TRUE(std::holds_alternative<std::string>(a)) << line;
    EXPECT_EQ(std::get<std::string>(a), want) << line;
  }
}

TEST(StepReader, TheFrameworkKeepsItsOwnForms) {
  // Near misses of the application's forms must be refused, not reported as errors: "wait 5" is a
  // step, but a fraction, a negative, a huge number or an extra word hands the line back.
  for (std::string_view line : {"wait 0.5", "wait 5 s", "wait -1", "wait 99999999999", "wait \"Gang sheet\"",
                                "click a", "click a b 2", "click a +2", "menu File", "menu", "answer", "answer /tmp/x",
                                "key Cmd+Z", "key A Cmd Shift", "expect shown x", "frobnicate"})
    EXPECT_TRUE(std::holds_alternative<NotMine>(read(line))) << line;
}

TEST(StepReader, WordsBecomeSteps) {
  EXPECT_EQ(step("wait 5").count, 5u);
  EXPECT_EQ(step("wait +7").count, 7u);
  // A last word of -2 stays part of the name, whereas "click a b 2" and "click a +2" belong to the
  // framework.
  EXPECT_EQ(step("click a b -2").text, "a b -2");
  EXPECT_EQ(step("click \"Update available\"").text, "Update available");
  EXPECT_EQ(step("menu File Save").text, "File Save");
  // The key is written first in the script but stored last, after its modifiers, and under its
  // full name: Down becomes ArrowDown.
  EXPECT_EQ(step("key Down Cmd+Shift").text, "Cmd+Shift+ArrowDown");
  EXPECT_EQ(step("key 0 Shift").text, "Shift+Num0");
  // Channels are clamped to 0..255 and lose their fraction: 300 gives 255, -5 gives 0, 12.9 gives
  // 12.
  EXPECT_EQ(step("backdrop 300 -5 12.9").rgb, (std::array<uint8_t, 3>{255, 0, 12}));
  // Counts have no error for a negative or NaN; both become 0.
  EXPECT_EQ(step("reopen -1").count, 0u);
  EXPECT_EQ(step("expect-jobs nan").count, 0u);
  // An unknown tab name falls back to layout instead of failing.
  EXPECT_EQ(step("tab somewhere").text, "layout");
  EXPECT_EQ(step("tab cut").text, "cut");
  EXPECT_EQ(step("expect-status").text, "");
  // The words are joined again with single spaces, so the double space is lost.
  EXPECT_EQ(step("expect-status Saved  it").text, "Saved it");
  // The colour-only flag is the third word, whatever the second is.
  EXPECT_TRUE(step("media x colour-only").on);
  EXPECT_FALSE(step("media colour-only").on);
  // With no word after it the flag defaults to on; only the explicit off clears it here.
  EXPECT_TRUE(step("cut-chart").on);
  EXPECT_TRUE(step("cut-chart on").on);
  EXPECT_FALSE(step("cut-chart off").on);
  EXPECT_TRUE(step("expect-setup open").on);
  EXPECT_FALSE(step("expect-update-dialog closed").on);

  const Step moved = step("expect-moved a 2 30 -12.5");
  EXPECT_EQ(moved.kind, Kind::ExpectMoved);
  EXPECT_EQ(moved.text, "a");
  EXPECT_EQ(moved.count, 2u);
  EXPECT_EQ(moved.x, 30);
  EXPECT_EQ(moved.y, -12.5);

  // Numbers beyond the double range are still numbers: infinity or zero by their digits.
  const std::string zeros(400, '0');
  // The exponent counts together with the digits: 1 followed by 400 zeros and e-1 is 1e399, still
  // too large for a double, so infinity.
  const std::pair<std::string, double> beyond[] = {
      {"1e400", INFINITY}, {"-1e-400", -0.0}, {"0." + zeros + "1", 0.0}, {"1" + zeros + "e-1", INFINITY},
      {"-1" + zeros, -INFINITY},
  };
  for (const auto& [word, want] : beyond) {
    const Step s = step("expect-moved a 2 " + word + " " + word);
    EXPECT_EQ(s.x, want) << word.substr(0, 8);
    // -0.0 compares equal to 0.0, so the sign needs a check of its own.
    EXPECT_EQ(std::signbit(s.y), std::signbit(want)) << word.substr(0, 8);
  }

  const Step marks = step("marks cut off");
  EXPECT_EQ(marks.text, "cut");
  EXPECT_FALSE(marks.on);

  // An entry that isn't a number is dropped, and the rest keep their order.
  EXPECT_EQ(debug_text(step("answer numbers 1,x,3").answer), "Numbers([1.0, 3.0])");
  // A quoted list's pieces lose any white space at their ends, Unicode's too.
  EXPECT_EQ(debug_text(step("answer numbers \"1 ,\u00A02,\f3\u3000\"").answer), "Numbers([1.0, 2.0, 3.0])");
  // Picks are unsigned indexes: 0.7 is cut to 0 and -1 is raised to 0, and the resulting
  // duplicates are kept.
  EXPECT_EQ(debug_text(step("answer order 2,0.7,-1").answer), "Order([2, 0, 0])");
  EXPECT_EQ(debug_text(step("answer file a \"b c\"").answer), "File(\"a b c\")");
  EXPECT_EQ(debug_text(step("answer yes").answer), "Yes");
  EXPECT_EQ(debug_text(step("answer skip").answer), "Skip");

  const Step fake = step("update fake check-failed");
  EXPECT_EQ(fake.update.what, Update::What::Fake);
  EXPECT_EQ(fake.update.state, "check-failed");

  EXPECT_EQ(std::get<Cutter::Sim>(step("cutter sim").cutter.is).pace, 0);
  EXPECT_EQ(std::get<Cutter::Sim>(step("cutter sim 0.25").cutter.is).pace, 0.25);
  // An unreadable pace counts as none given, so it also yields 0.
  EXPECT_EQ(std::get<Cutter::Sim>(step("cutter sim fast").cutter.is).pace, 0);
  EXPECT_TRUE(std::holds_alternative<Cutter::Real>(step("cutter real").cutter.is));
  // A word that is not sim, real or share is taken as a library id, unchecked against any list at
  // this stage.
  EXPECT_EQ(std::get<Cutter::Id>(step("cutter saga-expresscut-pro").cutter.is).id, "saga-expresscut-pro");
  EXPECT_EQ(std::get<Cutter::Share>(step("cutter share out/share").cutter.is).path, "out/share");
}

TEST(StepReader, TimeLimits) {
  // The limit depends on the kind and, for wait, on its count: 5 keeps 20 seconds while 400 gets
  // 40.
  const std::pair<std::string_view, double> cases[] = {
      {"expect-fit", 20},     {"wait 5", 20},       {"wait 400", 40},       {"wait-idle", 40},
      {"wait-file /x", 40},   {"expect-cut-ops 3", 40}, {"send-cut", 40},  {"wait-cut", 40},
      {"wait-update", 60},    {"cut-at 5", 20},
  };
  for (const auto& [line, seconds] : cases) EXPECT_EQ(limit(step(line)), seconds) << line;
}

TEST(StepReader, QuotedAndChecks) {
  EXPECT_EQ(quoted("Say \"hi\""), "\"Say 'hi'\"");
  EXPECT_EQ(quoted(""), "\"\"");
  // A quoted name reads back as one word.
  EXPECT_EQ(vask_workflow::script::words("click " + quoted("Write cut file") + " 1").size(), 3u);

  // Capture must start before the three calls, which are separate statements so that their output
  // order is fixed.
  testing::internal::CaptureStdout();
  const auto ok = holds(true, "2 pieces", "wrong piece count");
  const auto bad = holds(false, "2 pieces", "wrong piece count");
  const auto noted = note("hello");
  // A failed check prints the same line as a passed one; the reason appears only in the returned
  // message.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "driver:   2 pieces\ndriver:   2 pieces\ndriver:   hello\n");
  EXPECT_EQ(std::get<vask_workflow::outcome::Done>(ok).note, "2 pieces");
  EXPECT_EQ(std::get<vask_workflow::outcome::Fail>(bad).message, "wrong piece count (2 pieces)");
  EXPECT_EQ(std::get<vask_workflow::outcome::Done>(noted).note, "hello");
}

}  // namespace
}  // namespace corvel_gui::workflow
