// vask/base/number.hpp: numbers as text, and checked conversions from floating point.
//
// Every form gives the shortest digits that read back as the same value (of the type
// written: an f32 form reads back as the same 32-bit float).
//
//   fmt_f64 / fmt_f32      messages: fixed notation, never an exponent, "1" for a whole
//                          value; "NaN", "inf", "-inf".
//   toml_f64 / toml_f32    TOML documents: fixed notation with ".0" on whole values;
//                          "nan", "inf", "-inf".
//   json_f64 / json_f32    JSON: plain decimal for 1e-5 <= |x| < 1e16 (".0" on whole
//                          values), exponent form otherwise ("1e16", "1.5e-7"); non-finite
//                          values have no JSON form and give "null".
//   debug_f64 / debug_f32  debug form: like TOML, but exponent form below 1e-4 and from
//                          1e16 up; "NaN" for not-a-number.
//   quoted                 text in double quotes with backslash escapes for `"`, `\` and
//                          control characters.
//   decimal_overflows      for a decimal number text that std::from_chars found out of range:
//                          true when it lies above the double range, false when below (the
//                          decimal syntaxes read those as infinity and zero).
//   read_decimal           the whole text as std::from_chars reads a double, except that a
//                          number beyond the range is ±infinity or ±0 as the digits say; none
//                          for anything else that isn't one number (C's "nan(chars)" too).
//
// Casting a NaN or out-of-range double to an integer is undefined behaviour in C++, so every
// such conversion goes through saturating_cast (truncates, clamps, NaN gives 0) or
// checked_cast (nullopt unless the truncated value fits).
#pragma once

#include <cmath>
#include <concepts>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace vask_base {

std::string fmt_f64(double v);
std::string fmt_f32(float v);
std::string toml_f64(double v);
std::string toml_f32(float v);
std::string json_f64(double v);
std::string json_f32(float v);
std::string debug_f64(double v);
std::string debug_f32(float v);

std::string quoted(std::string_view text);
bool decimal_overflows(std::string_view text);
std::optional<double> read_decimal(std::string_view text);

// Truncates toward zero and clamps to I's range; NaN gives 0.
template <std::integral I>
I saturating_cast(double v) {
  if (std::isnan(v)) return 0;
  // Compare in floating point before converting: the bounds are exact powers of two
  // (or zero), so these tests are exact.
  constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
  constexpr double hi_excl = static_cast<double>(std::numeric_limits<I>::max() / 2 + 1) * 2.0;
  if (v <= lo) return std::numeric_limits<I>::min();
  if (v >= hi_excl) return std::numeric_limits<I>::max();
  return static_cast<I>(v);
}

// The value truncated toward zero, when it is finite and fits in I.
template <std::integral I>
std::optional<I> checked_cast(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  const double t = std::trunc(v);
  constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
  constexpr double hi_excl = static_cast<double>(std::numeric_limits<I>::max() / 2 + 1) * 2.0;
  if (t < lo || t >= hi_excl) return std::nullopt;
  return static_cast<I>(t);
}

// Rounds half away from zero, then checked_cast.
template <std::integral I>
std::optional<I> checked_round(double v) {
  return checked_cast<I>(std::round(v));
}

}  // namespace vask_base
