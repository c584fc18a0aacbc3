/*
 * Asks the X server directly for what this toolkit needs beyond GLFW: whether a window manager is
 * present, where the pointer is, handing over a move or resize, warping the pointer and reading
 * the cursor shape. Calls go through GLFW's own Display connection, so GLFW must be initialised on
 * X11. Without a display, queries return false or nullopt and actions do nothing. A move or resize
 * first queries the pointer, because the request carries its screen position.
 */
#include "vask/toolkit/internal/x11_glue.hpp"

#include <GLFW/glfw3.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

// GLFW's X11 accessors. Declared here: its native header also wants the RandR headers.
extern "C" {
Display* glfwGetX11Display(void);
::Window glfwGetX11Window(GLFWwindow* window);
}

namespace vask_toolkit::x11 {

bool window_manager_running(GLFWwindow* w) {
  Display* d = glfwGetX11Display();
  if (!d || !w) return false;
  // With True the atom is only looked up, not created; None means no client has ever named it on
  // this server, so no window manager can have set the property.
  Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  // Reads at most one 32-bit unit of type WINDOW. A missing property still returns Success but
  // with no items, hence the check on n.
  bool running = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &n,
                                    &after, &data) == Success &&
                 data && n == 1;
  if (data) XFree(data);
  return running;
}

std::optional<std::pair<int, int>> pointer_on_screen(GLFWwindow* w) {
  Display* d = glfwGetX11Display();
  if (!d || !w) return std::nullopt;
  ::Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  // XQueryPointer returns False when the pointer is on another screen than the window; the root
  // coordinates would then mean nothing here.
  if (!XQueryPointer(d, glfwGetX11Window(w), &root, &child, &rx, &ry, &wx, &wy, &mask)) return std::nullopt;
  return std::make_pair(rx, ry);
}

void move_resize(GLFWwindow* w, long direction) {
  Display* d = glfwGetX11Display();
  auto p = pointer_on_screen(w);
  if (!d || !p) return;
  // A button press leaves the pointer grabbed by this client, and the window manager could not
  // start its own grab while that lasts.
  XUngrabPointer(d, CurrentTime);  // the window manager takes the pointer over
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = glfwGetX11Window(w);
  ev.xclient.message_type = XInternAtom(d, "_NET_WM_MOVERESIZE", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = p->first;
  ev.xclient.data.l[1] = p->second;
  ev.xclient.data.l[2] = direction;
  ev.xclient.data.l[3] = 1;  // the primary button
  ev.xclient.data.l[4] = 1;  // asked by a normal program
  // Sent to the root with these two masks, the event reaches the client that selected substructure
  // redirection there, which is the window manager.
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(d);
}

}  // namespace vask_toolkit::x11

namespace vask_toolkit::x11 {
void warp_pointer(int x, int y) {
  Display* d = glfwGetX11Display();
  if (!d) return;
  XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, x, y);
  // Waits until the server has handled the warp, so a query made right after sees the new
  // position.
  XSync(d, False);
}

std::optional<ShownCursor> shown_cursor() {
  Display* d = glfwGetX11Display();
  if (!d) return std::nullopt;
  XSync(d, False);
  XFixesCursorImage* img = XFixesGetCursorImage(d);
  if (!img) return std::nullopt;
  ShownCursor out;
  out.width = img->width;
  out.height = img->height;
  out.hot_x = img->xhot;
  out.hot_y = img->yhot;
  // Widened to size_t before multiplying, so the product isn't computed in int.
  out.alpha.reserve(static_cast<size_t>(out.width) * out.height);
  // One premultiplied ARGB pixel per unsigned long.
  for (size_t i = 0; i < static_cast<size_t>(out.width) * out.height; ++i)
    out.alpha.push_back(static_cast<uint8_t>((img->pixels[i] >> 24) & 0xFF));
  XFree(img);
  return out;
}

}  // namespace vask_toolkit::x11
