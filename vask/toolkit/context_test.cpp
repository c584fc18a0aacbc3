/*
 * Drives the UI context through a test harness: input is queued, a frame is run, and the Response
 * values the UI closure stored are checked, along with the frame's accessibility tree and repaint
 * delay. The closures capture test locals by reference, so changing a local between runs changes
 * what the next frame draws. Hit testing uses the rectangles of the pass before, so a test runs a
 * frame to lay its widgets out before it clicks on them. Time comes from the harness clock, which
 * moves by the set step per run and by explicit advances, so no test waits for real time. Store
 * and plain memory tests use a bare Context without frames.
 */
#include "vask/toolkit/context.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "vask/toolkit/internal/context_impl.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/toolkit/tooltip.hpp"
#include "vask/toolkit/ui.hpp"

namespace vask_toolkit {
namespace {

using testing::FrameResult;
using testing::Harness;

// Two widgets at fixed rectangles; records what each saw in the last pass.
struct Pair {
  Response first, second;
};

TEST(Ids, AreFixedAcrossRunsAndDependOnParentAndValue) {
  // Golden values: a change of the hash changes every stored id and breaks saved state.
  EXPECT_EQ(Id::from("ok").value(), 0x6d358e7d17668eebULL) << std::hex << Id::from("ok").value();
  EXPECT_EQ(Id::from("panel").with(7).value(), Id::from("panel").with(7).value());
  // Siblings that differ only in their number must get different ids, or widgets built in a loop
  // would share temp data and focus.
  EXPECT_NE(Id::from("panel").with(7), Id::from("panel").with(8));
  // Deriving is not symmetric: swapping parent and child gives another id, so nesting order is
  // part of a widget's identity.
  EXPECT_NE(Id::from("a").with("b"), Id::from("b").with("a"));
  // The two-value form equals two single steps, so code may mix both spellings and still reach the
  // same stored state.
  EXPECT_EQ(Id::from("a").with("b", 3), Id::from("a").with("b").with(3));
}

TEST(Keys, TheWholeSetAndItsNames) {
  // Pins the size of the set, so adding or removing a key has to be a deliberate change here as
  // well.
  EXPECT_EQ(all_keys().size(), 145u);
  // Lookup takes both the short name and the identifier, and ignores case: "Down" and "arrowdown"
  // give the same key, as "0" and "num7" both reach digit keys.
  struct Case {
    std::string_view text;
    Key key;
  } cases[] = {{"Down", Key::ArrowDown}, {"arrowdown", Key::ArrowDown}, {"0", Key::Num0},
               {"num7", Key::Num7},      {"F35", Key::F35},            {"pageup", Key::PageUp},
               {"Clear", Key::Clear},    {"z", Key::Z},                {"Questionmark", Key::Questionmark}};
  for (const auto& c : cases) {
    auto k = key_from_name(c.text);
    // ASSERT rather than EXPECT, because the next line dereferences the optional.
    ASSERT_TRUE(k) << c.text;
    EXPECT_EQ(*k, c.key) << c.text;
  }
  EXPECT_FALSE(key_from_name("Hyper"));
  EXPECT_FALSE(key_from_name(""));
  EXPECT_EQ(key_name(Key::ArrowLeft), "Left");
  EXPECT_EQ(key_identifier(Key::ArrowLeft), "ArrowLeft");
  EXPECT_EQ(key_identifier(Key::Num3), "Num3");
  EXPECT_EQ(key_identifier(Key::NumLock), "NumLock");
  EXPECT_EQ(key_identifier(Key::F1), "F1");
  // Every name and identifier finds its own key back (no shadowing by an earlier entry).
  for (Key k : all_keys()) {
    EXPECT_EQ(key_from_name(key_name(k)), k) << key_name(k);
    EXPECT_EQ(key_from_name(key_identifier(k)), k) << key_identifier(k);
  }
  // The command framework's chord keys are all in the set.
  for (std::string_view n : {"Comma", "Period", "Minus", "Plus", "Equals", "Semicolon", "Colon",
                             "Slash", "Backslash", "OpenBracket", "CloseBracket", "Backtick",
                             "Quote", "Space", "Escape", "Tab", "Backspace", "Enter", "Delete",
                             "Insert", "Home", "End", "PageUp", "PageDown", "Left", "Right",
                             "Up", "Down", "F20"})
    EXPECT_TRUE(key_from_name(n)) << n;
}

TEST(Keys, LinuxCtrlIsCommandAndSuperIsControl) {
  // The first physical flag sets command and mac_cmd together and leaves ctrl clear, so a chord
  // written with the command modifier matches the Ctrl key here.
  Modifiers ctrl = modifiers_from_physical(true, false, false, false);
  EXPECT_TRUE(ctrl.command);
  EXPECT_TRUE(ctrl.mac_cmd);
  EXPECT_FALSE(ctrl.ctrl);
  Modifiers super = modifiers_from_physical(false, true, false, true);
  EXPECT_TRUE(super.ctrl);
  EXPECT_TRUE(super.shift);
  EXPECT_FALSE(super.command);
}

// Two overlapping widgets in one layer. a and b share the area from (50, 30) to (110, 60), so (80,
// 40) lies in both, (20, 20) in a alone and (140, 70) in b alone. The closure reads the senses and
// rectangles through this in each pass. A test that alters them must run a frame before it sends
// input, since hits are judged on the previous pass's rectangles.
class Priority : public ::testing::Test {
 protected:
  Harness h{{400, 300}};
  Pair got;
  Sense first_sense = Sense::click_only(), second_sense = Sense::click_only();
  bool second_enabled = true;
  Rect a = Rect({10, 10}, {110, 60}), b = Rect({50, 30}, {150, 80});
  void SetUp() override {
    h.set_ui([this](Ui& ui) {
      got.first = ui.interact(a, Id::from("first"), first_sense);
      // Disabling comes after the first widget is added, so it affects the second one alone.
      if (!second_enabled) ui.disable();
      got.second = ui.interact(b, Id::from("second"), second_sense);
    });
    // Puts both rectangles into the snapshot, so that a test's first click already has something
    // to hit.
    h.run();
  }
};

TEST_F(Priority, ClickOnOverlapClicksOnlyTheLater) {
  h.click_at({80, 40});
  h.run();
  EXPECT_FALSE(got.first.clicked());
  EXPECT_TRUE(got.second.clicked());
  // contains_pointer ignores covering and is true for both widgets, while hovered is true for the
  // topmost one alone.
  EXPECT_TRUE(got.first.contains_pointer);
  EXPECT_TRUE(got.second.contains_pointer);
  EXPECT_FALSE(got.first.hovered);
  EXPECT_TRUE(got.second.hovered);
  // Covered widgets are listed too. The matcher ignores order, so the test makes no promise about
  // the sequence.
  EXPECT_THAT(h.ctx().under_pointer(), ::testing::UnorderedElementsAre(Id::from("first"), Id::from("second")));
  // Outside the overlap the earlier one gets it.
  h.click_at({20, 20});
  h.run();
  EXPECT_TRUE(got.first.clicked());
  EXPECT_FALSE(got.second.clicked());
}

TEST_F(Priority, DragAreaBeforeAButtonStartsNoDragWhenTheButtonIsClicked) {
  first_sense = Sense::click_and_drag();
  a = Rect({0, 0}, {400, 100});  // a bar's drag area, the button on it
  // Needed to get the enlarged drag area into the snapshot before the press below is judged.
  h.run();
  // (80, 40) is on the button, which is added later and so owns the press. Moving on to (120, 60)
  // is a move of 40 by 20 points, yet the bar under it must see no drag, since the press was not
  // its own.
  h.move_to({80, 40});
  h.press({80, 40});
  h.run();
  h.move_to({120, 60});
  h.run();
  EXPECT_FALSE(got.first.dragged);
  EXPECT_FALSE(got.first.drag_started);
  h.release({120, 60});
  h.run();
  EXPECT_FALSE(got.first.clicked());
  EXPECT_FALSE(got.first.drag_stopped);
  // The bar itself drags where no button covers it.
  h.move_to({300, 50});
  h.press({300, 50});
  h.run();
  h.move_to({340, 70});
  h.run();
  EXPECT_TRUE(got.first.drag_started);
  EXPECT_TRUE(got.first.dragged);
  // The pass that starts the drag already carries the whole move since the press: 340 - 300 and 70
  // - 50. A window moved by these deltas stays under the pointer.
  EXPECT_EQ(got.first.drag_delta, Vec2(40, 20));
  h.release({340, 70});
  h.run();
  EXPECT_TRUE(got.first.drag_stopped);
  // A press that turned into a drag gives no click on release, although the bar senses both.
  EXPECT_FALSE(got.first.clicked());
}

TEST_F(Priority, DisabledWidgetHoversButNeverClicks) {
  second_enabled = false;
  h.run();
  // The point is in b alone, as a ends at (110, 60). The disabled widget still takes the hover,
  // which lets it explain itself in a tooltip.
  h.click_at({140, 70});
  h.run();
  EXPECT_TRUE(got.second.hovered);
  EXPECT_FALSE(got.second.clicked());
  EXPECT_FALSE(got.first.clicked());
}

// A click soon after another close by follows it, whichever widget either landed on; one
// after a pause or far away doesn't. Neither is a double click of the second widget.
TEST(Clicks, TheSecondClickOfADoubleClickOnAnotherWidgetFollowsTheFirst) {
  Harness h{{400, 300}};
  bool left_shown = true;
  Response left, right;
  h.set_ui([&](Ui& ui) {
    right = ui.interact(Rect({10, 10}, {60, 60}), Id::from("right"), Sense::click_only());
    // Reset in each pass, since a hidden widget would otherwise keep its response from an earlier
    // frame and seem clicked.
    left = {};
    if (left_shown) left = ui.interact(Rect({10, 10}, {60, 60}), Id::from("left"), Sense::click_only());  // on top
  });
  h.run();
  // Lets the widgets age by a second, so the click isn't taken for one on something just drawn.
  h.advance(1);
  h.click_at({30, 30});
  h.run();
  EXPECT_TRUE(left.clicked());
  EXPECT_FALSE(left.follows_click);
  EXPECT_TRUE(left.clicked_deliberately());
  // The second click lands on the widget that the first uncovered.
  left_shown = false;
  // This frame drops the left widget from the snapshot. Without it the next click would be judged
  // on rectangles that still have the left widget on top.
  h.run();
  h.click_at({31, 30});
  h.run();
  EXPECT_TRUE(right.clicked());
  EXPECT_TRUE(right.follows_click);
  // follows_click looks at time and distance across widgets, whereas a double click needs both
  // clicks on the same widget. That difference is what lets clicked_deliberately reject this
  // click.
  EXPECT_FALSE(right.double_clicked());
  EXPECT_FALSE(right.clicked_deliberately());
  // Twice on one widget: a double click, and the second follows the first.
  h.advance(1);
  // The second of silence before this click is longer than kClickFollowSeconds (0.5), so it starts
  // a new sequence and the click after it completes the pair.
  h.click_at({30, 30});
  h.run();
  h.click_at({30, 30});
  h.run();
  EXPECT_TRUE(right.double_clicked());
  EXPECT_TRUE(right.follows_click);
  // After a pause, or far from the last click, a click stands alone.
  h.advance(1);
  h.click_at({30, 30});
  h.run();
  EXPECT_TRUE(right.clicked_deliberately());
  // Comes at once after the click at (30, 30) but 25 points away on both axes, about 35 in all.
  // Distance alone is enough to keep it from following, where the 1 point step above was not.
  h.click_at({55, 55});
  h.run();
  EXPECT_TRUE(right.clicked());
  EXPECT_FALSE(right.follows_click);
}

// A button drawn where the pointer rests and pressed at once (within two frames and less
// than half a second) was not what the person aimed at; pressed later, it was. A script's
// press (an accessibility click) always counts.
TEST(Clicks, APressOnAWidgetJustDrawnUnderThePointerIsFresh) {
  Harness h{{400, 300}};
  bool shown = false;
  Response r;
  const Rect at({10, 10}, {60, 60});
  h.set_ui([&](Ui& ui) {
    // While hidden, r keeps its last value, so the checks below are made only after a frame that
    // draws the widget again.
    if (shown) r = ui.interact(at, Id::from("send"), Sense::click_only());
  });
  h.move_to({30, 30});
  // The pointer comes to rest before the widget exists, so the widget appears under it and not the
  // other way round.
  h.run();
  shown = true;
  h.run();
  // Press and release are in separate frames on purpose: freshness is decided by when the press
  // came, and is reported with the click on release.
  h.press({30, 30});
  h.run();
  h.release({30, 30});
  h.run();
  EXPECT_TRUE(r.clicked());
  EXPECT_TRUE(r.fresh_click);
  EXPECT_FALSE(r.clicked_deliberately());
  // Drawn again after a moment away: fresh again; pressed after a rest, not.
  shown = false;
  h.run();
  shown = true;
  h.run();
  // Only one frame has shown the widget, but a second has passed. Time alone is enough to end the
  // freshness.
  h.advance(1);
  h.click_at({30, 30});
  h.run();
  EXPECT_TRUE(r.clicked_deliberately());
  // Still there three frames on, at once: a deliberate click.
  h.advance(1);
  shown = false;
  h.run();
  shown = true;
  // The opposite case: three frames pass with hardly any time on the clock, and the frame count
  // alone ends the freshness. The press is fresh only while both limits hold.
  h.run();
  h.run();
  h.run();
  h.click_at({30, 30});
  h.run();
  EXPECT_TRUE(r.clicked_deliberately());
}

TEST(Layers, LaterLayerWinsWhateverTheOrderOfSubmission) {
  Harness h({400, 300});
  Response below, above;
  Rect r({10, 10}, {100, 100});
  LayerId top{Order::Foreground, Id::from("popup")};
  h.set_context_ui([&](Context& c) {
    // The popup is submitted first. Within one layer the later widget would win, so a click
    // reaching the popup shows that the layer's order is compared before submission order.
    c.show_layer(top, r, [&](Ui& ui) { above = ui.interact(r, Id::from("above"), Sense::click_only()); });
    c.show_layer(LayerId::background(), c.screen_rect(),
                 [&](Ui& ui) { below = ui.interact(r, Id::from("below"), Sense::click_only()); });
  });
  h.run();
  h.click_at({50, 50});
  h.run();
  EXPECT_TRUE(above.clicked());
  EXPECT_FALSE(below.clicked());
  EXPECT_EQ(h.ctx().layer_at({50, 50}), top);
}

TEST(Focus, RequestGivesTheKeyboardNextPassWithGainAndLoss) {
  Harness h;
  Response a, b;
  bool ask_b = false;
  h.set_ui([&](Ui& ui) {
    a = ui.interact(Rect({0, 0}, {50, 20}), Id::from("a"), Sense::focus_only());
    b = ui.interact(Rect({0, 30}, {50, 50}), Id::from("b"), Sense::focus_only());
    if (ask_b) b.request_focus();
  });
  // Asked between frames, so the very next run is the pass in which the widget has the keyboard.
  h.ctx().request_focus(Id::from("a"));
  h.run();
  EXPECT_TRUE(a.has_focus);
  EXPECT_TRUE(a.gained_focus);
  ask_b = true;
  // The request is made while this pass is being built, after a has already answered. Focus
  // therefore stays put for the whole pass, and no two widgets in it can both claim the keyboard.
  h.run();
  EXPECT_TRUE(a.has_focus) << "the request takes effect in the next pass";
  ask_b = false;
  // Loss and gain are reported in the same pass, so a field can commit its text just as the next
  // one starts.
  h.run();
  EXPECT_TRUE(b.has_focus);
  EXPECT_TRUE(b.gained_focus);
  EXPECT_TRUE(a.lost_focus);
  EXPECT_FALSE(a.has_focus);
  // gained_focus lasts one pass while has_focus stays on.
  h.run();
  EXPECT_FALSE(b.gained_focus);
  EXPECT_TRUE(b.has_focus);
}

TEST(Events, ConsumedKeyReachesNoLaterReaderNorImGui) {
  Harness h;
  // The flags start at the values that would fail, so a closure that didn't run can't pass the
  // checks.
  bool first_took = false, later_saw = true, imgui_down = true, imgui_pressed = true;
  int imgui_chars = -1;
  h.set_ui([&](Ui& ui) {
    first_took = ui.ctx().input_mut().consume_key(Modifiers::cmd(), Key::K);
    later_saw = ui.ctx().input().key_pressed(Key::K);
    const ImGuiIO& io = ImGui::GetIO();
    // ImGui's key arrays are indexed by the toolkit's own Key values, so both sides look at the
    // same key.
    imgui_down = io.KeysDown[static_cast<int>(Key::K)];
    imgui_pressed = ImGui::IsKeyPressed(static_cast<int>(Key::K));
    imgui_chars = io.InputQueueCharacters.Size;
  });
  // A key press and its text arrive as two events. Both must stay out of ImGui, or a shortcut
  // would also type its letter into an ImGui field, hence the check on the character queue.
  h.push(event::Key{Key::K, true, false, Modifiers::cmd()});
  h.type("k");
  h.run();
  EXPECT_TRUE(first_took);
  EXPECT_FALSE(later_saw);
  EXPECT_FALSE(imgui_down);
  EXPECT_FALSE(imgui_pressed);
  EXPECT_EQ(imgui_chars, 0);
  // Without the command modifier the chord does not match and nothing is removed.
  h.push(event::Key{Key::K, true, false, {}});
  h.run();
  EXPECT_FALSE(first_took);
  EXPECT_TRUE(later_saw);
}

TEST(Events, EveryKindCanBeInjectedAndRemoved) {
  Harness h;
  std::vector<Event> all = {
      event::Key{Key::F35, true, false, {}}, event::Text{"é"}, event::PointerMoved{{3, 4}},
      event::PointerButton{{3, 4}, PointerButton::Secondary, true, {}}, event::PointerGone{},
      event::Scroll{{0, -20}}, event::Zoom{1.25f}, event::Touch{7, TouchPhase::Start, {5, 5}, 0.5f},
      event::Copy{}, event::Cut{}, event::Paste{"abc"}, event::A11y{Id::from("x"), A11yAction::Focus, ""},
      event::WindowFocused{true}};
  // 99 stands for "not set", so a closure that didn't run can't be taken for one that removed the
  // events.
  size_t seen = 0, after = 99;
  float zoom = 0;
  Vec2 scroll;
  h.set_ui([&](Ui& ui) {
    InputState& in = ui.ctx().input_mut();
    seen = in.events().size();
    // The deltas are read before the removal below, so they reflect the injected scroll and zoom
    // events.
    zoom = in.zoom_delta();
    scroll = in.scroll_delta();
    // The predicate picks what to remove, not what to keep: it is true for all but the paste
    // event, so one of the 13 events is left.
    in.remove_events([](const Event& e) { return !std::holds_alternative<event::Paste>(e); });
    after = in.events().size();
  });
  for (const Event& e : all) h.push(e);
  h.run();
  // Equal counts mean that the harness and the context neither merge events nor add some of their
  // own.
  EXPECT_EQ(seen, all.size());
  EXPECT_EQ(after, 1u);
  EXPECT_FLOAT_EQ(zoom, 1.25f);
  EXPECT_EQ(scroll, Vec2(0, -20));
}

TEST(Events, PressAndReleaseInOneFrameGiveOneClickAlsoOnImGuiItems) {
  Harness h;
  int ours = 0, theirs = 0;
  h.set_ui([&](Ui& ui) {
    if (ui.interact(Rect({0, 0}, {100, 40}), Id::from("ours"), Sense::click_only()).clicked()) ++ours;
    // The ImGui window covers (200, 0) to (350, 80) and its button (210, 10) to (310, 40), clear
    // of our widget. Each click can thus reach one of the two alone.
    ImGui::SetNextWindowPos(ImVec2(200, 0));
    ImGui::SetNextWindowSize(ImVec2(150, 80));
    ImGui::Begin("imgui items", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetCursorScreenPos(ImVec2(210, 10));
    if (ImGui::Button("theirs", ImVec2(100, 30))) ++theirs;
    ImGui::End();
  });
  h.run();
  h.click_at({50, 20});
  h.run();
  h.click_at({250, 25});
  // An ImGui button reports a click on release after it has seen the mouse go down, so a click
  // pushed into one frame may need further frames to arrive. The counters must still end at
  // exactly one.
  h.run_until_still();
  h.run();
  EXPECT_EQ(ours, 1);
  EXPECT_EQ(theirs, 1);
}

TEST(Passes, DiscardRunsThePassOnceMoreWithoutEvents) {
  Harness h;
  int clicks = 0, runs = 0;
  bool discard_every_pass = false;
  h.set_ui([&](Ui& ui) {
    ++runs;
    if (ui.interact(Rect({0, 0}, {100, 40}), Id::from("b"), Sense::click_only()).clicked()) {
      // Asking for a discard in reaction to the click is the risky case: if the re-run saw the
      // events again, the click would be counted twice.
      ++clicks;
      ui.ctx().request_discard("layout changed");
    }
    if (discard_every_pass) ui.ctx().request_discard("always");
  });
  h.run();
  uint64_t passes = h.ctx().cumulative_pass_nr(), frames = h.ctx().frame_nr();
  h.click_at({10, 10});
  FrameResult r = h.run();
  // One frame, two passes: the pass counter moves by 2 and the frame counter by 1.
  EXPECT_EQ(h.ctx().cumulative_pass_nr(), passes + 2);
  EXPECT_EQ(h.ctx().frame_nr(), frames + 1);
  EXPECT_EQ(r.output.passes, 2u);
  EXPECT_EQ(clicks, 1);
  // A pass that always discards still ends the frame after one re-run.
  discard_every_pass = true;
  runs = 0;
  // The closure asks for a discard in the re-run too. That second request must not start a third
  // pass, or the frame would never end.
  h.run();
  EXPECT_EQ(runs, 2);
}

TEST(Passes, RepaintsFromManyThreadsKeepTheSmallestDelay) {
  Harness h;
  h.run();
  std::vector<std::jthread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&h, t] {
      // The delays run from 1.0 (t = 0, i = 0) up to 1 + 0.75 + 0.499 = 2.249, so 1.0 is the one
      // right answer however the threads interleave.
      for (int i = 0; i < 500; ++i) h.ctx().request_repaint_after(1.0 + t * 0.25 + i * 0.001);
    });
  }
  // Destroying a jthread joins it, so the requests are all in before the next frame collects the
  // delay.
  threads.clear();
  FrameResult r = h.run();
  EXPECT_DOUBLE_EQ(r.output.repaint_delay, 1.0);
  // Infinity stands for "no repaint asked for".
  EXPECT_TRUE(std::isinf(h.run().output.repaint_delay)) << "a delay is used once";
}

