/*
 * Turns one frame of toolkit input into camera movement, a cursor and a verdict on who owns the
 * pointer. navigate has read_frame gather the wheel, pinch and Space input, applies wheel and
 * pinch about the pointer, and then starts, continues or ends a pan drag. The only memory between
 * frames is a flag in the context's temporary data under the canvas id, so navigate has to run
 * every frame for a drag to continue and be cleared.
 */
#include "vask/canvas/ui/navigate.hpp"

#include <algorithm>
#include <cmath>

namespace vask_canvas_ui {

namespace tk = vask_toolkit;
using vask_canvas::Camera2d;
using vask_canvas::Vec2d;

namespace {
constexpr double kWheelZoomRate = 0.0018;    // per point of plain wheel
constexpr double kCommandZoomRate = 0.005;   // per point of command-wheel or trackpad zoom
// Floor for a divisor: a Zoom event with factor 0 makes the product of the pinches 0.
constexpr float kLeastPinch = 0.000001f;

Vec2d d(tk::Vec2 v) { return {v.x, v.y}; }
}  // namespace

vask_canvas::Rect2d view_of(const tk::Rect& r) { return {d(r.min), d(r.max)}; }

bool inside_with_edges(const tk::Rect& r, tk::Vec2 p) {
  return p.x >= r.min.x && p.x <= r.max.x && p.y >= r.min.y && p.y <= r.max.y;
}

Frame read_frame(const tk::Ui& ui, const tk::Rect& canvas) {
  const tk::InputState& in = ui.ctx().input();
  Frame f;
  for (const tk::Event& e : in.events()) {
    if (auto* z = std::get_if<tk::event::Zoom>(&e)) {
      f.pinch *= z->factor;
    } else if (auto* s = std::get_if<tk::event::Scroll>(&e); s && s->modifiers.command) {
      f.modified_wheel += in.scroll_points(*s, canvas.height());
    }
  }
  // zoom_delta combines pinches and command-wheel zoom. Dividing the pinches out leaves exp(speed
  // × points), which the logarithm below turns back into points.
  float ratio = in.zoom_delta() / std::max(f.pinch, kLeastPinch);
  // A touch gesture supplies the whole zoom. A ratio of 1 has logarithm 0, so command-wheel zoom
  // in the same frame is dropped.
  if (auto touch = in.multi_touch()) {
    f.pinch = touch->zoom_delta;
    ratio = 1;
  }
  const float speed = in.options().scroll_zoom_speed;
  if (speed > 0 && ratio > 0) f.zoom_scroll = std::log(ratio) / speed;
  f.space_down = in.key_down(tk::Key::Space);
  f.scroll = in.scroll_delta();
  return f;
}

Navigated navigate(tk::Ui& ui, const tk::Response& canvas, Camera2d& camera, const vask_canvas::nav::NavOptions& options) {
  tk::Context& ctx = ui.ctx();
  const tk::InputState& in = ctx.input();
  const double scale_before = camera.scale;
  const Vec2d pan_before = camera.pan;
  const vask_canvas::Rect2d view = view_of(canvas.rect);

  // 1. Input, and whether the pointer is over the canvas.
  const Frame f = read_frame(ui, canvas.rect);
  const std::optional<tk::Vec2> pointer = in.pointer();
  // hovered stays true while a drag that began on the canvas leaves it, so the position is tested
  // as well. over also implies that pointer holds a value, which zoom_at below relies on.
  const bool over = canvas.hovered && pointer && inside_with_edges(canvas.rect, *pointer);
  const bool space_pan = f.space_down && !ctx.text_field_has_keyboard();

  // 2. Wheel and pinch.
  if (over && options.wheel_and_pinch) {
    const vask_canvas::nav::Navigation& nav = options.navigation;
    const double pinch = std::isfinite(f.pinch) && f.pinch > 0 ? f.pinch : 1;
    const double rate = (nav.up_zooms_in ? 1 : -1) * nav.zoom_speed;
    tk::Vec2 pan;
    double factor = pinch;
    // With zoom_speed 1 and up_zooms_in, 100 points zoom by exp(0.5), about 1.65, on the
    // command-wheel but by exp(0.18), about 1.20, on the plain wheel.
    if (nav.wheel_pans) {
      pan = f.scroll;
      factor *= std::exp(rate * kCommandZoomRate * f.zoom_scroll);
    } else if (!nav.modified_wheel_zooms) {
      pan = f.modified_wheel;
      factor *= std::exp(rate * kWheelZoomRate * f.scroll.y);
    } else {
      factor *= std::exp(rate * kWheelZoomRate * f.scroll.y) * std::exp(rate * kCommandZoomRate * f.zoom_scroll);
    }
    // The pan comes first, so the zoom holds the world point that is under the pointer after it.
    if (pan.x != 0 || pan.y != 0) camera.pan = camera.pan + d(pan);
    camera.zoom_at(view, d(*pointer), factor);
  }

  // 3. Pan drags: started this frame, or still running.
  const tk::Id key = canvas.id.with("vask_canvas_pan");
  const bool running = ctx.temp<bool>(key).value_or(false);
  bool starts = false;
  // Buttons and Space matter only at the start; a running pan goes on when Space is let go.
  if (canvas.drag_started) {
    starts = in.button_down(tk::PointerButton::Middle) ||
             (options.secondary_drag_pans && in.button_down(tk::PointerButton::Secondary)) ||
             ((space_pan || options.primary_drag_pans) && in.button_down(tk::PointerButton::Primary));
  }

  Navigated out;
  // 5. The pointer's ownership when no pan runs.
  auto idle = [&] {
    out.owns_pointer = !over || space_pan ? over : options.primary_drag_pans;
  };
  if (starts || running) {
    // 4. Panning. Its first frame catches up with the movement made before the toolkit
    // saw a drag (the response's drag delta runs from the press origin).
    const bool first = !running;
    if (first) {
      if (pointer && canvas.dragged) camera.pan = camera.pan + d(canvas.drag_delta);
    } else if (canvas.dragged) {
      camera.pan = camera.pan + d(in.pointer_delta());
    }
    ctx.set_cursor(tk::CursorIcon::Grabbing);
    if (canvas.dragged && !canvas.drag_stopped) {
      ctx.insert_temp(key, true);
      out.owns_pointer = out.panning = true;
    } else {
      ctx.remove_temp(key);
      // A drag that starts and stops within one frame still claims the pointer for that frame.
      if (first) {
        out.owns_pointer = true;
      } else {
        idle();
      }
    }
  } else {
    if (over && (space_pan || options.primary_drag_pans)) ctx.set_cursor(tk::CursorIcon::Grab);
    ctx.remove_temp(key);
    idle();
  }
  // Compared by value, so input that leaves scale and pan as they were reports no change.
  out.changed = camera.scale != scale_before || !(camera.pan == pan_before);
  return out;
}

}  // namespace vask_canvas_ui
