#include "vask/mac/window.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <thread>

#include "vask/mac/testing/shop.hpp"
#include "vask/toolkit/context.hpp"
#include "vask/toolkit/testing/harness.hpp"

namespace vask_mac::mac {
namespace {

using testing::Shop;
using vask_toolkit::ViewportCommand;
namespace command = vask_toolkit::command;

class WindowGlue : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::fresh_start();
    harness.set_context_ui([this](vask_toolkit::Context& ctx) {
      dropped = ctx.input().dropped_files();
      ctx.show_root([](vask_toolkit::Ui&) {});
    });
  }
  void TearDown() override { detach_window(); }

  std::vector<ViewportCommand> frame_commands() { return harness.run().commands(); }
  void sync() {
    ASSERT_TRUE(sync_menu_bar(reg.menus(shop, reg.keymap(), testing::layout(shop), false, false), harness.ctx()));
  }

  vask_toolkit::testing::Harness harness;
  vask_commands::registry::Registry<Shop> reg = testing::catalogue();
  Shop shop;
  std::vector<std::filesystem::path> dropped;
};

TEST_F(WindowGlue, CloseAndTitleBarActionsBecomeWindowCommands) {
  EXPECT_EQ(close_button(), "no window");
  attach_window(harness.ctx());
  ASSERT_TRUE(app_window());
  EXPECT_EQ(close_button(), std::nullopt);
  auto out = frame_commands();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<command::Close>(out[0]));
  EXPECT_TRUE(frame_commands().empty());  // sent once

  // A double click maximises, the next one restores.
  title_bar_double_click();
  out = frame_commands();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(std::get<command::Maximized>(out[0]).on);
  title_bar_double_click();
  EXPECT_FALSE(std::get<command::Maximized>(frame_commands().at(0)).on);

  // The runner's flag wins over what the glue last asked for.
  attach_window(harness.ctx(), {.maximized = [] { return true; }});
  title_bar_double_click();
  EXPECT_FALSE(std::get<command::Maximized>(frame_commands().at(0)).on);

  native::UserDefaults::standard().set("AppleActionOnDoubleClick", std::string("Minimize"));
  title_bar_double_click();
  EXPECT_TRUE(std::get<command::Minimized>(frame_commands().at(0)).on);
  native::UserDefaults::standard().set("AppleActionOnDoubleClick", std::string("None"));
  title_bar_double_click();
  EXPECT_TRUE(frame_commands().empty());
}

TEST(DoubleClickAction, ReadsTheSystemDefaults) {
  using V = native::UserDefaults::Value;
  struct Case {
    std::optional<V> action, miniaturize;
    DoubleClickAction want;
  };
  const Case cases[] = {
      {{}, {}, DoubleClickAction::Zoom},
      {V(std::string("None")), {}, DoubleClickAction::None},
      {V(std::string("Minimize")), V(false), DoubleClickAction::Minimize},
      {V(std::string("Maximize")), V(true), DoubleClickAction::Zoom},  // any other text zooms
      {V(std::string("Fill")), {}, DoubleClickAction::Zoom},
      {{}, V(true), DoubleClickAction::Minimize},
      {{}, V(false), DoubleClickAction::Zoom},
      {V(true), V(true), DoubleClickAction::Minimize},  // not a text: the older setting decides
      {{}, V(std::string("YES")), DoubleClickAction::Minimize},
      {{}, V(std::string("0")), DoubleClickAction::Zoom},
  };
  auto& d = native::UserDefaults::standard();
  for (const Case& c : cases) {
    d.clear();
    if (c.action) d.set("AppleActionOnDoubleClick", *c.action);
    if (c.miniaturize) d.set("AppleMiniaturizeOnDoubleClick", *c.miniaturize);
    EXPECT_EQ(double_click_action(), c.want) << (c.action ? "with action" : "no action");
  }
  d.clear();
}

