/*
 * Opens one GLFW window with an OpenGL 3.3 core context and runs a toolkit Context in it. GLFW
 * callbacks turn input into toolkit events that pile up in Impl; run_frame hands them to the
 * context as one RawInput, carries out the commands that come back and draws. The run loop sleeps
 * in wait_events until input arrives, a repaint falls due or the store is to be saved. Without a
 * window manager, Impl does moving, resizing, maximising and minimising itself. GLFW is shared by
 * all windows through a counter under a mutex, so each way out of the constructor after the count
 * goes up has to take it down again.
 */
#include "vask/toolkit/native_window.hpp"

#include <spawn.h>
#include <sys/wait.h>
#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>
#endif

#include <GLFW/glfw3.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>
#include <set>

#include "vask/base/error.hpp"
#include "vask/base/utf8.hpp"
#include "vask/toolkit/cursors.hpp"
#include "vask/toolkit/internal/context_impl.hpp"
#include "vask/toolkit/internal/gl_renderer.hpp"
#include "vask/toolkit/internal/x11_glue.hpp"

extern char** environ;

namespace vask_toolkit {

namespace {

// The store's key for the window's place and size: "x y width height".
constexpr const char* kGeometryKey = "vask_window";

// GLFW is process-wide: initialised with the first window, ended with the last.
std::mutex g_glfw_mu;
// Counts windows that hold GLFW open, under g_glfw_mu. It goes up once glfwInit has succeeded,
// before the window itself exists.
int g_windows = 0;
std::string g_glfw_error;

// GLFW frees the message when the callback returns, so it is copied. The constructor reads it
// later to say why opening failed.
void glfw_error(int, const char* message) { g_glfw_error = message ? message : "unknown error"; }

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds keep what GLFW loaded for the first window (libGL, Mesa's driver and its
// libraries) until the process exits. glfwTerminate unloads them with blocks that only their
// own globals point to, and the leak check at exit would report those with the library gone
// and no name to tell it by. Kept loaded, their globals are scanned like any others: what they
// hold is reachable, and a block of ours that nothing points to is still a leak.
std::set<std::string> shared_objects() {
  std::set<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        // The main program is listed with an empty name and is skipped: only libraries that can be
        // reopened by name matter here.
        if (info->dlpi_name && *info->dlpi_name) static_cast<std::set<std::string>*>(out)->insert(info->dlpi_name);
        return 0;
      },
      &names);
  return names;
}
std::set<std::string> g_loaded_before_glfw;
void keep_what_glfw_loaded() {
  // Whatever is loaded now but was not before glfwInit came in with GLFW. RTLD_NOLOAD makes dlopen
  // touch only libraries already in memory, RTLD_NODELETE pins them, and the handle is dropped
  // because nothing will close it.
  for (const std::string& name : shared_objects())
    if (!g_loaded_before_glfw.contains(name)) (void)dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}
#endif

// Ranges are mapped by offset, which needs Key's letters, digits and function keys to run without
// gaps in GLFW's order: GLFW_KEY_D is A + 3, so it becomes Key::A + 3. Keys without a counterpart
// give nullopt, and the key callback then sends no event.
std::optional<Key> key_from_glfw(int k) {
  if (k >= GLFW_KEY_A && k <= GLFW_KEY_Z) return static_cast<Key>(static_cast<int>(Key::A) + (k - GLFW_KEY_A));
  if (k >= GLFW_KEY_0 && k <= GLFW_KEY_9) return static_cast<Key>(static_cast<int>(Key::Num0) + (k - GLFW_KEY_0));
  // Keypad digits become the plain digits, so the UI cannot tell keypad 5 from the 5 in the top
  // row. The table below does the same for the keypad's enter and operators.
  if (k >= GLFW_KEY_KP_0 && k <= GLFW_KEY_KP_9)
    return static_cast<Key>(static_cast<int>(Key::Num0) + (k - GLFW_KEY_KP_0));
  if (k >= GLFW_KEY_F1 && k <= GLFW_KEY_F25) return static_cast<Key>(static_cast<int>(Key::F1) + (k - GLFW_KEY_F1));
  static const std::map<int, Key> table = {
      {GLFW_KEY_DOWN, Key::ArrowDown}, {GLFW_KEY_LEFT, Key::ArrowLeft}, {GLFW_KEY_RIGHT, Key::ArrowRight},
      {GLFW_KEY_UP, Key::ArrowUp}, {GLFW_KEY_ESCAPE, Key::Escape}, {GLFW_KEY_TAB, Key::Tab},
      {GLFW_KEY_BACKSPACE, Key::Backspace}, {GLFW_KEY_ENTER, Key::Enter}, {GLFW_KEY_KP_ENTER, Key::Enter},
      {GLFW_KEY_SPACE, Key::Space}, {GLFW_KEY_INSERT, Key::Insert}, {GLFW_KEY_DELETE, Key::Delete},
      {GLFW_KEY_HOME, Key::Home}, {GLFW_KEY_END, Key::End}, {GLFW_KEY_PAGE_UP, Key::PageUp},
      {GLFW_KEY_PAGE_DOWN, Key::PageDown}, {GLFW_KEY_COMMA, Key::Comma}, {GLFW_KEY_BACKSLASH, Key::Backslash},
      {GLFW_KEY_SLASH, Key::Slash}, {GLFW_KEY_KP_DIVIDE, Key::Slash}, {GLFW_KEY_LEFT_BRACKET, Key::OpenBracket},
      {GLFW_KEY_RIGHT_BRACKET, Key::CloseBracket}, {GLFW_KEY_GRAVE_ACCENT, Key::Backtick},
      {GLFW_KEY_MINUS, Key::Minus}, {GLFW_KEY_KP_SUBTRACT, Key::Minus}, {GLFW_KEY_PERIOD, Key::Period},
      {GLFW_KEY_KP_DECIMAL, Key::Period}, {GLFW_KEY_KP_ADD, Key::Plus}, {GLFW_KEY_EQUAL, Key::Equals},
      {GLFW_KEY_KP_EQUAL, Key::Equals}, {GLFW_KEY_SEMICOLON, Key::Semicolon}, {GLFW_KEY_APOSTROPHE, Key::Quote},
      {GLFW_KEY_LEFT_SHIFT, Key::ShiftLeft}, {GLFW_KEY_RIGHT_SHIFT, Key::ShiftRight},
      {GLFW_KEY_LEFT_CONTROL, Key::ControlLeft}, {GLFW_KEY_RIGHT_CONTROL, Key::ControlRight},
      {GLFW_KEY_LEFT_ALT, Key::AltLeft}, {GLFW_KEY_RIGHT_ALT, Key::AltRight},
      {GLFW_KEY_LEFT_SUPER, Key::SuperLeft}, {GLFW_KEY_RIGHT_SUPER, Key::SuperRight},
      {GLFW_KEY_WORLD_1, Key::IntlBackslash}, {GLFW_KEY_CAPS_LOCK, Key::CapsLock},
      {GLFW_KEY_NUM_LOCK, Key::NumLock}, {GLFW_KEY_SCROLL_LOCK, Key::ScrollLock},
      {GLFW_KEY_PRINT_SCREEN, Key::PrintScreen}, {GLFW_KEY_PAUSE, Key::Pause}, {GLFW_KEY_MENU, Key::Menu},
  };
  auto it = table.find(k);
  return it == table.end() ? std::nullopt : std::optional<Key>(it->second);
}

Modifiers mods_from_glfw(int m) {
  return modifiers_from_physical(m & GLFW_MOD_CONTROL, m & GLFW_MOD_SUPER, m & GLFW_MOD_ALT, m & GLFW_MOD_SHIFT);
}

// _NET_WM_MOVERESIZE directions.
long wm_direction(ResizeDirection d) {
  switch (d) {
    case ResizeDirection::NorthWest: return 0;
    case ResizeDirection::North: return 1;
    case ResizeDirection::NorthEast: return 2;
    case ResizeDirection::East: return 3;
    case ResizeDirection::SouthEast: return 4;
    case ResizeDirection::South: return 5;
    case ResizeDirection::SouthWest: return 6;
    case ResizeDirection::West: return 7;
  }
  // Reached only by a value outside the enumeration; it is then treated as the south-east corner.
  return 4;
}
// The _NET_WM_MOVERESIZE code for moving the window, next after the eight resize directions 0 to
// 7.
constexpr long kWmMove = 8;

}  // namespace

