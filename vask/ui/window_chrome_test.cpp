/*
 * Drives the three chrome functions through a toolkit harness and checks the actions they return,
 * the commands they send, the shapes they paint and the labels they publish. ChromeRig lays out an
 * 800 by 40 bar in a chosen mode and runs all three functions in every UI pass. A test feeds
 * pointer or focus input, runs a frame and then reads what that frame left behind. Results last
 * for one frame only, so they must be read before the next one runs.
 */
#include "vask/ui/window_chrome.hpp"

#include <gtest/gtest.h>

#include "vask/look/fonts.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/ui/bar_look.hpp"
#include "vask/ui/kit_test_util.hpp"
#include "vask/ui/registry.hpp"

namespace vask_ui::window_chrome {
namespace {

namespace tk = vask_toolkit;
using tk::Rect;
using tk::Vec2;
using vask_theme::Tokens;

// Tells every frame whether the window is maximised, as the real window does.
class Maximised : public tk::Plugin {
 public:
  // Empty at first: the input then carries no flag and the window counts as not maximised.
  std::optional<bool> on;
  std::string_view debug_name() const override { return "maximised"; }
  void input_hook(tk::RawInput& raw) override { raw.maximized = on; }
};

// The UI closure captures `this`, so a rig has to stay where it was built. The constructor's body
// runs after all members are initialised, which is why it can already hand max_ to the context
// although max_ is declared after the harness.
class ChromeRig {
 public:
  explicit ChromeRig(ChromeMode mode) : mode_(mode), in_force_(Tokens::light()) {
    h_.ctx().set_fonts(vask_look::fonts::definitions());
    h_.ctx().add_plugin(max_);
    h_.ctx().enable_a11y();
    h_.set_ui([this](tk::Ui& ui) {
      // Without this, a rectangle published by an earlier frame could satisfy a check such as
      // latest_rect("window:close").
      registry::clear_handles();
      // Marks where the chrome's own shapes begin, so that shapes_ leaves out whatever was painted
      // before.
      const size_t first = ui.painter().shape_count();
      std::vector<WindowAction> got;
      // The drag area goes first so that the buttons lie above it and keep their clicks.
      if (auto a = drag_area(ui, bar_, mode_)) got.push_back(*a);
      if (auto a = caption_buttons(ui, bar_, mode_)) got.push_back(*a);
      if (auto a = resize_edges(ui.ctx(), mode_)) got.push_back(*a);
      shapes_ = ui.painter().shapes_since(first);
      // Appended, not assigned: should one run call the closure more than once, the actions of
      // every pass are kept, while shapes_ holds those of the last.
      actions_.insert(actions_.end(), got.begin(), got.end());
    });
  }
  tk::testing::FrameResult frame() {
    // Cleared before the run, so actions() covers the latest frame alone.
    actions_.clear();
    return last_ = h_.run();
  }
  tk::testing::Harness& h() { return h_; }
  void set_maximized(bool on) { max_->on = on; }
  const std::vector<WindowAction>& actions() const { return actions_; }
  const std::vector<tk::ClippedShape>& shapes() const { return shapes_; }
  const tk::testing::FrameResult& last() const { return last_; }
  // Each click gets its own frame. Afterwards actions() and last() describe the frame of the
  // second click, the one that reports the double click.
  void double_click(Vec2 at) {
    h_.move_to(at);
    frame();
    h_.click_at(at);
    frame();
    h_.click_at(at);
    frame();
  }

