/*
 * Turns a cutter's capabilities and the chosen settings into an ordered list of filters, then
 * threads one plan through it. Each filter is wrapped behind the common interface, so running
 * needs no knowledge of the concrete types. The plan moves from step to step and is validated
 * between steps, so a filter gets only input that passed.
 */
#include "core/cutter/filter/chain.hpp"

#include "core/cutter/filter/blade.hpp"
#include "core/cutter/filter/clip.hpp"
#include "core/cutter/filter/minseg.hpp"
#include "core/cutter/filter/order.hpp"
#include "core/cutter/filter/overcut.hpp"
#include "core/cutter/filter/paginate.hpp"
#include "core/cutter/filter/perforate.hpp"
#include "core/cutter/filter/pull.hpp"
#include "core/cutter/filter/scale.hpp"
#include "core/cutter/filter/weed.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::cutter::filter {

namespace {

template <class F>
void add(Chain& out, F f) {
  out.push_back(std::make_unique<const FilterOf<F>>(std::move(f)));
}

}  // namespace

Chain chain(const caps::CutterCaps& caps, const FilterSettings& s) {
  Chain out;
  const caps::Bed& bed = caps.bed;
  // A bed length wins over the tile length: a 500 mm bed with 300 mm tiles gives 500 mm pages. A
  // bed width alone makes none.
  if (bed.length_mm || s.tile_mm) {
    const auto [above, below] = Paginate::mark_bands(caps.registration);
    add(out, Paginate{bed.length_mm ? *bed.length_mm : *s.tile_mm, above, below, s.page_gap_mm});
  }
  if (s.weed_border) add(out, *s.weed_border);
  if (s.weed_lines) add(out, *s.weed_lines);
  if (s.clip_to_bed && (bed.width_mm || bed.length_mm)) add(out, clip::ClipToBed{});
  if (s.perforate) add(out, *s.perforate);
  if (s.order) add(out, *s.order);
  if (s.pull_cut) add(out, *s.pull_cut);
  if (s.overcut_mm > 0) add(out, overcut::Overcut{s.overcut_mm});
  if (s.min_segment_mm > 0) add(out, minseg::MinSegment{s.min_segment_mm});
  // A blade_mm of 0 still adds the filter; its apply then throws.
  if (caps.offset.kind == caps::OffsetMode::Kind::Host) add(out, blade::BladeOffset{{1, 0}, caps.offset.blade_mm});
  if (s.scale) add(out, *s.scale);
  return out;
}

plan::CutPlan run(const Chain& filters, plan::CutPlan plan, const caps::CutterCaps& caps) {
  plan.validate();
  for (const auto& f : filters) {
    plan = f->apply(std::move(plan), caps);
    vask_base::with_context(fmt::format("after the {} filter", f->name()), [&] { plan.validate(); });
  }
  return plan;
}

}  // namespace corvel_core::cutter::filter