struct NativeWindow::Impl {
  WindowOptions options;
  GLFWwindow* window = nullptr;
  Context ctx;
  std::unique_ptr<GlRenderer> renderer;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

  // The events of the frame being gathered.
  std::vector<Event> events;
  std::vector<std::filesystem::path> dropped;
  // Modifiers from the last key or button callback. Scroll callbacks and run_frame read them here,
  // since GLFW gives neither of them any.
  int glfw_mods = 0;
  bool focused = true;
  std::optional<Vec2> pointer;

  // Cursors by icon, made on first use.
  std::map<CursorIcon, GLFWcursor*> cursors;
  // Empty until the first frame sets a cursor, so that first call always reaches GLFW.
  std::optional<CursorIcon> shown_cursor;

  // Window state kept by hand when no window manager runs.
  bool manual_minimized = false, manual_maximized = false;
  std::optional<std::pair<Vec2, Vec2>> restore_rect;  // position, size in screen pixels
  // Where the pointer and the window were when a hand-tracked move or resize began. Each step is
  // worked out from these and not from the step before, so cutting to whole pixels does not add up
  // over a drag.
  struct Tracking {
    bool move = true;
    ResizeDirection dir = ResizeDirection::SouthEast;
    Vec2 pointer_start, pos_start, size_start;
  };
  std::optional<Tracking> tracking;

