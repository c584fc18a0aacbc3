// vask/canvas/nav.hpp: the user's canvas navigation settings.
//
//   Navigation   zoom speed, what the plain wheel does, which way it zooms; from_values reads
//                them from the preference values ("navigation.wheel", "navigation.zoom_direction",
//                "navigation.zoom_speed")
//   NavOptions   what a canvas passes to navigate: the settings and which drags pan
#pragma once

#include "vask/product/prefs.hpp"

namespace vask_canvas::nav {

struct Navigation {
  double zoom_speed = 1;             // multiplier of every wheel and trackpad zoom rate, 0.25..4
  bool wheel_pans = true;            // the plain wheel (two-finger scroll) pans; else it zooms
  bool up_zooms_in = true;           // scrolling up zooms in; else out
  bool modified_wheel_zooms = false; // wheel-zoom mode: the command-wheel zooms too, not pans

  // The settings in `values`; what is absent or not understood comes from `defaults`, and
  // modified_wheel_zooms always does.
  static Navigation from_values(const vask_product::prefs::Values& values, const Navigation& defaults);
  friend bool operator==(const Navigation&, const Navigation&) = default;
};

struct NavOptions {
  Navigation navigation;
  bool primary_drag_pans = false;    // a drag with the primary button pans
  bool secondary_drag_pans = false;  // a drag with the secondary button pans
  bool wheel_and_pinch = true;       // wheel, trackpad and pinch move the camera

  // The Layout sheet's canvas; the PRN viewer's and the Cut canvas's.
  static NavOptions layout(const Navigation& n) { return {n, false, false, true}; }
  static NavOptions viewer(const Navigation& n) { return {n, true, false, true}; }
};

}  // namespace vask_canvas::nav
