// vask/ui/slider_row.hpp: a form row that edits one number four ways.
//
//   SliderRow     the row's description (borrowed texts): ranges, step, decimals, display
//                 scale and unit, what typed text is read as, a default, end texts, mixed
//   slider_row    label (dragged sideways to scrub), slider, typed field and reset button on
//                 one line, or label and field over the slider when the form is narrow; the
//                 field never narrows during a run ("vask_slider_row_field_width" + label)
//   field_width   the one reader of remembered widths (the form label column's too)
//   value_field   the typed field: the typed-number language, Shift/Alt key steps, relative
//                 entries from the value at focus, a mixed proxy and a note under the field for
//                 text it could not read (4 s)
//   display_text, round_places   what the field shows and tells the accessibility tree
//
// Names: "dialog:row:", "dialog:label:", "dialog:widget:", "dialog:", "dialog:reset:" + label.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "vask/toolkit/ui.hpp"

namespace vask_ui::slider_row {

struct UnitText {
  std::string_view text;
};
struct Length {
  bool inches = false;
};
using UnitKind = std::variant<UnitText, Length>;

struct Range {
  double start = 0, end = 1;
};

struct SliderRow {
  std::optional<double> scrub_rate;
  std::optional<double> default_value;
  Range slider_range, value_range;
  std::string_view label, help, unit;
  std::span<const std::string_view> suffixes;
  double step = 1;
  size_t decimals = 0;
  double scale = 1;
  UnitKind unit_kind = UnitText{};
  std::optional<std::pair<std::string_view, std::string_view>> ends;
  bool mixed = false;
};

// A note for a typed text the field could not read.
struct Unread {
  std::string text;
  double time = 0;
};

inline constexpr double kNoteSeconds = 4;

vask_toolkit::Response slider_row(vask_toolkit::Ui& ui, double& value, const SliderRow& row);

float field_width(const vask_toolkit::Context& ctx, vask_toolkit::Id id);
vask_toolkit::Id field_width_key(const vask_toolkit::Ui& ui, std::string_view label);

vask_toolkit::Response row_label(vask_toolkit::Ui& ui, std::string_view label, std::string_view help);
bool label_scrub(vask_toolkit::Ui& ui, const vask_toolkit::Response& label, double& value, const SliderRow& row);
vask_toolkit::Response value_field(vask_toolkit::Ui& ui, double& value, const SliderRow& row, float fw);
vask_toolkit::Response reset_button(vask_toolkit::Ui& ui, double& value, const SliderRow& row);
vask_toolkit::Response row_slider(vask_toolkit::Ui& ui, double& value, const SliderRow& row);
void publish_field(const SliderRow& row, const vask_toolkit::Response& field);
std::optional<Unread> unread_note(const vask_toolkit::Context& ctx, const vask_toolkit::Response& field);

// value × scale with exactly `decimals` decimals and the unit; "Mixed" when mixed.
std::string display_text(const SliderRow& row, double value);
std::string number_text(double shown, size_t decimals, std::string_view unit);
// round(x × 10^k) / 10^k, halves away from zero, k = min(decimals, 12).
double round_places(double x, size_t decimals);
// What the field reads from a committed text (none: unreadable); `start` is the value the
// field held when it took the keyboard.
std::optional<double> parse_typed(const SliderRow& row, std::string_view text, double start);

}  // namespace vask_ui::slider_row
