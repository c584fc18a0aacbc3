// vask/ui/slider.hpp: the kit's horizontal slider.
//
//   Slider   options: a step (also of the arrow keys), the value box's formatter, the value
//            box on or off, integer, logarithmic, the tab's accent, an empty ring at exactly
//            0, clamping of edits only, and a track width of the caller's
//   slider   draws the toolkit slider in a dense form scope with the kit's own rail, fill and
//            handle; the arrow keys step by `step` (Shift: ten steps) before the toolkit sees
//            them; the value box reads plain numbers only; publishes "dialog:slider:" and
//            "dialog:slider_track:" + the form label. The 32-bit variant works in 64 bits
//            and stores back rounded to single precision.
//   read_plain   the value box's reading of typed text
//
// State: under the scope's next automatic id, "vask_slider_id" (the toolkit slider's id of the
// last frame) and "vask_slider_edited" (kept while the box has the keyboard).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vask/toolkit/ui.hpp"

namespace vask_ui::slider {

struct Slider {
  std::optional<double> step;
  std::string (*format)(double) = two_decimals;
  bool show_value = false;
  bool integer = false;
  bool logarithmic = false;
  bool tab_accent = false;
  bool zero_means_off = false;
  bool clamp_only_edits = false;
  // The track's width when the caller sets it; else what the value box leaves of the row.
  std::optional<float> track;

  static std::string two_decimals(double v);
};

// White space dropped, U+2212 read as "-", then a plain decimal number (inf and nan too);
// no units, arithmetic or decimal comma.
std::optional<double> read_plain(std::string_view text);

vask_toolkit::Response slider(vask_toolkit::Ui& ui, double& value, double start, double end, Slider options);
vask_toolkit::Response slider(vask_toolkit::Ui& ui, float& value, float start, float end, Slider options);

vask_toolkit::Id id_key(vask_toolkit::Id scope_next);
vask_toolkit::Id edited_key(vask_toolkit::Id scope_next);

}  // namespace vask_ui::slider