TEST(Memory, TempDataOfAnotherTypeReadsAsNothing) {
  Context ctx;
  Id id = Id::from("vask_tab_accent");
  ctx.insert_temp(id, 42);
  EXPECT_EQ(ctx.temp<int>(id), 42);
  // The stored type must match exactly. std::any_cast makes no conversion, so an int isn't
  // readable as a float.
  EXPECT_FALSE(ctx.temp<float>(id));
  EXPECT_FALSE(ctx.temp<std::string>(id));
  *ctx.temp_mut<int>(id) = 7;
  EXPECT_EQ(ctx.temp<int>(id), 7);
  ctx.remove_temp(id);
  EXPECT_FALSE(ctx.temp<int>(id));
}

// The runner hands in points at zoom 1; widgets see them at the zoom from the next frame on.
TEST(Zoom, ScreenPointerAndScrollFollowTheZoomAndWidgetsAreHitThere) {
  Harness h({800, 600}, 1);
  Rect screen;
  std::optional<Vec2> pointer;
  Vec2 scrolled;
  float ppp = 0;
  Response target;
  h.set_ui([&](Ui& ui) {
    screen = ui.ctx().screen_rect();
    pointer = ui.ctx().input().pointer();
    scrolled = ui.ctx().input().scroll_delta();
    ppp = ui.ctx().pixels_per_point();
    target = ui.interact(Rect({90, 40}, {110, 60}), Id::from("target"), Sense::click_only());
  });
  h.run();
  EXPECT_EQ(screen, Rect({0, 0}, {800, 600}));
  // The getter answers with the new factor at once, but the running geometry changes only when the
  // next frame begins.
  h.ctx().set_zoom_factor(2);
  EXPECT_EQ(h.ctx().zoom_factor(), 2);
  h.run();
  EXPECT_EQ(screen, Rect({0, 0}, {400, 300}));
  EXPECT_EQ(ppp, 2);
  EXPECT_EQ(h.ctx().native_pixels_per_point(), 1);
  // Window units are divided by the zoom of 2: the scroll of 40 becomes 20, and the click at (200,
  // 100) becomes (100, 50), the middle of the target's rectangle, which is given in zoomed points.
  h.push(event::Scroll{{0, 40}});
  h.click_at({200, 100});  // a pixel of the window at one pixel per point
  h.run();
  EXPECT_EQ(pointer, Vec2(100, 50));
  EXPECT_EQ(scrolled, Vec2(0, 20));
  EXPECT_TRUE(target.clicked());

  // The window's own scale multiplies with the zoom.
  Harness hi({400, 300}, 2);
  hi.set_ui([&](Ui& ui) {
    screen = ui.ctx().screen_rect();
    ppp = ui.ctx().pixels_per_point();
  });
  hi.ctx().set_zoom_factor(1.5f);
  // Native scale 2 times zoom 1.5 gives 3 pixels per point. The harness size is already in points
  // at zoom 1, so only the zoom divides it: 400 / 1.5 is about 266.7.
  hi.run();
  EXPECT_EQ(ppp, 3);
  EXPECT_NEAR(screen.width(), 400 / 1.5, 1e-3);
  EXPECT_EQ(hi.ctx().native_pixels_per_point(), 2);
}

