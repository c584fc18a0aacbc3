#include "core/pipeline/internal/cutter_pieces.hpp"

#include "vask/base/error.hpp"

namespace corvel_core::pipeline {

// No cutter description can be built in this tree yet, so no engine ever holds one.
CutterPieces cutter_pieces(const cutter::config::CutterConfig&) {
  throw vask_base::Error("cutter descriptions are not available in this build");
}

}  // namespace corvel_core::pipeline