TEST_F(WindowGlue, QuitGoesThroughTheWindowsClose) {
  bool ended = false;
  attach_window(harness.ctx(), {.end_loop = [&] { ended = true; }});
  sync();
  // Before: Quit ends the application.
  EXPECT_EQ(pick_menu_item("Quit Tavelon"), std::nullopt);
  EXPECT_TRUE(ended);
  EXPECT_TRUE(terminate_requested());

  native::Application::shared().terminated = false;
  ended = false;
  quit_through_close();
  EXPECT_EQ(pick_menu_item("Quit Tavelon"), std::nullopt);
  EXPECT_FALSE(ended);
  const auto out = frame_commands();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<command::Close>(out[0]));
  EXPECT_FALSE(terminate_requested());
  // The menu bar's own items still reach the target after the redirection.
  EXPECT_EQ(pick_menu_item("Undo"), std::nullopt);
  EXPECT_EQ(take_picked().size(), 1u);
}

TEST_F(WindowGlue, TerminateWaitsForTheFrameToReturn) {
  int ended = 0;
  attach_window(harness.ctx(), {.end_loop = [&] { ++ended; }});
  harness.set_context_ui([&](vask_toolkit::Context&) {
    if (ended == 0) terminate();
    EXPECT_EQ(ended, 0);  // never inside the frame that asked
  });
  const auto first = harness.run();
  EXPECT_EQ(first.output.repaint_delay, 0.0);  // the loop wakes up for it
  EXPECT_EQ(ended, 0);
  harness.set_context_ui({});
  harness.run();
  EXPECT_EQ(ended, 1);
  EXPECT_TRUE(terminate_requested());
}

// The system's Quit takes its key equivalent before any widget sees the press (Ctrl+Q on
// Linux is the primary modifier's Q), and closes the window; the menu target's chords and
// plain keys stay in the frame's input for the window's keymap.
TEST_F(WindowGlue, TheQuitKeyEquivalentClosesTheWindowAndOtherKeysStay) {
  using vask_toolkit::Key;
  using vask_toolkit::Modifiers;
  attach_window(harness.ctx());
  sync();
  quit_through_close();
  struct Case {
    const char* what;
    Key key;
    Modifiers mods;
    bool closes;
  };
  const Case cases[] = {
      {"Command-Q", Key::Q, Modifiers::cmd(), true},
      {"Command-Z, the target's Undo", Key::Z, Modifiers::cmd(), false},
      {"Q alone", Key::Q, Modifiers::none(), false},
      {"Command-Shift-Q", Key::Q, {false, false, true, true, true}, false},
  };
  bool pressed_seen = false;
  harness.set_context_ui([&](vask_toolkit::Context& ctx) {
    for (const auto& e : ctx.input().events())
      if (const auto* k = std::get_if<vask_toolkit::event::Key>(&e); k && k->pressed) pressed_seen = true;
  });
  for (const Case& c : cases) {
    pressed_seen = false;
    harness.key(c.key, c.mods);
    const auto out = frame_commands();
    const bool closed = out.size() == 1 && std::holds_alternative<command::Close>(out[0]);
    EXPECT_EQ(closed, c.closes) << c.what;
    EXPECT_EQ(pressed_seen, !c.closes) << c.what;
    EXPECT_TRUE(take_picked().empty()) << c.what;  // the window's keymap runs the others
  }
}

// Without a runner's own end, terminate closes the window the way Quit does.
TEST_F(WindowGlue, TerminateWithoutARunnersEndClosesTheWindow) {
  attach_window(harness.ctx());
  harness.set_context_ui([&](vask_toolkit::Context&) { terminate(); });
  EXPECT_TRUE(frame_commands().empty());
  harness.set_context_ui({});
  const auto out = frame_commands();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<command::Close>(out[0]));
}

