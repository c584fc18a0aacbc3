/*
 * Runs navigate and read_frame inside the toolkit's test harness, with real events in place of
 * hand-made responses. A test pushes events or moves the pointer, calls run for one frame, and
 * then reads the camera, the Navigated result, the Frame or the cursor. The Canvas fixture keeps
 * these results from the latest frame and carries the camera over from one frame to the next.
 * Tests that depend on hovering call hover first, because the canvas must have been shown under
 * the pointer before it can react.
 */
#include "vask/canvas/ui/navigate.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "vask/toolkit/testing/harness.hpp"
#include "vask/toolkit/widgets.hpp"

namespace vask_canvas_ui {
namespace {

namespace tk = vask_toolkit;
using vask_canvas::Camera2d;
using vask_canvas::Vec2d;
using vask_canvas::nav::Navigation;
using vask_canvas::nav::NavOptions;

// One canvas on an 800 × 600 screen, navigated every frame; optionally a text field above it
// that asks for the keyboard every frame.
struct Canvas {
  tk::testing::Harness h{{800, 600}};
  // 600 × 500 points with a margin all round: (750, 300) is on the screen but outside the canvas,
  // and a page of scroll is 500 here against 600 for the screen.
  tk::Rect rect{{100, 50}, {700, 550}};
  Camera2d cam;
  NavOptions options = NavOptions::layout(Navigation{});
  bool field = false;
  std::string text;
  tk::Response response;
  Frame frame;
  Navigated nav;

