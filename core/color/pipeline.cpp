/*
 * Picks the row converter for an artwork and wraps it in the pure-colour rule; linearization_only
 * bypasses the engine's converter, which must be set in the other mode.
 */
#include "core/color/pipeline.hpp"

#include "core/color/builtin.hpp"

namespace corvel_core::color {

RowConvertPtr Pipeline::source(std::optional<Bytes> profile, bool cmyk) const {
  RowConvertPtr inner;
  if (linearization_only) {
    // Profiles play no part here: the curves alone shape the output.
    if (cmyk) inner = std::make_shared<Passthrough>();
    else inner = std::make_shared<BuiltinRgb>(nullptr, gcr);
  } else {
    inner = converter->source(profile, cmyk);
  }
  // Wrapped even when pure_colors is off; it then only forwards to inner.
  return std::make_shared<Wrapped>(std::move(inner), pure_colors, cmyk);
}

std::string Pipeline::describe() const {
  if (linearization_only) return "linearization only (" + describe_builtin(gcr) + ")";
  return converter->describe();
}

}  // namespace corvel_core::color
