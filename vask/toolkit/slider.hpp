// vask/toolkit/slider.hpp: a number picked on a horizontal track.
//
//   Slider   one value over an inclusive range start..end (either order): a press or drag on
//            the track sets the value from the pointer, the arrow keys step it while the track
//            has the keyboard, and an optional value box (a DragValue) after the track types
//            it (text it can't read is dropped, the value kept). Steps round to start + k × step; a logarithmic track maps positions to
//            magnitudes (down to a smallest positive value); smart aim picks the shortest
//            decimal within a pixel of the pointer; integer mode keeps whole numbers.
//            Clamping: always (the value is forced into the range every frame) or edits only
//            (only values the slider produces). It paints no rail and no handle: callers
//            paint their own from the track and the handle position it reports.
// The track and the box are placed one after the other: give it a left-to-right Ui. The
// track's id is the Ui's next automatic id when show is called.
#pragma once

#include <optional>

#include "vask/toolkit/drag_value.hpp"

namespace vask_toolkit {

enum class SliderClamping : uint8_t { Always, Edits };

class Slider {
 public:
  struct Shown {
    Response response;  // the track's, united with the value box's
    Rect track;
    float handle_x = 0;  // the handle centre's position on the track
  };

  Slider(double& value, double start, double end) : value_(&value), start_(start), end_(end) {}

  Slider& step(double s) { step_ = s; return *this; }  // 0 or not finite: none; rounding ignores the sign
  Slider& show_value(bool on) { show_value_ = on; return *this; }
  Slider& logarithmic(bool on) { log_ = on; return *this; }
  Slider& smallest_positive(double v) { smallest_ = v; return *this; }
  Slider& largest_finite(double v) { largest_ = v; return *this; }
  Slider& clamping(SliderClamping c) { clamping_ = c; return *this; }
  Slider& smart_aim(bool on) { smart_aim_ = on; return *this; }
  Slider& integer(bool on) { integer_ = on; return *this; }
  Slider& custom_formatter(NumberFormatter f) { fmt_ = std::move(f); return *this; }
  Slider& custom_parser(NumberParser p) { parse_ = std::move(p); return *this; }
  Slider& a11y_label(std::string label) { label_ = std::move(label); return *this; }
  // The track's width (absent: the style's slider width).
  Slider& width(float w) { width_ = w; return *this; }

  Shown show(Ui& ui);

  // The track position 0..1 of a value, and the value at a position, as the track maps them.
  double ratio_of(double v) const;
  double value_at(double t) const;

 private:
  double round_step(double v) const;
  double clamp(double v) const;

  double* value_;
  double start_, end_;
  double step_ = 0;
  bool show_value_ = true, log_ = false, smart_aim_ = true, integer_ = false;
  double smallest_ = 1e-6, largest_ = std::numeric_limits<double>::infinity();
  SliderClamping clamping_ = SliderClamping::Always;
  NumberFormatter fmt_;
  NumberParser parse_;
  std::string label_;
  std::optional<float> width_;
};

}  // namespace vask_toolkit
