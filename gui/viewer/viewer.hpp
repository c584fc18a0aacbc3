// gui/viewer/viewer.hpp: the zoomable picture viewer of the Inspect and Proof tabs.
//
//   Viewer   one per view that shows a picture, kept by the App between frames: the camera
//            (points per picture pixel), the area and picture size of the last showing, and
//            the zoom relative to the fit, which carries the user's zoom across resizes
//   show     lays the viewer over the region's remaining space, fits the picture on its first
//            showing or when its size changes, keeps it within 16 points of the area and
//            applies the user's navigation; gives the area's response and the picture's
//            rectangle on screen
//   zoom_in, zoom_out, fit   the proof commands' steps of the relative zoom
#pragma once

#include "vask/canvas/camera.hpp"
#include "vask/canvas/nav.hpp"
#include "vask/toolkit/context.hpp"

namespace vask_toolkit {
class Ui;
}

namespace corvel_gui::viewer {

inline constexpr float kMargin = 16;
inline constexpr float kMinZoom = 0.25f, kMaxZoom = 16;

struct Shown {
  vask_toolkit::Response response;
  vask_toolkit::Rect image;  // the picture on screen, corners on 1/32 point
  bool panning = false;      // a pan drag runs this frame
};

// The scale that fits a w × h picture into the area with kMargin on every side, at least 0.01.
double fit_scale(const vask_toolkit::Rect& area, double w, double h);

struct Viewer {
  vask_canvas::Camera2d camera{1, {}, {}, 0.0001, 10000, false};
  vask_toolkit::Rect last_area;
  bool shown = false;
  float last_w = 0, last_h = 0;
  float zoom = 1;  // camera scale ÷ fit scale

  Shown show(vask_toolkit::Ui& ui, const vask_canvas::nav::Navigation& navigation, vask_toolkit::Sense sense,
             float width, float height);

  void zoom_in() { zoom = zoom * 1.25f < kMaxZoom ? zoom * 1.25f : kMaxZoom; }
  void zoom_out() { zoom = zoom / 1.25f > kMinZoom ? zoom / 1.25f : kMinZoom; }
  void fit() { zoom = 1; }
};

}  // namespace corvel_gui::viewer