TEST(Zoom, FontsAreRasterisedAgainAtTheNewScaleAndTextKeepsItsSizeInPoints) {
  Harness h({400, 300}, 1);
  Vec2 text;
  h.set_ui([&](Ui& ui) {
    text = ui.ctx().layout_no_wrap("Interface", FontId{14, "Proportional"}, Color::black())->size();
  });
  h.run();
  // A second frame, because glyphs first asked for in one frame may reach the atlas in the next.
  // The figures noted below should be settled ones.
  h.run();
  const uint64_t generation = h.ctx().font_atlas_generation();
  const Vec2 atlas = h.ctx().font_atlas_size();
  const Vec2 at_one = text;
  h.ctx().set_zoom_factor(2);
  h.run();
  EXPECT_GT(h.ctx().font_atlas_generation(), generation);
  EXPECT_GT(h.ctx().font_atlas_size().x * h.ctx().font_atlas_size().y, atlas.x * atlas.y) << "glyphs at twice the pixels";
  // Rasterising at twice the pixels may shift the metrics slightly, hence 5 percent of slack. Text
  // that wrongly grew with the zoom would be 100 percent off.
  EXPECT_NEAR(text.x, at_one.x, at_one.x * 0.05);
  EXPECT_NEAR(text.y, at_one.y, at_one.y * 0.05);
}