  bool paste_next_frame = false;
  uint64_t frames_shown = 0;
  bool withheld = false;  // the last frame was kept off the screen
  // The earliest repaint asked for from outside a frame (steady-clock ticks): a later one
  // only shortens the wait, it draws nothing before its time.
  std::atomic<int64_t> wake_at{std::numeric_limits<int64_t>::max()};
  // Lowers wake_at to the given delay from now, if that is sooner than what it holds. With a
  // nanosecond clock, 0.5 seconds adds 500,000,000 ticks. Delays of 1e17 ticks or more, infinity
  // and NaN fail the comparison and become the int64 maximum, which means no wake and keeps the
  // sum from overflowing.
  void wake_by(double seconds) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const double ticks =
        std::chrono::duration<double, std::chrono::steady_clock::period>(std::chrono::duration<double>(seconds)).count();
    const int64_t at = ticks < 1e17 ? now.count() + static_cast<int64_t>(ticks) : std::numeric_limits<int64_t>::max();
    int64_t was = wake_at.load();
    // A failed exchange reloads was, so the loop ends either when this time is stored or when
    // another thread has stored one at least as early.
    while (at < was && !wake_at.compare_exchange_weak(was, at)) {
    }
  }
  // Children started by open_url and not yet waited for.
  std::vector<pid_t> url_openers;

  // Screen pixels in one point. A value set in the options wins over the monitor's scale; a
  // monitor that reports no positive scale counts as 1, since callers divide by this.
  float ppp() const {
    if (options.pixels_per_point) return *options.pixels_per_point;
    float sx = 1, sy = 1;
    glfwGetWindowContentScale(window, &sx, &sy);
    return sx > 0 ? sx : 1;
  }
  Vec2 window_pos() const {
    int x = 0, y = 0;
    glfwGetWindowPos(window, &x, &y);
    return {static_cast<float>(x), static_cast<float>(y)};
  }
  Vec2 window_size() const {
    int w = 0, h = 0;
    glfwGetWindowSize(window, &w, &h);
    return {static_cast<float>(w), static_cast<float>(h)};
  }
  // The pointer on the screen, asked of the X server (events may lag behind a move).
  std::optional<Vec2> screen_pointer() const {
    auto p = x11::pointer_on_screen(window);
    if (!p) return std::nullopt;
    return Vec2{static_cast<float>(p->first), static_cast<float>(p->second)};
  }
  bool wm_running() const { return x11::window_manager_running(window); }

  // Starts nothing when the pointer's place is unknown, as there would be no point to measure the
  // drag from. The tracking ends when the left button is released.
  void begin_tracking(bool move, ResizeDirection dir) {
    auto p = screen_pointer();
    if (!p) return;
    tracking = Tracking{move, dir, *p, window_pos(), window_size()};
  }

  // Follows the pointer while a hand-tracked move or resize runs.
  void follow_pointer() {
    if (!tracking) return;
    auto p = screen_pointer();
    if (!p) return;
    // Both pointer places are in screen coordinates. Places relative to the window would shift as
    // the window itself moves, and the drag would chase its own effect.
    Vec2 d = *p - tracking->pointer_start;
    if (tracking->move) {
      glfwSetWindowPos(window, static_cast<int>(tracking->pos_start.x + d.x), static_cast<int>(tracking->pos_start.y + d.y));
      return;
    }
    Vec2 pos = tracking->pos_start, size = tracking->size_start;
    auto dir = tracking->dir;
    bool east = dir == ResizeDirection::East || dir == ResizeDirection::NorthEast || dir == ResizeDirection::SouthEast;
    bool west = dir == ResizeDirection::West || dir == ResizeDirection::NorthWest || dir == ResizeDirection::SouthWest;
    bool south = dir == ResizeDirection::South || dir == ResizeDirection::SouthEast || dir == ResizeDirection::SouthWest;
    bool north = dir == ResizeDirection::North || dir == ResizeDirection::NorthEast || dir == ResizeDirection::NorthWest;
    float s = ppp();
    // The least size is kept in points, while window sizes here are in pixels.
    Vec2 min_px = options.min_inner_size * s;
    if (east) size.x = std::max(min_px.x, size.x + d.x);
    if (south) size.y = std::max(min_px.y, size.y + d.y);
    // The right edge must stay put, so the left edge moves by the change in width that was really
    // made. With width 400, least width 300 and the pointer 150 to the right, w is max(300, 250) =
    // 300 and x moves by 100, not 150. North does the same with the bottom edge.
    if (west) {
      float w = std::max(min_px.x, size.x - d.x);
      pos.x += size.x - w;
      size.x = w;
    }
    if (north) {
      float h = std::max(min_px.y, size.y - d.y);
      pos.y += size.y - h;
      size.y = h;
    }
    glfwSetWindowPos(window, static_cast<int>(pos.x), static_cast<int>(pos.y));
    glfwSetWindowSize(window, static_cast<int>(size.x), static_cast<int>(size.y));
  }

  // With a window manager running this is left to it, and manual_maximized is not touched.
  // Otherwise the window is stretched over the primary monitor by hand.
  void set_maximized(bool on) {
    if (wm_running()) {
      on ? glfwMaximizeWindow(window) : glfwRestoreWindow(window);
      return;
    }
    // A second request to maximise must not get past here: it would overwrite restore_rect with
    // the maximised size, and the way back would be lost.
    if (on == manual_maximized) return;
    if (on) {
      restore_rect = {window_pos(), window_size()};
      const GLFWvidmode* mode = glfwGetVideoMode(glfwGetPrimaryMonitor());
      if (!mode) return;
      glfwSetWindowPos(window, 0, 0);
      glfwSetWindowSize(window, mode->width, mode->height);
    } else if (restore_rect) {
      glfwSetWindowPos(window, static_cast<int>(restore_rect->first.x), static_cast<int>(restore_rect->first.y));
      glfwSetWindowSize(window, static_cast<int>(restore_rect->second.x), static_cast<int>(restore_rect->second.y));
    }
    manual_maximized = on;
  }

  void set_minimized(bool on) {
    if (wm_running()) {
      on ? glfwIconifyWindow(window) : glfwRestoreWindow(window);
      return;
    }
    // With no window manager nobody keeps an icon: the window is hidden until restored.
    on ? glfwHideWindow(window) : glfwShowWindow(window);
    manual_minimized = on;
  }

  // Called after every frame, so an unchanged icon returns at once without reaching GLFW.
  void set_cursor(CursorIcon icon) {
    if (shown_cursor == icon) return;
    shown_cursor = icon;
    if (icon == CursorIcon::None) {
      glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
      return;
    }
    // Undoes the hidden mode that CursorIcon::None may have left.
    glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
    auto it = cursors.find(icon);
    if (it == cursors.end()) {
      GLFWcursor* c = nullptr;
      // A cursor drawn by the toolkit comes first; the system's standard shapes serve the icons
      // that have no drawing.
      if (auto drawn = drawn_cursor(icon)) {
        GLFWimage img{drawn->image.width, drawn->image.height, drawn->image.rgba.data()};
        c = glfwCreateCursor(&img, drawn->hot_x, drawn->hot_y);
      } else {
        int shape = 0;
        switch (icon) {
          case CursorIcon::PointingHand: shape = GLFW_HAND_CURSOR; break;
          case CursorIcon::Text: shape = GLFW_IBEAM_CURSOR; break;
          case CursorIcon::Crosshair: shape = GLFW_CROSSHAIR_CURSOR; break;
          case CursorIcon::ResizeHorizontal: shape = GLFW_HRESIZE_CURSOR; break;
          case CursorIcon::ResizeVertical: shape = GLFW_VRESIZE_CURSOR; break;
          default: break;  // the arrow (wait and help have none of their own)
        }
        if (shape) c = glfwCreateStandardCursor(shape);
      }
      // A null is stored too, so an icon without a shape, or one whose creation failed, is not
      // tried again. glfwSetCursor takes null as the default arrow.
      it = cursors.emplace(icon, c).first;
    }
    glfwSetCursor(window, it->second);
  }

  // Starts xdg-open and does not wait for it, so the UI does not stall. The URL is passed as one
  // argument of its own, with no shell in between. posix_spawnp returns an error number, and 0
  // means the child was started.
  void open_url(const std::string& url) {
    std::string prog = "xdg-open";
    std::vector<char*> argv = {prog.data(), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ) == 0) {
      url_openers.push_back(pid);
    } else {
      ctx.log_warn("cannot open " + url + ": xdg-open does not start");
    }
  }
  void reap_openers() {
    // With WNOHANG, waitpid gives 0 while the child still runs, and that one is kept. Its pid
    // means it has ended and is now reaped, and -1 means there is nothing to wait for; both leave
    // the list. Without this, ended openers would stay as zombies.
    std::erase_if(url_openers, [](pid_t p) { return waitpid(p, nullptr, WNOHANG) != 0; });
  }

  // Carries out what the frame asked of the platform. Close only sets GLFW's flag, which the run
  // loop checks; a paste request is answered in the next frame, as this frame's input has already
  // been used up.
  void handle_output(PlatformOutput& out) {
    set_cursor(out.cursor);
    if (out.copied_text) glfwSetClipboardString(window, out.copied_text->c_str());
    for (const auto& url : out.open_urls) open_url(url);
    for (auto& c : out.commands) {
      std::visit(
          [&](auto& cmd) {
            using T = std::decay_t<decltype(cmd)>;
            if constexpr (std::is_same_v<T, command::Close>) {
              glfwSetWindowShouldClose(window, GLFW_TRUE);
            } else if constexpr (std::is_same_v<T, command::Minimized>) {
              set_minimized(cmd.on);
            } else if constexpr (std::is_same_v<T, command::Maximized>) {
              set_maximized(cmd.on);
            } else if constexpr (std::is_same_v<T, command::StartDrag>) {
              // With a window manager the drag is handed over to it; without one, follow_pointer
              // moves the window. BeginResize below splits the same way.
              wm_running() ? x11::move_resize(window, kWmMove) : begin_tracking(true, {});
            } else if constexpr (std::is_same_v<T, command::BeginResize>) {
              wm_running() ? x11::move_resize(window, wm_direction(cmd.direction)) : begin_tracking(false, cmd.direction);
            } else if constexpr (std::is_same_v<T, command::RequestPaste>) {
              paste_next_frame = true;
            } else if constexpr (std::is_same_v<T, command::Title>) {
              glfwSetWindowTitle(window, cmd.title.c_str());
            }
          },
          c);
    }
  }

  // Paints the context's current output into the back buffer and does not swap. The window's GL
  // context must be current, which run_frame and screenshot see to before calling.
  void draw() {
    int w = 0, h = 0;
    glfwGetFramebufferSize(window, &w, &h);
    renderer->render(ctx.impl(), w, h, ctx.style().visuals.panel_fill);
  }

  // GLFW takes plain function pointers, so the callbacks cannot capture anything and get their
  // Impl back from the window's user pointer.
  static Impl& of(GLFWwindow* w) { return *static_cast<Impl*>(glfwGetWindowUserPointer(w)); }
  Vec2 to_points(double x, double y) const {
    float s = ppp();
    return {static_cast<float>(x) / s, static_cast<float>(y) / s};
  }
  // The user pointer is set before the callbacks, since each of them reads it through of().
  void install_callbacks() {
    glfwSetWindowUserPointer(window, this);
    glfwSetKeyCallback(window, [](GLFWwindow* w, int key, int, int action, int mods) {
      Impl& m = of(w);
      m.glfw_mods = mods;
      auto k = key_from_glfw(key);
      if (!k) return;
      Modifiers md = mods_from_glfw(mods);
      // A repeat counts as pressed, so holding command-V down pastes again with every repeat.
      bool pressed = action != GLFW_RELEASE;
      m.events.push_back(event::Key{*k, pressed, action == GLFW_REPEAT, md});
      // The plain key event has already gone in; copy, cut and paste follow it as extra events.
      // Copy and cut carry no text: the UI answers with copied_text, which handle_output puts on
      // the clipboard.
      if (!pressed || !md.command || md.alt) return;
      if (*k == Key::C) m.events.push_back(event::Copy{});
      if (*k == Key::X) m.events.push_back(event::Cut{});
      if (*k == Key::V) {
        const char* text = glfwGetClipboardString(w);
        m.events.push_back(event::Paste{text ? text : ""});
      }
    });
    glfwSetCharCallback(window, [](GLFWwindow* w, unsigned cp) {
      Impl& m = of(w);
      // Control characters are not text. Enter, Tab, Backspace and the like reach the UI as key
      // events.
      if (cp < 0x20 || cp == 0x7F) return;
      std::string text;
      vask_base::append_utf8(text, cp);
      m.events.push_back(event::Text{std::move(text)});
    });
    glfwSetCursorPosCallback(window, [](GLFWwindow* w, double x, double y) {
      Impl& m = of(w);
      m.pointer = m.to_points(x, y);
      m.events.push_back(event::PointerMoved{*m.pointer});
      m.follow_pointer();
    });
    glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int entered) {
      Impl& m = of(w);
      // During a hand-tracked drag the pointer can run ahead of the window and leave it for a
      // moment; that is not reported as the pointer being gone.
      if (!entered && !m.tracking) {
        m.pointer.reset();
        m.events.push_back(event::PointerGone{});
      }
    });
    glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int button, int action, int mods) {
      Impl& m = of(w);
      m.glfw_mods = mods;
      if (button == GLFW_MOUSE_BUTTON_LEFT && action == GLFW_RELEASE) m.tracking.reset();
      // Keeps the index inside kButtons. GLFW numbers the first five buttons 0 to 4, with left,
      // right and middle first, in the order of the array.
      if (button > GLFW_MOUSE_BUTTON_5) return;
      static constexpr PointerButton kButtons[] = {PointerButton::Primary, PointerButton::Secondary,
                                                   PointerButton::Middle, PointerButton::Extra1, PointerButton::Extra2};
      double x = 0, y = 0;
      // GLFW gives no place with a button event, so it is asked for here and the event carries
      // where the click happened.
      glfwGetCursorPos(w, &x, &y);
      m.pointer = m.to_points(x, y);
      m.events.push_back(event::PointerButton{*m.pointer, kButtons[button], action == GLFW_PRESS, mods_from_glfw(mods)});
    });
    glfwSetScrollCallback(window, [](GLFWwindow* w, double dx, double dy) {
      // GLFW reports wheel notches; the context turns lines into points (50 a notch, set at
      // open) and a command-wheel into zoom, so the modifiers held go with the event.
      Impl& m = of(w);
      m.events.push_back(event::Scroll{{static_cast<float>(dx), static_cast<float>(dy)}, ScrollUnit::Line,
                                       mods_from_glfw(m.glfw_mods)});
    });
    glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int focused) {
      Impl& m = of(w);
      m.focused = focused;
      m.events.push_back(event::WindowFocused{focused != 0});
    });
    glfwSetDropCallback(window, [](GLFWwindow* w, int count, const char** paths) {
      Impl& m = of(w);
      // The path strings belong to GLFW and last only until the callback returns; each path stored
      // is a copy.
      for (int i = 0; i < count; ++i) m.dropped.emplace_back(paths[i]);
    });
    // Nothing is drawn inside the callback: the context is asked for a repaint, and the drawing is
    // left to run_frame.
    glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) { of(w).ctx.request_repaint(); });
    glfwSetFramebufferSizeCallback(window, [](GLFWwindow* w, int, int) { of(w).ctx.request_repaint(); });
  }
};