 private:
  ChromeMode mode_;
  Rect bar_ = Rect({0, 0}, {800, 40});
  testing::TokensInForce in_force_;
  tk::testing::Harness h_;
  std::shared_ptr<Maximised> max_ = std::make_shared<Maximised>();
  std::vector<WindowAction> actions_;
  std::vector<tk::ClippedShape> shapes_;
  tk::testing::FrameResult last_;
};

TEST(WindowChrome, NoChromeDrawsAndReturnsNothing) {
  ChromeRig rig(ChromeMode::NoChrome);
  rig.frame();
  EXPECT_TRUE(rig.shapes().empty());
  EXPECT_FALSE(testing::latest_rect("window:drag"));
  EXPECT_FALSE(testing::latest_rect("window:close"));
  // This point is on the bar and left of where the buttons would start (662), so in the other
  // modes it would reach the drag area.
  rig.double_click({400, 20});
  EXPECT_TRUE(rig.actions().empty());
  EXPECT_TRUE(rig.last().commands().empty());
}

TEST(WindowChrome, ADoubleClickReportsUnderNativeButtonsAndTogglesUnderDrawnOnes) {
  {
    ChromeRig rig(ChromeMode::NativeButtons);
    rig.frame();
    EXPECT_FALSE(testing::latest_rect("window:close"));
    rig.double_click({400, 20});
    EXPECT_EQ(rig.actions(), std::vector<WindowAction>{WindowAction::TitleBarDoubleClick});
    // The action is reported, but no command goes with it.
    EXPECT_TRUE(rig.last().commands().empty());
  }
  ChromeRig rig(ChromeMode::DrawnButtons);
  rig.frame();
  rig.double_click({400, 20});
  EXPECT_EQ(rig.actions(), std::vector<WindowAction>{WindowAction::ToggleMaximize});
  ASSERT_EQ(rig.last().commands().size(), 1u);
  const auto* m = std::get_if<tk::command::Maximized>(&rig.last().commands()[0]);
  ASSERT_TRUE(m);
  // The window isn't maximised, so the toggle asks for on = true.
  EXPECT_TRUE(m->on);
}

TEST(WindowChrome, ADragOnTheBarMovesTheWindow) {
  ChromeRig rig(ChromeMode::NativeButtons);
  rig.frame();
  rig.h().move_to({300, 20});
  rig.frame();
  rig.h().press({300, 20});
  rig.frame();
  bool moved = false;
  // The pointer moves in steps of 5, since a press becomes a drag only after some movement. The
  // loop stops at the first StartDrag, because the next frame would clear the actions being
  // compared.
  for (float x = 305; x < 340; x += 5) {
    rig.h().move_to({x, 20});
    rig.frame();
    for (const auto& c : rig.last().commands()) moved |= std::holds_alternative<tk::command::StartDrag>(c);
    if (moved) {
      EXPECT_EQ(rig.actions(), std::vector<WindowAction>{WindowAction::Move});
      break;
    }
  }
  EXPECT_TRUE(moved);
}

TEST(WindowChrome, MaximisedHasNoEdgesAndOffersRestore) {
  ChromeRig rig(ChromeMode::DrawnButtons);
  // Finds the middle button through the accessibility tree by either of its two labels; an empty
  // string means that neither was there.
  const auto label_of_middle = [&] {
    for (const auto& [id, node] : rig.last().tree().nodes)
      if (node.label == "Restore" || node.label == "Maximize") return node.label;
    return std::string();
  };
  rig.frame();
  EXPECT_EQ(label_of_middle(), "Maximize");
  // The corner zone wins over the edges there and shows the diagonal cursor.
  rig.h().move_to({2, 598});
  rig.frame();
  EXPECT_EQ(rig.frame().cursor(), tk::CursorIcon::ResizeNeSw);
  rig.h().press({2, 598});
  rig.frame();
  bool resized = false;
  // Drags upwards from the corner in steps of 4 until the resize begins; the command's direction
  // and the returned action must then name the same corner.
  for (float y = 596; y > 570 && !resized; y -= 4) {
    rig.h().move_to({2, y});
    rig.frame();
    for (const auto& c : rig.last().commands())
      if (const auto* r = std::get_if<tk::command::BeginResize>(&c)) {
        resized = true;
        EXPECT_EQ(r->direction, tk::ResizeDirection::SouthWest);
        EXPECT_EQ(rig.actions(), std::vector<WindowAction>{WindowAction::ResizeSouthWest});
      }
  }
  EXPECT_TRUE(resized);
  // The drag has to end first, or the corner zone would go on setting its diagonal cursor.
  rig.h().release({2, 570});
  rig.frame();
  // 16 from the left is past the 10-wide corner, so only the south edge is under the pointer.
  rig.h().move_to({16, 598});
  rig.frame();
  EXPECT_EQ(rig.frame().cursor(), tk::CursorIcon::ResizeVertical);

  rig.set_maximized(true);
  rig.frame();
  rig.frame();
  EXPECT_EQ(label_of_middle(), "Restore");
  // The pointer hasn't moved from the south edge, so a missing resize cursor shows that the zones
  // are gone.
  EXPECT_NE(rig.last().cursor(), tk::CursorIcon::ResizeVertical);
  // The maximise button asks to restore.
  const Vec2 mid = *registry::latest_handle("window:maximize");
  rig.h().move_to(mid);
  rig.frame();
  rig.h().click_at(mid);
  rig.frame();
  EXPECT_EQ(rig.actions(), std::vector<WindowAction>{WindowAction::ToggleMaximize});
  ASSERT_EQ(rig.last().commands().size(), 1u);
  EXPECT_FALSE(std::get<tk::command::Maximized>(rig.last().commands()[0]).on);
}

TEST(WindowChrome, TheCloseButtonFillsWithTheErrorColourAndDarkensWhenPressed) {
  const Tokens t = Tokens::light();
  ChromeRig rig(ChromeMode::DrawnButtons);
  rig.frame();
  const Rect close = *testing::latest_rect("window:close");
  // The last of three 46-wide buttons runs from 754 to 800 over the bar's full height.
  EXPECT_EQ(close, Rect({800 - 46, 0}, {800, 40}));
  // Matches on the exact rectangle, which leaves out the other buttons' fills. It reads the rig's
  // shapes anew on each call, so it follows the latest frame.
  const auto fills = [&] {
    std::vector<tk::Color> out;
    for (const auto& r : testing::shapes_of<tk::shape::RectShape>(rig.shapes()))
      if (r.rect == close) out.push_back(r.fill);
    return out;
  };
  EXPECT_TRUE(fills().empty());
  rig.h().move_to(close.center());
  rig.frame();
  rig.frame();
  EXPECT_EQ(fills(), std::vector<tk::Color>{testing::tk(t.form_error)});
  rig.h().press(close.center());
  rig.frame();
  rig.frame();
  // Repeats the mix used in caption_buttons; a change to the weights there has to be made here
  // too.
  EXPECT_EQ(fills(), std::vector<tk::Color>{testing::tk(bar_look::mixed(0.88, t.form_error, 0.12, t.form_ink))});
  // The click completes on release, so the action and its command appear only in the next frame.
  rig.h().release(close.center());
  rig.frame();
  EXPECT_EQ(rig.actions(), std::vector<WindowAction>{WindowAction::Close});
  ASSERT_EQ(rig.last().commands().size(), 1u);
  EXPECT_TRUE(std::holds_alternative<tk::command::Close>(rig.last().commands()[0]));

  // The keyboard focus lights it as the hover does, with the pointer away.
  ChromeRig focused(ChromeMode::DrawnButtons);
  std::optional<tk::Id> close_id;
  for (const auto& [id, n] : focused.frame().tree().nodes)
    if (n.label == "Close") close_id = id;
  ASSERT_TRUE(close_id);
  // The accessibility node's id is the id the button interacts with, so it can be used to ask for
  // focus.
  focused.h().ctx().request_focus(*close_id);
  focused.frame();
  focused.frame();
  std::vector<tk::Color> lit;
  for (const auto& r : testing::shapes_of<tk::shape::RectShape>(focused.shapes()))
    if (r.rect == close) lit.push_back(r.fill);
  EXPECT_EQ(lit, std::vector<tk::Color>{testing::tk(t.form_error)});

  // A window in the background keeps the focus record, but nothing in it has the keyboard.
  focused.h().set_window_focused(false);
  focused.frame();
  focused.frame();
  lit.clear();
  for (const auto& r : testing::shapes_of<tk::shape::RectShape>(focused.shapes()))
    if (r.rect == close) lit.push_back(r.fill);
  EXPECT_TRUE(lit.empty());
}

// Checks the mapping directly, without a rig. ResizeSouthWest is the last entry of the direction
// table, so it would expose a table out of step with the enum.
TEST(WindowChrome, ActionsMapToTheirCommands) {
  EXPECT_FALSE(WindowAction(WindowAction::TitleBarDoubleClick).command(false));
  const auto r = std::get<tk::command::BeginResize>(*WindowAction(WindowAction::ResizeSouthWest).command(false));
  EXPECT_EQ(r.direction, tk::ResizeDirection::SouthWest);
  EXPECT_TRUE(std::get<tk::command::Maximized>(*WindowAction(WindowAction::ToggleMaximize).command(false)).on);
  EXPECT_TRUE(std::get<tk::command::Minimized>(*WindowAction(WindowAction::Minimize).command(false)).on);
}

}  // namespace
}  // namespace vask_ui::window_chrome
