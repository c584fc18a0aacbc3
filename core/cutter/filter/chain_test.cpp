#include "core/cutter/filter/chain.hpp"

#include <gtest/gtest.h>

#include "core/cutter/filter/blade.hpp"
#include "core/cutter/filter/map_pages.hpp"
#include "core/cutter/filter/paginate.hpp"
#include "core/cutter/filter/testing.hpp"

namespace corvel_core::cutter::filter {
namespace {

using namespace testing;
using registration::Registration;

std::vector<std::string> names(const Chain& c) {
  std::vector<std::string> out;
  for (const auto& f : c) out.emplace_back(f->name());
  return out;
}

// Reads the typed filter back by casting to its FilterOf wrapper. A wrong type throws with the
// position, and at() throws past the end, so a shifted order fails the test instead of reading a
// wrong object. The reference lives only as long as the chain.
template <class F>
const F& held(const Chain& c, size_t k) {
  const auto* f = dynamic_cast<const FilterOf<F>*>(c.at(k).get());
  if (!f) throw std::runtime_error("filter " + std::to_string(k) + " is not the expected type");
  return f->filter();
}

TEST(Chain, WhichFiltersAndInWhatOrder) {
  using V = std::vector<std::string>;
  FilterSettings defaults;
  // Clipping is on by default but needs a bed dimension: a width of 600 is enough, and with
  // neither dimension the chain is empty.
  EXPECT_EQ(names(chain(caps_with(600.0, std::nullopt), defaults)), V{"clip to bed"});
  EXPECT_EQ(names(chain(caps_with(std::nullopt, std::nullopt), defaults)), V{});
  FilterSettings no_clip;
  no_clip.clip_to_bed = false;
  EXPECT_EQ(names(chain(caps_with(600.0, 900.0), no_clip)), V{"paginate"});

  FilterSettings all;
  all.tile_mm = 300;
  all.weed_border = weed::WeedBorder{1, 0, false};
  all.weed_lines = weed::WeedLines{1, 1, true, true};
  all.perforate = perforate::Perforate{1, 1};
  all.order = order::Order{true, true, true};
  all.pull_cut = pull::PullCut{{0, 1}};
  all.overcut_mm = 0.5;
  all.min_segment_mm = 0.1;
  all.scale = scale::ScaleCalibration{1, 1};
  // Only the width is set, so the 300 mm tile decides the pages. The host offset brings in the
  // blade filter, which has no switch in the settings.
  caps::CutterCaps host = caps_with(600.0, std::nullopt);
  host.offset = caps::OffsetMode::host(0.25);
  const Chain c = chain(host, all);
  EXPECT_EQ(names(c), (V{"paginate", "weed border", "weed lines", "clip to bed", "perforate", "order", "pull cut",
                         "overcut", "minimum segment", "blade offset", "scale calibration"}));
  EXPECT_EQ(held<blade::BladeOffset>(c, 9), (blade::BladeOffset{{1, 0}, 0.25}));
  EXPECT_EQ(held<order::Order>(c, 5), *all.order);
  // Without a bed length the tile length pages the cut; with one, the bed's length does.
  EXPECT_EQ(held<Paginate>(c, 0).page_mm, 300.0);
  // The temporary chain lives to the end of the full expression, so the reference from held is
  // still valid when page_mm is compared.
  EXPECT_EQ(held<Paginate>(chain(caps_with(600.0, 500.0), all), 0).page_mm, 500.0);

  FilterSettings zero;
  zero.overcut_mm = 0;
  zero.min_segment_mm = 0;
  zero.clip_to_bed = false;
  EXPECT_EQ(names(chain(caps_with(600.0, std::nullopt), zero)), V{});
}

TEST(Chain, PageBandsFromTheRegistration) {
  registration::MarkSpec mark{registration::MarkShape::Circle, 5, 10};
  registration::CodeSpec code;
  code.size_mm = 20;
  const struct {
    Registration reg;
    double above, below;
  } cases[] = {
      {Registration::None{}, 0, 0},
      {Registration::CornerSquares{6, 2}, 8, 8},
      {Registration::PointsQr{mark, code, false}, 20, 12.5},
      // A small code: the mark's band is the larger above too.
      {Registration::PointsQr{mark, registration::CodeSpec{registration::CodeKind::Qr, 4}, false}, 12.5, 12.5},
      {Registration::GraphtecArms{mark}, 12.5, 12.5},
      {Registration::SummaOposX{std::nullopt}, 0, 0},
  };
  // The 400 mm bed length puts Paginate at position 0 without any tile setting. Comparing the
  // whole value also covers the page length and the 7 mm gap, not just the two bands.
  for (const auto& c : cases) {
    caps::CutterCaps caps = caps_with(std::nullopt, 400.0);
    caps.registration = c.reg;
    FilterSettings s;
    s.page_gap_mm = 7;
    const Chain ch = chain(caps, s);
    EXPECT_EQ(held<Paginate>(ch, 0), (Paginate{400, c.above, c.below, 7})) << registration::debug_text(c.reg);
  }
}

TEST(MapPages, RewritesRangesAndDropsLeftovers) {
  CutPlan plan = paged({{op({{0, 0}}), op({{1, 1}})}, {op({{2, 2}})}, {op({{3, 3}}), op({{4, 4}})}});
  plan.notes = {"kept"};
  std::vector<size_t> seen;
  CutPlan out = map_pages(plan, [&](const Page& page, std::vector<CutOp> ops) {
    seen.push_back(ops.size());
    if (page.along_mm.first == 0) return std::vector<CutOp>{};  // page 1 drops its ops
    ops.push_back(op({{9, 9}}));
    return ops;
  });
  // The callback sees the old op counts. Page 1 then returns nothing, page 2 returns 1 + 1 ops and
  // page 3 returns 2 + 1, so the new ranges start at 0, 0 and 2 and end at 5.
  EXPECT_EQ(seen, (std::vector<size_t>{2, 1, 2}));
  EXPECT_EQ(out.pages[0].ops, (plan::OpRange{0, 0}));
  EXPECT_EQ(out.pages[1].ops, (plan::OpRange{0, 2}));
  EXPECT_EQ(out.pages[2].ops, (plan::OpRange{2, 5}));
  EXPECT_EQ(out.ops.size(), 5u);
  EXPECT_EQ(out.notes, plan.notes);
  EXPECT_EQ(out.pages[2].along_mm, plan.pages[2].along_mm);

  // Ops past the last page are dropped; a range ending before its start takes nothing.
  plan.pages.pop_back();
  // With the last page gone, its two ops belong to no page. Page 1 keeps its two ops, and the
  // backwards range becomes the empty range {2, 2}, placed right after them.
  plan.pages[1].ops = {3, 2};
  out = map_pages(plan, [](const Page&, std::vector<CutOp> ops) { return ops; });
  EXPECT_EQ(out.ops.size(), 2u);
  EXPECT_EQ(out.pages[1].ops, (plan::OpRange{2, 2}));
}

// A filter that leaves the plan invalid, and one that refuses.
struct DropsEverything {
  static constexpr std::string_view kName = "drops";
  CutPlan apply(CutPlan plan, const caps::CutterCaps&) const {
    // The pages keep their ranges, so one op is still claimed while none is left.
    plan.ops.clear();
    return plan;
  }
};
struct Refuses {
  static constexpr std::string_view kName = "refuses";
  CutPlan apply(CutPlan, const caps::CutterCaps&) const { throw vask_base::Error("no"); }
};

TEST(Chain, RunValidatesAfterEachFilter) {
  const caps::CutterCaps caps = caps_with(600.0, std::nullopt);
  Chain c = chain(caps, FilterSettings{});
  c.push_back(std::make_unique<const FilterOf<DropsEverything>>(DropsEverything{}));
  const CutPlan plan = one_page({op({{-5, 10}, {100, 10}})});
  // Clipping runs first and its result passes validation, so the context names the second filter.
  EXPECT_EQ(outcome([&] { run(c, plan, caps); }), "error: after the drops filter: the pages cover 1 of 0 ops");

  Chain refusing;
  refusing.push_back(std::make_unique<const FilterOf<Refuses>>(Refuses{}));
  // An error thrown by the filter itself arrives without the "after the" context.
  EXPECT_EQ(outcome([&] { run(refusing, plan, caps); }), "error: no");
  // The plan is checked before any filter runs.
  CutPlan bad = plan;
  bad.pages.clear();
  EXPECT_EQ(outcome([&] { run(Chain{}, bad, caps); }), "error: a cut plan needs at least one page");

  const CutPlan out = run(chain(caps, FilterSettings{}), plan, caps);
  // The clip cuts the line back from x = -5 to the bed's edge at 0; y stays 10.
  EXPECT_EQ(paths(out), (std::vector<Path>{{{0, 10}, {100, 10}}}));
  EXPECT_EQ(out.notes.size(), 1u);
}

}  // namespace
}  // namespace corvel_core::cutter::filter
