/*
 * Lends out pointers into the caller's cutter config, which must outlive their use.
 */
#include "core/pipeline/internal/cutter_pieces.hpp"

#include "core/cutter/config/config.hpp"

namespace corvel_core::pipeline {

CutterPieces cutter_pieces(const cutter::config::CutterConfig& cutter) { return {&cutter.caps, &cutter.filters}; }

}  // namespace corvel_core::pipeline