// Opens the window in a fixed order: GLFW, kept geometry, window, GL context, renderer, callbacks.
// The destructor does not run when a constructor throws, so each failure undoes by hand what was
// done up to that point.
NativeWindow::NativeWindow(WindowOptions options) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.options = std::move(options);
  {
    std::lock_guard lock(g_glfw_mu);
    if (g_windows == 0) {
#if defined(__SANITIZE_ADDRESS__)
      g_loaded_before_glfw = shared_objects();
#endif
      glfwSetErrorCallback(glfw_error);
      // Clears any older error, so the message below can only come from this glfwInit.
      g_glfw_error.clear();
      if (!glfwInit())
        throw vask_base::Error::format("no window can open: {} (is DISPLAY set?)",
                                       g_glfw_error.empty() ? "no display" : g_glfw_error);
    }
    // Counted only after glfwInit has worked; the throw above therefore has nothing to take back.
    ++g_windows;
  }
  if (!m.options.store_path.empty()) m.ctx.set_store_path(m.options.store_path);
  if (m.options.remember_geometry) {
    // The store path has to be set before this, as the kept geometry is read from that store.
    if (auto kept = m.ctx.persisted(kGeometryKey)) {
      float x = 0, y = 0, w = 0, h = 0;
      char end = 0;
      // The trailing %c catches leftovers: "10 20 800 600" gives 4 and is taken, "10 20 800 600x"
      // gives 5 and is refused. The limits keep out sizes of zero or less and numbers that would
      // not fit the int casts below. A refused text leaves the options as they were.
      if (std::sscanf(kept->c_str(), "%f %f %f %f%c", &x, &y, &w, &h, &end) == 4 && std::isfinite(x) &&
          std::isfinite(y) && std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0 && w < 1e5f && h < 1e5f &&
          std::abs(x) < 1e5f && std::abs(y) < 1e5f) {
        // Position is in screen pixels and size in points, the units in which save writes them.
        m.options.position = Vec2{x, y};
        m.options.inner_size = {std::max(w, m.options.min_inner_size.x), std::max(h, m.options.min_inner_size.y)};
      }
    }
  }
  // Never smaller than its least size, asked for or remembered (a window manager may not
  // hold the limits below to a window that opens smaller).
  m.options.inner_size = {std::max(m.options.inner_size.x, m.options.min_inner_size.x),
                          std::max(m.options.inner_size.y, m.options.min_inner_size.y)};
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_RESIZABLE, m.options.resizable);
  glfwWindowHint(GLFW_DECORATED, m.options.decorated);
  glfwWindowHint(GLFW_VISIBLE, m.options.visible);
  glfwWindowHint(GLFW_FOCUSED, m.options.focused_on_open);
  glfwWindowHint(GLFW_FOCUS_ON_SHOW, m.options.focused_on_open);
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
  // Turns sizes in points into the size asked of GLFW: with pixels_per_point at 1.5, a width of
  // 800 asks for 1200. Unset, it is 1 and GLFW_SCALE_TO_MONITOR leaves the scaling to GLFW.
  float scale = m.options.pixels_per_point.value_or(1);
  m.window = glfwCreateWindow(static_cast<int>(m.options.inner_size.x * scale),
                              static_cast<int>(m.options.inner_size.y * scale), m.options.title.c_str(), nullptr, nullptr);
  if (!m.window) {
    // Copied before glfwTerminate, which may report errors of its own into the same string.
    std::string why = g_glfw_error;
    std::lock_guard lock(g_glfw_mu);
    if (--g_windows == 0) glfwTerminate();
    throw vask_base::Error::format("the window does not open: {}", why.empty() ? "no OpenGL 3.3" : why);
  }
  // GLFW reads width x height x 4 bytes from the pointer, so an image whose buffer has another
  // size is left out: 32 x 32 needs exactly 4096 bytes. The cast makes the product a size_t before
  // it can overflow an int.
  if (m.options.icon.width > 0 && m.options.icon.height > 0 &&
      m.options.icon.rgba.size() == static_cast<size_t>(m.options.icon.width) * m.options.icon.height * 4) {
    GLFWimage image{m.options.icon.width, m.options.icon.height, m.options.icon.rgba.data()};
    glfwSetWindowIcon(m.window, 1, &image);
  }
  if (m.options.position) glfwSetWindowPos(m.window, static_cast<int>(m.options.position->x), static_cast<int>(m.options.position->y));
  glfwSetWindowSizeLimits(m.window, static_cast<int>(m.options.min_inner_size.x * scale),
                          static_cast<int>(m.options.min_inner_size.y * scale), GLFW_DONT_CARE, GLFW_DONT_CARE);
  m.ctx.input_mut().options_mut().line_scroll_size = 50;  // points per wheel notch
  // The swap interval applies to the current context, and the renderer needs one to make its GL
  // objects, so this comes before both.
  glfwMakeContextCurrent(m.window);
  glfwSwapInterval(m.options.vsync ? 1 : 0);
  try {
    m.renderer = std::make_unique<GlRenderer>();
  } catch (...) {
    glfwDestroyWindow(m.window);
    std::lock_guard lock(g_glfw_mu);
    if (--g_windows == 0) glfwTerminate();
    throw;
  }
