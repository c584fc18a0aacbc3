// core/cutter/dialect/sniff/sniff.hpp: which plotter language a cut file is written in.
//
//   sniff   dmpl for a leading ";:"; otherwise an HP-GL command ("IN", "PU", "PD", "PA", "SP"
//           followed by the end, a digit, LF, CR, space, "+", "-" or ";") makes it HP-GL, or
//           CAMM-GL with a ";!" or a leading "!"; ETX without any "LB" makes it GP-GL; none
//           when nothing fits. Looks at the first 4096 bytes only; letters compared in
//           capitals.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/cutter/dialect/kind.hpp"

namespace corvel_core::cutter::dialect {

std::optional<DialectKind> sniff(std::span<const uint8_t> bytes);

}  // namespace corvel_core::cutter::dialect
