/*
 * Turns measured ramps into correction curves, one channel at a time. A channel's pairs are sorted
 * by ink, checked, scaled by their own two ends and replaced by a running maximum, and the result
 * is then read backwards to find the ink that yields each evenly spaced response. The order
 * matters: the ends are only known after sorting, and the reverse lookup relies on responses that
 * never fall.
 */
#include "core/calibrate/linearize.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/cutter/total_order.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::calibrate {

std::string_view name(MeasureKind kind) { return kind == MeasureKind::Density ? "Density" : "LabL"; }

curves::CurvesFile build_linearization(const Measurements& measurements, MeasureKind kind) {
  curves::CurvesFile out;
  out.note = fmt::format("Built by corvel calibrate linearize from {} channels ({}).", measurements.size(), name(kind));
  for (const auto& [key, given] : measurements) {
    std::vector<std::pair<double, double>> points = given;
    std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) {
      // Plain < on doubles gives no consistent order once a NaN percent appears, which
      // std::stable_sort requires; the key gives such a value a definite place.
      return cutter::total_order_key(a.first) < cutter::total_order_key(b.first);
    });
    if (points.size() < 3) throw vask_base::Error(fmt::format("channel {}: need at least 3 measurements", key));
    // Written as negated comparisons so that a NaN at either end also fails.
    if (!(points.front().first <= 0.5) || !(points.back().first >= 99.5))
      throw vask_base::Error(fmt::format("channel {}: measurements must include 0% and 100%", key));
    const double r0 = points.front().second;
    const double r100 = points.back().second;
    const bool density = kind == MeasureKind::Density;
    // Positive when full ink is darker, for either kind: densities 0.05 to 1.35 give 1.3,
    // lightness 95 to 30 gives 65.
    const double range = density ? r100 - r0 : r0 - r100;
    if (range <= 1e-6)
      throw vask_base::Error(fmt::format("channel {}: 100% is no darker than 0%; check the measurements", key));

    // (ink fraction, normalised response), the response never falling.
    std::vector<std::pair<double, double>> measured;
    measured.reserve(points.size());
    double running = 0;
    for (const auto& [percent, value] : points) {
      double t = density ? (value - r0) / range : (r0 - value) / range;
      if (!std::isnan(t)) t = std::clamp(t, 0.0, 1.0);
      running = std::fmax(running, t);  // a NaN response leaves the maximum as it was
      measured.emplace_back(percent / 100, running);
    }

    std::vector<curves::Point> curve;
    curve.reserve(21);
    double highest = -INFINITY;
    for (int k = 0; k <= 20; ++k) {
      const double e = static_cast<double>(k) / 20.0;
      double x;
      // The first point always normalises to 0, so this serves target 0 and yields that point's
      // own ink, 0.005 for a ramp starting at 0.5 %.
      if (e <= measured.front().second) {
        x = measured.front().first;
      } else {
        x = measured.back().first;
        for (size_t j = 1; j < measured.size(); ++j) {
          // Stopping at the first point that reaches the target picks the least ink that gives the
          // response.
          if (measured[j].second < e) continue;
          const auto& [x0, t0] = measured[j - 1];
          const auto& [x1, t1] = measured[j];
          // With 25 % at 4/13 and 50 % at 8/13, target 0.5 lies 0.625 along the segment, so x is
          // 0.40625. A nearly flat segment takes its start instead of dividing by almost nothing.
          x = std::fabs(t1 - t0) < 1e-12 ? x0 : x0 + (e - t0) / (t1 - t0) * (x1 - x0);
          break;
        }
      }
      // Percents below 0 or above 100 pass the end checks, so the ink is limited here.
      x = std::clamp(x, 0.0, 1.0);
      highest = std::max(highest, x);
      curve.push_back({e, highest});
    }
    out.channels[key] = std::move(curve);
  }
  return out;
}

}  // namespace corvel_core::calibrate
