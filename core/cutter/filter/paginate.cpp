#include "core/cutter/filter/paginate.hpp"

#include <algorithm>
#include <optional>

#include "core/cutter/total_order.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::cutter::filter {

namespace {

// More pages than any roll holds: every page costs marks and clipped copies of the cuts
// across it in each filter after this one, so more would exhaust memory, not cut.
constexpr size_t kMostPages = 10000;

}  // namespace

std::vector<ContentBreak> Paginate::content_breaks(std::span<const std::pair<double, double>> spans) const {
  const double usable = page_mm - above_mm - below_mm;
  if (!(usable > 0))
    throw vask_base::Error::format("a {:.0f} mm page has no room for content after {:.1f} + {:.1f} mm of marks", page_mm,
                                   above_mm, below_mm);

  std::vector<std::pair<double, double>> sorted(spans.begin(), spans.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return total_order_key(a.first) < total_order_key(b.first);
  });
  std::vector<std::pair<double, double>> merged;
  for (const auto& [s, e] : sorted) {
    if (!merged.empty() && s <= merged.back().second) merged.back().second = std::max(merged.back().second, e);
    else merged.emplace_back(s, e);
  }

  std::vector<ContentBreak> out;
  auto too_many = [&] {
    if (out.size() > kMostPages)
      throw vask_base::Error::format("the content needs more than {} pages of {:.1f} mm", kMostPages, usable);
  };
  // A page is split when it begins where a split page ended: the rest of a long stretch.
  auto emit_open = [&](double h, double g) {
    const bool split = !out.empty() && out.back().split && out.back().end == h;
    out.push_back({h, g, split});
    too_many();
  };
  std::optional<std::pair<double, double>> open;
  for (const auto& span : merged) {
    const double s = span.first, e = span.second;
    if (open && e - open->first <= usable) {
      open->second = std::max(open->second, e);
      continue;
    }
    if (open) emit_open(open->first, open->second);
    if (e - s <= usable) {
      open = {s, e};
      continue;
    }
    // A stretch that needs absurdly many pages, never ends, or lies where adding a page
    // length no longer moves along would hang or exhaust memory.
    auto too_long = [&] {
      return vask_base::Error::format("the content from {:.0f} mm runs {:.0f} mm: too long to cut in pages of {:.1f} mm",
                                      s, e - s, usable);
    };
    if (!((e - s) / usable <= static_cast<double>(kMostPages))) throw too_long();
    double last = s + usable;
    out.push_back({s, last, true});
    too_many();
    while (e - last > usable) {
      const double next = last + usable;
      if (!(next > last)) throw too_long();
      out.push_back({last, next, true});
      too_many();
      last = next;
    }
    open = {last, e};
  }
  if (open) emit_open(open->first, open->second);
  return out;
}

}  // namespace corvel_core::cutter::filter