#if defined(__SANITIZE_ADDRESS__)
  {
    std::lock_guard lock(g_glfw_mu);
    keep_what_glfw_loaded();
  }
#endif
  m.install_callbacks();
  if (m.options.maximized) m.set_maximized(true);
  // May be called from any thread: wake_at is atomic and glfwPostEmptyEvent is allowed off the
  // main thread. The time is stored before the event is posted, so the loop finds it when it
  // wakes.
  m.ctx.set_repaint_callback([&m](double seconds) {
    m.wake_by(seconds);
    glfwPostEmptyEvent();
  });
  // Holds this NativeWindow by address, so the object must stay where it was built; the destructor
  // clears it.
  m.ctx.impl().screenshot_source = [this] { return screenshot(); };
}

// Takes things down in reverse. The context's two hooks go first, so nothing calls into a window
// half gone. The renderer goes while its GL context is current and the window still exists, and
// GLFW ends only after its last window is destroyed.
NativeWindow::~NativeWindow() {
  Impl& m = *impl_;
  m.ctx.impl().screenshot_source = nullptr;
  m.ctx.set_repaint_callback(nullptr);
  glfwMakeContextCurrent(m.window);
  m.renderer.reset();
  for (auto& [icon, c] : m.cursors)
    if (c) glfwDestroyCursor(c);
  glfwDestroyWindow(m.window);
  std::lock_guard lock(g_glfw_mu);
  if (--g_windows == 0) glfwTerminate();
}