TEST_F(WindowGlue, SentDocumentsArriveAsTheNextFramesDrops) {
  EXPECT_EQ(send_open_documents({"/tmp/a.svg"}), "The operation couldn\u2019t be completed. (OSStatus error -1708.)");
  attach_window(harness.ctx());
  harness.run();
  const std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(send_open_documents({"/srv/art/50% off.svg", "logo.pdf", std::string("/tmp/caf\xE9.png")}), std::nullopt);
  EXPECT_TRUE(dropped.empty());
  harness.run();
  EXPECT_EQ(dropped, (std::vector<std::filesystem::path>{"/srv/art/50% off.svg", cwd + "/logo.pdf",
                                                         "/tmp/caf\uFFFD.png"}));
  harness.run();
  EXPECT_TRUE(dropped.empty());  // once

  // An empty list is still an event.
  EXPECT_EQ(send_open_documents({}), std::nullopt);
  harness.run();
  EXPECT_TRUE(dropped.empty());
}

TEST_F(WindowGlue, APickAfterTheWindowWentAsksItsContextForNothing) {
  attach_window(harness.ctx());
  sync();
  int repaints = 0;
  harness.ctx().set_repaint_callback([&](double) { ++repaints; });
  native::MenuItem* grid = std::get<ItemPair>(find_item("Show Grid")).second;
  menu_picked(grid);
  EXPECT_EQ(repaints, 1);
  // The context may go with its window; the bar must not reach for it.
  detach_window();
  menu_picked(grid);
  EXPECT_EQ(repaints, 1);
  EXPECT_EQ(take_picked().size(), 2u);
}

TEST_F(WindowGlue, AppearanceBecomesTheWindowsSystemTheme) {
  attach_window(harness.ctx());
  auto& ctx = harness.ctx();
  ctx.set_theme(vask_toolkit::ThemePreference::System);
  set_appearance(Appearance::Dark);
  EXPECT_EQ(native::Application::shared().appearance, "NSAppearanceNameDarkAqua");
  EXPECT_EQ(ctx.theme(), vask_toolkit::Theme::Dark);
  set_appearance(Appearance::Light);
  EXPECT_EQ(native::Application::shared().appearance, "NSAppearanceNameAqua");
  EXPECT_EQ(ctx.theme(), vask_toolkit::Theme::Light);
  set_appearance(Appearance::System);
  EXPECT_EQ(native::Application::shared().appearance, std::nullopt);
  EXPECT_EQ(ctx.theme(), vask_toolkit::system_appearance());
}

TEST_F(WindowGlue, ClipboardAndPasteFollowTheRunnersClipboard) {
  native::Pasteboard::general().set_string("kept");
  EXPECT_EQ(clipboard_text(), "kept");
  std::optional<std::string> system = "from the window";
  attach_window(harness.ctx(), {.clipboard = [&] { return system; }});
  EXPECT_EQ(clipboard_text(), "from the window");
  const auto bar = reg.menus(shop, reg.keymap(), testing::layout(shop), false, true);
  auto paste = text_field_events(bar, {"edit.paste", vask_base::Node::table()});
  ASSERT_EQ(paste->size(), 1u);
  EXPECT_EQ(std::get<vask_toolkit::event::Paste>(paste->at(0)).text, "from the window");
  system.reset();
  EXPECT_EQ(clipboard_text(), std::nullopt);
  EXPECT_TRUE(text_field_events(bar, {"edit.paste", vask_base::Node::table()})->empty());
}

TEST_F(WindowGlue, AppWindowPrefersTheToolkitsWindow) {
  auto other = std::make_shared<native::Window>();
  other->content_view_class = "NSView";
  native::Application::shared().windows.push_back(other);
  EXPECT_EQ(app_window(), other);  // the only one
  attach_window(harness.ctx());
  EXPECT_NE(app_window(), other);
  EXPECT_EQ(app_window()->content_view_class, kToolkitViewClass);
  // The application menu came with the window.
  EXPECT_TRUE(std::holds_alternative<ItemPair>(find_item("Quit Tavelon")));
}

