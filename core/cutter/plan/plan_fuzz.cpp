// Cut-plan files and layouts from outside: reading a plan either fails with an Error or gives
// a plan that, once valid, reads back from its text unchanged; laying marks out over any
// layout and paging any spans end in a result or an Error, never a crash or a hang.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/cutter/filter/paginate.hpp"
#include "core/cutter/plan/plan.hpp"
#include "core/cutter/registration/lay_out.hpp"
#include "core/layout/layout.hpp"

namespace {

using corvel_core::cutter::registration::Registration;

void lay_out_all(const corvel_core::layout::Layout& l) {
  Registration::PointsQr points;
  points.mark = {corvel_core::cutter::registration::MarkShape::Circle, 5, 10};
  points.code.size_mm = 12;
  points.code.gap_mm = 3;
  Registration::PointsQr paged = points;
  paged.per_page = true;
  const Registration regs[] = {Registration::None{}, Registration::CornerSquares{5, 2}, points, paged};
  const corvel_core::cutter::marking::PageWindow windows[] = {{std::nullopt, 0}, {300, 20}, {40, 5}};
  for (const Registration& r : regs)
    for (const auto& w : windows)
      for (bool mirrored : {false, true}) {
        try {
          (void)corvel_core::cutter::registration::lay_out(r, l, w, mirrored, "ABC12");
        } catch (const vask_base::Error&) {
        }
      }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using corvel_core::cutter::plan::CutPlan;
  try {
    const CutPlan p = CutPlan::from_json(text);
    std::vector<std::pair<double, double>> spans;
    for (const auto& op : p.ops)
      for (const auto& pt : op.path) spans.emplace_back(pt.y, pt.y + pt.x);
    try {
      (void)corvel_core::cutter::filter::Paginate{p.sheet_mm.first, 10, 10, 5}.content_breaks(spans);
    } catch (const vask_base::Error&) {
    }
    p.validate();
    if (CutPlan::from_json(p.to_json()) != p) std::abort();
  } catch (const vask_base::Error&) {
  }
  try {
    corvel_core::layout::Layout l = corvel_core::layout::Layout::from_json(text);
    l.validate();
    lay_out_all(l);
  } catch (const vask_base::Error&) {
  }
  return 0;
}
