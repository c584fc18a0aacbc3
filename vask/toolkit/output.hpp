// vask/toolkit/output.hpp: what a frame gives back to the window.
//
//   CursorIcon       the pointer's shape (grab, grabbing, zoom and the diagonal resizes
//                    are drawn by the runner: GLFW 3.3 has none of them)
//   ViewportCommand  window commands: close, minimise, maximise, start moving, resize from a
//                    direction, ask for a paste
//   PlatformOutput   cursor, copied text, URLs to open, window commands and the pass's
//                    accessibility tree
//   FullOutput       the frame's platform output and when to draw again
//   ColorImage       straight-alpha RGBA8 pixels, row by row from the top (screenshots)
#pragma once

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vask/toolkit/a11y.hpp"

namespace vask_toolkit {

enum class CursorIcon : uint8_t {
  Default, None, PointingHand, Text, Crosshair, NotAllowed, Grab, Grabbing, Move, ZoomIn,
  ZoomOut, ResizeHorizontal, ResizeVertical, ResizeNeSw, ResizeNwSe, Wait, Help
};

enum class ResizeDirection : uint8_t { North, South, East, West, NorthEast, NorthWest, SouthEast, SouthWest };

namespace command {
struct Close {};
struct Minimized {
  bool on = true;
};
struct Maximized {
  bool on = true;
};
struct StartDrag {};
struct BeginResize {
  ResizeDirection direction = ResizeDirection::SouthEast;
};
struct RequestPaste {};
struct Title {
  std::string title;
};
}  // namespace command

using ViewportCommand = std::variant<command::Close, command::Minimized, command::Maximized,
                                     command::StartDrag, command::BeginResize,
                                     command::RequestPaste, command::Title>;

struct PlatformOutput {
  CursorIcon cursor = CursorIcon::Default;
  std::optional<std::string> copied_text;
  std::vector<std::string> open_urls;
  std::vector<ViewportCommand> commands;
  // When accessibility output is on. The context builds a later pass's tree in this one once
  // every holder has let it go, so hold it as long as its nodes are read.
  std::shared_ptr<const TreeUpdate> a11y;
  // Merges a later pass's output of the same frame into this one.
  void append(PlatformOutput&& later);
};

struct ColorImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes
  const uint8_t* pixel(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

struct FullOutput {
  PlatformOutput platform;
  double repaint_delay = std::numeric_limits<double>::infinity();  // seconds; 0 = at once
  float pixels_per_point = 1;
  uint64_t passes = 0;  // passes run this frame (2 after a discard)
};

}  // namespace vask_toolkit
