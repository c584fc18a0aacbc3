// core/pipeline/internal/cutter_pieces.hpp: what the RIP and the proof read of the engine's
// cutter: its capabilities and the two page settings of its filters.
#pragma once

#include <optional>

#include "core/cutter/caps.hpp"

namespace corvel_core::cutter::config {
struct CutterConfig;
}

namespace corvel_core::pipeline {

struct CutterPieces {
  const cutter::caps::CutterCaps* caps = nullptr;
  std::optional<double> tile_mm;
  double page_gap_mm = 0;
};

CutterPieces cutter_pieces(const cutter::config::CutterConfig& cutter);

}  // namespace corvel_core::pipeline
