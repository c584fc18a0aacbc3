// core/pipeline/internal/cutter_pieces.hpp: what the RIP and the proof read of the engine's
// cutter: its capabilities and its filter settings.
#pragma once

#include <optional>

#include "core/cutter/caps.hpp"
#include "core/cutter/filter/settings.hpp"

namespace corvel_core::cutter::config {
struct CutterConfig;
}

namespace corvel_core::pipeline {

struct CutterPieces {
  const cutter::caps::CutterCaps* caps = nullptr;
  const cutter::filter::FilterSettings* filters = nullptr;
};

CutterPieces cutter_pieces(const cutter::config::CutterConfig& cutter);

}  // namespace corvel_core::pipeline
