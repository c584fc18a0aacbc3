/*
 * Fits a picture into a screen area and carries the user's zoom and position from frame to frame.
 * A call to show first brings the camera in line with the area and picture size, then applies the
 * user's navigation, then reads the picture's rectangle off the result. The zoom relative to the
 * fit is the lasting state: the camera's scale is pulled to fit times zoom, and navigation writes
 * the ratio back.
 */
#include "gui/viewer/viewer.hpp"

#include <algorithm>
#include <cmath>

#include "vask/canvas/ui/navigate.hpp"
#include "vask/toolkit/ui.hpp"
#include "vask/ui/layout.hpp"

namespace corvel_gui::viewer {

namespace tk = vask_toolkit;
using vask_canvas::Rect2d;
using vask_canvas::Vec2d;

double fit_scale(const tk::Rect& area, double w, double h) {
  const double fit = std::min((double{area.width()} - 2 * kMargin) / w, (double{area.height()} - 2 * kMargin) / h);
  // A NaN (no picture) falls to the floor too.
  return fit > 0.01 ? fit : 0.01;
}

namespace {

Vec2d corner(const tk::Rect& r) { return {r.min.x, r.min.y}; }

// The pan that puts picture pixel (0, 0) at the screen point `at`.
Vec2d pan_for(const vask_canvas::Camera2d& c, const Rect2d& view, Vec2d at) {
  // Solves at = mid + pan - scale * pivot for the pan. It reads the camera's scale, so the
  // first-showing branch of show sets that before calling it.
  const Vec2d mid = view.center();
  return {at.x - mid.x + c.scale * c.pivot.x, at.y - mid.y + c.scale * c.pivot.y};
}

}  // namespace

Shown Viewer::show(tk::Ui& ui, const vask_canvas::nav::Navigation& navigation, tk::Sense sense, float width,
                   float height) {
  sense.drag = true;
  sense.focusable = true;
  Shown out;
  out.response = ui.allocate_response(ui.available_size(), sense);
  const tk::Rect area = out.response.rect;
  const Rect2d view = vask_canvas_ui::view_of(area);
  const double w = width, h = height;
  const double fit = fit_scale(area, w, h);
  camera.min_scale = 0.25 * fit;
  camera.max_scale = 16 * fit;
  const Rect2d picture{{0, 0}, {w, h}};

  if (shown && width == last_w && height == last_h && last_area.is_positive()) {
    // Measured with the old area and the camera as the last frame left it, so the picture keeps
    // its offset from the area's corner when the area moves or resizes.
    const Vec2d anchor = camera.to_screen(vask_canvas_ui::view_of(last_area), {0, 0}) - corner(last_area);
    const Vec2d at = corner(area) + anchor;
    if (area != last_area) camera.pan = pan_for(camera, view, at);
    const double target = fit * zoom;
    // The tolerance is relative because zoom is a float and gives the scale back only to about
    // seven digits.
    if (std::abs(camera.scale - target) > target * 1e-6) camera.zoom_at(view, at, target / camera.scale);
  } else {
    camera.scale = fit * zoom;
    const double x = std::max((double{area.width()} - w * camera.scale) / 2, double{kMargin});
    const double y = std::max((double{area.height()} - h * camera.scale) / 2, double{kMargin});
    camera.pan = pan_for(camera, view, corner(area) + Vec2d{x, y});
  }
  camera.contain(view, picture, kMargin);
  last_area = area;
  shown = true;
  last_w = width;
  last_h = height;

  const vask_canvas_ui::Navigated nav =
      vask_canvas_ui::navigate(ui, out.response, camera, vask_canvas::nav::NavOptions::viewer(navigation));
  out.panning = nav.panning;
  if (nav.changed) {
    // Without this the next call would pull the camera back to the old zoom.
    zoom = static_cast<float>(camera.scale / fit);
    camera.contain(view, picture, kMargin);
  }

  const Vec2d o = camera.to_screen(view, {0, 0});
  const tk::Vec2 min{vask_ui::layout::round32(static_cast<float>(o.x)), vask_ui::layout::round32(static_cast<float>(o.y))};
  const double shown_scale = fit * zoom;
  const tk::Vec2 max{vask_ui::layout::round32(static_cast<float>(min.x + w * shown_scale)),
                     vask_ui::layout::round32(static_cast<float>(min.y + h * shown_scale))};
  out.image = tk::Rect(min, max);
  return out;
}

}  // namespace corvel_gui::viewer
