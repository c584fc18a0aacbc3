// core/cutter/filter/chain.hpp: the cut filter chain, as the cutter driver builds and runs it.
//
//   CutFilter   one plan filter: name() (shown in errors: "after the order filter") and
//               apply(plan, caps), which takes the plan and gives the new plan or throws.
//               Filters hold only their settings, never change, and may be shared between
//               threads.
//   FilterOf<F> the CutFilter of a filter value F (F::kName, F::apply); filter() gives F back.
//   Chain       the ordered, owned filters of one cutter.
//
// Entry points:
//   chain(caps, settings)   the filters in their fixed order, each only when switched on:
//                           paginate, weed border, weed lines, clip to bed, perforate, order,
//                           pull cut, overcut, minimum segment, blade offset, scale
//                           calibration. Never fails: a filter refuses bad settings when it
//                           runs. Keeps no reference to caps or settings.
//   run(chain, plan, caps)  validates the plan, then runs each filter in order and validates
//                           its result; a filter's own error passes unchanged, a failed
//                           validation gets the context "after the {name} filter". The cutter
//                           driver validates the capabilities before calling it.
#pragma once

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cutter/caps.hpp"
#include "core/cutter/filter/settings.hpp"
#include "core/cutter/plan/plan.hpp"

namespace corvel_core::cutter::filter {

class CutFilter {
 public:
  virtual ~CutFilter() = default;
  virtual std::string_view name() const = 0;
  virtual plan::CutPlan apply(plan::CutPlan plan, const caps::CutterCaps& caps) const = 0;
};

template <class F>
class FilterOf final : public CutFilter {
 public:
  explicit FilterOf(F f) : f_(std::move(f)) {}
  std::string_view name() const override { return F::kName; }
  plan::CutPlan apply(plan::CutPlan plan, const caps::CutterCaps& caps) const override {
    return f_.apply(std::move(plan), caps);
  }
  const F& filter() const { return f_; }

 private:
  F f_;
};

using Chain = std::vector<std::unique_ptr<const CutFilter>>;

Chain chain(const caps::CutterCaps& caps, const FilterSettings& settings);

plan::CutPlan run(const Chain& chain, plan::CutPlan plan, const caps::CutterCaps& caps);

}  // namespace corvel_core::cutter::filter
