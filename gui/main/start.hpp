// gui/main/start.hpp: the start-up rules of corvel-gui, apart from the window itself.
//
//   Flags          what the environment decides once: list themes, background, scripted run
//   inner_size     CORVEL_GUI_SIZE as "<width>x<height>" points; anything else the default
//   store_path     the window shell's store: "corvel" in the user folder, or for a scripted
//                  run "corvel-gui-test" in the private per-user temporary folder
//   Links          opens the links a frame asked for: https and mailto only, through
//                  xdg-open with the link as its one argument (printed instead when
//                  CORVEL_GUI_NO_REVEAL is set)
//   save_screenshot  the window's picture in the format its extension names (PNG, JPEG,
//                  WebP, TIFF); the error says why it can't be
//   core_log_line  a core event as the app log writes it ("WARN target: message key=value");
//                  none for debug events, which only a filter the program lacks would show
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "core/jobs/log.hpp"
#include "vask/toolkit/output.hpp"
#include "vask/toolkit/types.hpp"

namespace corvel_gui::main {

inline constexpr vask_toolkit::Vec2 kDefaultSize{1500, 940};
inline constexpr vask_toolkit::Vec2 kMinimumSize{1000, 640};

// Present in the environment with any value, the empty text included.
bool env_set(const char* name);
std::optional<std::string> env_value(const char* name);

struct Flags {
  bool list_themes = false;
  bool background = false;
  bool scripted = false;
  static Flags from_env();
};

// The value of CORVEL_GUI_SIZE (none when unset).
vask_toolkit::Vec2 inner_size(const std::optional<std::string>& value);

// Empty when there is no place for it (the window then keeps nothing).
std::filesystem::path store_path(bool scripted);

class Links {
 public:
  Links(FILE* out, FILE* err, bool print_only) : out_(out), err_(err), print_only_(print_only) {}
  ~Links();
  Links(const Links&) = delete;
  Links& operator=(const Links&) = delete;
  void open(const std::vector<std::string>& links);
  // Collects the openers that have ended (never waits).
  void reap();

 private:
  FILE* out_;
  FILE* err_;
  bool print_only_;
  std::vector<pid_t> openers_;
};

// Throws vask_base::Error with the reason when the file can't be written.
void save_screenshot(const vask_toolkit::ColorImage& image, const std::filesystem::path& path);

std::optional<std::string> core_log_line(const corvel_core::jobs::LogEvent& event);

// The whole start-up; the program's exit status.
int run(int argc, char** argv);

}  // namespace corvel_gui::main