TEST_F(WindowGlue, EveryPassCarriesTheMenuBarBesideTheWindow) {
  attach_window(harness.ctx());
  sync();
  const auto frame = harness.run();
  ASSERT_EQ(frame.tree().roots.size(), 2u);
  EXPECT_EQ(frame.tree().roots[0], harness.ctx().a11y_window_root());
  const vask_toolkit::Node* bar = frame.tree().find(frame.tree().roots[1]);
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->role, vask_toolkit::Role::MenuBar);
  EXPECT_EQ(bar->children.size(), 6u);  // the application menu and the five others
  // A pass run again after a discard publishes it once more, not twice.
  harness.set_context_ui([](vask_toolkit::Context& ctx) {
    if (ctx.pass_in_frame() == 0) ctx.request_discard("test");
  });
  const auto rerun = harness.run();
  EXPECT_EQ(rerun.output.passes, 2u);
  EXPECT_EQ(rerun.tree().roots.size(), 2u);
}

TEST_F(WindowGlue, OffTheMainThreadTheGlueDoesNothing) {
  attach_window(harness.ctx());
  std::optional<std::string> closed, sent;
  std::shared_ptr<native::Window> window;
  std::thread t([&] {
    closed = close_button();
    sent = send_open_documents({"/tmp/x"});
    window = app_window();
    title_bar_double_click();
    set_appearance(Appearance::Dark);
    terminate();
  });
  t.join();
  EXPECT_EQ(closed, "not on the main thread");
  EXPECT_EQ(sent, "not on the main thread");
  EXPECT_EQ(window, nullptr);
  EXPECT_EQ(native::Application::shared().appearance, std::nullopt);
  EXPECT_TRUE(frame_commands().empty());
  EXPECT_TRUE(dropped.empty());
  EXPECT_FALSE(terminate_requested());
}

// The replaced activation lasts for the process, so it is checked in a process of its own.
void activation_twice() {
  const bool before = activate_on_open();
  open_in_background();
  open_in_background();
  // Still the system's activation underneath (no loop into itself), with the flag forced off.
  const bool after = activate_on_open();
  std::exit(before && !after && native::Application::shared().last_activation == false ? 0 : 1);
}

TEST(OpenInBackgroundDeathTest, ReplacesTheActivationOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(activation_twice(), ::testing::ExitedWithCode(0), "");
  keep_awake_for_a_script();  // nothing to hold on Linux
}

// AppKit-like frames: a 800 × 600 window whose title bar is 28 high, buttons 14 × 16 at 7,
// 27 and 47, six up from the title view's bottom.
native::TitleBarViews title_bar() {
  native::TitleBarViews v;
  v.window_height = 600;
  v.frame_view = native::View{{0, 0, 800, 600}, {0, 0, 800, 600}, false};
  v.container = native::View{{0, 572, 800, 28}, {0, 0, 800, 28}, false};
  v.title = native::View{{0, 0, 800, 28}, {0, 0, 800, 28}, false};
  for (int i = 0; i < 3; ++i) v.buttons[i] = native::View{{7.0 + 20 * i, 6, 14, 16}, {0, 0, 14, 16}, false};
  return v;
}

