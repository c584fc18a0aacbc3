// core/config/numbers.hpp: the numbers of a description file against their sensible ranges.
//
//   NumberRange    a key path and the range its numbers must lie in
//   check_numbers  the first number of a parsed file out of its range: "KEY = VALUE: use LO to
//                  HI" ("use more than LO and at most HI" when LO itself is refused; "use LO or
//                  more", "use more than LO", "use at most HI" where a bound is infinite), the key
//                  with its indices (ink_limits.cmyk_percent[0], channels[2].price_per_ml) and
//                  the value as the file writes it ("1e308"; a table merged from several files
//                  shows the value's shortest digits)
//
// Key paths: table keys joined by "."; "name[]" is every element of an array (of numbers, or of
// tables with the rest of the path), "*" every entry of a table. Keys that aren't there, values
// that aren't numbers (the record reader refuses those) and NaN and the infinities (the
// finiteness checks name those) are passed over.
#pragma once

#include <span>
#include <string_view>

#include "vask/base/node.hpp"

namespace corvel_core::config {

// An infinite `lo` or `hi` leaves that side open.
struct NumberRange {
  std::string_view key;
  double lo;
  double hi;
  bool above_lo = false;  // lo itself is refused
};

// `text`: the source the table was parsed from, empty when there is none (a merged table).
void check_numbers(const vask_base::Node& table, std::span<const NumberRange> ranges, std::string_view text = {});

}  // namespace corvel_core::config
