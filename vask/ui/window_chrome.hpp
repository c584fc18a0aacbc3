// vask/ui/window_chrome.hpp: the app bar as the window's title bar.
//
//   ChromeMode       NativeButtons (the platform's buttons at the bar's left), DrawnButtons
//                    (ours at its right) or NoChrome
//   WindowAction     what the user did to the window: start a resize from a direction,
//                    minimise, toggle maximise, close, start a move, or a title-bar double
//                    click the application answers itself
//   command          the window command an action sends (none for a double click)
//   maximized        the maximised flag this frame's input carries, false without one
//   drag_area        the bar's empty space: drag moves the window, double click toggles
//                    maximise or reports the double click; call it before the bar's widgets so
//                    every one of them lies above it ("window:drag")
//   caption_buttons  minimise, maximise or restore, and close, 46 points each at the bar's
//                    right ("window:minimize", "window:maximize", "window:close")
//   resize_edges     eight invisible zones on the window's border, corners above edges
//
// Each function sends its window command itself before it returns the action.
#pragma once

#include <cstdint>
#include <optional>

#include "vask/toolkit/output.hpp"
#include "vask/toolkit/ui.hpp"

namespace vask_ui::window_chrome {

enum class ChromeMode : uint8_t { NativeButtons = 0, DrawnButtons = 1, NoChrome = 2 };

class WindowAction {
 public:
  enum Value : uint8_t {
    ResizeNorth = 0, ResizeSouth = 1, ResizeEast = 2, ResizeWest = 3,
    ResizeNorthEast = 4, ResizeSouthEast = 5, ResizeNorthWest = 6, ResizeSouthWest = 7,
    Minimize = 8, ToggleMaximize = 9, Close = 10, Move = 11, TitleBarDoubleClick = 13,
  };
  constexpr WindowAction(Value v) : value_(v) {}  // NOLINT: actions read as values
  constexpr Value value() const { return value_; }
  constexpr bool is_resize() const { return value_ <= ResizeSouthWest; }
  friend constexpr bool operator==(WindowAction, WindowAction) = default;
  // `maximized` is the state before the action (a toggle asks for its opposite).
  std::optional<vask_toolkit::ViewportCommand> command(bool maximized) const;

 private:
  Value value_;
};

bool maximized(const vask_toolkit::Context& ctx);

std::optional<WindowAction> caption_buttons(vask_toolkit::Ui& ui, const vask_toolkit::Rect& bar, ChromeMode mode);
std::optional<WindowAction> drag_area(vask_toolkit::Ui& ui, const vask_toolkit::Rect& bar, ChromeMode mode);
std::optional<WindowAction> resize_edges(vask_toolkit::Context& ctx, ChromeMode mode);

}  // namespace vask_ui::window_chrome