TEST(TitleBar, MovesTheButtonsIntoTheAppBar) {
  struct Case {
    float zoom;
    bool full_screen;
    bool flipped;  // frame view and title view
    vask_toolkit::Rect want;
    uint32_t changes;
  };
  const float nan = std::nanf("");
  const Case cases[] = {
      // 34-pt bar: container 34 high at the top, buttons centred 17 down, a 76-pt area
      // leaves (76 - 54) / 2 = 11 on the left.
      {1, false, false, {{11, 9}, {65, 25}}, 5},
      {2, false, false, {{24.5f, 13}, {51.5f, 21}}, 5},
      // Zoom 0 and not-a-number are 0.1: the button area is too narrow, margin 0.
      {-3, false, false, {{0, 0}, {540, 160}}, 5},
      {0, false, false, {{0, 0}, {540, 160}}, 5},
      {nan, false, false, {{0, 0}, {540, 160}}, 5},
      // Full screen: nothing moves, the report still says where they are.
      {1, true, false, {{7, 6}, {61, 22}}, 0},
      // A flipped frame view puts the container at its bounds' origin; a flipped title view
      // measures the buttons from its top.
      {1, false, true, {{11, 9}, {65, 25}}, 5},
  };
  for (const Case& c : cases) {
    native::TitleBarViews v = title_bar();
    if (c.flipped) {
      v.frame_view->flipped = v.title->flipped = true;
      v.container->frame.y = 0;
      for (auto& b : v.buttons) b->frame.y = 6;
    }
    const auto got = arrange_title_bar(v, c.full_screen ? native::kFullScreenMask : 0, c.zoom, 34, 76);
    ASSERT_TRUE(got) << c.zoom;
    EXPECT_EQ(got->layout.buttons.min, c.want.min) << c.zoom << " " << c.full_screen << " " << c.flipped;
    EXPECT_EQ(got->layout.buttons.max, c.want.max) << c.zoom << " " << c.full_screen << " " << c.flipped;
    EXPECT_EQ(got->layout.full_screen, c.full_screen);
    EXPECT_EQ(got->layout.bar_height, 34);
    EXPECT_EQ(got->layout.button_area, 76);
    EXPECT_EQ(got->frame_changes, c.changes) << c.zoom;
    // Where the views already stand, nothing is sent again and the report is the same.
    const auto again = arrange_title_bar(got->views, c.full_screen ? native::kFullScreenMask : 0, c.zoom, 34, 76);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->frame_changes, 0u);
    EXPECT_EQ(again->layout.buttons.min, c.want.min);
  }
}

TEST(TitleBar, AMissingPieceReportsNothing) {
  for (int missing = 0; missing < 6; ++missing) {
    native::TitleBarViews v = title_bar();
    if (missing < 3) v.buttons[missing].reset();
    if (missing == 3) v.title.reset();
    if (missing == 4) v.container.reset();
    if (missing == 5) v.frame_view.reset();
    EXPECT_FALSE(arrange_title_bar(v, 0, 1, 34, 76)) << missing;
    EXPECT_FALSE(arrange_title_bar(v, native::kFullScreenMask, 1, 34, 76)) << missing;
  }
}

TEST_F(WindowGlue, UnifyTitleBarNeedsTheSystemsButtons) {
  EXPECT_FALSE(unify_title_bar(1, 34, 76));  // no window
  attach_window(harness.ctx());
  EXPECT_FALSE(unify_title_bar(1, 34, 76));  // Linux: the app bar draws its own buttons
  app_window()->title_bar = title_bar();
  const auto layout = unify_title_bar(1, 34, 76);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->buttons.min, (vask_toolkit::Vec2{11, 9}));
  EXPECT_EQ(app_window()->title_bar->buttons[0]->frame.x, 11);  // the views were moved
  EXPECT_EQ(app_window()->title_bar->container->frame.height, 34);
}

// Without a minimise button the bar and the close button have been arranged already when the
// missing one is met: they stay where they were put, and nothing is reported.
TEST_F(WindowGlue, AMissingMinimiseButtonStopsAfterTheCloseButtonMoved) {
  attach_window(harness.ctx());
  native::TitleBarViews v = title_bar();
  v.buttons[1].reset();
  app_window()->title_bar = v;
  EXPECT_FALSE(unify_title_bar(1, 34, 76));
  const native::TitleBarViews& now = *app_window()->title_bar;
  EXPECT_EQ(now.container->frame.height, 34);
  EXPECT_EQ(now.title->frame.height, 34);
  EXPECT_EQ(now.buttons[0]->frame.x, 11);  // (76 - 54) / 2
  EXPECT_EQ(now.buttons[0]->frame.y, 9);   // centred 17 below the top of a 34-high title view
  EXPECT_EQ(now.buttons[2]->frame.x, 47);  // not reached
}

}  // namespace
}  // namespace vask_mac::mac
