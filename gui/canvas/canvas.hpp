// gui/canvas/canvas.hpp: the Layout tab's sheet canvas.
//
//   CanvasState   the view (camera, viewport, fit flags, grid, backdrop) and the editing state
//                 (selection, highlight, drag), kept by the App between frames
//   MarkContext   what the registration marks are laid out from; none without printer or cutter
//   show          draws the film, the sheet, marks, pieces and rulers, navigates and edits;
//                 true when a pointer gesture changed the layout
//   overlapping   placements whose rectangles overlap by more than 0.01 mm (none when nested)
//   tag           a filled label box anchored at a point
//   sync_copies   copies per item and the sheet length, from the placements
//   duplicate     a copy of a placement one gap below it, appended; its index
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "core/cutter/config/config.hpp"
#include "core/cutter/registration/registration.hpp"
#include "core/layout/layout.hpp"
#include "vask/canvas/camera.hpp"
#include "vask/canvas/nav.hpp"
#include "vask/toolkit/types.hpp"

namespace vask_toolkit {
class Ui;
class Painter;
}  // namespace vask_toolkit

namespace corvel_gui::canvas {

inline constexpr float kRuler = 22;
inline constexpr float kHandleReach = 10;
inline constexpr double kMinSide = 5;
inline constexpr float kActualScale = 3.7795277f;  // 96 points per inch

enum class CanvasDrag : int8_t { None = -1, Move = 0, Resize = 1, Pan = 2 };

struct Drag {
  CanvasDrag kind = CanvasDrag::None;
  size_t index = 0;
  double a = 0, b = 0;  // Move: grab offset in mm; Resize: a is height / width at the start
};

struct CanvasState {
  std::optional<size_t> selection;
  std::optional<size_t> highlight;
  Drag drag;
  vask_canvas::Camera2d camera = start_camera();
  std::array<float, 4> viewport{0, 0, 0, 0};  // left, top, right, bottom of the last frame
  std::optional<std::array<uint8_t, 3>> backdrop;
  bool fit_requested = true;
  bool fitted = true;
  bool grid = false;

  static vask_canvas::Camera2d start_camera() {
    vask_canvas::Camera2d c;
    c.min_scale = 0.05;
    c.max_scale = 60;
    return c;
  }
  bool usable() const;
  std::array<float, 2> view_center() const;
  void zoom_by(float factor);
  void zoom_actual();
  float fit_zoom(double film_width_mm) const;
  // The selection when it names an existing placement.
  std::optional<size_t> selected(const corvel_core::layout::Layout& layout) const;
};

struct MarkContext {
  corvel_core::cutter::registration::MarkInk ink;
  corvel_core::cutter::config::CutterConfig cutter;
  bool mirror = false;
};

struct Align {
  float x = 0, y = 0;  // 0 start, 0.5 centre, 1 end
};

// The placement's size on the sheet (sides swapped by a quarter turn).
std::pair<double, double> on_sheet(const corvel_core::layout::Layout& layout, const corvel_core::layout::Placement& p);
// The placements that overlap another one, by index, ascending (none on a shape-nested sheet).
std::vector<size_t> overlapping(const corvel_core::layout::Layout& layout);
void sync_copies(corvel_core::layout::Layout& layout);
size_t duplicate(corvel_core::layout::Layout& layout, size_t index);
// 10 mm when 10 mm spans at least 8 points, else 50 mm.
double grid_step(double scale);
// "logo   120 × 80 mm   90°"
std::string tag_text(const corvel_core::layout::Layout& layout, const corvel_core::layout::Placement& p);
void tag(vask_toolkit::Painter& painter, vask_toolkit::Vec2 anchor, Align align, std::string_view text,
         vask_toolkit::Color fill, vask_toolkit::Color ink);

bool show(vask_toolkit::Ui& ui, CanvasState& state, corvel_core::layout::Layout& layout,
          const std::map<std::string, uint64_t>& thumbs, const std::optional<MarkContext>& marks,
          const vask_canvas::nav::Navigation& navigation, double label_height_mm,
          const std::map<std::string, std::string>* unreadable = nullptr);

}  // namespace corvel_gui::canvas
