// core/calibrate/measure.hpp: reading measurements back, and the CTI3 file for colprof.
//
//   Measurements            channel key (ASCII letters upper-cased) → (percent, value) pairs
//                           in file order; keys in byte order
//   read_linearization_csv  the operator's "channel,percent,value" sheet: lines split at ",",
//                           ";" or TAB, pieces trimmed, unfilled lines skipped, a bad first line
//                           taken for a header; "line N: expected channel,percent,value"
//   Cgats                   a CGATS file reduced to its column names and data rows
//   parse_cgats             tokens split at white space outside double quotes, "#" comments
//                           dropped; BEGIN_DATA_FORMAT … END_DATA_FORMAT give the fields,
//                           BEGIN_DATA … END_DATA the rows (a row ends at a line end or when it
//                           holds one cell per field); a token with a quoted part is a value,
//                           never a keyword
//   MeasurementRow          sample id, C M Y K in percent, L* a* b*
//   cgats_cmyk_lab          the rows of a measurement file with CMYK_* and LAB_* (or XYZ_*,
//                           converted relative to D50) columns, names matched ignoring case
//   ti3_text / write_ti3    the CTI3 file handed to colprof (LF line ends, four decimals)
//
// Measured values must be finite: inf and nan parse as numbers but are refused, since a
// curve or profile built from them is meaningless. The CTI3 writer quotes a sample id that
// would read as a keyword. The description between double quotes is
// sanitised (`"` as `'`, control characters as spaces) so that it cannot end the quoted value.
// Readers return nothing partial; writers assemble the whole text and write it with one write.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvel_core::calibrate {

using Measurements = std::map<std::string, std::vector<std::pair<double, double>>>;

Measurements read_linearization_csv(const std::filesystem::path& path);
// The same over text already read and checked; `path` only names the file in messages.
Measurements linearization_from_text(std::string_view text, const std::filesystem::path& path);

struct Cgats {
  std::vector<std::string> fields;
  std::vector<std::vector<std::string>> rows;
  bool operator==(const Cgats&) const = default;
};

Cgats parse_cgats(std::string_view text);

struct MeasurementRow {
  std::string id;
  std::array<double, 4> cmyk{};
  std::array<double, 3> lab{};
  bool operator==(const MeasurementRow&) const = default;
};

std::vector<MeasurementRow> cgats_cmyk_lab(const Cgats& cgats);

// `created` is the CREATED value (a UTC time stamp, YYYY-MM-DDTHH:MM:SSZ).
std::string ti3_text(const std::vector<MeasurementRow>& rows, std::string_view description,
                     std::string_view created);
// CREATED is the current time (jobs::now_utc).
void write_ti3(const std::vector<MeasurementRow>& rows, std::string_view description,
               const std::filesystem::path& path);

}  // namespace corvel_core::calibrate
