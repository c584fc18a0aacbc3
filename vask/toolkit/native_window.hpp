// vask/toolkit/native_window.hpp: the real window (GLFW 3.3 with OpenGL 3.3) that runs a Context.
//
//   WindowOptions  title, size and position, limits, decorations, icon, focus on opening,
//                  pixels per point, the persisted store, how often it is saved and whether
//                  the window's place and size are kept in it
//   AppHooks       what the program runs: the UI of every frame, the save hook (every
//                  save interval and on close, before the store is written) and the exit hook
//   WindowState    where the window is, its size in points and pixels, maximised, minimised
//   NativeWindow   turns GLFW's callbacks into the frame's events (keys with the Linux
//                  modifier mapping, text, pointer, wheel, focus, dropped files, the paste
//                  shortcut), runs frames, acts on their output (cursor, clipboard, URLs,
//                  window commands) and draws them. Move and resize go through the window
//                  manager (_NET_WM_MOVERESIZE); with none running, the window follows the
//                  pointer by hand until the primary button is released, and minimise and
//                  maximise are done by hand too.
//   run_native     opens a window and runs the hooks until it closes; returns the exit code
//
// Opening a window without a display (or without OpenGL 3.3) throws vask_base::Error.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "vask/toolkit/context.hpp"

namespace vask_toolkit {

struct WindowOptions {
  std::string title = "Tavelon";
  Vec2 inner_size{1024, 720};  // points
  std::optional<Vec2> position;  // screen pixels
  Vec2 min_inner_size{320, 240};
  bool resizable = true;
  bool decorated = true;
  bool maximized = false;
  bool visible = true;
  bool vsync = true;
  bool focused_on_open = true;  // false: the window opens without taking the keyboard focus
  ColorImage icon;              // straight-alpha RGBA; an empty image leaves the default
  std::optional<float> pixels_per_point;  // default: the monitor's content scale
  std::filesystem::path store_path;       // the persisted store; empty keeps nothing
  // Where the window was and how large, kept in the store (key "vask_window") when it is
  // saved and used in place of `position` and `inner_size` when the window opens.
  bool remember_geometry = false;
  double save_interval = 30;              // seconds
};

struct AppHooks {
  std::function<void(Context&)> ui;
  std::function<void(Context&)> save;
  std::function<void(Context&)> on_exit;
};

struct WindowState {
  Vec2 position;     // screen pixels
  Vec2 inner_size;   // points
  Vec2 pixel_size;   // framebuffer pixels
  bool maximized = false;
  bool minimized = false;
  bool focused = false;
  bool should_close = false;
  bool visible = false;
};

class NativeWindow {
 public:
  explicit NativeWindow(WindowOptions options);
  ~NativeWindow();
  NativeWindow(const NativeWindow&) = delete;
  NativeWindow& operator=(const NativeWindow&) = delete;

  Context& ctx();
  // Takes the events that arrived, runs one frame of `ui`, acts on its output and draws it.
  FullOutput run_frame(const std::function<void(Context&)>& ui);
  // The frames put on the screen (a frame drawn while glyphs were missing may not be).
  uint64_t frames_shown() const;
  // Handles window-system events, waiting at most `seconds` for one.
  void wait_events(double seconds);
  void poll_events() { wait_events(0); }
  // Frames until the window is asked to close, waiting for events or a repaint in between;
  // saves every save interval and on close, then runs the exit hook.
  void run(const AppHooks& hooks);
  void save(const AppHooks& hooks);

  WindowState state() const;
  bool window_manager_running() const;
  // The last frame's pixels at the framebuffer's size (drawn again into the back buffer).
  ColorImage screenshot();
  std::string clipboard() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

int run_native(WindowOptions options, const AppHooks& hooks);

}  // namespace vask_toolkit
