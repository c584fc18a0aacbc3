// core/charts/kinds.hpp: which charts make sense for a printer.
//
//   is_hue_ink   red, orange, green, blue, violet and the fluorescent pink, orange and green
//   kinds_for    every chart name in order; "hue-sectors" only when an extra channel (none
//                of C, M, Y, K, W) carries a hue ink
#pragma once

#include <string_view>
#include <vector>

#include "core/config/printer.hpp"

namespace corvel_core::charts {

bool is_hue_ink(const config::InkKind& ink);
std::vector<std::string_view> kinds_for(const config::PrinterConfig& printer);

}  // namespace corvel_core::charts
