// vask/gallery/host.hpp: the gallery in its window, as an application.
//
//   Host  joins the gallery to its window: the window glue (vask_mac) with the window's
//         maximised state, clipboard and the end of its loop; the native menu bar's
//         stand-in mirrored from the demo's menus every frame, its picks run as the window's
//         commands (or, while a text field has the keyboard, turned into that field's own
//         events); and, given a script, the workflow run that drives the window, with
//         quit_when_done on and its report at the script's path + ".log". Report lines are
//         echoed to standard output as "driver: …".
//
// Per frame, before the toolkit runs it: resolve and mirror the menus, hand the pictures
// asked for in the frame before to the run, drive the run, take the native picks.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "vask/toolkit/native_window.hpp"

namespace vask_workflow::driver {
class Workflow;
}

namespace vask_gallery {

class Gallery;

class Host {
 public:
  Host(vask_toolkit::NativeWindow& window, Gallery& gallery);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Reads and parses the script; throws vask_base::Error when it can't.
  void start_script(const std::filesystem::path& script);
  // The window's hooks: the gallery's frame and the close handling.
  vask_toolkit::AppHooks hooks();
  // The status the program ends with: the run's, or 0.
  int exit_status() const;
  const vask_workflow::driver::Workflow* run() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vask_gallery
