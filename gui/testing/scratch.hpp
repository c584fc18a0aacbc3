// gui/testing/scratch.hpp: a fresh folder for one test, removed with everything in it, and
// the build's screenshots folder, where tests keep the pictures people look at.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace corvel_gui {

class Scratch {
 public:
  // `what` names the folder after the tests using it, so a left-over one says whose it was.
  explicit Scratch(std::string_view what) {
    static int n = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("corvel-gui-" + std::string(what) + "-" + std::to_string(getpid()) + "-" + std::to_string(n++));
    std::filesystem::create_directories(path_);
  }
  ~Scratch() { std::filesystem::remove_all(path_); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

#if defined(VASK_BINARY_DIR)
// <build>/screenshots, made if it isn't there.
inline std::filesystem::path screenshots_dir() {
  const std::filesystem::path dir = std::filesystem::path(VASK_BINARY_DIR) / "screenshots";
  std::filesystem::create_directories(dir);
  return dir;
}
#endif

}  // namespace corvel_gui
