// vask/ui/fields.hpp: number fields and the typed-number reader they share.
//
//   parse_number          the plain reader: white space ignored, U+2212 as "-", one comma as
//                         the point; absent unless the whole text is one finite number
//   Expressions           what the widgets ask of the typed-number language (vask/ui/expr.hpp
//                         has the one implementation) without depending on it
//   install_expressions   puts one into a context's temporary data; `expressions` reads it
//   bounded_number_field  one number kept inside a range: dragged sideways, or clicked and
//                         typed (read by parse_number); over f64, f32, u32 and i64
//
// Readers never report errors: an unreadable text gives nothing and the value is kept.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vask/toolkit/ui.hpp"

namespace vask_ui::fields {

std::optional<double> parse_number(std::string_view text);

class Expressions {
 public:
  virtual ~Expressions() = default;
  // One plain number, optionally followed by one unit: no operators, no exponent.
  virtual bool is_literal(std::string_view text) const = 0;
  virtual bool is_unit(std::string_view text) const = 0;
  // A strict beginning of a unit mark ("m" of "mm").
  virtual bool unit_is_prefix(std::string_view text) const = 0;
  // True keeps a text editor from submitting (a completion is offered instead).
  virtual bool complete(vask_toolkit::Ui& ui, const vask_toolkit::Response& editor,
                        std::string_view text) const = 0;
  // Up (positive) or down steps that a pointer gesture over the field stands for.
  virtual int64_t wheel_steps(vask_toolkit::Ui& ui, vask_toolkit::Id field, bool hovered) const;
  // The factor from millimetres to the field unit, and the unit's canonical mark.
  virtual std::pair<double, std::string_view> unit_scale(std::string_view unit) const = 0;
  virtual std::string length_number(std::string_view unit, uint8_t decimals, double mm) const = 0;
  // `factor` is the field's units per millimetre; the result is in millimetres.
  virtual std::optional<double> parse_length_mm(std::string_view text, double factor) const = 0;
  // The step a scrub (drag) moves `value` by.
  virtual double scrub_step(double first, double value) const;
};

void install_expressions(vask_toolkit::Context& ctx, std::shared_ptr<const Expressions> e);
std::shared_ptr<const Expressions> expressions(const vask_toolkit::Context& ctx);

struct NumberFieldOptions {
  std::optional<size_t> decimals;  // at most this many shown; absent: the control's own rule
  std::string prefix, suffix;
  double speed = 1;  // change per point of sideways drag
  std::optional<size_t> least_decimals;  // at least this many shown (fields shown side by side)
};

// How a field reads typed text in place of a plain number (an expression with units, say),
// against the value it holds; `help` says what may be typed when the text can't be read.
struct TypedReader {
  std::function<std::optional<double>(std::string_view typed, double current)> read;
  std::string help;
};

template <typename T>
struct Range {
  T start, end;
};

vask_toolkit::Response bounded_number_field(vask_toolkit::Ui& ui, double& value, Range<double> range,
                                            const NumberFieldOptions& options);
vask_toolkit::Response bounded_number_field(vask_toolkit::Ui& ui, float& value, Range<float> range,
                                            const NumberFieldOptions& options);
vask_toolkit::Response bounded_number_field(vask_toolkit::Ui& ui, uint32_t& value, Range<uint32_t> range,
                                            const NumberFieldOptions& options);
vask_toolkit::Response bounded_number_field(vask_toolkit::Ui& ui, int64_t& value, Range<int64_t> range,
                                            const NumberFieldOptions& options);
// The same, with typed text read by `reader`.
vask_toolkit::Response bounded_number_field(vask_toolkit::Ui& ui, double& value, Range<double> range,
                                            const NumberFieldOptions& options, const TypedReader& reader);
vask_toolkit::Response bounded_number_field(vask_toolkit::Ui& ui, float& value, Range<float> range,
                                            const NumberFieldOptions& options, const TypedReader& reader);
vask_toolkit::Response bounded_number_field(vask_toolkit::Ui& ui, uint32_t& value, Range<uint32_t> range,
                                            const NumberFieldOptions& options, const TypedReader& reader);

// The field's conversions from the control's 64-bit value: nearest f32; whole numbers
// truncated toward zero and saturated at the type's limits, NaN giving 0.
float to_f32(double v);
uint32_t to_u32(double v);
int64_t to_i64(double v);

}  // namespace vask_ui::fields