TEST(Zoom, OutOfRangeOrNonFiniteFactorsAreIgnored) {
  Context ctx;
  // Starts from a factor other than the default of 1, so that falling back to the default would be
  // noticed as well as accepting the bad value.
  ctx.set_zoom_factor(1.5f);
  // 0.05 and 11 lie just outside the range of 0.1 to 10. NaN needs care in the check itself: it
  // compares false with everything, so a test for "too small or too large" would let it through.
  for (float bad : {0.0f, -1.0f, 0.05f, 11.0f, std::numeric_limits<float>::quiet_NaN(),
                    std::numeric_limits<float>::infinity()}) {
    ctx.set_zoom_factor(bad);
    EXPECT_EQ(ctx.zoom_factor(), 1.5f) << bad;
  }
}

// Gives each test a directory of its own, named after the process and the test, so runs in
// parallel don't read each other's store. It is removed again afterwards.
class Store : public ::testing::Test {
 protected:
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("vask_toolkit_store_" + std::to_string(::getpid()) + "_" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override { std::filesystem::create_directories(dir); }
  void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(Store, WrittenAtomicallyAndReadBackByANewContext) {
  // The "ui" directory doesn't exist yet, so saving must create the missing parents.
  auto path = dir / "ui" / "store.json";
  {
    Context ctx;
    ctx.set_store_path(path);
    ctx.set_persisted("panel.left.width", "240");
    ctx.set_persisted("shortcuts.keys", "{\"file.save\":[\"Cmd+S\"]}");
    // Setting a value only marks the store dirty. The file is written by save_store, which clears
    // the mark again.
    EXPECT_TRUE(ctx.store_dirty());
    ctx.save_store();
    EXPECT_FALSE(ctx.store_dirty());
  }
  // ASSERT, as the directory iteration below would throw if the directory were missing.
  ASSERT_TRUE(std::filesystem::exists(path));
  for (auto& e : std::filesystem::directory_iterator(path.parent_path()))
    EXPECT_EQ(e.path().filename(), "store.json") << "no temporary file is left";
  // The first context is gone by now, so what this one returns can come only from the file.
  Context again;
  again.set_store_path(path);
  EXPECT_EQ(again.persisted("panel.left.width"), "240");
  EXPECT_EQ(again.persisted("shortcuts.keys"), "{\"file.save\":[\"Cmd+S\"]}");
  EXPECT_FALSE(again.persisted("missing"));
}

TEST_F(Store, TheZoomIsKeptAndANewContextStartsAtIt) {
  auto path = dir / "store.json";
  {
    Context ctx;
    ctx.set_store_path(path);
    ctx.set_zoom_factor(1.5f);
    ctx.save_store();
  }
  Context again;
  again.set_store_path(path);
  // The zoom is taken over as the store is read, before a frame has run.
  EXPECT_EQ(again.zoom_factor(), 1.5f);
  Harness h({300, 300}, 1);
  h.ctx().set_store_path(path);
  h.run();
  // 300 points at zoom 1.5 leave 300 / 1.5 = 200.
  EXPECT_EQ(h.ctx().screen_rect().width(), 200);

  // The bad values differ in kind: no number, a number with something after it, two out of range,
  // and one that number parsers may accept although it isn't finite. Each leaves the zoom at 1.
  for (const char* kept : {"abc", "1.5x", "0", "40", "nan"}) {
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // the context reads it.
    std::ofstream(path) << nlohmann::json{{"format", "vask-toolkit-store/1"}, {"texts", {{"vask_zoom", kept}}}}.dump();
    Context reread;
    reread.set_store_path(path);
    EXPECT_EQ(reread.zoom_factor(), 1) << kept;
  }
}

TEST_F(Store, CorruptStoreIsIgnoredWithAWarning) {
  // One case per stage of reading: text that isn't JSON, JSON that isn't an object, an unknown
  // format name, and a value that isn't a string.
  struct Case {
    const char* text;
  } cases[] = {{"{not json"}, {"[1,2]"}, {"{\"format\":\"other/1\",\"texts\":{}}"},
               {"{\"format\":\"vask-toolkit-store/1\",\"texts\":{\"a\":1}}"}};
  for (const auto& c : cases) {
    auto path = dir / "store.json";
    std::ofstream(path) << c.text;
    Context ctx;
    std::vector<std::string> warnings;
    // Must be installed before set_store_path, which is the call that warns.
    ctx.set_log([&](std::string_view level, std::string_view msg) {
      EXPECT_EQ(level, "WARN");
      warnings.emplace_back(msg);
    });
    ctx.set_store_path(path);
    // Exactly one warning per bad file, and ASSERT because the next check reads the first element.
    ASSERT_EQ(warnings.size(), 1u) << c.text;
    EXPECT_THAT(warnings[0], ::testing::HasSubstr("ignoring the UI store"));
    EXPECT_FALSE(ctx.persisted("a"));
  }
}

TEST_F(Store, NoImGuiIniIsWritten) {
  auto old = std::filesystem::current_path();
  // ImGui by default names its settings file relative to the current directory, so the test moves
  // into its own directory, where such a file would be found.
  std::filesystem::current_path(dir);
  {
    // The harness lives in an inner block because ImGui also saves its settings when its context
    // is destroyed. That has to happen before the check and while the directory is still the
    // test's.
    Harness h;
    h.set_ui([](Ui&) {
      ImGui::Begin("a window ImGui would remember");
      ImGui::End();
    });
    for (int i = 0; i < 3; ++i) h.run();
  }
  // Restored before TearDown removes the directory, since later tests in this process depend on a
  // valid one.
  std::filesystem::current_path(old);
  EXPECT_FALSE(std::filesystem::exists(dir / "imgui.ini"));
}

// The widgets a dialog holds, described as the kit's controls describe themselves.
void accessibility_fixture(Ui& ui, bool* ok_clicked) {
  // Interacts first and then publishes the description, so nodes enter the tree in the order of
  // these calls. It returns the response so that a caller can reach the node by its id.
  auto add = [&](const char* salt, Rect r, Sense s, WidgetInfo info) {
    Response resp = ui.interact(r, ui.make_id(salt), s);
    resp.widget_info(info);
    return resp;
  };
  add("save", Rect({10, 10}, {90, 30}), Sense::click_only(), WidgetInfo::labeled(Role::Button, true, "Save"));
  WidgetInfo check = WidgetInfo::labeled(Role::CheckBox, true, "All layers");
  check.toggled = Toggled::Mixed;
  add("check", Rect({10, 40}, {150, 60}), Sense::click_only(), check);
  WidgetInfo name = WidgetInfo::labeled(Role::TextInput, true, "Name");
  name.value = "Job 1";
  add("name", Rect({10, 70}, {200, 90}), Sense::click_and_drag(), name);
  WidgetInfo pass = WidgetInfo::labeled(Role::PasswordInput, true, "Key");
  pass.value = "secret";
  pass.is_protected = true;
  add("key", Rect({10, 100}, {200, 120}), Sense::click_and_drag(), pass);
  WidgetInfo slider = WidgetInfo::labeled(Role::Slider, false, "Density");
  slider.number = 0.5;
  const Response density = add("density", Rect({10, 130}, {200, 150}), Sense::click_and_drag(), slider);
  // The orientation is written to the published node itself, so this must come after the
  // description has created it.
  if (Node* n = a11y_node_mut(ui.ctx(), density.id)) n->orientation = Orientation::Horizontal;
  auto dialog = ui.child(Rect({220, 10}, {400, 120}), Direction::TopDown, ui.make_id("dialog"));
  // The dialog gets its node before its button is added, which makes the button a child of the
  // dialog and not of the window.
  dialog.set_a11y_node(WidgetInfo::labeled(Role::Dialog, true, "Confirm"));
  Response ok = dialog.interact(Rect({300, 80}, {380, 100}), dialog.make_id("ok"), Sense::click_only());
  ok.widget_info(WidgetInfo::labeled(Role::Button, true, "OK"));
  // Only ever sets the flag. A discarded pass is run again without the click, and assigning the
  // result would wipe out what the first pass saw.
  if (ok.clicked()) *ok_clicked = true;
}

TEST(Accessibility, FixtureDumpsEveryPropertyAndTheFocus) {
  Harness h;
  bool ok = false;
  h.set_ui([&](Ui& ui) { accessibility_fixture(ui, &ok); });
  h.run();
  // Focus on an id that no widget has must not leave the tree pointing at a missing node, so the
  // dump names the root instead.
  h.ctx().request_focus(h.ctx().a11y_window_root().with(0));  // nothing: focus falls to the root
  FrameResult r = h.run();
  auto doc = nlohmann::json::parse(to_json(r.tree()));
  ASSERT_EQ(doc["roots"].size(), 1u);
  // Nodes are looked up by label. The window's root is reached by its position as the first node
  // instead.
  std::map<std::string, nlohmann::json> by_label;
  for (auto& n : doc["nodes"])
    if (n.contains("label")) by_label[n["label"]] = n;
  EXPECT_EQ(doc["focus"], doc["roots"][0]);
  EXPECT_EQ(by_label["Save"]["role"], "Button");
  EXPECT_EQ(by_label["Save"]["bounds"], nlohmann::json({10, 10, 90, 30}));
  EXPECT_EQ(by_label["Save"]["actions"], nlohmann::json({"Click", "Focus"}));
  EXPECT_EQ(by_label["All layers"]["toggled"], "mixed");
  EXPECT_EQ(by_label["Name"]["value"], "Job 1");
  EXPECT_FALSE(by_label["Key"].contains("value")) << "a protected input shows no value";
  EXPECT_EQ(by_label["Density"]["number"], 0.5);
  EXPECT_EQ(by_label["Density"]["enabled"], false);
  EXPECT_EQ(by_label["Density"]["orientation"], "horizontal");
  EXPECT_FALSE(by_label["Save"].contains("orientation"));
  EXPECT_EQ(by_label["Confirm"]["role"], "Dialog");
  ASSERT_EQ(by_label["Confirm"]["children"].size(), 1u);
  EXPECT_EQ(by_label["Confirm"]["children"][0], by_label["OK"]["id"]);
  // The root's children are in draw order.
  auto root = doc["nodes"][0];
  std::vector<uint64_t> order;
  for (auto& c : root["children"]) order.push_back(c.template get<uint64_t>());
  std::vector<uint64_t> expect = {by_label["Save"]["id"], by_label["All layers"]["id"], by_label["Name"]["id"],
                                  by_label["Key"]["id"], by_label["Density"]["id"], by_label["Confirm"]["id"]};
  EXPECT_EQ(order, expect);

  // Focus given to the text input shows as the tree's focus.
  h.ctx().request_focus(Id(by_label["Name"]["id"].get<uint64_t>()));
  h.run();
  r = h.run();
  EXPECT_EQ(r.tree().focus.value(), by_label["Name"]["id"].get<uint64_t>());
}

TEST(Accessibility, PressActionClicksNextPassAndHooksSeeEveryPassTree) {
  struct Capture : Plugin {
    std::vector<size_t> node_counts;
    std::string_view debug_name() const override { return "capture"; }
    // A pass without a tree counts as 0 nodes, so it would fail the check for 8 below and not go
    // unnoticed.
    void output_hook(const PlatformOutput& out) override { node_counts.push_back(out.a11y ? out.a11y->nodes.size() : 0); }
  };
  auto cap = std::make_shared<Capture>();
  Harness h;
  h.ctx().add_plugin(cap);
  bool ok = false;
  int frame = 0;
  h.set_ui([&](Ui& ui) {
    accessibility_fixture(ui, &ok);
    // Asks in the re-run as well, which still adds just one pass.
    if (frame == 1) ui.ctx().request_discard("test");
  });
  h.run();
  // The id is rebuilt by hand from the layer's name and the salts used in the fixture. Renaming
  // one of them there breaks this lookup.
  Id ok_id = Id::from("background").with("dialog").with("ok");
  ASSERT_TRUE(h.run().tree().find(ok_id));
  frame = 1;
  h.push(event::A11y{ok_id, A11yAction::Click, ""});
  h.run();
  EXPECT_TRUE(ok);
  // Two plain frames give one pass each and the third gives two, so the hook is called 4 times. It
  // sees the discarded pass too.
  EXPECT_EQ(cap->node_counts.size(), 4u) << "two frames and a discarded pass";
  for (size_t n : cap->node_counts) EXPECT_EQ(n, 8u) << "the root, six widgets and the dialog";
}

TEST(Accessibility, ExtraRootsAreDumped) {
  Harness h;
  h.set_context_ui([](Context& c) {
    Node* bar = c.a11y_root(Id::from("menu bar"));
    ASSERT_TRUE(bar);
    bar->role = Role::MenuBar;
    bar->label = "Menu bar";
    EXPECT_FALSE(c.a11y_root(Id::from("menu bar")));  // once per pass
    // The bar's pointer may become invalid with this call, as a node is valid only until the next
    // one is added. Its role and label are therefore filled in before.
    Node* item = c.a11y_node(Id::from("menu bar").with("File"), Id::from("menu bar"));
    ASSERT_TRUE(item);
    item->role = Role::MenuItem;
    item->label = "File";
    // The zero parent would mean the window's root, but the id already has its node this pass, so
    // nothing is moved or added.
    EXPECT_FALSE(c.a11y_node(Id::from("menu bar").with("File"), {}));
  });
  FrameResult r = h.run();
  ASSERT_EQ(r.tree().roots.size(), 2u);
  const Node* bar = r.tree().find(r.tree().roots[1]);
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->label, "Menu bar");
  EXPECT_EQ(bar->children.size(), 1u);
  EXPECT_EQ(r.tree().nodes.size(), 3u);  // the window, the bar and its item
}

// The labels of the tooltips a frame shows.
std::vector<std::string> tooltips(const FrameResult& r) {
  // Reads the accessibility tree, not the painted output, so it finds the tooltips that publish a
  // node.
  std::vector<std::string> t;
  for (auto& [id, n] : r.tree().nodes)
    if (n.role == Role::Tooltip) t.push_back(n.label);
  return t;
}

TEST(Clock, TooltipShowsAfterTheRestDelayOneAtATime) {
  Harness h;
  h.set_dt(0.05);
  h.set_ui([](Ui& ui) {
    // Both widgets have the same rectangle and a tooltip, and the later one is on top, so "second"
    // alone may show.
    ui.interact(Rect({0, 0}, {100, 40}), Id::from("a"), Sense::click_only()).on_hover_text("first");
    ui.interact(Rect({0, 0}, {100, 40}), Id::from("b"), Sense::click_only()).on_hover_text("second");
  });
  h.run();
  h.move_to({50, 20});
  FrameResult r = h.run();
  EXPECT_TRUE(tooltips(r).empty());
  EXPECT_GT(r.output.repaint_delay, 0.2) << "a repaint is asked for when the delay ends";
  EXPECT_LE(r.output.repaint_delay, 0.3 + 1e-6);
  // 0.2 plus the frame's own step of 0.05 makes 0.25 seconds of rest, still too short. The next
  // advance of 0.1 and another step bring it to 0.4, past the delay.
  h.advance(0.2);
  EXPECT_TRUE(tooltips(h.run()).empty());
  h.advance(0.1);
  EXPECT_THAT(tooltips(h.run()), ::testing::ElementsAre("second"));
}

// A hover-only widget drawn over a click-catching background (a dialog's body, which has no
// tooltip) shows its tooltip after a rest on it of its own.
TEST(Clock, TooltipOfAHoverOnlyWidgetOverAClickingBackground) {
  Harness h;
  h.set_dt(0.05);
  h.set_ui([](Ui& ui) {
    // Added first, so the chips are above it in the same layer. It senses clicks and they don't,
    // yet the pointer's rest must count for the chip on top.
    ui.interact(Rect({0, 0}, {200, 100}), Id::from("body"), Sense::click_only());
    ui.interact(Rect({0, 0}, {50, 20}), Id::from("chip a"), Sense::hover()).on_hover_text("a");
    ui.interact(Rect({60, 0}, {110, 20}), Id::from("chip b"), Sense::hover()).on_hover_text("b");
  });
  h.run();
  h.move_to({150, 60});
  h.run();
  h.advance(1);
  EXPECT_TRUE(tooltips(h.run()).empty());
  // The long rest on the body doesn't count towards the chip: its delay starts when the pointer
  // reaches it.
  h.move_to({25, 10});
  EXPECT_TRUE(tooltips(h.run()).empty()) << "a delay of its own";
  h.advance(1);
  EXPECT_THAT(tooltips(h.run()), ::testing::ElementsAre("a"));
  // Going straight from one chip to the next closes the first tooltip without opening the second
  // at once.
  h.move_to({85, 10});
  EXPECT_TRUE(tooltips(h.run()).empty());
  h.advance(1);
  EXPECT_THAT(tooltips(h.run()), ::testing::ElementsAre("b"));
}

// A click pressed and released within one frame (as the X server may send them) hushes the
// button's tooltip until the pointer leaves, as a press held across frames does: it would
// stand over the menu the click opened.
TEST(Clock, AClickWithinOneFrameHushesTheTooltipUntilThePointerLeaves) {
  Harness h;
  h.set_dt(0.05);
  auto shown = [](const FrameResult& r) {
    for (auto& [id, n] : r.tree().nodes)
      if (n.role == Role::Tooltip) return true;
    return false;
  };
  h.set_ui([](Ui& ui) { ui.interact(Rect({0, 0}, {100, 40}), Id::from("menu"), Sense::click_only()).on_hover_text("Menu"); });
  h.run();
  h.move_to({50, 20});
  h.run();
  h.advance(1);
  // Proves that the tooltip is up before the click, so that its absence later is the click's
  // doing.
  ASSERT_TRUE(shown(h.run()));
  // Both events are queued before a single run, so no pass ends with the button held down. Code
  // that watched only for a held button would miss the click.
  h.press({50, 20});
  h.release({50, 20});
  h.run();
  h.advance(1);
  EXPECT_FALSE(shown(h.run()));
  h.advance(1);
  EXPECT_FALSE(shown(h.run()));
  // Leaving the widget lifts the silence. Coming back then needs a full rest again.
  h.move_to({300, 300});
  h.run();
  h.move_to({50, 20});
  h.run();
  h.advance(1);
  EXPECT_TRUE(shown(h.run()));
}

TEST(Clock, TooltipOfAMovingPointerWhenNotOnlyWhenStill) {
  for (bool still_only : {true, false}) {
    Harness h;
    h.set_dt(0.05);
    // Works on a copy, since style() gives a const reference, and hands the changed copy back.
    Style s = h.ctx().style();
    s.tooltips_only_when_still = still_only;
    h.ctx().set_style(s);
    bool shown = false;
    h.set_ui([](Ui& ui) {
      ui.interact(Rect({0, 0}, {100, 40}), Id::from("a"), Sense::click_only()).on_hover_text("tip");
    });
    h.run();
    auto tip = [](const FrameResult& r) {
      for (auto& [id, n] : r.tree().nodes)
        if (n.role == Role::Tooltip) return true;
      return false;
    };
    // The pointer keeps moving over the widget for 0.5 s.
    for (int i = 0; i < 10; ++i) {
      h.move_to({10.0f + i, 20});
      // The frame is run on the left of the operator on purpose: the other way round, a tooltip
      // once seen would skip the remaining frames.
      shown = tip(h.run()) || shown;
    }
    EXPECT_EQ(shown, !still_only) << still_only;
  }
}

// A press reaches the widget beside a tooltip in the pass the tooltip still shows: only what
// the tooltip covers takes the press, not the room below and right of the pointer it was given.
TEST(Clock, PressBesideAShownTooltipReachesTheWidgetThere) {
  // The tooltip is built in two ways, as plain text and with a frame and contents of its own, and
  // both must keep to the area they cover.
  for (bool framed : {false, true}) {
    SCOPED_TRACE(framed ? "framed tooltip" : "text tooltip");
    Harness h;
    h.set_dt(0.05);
    bool clicked = false, tip = false;
    h.set_ui([&](Ui& ui) {
      const Response a = ui.interact(Rect({0, 0}, {100, 40}), Id::from("a"), Sense::click_only());
      if (framed && a.hovered && ui.ctx().tooltip_may_show(a.id))
        show_tooltip(ui.ctx(), a.id, "tip", Frame::popup(ui.style()), [](Ui& t) { t.allocate_space({40, 16}); });
      if (!framed) a.on_hover_text("tip");
      // Collected over the passes, since the click is reported in one pass only.
      clicked = ui.interact(Rect({200, 200}, {300, 240}), Id::from("b"), Sense::click_only()).clicked() || clicked;
    });
    auto tip_shown = [](const FrameResult& r) {
      for (auto& [id, n] : r.tree().nodes)
        if (n.role == Role::Tooltip) return true;
      return false;
    };
    h.run();
    h.move_to({50, 20});
    h.run();
    h.advance(1);
    tip = tip_shown(h.run());
    ASSERT_TRUE(tip);
    // The pointer jumps to the other widget and presses there in one frame, then lets go.
    h.move_to({250, 220});
    h.press({250, 220});
    // This press is judged on the previous pass, in which the tooltip's layer still stood. If that
    // layer claimed all the room to the right and below (50, 20), it would cover (250, 220) and
    // take the press.
    h.run();
    h.release({250, 220});
    h.run();
    EXPECT_TRUE(clicked);
  }
}

// A control clicked (one that opens a menu, say) keeps its tooltip away, shown or due, until
// the pointer leaves it; back on it, the tooltip comes again after its delay.
TEST(Clock, AClickedControlsTooltipStaysAwayUntilThePointerLeaves) {
  Harness h;
  h.set_dt(0.05);
  h.set_ui([&](Ui& ui) {
    ui.interact(Rect({0, 0}, {100, 40}), Id::from("a"), Sense::click_only()).on_hover_text("tip");
    ui.interact(Rect({200, 200}, {300, 240}), Id::from("b"), Sense::click_only());
  });
  auto tip = [](const FrameResult& r) {
    for (auto& [id, n] : r.tree().nodes)
      if (n.role == Role::Tooltip) return true;
    return false;
  };
  h.run();
  h.move_to({50, 20});
  h.run();
  h.advance(1);
  ASSERT_TRUE(tip(h.run()));
  // Held across a frame here, unlike the click within one frame tested above.
  h.press({50, 20});
  h.run();
  h.release({50, 20});
  h.run();
  // Far longer than the delay, so a tooltip that was merely restarted by the click would be back
  // by now.
  h.advance(2);
  EXPECT_FALSE(tip(h.run())) << "after the click";
  h.move_to({250, 220});
  h.run();
  h.move_to({50, 20});
  h.run();
  h.advance(1);
  EXPECT_TRUE(tip(h.run())) << "back on it";
}

TEST(Clock, AnimatedBoolReachesOneAfterItsDuration) {
  Harness h;
  h.set_dt(0.1);
  float v = -1, instant = -1;
  bool on = false;
  h.set_ui([&](Ui& ui) {
    v = ui.ctx().animate_bool_with_time(Id::from("open"), on, 0.5f);
    // A duration of 0 must jump to the target in the same pass, and not divide by it.
    instant = ui.ctx().animate_bool_with_time(Id::from("now"), on, 0);
  });
  // The first sight of an id takes the value as it is, without animating towards it.
  h.run();
  EXPECT_EQ(v, 0);
  on = true;
  h.run();
  EXPECT_EQ(v, 0) << "starts at the change";
  EXPECT_EQ(instant, 1);
  // The animation is linear: one step of 0.1 s out of 0.5 s gives 0.2. Four more steps give 0.4,
  // 0.6, 0.8 and then exactly 1.
  h.run();
  EXPECT_NEAR(v, 0.2, 1e-4);
  for (int i = 0; i < 4; ++i) h.run();
  EXPECT_EQ(v, 1);
  // A finished animation asks for no further repaint, or an idle window would keep drawing.
  EXPECT_TRUE(std::isinf(h.run().output.repaint_delay));
}

TEST(Scopes, TagsAreFoundOutwardAndStyleChangesStayInside) {
  Harness h;
  // The tags live in the frame's Ui: read them while it lives.
  std::optional<int> inner_tag;
  bool outside = true;
  float inner_spacing = 0, outer_spacing = 0;
  h.set_ui([&](Ui& ui) {
    ui.set_tag("surface", 3);
    ui.scope([&](Ui& s) {
      // Changed in the middle scope: the deeper one must inherit the 20, and the outer Ui must not
      // see it.
      s.spacing_mut().item_spacing.y = 20;
      s.scope([&](Ui& deeper) {
        // The value is copied out, because the pointer refers to a tag that lives only as long as
        // the frame's Ui.
        if (const int* t = deeper.tag<int>("surface")) inner_tag = *t;
        inner_spacing = deeper.style().spacing.item_spacing.y;
      });
    });
    outside = ui.tag<int>("nothing") != nullptr;
    outer_spacing = ui.style().spacing.item_spacing.y;
  });
  h.run();
  ASSERT_TRUE(inner_tag);
  EXPECT_EQ(*inner_tag, 3);
  EXPECT_FALSE(outside);
  EXPECT_EQ(inner_spacing, 20);
  EXPECT_NE(outer_spacing, 20);
}

TEST(Colors, PremultipliedBecomeImGuisStraightAlpha) {
  // Straight alpha is the channel times 255 divided by alpha, rounded: 64 * 255 / 128 = 127.5
  // gives 128, and 32 gives 63.75, so 64. Alpha 0 must not be divided by and gives 0. A channel
  // above its alpha, such as 255 with alpha 10, would exceed a byte and is held at 255.
  struct Case {
    Color in;
    ImU32 out;
  } cases[] = {
      {Color::rgb(0x26, 0x78, 0xda), IM_COL32(0x26, 0x78, 0xda, 255)},
      {Color::premultiplied(64, 32, 0, 128), IM_COL32(128, 64, 0, 128)},
      {Color::premultiplied(1, 1, 1, 2), IM_COL32(128, 128, 128, 2)},
      {Color::premultiplied(30, 0, 0, 0), 0},  // additive light: straight alpha cannot say it
      {Color::premultiplied(255, 0, 0, 10), IM_COL32(255, 0, 0, 10)},  // invalid: clamped
  };
  for (const auto& c : cases) EXPECT_EQ(to_imgui_color(c.in), c.out) << int(c.in.r) << "," << int(c.in.a);
  // The way back rounds too: 128 * 128 / 255 = 64.25 gives 64.
  EXPECT_EQ(Color::from_rgba_unmultiplied(255, 128, 0, 128), Color::premultiplied(128, 64, 0, 128));
}

}  // namespace
}  // namespace vask_toolkit
