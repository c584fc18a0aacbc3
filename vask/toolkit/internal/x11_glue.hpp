// vask/toolkit/internal/x11_glue.hpp: the few X11 calls GLFW has no word for. Kept apart
// because Xlib's macros (None, Status, Bool…) clash with the toolkit's own names.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

struct GLFWwindow;

namespace vask_toolkit::x11 {

// True when a window manager announces itself (_NET_SUPPORTING_WM_CHECK on the root).
bool window_manager_running(GLFWwindow* w);
// The pointer in screen pixels, asked of the server.
std::optional<std::pair<int, int>> pointer_on_screen(GLFWwindow* w);
// Hands a move (direction 8) or a resize (0..7, clockwise from the north-west corner) to
// the window manager through _NET_WM_MOVERESIZE.
void move_resize(GLFWwindow* w, long direction);

}  // namespace vask_toolkit::x11

namespace vask_toolkit::x11 {
// Moves the pointer to a screen position, as a person would (tests).
void warp_pointer(int x, int y);

// The pointer shape the server shows now, as its size, hot spot and straight alpha per
// pixel, row by row (tests: what a window's cursor really looks like on screen).
struct ShownCursor {
  int width = 0, height = 0, hot_x = 0, hot_y = 0;
  std::vector<uint8_t> alpha;
};
std::optional<ShownCursor> shown_cursor();
}  // namespace vask_toolkit::x11