  // The callback captures this, so a Canvas has to stay where it was built. The scale limits leave
  // room for every zoom factor the tests use.
  Canvas() {
    cam.min_scale = 0.01;
    cam.max_scale = 100;
    h.set_ui([this](tk::Ui& ui) {
      if (field) tk::text_edit_singleline(ui, text).request_focus();
      response = ui.interact(rect, tk::Id::from("canvas"), tk::Sense::click_and_drag());
      // Read separately so that tests can inspect it; navigate reads its own Frame from the same
      // input afterwards.
      frame = read_frame(ui, rect);
      nav = navigate(ui, response, cam, options);
    });
  }
  tk::testing::FrameResult run() { return h.run(); }
  // Two frames: the first shows the canvas under the pointer, the second hovers it.
  void hover(tk::Vec2 p) {
    h.move_to(p);
    run();
    run();
  }
  // Builds the same key as navigate. An empty result means that the flag was removed, which
  // differs from a stored false.
  std::optional<bool> pan_state() { return h.ctx().temp<bool>(tk::Id::from("canvas").with("vask_canvas_pan")); }
};

tk::event::Scroll wheel(tk::Vec2 d, tk::ScrollUnit unit = tk::ScrollUnit::Point, tk::Modifiers m = {}) { return {d, unit, m}; }

TEST(Navigate, WheelAndPinchOverTheCanvas) {
  const tk::Modifiers cmd = tk::Modifiers::cmd();
  Navigation zooms;
  zooms.wheel_pans = false;
  Navigation zooms_out = zooms;
  zooms_out.up_zooms_in = false;
  Navigation zooms_fast = zooms;
  zooms_fast.zoom_speed = 2;
  Navigation zooms_both = zooms;
  zooms_both.modified_wheel_zooms = true;
  const Navigation pans;
  struct Case {
    const char* name;
    Navigation nav;
    std::vector<tk::Event> events;
    double factor;
    Vec2d pan;  // when the factor is 1
  };
  // 100 points of plain wheel give 100 × 0.0018 = 0.18 in the exponent, doubled at speed 2; 100
  // points of command-wheel give 100 × 0.005 = 0.5. A line counts as 40 points. Simultaneous
  // sources multiply their factors.
  const std::vector<Case> cases = {
      {"wheel zooms", zooms, {wheel({0, 100})}, std::exp(0.18), {}},
      {"wheel zooms out", zooms_out, {wheel({0, 100})}, std::exp(-0.18), {}},
      {"wheel zooms at speed 2", zooms_fast, {wheel({0, 100})}, std::exp(0.36), {}},
      {"command-wheel pans", zooms, {wheel({3, 100}, tk::ScrollUnit::Point, cmd)}, 1, {3, 100}},
      {"command-wheel lines pan", zooms, {wheel({1, -1}, tk::ScrollUnit::Line, cmd)}, 1, {40, -40}},
      {"command-wheel pages are canvas heights", zooms, {wheel({0, 1}, tk::ScrollUnit::Page, cmd)}, 1, {0, 500}},
      {"command-wheel zooms too", zooms_both, {wheel({0, 100}, tk::ScrollUnit::Point, cmd)}, std::exp(0.5), {}},
      {"both wheels zoom", zooms_both, {wheel({0, 100}), wheel({0, 100}, tk::ScrollUnit::Point, cmd)},
       std::exp(0.18) * std::exp(0.5), {}},
      {"pinch with the wheel zooming", zooms, {tk::event::Zoom{1.5f}, wheel({0, 100})}, 1.5 * std::exp(0.18), {}},
      {"wheel pans", pans, {wheel({10, 20})}, 1, {10, 20}},
      {"command-wheel zooms", pans, {wheel({0, 100}, tk::ScrollUnit::Point, cmd)}, std::exp(0.5), {}},
      {"pinch zooms", pans, {tk::event::Zoom{1.5f}}, 1.5, {}},
      {"a pinch of 0 is none", pans, {tk::event::Zoom{0}}, 1, {}},
  };
  // Away from the canvas centre (400, 300), so a zoom about the centre would fail the check below.
  const tk::Vec2 at{300, 200};
  for (const Case& k : cases) {
    Canvas c;
    c.options.navigation = k.nav;
    c.hover(at);
    const vask_canvas::Rect2d view = view_of(c.rect);
    // Taken before the events: the world point under the pointer, which a zoom must leave in
    // place.
    const Vec2d world = c.cam.to_world(view, {at.x, at.y});
    for (const tk::Event& e : k.events) c.h.push(e);
    c.run();
    EXPECT_NEAR(c.cam.scale, k.factor, 1e-6) << k.name;
    EXPECT_EQ(c.nav.changed, k.factor != 1 || !(k.pan == Vec2d{})) << k.name;
    // Cases without zoom give exactly 1, so the pan can be compared exactly. A zoom about the
    // pointer shifts the pan too, so there the fixed point is checked instead.
    if (k.factor == 1) {
      EXPECT_EQ(c.cam.pan, k.pan) << k.name;
    } else {  // about the pointer
      const Vec2d back = c.cam.to_screen(view, world);
      EXPECT_NEAR(back.x, at.x, 1e-3) << k.name;
      EXPECT_NEAR(back.y, at.y, 1e-3) << k.name;
    }
  }
}

TEST(Navigate, WheelIgnoredWhenTurnedOffOrThePointerIsOutside) {
  Canvas off;
  // The pointer does hover the canvas here, so only the option can stop the wheel and the pinch.
  off.options.wheel_and_pinch = false;
  off.hover({300, 200});
  off.h.push(wheel({10, 20}));
  off.h.push(tk::event::Zoom{2});
  off.run();
  EXPECT_EQ(off.cam.scale, 1);
  EXPECT_EQ(off.cam.pan, (Vec2d{}));
  EXPECT_FALSE(off.nav.changed);

  Canvas outside;
  outside.hover({750, 300});
  outside.h.push(wheel({10, 20}));
  outside.run();
  EXPECT_FALSE(outside.response.hovered);
  EXPECT_FALSE(outside.nav.changed);

  // A primary drag (no pan on the Layout canvas without Space) that leaves the canvas keeps
  // it hovered; the pointer is outside, so the wheel moves nothing.
  Canvas dragged_out;
  dragged_out.hover({300, 200});
  dragged_out.h.press({300, 200});
  dragged_out.run();
  dragged_out.h.move_to({750, 300});
  dragged_out.run();
  dragged_out.h.push(wheel({10, 20}));
  dragged_out.h.push(tk::event::Zoom{2});
  dragged_out.run();
  // The canvas still counts as hovered and dragged, which shows that the pointer's position is
  // what blocks the wheel.
  EXPECT_TRUE(dragged_out.response.hovered);
  EXPECT_TRUE(dragged_out.response.dragged);
  EXPECT_FALSE(dragged_out.nav.changed);
  EXPECT_FALSE(dragged_out.nav.panning);
  EXPECT_EQ(dragged_out.cam.scale, 1);
}

TEST(Navigate, SpaceAndPrimaryDragPansTheLayoutCanvas) {
  Canvas c;
  c.hover({300, 200});
  // Hovering alone shows no hand and leaves the primary button to the canvas.
  EXPECT_EQ(c.run().cursor(), tk::CursorIcon::Default);
  EXPECT_FALSE(c.nav.owns_pointer);
  // Only a key-down is sent, so Space stays held for the rest of the test.
  c.h.push(tk::event::Key{tk::Key::Space, true, false, {}});
  EXPECT_EQ(c.run().cursor(), tk::CursorIcon::Grab);
  EXPECT_TRUE(c.nav.owns_pointer);
  EXPECT_FALSE(c.nav.panning);
  c.h.press({300, 200});
  c.run();
  c.h.move_to({320, 230});  // past the drag threshold: the pan starts and catches up
  EXPECT_EQ(c.run().cursor(), tk::CursorIcon::Grabbing);
  EXPECT_TRUE(c.nav.panning);
  EXPECT_TRUE(c.nav.owns_pointer);
  EXPECT_TRUE(c.nav.changed);
  // The first panning frame applies the whole way from the press: (320, 230) − (300, 200).
  EXPECT_EQ(c.cam.pan, (Vec2d{20, 30}));
  EXPECT_EQ(c.pan_state(), true);
  c.h.move_to({330, 228});
  c.run();
  // Later frames add only the pointer's own movement: (20, 30) + (10, −2).
  EXPECT_EQ(c.cam.pan, (Vec2d{30, 28}));
  c.h.release({330, 228});
  c.run();
  EXPECT_FALSE(c.nav.panning);
  EXPECT_TRUE(c.nav.owns_pointer);  // Space is still held over the canvas
  // The flag is gone in the very frame of the release, and the pan stays where the drag left it.
  EXPECT_EQ(c.pan_state(), std::nullopt);
  EXPECT_EQ(c.cam.pan, (Vec2d{30, 28}));
}

TEST(Navigate, NoSpacePanWithoutSpaceOrWhileATextFieldHasTheKeyboard) {
  // Without a field, Space is never pressed. With one, Space is held but the keyboard belongs to
  // the field. Neither case may pan.
  for (bool field : {false, true}) {
    Canvas c;
    c.field = field;
    c.hover({300, 200});
    if (field) {
      c.h.push(tk::event::Key{tk::Key::Space, true, false, {}});
      c.run();
      // If the field lacked the keyboard, the held Space would start a pan and the case would test
      // something else.
      ASSERT_TRUE(c.h.ctx().text_field_has_keyboard());
    }
    EXPECT_EQ(c.run().cursor(), tk::CursorIcon::Default);  // no open hand
    c.h.press({300, 200});
    c.run();
    c.h.move_to({320, 230});
    c.run();
    // The toolkit did report a drag, so the missing pan comes from navigate's choice of buttons.
    EXPECT_TRUE(c.response.dragged) << field;
    c.h.move_to({340, 260});
    c.run();
    EXPECT_FALSE(c.nav.panning) << field;
    EXPECT_FALSE(c.nav.owns_pointer) << field;
    EXPECT_EQ(c.cam.pan, (Vec2d{})) << field;
  }
}

TEST(Navigate, MiddleDragAlwaysPansAndCatchesUpFromThePress) {
  // Middle drags pan under both presets; they differ only in who owns the pointer once the drag is
  // over.
  for (bool viewer : {false, true}) {
    Canvas c;
    if (viewer) c.options = NavOptions::viewer(Navigation{});
    c.hover({300, 200});
    c.h.press({300, 200}, tk::PointerButton::Middle);
    c.run();
    EXPECT_EQ(c.cam.pan, (Vec2d{}));
    // A move of (4, 3) is 5 points long, too short for the toolkit to call it a drag.
    c.h.move_to({304, 203});  // within the threshold: no drag yet
    c.run();
    EXPECT_EQ(c.cam.pan, (Vec2d{}));
    c.h.move_to({310, 215});
    c.run();
    EXPECT_TRUE(c.nav.panning);
    EXPECT_EQ(c.cam.pan, (Vec2d{10, 15}));  // from the press origin, not from the last frame
    c.h.move_to({312, 215});
    c.run();
    EXPECT_EQ(c.cam.pan, (Vec2d{12, 15}));
    // With no movement the drag still counts as running, but the camera is unchanged.
    c.run();  // held still
    EXPECT_TRUE(c.nav.panning);
    EXPECT_FALSE(c.nav.changed);
    EXPECT_EQ(c.cam.pan, (Vec2d{12, 15}));
    c.h.release({312, 215}, tk::PointerButton::Middle);
    c.run();
    EXPECT_FALSE(c.nav.panning);
    // With no pan running and no Space held, ownership falls back to primary_drag_pans, which is
    // on for the viewer and off for the layout canvas.
    EXPECT_EQ(c.nav.owns_pointer, viewer);
    EXPECT_EQ(c.pan_state(), std::nullopt);
  }
}

TEST(Navigate, DragsTheOptionsName) {
  struct Case {
    const char* name;
    NavOptions options;
    tk::PointerButton button;
    bool pans;
  };
  NavOptions secondary = NavOptions::layout(Navigation{});
  secondary.secondary_drag_pans = true;
  for (const Case& k : {Case{"viewer primary", NavOptions::viewer(Navigation{}), tk::PointerButton::Primary, true},
                        Case{"viewer secondary", NavOptions::viewer(Navigation{}), tk::PointerButton::Secondary, false},
                        Case{"layout primary", NavOptions::layout(Navigation{}), tk::PointerButton::Primary, false},
                        Case{"secondary on", secondary, tk::PointerButton::Secondary, true}}) {
    Canvas c;
    c.options = k.options;
    c.hover({300, 200});
    // The open hand and ownership follow primary_drag_pans alone; allowing secondary drags changes
    // neither before the press.
    EXPECT_EQ(c.run().cursor(), k.options.primary_drag_pans ? tk::CursorIcon::Grab : tk::CursorIcon::Default) << k.name;
    EXPECT_EQ(c.nav.owns_pointer, k.options.primary_drag_pans) << k.name;
    c.h.press({300, 200}, k.button);
    c.run();
    c.h.move_to({290, 180});
    c.run();
    EXPECT_EQ(c.nav.panning, k.pans) << k.name;
    // One move past the threshold yields the full (−10, −20) from the press, or nothing when that
    // button does not pan.
    EXPECT_EQ(c.cam.pan, k.pans ? (Vec2d{-10, -20}) : Vec2d{}) << k.name;
  }
}

TEST(ReadFrame, CollectsTheFramesNavigationInput) {
  const tk::Modifiers cmd = tk::Modifiers::cmd();
  struct Case {
    const char* name;
    std::vector<tk::Event> events;
    tk::Vec2 scroll;
    float pinch;
    tk::Vec2 modified_wheel;
    float zoom_scroll;
  };
  // Line scrolls add 40 points each, so plain wheel gives 6 + 40 = 46 and command-wheel 4 + 40 =
  // 44. The sideways 3 points appear in modified_wheel but not in zoom_scroll.
  const std::vector<Case> cases = {
      {"nothing", {}, {}, 1, {}, 0},
      {"plain wheel", {wheel({5, 6}), wheel({0, 1}, tk::ScrollUnit::Line)}, {5, 46}, 1, {}, 0},
      {"pinches multiply", {tk::event::Zoom{1.5f}, tk::event::Zoom{2}}, {}, 3, {}, 0},
      {"command-wheel in points",
       {wheel({3, 4}, tk::ScrollUnit::Point, cmd), wheel({0, 1}, tk::ScrollUnit::Line, cmd)},
       {},
       1,
       {3, 44},
       44},
      // The toolkit's own zoom counts a page as the screen's height, the canvas as its own.
      {"command-wheel page", {wheel({0, 1}, tk::ScrollUnit::Page, cmd)}, {}, 1, {0, 500}, 600},
      {"pinch and command-wheel", {tk::event::Zoom{2}, wheel({0, -100}, tk::ScrollUnit::Point, cmd)}, {}, 2, {0, -100}, -100},
  };
  for (const Case& k : cases) {
    Canvas c;
    // No hover is needed: read_frame collects input wherever the pointer is, and navigate decides
    // whether it applies.
    for (const tk::Event& e : k.events) c.h.push(e);
    c.run();
    EXPECT_EQ(c.frame.scroll, k.scroll) << k.name;
    EXPECT_NEAR(c.frame.pinch, k.pinch, 1e-6) << k.name;
    EXPECT_EQ(c.frame.modified_wheel, k.modified_wheel) << k.name;
    // A wider tolerance, since these points are recovered from a zoom factor through a float
    // logarithm.
    EXPECT_NEAR(c.frame.zoom_scroll, k.zoom_scroll, 1e-2) << k.name;
    EXPECT_FALSE(c.frame.space_down) << k.name;
  }
  Canvas space;
  space.h.push(tk::event::Key{tk::Key::Space, true, false, {}});
  space.run();
  EXPECT_TRUE(space.frame.space_down);
}

TEST(ReadFrame, ATouchGestureGivesThePinchAndNoWheelZoom) {
  Canvas c;
  c.options.navigation.wheel_pans = true;
  c.hover({300, 200});
  // Two fingers 100 points apart establish the gesture in one frame; moving one of them to 200
  // points apart in the next gives a factor of 2.
  c.h.push(tk::event::Touch{1, tk::TouchPhase::Start, {200, 200}, 1});
  c.h.push(tk::event::Touch{2, tk::TouchPhase::Start, {300, 200}, 1});
  c.run();
  c.h.push(tk::event::Touch{2, tk::TouchPhase::Move, {400, 200}, 1});
  // On its own this wheel would zoom by exp(0.5); during the gesture it must add nothing, so the
  // scale ends at 2.
  c.h.push(wheel({0, 100}, tk::ScrollUnit::Point, tk::Modifiers::cmd()));
  c.run();
  EXPECT_FLOAT_EQ(c.frame.pinch, 2);
  EXPECT_EQ(c.frame.zoom_scroll, 0);
  EXPECT_NEAR(c.cam.scale, 2, 1e-6);
}

}  // namespace
}  // namespace vask_canvas_ui
