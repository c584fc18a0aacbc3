/*
 * Turns a chart's patches into two texts for measuring: a CSV sheet with an empty value column,
 * and a CTI1 file of ink percentages. The text functions keep patch order and depend only on their
 * arguments; the write functions add the file and, for CTI1, the current time.
 */
#include "core/charts/templates.hpp"

#include <fmt/format.h>

#include "core/calibrate/measure.hpp"
#include "core/calibrate/text.hpp"
#include "core/jobs/names.hpp"
#include "vask/base/number.hpp"

namespace corvel_core::charts {

namespace {

// The first UTF-8 character of a text (a stray byte alone), or nothing for empty text.
std::string_view first_character(std::string_view t) {
  // The lead byte gives the length, for example 0xC3 means two bytes. A sequence that is cut short
  // or lacks its continuation bytes falls back to the first byte alone.
  if (t.empty()) return t;
  const auto c = static_cast<unsigned char>(t[0]);
  size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  if (n > t.size()) n = 1;
  for (size_t i = 1; i < n; ++i)
    if ((static_cast<unsigned char>(t[i]) & 0xC0) != 0x80) return t.substr(0, 1);
  return t.substr(0, n);
}

}  // namespace

std::string linearization_template_text(const Chart& chart) {
  std::string out = "channel,percent,value\n";
  constexpr std::string_view kInks[4] = {"C", "M", "Y", "K"};
  for (const Patch& p : chart.patches) {
    if (p.target) {
      out += fmt::format("{},{},\n", p.target->first, vask_base::fmt_f32(p.target->second));
      continue;
    }
    bool written = false;
    // Stops at the first ink above 0, so a patch mixing M 40 and Y 60 gets the single row "M,40,".
    for (size_t i = 0; i < 4 && !written; ++i)
      if (p.cmyk_percent[i] > 0) {
        out += fmt::format("{},{},\n", kInks[i], vask_base::fmt_f32(p.cmyk_percent[i]));
        written = true;
      }
    if (!written) out += fmt::format("{},0,\n", first_character(p.id));
  }
  return out;
}

void write_linearization_template(const Chart& chart, const std::filesystem::path& path) {
  calibrate::write_text(path, linearization_template_text(chart));
}

std::string cgats_text(const Chart& chart, std::string_view created) {
  std::string out = "CTI1\n\n";
  out += fmt::format("DESCRIPTOR \"corvel {}\"\n", chart.name);
  out += "ORIGINATOR \"corvel\"\n";
  out += fmt::format("CREATED \"{}\"\n", created);
  out += "COLOR_REP \"CMYK\"\n\n";
  out += "NUMBER_OF_FIELDS 5\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K\nEND_DATA_FORMAT\n\n";
  // The count and the rows below come from the same list, so they agree even for a chart without
  // patches.
  out += fmt::format("NUMBER_OF_SETS {}\nBEGIN_DATA\n", chart.patches.size());
  for (const Patch& p : chart.patches)
    out += fmt::format("{} {:.2f} {:.2f} {:.2f} {:.2f}\n", p.id, p.cmyk_percent[0], p.cmyk_percent[1],
                       p.cmyk_percent[2], p.cmyk_percent[3]);
  out += "END_DATA\n";
  return out;
}

void write_cgats(const Chart& chart, const std::filesystem::path& path) {
  calibrate::write_text(path, cgats_text(chart, jobs::now_utc()));
}

}  // namespace corvel_core::charts