Context& NativeWindow::ctx() { return impl_->ctx; }

// Runs one frame: gathers input, runs the UI, carries out its output, then draws and swaps. It
// neither waits nor polls, so the events are those that earlier wait_events calls brought in.
FullOutput NativeWindow::run_frame(const std::function<void(Context&)>& ui) {
  Impl& m = *impl_;
  m.reap_openers();
  m.follow_pointer();
  if (m.paste_next_frame) {
    m.paste_next_frame = false;
    const char* text = glfwGetClipboardString(m.window);
    m.events.push_back(event::Paste{text ? text : ""});
  }
  RawInput in;
  int fw = 0, fh = 0;
  glfwGetFramebufferSize(m.window, &fw, &fh);
  float ppp = m.ppp();
  in.pixels_per_point = ppp;
  // Size in points: 1600 pixels at 2 pixels a point is 800. A framebuffer of zero size counts as
  // one pixel, so the UI is never laid out in an empty screen.
  in.screen_size = {std::max(1, fw) / ppp, std::max(1, fh) / ppp};
  in.time = std::chrono::duration<double>(std::chrono::steady_clock::now() - m.start).count();
  in.events = std::move(m.events);
  // A moved-from vector may still hold anything the standard allows; clearing it makes sure no
  // event is handed over twice.
  m.events.clear();
  in.dropped_files = std::move(m.dropped);
  m.dropped.clear();
  in.modifiers = mods_from_glfw(m.glfw_mods);
  in.focused = m.focused;
  in.maximized = m.wm_running() ? glfwGetWindowAttrib(m.window, GLFW_MAXIMIZED) != 0 : m.manual_maximized;
  FullOutput out = m.ctx.run(std::move(in), ui);
  // Done before the choice to withhold, so a frame kept off the screen still has its cursor,
  // clipboard and commands carried out.
  m.handle_output(out.platform);
  // A frame drawn with boxes for glyphs the atlas is about to have stays off the screen: the
  // one before stays there until the next, asked for at once, has them. Never two in a row,
  // so text that keeps asking for new glyphs is still seen.
  m.withheld = m.ctx.font_glyphs_pending() && m.frames_shown > 0 && !m.withheld;
  if (m.withheld) return out;
  glfwMakeContextCurrent(m.window);
  m.draw();
  glfwSwapBuffers(m.window);
  ++m.frames_shown;
  return out;
}

