/*
 * Runs the application's own workflow steps one text line at a time against a started app, and
 * checks the outcome, the exact message, the lines printed and the app state left behind. A line
 * is parsed, must come out as an application step, and goes to App::own_step with a frame number
 * chosen by the test. The outcome is done, wait, fail, end, or a list of framework lines to run
 * instead. Tests often set the app's fields by hand before a step, so within a test the order of
 * statements matters: each run sees what earlier ones left.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include <fmt/format.h>

#include "core/cutter/config/config.hpp"
#include "gui/testing/app_start.hpp"
#include "gui/updater/updater.hpp"
#include "vask/update/fetch.hpp"
#include "vask/update/internal/test_support.hpp"
#include "gui/workflow/steps.hpp"
#include "vask/base/file.hpp"
#include "vask/workflow/script.hpp"
#include "vask/workflow/testing/rig.hpp"

namespace corvel_gui::app {
namespace {

namespace out = vask_workflow::outcome;
using vask_workflow::StepOutcome;

// Two artworks of 100 × 50 mm, placed once each, the second turned a quarter.
corvel_core::layout::Layout two_pieces() {
  corvel_core::layout::Layout l = default_sheet();
  for (const char* id : {"logo", "badge"}) {
    corvel_core::layout::JobItem item;
    item.id = id;
    item.source = std::string(id) + ".png";
    item.width_mm = 100;
    item.height_mm = 50;
    l.items.push_back(item);
  }
  // A placement is given as item index, x, y and rotation. The first piece covers (10, 10) to
  // (110, 60). The turned one covers (200, 10) to (250, 110), since its 100 mm width now runs
  // along the sheet. The drag coordinates and the fitted sheet length expected further down follow
  // from these corners.
  l.placements = {{0, 10, 10, {}}, {1, 200, 10, corvel_core::layout::Rotation::quarters(1)}};
  return l;
}

// GoogleTest builds a new fixture for each test, so app state and captured output carry over
// between steps of one test but not from one test to the next.
class Steps : public AppStart {
 protected:
  void SetUp() override {
    AppStart::SetUp();
    ship();
    app_ = start({});
    // Without this reset the setup dialog could be open from the start, while the tests expect
    // "expect-setup closed" to pass on a new app. The sheet is then replaced and nesting switched
    // off, as the tests count on both pieces staying at the coordinates given in two_pieces().
    app_->setup.reset();
    app_->layout = two_pieces();
    app_->auto_nest = false;
  }
  // One line read as the application's step and run on frame `frames`; stdout kept.
  StepOutcome run(std::string_view line, uint32_t frames = 0) {
    // The parser returns a variant, and only its std::any alternative is a step of the
    // application. Any other result is recorded as a test failure and answered with an empty Fail,
    // so the calling test goes on. In that case printed_ still holds the output of the run before.
    auto read = workflow::parse(vask_workflow::script::words(line));
    auto* step = std::get_if<std::any>(&read);
    if (!step) {
      ADD_FAILURE() << line << " isn't an application step";
      return out::Fail{};
    }
    ::testing::internal::CaptureStdout();
    // The frame number is handed in as it is: no frames pass and nothing is drawn between calls. A
    // test reaches the later stages of a step by naming a higher frame, as in run("send-cut", 2).
    StepOutcome o = app_->own_step(*step, 0, frames);
    printed_ = ::testing::internal::GetCapturedStdout();
    return o;
  }
  // Runs the step and returns its failure message. A step that ends in another way is itself
  // recorded as a test failure and gives an empty string, so a comparison with the wanted text
  // fails as well.
  std::string failed(std::string_view line, uint32_t frames = 0) {
    StepOutcome o = run(line, frames);
    if (auto* f = std::get_if<out::Fail>(&o)) return f->message;
    ADD_FAILURE() << line << " didn't fail";
    return {};
  }
  // The lines are only returned, not carried out: a test that expects a click sees its text, while
  // the button is not pressed and whatever the click would change has to be set by hand.
  std::vector<std::string> expanded(std::string_view line) {
    StepOutcome o = run(line);
    if (auto* e = std::get_if<out::Expand>(&o)) return e->lines;
    ADD_FAILURE() << line << " didn't expand";
    return {};
  }
  // Unlike failed() and expanded(), this records nothing when the outcome is another one, so the
  // caller has to wrap it in an EXPECT or ASSERT.
  bool done(std::string_view line, uint32_t frames = 0) {
    return std::holds_alternative<out::Done>(run(line, frames));
  }
  // The frames a step waits before it passes.
  uint32_t waits(std::string_view line) {
    // Calls the step with frames 0, 1, 2 and so on until it is done, and returns that frame. A
    // step that fails, expands or ends gives 1000, as does one still waiting after frame 99, so a
    // wrong outcome can't pass for a real frame count.
    for (uint32_t f = 0; f < 100; ++f) {
      StepOutcome o = run(line, f);
      if (std::holds_alternative<out::Done>(o)) return f;
      if (!std::holds_alternative<out::Wait>(o)) return 1000;
    }
    return 1000;
  }
  std::unique_ptr<App> app_;
  // Holds the output of the last step run, not a running log, so it has to be checked before the
  // next step is run.
  std::string printed_;
};

TEST_F(Steps, FailuresReadAsTheyShould) {
  // The messages are compared in full because they are what someone reading a failed run has to go
  // by. The values in brackets describe the app as SetUp left it: two pieces of two items, an
  // empty job log, no wizard and no snapshots. All cases share one app, so a line added here must
  // not change the state that later ones report.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"drag-piece 2 1 1", "no placement 2"},
      {"resize-piece 9 1", "no placement 9"},
      {"expect-same b", "no snapshot b"},
      {"expect-differs b", "no snapshot b"},
      {"expect-moved b 0 0 0", "missing snapshot or placement"},
      {"expect-tab proof", "tab is layout"},
      {"expect-pieces 3", "wrong piece count (2 pieces)"},
      {"expect-items 1", "wrong item count (2 artwork items)"},
      {"expect-length 12", "wrong sheet length (sheet length 0.0 mm)"},
      {"expect-file /nowhere/x", "/nowhere/x does not exist"},
      {"expect-rip-running", "no RIP is running"},
      {"expect-hot on", "hot folders in the wrong state (hot folders off)"},
      {"expect-setup open", "setup dialog in the wrong state"},
      {"expect-status Nope", "status doesn't say \"Nope\" (status \"Ready. Add artwork to start a sheet.\")"},
      {"expect-jobs 1", "wrong job count (0 jobs in the log)"},
      {"expect-job DEMO ripped", "job in the wrong state (job DEMO is None)"},
      {"expect-cut DEMO cut", "the cut in the wrong state (job DEMO's cut is None)"},
      {"expect-update-dialog open", "updates dialog in the wrong state (updates dialog closed)"},
      {"expect-new-proof", "the proof did not re-render (0 proof renders since the mark)"},
      {"expect-step P2", "the wizard isn't at P2 (wizard at None)"},
      {"answer yes", "the wizard isn't open"},
      {"reopen 0", "no such job"},
      {"expect-cut-file", "nothing was written"},
      {"cut-job DEMO", "There's no job \"DEMO\" in the job log"},
  };
  for (const auto& [line, want] : cases) EXPECT_EQ(failed(line), want) << line;
  EXPECT_EQ(failed("copy /nowhere/a " + (dir() / "b").string()), "copy failed: No such file or directory (os error 2)");
  EXPECT_TRUE(done("expect-status"));  // no text: always there
  EXPECT_TRUE(done("expect-setup closed"));
  EXPECT_TRUE(done("expect-hot off"));
}

TEST_F(Steps, ExpansionsAreFrameworkLines) {
  // The words after click are joined into one quoted name, so a name with a space works with or
  // without quotes. The framework line ends in a 1 that the step's author doesn't write.
  EXPECT_EQ(expanded("click Say hi"), (std::vector<std::string>{"click \"Say hi\" 1"}));
  EXPECT_EQ(expanded("click \"Update available\""), (std::vector<std::string>{"click \"Update available\" 1"}));
  EXPECT_EQ(expanded("menu File \"Say x\""), (std::vector<std::string>{"menu \"File Say x\""}));
  // The key comes first in the step and the modifier second. The framework wants them the other
  // way round, and Down under its full name ArrowDown.
  EXPECT_EQ(expanded("key Down Cmd"), (std::vector<std::string>{"key Cmd+ArrowDown"}));
  EXPECT_EQ(expanded("shot cut"), (std::vector<std::string>{"screenshot \"cut\""}));
  // Centre of 100 × 50 at (10, 10); the turned one is 50 across and 100 along.
  EXPECT_EQ(expanded("drag-piece 0 30 12"), (std::vector<std::string>{"drag 60,35 90,47"}));
  // The centre is 200 + 50 / 2 = 225 across and 10 + 100 / 2 = 60 along. Had the rotation been
  // ignored, the drag would start at (250, 35). The move of -2.5 then gives 222.5.
  EXPECT_EQ(expanded("drag-piece 1 -2.5 0"), (std::vector<std::string>{"drag 225,60 222.5,60"}));
  // Resizing drags the corner with the largest x and y, here (10 + 100, 10 + 50), and only across:
  // x goes from 110 to 130 and y stays at 60. For the turned piece that corner is (250, 110).
  EXPECT_EQ(expanded("resize-piece 0 20"), (std::vector<std::string>{"drag 110,60 130,60"}));
  EXPECT_EQ(expanded("resize-piece 1 5"), (std::vector<std::string>{"drag 250,110 255,110"}));
  // Every expansion reads back as the framework's own step.
  for (std::string line : {"click \"Say hi\" 1", "menu \"File Say x\"", "key Cmd+ArrowDown", "screenshot \"cut\"",
                           "drag 225,60 222.5,60"}) {
    // The result holds either the parsed steps, at index 0, or an error text. A step of type Own
    // belongs to the application, so an expansion read as one would come back to the app instead
    // of reaching the framework.
    auto parsed = vask_workflow::script::parse(line, app_.get());
    ASSERT_EQ(parsed.index(), 0u) << line << ": " << std::get<std::string>(parsed);
    EXPECT_FALSE(std::holds_alternative<vask_workflow::script::step::Own>(std::get<0>(parsed)[0].step)) << line;
  }
}

TEST_F(Steps, SnapshotsComparedAndMoved) {
  ASSERT_TRUE(done("snapshot a"));
  EXPECT_TRUE(done("expect-same a"));
  EXPECT_EQ(failed("expect-differs a"), "layout is the same as a");
  app_->layout.placements[0].x_mm += 0.1;  // a nudge
  EXPECT_TRUE(done("expect-differs a"));
  EXPECT_EQ(failed("expect-same a"), "layout is different from a");
  app_->layout.placements[0].x_mm += 31.5;
  app_->layout.placements[0].y_mm -= 3;
  // The piece has moved 0.1 + 31.5 = 31.6 mm across and -3 mm along. Against the wanted (30, -1.5)
  // that is 1.6 and 1.5 mm off, which still passes. Against -0.9 in the next check it is 2.1 mm
  // off, which does not.
  EXPECT_TRUE(done("expect-moved a 0 30 -1.5"));
  EXPECT_EQ(printed_, "driver:   placement 0 moved by (31.6, -3.0) mm\n");
  EXPECT_EQ(failed("expect-moved a 0 30 -0.9"),
            "expected a move of (30, -0.9) mm (placement 0 moved by (31.6, -3.0) mm)");
  // A piece added after the snapshot has nothing to compare with.
  app_->layout.placements.push_back({0, 400, 10, {}});
  EXPECT_EQ(failed("expect-moved a 2 0 0"), "missing snapshot or placement");
  // A second snapshot of the name replaces the first.
  ASSERT_TRUE(done("snapshot a"));
  EXPECT_TRUE(done("expect-same a"));
  // Layouts are compared as written: a signed zero is written as one, so it differs.
  app_->layout.placements[0].x_mm = 0.0;
  ASSERT_TRUE(done("snapshot zero"));
  // In C++ -0.0 == 0.0 is true, so comparing the numbers themselves would report no change here.
  app_->layout.placements[0].x_mm = -0.0;
  EXPECT_TRUE(done("expect-differs zero"));
  EXPECT_EQ(failed("expect-same zero"), "layout is different from zero");
}

TEST_F(Steps, FramesOfWaitsTabsAndIdle) {
  // The frame number alone decides how long wait and tab take. A tab step switches the tab and
  // still holds the run until frame 5.
  EXPECT_EQ(waits("wait 0"), 0u);
  EXPECT_EQ(waits("wait 5"), 5u);
  EXPECT_EQ(waits("tab jobs"), 5u);
  EXPECT_EQ(app_->tab, Tab::Jobs);
  EXPECT_TRUE(done("expect-tab jobs"));
  // A tab name the app doesn't know is no error: the step ends up on the Layout tab after the same
  // five frames.
  EXPECT_EQ(waits("tab elsewhere"), 5u);
  EXPECT_EQ(app_->tab, Tab::Layout);
  // Even with nothing going on, both steps wait until frame 2 before they pass. Later checks that
  // call a step with frame 2 rely on that: a wait there has another cause than the frame count.
  EXPECT_EQ(waits("wait-idle"), 2u);
  EXPECT_EQ(waits("wait-update"), 2u);
  const fs::path marker = dir() / "later";
  EXPECT_TRUE(std::holds_alternative<out::Wait>(run("wait-file " + marker.string())));
  write_file(marker, "");
  EXPECT_TRUE(done("wait-file " + marker.string()));
  EXPECT_TRUE(done("expect-file " + marker.string()));
}

// The Proof tab entered by a step shows the sheet as it is now, as entered by its button: it
// kept the proof of an older sheet (or none), and wait-idle found nothing to wait for.
TEST_F(Steps, TabProofDrawsTheSheetAsItIsNow) {
  ASSERT_TRUE(app_->engine());
  // With no edit pending, nothing but entering the tab is left to start a proof, so the task
  // checked below must come from the step itself.
  app_->changed_at.reset();  // a proof was drawn since the last edit
  ASSERT_TRUE(std::holds_alternative<out::Wait>(run("tab proof")));
  ASSERT_TRUE(app_->proof_task);
  // On frame 2 an idle app would pass, as the test above shows, so this wait is due to the running
  // proof. The task is then waited for, so that it isn't still at work when the test ends.
  EXPECT_TRUE(std::holds_alternative<out::Wait>(run("wait-idle", 2)));
  wait_finished(*app_->proof_task);
}

TEST_F(Steps, ViewChecks) {
  // 3.7795277 is 96 / 25.4, the pixels per millimetre at 96 pixels to the inch, and counts as 100
  // %. The check allows some slack: 100.9 passes and 102 doesn't.
  app_->canvas.camera.scale = 3.7795277;
  EXPECT_TRUE(done("expect-zoom 100"));
  EXPECT_TRUE(done("expect-zoom 100.9"));
  EXPECT_EQ(failed("expect-zoom 102"), "wrong zoom (zoom 100.0 %)");
  EXPECT_EQ(failed("expect-fit"), "view is not fitted to the film width (zoom 3.7795, fit 0.0500)");
  app_->canvas.viewport = {0, 0, 666, 300};
  app_->canvas.camera.scale = 1;  // (666 - 22 - 64) / 580
  EXPECT_TRUE(done("expect-fit"));
  app_->canvas.camera.scale = 3.7795277;
  app_->canvas.viewport = {0, 0, 400, 300};
  // The view printed is the centre of the canvas area beside the 22-pixel rulers: (22 + 400) / 2 =
  // 211 and (22 + 300) / 2 = 161.
  EXPECT_TRUE(done("log"));
  EXPECT_EQ(printed_, "driver:   zoom 3.7795, view [211.0 161.0]\n");

  // The sheet is found on screen only on the Layout tab, with the canvas wider and higher
  // than its rulers.
  EXPECT_TRUE(app_->screen_at(10, 10));
  // A canvas 22 pixels wide is all ruler, with no room left for the sheet, so no screen position
  // is given.
  app_->canvas.viewport = {0, 0, 22, 300};
  EXPECT_FALSE(app_->screen_at(10, 10));
  app_->canvas.viewport = {0, 0, 400, 300};
  app_->tab = Tab::Proof;
  EXPECT_FALSE(app_->screen_at(10, 10));
  app_->tab = Tab::Layout;

  // The Layout view's garment and the canvas's backdrop; the proof's garment stays.
  const std::array<uint8_t, 3> proof_garment = app_->backdrop;
  // Each channel is held to 0 to 255 and loses its fraction: 300 becomes 255, -5 becomes 0 and
  // 12.9 becomes 12.
  ASSERT_TRUE(done("backdrop 300 -5 12.9"));
  EXPECT_EQ(app_->garment, (std::array<uint8_t, 3>{255, 0, 12}));
  EXPECT_EQ(app_->canvas.backdrop, (std::array<uint8_t, 3>{255, 0, 12}));
  EXPECT_EQ(app_->backdrop, proof_garment);

  app_->inspector_width = 300;
  ASSERT_TRUE(done("mark-inspector"));
  // A difference of 0.8 pixels still counts as the same width, while the 30 pixels below don't.
  app_->inspector_width = 300.8f;
  EXPECT_TRUE(done("expect-inspector-same"));
  app_->inspector_width = 330;
  EXPECT_EQ(failed("expect-inspector-same"),
            "the inspector changed width (a row is wider than the panel) (inspector 300.0 \u2192 330.0 px)");

  app_->proof_count = 4;
  // The mark keeps the count of this moment, 4. The later check looks at the difference, 6 - 4 =
  // 2, so renders from before the mark don't count.
  ASSERT_TRUE(done("mark-proofs"));
  app_->proof_count = 6;
  EXPECT_TRUE(done("expect-new-proof"));
  EXPECT_EQ(printed_, "driver:   2 proof renders since the mark\n");
}

TEST_F(Steps, MarksAndMedia) {
  app_->layout.margin_bottom_mm = 10;
  ASSERT_TRUE(done("marks cut on"));
  EXPECT_TRUE(app_->layout.marks.cut);
  EXPECT_EQ(app_->layout.marks.cut_offset_mm, 1.5);
  // The turned piece ends at 10 + 100 = 110 mm and the bottom margin adds 10. The length check
  // below accepts 120.4, so it doesn't ask for an exact match.
  EXPECT_EQ(app_->layout.sheet_length_mm, 120);  // fitted: the turned piece reaches 110
  EXPECT_TRUE(done("expect-length 120.4"));
  ASSERT_TRUE(done("marks crop on"));
  ASSERT_TRUE(done("marks label on"));
  EXPECT_TRUE(app_->layout.marks.crop_marks);
  EXPECT_TRUE(app_->layout.marks.label);
  // The offset is spoilt on purpose to show that the step writes 1.5 back when it turns the cut
  // marks off as well, not only when it turns them on.
  app_->layout.marks.cut_offset_mm = 0;
  ASSERT_TRUE(done("marks cut off"));
  EXPECT_FALSE(app_->layout.marks.cut);
  EXPECT_EQ(app_->layout.marks.cut_offset_mm, 1.5);

  // Both fields are cleared first, so finding them set afterwards proves that the media step asks
  // for a new engine and counts as an edit.
  app_->engine_stale = false;
  app_->changed_at.reset();
  ASSERT_TRUE(done("media - colour-only"));
  EXPECT_EQ(app_->media.white.mode, corvel_core::config::PrintMode::ColorOnly);
  EXPECT_TRUE(app_->engine_stale);
  EXPECT_TRUE(app_->changed_at);
  // The mode is the second word. With colour-only standing first, the step doesn't take it as the
  // mode, and white goes back to ColorAndWhite.
  ASSERT_TRUE(done("media colour-only"));
  EXPECT_EQ(app_->media.white.mode, corvel_core::config::PrintMode::ColorAndWhite);
}

TEST_F(Steps, OnceLeavesItsMarkerOrFailsWithoutOne) {
  const fs::path marker = dir() / "m";
  // The first run creates the marker and passes. The second finds it and ends the whole workflow
  // with a note, which is neither a failure nor a pass.
  ASSERT_TRUE(done("once " + marker.string()));
  EXPECT_TRUE(fs::exists(marker));
  const StepOutcome again = run("once " + marker.string());
  ASSERT_TRUE(std::holds_alternative<out::End>(again));
  EXPECT_EQ(std::get<out::End>(again).note, "once: " + marker.string() + " exists");
  EXPECT_EQ(printed_, "driver:   once: " + marker.string() + " exists, stopping here\n");

  // A marker that can't be written would let every rerun play the steps again.
  const fs::path locked = dir() / "locked";
  fs::create_directories(locked);
  chmod(locked.c_str(), 0500);
  // Some users, root among them, can write to a folder in spite of its mode. The probe finds that
  // out, and the check is left out where the folder turns out to be writable.
  if (!std::ofstream(locked / "probe")) {
    EXPECT_TRUE(failed("once " + (locked / "m").string()).starts_with("once: " + (locked / "m").string() + " can't be created: "));
  }
  EXPECT_TRUE(failed("once /nowhere/m").starts_with("once: /nowhere/m can't be created: "));
  // Write permission is given back so that the folder and anything in it can be removed later.
  chmod(locked.c_str(), 0700);
}

// No file has a NUL in its name: the system would be handed the text before it, here a file
// that does exist.
TEST_F(Steps, APathWithANulNamesNoFile) {
  const fs::path there = dir() / "there";
  write_file(there, "x");
  // The length has to be given: built from the literal alone, the string would end at the NUL and
  // be empty, and the path would just name the existing file.
  const std::string nul = there.string() + std::string("\0y", 2);
  EXPECT_TRUE(std::holds_alternative<out::Wait>(run("wait-file " + nul)));
  EXPECT_EQ(failed("expect-file " + nul), nul + " does not exist");
  EXPECT_EQ(failed("copy " + nul + " " + (dir() / "b").string()), "copy failed: Invalid argument (os error 22)");
  EXPECT_EQ(failed("copy " + there.string() + " " + nul), "copy failed: Invalid argument (os error 22)");
  // Had the target been cut off at its NUL, the copy would have had its own source as the target.
  // The unchanged content shows that the file wasn't touched.
  EXPECT_EQ(vask_base::read_file(there), "x");
  EXPECT_FALSE(fs::exists(dir() / "b"));
  EXPECT_EQ(failed("once " + nul), "once: " + nul + " can't be created: Invalid argument");
}

TEST_F(Steps, WizardAnswersPressTheirButtons) {
  ASSERT_TRUE(done("wizard"));
  ASSERT_TRUE(app_->wizard);
  auto& w = *app_->wizard;
  ASSERT_FALSE(w.steps.empty());
  // Returns the index of the first wizard step whose input fits the predicate. The tests put that
  // into w.current and so jump straight to a kind of step without answering those before it. If
  // none fits, a failure is recorded and index 0 returned.
  auto at_kind = [&](auto pred) {
    for (size_t i = 0; i < w.steps.size(); ++i)
      if (pred(w.steps[i].input)) return i;
    ADD_FAILURE() << "no such step";
    return size_t{0};
  };
  namespace wz = corvel_core::wizard;
  w.current = at_kind([](const wz::Input& in) { return std::holds_alternative<wz::Numbers>(in); });
  // Named by the tag that expect-step reads, not by the title on screen.
  const std::string tag = w.steps[w.current].tag;
  ASSERT_NE(tag, w.steps[w.current].title);
  EXPECT_EQ(failed("answer yes"), "answer Yes doesn't fit step " + tag);
  EXPECT_EQ(failed("answer file /x.ti3"), "answer File(\"/x.ti3\") doesn't fit step " + tag);
  // The answer is stored in the wizard first, and the click that saves it is left to the
  // framework. Parts that aren't numbers are dropped: 1,x,3 is kept as 1 and 3.
  EXPECT_EQ(expanded("answer numbers 1,x,3"), (std::vector<std::string>{"click \"Save answer\" 1"}));
  EXPECT_EQ(printed_, "driver:   " + tag + " \u2192 Save answer\n");
  EXPECT_EQ(w.numbers, (std::vector<double>{1, 3}));
  EXPECT_EQ(expanded("answer skip"), (std::vector<std::string>{"click \"Skip for now\" 1"}));
  EXPECT_EQ(expanded("answer done"), (std::vector<std::string>{"click \"Mark as done\" 1"}));

  w.current = at_kind([](const wz::Input& in) { return std::holds_alternative<wz::YesNo>(in); });
  const auto& yn = std::get<wz::YesNo>(w.steps[w.current].input);
  // The button's label comes from the wizard step itself, so the test holds whatever wording a
  // question uses for no.
  EXPECT_EQ(expanded("answer no"), (std::vector<std::string>{"click " + workflow::quoted(yn.no) + " 1"}));
  // Numbers on a question step: refused, and the numbers given earlier stay.
  EXPECT_EQ(failed("answer numbers 7,8"), "answer Numbers([7.0, 8.0]) doesn't fit step " + w.steps[w.current].tag);
  EXPECT_EQ(w.numbers, (std::vector<double>{1, 3}));
  EXPECT_TRUE(done("expect-step " + w.steps[w.current].tag));
  EXPECT_EQ(printed_, "driver:   wizard at Some(\"" + w.steps[w.current].tag + "\")\n");

  // An index equal to the number of steps means the wizard is past its last one. It is still open
  // then, which is why the message differs from "the wizard isn't open".
  w.current = w.steps.size();
  EXPECT_EQ(failed("answer done"), "the wizard has no step left");
  EXPECT_TRUE(failed("expect-step P2").ends_with("(wizard at None)"));

  ASSERT_TRUE(done("setup"));
  ASSERT_TRUE(app_->setup);
  EXPECT_FALSE(app_->setup->first_run);
  EXPECT_TRUE(done("expect-setup open"));
}

TEST_F(Steps, TheOpenItemsAreCounted) {
  // The number of open items is taken from the app, so the test needs no change when items are
  // added to or closed on that list.
  const size_t n = app_->pending.size();
  ASSERT_GT(n, 0u);
  EXPECT_TRUE(done("expect-open " + std::to_string(n)));
  EXPECT_TRUE(printed_.starts_with("driver:   open items [\"" + app_->pending[0] + "\", ")) << printed_;
  EXPECT_TRUE(failed("expect-open 0").starts_with("wrong number of open calibration items (open items ["));
}

TEST_F(Steps, UpdatesWithoutAnUpdater) {
  // The dialog opens without an updater, but there is no state to fake, and expect-update reports
  // the state as none.
  ASSERT_TRUE(done("update open"));
  EXPECT_TRUE(app_->updates_open);
  EXPECT_TRUE(done("expect-update-dialog open"));
  EXPECT_EQ(failed("update fake ready"), "this run has no updater");
  EXPECT_EQ(failed("expect-update ready"), "update in the wrong state (update none)");
}

TEST_F(Steps, JobsAndTheirCutsFromTheLog) {
  using corvel_core::jobs::QueueEntry;
  fs::create_directories(app_->out_dir);
  QueueEntry a;
  a.job = "DEMO";
  a.status = corvel_core::jobs::JobStatus::Failed;
  // The second entry has the same job name as the first, so only the order of appending tells them
  // apart. Looking up DEMO has to give this later one, which is done, and not the failed one.
  QueueEntry b = a;
  b.status = corvel_core::jobs::JobStatus::Done;
  b.cut_status = corvel_core::jobs::CutStatus::Written;
  b.sidecar = (dir() / "missing.json").string();
  QueueEntry c;
  c.job = "other";
  for (const auto& e : {a, b, c}) corvel_core::jobs::append_queue(app_->out_dir, e);
  EXPECT_TRUE(done("expect-jobs 3"));
  EXPECT_TRUE(done("expect-job DEMO ripped"));  // the newest of the name
  EXPECT_EQ(printed_, "driver:   job DEMO is Some(\"Ripped\")\n");
  EXPECT_TRUE(done("expect-cut DEMO written"));
  EXPECT_EQ(printed_, "driver:   job DEMO's cut is Some(\"written\")\n");
  EXPECT_EQ(failed("expect-cut other cut"), "the cut in the wrong state (job other's cut is None)");
  // Entry 0 has no sidecar and entry 3 is past the end of the three, and both count as no job.
  // Entry 1 is b, the middle one from either end: it names a sidecar that isn't there, so it is
  // found but can't be reopened.
  EXPECT_EQ(failed("reopen 0"), "no such job");  // no sidecar
  EXPECT_EQ(failed("reopen 1"), "could not reopen the job");
  EXPECT_EQ(failed("reopen 3"), "no such job");
}

// A cutter of the library loaded as the printer's.
std::shared_ptr<const corvel_core::cutter::config::CutterConfig> library_cutter(std::string_view id) {
  const fs::path src(VASK_SOURCE_DIR);
  return std::make_shared<const corvel_core::cutter::config::CutterConfig>(
      corvel_core::cutter::config::CutterConfig::from_toml(id, vask_base::read_file(src / "cutters" / (std::string(id) + ".toml"))));
}

TEST_F(Steps, SendCutGoesOnlyWhereAFileOrTheSimulatorTakesIt) {
  app_->cutter = library_cutter("dmx-120");
  // Without a worked cut the step keeps waiting, whatever the frame. With one it still waits on
  // frame 1 and decides on frame 2, where a cutter on a serial port is refused so that no workflow
  // drives a real machine.
  EXPECT_TRUE(std::holds_alternative<out::Wait>(run("send-cut", 5)));  // nothing worked out yet
  app_->cut.worked = cut::Worked{};
  EXPECT_TRUE(std::holds_alternative<out::Wait>(run("send-cut", 1)));
  EXPECT_EQ(failed("send-cut", 2), "send-cut goes only to the simulator, a file or a share, not Some(Serial): `cutter sim` first");
  // The cutter is either a configuration or a text in its place. With a text there is no
  // connection to name, so the message says None.
  app_->cutter = std::string("no printer");
  EXPECT_EQ(failed("send-cut", 2), "send-cut goes only to the simulator, a file or a share, not None: `cutter sim` first");

  app_->cutter = library_cutter("dmx-120");
  ASSERT_TRUE(done("cutter sim 0.5"));
  EXPECT_EQ(printed_, "driver:   the simulator cuts, at 0.5 s a second\n");
  EXPECT_TRUE(app_->cut.simulate);
  EXPECT_EQ(app_->cut.pace, 0.5);
  EXPECT_EQ(std::get<out::Expand>(run("send-cut", 2)).lines.at(0), "click \"Simulate cut\" 1");
}

TEST_F(Steps, WaitCutReadsTheLastSend) {
  app_->cut.worked = cut::Worked{};
  app_->cut.simulate = true;
  // send-cut keeps the number of finished sends, here 2, in send_mark. wait-cut compares against
  // it, so a send that finished earlier can't be taken for the new one. The click isn't carried
  // out here, and the counter is raised by hand further down.
  app_->cut.sends_done = 2;
  EXPECT_EQ(std::get<out::Expand>(run("send-cut", 2)).lines,
            (std::vector<std::string>{"click \"Simulate cut\" 1", "wait-cut"}));
  EXPECT_EQ(printed_, "driver:   send-cut \u2192 Simulate cut\n");
  EXPECT_EQ(app_->send_mark, 2u);

  EXPECT_TRUE(std::holds_alternative<out::Wait>(run("wait-cut", 1)));
  // None finished since the mark: why it couldn't be sent.
  EXPECT_EQ(failed("wait-cut", 2),
            "no cut was sent: The cut has changed since it was worked out: show it on the Cut tab again");
  // With 3 finished sends against a mark of 2, the new one is over. Its error text then decides:
  // set, it is the failure, and empty, the status line is printed and the step passes.
  app_->cut.sends_done = 3;
  app_->cut.send_error = "cancelled";
  EXPECT_EQ(failed("wait-cut", 2), "the cut failed: cancelled");
  app_->cut.send_error.reset();
  app_->status = "Simulated: page 1";
  EXPECT_TRUE(done("wait-cut", 2));
  EXPECT_EQ(printed_, "driver:   Simulated: page 1\n");
}

// The paths counted are those of the sheet as it is now: a cut worked out before a change made
// off the Cut tab (where nothing works it out again) is worked out again first, not counted.
TEST_F(Steps, ExpectCutOpsCountsTheCutOfTheSheetAsItIsNow) {
  struct Case {
    const char* name;
    bool changed;  // the sheet changed since the cut was worked out
  };
  for (const Case c : {Case{"as worked", false}, Case{"changed since", true}}) {
    app_->layout.marks.cut = true;
    cut::Worked w;
    // The key is taken while the cut marks are on. Turning them off afterwards changes what
    // cut_key() returns, and that mismatch is how the step knows that the worked cut is out of
    // date.
    w.key = app_->cut_key();
    app_->cut.asked_key = w.key;
    app_->cut.worked = std::move(w);
    if (c.changed) app_->layout.marks.cut = false;
    const StepOutcome o = run("expect-cut-ops 0", 3);
    if (!c.changed) {
      EXPECT_TRUE(std::holds_alternative<out::Done>(o)) << c.name;
      EXPECT_FALSE(app_->cut.working) << c.name;
      continue;
    }
    EXPECT_TRUE(std::holds_alternative<out::Wait>(o)) << c.name;
    ASSERT_TRUE(app_->cut.working) << c.name;
    // The new work must carry the key of the changed sheet, not the one of the old result.
    EXPECT_EQ(app_->cut.working->first, app_->cut_key()) << c.name;
    // The work just started is cancelled, and its handle goes to the abandoned list before working
    // is cleared, so it isn't simply dropped while it may still be running.
    app_->cut.working->second.request_cancel();
    app_->cut.abandoned.push_back(std::move(app_->cut.working->second));
    app_->cut.working.reset();
  }
}

// The written file is the last send's: after a send that failed, the files an earlier one wrote
// are no answer.
TEST_F(Steps, ExpectCutFileLooksAtTheLastSend) {
  const fs::path file = dir() / "ab12cd.plt";
  // The stream is a temporary, closed at the end of the statement, so the text is on disk before
  // the step looks for the file.
  std::ofstream(file) << "IN;";
  corvel_core::cutter::transport::Receipt wrote;
  wrote.written = {file};
  struct Case {
    const char* name;
    std::optional<corvel_core::cutter::transport::Receipt> receipt;
    std::optional<std::string> send_error;
    bool passes;
  };
  const Case cases[] = {
      {"no send yet", std::nullopt, std::nullopt, false},
      {"the last send wrote it", wrote, std::nullopt, true},
      {"a later send failed", wrote, "The cutter's share folder /gone isn't there", false},
      {"a later send was cancelled", wrote, "cancelled", false},
  };
  for (const Case& c : cases) {
    // Both fields are set anew for each case. In the last two the receipt of the earlier send is
    // still there, and the error alone has to make the step fail. No cut is worked out here, so no
    // job code is asked for.
    app_->cut.receipt = c.receipt;
    app_->cut.send_error = c.send_error;
    if (c.passes) {
      EXPECT_TRUE(done("expect-cut-file")) << c.name;
      EXPECT_EQ(printed_, "driver:   wrote ab12cd.plt\n") << c.name;
    } else {
      EXPECT_EQ(failed("expect-cut-file"), "nothing was written") << c.name;
    }
  }
}

// With a job code known, every written file must be named by it: a file named by the job
// itself, in the output folder, is not the cutter's file.
TEST_F(Steps, ExpectCutFileWantsTheJobsCode) {
  for (const char* name : {"DEMO.plt", "ab12cd.plt"}) std::ofstream(dir() / name) << "IN;";
  struct Case {
    std::vector<std::string> files;
    std::optional<std::string> code;  // the worked cut's job code
    bool passes;
  };
  // A file passes if its name starts with the code, as ab12cd.plt does with ab12, and if it
  // exists. One wrong name among several fails the whole check, and so does an empty list.
  const Case cases[] = {
      {{"ab12cd.plt"}, "ab12", true},
      {{"DEMO.plt"}, "ab12", false},
      {{"ab12cd.plt", "DEMO.plt"}, "ab12", false},
      {{"ab12gone.plt"}, "ab12", false},  // named right, not there
      {{}, "ab12", false},
      {{"DEMO.plt"}, std::nullopt, true},  // no job: any name will do
  };
  for (const Case& c : cases) {
    cut::Worked w;
    if (c.code) w.job = cut::JobCut{"DEMO", *c.code, "velo-qr-60", {}};
    app_->cut.worked = std::move(w);
    corvel_core::cutter::transport::Receipt wrote;
    for (const std::string& f : c.files) wrote.written.push_back(dir() / f);
    app_->cut.receipt = wrote;
    // The text is built the way the step prints it, and the line is printed on failure too. For an
    // empty list it is just "wrote " with nothing after it, unlike a missing receipt, which gives
    // "nothing was written".
    const std::string names = fmt::format("wrote {}", fmt::join(c.files, ", "));
    const StepOutcome o = run("expect-cut-file");
    if (c.passes) {
      EXPECT_TRUE(std::holds_alternative<out::Done>(o)) << names;
    } else {
      const auto* f = std::get_if<out::Fail>(&o);
      ASSERT_TRUE(f) << names;
      EXPECT_EQ(f->message, "the cut file isn't there under the job's code (" + names + ")");
    }
    EXPECT_EQ(printed_, "driver:   " + names + "\n");
  }
}

// An updater of the test feed that checks only when asked.
std::unique_ptr<updater::Updater> test_updater(const fs::path& dir) {
  namespace vt = vask_update::testing;
  auto source = std::make_shared<vask_update::fetch::Https>(vask_update::fetch::Https::with_bases({vt::env().server.url("")}));
  auto inner = vask_update::updater::Updater::with(source, vt::env().config.keys, "stable", "macos-arm64", dir / "updates");
  // Automatic checks are turned off so that no answer from the test server can replace a state
  // that a test has just set.
  inner.settings.auto_check = false;
  return std::make_unique<updater::Updater>(std::move(inner));
}

TEST_F(Steps, UpdatesAndTheNoticesNames) {
  app_->updater = test_updater(dir());
  EXPECT_EQ(app_->click_name("Restart to update"), "Restart to update");  // no notice shows
  ASSERT_TRUE(done("update fake ready"));
  EXPECT_TRUE(done("expect-update ready"));
  EXPECT_EQ(printed_, "driver:   update ready\n");
  // The notice is one control, named by its full text, which ends with the words of its button. A
  // workflow names only those words, and click_name turns them into the full text, as the click
  // below needs.
  const std::string notice = app_->update_notice().value().text;
  EXPECT_TRUE(notice.ends_with("Restart to update")) << notice;
  EXPECT_EQ(expanded("click \"Restart to update\""), (std::vector<std::string>{"click \"" + notice + "\" 1"}));
  // "Update available" stands for whatever notice is showing, even one that offers a restart. The
  // name of an action fits only a notice that offers that action, and other names pass through
  // unchanged.
  EXPECT_EQ(app_->click_name("Update available"), notice);
  EXPECT_EQ(app_->click_name("Download update"), "Download update");  // this notice restarts
  EXPECT_EQ(app_->click_name("Settings"), "Settings");
  ASSERT_TRUE(done("update fake downloading"));
  EXPECT_EQ(failed("expect-update ready"), "update in the wrong state (update downloading)");
}

// A state word the updater doesn't know changes nothing, so the step fails rather than let the
// run go on as if it were in that state.
TEST_F(Steps, UpdateFakeTakesOnlyTheMadeUpStates) {
  app_->updater = test_updater(dir());
  for (std::string_view word : {"ready", "failed", "downloading", "whatsnew", "rolledback", "check-failed"})
    EXPECT_TRUE(done("update fake " + std::string(word))) << word;
  // The word has to match exactly: a typing error, a capital letter, a second word or a state that
  // can't be faked are all refused, and the message repeats everything after fake.
  for (std::string_view word : {"redy", "Ready", "ready now", "available"}) {
    const std::string line = "update fake " + std::string(word);
    EXPECT_EQ(failed(line), "update fake: there's no made-up state \"" + std::string(word) + "\"") << line;
  }
}

// A worked cut of `seconds` on the Cut tab.
cut::Worked worked_for(double seconds) {
  cut::Worked w;
  w.sim.total_s = seconds;
  return w;
}

TEST_F(Steps, CutAtTakesSecondsThroughTheCut) {
  EXPECT_EQ(failed("cut-at 5"), "it can't run now: Nothing to simulate on the Cut tab");
  app_->cut.worked = worked_for(20);
  app_->cut.playing = true;
  // The position is kept within the cut, here 0 to 20 seconds: 50 becomes 20 and -3 becomes 0,
  // while 19.5 keeps its fraction.
  const std::pair<std::string_view, double> cases[] = {{"cut-at 5", 5}, {"cut-at 0", 0}, {"cut-at 50", 20},
                                                       {"cut-at -3", 0}, {"cut-at 19.5", 19.5}};
  for (const auto& [line, position] : cases) {
    ASSERT_TRUE(done(line)) << line;
    EXPECT_DOUBLE_EQ(app_->cut.position, position) << line;
  }
  EXPECT_FALSE(app_->cut.playing);  // paused there
}

TEST_F(Steps, KnifeRunsItsCommandOnlyForAChange) {
  // fit serves as a trace here. The knife command sets it, so clearing it before each step shows
  // whether the command ran: it does for the first "knife on", but not for the second, which
  // changes nothing.
  app_->cut.fit = false;
  ASSERT_TRUE(done("knife on"));
  EXPECT_TRUE(app_->cut.knife);
  EXPECT_TRUE(app_->cut.fit);  // the command refits
  app_->cut.fit = false;
  ASSERT_TRUE(done("knife on"));
  EXPECT_TRUE(app_->cut.knife);
  EXPECT_FALSE(app_->cut.fit);  // not run again
  ASSERT_TRUE(done("knife off"));
  EXPECT_FALSE(app_->cut.knife);
}

TEST_F(Steps, TheCutterChoices) {
  app_->cut.simulate = true;
  ASSERT_TRUE(done("cutter real"));
  EXPECT_FALSE(app_->cut.simulate);
  // The printer's own cutter takes no share folder; the folder is made all the same.
  const fs::path share = dir() / "a" / "share";
  EXPECT_EQ(failed("cutter share " + share.string()), "it can't run now: This cutter doesn't take its files from a share");
  EXPECT_TRUE(fs::is_directory(share));
  // A folder that can't be made fails with the system's text and its number.
  std::ofstream(dir() / "a" / "file") << "x";
  // The parent is a plain file, so the folder can't be created, and the step fails there, before
  // the cutter's refusal seen above.
  EXPECT_EQ(failed("cutter share " + (dir() / "a" / "file" / "share").string()), "Not a directory (os error 20)");
  EXPECT_FALSE(failed("cutter no-such-cutter").empty());
}

// A report line of nothing but white space is left out, whatever white space it holds.
TEST_F(Steps, EchoLeavesOutBlankReportLines) {
  vask_toolkit::Context ctx;
  vask_workflow::testing::FakePlatform platform;
  // Inside this test the name run means this workflow and hides the fixture's run().
  vask_workflow::driver::Workflow run("echo", dir() / "echo.log", {}, "Tavelon",
                                      vask_workflow::tree::TreeCapture::install(ctx), platform);
  // The second and third lines hold only a no-break space, wide spaces, a plain space and a tab. A
  // test for ASCII blanks alone would print them, while the output wanted below goes straight from
  // first to last.
  run.fail("first\n\u00a0\u3000 \n\u2003\t\nlast");
  ::testing::internal::CaptureStdout();
  app_->echo(run);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "driver: FAIL    0  end\n"
            "driver:       first\n"
            "driver: last\n"
            "driver: Controls on screen:\n"
            "driver: done (with failures)\n"
            "driver: report " + (dir() / "echo.log").string() + "\n");
}

}  // namespace
}  // namespace corvel_gui::app
