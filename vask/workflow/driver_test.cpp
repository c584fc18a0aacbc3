/*
 * Plays short scripts through a test rig against small interfaces and checks what the driver did.
 * Tests set the interface, the application's replies and the platform's state, run frames, and
 * then read the report, the outcome and r.sent, the events of each frame after the driver filtered
 * and added to them. The rig has a clock of its own that moves by a chosen frame time, so limits
 * can be tested to within a few frames. The first part covers steps, timing, quitting and input;
 * the second uses a form of value controls to check that `set` and `expect value` reach the right
 * one.
 */
#include "vask/workflow/driver.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "vask/base/error.hpp"
#include "vask/base/number.hpp"
#include "vask/toolkit/slider.hpp"
#include "vask/toolkit/widgets.hpp"
#include "vask/workflow/testing/rig.hpp"

namespace vask_workflow::driver {
namespace {

using testing::Rig;
using vask_toolkit::Event;
using vask_toolkit::Ui;
namespace ev = vask_toolkit::event;

template <typename T>
size_t count_of(const std::vector<Event>& events) {
  // Looks at one frame's events; first_frame_with uses the count as a yes or no.
  return static_cast<size_t>(std::count_if(events.begin(), events.end(), [](const Event& e) { return std::holds_alternative<T>(e); }));
}

// Counts presses of any button, or releases when `pressed` is false.
size_t presses(const std::vector<Event>& events, bool pressed = true) {
  size_t n = 0;
  for (const auto& e : events)
    if (auto* b = std::get_if<ev::PointerButton>(&e); b && b->pressed == pressed) ++n;
  return n;
}

// The index of the first frame with an event of kind T, from `from` on.
template <typename T>
std::optional<size_t> first_frame_with(const Rig& r, size_t from = 0) {
  // A start beyond the last frame gives nothing. Tests that dereference the result at once depend
  // on the event having been sent.
  for (size_t i = from; i < r.sent.size(); ++i)
    if (count_of<T>(r.sent[i])) return i;
  return std::nullopt;
}

// Handed to the rig with std::ref, so clicks and typed text change the test's own object; a copy
// would keep saves at 0 here.
struct Demo {
  int saves = 0;
  std::string name = "Ada";
  void operator()(Ui& ui) {
    if (vask_toolkit::button(ui, "Save").clicked()) ++saves;
    vask_toolkit::label(ui, "Name");
    vask_toolkit::text_edit_singleline(ui, name, "", vask_toolkit::Id::from("name"));
  }
};

TEST(Driver, ClickPassesAndTheReportReadsAsWritten) {
  // The blank line takes number 2 without being a step, so the report goes from 1 to 3. The text
  // after # is left out of the reported line.
  Rig r("click Save\n\nexpect shown Save # still there");
  Demo demo;
  r.ui = std::ref(demo);
  r.until_done();
  ASSERT_EQ(r.run->outcome(), Outcome::Passed);
  EXPECT_EQ(demo.saves, 1);
  // Two steps and the empty entry a passed run adds at the end.
  ASSERT_EQ(r.run->report().size(), 3u);
  EXPECT_THAT(r.run->report()[0], ::testing::MatchesRegex(R"(ok      1  click Save  \[[0-9]\.[0-9][0-9] s\])"));
  // The second step's time starts when the first passes: two settling frames and the one that
  // checks make 0.30 s at 0.1 s a frame.
  EXPECT_THAT(r.run->report()[1], ::testing::MatchesRegex(R"(ok      3  expect shown Save  \[0\.30 s\])"));
  EXPECT_EQ(r.run->report()[2], "");
  const std::string text = r.report_text();
  // The first line has 30 characters, and the newline makes 31.
  EXPECT_EQ(text.substr(0, 31), "Tavelon workflow test.workflow\n");
  EXPECT_THAT(text, ::testing::StartsWith("Tavelon workflow test.workflow\nPASSED after "));
  EXPECT_NE(text.find(" s\n\nok      1  click Save  ["), std::string::npos);
  EXPECT_THAT(text, ::testing::EndsWith(" s]\n\n"));
}

TEST(Driver, TheUsersInputIsKeptOut) {
  // A wait adds no events of its own, so r.sent shows just what the filter let through.
  Rig r("wait Save");
  Demo demo;
  r.ui = std::ref(demo);
  r.real = {ev::Text{"x"}, ev::PointerMoved{{1, 1}}, ev::WindowFocused{false}, ev::Copy{}};
  r.frame();
  // Three of the four events are the person's; the copy request is left.
  EXPECT_EQ(r.sent[0].size(), 1u);
  EXPECT_TRUE(std::holds_alternative<ev::Copy>(r.sent[0][0]));
  // Every kind of the person's keyboard and pointer goes; clipboard, touch, pinch and
  // accessibility requests pass as they came.
  ev::Key key{};
  key.key = vask_toolkit::Key::A;
  ev::PointerButton press{};
  press.pos = {1, 1};
  ev::A11y request{};
  request.target = vask_toolkit::Id::from("x");
  r.real = {key,
            press,
            ev::PointerGone{},
            ev::Scroll{{0, 3}},
            ev::Cut{},
            ev::Paste{"p"},
            ev::Touch{},
            ev::Zoom{1.5f},
            request};
  r.frame();
  // Nine events go in, four are removed, and the other five keep their order.
  ASSERT_EQ(r.sent[1].size(), 5u);
  EXPECT_TRUE(std::holds_alternative<ev::Cut>(r.sent[1][0]));
  EXPECT_TRUE(std::holds_alternative<ev::Paste>(r.sent[1][1]));
  EXPECT_TRUE(std::holds_alternative<ev::Touch>(r.sent[1][2]));
  EXPECT_TRUE(std::holds_alternative<ev::Zoom>(r.sent[1][3]));
  EXPECT_TRUE(std::holds_alternative<ev::A11y>(r.sent[1][4]));
}

TEST(Driver, AMissingControlFailsJustAfterTenSeconds) {
  Rig r("click Nothing");
  Demo demo;
  r.ui = std::ref(demo);
  const double start = r.clock;
  r.until_done();
  ASSERT_EQ(r.run->outcome(), Outcome::Failed);
  // Patience ends when more than 10 s have passed, not at 10 exactly; the upper bound allows a few
  // frames.
  EXPECT_GT(r.clock - start, 10.0);
  EXPECT_LT(r.clock - start, 10.5);
  // A failure adds two entries, the failed line and the list of controls, and no empty one.
  ASSERT_EQ(r.run->report().size(), 2u);
  EXPECT_EQ(r.run->report()[0], "FAIL    1  click Nothing\n      no visible, enabled control named \"Nothing\"");
  // The text field was given no name of its own, so it isn't in the list.
  EXPECT_EQ(r.run->report()[1], "\nControls on screen:\n  Button \"Save\"\n  Label \"Name\"");
  EXPECT_THAT(r.report_text(), ::testing::StartsWith("Tavelon workflow test.workflow\nFAILED at line 1 after "));
}

// The program may take long before its first frame (a slow build, a RIP started at once): that
// time belongs to no step, so the first step still has its whole limit.
TEST(Driver, TheTimeBeforeTheFirstFrameCountsForNoStep) {
  Rig r("wait Save\nexpect shown Name");
  Demo demo;
  r.ui = std::ref(demo);
  r.clock += 25;  // more than any step's limit, spent starting up
  r.until_done();
  ASSERT_EQ(r.run->outcome(), Outcome::Passed) << r.report_text();
  // The step's time starts again at the first frame, so the 25 s don't show in it.
  EXPECT_THAT(r.run->report()[0], ::testing::MatchesRegex(R"(ok      1  wait Save  \[0\.[0-9][0-9] s\])"));
}

// A step that moves on frame by frame is not cut short by slow frames (a loaded machine under
// the sanitizers draws about one a second): its limit counts each frame for at most half a
// second. A step that never ends still fails at its limit, on fast frames and on slow ones.
TEST(Driver, SlowFramesDoNotSpendAStepsLimit) {
  {
    Rig r("own wait", 1.5);  // 30 frames of 1.5 s each: 45 s past the 20 s limit
    r.app.own = [](const std::any&, double, uint32_t frames) -> StepOutcome {
      return frames < 30 ? StepOutcome(outcome::Wait{}) : outcome::Done{};
    };
    r.until_done(200);
    EXPECT_EQ(r.run->outcome(), Outcome::Passed) << r.report_text();
  }
  // At 0.1 s a frame all the time is charged, and the limit of 20 is reached after 20 s. At 2 s a
  // frame 0.5 is charged, which takes 40 frames or 80 s.
  const std::pair<double, double> cases[] = {{0.1, 20}, {2.0, 80}};  // frame time, when it fails
  for (const auto& [dt, after] : cases) {
    Rig r("own never", dt);
    r.app.own = [](const std::any&, double, uint32_t) -> StepOutcome { return outcome::Wait{}; };
    const double start = r.clock;
    r.until_done(400);
    ASSERT_EQ(r.run->outcome(), Outcome::Failed) << dt;
    EXPECT_THAT(r.run->report()[0], ::testing::HasSubstr("\n      the step was still going after ")) << dt;
    // Two frames of tolerance, because the limit is tested once a frame and must be exceeded.
    EXPECT_NEAR(r.clock - start, after, 2 * dt) << dt;
  }
}

TEST(Driver, ControlsOnScreenStopAt160) {
  Rig r("click Nothing");
  r.ui = [](Ui& ui) {
    for (int i = 0; i < 200; ++i) vask_toolkit::label(ui, "L" + std::to_string(i));
  };
  r.until_done();
  const std::string& list = r.run->report()[1];
  // The entry begins with a newline, has one after its heading and 159 between the 160 names: 161
  // in all. The other 40 labels are cut.
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 161);
}

// What a step that can't act says when it gives up, and when: the finding steps after just
// over 10 s, the others at once.
TEST(Driver, EachStepSaysWhatItMissed) {
  // A real file lets the drop and open-in-finder cases get past the check of this path, so they
  // fail for the reason they name.
  const std::string there = (std::filesystem::temp_directory_path() / "vask-wf-missed.svg").string();
  std::ofstream(there) << "<svg/>";
  const struct {
    std::string script, message;
    bool waits;
  } cases[] = {
      {"press Nope", "no control named \"Nope\" to press", true},
      {"focus Nope", "no control named \"Nope\" to focus", true},
      {"tap Nope", "no visible, enabled control named \"Nope\"", true},
      {"click-at 1,1", "the canvas isn't showing", true},
      {"right-click-at 1,1", "the canvas isn't showing", true},
      {"hover-at 1,1", "the canvas isn't showing", true},
      {"drag 1,1 2,2", "the canvas isn't showing", true},
      {"drag-control Nope by 5,5", "no control called \"Nope\" to drag", true},
      {"wait Save\nwait-gone Save", "\"Save\" was still there after 10 s", true},
      {"open-in-finder", "open-in-finder needs files that exist: []", false},
      {"open-in-finder " + there, "the Apple Event wasn't sent: this platform takes no opened documents", false},
      {"drop " + there + " /nonexistent/b.svg /nonexistent/c.svg", "/nonexistent/b.svg doesn't exist", false},
      {"own unreadable", "it became a step that doesn't read: line 1: unknown step bogus", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    Rig r(c.script);
    Demo demo;
    r.ui = std::ref(demo);
    // Answers any application step with a line the parser doesn't know; the last case needs it.
    r.app.own = [](const std::any&, double, uint32_t) -> StepOutcome { return outcome::Expand{{"bogus x"}}; };
    const double start = r.clock;
    r.until_done(15);
    ASSERT_EQ(r.run->outcome(), Outcome::Failed);
    // The message stands in the last entry but one, as the list of controls comes after it.
    // Counting from the end also works when an earlier line has passed.
    EXPECT_THAT(r.run->report()[r.run->report().size() - 2], ::testing::EndsWith("\n      " + c.message));
    const double took = r.clock - start;
    if (c.waits) {
      EXPECT_GT(took, 10.0);
      // Wider than half a second, since one case has to pass a first line before its ten seconds
      // begin.
      EXPECT_LT(took, 11.0);
    } else {
      EXPECT_LT(took, 0.5);
    }
  }
  std::filesystem::remove(there);
}

TEST(Driver, WaitUsesItsOwnSeconds) {
  // The general limit of this step is 40 s, so the wait's own message is the one reported.
  Rig r("wait Later 30");
  const double start = r.clock;
  r.until_done();
  EXPECT_GT(r.clock - start, 30.0);
  EXPECT_LT(r.clock - start, 30.5);
  EXPECT_EQ(r.run->report()[0], "FAIL    1  wait Later 30\n      \"Later\" never appeared");
}

TEST(Driver, StepsStartOnTheThirdFrameAndTheFifthAfterAScreenshot) {
  Rig r("type a\ntype b\nscreenshot " + (std::filesystem::temp_directory_path() / "vask-wf-shot.png").string() +
        "\ntype c");
  r.until_done();
  ASSERT_EQ(r.run->outcome(), Outcome::Passed);
  std::vector<size_t> at;
  for (size_t i = 0; i < r.sent.size(); ++i)
    if (count_of<ev::Text>(r.sent[i])) at.push_back(i);
  ASSERT_EQ(at.size(), 3u);
  // A step that passes is followed by two settling frames, so the next text comes three frames
  // later.
  EXPECT_EQ(at[1] - at[0], 3u);
  // The screenshot is asked for and written on the third frame after "type b"; "type c"
  // comes on the fifth after that.
  EXPECT_EQ(at[2] - at[1], 3u + 5u);
  std::ifstream png(std::filesystem::temp_directory_path() / "vask-wf-shot.png", std::ios::binary);
  char sig[4] = {};
  png.read(sig, 4);
  // A PNG file starts with a byte that isn't a letter, then these three.
  EXPECT_EQ(std::string(sig + 1, 3), "PNG");
  std::filesystem::remove(std::filesystem::temp_directory_path() / "vask-wf-shot.png");
}

TEST(Driver, AScreenshotIsWrittenInTheFormatItsExtensionNames) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vask-wf-shot-formats";
  std::filesystem::create_directories(dir);
  const struct {
    const char* name;
    std::string magic;  // the file's first bytes, or empty when the step fails
    size_t at = 0;      // where they stand
  } cases[] = {
      {"a.png", "\x89PNG"},
      {"b.PNG", "\x89PNG"},
      {"c.jpg", "\xFF\xD8\xFF"},
      {"d.JPEG", "\xFF\xD8\xFF"},
      {"e.webp", "WEBP", 8},
      {"f.tif", "II*"},
      {"g.tiff", "II*"},
      {"h.bmp", ""},
      {"i", ""},
      {"j.png.txt", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path path = dir / c.name;
    Rig r("screenshot " + path.string());
    r.until_done();
    // An empty mark means the step must fail: bmp isn't a known format, "i" has no extension, and
    // j.png.txt is judged by its last one.
    if (c.magic.empty()) {
      ASSERT_EQ(r.run->outcome(), Outcome::Failed);
      EXPECT_THAT(r.run->report()[0], ::testing::HasSubstr(path.string() + " can't be written: "));
      // A refused format must not leave an empty file behind.
      EXPECT_FALSE(std::filesystem::exists(path));
      continue;
    }
    ASSERT_EQ(r.run->outcome(), Outcome::Passed);
    std::ifstream in(path, std::ios::binary);
    // Room for the skipped bytes and the mark. For WebP that is 8 + 4 = 12, as its letters follow
    // RIFF and a size.
    std::string head(c.at + c.magic.size(), '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    EXPECT_EQ(head.substr(c.at), c.magic);
  }
  std::filesystem::remove_all(dir);
}

TEST(Driver, AScreenshotThatCantBeWrittenFails) {
  Rig r("screenshot /nonexistent-folder/a.png");
  r.until_done();
  ASSERT_EQ(r.run->outcome(), Outcome::Failed);
  EXPECT_THAT(r.run->report()[0], ::testing::EndsWith("/nonexistent-folder/a.png can't be written"));
  // A NUL ends the name the system is given: the picture would land in another file.
  const std::filesystem::path cut = std::filesystem::temp_directory_path() / "vask-wf-nul";
  // The length has to be given: built from the literal alone, the string would end at the NUL and
  // be empty.
  const std::string nul_path = cut.string() + std::string("\0.png", 5);
  Rig nul("screenshot " + nul_path);
  nul.until_done();
  EXPECT_THAT(nul.run->report()[0], ::testing::EndsWith(nul_path + " can't be written"));
  EXPECT_FALSE(std::filesystem::exists(cut));
  std::filesystem::remove(cut);
  Rig none("screenshot a.png");
  // The platform now answers with an error, which the step must pass on as its message.
  none.platform.shots = false;
  none.until_done();
  EXPECT_THAT(none.run->report()[0], ::testing::EndsWith("\n      no window"));
}

TEST(Driver, RunCallsAsAnAgentAndReportsTheReply) {
  Rig r("run view.zoom\nrun count\nrun cut.start");
  std::vector<Caller> callers;
  // Gives the three kinds of reply: a number, a refusal and an empty table.
  r.app.run = [&](std::string_view id, const vask_base::Node&, Caller c) -> std::variant<vask_base::Node, std::string> {
    callers.push_back(c);
    if (id == "count") return vask_base::Node::integer(3);
    if (id == "cut.start") return std::string("cut.start works a machine: a person must confirm it");
    return vask_base::Node::table();
  };
  r.until_done();
  EXPECT_THAT(callers, ::testing::Each(kAgent));
  // The empty table leaves no note, whereas the number below is shown in brackets.
  EXPECT_THAT(r.run->report()[0], ::testing::StartsWith("ok      1  run view.zoom  ["));
  EXPECT_THAT(r.run->report()[1], ::testing::StartsWith("ok      2  run count  (3)  ["));
  // The driver puts the command's id before the refusal, which names the command itself, so the id
  // appears twice.
  EXPECT_EQ(r.run->report()[2], "FAIL    3  run cut.start\n      cut.start: cut.start works a machine: a person must confirm it");
}

TEST(Driver, OwnStepsWaitExpandAndEnd) {
  Rig r("own wait\nown expand\nown end\ntype never");
  r.app.own = [](const std::any& s, double, uint32_t frames) -> StepOutcome {
    const auto& what = std::any_cast<const std::string&>(s);
    // `frames` counts earlier waits: the calls with 0, 1 and 2 wait, and the one with 3 is done.
    if (what == "wait") return frames < 3 ? StepOutcome(outcome::Wait{}) : outcome::Done{"waited"};
    // The second new line is an application step again, so it comes back to this function as
    // "done".
    if (what == "expand") return outcome::Expand{{"type x", "own done"}};
    if (what == "done") return outcome::Done{};
    return outcome::End{""};
  };
  r.until_done();
  ASSERT_EQ(r.run->outcome(), Outcome::Passed);
  const auto& rep = r.run->report();
  // Four lines passed, plus the empty entry; "type never" was dropped by the end step.
  ASSERT_EQ(rep.size(), 5u);
  EXPECT_THAT(rep[0], ::testing::StartsWith("ok      1  own wait  (waited)  ["));
  // Both lines that came from the expansion carry its number, 2, and its text before the arrow.
  EXPECT_THAT(rep[1], ::testing::StartsWith("ok      2  own expand  \u25B8 type x  ["));
  EXPECT_THAT(rep[2], ::testing::StartsWith("ok      2  own expand  \u25B8 own done  ["));
  EXPECT_THAT(rep[3], ::testing::StartsWith("ok      3  own end  (the script ends here; 1 steps left unplayed)  ["));
}

TEST(Driver, ExpandingForeverFails) {
  Rig r("own again");
  // The line turns into itself, so no step ever passes and the count of expansions isn't cleared.
  r.app.own = [](const std::any&, double, uint32_t) -> StepOutcome { return outcome::Expand{{"own again"}}; };
  r.until_done();
  ASSERT_EQ(r.run->outcome(), Outcome::Failed);
  EXPECT_THAT(r.run->report()[0], ::testing::EndsWith("\n      the step keeps turning into other steps"));
}

TEST(Driver, QuittingEarly) {
  Rig r("wait Never");
  r.frame();
  r.run->on_exit();
  EXPECT_EQ(r.run->outcome(), Outcome::Failed);
  EXPECT_EQ(r.run->report().back(), "FAIL    1  wait Never\n      the app quit before the script expected it to");
  // The quit comes during the line after expect-exit, which still counts as expected.
  Rig ok("expect-exit\nwait Never");
  ok.until_done(1);
  ok.run->on_exit();
  EXPECT_EQ(ok.run->outcome(), Outcome::Passed);
  EXPECT_EQ(ok.run->report().back(), "ok         the app quit, as expected");
}

// An application step that ends the script with a note keeps it before the count of lines
// left; quitting after the last step passed but before the run said PASSED names no line;
// quitting after a failure leaves the failure's report as it was.
TEST(Driver, EndingTheScriptAndQuittingAtItsEdges) {
  {
    Rig r("own end\ntype a\ntype b");
    r.app.own = [](const std::any&, double, uint32_t) -> StepOutcome { return outcome::End{"enough"}; };
    r.until_done();
    ASSERT_EQ(r.run->outcome(), Outcome::Passed);
    ASSERT_EQ(r.run->report().size(), 2u);
    EXPECT_THAT(r.run->report()[0], ::testing::StartsWith("ok      1  own end  (enough; 2 steps left unplayed)  ["));
  }
  {
    Rig r("type a");
    // One frame types the text and passes the step. The settling frames are still to come, so the
    // run isn't finished.
    r.frame();
    ASSERT_FALSE(r.run->finished());
    r.run->on_exit();
    EXPECT_EQ(r.run->outcome(), Outcome::Failed);
    EXPECT_EQ(r.run->report().back(), "FAIL    0  end\n      the app quit before the script expected it to");
    EXPECT_THAT(r.report_text(), ::testing::StartsWith("Tavelon workflow test.workflow\nFAILED at line 0 after "));
  }
  {
    // Here the quit is expected and the run has failed as well; the failure must win.
    Rig r("expect-exit\nrelease");
    r.until_done();
    ASSERT_EQ(r.run->outcome(), Outcome::Failed);
    const std::string before = r.report_text();
    const size_t lines = r.run->report().size();
    r.run->on_exit();
    EXPECT_EQ(r.run->outcome(), Outcome::Failed);
    EXPECT_EQ(r.run->report().size(), lines);
    // Compares the file too: a second report would at least change the time in its heading.
    EXPECT_EQ(r.report_text(), before);
  }
}

TEST(Driver, QuitWhenDoneEndsTheProcess) {
  Rig pass("type a");
  pass.run->quit_when_done = true;
  pass.until_done();
  EXPECT_EQ(pass.platform.exit_status, 0);
  Rig fail("click Nothing");
  fail.run->quit_when_done = true;
  fail.until_done();
  EXPECT_EQ(fail.platform.exit_status, 1);
  // The picture is taken before the process ends and is named after the whole report name,
  // extension included.
  EXPECT_TRUE(std::filesystem::exists(fail.report.string() + ".fail.png"));
}

// The pointer moves on the step's first frame with the modifiers held, and the step passes on
// the next, also when the canvas stopped showing meanwhile; the modifiers stay held after it.
TEST(Driver, HoverAtMovesThenPassesTheNextFrame) {
  for (const bool canvas_goes : {false, true}) {
    SCOPED_TRACE(canvas_goes);
    Rig r("hover-at 5,7 Shift\ntype a");
    r.app.origin = vask_toolkit::Vec2{100, 200};
    // The interface runs after the driver in each frame, so the canvas is there for the first
    // frame of the step and gone for the second.
    if (canvas_goes) r.ui = [&r](Ui&) { r.app.origin.reset(); };
    r.until_done(15);
    ASSERT_EQ(r.run->outcome(), Outcome::Passed) << r.report_text();
    ASSERT_GE(r.sent.size(), 2u);
    ASSERT_EQ(count_of<ev::PointerMoved>(r.sent[0]), 1u);
    // The sheet's origin is at (100, 200) on screen, so the point (5, 7) lands on (105, 207).
    EXPECT_EQ(std::get<ev::PointerMoved>(r.sent[0][0]).pos, (vask_toolkit::Vec2{105, 207}));
    EXPECT_THAT(r.run->report()[0], ::testing::StartsWith("ok      1  hover-at 5,7 Shift  [0.10 s]"));
    const auto typed = first_frame_with<ev::Text>(r);
    ASSERT_TRUE(typed);
    EXPECT_TRUE(r.modifiers[0].shift);
    EXPECT_TRUE(r.modifiers[*typed].shift);
  }
}

TEST(Driver, ADoubleClickTakesThreeFramesAndACheck) {
  Rig r("double-click Save\nclick Save");
  Demo demo;
  r.ui = std::ref(demo);
  r.until_done();
  ASSERT_EQ(r.run->outcome(), Outcome::Passed);
  auto first = *first_frame_with<ev::PointerButton>(r);
  // The first press has a frame to itself. The next frame carries its release and the second press
  // together, and the third the last release.
  EXPECT_EQ(presses(r.sent[first]), 1u);
  EXPECT_EQ(presses(r.sent[first + 1]), 1u);
  EXPECT_EQ(presses(r.sent[first + 1], false), 1u);
  EXPECT_EQ(presses(r.sent[first + 2], false), 1u);
  EXPECT_EQ(r.sent[first + 3].size(), 0u);  // the check
  // The next press waits until 400 ms have passed since the last release.
  size_t next = first + 3;
  while (presses(r.sent[next]) == 0) ++next;
  // The small allowance is for rounding, as four frames of 0.1 s may not add up to exactly 0.4.
  EXPECT_GE((next - (first + 2)) * r.dt, 0.4 - 1e-9);
  // Two clicks from the double click and one from the second line.
  EXPECT_EQ(demo.saves, 3);
}

TEST(Driver, ACoveredControlFailsNamingItsCover) {
  Rig r("click Under");
  r.ui = [](Ui& ui) {
    const auto rect = vask_toolkit::Rect({10, 10}, {110, 40});
    // Both layers have the same rectangle, so wherever the pointer goes on the lower button, the
    // foreground one is over it.
    ui.ctx().show_layer({vask_toolkit::Order::Middle, vask_toolkit::Id::from("below")}, rect,
                        [](Ui& u) { vask_toolkit::button(u, "Under"); });
    ui.ctx().show_layer({vask_toolkit::Order::Foreground, vask_toolkit::Id::from("above")}, rect,
                        [](Ui& u) { vask_toolkit::button(u, "Cover"); });
  };
  const double start = r.clock;
  r.until_done();
  ASSERT_EQ(r.run->outcome(), Outcome::Failed);
  EXPECT_GT(r.clock - start, 10.0);
  // The cover's description holds quotes and is itself quoted in the list, hence the backslashes
  // in the expected text.
  EXPECT_THAT(r.run->report()[0], ::testing::HasSubstr("[\"Button \\\"Cover\\\"\"] stayed over \"Under\" at ["));
}

TEST(Driver, KeysAndTheClipboard) {
  Rig r("key Cmd+V\nkey Cmd+C\nkey Shift+Tab");
  r.until_done();
  ASSERT_EQ(r.run->outcome(), Outcome::Passed);
  std::vector<std::vector<Event>> busy;
  for (auto& f : r.sent)
    if (!f.empty()) busy.push_back(f);
  // One frame for Cmd+V with nothing to paste, and two each for Cmd+C and Shift+Tab: 1 + 2 + 2 =
  // 5.
  ASSERT_EQ(busy.size(), 5u);
  // Cmd+V with an empty clipboard: no paste and no press, only the release.
  auto* rel = std::get_if<ev::Key>(&busy[0][0]);
  ASSERT_TRUE(rel);
  EXPECT_FALSE(rel->pressed);
  EXPECT_EQ(rel->key, vask_toolkit::Key::V);
  EXPECT_TRUE(std::holds_alternative<ev::Copy>(busy[1][0]));
  EXPECT_TRUE(std::get<ev::Key>(busy[3][0]).pressed);
  // Shift must be in the key event itself, or the program would see a plain Tab.
  EXPECT_TRUE(std::get<ev::Key>(busy[3][0]).modifiers.shift);

  Rig paste("key Cmd+V");
  paste.platform.clipboard = "a\r\nb";
  paste.until_done();
  auto f = *first_frame_with<ev::Paste>(paste);
  // The clipboard's line end of two characters arrives as one newline.
  EXPECT_EQ(std::get<ev::Paste>(paste.sent[f][0]).text, "a\nb");
  // Command is held in the frame that brings the paste, as it would be with a real keyboard.
  EXPECT_TRUE(paste.modifiers[f].command);
}

TEST(Driver, DragsMoveInEightAndTenSteps) {
  Rig r("drag 10,10 50,30\ndrag-control Knob by 20,0\ndrag-control Knob to-angle 90");
  // With the origin at zero, points on the sheet and points on the screen are the same numbers.
  r.app.origin = vask_toolkit::Vec2{0, 0};
  r.ui = [](Ui& ui) {
    ui.ctx().show_layer({vask_toolkit::Order::Middle, vask_toolkit::Id::from("sheet")},
                        vask_toolkit::Rect({0, 0}, {400, 300}), [](Ui& u) {
                          auto resp = u.interact(vask_toolkit::Rect({0, 0}, {400, 200}), vask_toolkit::Id::from("canvas"),
                                                 vask_toolkit::Sense::click_and_drag());
                          resp.widget_info(vask_toolkit::WidgetInfo::labeled(vask_toolkit::Role::Canvas, true, "Gang sheet"));
                          auto knob = u.interact(vask_toolkit::Rect({200, 220}, {220, 240}), vask_toolkit::Id::from("knob"),
                                                 vask_toolkit::Sense::click_and_drag());
                          knob.widget_info(vask_toolkit::WidgetInfo::labeled(vask_toolkit::Role::Slider, true, "Knob"));
                          // The angle drag takes its pivot from this second control, halfway
                          // between it and the knob.
                          auto far = u.interact(vask_toolkit::Rect({250, 220}, {270, 240}), vask_toolkit::Id::from("far"),
                                                vask_toolkit::Sense::hover());
                          far.widget_info(vask_toolkit::WidgetInfo::labeled(vask_toolkit::Role::Image, true, "Knob, far end"));
                        });
  };
  r.until_done();
  ASSERT_EQ(r.run->outcome(), Outcome::Passed) << r.run->report()[0];
  // Moves between each press and its release.
  std::vector<std::vector<vask_toolkit::Vec2>> drags;
  bool down = false;
  for (auto& f : r.sent)
    for (auto& e : f) {
      if (auto* b = std::get_if<ev::PointerButton>(&e)) {
        down = b->pressed;
        // Each press starts a new list, so the moves that bring the pointer to the start aren't
        // counted.
        if (down) drags.emplace_back();
      } else if (auto* m = std::get_if<ev::PointerMoved>(&e); m && down) {
        drags.back().push_back(m->pos);
      }
    }
  ASSERT_EQ(drags.size(), 3u);
  // Eight moves for a drag on the sheet; those on a control, below, take ten.
  ASSERT_EQ(drags[0].size(), 8u);
  EXPECT_EQ(drags[0].back(), (vask_toolkit::Vec2{50, 30}));
  // The fourth of eight moves is halfway: 10 + 40 / 2 = 30 across and 10 + 20 / 2 = 20 down.
  EXPECT_EQ(drags[0][3], (vask_toolkit::Vec2{30, 20}));
  ASSERT_EQ(drags[1].size(), 10u);
  // The knob's centre is (210, 230), and `by 20,0` ends 20 to the right of it.
  EXPECT_EQ(drags[1].back(), (vask_toolkit::Vec2{230, 230}));
  // Knob centre (210, 230), far end (260, 230): pivot (235, 230), radius 25; a quarter turn
  // clockwise on screen (y down) ends below the pivot.
  ASSERT_EQ(drags[2].size(), 10u);
  // A tolerance, because the turn is worked out in floating point.
  EXPECT_NEAR(drags[2].back().x, 235, 1e-3);
  EXPECT_NEAR(drags[2].back().y, 255, 1e-3);
}

TEST(Driver, SetFillsTheFieldAfterALabel) {
  // The field has no name of its own: both lines reach it through the label in front of it.
  Rig r("set Name Grace\nexpect value Name Grace");
  Demo demo;
  r.ui = std::ref(demo);
  r.until_done();
  ASSERT_EQ(r.run->outcome(), Outcome::Passed) << r.run->report()[1];
  EXPECT_EQ(demo.name, "Grace");
}

TEST(Driver, ExpectRetriesForThreeSeconds) {
  Rig r("expect saved");
  const double start = r.clock;
  r.until_done();
  // The check is repeated until more than 3 s have passed, and then its own message becomes the
  // failure's.
  EXPECT_GT(r.clock - start, 3.0);
  EXPECT_LT(r.clock - start, 3.5);
  EXPECT_EQ(r.run->report()[0], "FAIL    1  expect saved\n      this app doesn't say whether its work is saved");
}

TEST(Driver, MenuPicksAndTicks) {
  Rig r("menu Rulers\nexpect checked Rulers\nmenu Nowhere");
  r.platform.menu["Rulers"] = {true, true};
  r.until_done();
  EXPECT_EQ(r.platform.picked, std::vector<std::string>{"Rulers"});
  // Two passed lines and the two entries of a failure.
  ASSERT_EQ(r.run->report().size(), 4u);
  EXPECT_EQ(r.run->report()[2], "FAIL    3  menu Nowhere\n      the menu bar has no \"Nowhere\"");
}

TEST(Driver, ReleaseAndDrop) {
  Rig r("release");
  r.until_done();
  EXPECT_THAT(r.run->report()[0], ::testing::EndsWith("nothing is held down to release"));
  Rig d("drop /nonexistent/a.svg");
  d.until_done();
  EXPECT_THAT(d.run->report()[0], ::testing::EndsWith("/nonexistent/a.svg doesn't exist"));
  Dropped missing{"/nonexistent/a.svg"};
  // A missing file has to throw: empty bytes would look like an empty file.
  EXPECT_THROW(missing.bytes(), vask_base::Error);
}

// No file has a NUL in its name: the system would be handed the text before it, a file that
// does exist.
TEST(Driver, APathWithANulDoesNotExist) {
  const std::filesystem::path there = std::filesystem::temp_directory_path() / "vask-driver-nul-probe.svg";
  std::ofstream(there) << "<svg/>";
  // The length keeps the NUL and the x after it. What stands before the NUL is the name of the
  // file just written.
  const std::string nul_path = there.string() + std::string("\0x", 2);
  struct Case {
    std::string script, ends;
  };
  const std::vector<Case> cases = {
      {"drop " + nul_path, nul_path + " doesn't exist"},
      {"open-in-finder " + nul_path, "open-in-finder needs files that exist: [" + vask_base::quoted(nul_path) + "]"},
  };
  for (const Case& c : cases) {
    Rig r(c.script);
    r.until_done();
    EXPECT_EQ(r.run->outcome(), Outcome::Failed) << c.script;
    ASSERT_FALSE(r.run->report().empty());
    EXPECT_THAT(r.run->report()[0], ::testing::EndsWith(c.ends)) << c.script;
  }
  std::filesystem::remove(there);
}

TEST(Driver, HoldLetsTheRealInputThroughAndRepaints) {
  Rig r("hold 1\ntype a", 0.25);
  r.real = {ev::Text{"user"}};
  r.frame();
  // The person's text passes because a hold is the current line; during other steps it would be
  // removed.
  EXPECT_EQ(r.sent[0].size(), 1u);
  EXPECT_TRUE(r.run->holding());
  r.until_done();
  // The thread must be gone once the hold has passed, even though another line followed it.
  EXPECT_FALSE(r.run->holding());
  EXPECT_EQ(r.run->outcome(), Outcome::Passed);
}

// A run that failed during a hold keeps the window closed to the user, as any finished run.
TEST(Driver, ARunThatFailedDuringAHoldKeepsTheRealInputOut) {
  Rig r("hold 5", 0.25);
  r.frame();
  // Stands in for a dialog that found no answer. drive clears the flag as it reads it, so it
  // doesn't reach later tests.
  unanswered() = true;
  r.frame();
  ASSERT_EQ(r.run->outcome(), Outcome::Failed);
  EXPECT_FALSE(r.run->holding());
  r.real = {ev::Text{"user"}};
  r.frame();
  // fail doesn't move position_, so the hold is still the current line. Only the finished run
  // makes the filter work again.
  EXPECT_EQ(count_of<ev::Text>(r.sent.back()), 0u);
}

// The names of this process's threads, as the system lists them.
std::vector<std::string> thread_names() {
  std::vector<std::string> out;
  // Linux keeps one folder here for each thread, with the thread's name in `comm`.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    // A thread may end while the list is read; its name then can't be read and is left out.
    if (std::getline(comm, name)) out.push_back(name);
  }
  return out;
}

TEST(Driver, TheHoldThreadIsNamedAsFarAsTheSystemAllows) {
  Rig r("hold 1", 0.25);
  r.frame();
  ASSERT_TRUE(r.run->holding());
  // The first 15 bytes: "vask-workflow" has 13, then come the space and the h of "hold".
  EXPECT_THAT(thread_names(), ::testing::Contains(std::string("vask-workflow h")));
  r.until_done();
}

}  // namespace
}  // namespace vask_workflow::driver

