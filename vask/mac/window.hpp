// vask/mac/window.hpp: the window and application glue.
//
//   attach_window      joins the toolkit's window to the glue: the native window and its
//                      application menu, and a toolkit plug-in that carries window commands
//                      into the frame's output, sent documents into the next frame's drops
//                      and the native menu bar into the accessibility output
//   app_window         the program's window (the one whose content view is the toolkit's)
//   close_button       the close request, so the program's close handling runs
//   unify_title_bar    the system's buttons moved into the app bar; nothing where the
//                      system has none (Linux: the app bar draws its own)
//   set_appearance     follow the system, light or dark
//   quit_through_close Quit items close the window instead of ending at once
//   double_click_action, title_bar_double_click   the system's title-bar setting, acted on
//   keep_awake_for_a_script, open_in_background    quiet modes of scripted runs
//   send_open_documents, clipboard_text, terminate
//
// Main thread only; elsewhere they do nothing, or say "not on the main thread".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vask/mac/native.hpp"
#include "vask/toolkit/keys.hpp"
#include "vask/toolkit/types.hpp"

namespace vask_toolkit {
class Context;
}

namespace vask_mac::mac {

// What the window's runner tells the glue. A hook left empty falls back: the maximised
// flag to the glue's own record of what it asked, the clipboard to the pasteboard's own
// text, the end of the loop to the window's close (as Quit), `terminate_requested` set too.
struct WindowHost {
  std::function<bool()> maximized{};
  std::function<std::optional<std::string>()> clipboard{};
  std::function<void()> end_loop{};  // ends the run loop once the current frame returns
};

// Adds the program's window for `ctx` (once; a later call only replaces the hooks), makes
// the calling thread the main thread and gives the application its application menu
// named after the product when it has no main menu yet.
void attach_window(vask_toolkit::Context& ctx, WindowHost host = {});

// The class name our window's content view carries; app_window looks for its prefix.
inline constexpr std::string_view kToolkitViewClass = "VaskToolkitView";

std::shared_ptr<native::Window> app_window();
// Nothing on success, else why.
std::optional<std::string> close_button();

struct TitleBarLayout {
  float bar_height = 0;
  float button_area = 0;
  vask_toolkit::Rect buttons;  // from the window's top-left corner, UI points
  bool full_screen = false;
};

// The title-bar arithmetic on the views' frames: the views as they should stand, how many
// frame changes that took, and the report. Nothing when a view or button is missing.
struct TitleBarArranged {
  native::TitleBarViews views;
  uint32_t frame_changes = 0;
  TitleBarLayout layout;
};
std::optional<TitleBarArranged> arrange_title_bar(native::TitleBarViews views, uint64_t style_mask, float zoom,
                                                  float bar_height, float button_area);

std::optional<TitleBarLayout> unify_title_bar(float zoom, float bar_height, float button_area);

enum class Appearance : uint8_t { System = 0, Light = 1, Dark = 2 };
void set_appearance(Appearance appearance);

void quit_through_close();

enum class DoubleClickAction : uint8_t { Zoom, Minimize, None };
DoubleClickAction double_click_action();
void title_bar_double_click();

void keep_awake_for_a_script();
void open_in_background();
// The activation the window asks for when it opens: false once open_in_background has made
// activation quiet, so the runner opens the window without focus.
bool activate_on_open();

std::optional<std::string> send_open_documents(const std::vector<std::string>& paths);
std::optional<std::string> clipboard_text();
// Offers a Command key press to the menus as the system's menu bar takes it: true when an item
// with that key equivalent acted on it (the press then reaches no widget).
bool perform_key_equivalent(vask_toolkit::Key key, const vask_toolkit::Modifiers& modifiers);
// Asks the application to quit once the current frame has returned.
void terminate();
// The application was asked to quit (for runners without an end_loop hook).
bool terminate_requested();

// Forgets the window and its hooks (a fresh start, for tests).
void detach_window();

}  // namespace vask_mac::mac
