// vask/canvas/ui/navigate.hpp: the canvas camera driven by the toolkit's input.
//
//   Frame      this frame's navigation input: plain scroll, pinch, command-wheel deltas, the
//              scroll behind the toolkit's command-wheel zoom, Space held
//   Navigated  what navigate did: the canvas must leave the primary button alone, a pan drag
//              runs, the camera changed
//   read_frame reads a Frame for a canvas rectangle
//   navigate   once per frame per canvas, with the canvas widget's response: wheel and pinch
//              over the canvas pan or zoom about the pointer; middle drags (and the drags the
//              options name) pan; cursors show open hand and grabbing
//
// A pan drag in progress is remembered in the toolkit's temporary data under the canvas id
// with "vask_canvas_pan".
#pragma once

#include "vask/canvas/camera.hpp"
#include "vask/canvas/nav.hpp"
#include "vask/toolkit/ui.hpp"

namespace vask_canvas_ui {

struct Frame {
  vask_toolkit::Vec2 scroll;          // plain wheel in points; +x, +y move content right, down
  float pinch = 1;                    // pinch factors of the frame, or the touch gesture's zoom
  vask_toolkit::Vec2 modified_wheel;  // command-wheel deltas in points
  float zoom_scroll = 0;              // points of command-wheel scroll behind the toolkit's zoom
  bool space_down = false;
};

struct Navigated {
  bool owns_pointer = false;  // the canvas must not use the primary button this frame
  bool panning = false;       // a pan drag is in progress
  bool changed = false;       // scale or pan moved
};

Frame read_frame(const vask_toolkit::Ui& ui, const vask_toolkit::Rect& canvas);

Navigated navigate(vask_toolkit::Ui& ui, const vask_toolkit::Response& canvas, vask_canvas::Camera2d& camera,
                   const vask_canvas::nav::NavOptions& options);

// The canvas rectangle as the camera's view.
vask_canvas::Rect2d view_of(const vask_toolkit::Rect& r);

// Whether `p` lies in `r`, its edges included (the toolkit's Rect::contains leaves out the far ones).
bool inside_with_edges(const vask_toolkit::Rect& r, vask_toolkit::Vec2 p);

}  // namespace vask_canvas_ui