uint64_t NativeWindow::frames_shown() const { return impl_->frames_shown; }

// Sleeps until an event comes or the time is up; zero or less only takes what is already queued.
// Input callbacks run inside these calls and fill the events for the next run_frame.
void NativeWindow::wait_events(double seconds) {
  if (seconds <= 0) {
    glfwPollEvents();
  } else {
    glfwWaitEventsTimeout(seconds);
  }
  impl_->follow_pointer();
}

// The hook runs first, so what it puts in the context's store is written by save_store below. A
// failed write becomes a warning and does not end the program.
void NativeWindow::save(const AppHooks& hooks) {
  Impl& m = *impl_;
  if (hooks.save) hooks.save(m.ctx);
  if (m.options.remember_geometry) {
    // A minimised or maximised window keeps the place it had before.
    const WindowState st = state();
    if (!st.minimized && !st.maximized)
      m.ctx.set_persisted(kGeometryKey, std::to_string(st.position.x) + " " + std::to_string(st.position.y) + " " +
                                            std::to_string(st.inner_size.x) + " " + std::to_string(st.inner_size.y));
  }
  try {
    m.ctx.save_store();
  } catch (const std::exception& e) {
    m.ctx.log_warn(std::string("the UI store was not saved: ") + e.what());
  }
}

