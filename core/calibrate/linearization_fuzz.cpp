// Linearisation sheets from arbitrary text: reading fails with an Error or gives finite
// pairs under upper-case keys; building curves of either kind from them fails with an Error
// or gives, per channel, 21 points of non-decreasing ink fractions within 0..1.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/calibrate/linearize.hpp"
#include "core/calibrate/measure.hpp"
#include "vask/base/error.hpp"

using namespace corvel_core::calibrate;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Measurements m;
  try {
    m = linearization_from_text(text, "fuzz.csv");
  } catch (const vask_base::Error&) {
    return 0;
  }
  for (const auto& [key, pairs] : m) {
    for (char c : key)
      if (c >= 'a' && c <= 'z') std::abort();
    for (const auto& [percent, value] : pairs)
      if (!std::isfinite(percent) || !std::isfinite(value)) std::abort();
  }
  for (const MeasureKind kind : {MeasureKind::Density, MeasureKind::LabL}) {
    try {
      const auto curves = build_linearization(m, kind);
      if (curves.channels.size() != m.size()) std::abort();
      for (const auto& [name, points] : curves.channels) {
        if (points.size() != 21) std::abort();
        for (size_t i = 0; i < points.size(); ++i) {
          if (!(points[i][1] >= 0 && points[i][1] <= 1)) std::abort();
          if (i > 0 && points[i][1] < points[i - 1][1]) std::abort();
        }
      }
    } catch (const vask_base::Error&) {
    }
  }
  return 0;
}
