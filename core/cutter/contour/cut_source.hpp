// core/cutter/contour/cut_source.hpp: where a job item's cut lines come from.
//
//   CutSource   traced (the outline traced from the printed pixels), contour (the artwork's
//               own CutContour lines), both; stored as "traced", "contour", "both".
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "vask/base/record.hpp"

namespace corvel_core::cutter::contour {

enum class CutSource : uint8_t { Traced, Contour, Both };

}  // namespace corvel_core::cutter::contour

template <>
struct vask_base::Enum<corvel_core::cutter::contour::CutSource> {
  using S = corvel_core::cutter::contour::CutSource;
  static constexpr std::string_view name = "CutSource";
  static constexpr std::array<std::pair<S, std::string_view>, 3> values{
      {{S::Traced, "traced"}, {S::Contour, "contour"}, {S::Both, "both"}}};
};