void NativeWindow::run(const AppHooks& hooks) {
  using clock = std::chrono::steady_clock;
  using seconds = std::chrono::duration<double>;
  Impl& m = *impl_;
  auto last_save = clock::now();
  // Means that no frame is planned. An untouched wake_at turns into this same value in the loop,
  // so taking the earlier of the two leaves next_frame alone.
  constexpr auto kNever = clock::time_point::max();
  clock::time_point next_frame = clock::now();
  std::function<void(Context&)> ui = hooks.ui;
  if (!ui) ui = [](Context&) {};
  while (!glfwWindowShouldClose(m.window)) {
    auto now = clock::now();
    // Sleeps until the nearer of the next save and the next frame: with an interval of 30 seconds,
    // 12 gone by and a frame due in 0.5, it waits 0.5 and not 18.
    double wait = m.options.save_interval - seconds(now - last_save).count();
    if (next_frame != kNever) wait = std::min(wait, seconds(next_frame - now).count());
    wait_events(std::max(0.0, wait));
    // A close that came in during the wait ends the loop without another frame; the save below the
    // loop still takes place.
    if (glfwWindowShouldClose(m.window)) break;
    now = clock::now();
    // Takes the wake time and resets it in one step, so a request from another thread lands either
    // in this round or in the next and is not lost between a read and a write.
    const auto woken = clock::time_point(clock::duration(m.wake_at.exchange(std::numeric_limits<int64_t>::max())));
    next_frame = std::min(next_frame, woken);
    // Input and a running drag bring a frame at once. Waking only for a save, or for a later
    // repaint that now shortens the wait, draws nothing.
    bool due = now >= next_frame || !m.events.empty() || !m.dropped.empty() || m.tracking;
    if (due) {
      FullOutput out = run_frame(ui);
      // A delay of days is as good as none.
      next_frame = std::isfinite(out.repaint_delay) && out.repaint_delay < 1e6
                       ? clock::now() + std::chrono::duration_cast<clock::duration>(seconds(out.repaint_delay))
                       : kNever;
    }
    if (clock::now() - last_save >= seconds(m.options.save_interval)) {
      save(hooks);
      last_save = clock::now();
    }
  }
  // Runs however the loop ended, and before on_exit, so what on_exit changes in the context is not
  // part of this save.
  save(hooks);
  if (hooks.on_exit) hooks.on_exit(m.ctx);
}

// Asks GLFW afresh on each call. Position and pixel_size are in pixels and inner_size in points.
// Maximised and minimised come from the window manager if one runs, otherwise from the flags Impl
// keeps by hand.
WindowState NativeWindow::state() const {
  const Impl& m = *impl_;
  WindowState s;
  s.position = m.window_pos();
  float ppp = m.ppp();
  s.inner_size = m.window_size() / ppp;
  int fw = 0, fh = 0;
  glfwGetFramebufferSize(m.window, &fw, &fh);
  s.pixel_size = {static_cast<float>(fw), static_cast<float>(fh)};
  bool wm = m.wm_running();
  s.maximized = wm ? glfwGetWindowAttrib(m.window, GLFW_MAXIMIZED) != 0 : m.manual_maximized;
  s.minimized = wm ? glfwGetWindowAttrib(m.window, GLFW_ICONIFIED) != 0 : m.manual_minimized;
  s.focused = glfwGetWindowAttrib(m.window, GLFW_FOCUSED) != 0;
  s.should_close = glfwWindowShouldClose(m.window) != 0;
  s.visible = glfwGetWindowAttrib(m.window, GLFW_VISIBLE) != 0;
  return s;
}

bool NativeWindow::window_manager_running() const { return impl_->wm_running(); }

ColorImage NativeWindow::screenshot() {
  Impl& m = *impl_;
  glfwMakeContextCurrent(m.window);
  int w = 0, h = 0;
  glfwGetFramebufferSize(m.window, &w, &h);
  if (w <= 0 || h <= 0) throw vask_base::Error("the window has no pixels to take a screenshot of");
  // After a swap the back buffer's content is undefined, so the last output is painted again
  // before it is read. There is no swap, so what is on the screen does not change.
  m.draw();
  return GlRenderer::read_pixels(w, h);
}

std::string NativeWindow::clipboard() const {
  const char* t = glfwGetClipboardString(impl_->window);
  // GLFW gives null when the clipboard is empty or holds no text; that becomes an empty string.
  return t ? t : "";
}

// The window lives inside the try block, so a window that cannot open and an exception out of a
// hook both end here, with the window already destroyed when the message is printed. The result
// serves as the exit code: 0 after a normal close, 1 after an error.
int run_native(WindowOptions options, const AppHooks& hooks) {
  try {
    NativeWindow w(std::move(options));
    w.run(hooks);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
}

}  // namespace vask_toolkit