namespace vask_workflow::driver {
namespace {

// A form of value controls, each named as scripts find it.
struct Form {
  // An index into the list given to the combo: 0 is A4 and 1 is Letter.
  size_t paper = 0;
  double strength = 20;
  bool mirror = false;
  std::string job = "Untitled";
  bool box = true;     // the slider shows its value box
  bool parser = true;  // and reads typed text with a parser of its own
  void operator()(Ui& ui) {
    vask_toolkit::label(ui, "Paper");
    vask_toolkit::combo(ui, vask_toolkit::Id::from("paper"), "Paper", paper, {"A4", "Letter", "Legal"});
    vask_toolkit::label(ui, "Strength");
    vask_toolkit::Slider slider(strength, 0, 100);
    slider.step(1).show_value(box).a11y_label("Strength");
    if (parser)
      slider.custom_parser([](std::string_view t) -> std::optional<double> {
        // std::stod throws for text without a number and for one out of range. Both become an
        // empty result, so no exception goes through the slider.
        try {
          return std::stod(std::string(t));
        } catch (...) {
          return std::nullopt;
        }
      });
    slider.show(ui);
    {
      // A check box made by hand: a click area, with the role, name and state a script reads told
      // separately.
      vask_toolkit::Response c = ui.allocate_response({20, 20}, vask_toolkit::Sense::click_only());
      // The value flips before the state is filled in, so the frame of the click already tells the
      // new one.
      if (c.clicked()) mirror = !mirror;
      vask_toolkit::WidgetInfo info = vask_toolkit::WidgetInfo::labeled(vask_toolkit::Role::CheckBox, true, "Mirror");
      info.toggled = mirror ? vask_toolkit::Toggled::True : vask_toolkit::Toggled::False;
      c.widget_info(info);
    }
    vask_toolkit::label(ui, "Job name");
    vask_toolkit::text_edit_singleline(ui, job, "", vask_toolkit::Id::from("job"), "Job name");
  }
};

TEST(DriverValues, AClickOnADropDownLeavesItsListOpen) {
  // The second line can work only if the first left the list open, as the choices are found in it.
  Rig r("click Paper\nclick Letter\nexpect value Paper Letter");
  Form form;
  r.ui = std::ref(form);
  r.until_done();
  ASSERT_EQ(r.run->outcome(), Outcome::Passed) << r.report_text();
  EXPECT_EQ(form.paper, 1u);
  // No click may be reported as repeated: a second one on the drop-down could close the list
  // again.
  EXPECT_EQ(r.report_text().find("clicked again"), std::string::npos) << r.report_text();
}

TEST(DriverValues, SetEndsWithTheValueInTheControl) {
  const struct {
    std::string_view script;
    bool box, parser;
    double strength;
    std::string_view job;
  } cases[] = {
      {"set Strength 40\nexpect value Strength 40", true, true, 40, "Untitled"},
      {"set Strength 40\nexpect value Strength 40", false, true, 40, "Untitled"},
      {"set Strength 40\nexpect value Strength 40", false, false, 40, "Untitled"},
      {"set \"Job name\" \"\U0001F44D\U0001F3FD Caf\u00e9 \u6F22\u5B57\"", true, true, 20,
       "\U0001F44D\U0001F3FD Caf\u00e9 \u6F22\u5B57"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    Rig r(c.script);
    Form form;
    form.box = c.box;
    form.parser = c.parser;
    r.ui = std::ref(form);
    r.until_done();
    ASSERT_EQ(r.run->outcome(), Outcome::Passed) << r.report_text();
    // The value not meant by the case is compared too: a slider case must leave the job name
    // alone, and the text case must leave the slider at 20.
    EXPECT_EQ(form.strength, c.strength);
    EXPECT_EQ(form.job, c.job);
  }
}

// Text in every script goes into a field whole, typed or set.
TEST(DriverValues, TypeAndSetKeepEveryCodePoint) {
  // The samples cover a single emoji, one with a skin tone, three held together by joiners, a
  // letter with a separate accent, Chinese characters, Hebrew and Arabic, which run right to left,
  // and Devanagari with its marks.
  const std::string_view texts[] = {
      "\U0001F600", "\U0001F44D\U0001F3FD", "\U0001F469\u200D\U0001F469\u200D\U0001F467", "e\u0301",
      "\u6F22\u5B57", "\u05E9\u05DC\u05D5\u05DD", "\u0645\u0631\u062D\u0628\u0627",
      "\u0928\u092E\u0938\u094D\u0924\u0947",
  };
  for (const std::string_view text : texts) {
    SCOPED_TRACE(text);
    for (const bool typed : {true, false}) {
      // The typed variant needs the field clicked first and the caret moved to the end; `set` does
      // its own clicking.
      const std::string script = typed ? "click \"Job name\"\nkey End\ntype \"" + std::string(text) + "\""
                                       : "set \"Job name\" \"" + std::string(text) + "\"";
      Rig r(script);
      Form form;
      r.ui = std::ref(form);
      r.until_done();
      ASSERT_EQ(r.run->outcome(), Outcome::Passed) << r.report_text();
      // Typing adds to the text that was there, while `set` replaces it.
      EXPECT_EQ(form.job, typed ? "Untitled" + std::string(text) : std::string(text));
    }
  }
}

// A field role that takes the keyboard on a click without editing text (the sheet's canvas):
// `set` waits for an editor and fails, and never sends the canvas Cmd+A (its select all) or
// the value's text.
TEST(DriverValues, SetWaitsForATextEditorNotJustTheKeyboard) {
  Rig r("set Sheet 5");
  std::vector<Event> reached;
  r.ui = [&](Ui& ui) {
    // The label makes `set Sheet` look at the control after it, which is the canvas.
    vask_toolkit::label(ui, "Sheet");
    const vask_toolkit::Response c = ui.allocate_response({200, 120}, vask_toolkit::Sense::click_and_drag());
    c.widget_info(vask_toolkit::WidgetInfo::labeled(vask_toolkit::Role::Canvas, true, "Gang sheet"));
    // Gathers keys and text that arrive while the canvas has the keyboard. The click may give it
    // focus, so an empty list shows that nothing was sent after it.
    if (c.has_focus)
      for (const Event& e : ui.ctx().input().events())
        if (std::holds_alternative<ev::Key>(e) || std::holds_alternative<ev::Text>(e)) reached.push_back(e);
  };
  r.until_done();
  ASSERT_EQ(r.run->outcome(), Outcome::Failed);
  EXPECT_NE(r.report_text().find("clicking the \"Sheet\" field didn't start editing it"), std::string::npos)
      << r.report_text();
  EXPECT_EQ(reached.size(), 0u);
}

TEST(DriverValues, ASetThatDoesntTakeFailsNamingWhatTheControlHolds) {
  Rig r("set Strength 400");
  Form form;
  r.ui = std::ref(form);
  r.until_done();
  ASSERT_EQ(r.run->outcome(), Outcome::Failed);
  // The slider's range ends at 100, so 400 is cut to that. The step reads the control afterwards
  // and reports what it really holds.
  EXPECT_NE(r.report_text().find("the field after \"Strength\" holds \"100\", not \"400\""), std::string::npos)
      << r.report_text();
}

TEST(DriverValues, ExpectValueReadsEachControlByItsName) {
  const struct {
    std::string_view check;
    bool passes;
  } cases[] = {
      {"expect value Paper A4", true},
      {"expect value Paper Untitled", false},  // never the text field below it
      {"expect value Strength 20", true},
      {"expect value Mirror off", true},
      {"expect value Mirror on", false},
      {"expect value \"Job name\" Untitled", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.check);
    Rig r(c.check);
    Form form;
    r.ui = std::ref(form);
    r.until_done();
    // A wrong value is checked again for 3 s before it fails, so a case marked false also shows
    // that the value didn't come right in that time.
    EXPECT_EQ(r.run->outcome(), c.passes ? Outcome::Passed : Outcome::Failed) << r.report_text();
  }
}

}  // namespace
}  // namespace vask_workflow::driver
