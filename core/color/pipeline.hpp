// core/color/pipeline.hpp: the colour conversion of one engine.
//
//   Pipeline   the engine's Converter with the media's grey-component replacement, its
//              linearisation-only switch and its pure-colour rule. Built by
//              icc::pipeline_for, never changed after, shared read-only by every preparation.
//     source   the row converter for one artwork: the converter's own, or in
//              linearisation-only mode the built-in model without profiles; always wrapped
//              in the pure-colour rule
//     describe the converter's description, or "linearization only (<built-in description>)"
//
// Soft proofs use the converter's proof, or builtin_proof in linearisation-only mode.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/color/convert.hpp"

namespace corvel_core::color {

struct Pipeline {
  std::unique_ptr<Converter> converter;
  float gcr = 0.8f;  // clamped to 0..1
  bool linearization_only = false;
  bool pure_colors = false;

  // Throws what the converter's source throws, unchanged.
  RowConvertPtr source(std::optional<Bytes> profile, bool cmyk) const;
  std::string describe() const;
};

}  // namespace corvel_core::color
