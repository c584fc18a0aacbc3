// core/curves/curves.hpp: linearisation curves, the JSON file the calibration writes.
//
//   Point       [input, output], both fractions of full ink (0..1)
//   Table       a curve sampled at 256 points: entry i is the output at input i / 255
//   CurvesFile  a note and one curve per channel name (exact names, kept in byte order)
//     load      read, parse and check: "reading curves P", "parsing curves P", and for a bad
//               curve "curve K: <reason>" (the first bad channel in name order)
//     save      pretty JSON, keys "note" then "channels", no final newline, written through
//               a temporary file and a rename so a reader never sees half a file; the
//               folder must be there (the save makes none)
//   curve_lut   the monotone cubic (Fritsch–Carlson) table of a curve's points
//   upper_ascii a name with its ASCII letters upper-cased: how calibration keys a channel
//   curve_for   the curve a channel of that name takes: its exact name's, else upper_ascii's
//   untaken     the curves no channel of the given names takes, in key order
//
// The file: {"note": "...", "channels": {"C": [[0.0, 0.0], [1.0, 1.0]], ...}}; "note" may be
// left out, other members are ignored, a member given twice is refused.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvel_core::curves {

using Point = std::array<double, 2>;
using Table = std::array<float, 256>;

// The name with the letters a to z upper-cased, every other byte as it is: the key the
// calibration files a channel's measurements and curve under ("Orange" as "ORANGE").
std::string upper_ascii(std::string_view name);

struct CurvesFile {
  std::string note;
  std::map<std::string, std::vector<Point>> channels;

  static CurvesFile load(const std::filesystem::path& path);
  void save(const std::filesystem::path& path) const;

  bool operator==(const CurvesFile&) const = default;
};

// The curve a channel named `name` takes, or null: the one under its exact name, else the
// one calibration filed under upper_ascii of it (a sheet's "Orange" rows as "ORANGE").
const std::vector<Point>* curve_for(const CurvesFile& curves, const std::string& name);

// The keys of the curves that no channel named in `channels` takes: written, never applied.
std::vector<std::string> untaken(const CurvesFile& curves, std::span<const std::string> channels);

// The identity table for fewer than two points. Never fails: points that are not in order
// or not numbers still give a table of values within 0..1.
Table curve_lut(std::span<const Point> points);

}  // namespace corvel_core::curves
