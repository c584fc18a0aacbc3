/*
 * Pins the script parser from its text helpers up to whole scripts. Most tests are tables of input
 * and exact result, so the wording of the messages is fixed here as well as the parsed values.
 * Whole scripts go through two helpers, one for scripts that must parse and one for scripts that
 * must fail. Tests that read the environment set their own variables first. The last test hands
 * the parser an application to show which lines it takes before the framework does.
 */
#include "vask/workflow/script.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "vask/base/json.hpp"
#include "vask/workflow/app.hpp"

namespace vask_workflow::script {
namespace {

// A message is recorded as a failure but doesn't stop the test, and the caller then gets an empty
// list. Tests therefore assert the size before they index the result.
std::vector<Line> ok(std::string_view text, App* app = nullptr) {
  auto r = parse(text, app);
  if (auto* e = std::get_if<std::string>(&r)) ADD_FAILURE() << text << ": " << *e;
  return std::get_if<std::vector<Line>>(&r) ? std::get<std::vector<Line>>(r) : std::vector<Line>{};
}

// A script that parses gives "(parsed)", which matches no expected message, so the comparison
// fails and shows why.
std::string bad(std::string_view text) {
  auto r = parse(text);
  if (auto* e = std::get_if<std::string>(&r)) return *e;
  return "(parsed)";
}

// An opening quote joins the word before it, but a closing quote ends the word: ab"c d" is one
// word, "ab"cd is two. Empty quotes still make a word, while a blank line makes none. A quote left
// open runs to the end of the line, and the no-break space and the ideographic space separate like
// a tab.
TEST(Script, WordsQuoteAndSplit) {
  struct Case {
    std::string line;
    std::vector<std::string> words;
  } cases[] = {
      {"click Save", {"click", "Save"}},
      {"click \"Save as…\"", {"click", "Save as…"}},
      {"type \"\"", {"type", ""}},
      {"\"ab\"cd", {"ab", "cd"}},
      {"ab\"c d\"", {"abc d"}},
      {"a\u00A0b\u3000c\td", {"a", "b", "c", "d"}},
      {"x \"open ended", {"x", "open ended"}},
      {"   ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(words(c.line), c.words) << c.line;
}

// An unset variable expands to nothing, but a "$" that starts no name stays as written. The
// closing brace decides how far a bad group reaches: "${ $WF_HOME}x" is kept whole, while "${
// $WF_HOME" has no brace to close it, so the scan goes on and expands the name inside.
TEST(Script, ExpandsEnvironment) {
  setenv("WF_HOME", "/Users/x", 1);
  // The value holds a "=" on purpose. The environment entry reads "WF_EQ=a=b", so a lookup that
  // only compared the start of entries would take "WF_EQ=a" for a name and answer "b".
  setenv("WF_EQ", "a=b", 1);
  // Cleared so that the result doesn't depend on the environment the tests are started from.
  unsetenv("WF_UNSET");
  struct Case {
    std::string in, out;
  } cases[] = {
      {"$WF_HOME/a", "/Users/x/a"},
      {"${WF_HOME}b", "/Users/xb"},
      {"$1", "$1"},
      {"${}", "${}"},
      {"${WF_HOME", "${WF_HOME"},
      // A braced name that doesn't begin with a letter or "_" stays as written, "$" and all.
      {"${1$WF_HOME}", "${1$WF_HOME}"},
      {"${ $WF_HOME}x", "${ $WF_HOME}x"},
      {"${1}$WF_HOME", "${1}/Users/x"},
      {"${ $WF_HOME", "${ /Users/x"},
      {"a$WF_UNSET.b", "a.b"},
      {"$", "$"},
      {"cost $ 5", "cost $ 5"},
      // No variable is named "WF_EQ=a" or "WF_HOME" with a NUL after it.
      {"${WF_EQ=a}", ""},
      {std::string("${WF_HOME\0x}", 12), ""},
  };
  // The last case gives its length because the NUL would otherwise end the string: 9 bytes up to
  // the name's end, the NUL, "x" and "}" make 12.
  for (const auto& c : cases) EXPECT_EQ(expand(c.in), c.out) << c.in;
}

TEST(Script, CombosAndModifiers) {
  using vask_toolkit::Key;
  // Modifier and key names match in any case, and both "cmd" and "command" set the two flags
  // `command` and `mac_cmd` together.
  for (auto text : {"cmd+shift+z", "Cmd+Shift+Z", "COMMAND+SHIFT+Z"}) {
    auto r = combo(text);
    // std::get throws when the result is a message, so the index is asserted before it is read.
    ASSERT_EQ(r.index(), 0u) << text;
    auto [m, k] = std::get<0>(r);
    EXPECT_EQ(k, Key::Z);
    EXPECT_TRUE(m.command && m.mac_cmd && m.shift && !m.alt && !m.ctrl);
  }
  EXPECT_EQ(std::get<0>(combo("ArrowDown")).second, Key::ArrowDown);
  EXPECT_EQ(std::get<0>(combo("down")).second, Key::ArrowDown);
  EXPECT_EQ(std::get<0>(combo("num5")).second, Key::Num5);
  EXPECT_EQ(std::get<0>(combo("Opt+Control+F35")).second, Key::F35);
  // An unknown modifier is reported in lower case, an unknown key as it was written.
  EXPECT_EQ(std::get<std::string>(combo("Cmd+Hyper+Z")), "unknown modifier hyper");
  // Nothing follows the last "+", so the key is empty and the message ends in a space.
  EXPECT_EQ(std::get<std::string>(combo("Cmd+")), "unknown key ");
  EXPECT_EQ(std::get<std::string>(combo("Cmd+Kiwi")), "unknown key Kiwi");
}

// White space around either number is allowed. A missing comma is reported before the numbers are
// looked at, so "10" is no pair rather than a bad y, while "1," has its comma and fails on the
// empty y.
TEST(Script, Points) {
  EXPECT_EQ(std::get<Point>(point(" 10.5 , -3")), (Point{10.5, -3}));
  EXPECT_EQ(std::get<std::string>(point("10")), "10: expected x,y in mm");
  EXPECT_EQ(std::get<std::string>(point("a,1")), "a,1: bad x");
  EXPECT_EQ(std::get<std::string>(point("1,")), "1,: bad y");
}

TEST(Script, CommentsBlankLinesAndNumbers) {
  // Five lines with mixed line endings: the blank one and the lone comment give no step but are
  // counted, so the second step is number 4. A "#" with no blank before it belongs to the name.
  auto lines = ok("click Save # the toolbar button\n\n   # note\r\nclick Save#1\r\ntype \"Order #5\"");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(std::get<step::Click>(lines[0].step).name, "Save");
  EXPECT_EQ(lines[0].text, "click Save");
  EXPECT_EQ(lines[0].number, 1u);
  EXPECT_EQ(std::get<step::Click>(lines[1].step).name, "Save#1");
  EXPECT_EQ(lines[1].number, 4u);
  // A " #" inside quotes is text, not a comment.
  EXPECT_EQ(std::get<step::Type>(lines[2].step).text, "Order #5");
}

TEST(Script, StepArguments) {
  auto l = ok("click Save 0\nclick Save x\nclick Save 3\ndouble-click OK\nquick-tap Go 2\n"
              "drag 10,10 50,50 hold\ndrag 10,10 50,50 Shift hold\ndrag 1,2 3,4 Cmd+Alt\n"
              "wait Ready\nwait Ready 30\nwait Ready soon\nanswer cancel\nanswer /tmp/a.svg\n"
              "drag-control Knob to-angle 90 hold\ndrag-control Knob by 5,-2\nhold 1.5\n"
              "right-click-at 3,4 shift\nopen-in-finder");
  // Must stay an ASSERT: the checks below index up to l[17], and the list is empty when the script
  // failed to parse.
  ASSERT_EQ(l.size(), 18u);
  // An index of 0 or one that isn't a number falls back to 1 and is not an error.
  EXPECT_EQ(std::get<step::Click>(l[0].step).index, 1u);
  EXPECT_EQ(std::get<step::Click>(l[1].step).index, 1u);
  EXPECT_EQ(std::get<step::Click>(l[2].step).index, 3u);
  EXPECT_EQ(std::get<step::Click>(l[3].step).clicks, 2);
  EXPECT_TRUE(std::get<step::Tap>(l[4].step).quick);
  auto d0 = std::get<step::Drag>(l[5].step);
  // "hold" as the last word is a flag of the drag and never reaches the modifiers, with or without
  // a modifier before it.
  EXPECT_TRUE(d0.hold);
  EXPECT_FALSE(d0.modifiers.any());
  auto d1 = std::get<step::Drag>(l[6].step);
  EXPECT_TRUE(d1.hold && d1.modifiers.shift);
  auto d2 = std::get<step::Drag>(l[7].step);
  EXPECT_TRUE(!d2.hold && d2.modifiers.command && d2.modifiers.alt);
  EXPECT_EQ(std::get<step::Wait>(l[8].step).seconds, std::nullopt);
  EXPECT_EQ(std::get<step::Wait>(l[9].step).seconds, 30.0);
  // A wait whose limit can't be read parses as one without a limit, unlike `hold soon`, which is
  // refused.
  EXPECT_EQ(std::get<step::Wait>(l[10].step).seconds, std::nullopt);
  // "cancel" is the word for no path; other text is taken as the path itself.
  EXPECT_EQ(std::get<step::Answer>(l[11].step).path, std::nullopt);
  EXPECT_EQ(std::get<step::Answer>(l[12].step).path, std::filesystem::path("/tmp/a.svg"));
  auto dc = std::get<step::DragControl>(l[13].step);
  EXPECT_EQ(dc.how, step::DragControl::How::ToAngle);
  EXPECT_EQ(dc.degrees, 90);
  EXPECT_TRUE(dc.hold);
  auto by = std::get<step::DragControl>(l[14].step);
  EXPECT_EQ(by.how, step::DragControl::How::By);
  EXPECT_EQ(by.dx, 5);
  EXPECT_EQ(by.dy, -2);
  EXPECT_EQ(std::get<step::Hold>(l[15].step).seconds, 1.5);
  auto rc = std::get<step::ClickAt>(l[16].step);
  EXPECT_EQ(rc.button, vask_toolkit::PointerButton::Secondary);
  EXPECT_TRUE(rc.modifiers.shift);
  // Without arguments the step still parses, with no paths, whereas `drop` on its own is an error.
  EXPECT_TRUE(std::get<step::OpenInFinder>(l[17].step).paths.empty());
}

TEST(Script, Checks) {
  auto l = ok("expect objects > 3\nexpect objects 3\nexpect value Width 120 within 0.5\nexpect value Name Bob\n"
              "expect checked Rulers\nexpect saved");
  ASSERT_EQ(l.size(), 6u);
  auto c0 = std::get<step::Expect>(l[0].step).check;
  // The ">" selects a kind of its own; the number lands in `count` for both forms.
  EXPECT_EQ(c0.kind, CheckKind::ObjectsOver);
  EXPECT_EQ(c0.count, 3u);
  auto c1 = std::get<step::Expect>(l[1].step).check;
  EXPECT_EQ(c1.kind, CheckKind::Objects);
  auto c2 = std::get<step::Expect>(l[2].step).check;
  EXPECT_EQ(c2.text, "Width");
  // The wanted value stays text even when it looks like a number, and only `within` is read as
  // one.
  EXPECT_EQ(c2.text2, "120");
  EXPECT_EQ(c2.within, 0.5);
  EXPECT_EQ(std::get<step::Expect>(l[3].step).check.within, std::nullopt);
  EXPECT_EQ(std::get<step::Expect>(l[4].step).check.kind, CheckKind::Checked);
  EXPECT_EQ(std::get<step::Expect>(l[5].step).check.kind, CheckKind::Saved);
}

// Step words are case-sensitive, unlike key names, so "Click" is unknown. A missing argument is
// reported with the words that were there. Numbers are refused at their limits: 1 followed by 400
// zeros reads as infinity, which no duration holds, and 99999999999999999999 is above the 64-bit
// maximum of 18446744073709551615.
TEST(Script, ParseErrorsNameTheLine) {
  struct Case {
    std::string text, message;
  } cases[] = {
      {"clik Save", "line 1: unknown step clik"},
      {"\nClick Save", "line 2: unknown step Click"},
      {"click", "line 1: click: missing argument"},
      {"set Width", "line 1: set Width: missing argument"},
      {"key Cmd+Hyper+Z", "line 1: unknown modifier hyper"},
      {"hold", "line 1: hold: missing argument"},
      {"hold soon", "line 1: hold wants seconds"},
      {"hold -1", "line 1: hold wants seconds"},
      {"hold nan", "line 1: hold wants seconds"},
      {"hold inf", "line 1: hold wants seconds"},
      {"hold 1" + std::string(400, '0'), "line 1: hold wants seconds"},  // infinite seconds
      {"click-at 10", "line 1: 10: expected x,y in mm"},
      {"drag 1,1", "line 1: drag 1,1: missing argument"},
      {"drag-control Knob", "line 1: drag-control Knob: missing argument"},
      {"drag-control Knob spin 3", "line 1: drag-control wants \"to X,Y\", \"by DX,DY\" or \"to-angle DEG\", not \"spin\""},
      {"drag-control Knob to-angle far", "line 1: to-angle wants degrees"},
      {"drop", "line 1: drop: missing argument"},
      {"expect", "line 1: expect: missing argument"},
      {"expect colour red", "line 1: unknown check colour"},
      {"expect objects many", "line 1: many: expected a number"},
      {"expect objects > -1", "line 1: -1: expected a number"},
      {"expect tabs 99999999999999999999", "line 1: 99999999999999999999: expected a number"},
      {"expect value W 1 near 2", "line 1: expect value: \"near\" isn't \"within\""},
      {"expect value W 1 within x", "line 1: within wants a number"},
      {"run", "line 1: run wants a command's id: run \"file.save\" {\"path\": \"$OUT/a.prn\"}"},
      {"run \"file.save", "line 1: run: the command's id has no closing quote"},
  };
  for (const auto& c : cases) EXPECT_EQ(bad(c.text), c.message) << c.text;
  // The expected text is exactly 45 characters long; whatever the message says after it is left
  // unchecked.
  EXPECT_EQ(bad("click Save\nrun \"file.save\" {\"path\": 1").substr(0, 45), "line 2: run file.save: the params aren't JSON");
}

TEST(Script, RunReadsJsonBeforeExpanding) {
  setenv("WF_OUT", "/tmp/o", 1);
  // Pasted into the JSON text before parsing, this value would close the string and open a second
  // key "extra". Expanding the strings after the JSON is read keeps it as data.
  setenv("WF_NASTY", "a\", \"extra\": \"b\\", 1);
  auto l = ok("run file.save\nrun \"file.save\" {\"path\": \"$WF_OUT/a.prn\"}\nrun x {\"n\": \"$WF_NASTY\"}");
  ASSERT_EQ(l.size(), 3u);
  auto r0 = std::get<step::Run>(l[0].step);
  EXPECT_EQ(r0.id, "file.save");
  // A run line without parameters gets an empty table.
  EXPECT_EQ(vask_base::write_json(r0.params, vask_base::JsonStyle::Compact), "{}");
  auto r1 = std::get<step::Run>(l[1].step);
  EXPECT_EQ(r1.params.find("path")->as_string(), "/tmp/o/a.prn");
  // The value holds a quote and a backslash: it stays one string, and no key appears.
  auto r2 = std::get<step::Run>(l[2].step);
  ASSERT_EQ(r2.params.entries().size(), 1u);
  EXPECT_EQ(r2.params.find("n")->as_string(), "a\", \"extra\": \"b\\");
}

// The step word is skipped as the line wrote it, so the id is the word after it.
TEST(Script, RunSkipsItsStepWordAsWritten) {
  // The step word may itself come from a variable. "$WF_RUN" is 7 characters as written but 3 once
  // expanded, so skipping by the expanded length would start the id inside the variable's name.
  setenv("WF_RUN", "run", 1);
  struct Case {
    std::string line, id, params;
  } cases[] = {
      {"run file.save", "file.save", "{}"},
      {"run\u00A0file.save {\"a\": 1}", "file.save", "{\"a\":1}"},
      {"\"run\" file.save", "file.save", "{}"},
      {"\"run\"file.save", "file.save", "{}"},
      {"$WF_RUN \"file.save\" {\"a\": 1}", "file.save", "{\"a\":1}"},
      {"${WF_RUN} file.save", "file.save", "{}"},
  };
  // In the fourth case the closing quote alone ends the step word, so the id begins directly after
  // it with no blank between.
  for (const auto& c : cases) {
    auto l = ok(c.line);
    ASSERT_EQ(l.size(), 1u) << c.line;
    const auto& r = std::get<step::Run>(l[0].step);
    EXPECT_EQ(r.id, c.id) << c.line;
    EXPECT_EQ(vask_base::write_json(r.params, vask_base::JsonStyle::Compact), c.params) << c.line;
  }
  EXPECT_EQ(bad("\"run\" \"file.save"), "line 1: run: the command's id has no closing quote");
}

// Shows the three answers an application can give: a std::any claims the line as its own step, a
// string refuses it with a message, and NotMine leaves it to the framework.
struct OwnApp : App {
  ParseAnswer parse_step(const std::vector<std::string>& w) override {
    if (w[0] == "wait" && w.size() == 2) return std::any(std::string("counted ") + w[1]);
    if (w[0] == "boom") return std::string("boom isn't ready");
    return NotMine{};
  }
  std::variant<vask_base::Node, std::string> run_command(std::string_view, const vask_base::Node&, Caller) override {
    return vask_base::Node::table();
  }
};

TEST(Script, TheApplicationIsAskedFirst) {
  OwnApp app;
  // Only a `wait` of exactly two words is claimed, so "wait 5" becomes the application's step and
  // "wait Ready 5" the framework's.
  auto l = ok("wait 5\nwait Ready 5", &app);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(std::any_cast<std::string>(std::get<step::Own>(l[0].step).value), "counted 5");
  EXPECT_TRUE(std::holds_alternative<step::Wait>(l[1].step));
  auto r = parse("click A\nboom", &app);
  // The application returns the bare reason; the parser puts the line number in front.
  EXPECT_EQ(std::get<std::string>(r), "line 2: boom isn't ready");
}

}  // namespace
}  // namespace vask_workflow::script
