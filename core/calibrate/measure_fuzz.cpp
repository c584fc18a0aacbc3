// CGATS measurement files from arbitrary text: parsing fails with an Error or gives fields
// and rows; rows that read as measurements write a CTI3 file that reads back to as many rows
// with the same (white-space free) sample ids.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/calibrate/measure.hpp"
#include "core/calibrate/text.hpp"
#include "vask/base/error.hpp"

using namespace corvel_core::calibrate;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<MeasurementRow> rows;
  try {
    rows = cgats_cmyk_lab(parse_cgats(text));
  } catch (const vask_base::Error&) {
    return 0;
  }
  const std::string ti3 = ti3_text(rows, text.substr(0, 40), "2026-01-01T00:00:00Z");
  const std::vector<MeasurementRow> back = cgats_cmyk_lab(parse_cgats(ti3));
  if (back.size() != rows.size()) std::abort();
  for (size_t i = 0; i < rows.size(); ++i) {
    std::string id;
    for (size_t j = 0; j < rows[i].id.size();) {
      if (size_t n = is_white_space(std::string_view(rows[i].id).substr(j))) {
        id += '_';
        j += n;
      } else {
        id += rows[i].id[j++];
      }
    }
    if (back[i].id != id) std::abort();
  }
  return 0;
}
