// core/config/numbers.hpp: the numbers of a description file that its consumers clamp.
//
//   Clamp        a key path and the range its consumer holds its numbers to
//   note_clamps  warns (vask/base/warnings.hpp) about each number of a table outside its range:
//                "media dtf-x.toml line 12: `white.density` = 1.5 is clamped to 1", the key with
//                its indices (ink_limits.cmyk_percent[0]) and the file and line it was written
//                in, for a table merged from several files too
//
// The files load as written: these are what the user is told, not refusals.
//
// Key paths: table keys joined by "."; "name[]" is every element of an array (of numbers, or of
// tables with the rest of the path), "*" every entry of a table. Keys that aren't there, values
// that aren't numbers and NaN are passed over.
#pragma once

#include <span>
#include <string_view>

#include "vask/base/node.hpp"
#include "vask/base/record.hpp"

namespace corvel_core::config {

// An infinite `lo` or `hi` leaves that side open.
struct Clamp {
  std::string_view key;
  double lo;
  double hi;
};

// `files`: the files the table's positions are tagged with (vask_base::tag_file).
void note_clamps(const vask_base::Node& table, std::span<const Clamp> clamps,
                 std::span<const vask_base::SourceFile> files);

}  // namespace corvel_core::config
