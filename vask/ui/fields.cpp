/*
 * Turns a number of one of four types into a field that is dragged or typed into and kept inside a
 * range. The public overloads pass their value and a conversion to one template, which edits a
 * double copy, gives the control the conversion so that it works with what the type can hold, and
 * writes back only on a reported change. An optional reader takes the place of the plain parsing
 * of typed text. Separately, the context's temporary data holds one shared expression language,
 * stored and looked up under a single key.
 */
#include "vask/ui/fields.hpp"

#include <cmath>
#include <limits>

#include "vask/base/number.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/toolkit/drag_value.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/ui/layout.hpp"
#include "vask/ui/notes.hpp"
#include "vask/ui/value_focus.hpp"

namespace vask_ui::fields {

using vask_toolkit::Context;
using vask_toolkit::Id;
using vask_toolkit::Response;
using vask_toolkit::Ui;

namespace {

Id expressions_key() { return Id::from("vask_kit_expressions"); }

template <typename T, typename Convert>
Response field(Ui& ui, T& value, Range<T> range, const NumberFieldOptions& options, Convert convert,
               const TypedReader* reader = nullptr) {
  double v = static_cast<double>(value);
  vask_toolkit::DragValue control(v);
  // A range given high to low bounds the field too; the control clamps only an ordered one.
  double lo = static_cast<double>(range.start), hi = static_cast<double>(range.end);
  if (lo > hi) std::swap(lo, hi);
  // The control gets `convert` as well, so its number and its changed flag follow what T keeps:
  // 12.3 typed into a uint32_t field holding 12 counts as no change.
  control.range(lo, hi)
      .speed(options.speed)
      .prefix(options.prefix)
      .suffix(options.suffix)
      .a11y_label(layout::label(ui))
      .stored_as([&convert](double x) { return static_cast<double>(convert(x)); });
  if (options.decimals) control.max_decimals(*options.decimals);
  if (options.least_decimals) control.min_decimals(*options.least_decimals);
  Response r;
  // A reader whose `read` is empty is treated like none: its help is dropped too.
  if (reader && reader->read) {
    control.typed_help(reader->help);
    // `current` is the value from before this frame's edit, copied along with the function, so the
    // closure depends on neither `v` nor `reader`.
    auto read = [read = reader->read, current = v](std::string_view typed) { return read(typed, current); };
    r = value_focus::add_number(ui, std::move(control), ui.style().numbers(), std::move(read));
  } else {
    r = value_focus::add_plain_number(ui, std::move(control));
  }
  Context& ctx = ui.ctx();
  // Keys typed into a focused field are not the preferences search's in this pass.
  if (vask_toolkit::window_focused(ctx) && ctx.has_focus(r.id)) settings_search::note_key_sink(ctx);
  layout::paint_sunken_bevel(ui, r);
  layout::publish_geometry(ui, r);
  // Without this test an untouched int64_t would lose digits on its way through the double: beyond
  // 2^53 not every whole number survives the trip.
  if (r.changed) value = convert(v);
  return r;
}

}  // namespace

void install_expressions(Context& ctx, std::shared_ptr<const Expressions> e) {
  ctx.insert_temp(expressions_key(), std::move(e));
}

std::shared_ptr<const Expressions> expressions(const Context& ctx) {
  // Null when nothing was installed, so a caller has to check. The type asked for is the one
  // install_expressions stores.
  return ctx.temp<std::shared_ptr<const Expressions>>(expressions_key()).value_or(nullptr);
}

float to_f32(double v) {
  constexpr double kMax = std::numeric_limits<float>::max();
  // Beyond the largest float, IEEE rounding gives it up to half an ulp above, else infinity.
  constexpr double kHalfUlpAbove = kMax + 0x1p103;
  // Casting a double beyond the float range is undefined in C++, so those values are settled by
  // hand. NaN compares false here and goes through the cast as NaN.
  if (std::fabs(v) > kMax) {
    const float big = std::fabs(v) < kHalfUlpAbove ? std::numeric_limits<float>::max()
                                                   : std::numeric_limits<float>::infinity();
    return v < 0 ? -big : big;
  }
  return static_cast<float>(v);
}

uint32_t to_u32(double v) { return vask_base::saturating_cast<uint32_t>(v); }
int64_t to_i64(double v) { return vask_base::saturating_cast<int64_t>(v); }

Response bounded_number_field(Ui& ui, double& value, Range<double> range, const NumberFieldOptions& options) {
  return field(ui, value, range, options, [](double v) { return v; });
}
Response bounded_number_field(Ui& ui, float& value, Range<float> range, const NumberFieldOptions& options) {
  return field(ui, value, range, options, to_f32);
}
Response bounded_number_field(Ui& ui, uint32_t& value, Range<uint32_t> range, const NumberFieldOptions& options) {
  return field(ui, value, range, options, to_u32);
}
Response bounded_number_field(Ui& ui, int64_t& value, Range<int64_t> range, const NumberFieldOptions& options) {
  return field(ui, value, range, options, to_i64);
}
Response bounded_number_field(Ui& ui, double& value, Range<double> range, const NumberFieldOptions& options,
                              const TypedReader& reader) {
  return field(ui, value, range, options, [](double v) { return v; }, &reader);
}
Response bounded_number_field(Ui& ui, float& value, Range<float> range, const NumberFieldOptions& options,
                              const TypedReader& reader) {
  return field(ui, value, range, options, to_f32, &reader);
}
Response bounded_number_field(Ui& ui, uint32_t& value, Range<uint32_t> range, const NumberFieldOptions& options,
                              const TypedReader& reader) {
  return field(ui, value, range, options, to_u32, &reader);
}

}  // namespace vask_ui::fields
