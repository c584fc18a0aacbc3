// core/pipeline/result.hpp: what the RIP of one sheet returns, kept in the job's sidecar.
//
//   RipResult   the PRN summary, the sheet in pixels and millimetres, the ink and film
//               estimate, the time taken, the colour conversion's description, the warnings.
//               JSON: the nine keys in declaration order, every one required and always
//               written; unknown keys skipped; also read from an array of the nine values.
//   sheet_mm    pixels to millimetres at a resolution (pixels ÷ dpi × 25.4)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/estimate/estimate.hpp"
#include "core/prn/header.hpp"
#include "vask/base/record.hpp"

namespace corvel_core::pipeline {

struct RipResult {
  prn::PrnSummary prn;
  uint32_t width_px = 0;
  uint32_t lines = 0;
  double width_mm = 0;   // width_px ÷ xdpi × 25.4, the left offset included
  double length_mm = 0;  // lines ÷ ydpi × 25.4
  estimate::InkEstimate ink;
  double seconds = 0;
  std::string color;
  std::vector<std::string> warnings;

  bool operator==(const RipResult&) const = default;
};

inline double sheet_mm(uint32_t pixels, uint32_t dpi) { return static_cast<double>(pixels) / dpi * 25.4; }

}  // namespace corvel_core::pipeline

template <>
struct vask_base::Record<corvel_core::pipeline::RipResult> {
  using T = corvel_core::pipeline::RipResult;
  static constexpr std::string_view name = "RipResult";
  static void fields(auto& f) {
    f.req("prn", &T::prn);
    f.req("width_px", &T::width_px);
    f.req("lines", &T::lines);
    f.req("width_mm", &T::width_mm);
    f.req("length_mm", &T::length_mm);
    f.req("ink", &T::ink);
    f.req("seconds", &T::seconds);
    f.req("color", &T::color);
    f.req("warnings", &T::warnings);
    f.accept_array();
  }
};
