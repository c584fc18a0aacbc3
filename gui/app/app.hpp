// gui/app/app.hpp: the application object the window runs, one frame at a time.
//
// For now it paints the viewport with the product mark in its middle; every frame it
// hands the links the frame asked for to the opener (the toolkit opens none itself), and
// in a screenshot run it takes the window's picture once 31 frames have passed, then ends
// the program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vask/toolkit/context.hpp"

namespace corvel_gui::app {

// The side of the mark in the viewport, points.
inline constexpr float kMarkSide = 160;
inline constexpr uint64_t kScreenshotFrames = 31;

struct Hooks {
  std::function<void(const std::vector<std::string>&)> open_links;
  // Takes the window's picture, saves it and ends the program; called once.
  std::function<void(vask_toolkit::Context&)> screenshot;
};

class App {
 public:
  App(vask_toolkit::Context& ctx, std::optional<std::filesystem::path> screenshot, Hooks hooks);
  void frame_ui(vask_toolkit::Context& ctx);
  uint64_t frames() const { return frames_; }

 private:
  std::optional<std::filesystem::path> screenshot_;
  Hooks hooks_;
  uint64_t frames_ = 0;
  bool shot_taken_ = false;
};

}  // namespace corvel_gui::app
