// Cut plans from outside through every filter: a stored plan that reads and validates goes
// through the whole chain, with every filter switched on, for a cutter with and one without
// a bed, and either comes out valid or fails with an Error; never a crash, a hang or
// undefined behaviour, whatever the coordinates.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "core/cutter/filter/chain.hpp"
#include "core/cutter/filter/order.hpp"

namespace {

using namespace corvel_core::cutter;

filter::FilterSettings everything() {
  filter::FilterSettings s;
  s.tile_mm = 300;
  s.page_gap_mm = 10;
  s.weed_border = filter::weed::WeedBorder{5, 3, true};
  s.weed_lines = filter::weed::WeedLines{2, 1, true, true};
  s.perforate = filter::perforate::Perforate{2, 1};
  s.order = filter::order::Order{true, false, true};
  s.pull_cut = filter::pull::PullCut{{1, 1}};
  s.overcut_mm = 0.5;
  s.min_segment_mm = 0.05;
  s.scale = filter::scale::ScaleCalibration{1.001, 0.999};
  return s;
}

caps::CutterCaps cutter(bool bed) {
  caps::CutterCaps c;
  c.name = "fuzz";
  if (bed) c.bed = {600.0, 400.0};
  c.offset = caps::OffsetMode::host(0.25);
  c.registration = registration::Registration::CornerSquares{5, 3};
  return c;
}

// Perforation cuts every path into 3 mm dashes: a few hundred bytes of plan can describe
// hundreds of metres of path and so hundreds of thousands of ops, legitimately, which under the
// sanitizer passes the memory limit without saying anything about the filters. Plans longer
// than this are left out.
constexpr double kMaxPathMm = 20'000;

bool short_enough(const plan::CutPlan& p) {
  double total = 0;
  for (const plan::CutOp& op : p.ops) {
    const std::vector<plan::Point> line = op.polyline();
    for (size_t i = 1; i < line.size(); ++i) {
      total += std::hypot(line[i].x - line[i - 1].x, line[i].y - line[i - 1].y);
      if (!(total <= kMaxPathMm)) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  plan::CutPlan p;
  try {
    p = plan::CutPlan::from_json(text);
    p.validate();
  } catch (const vask_base::Error&) {
    return 0;
  }
  if (!short_enough(p)) return 0;
  static const filter::FilterSettings settings = everything();
  for (bool bed : {false, true}) {
    const caps::CutterCaps caps = cutter(bed);
    filter::FilterSettings s = settings;
    s.order->by_pass = bed;
    try {
      (void)filter::run(filter::chain(caps, s), p, caps);
    } catch (const vask_base::Error&) {
    }
  }
  return 0;
}
