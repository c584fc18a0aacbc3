#include "core/pipeline/internal/rect_sampler.hpp"

#include <gtest/gtest.h>

#include "core/pipeline/internal/test_fixture.hpp"

namespace corvel_core::pipeline {
namespace {

using input::testing::TempDir;
using namespace testing;

// The RIP's row sampler gives exactly what the prepared item's own samplers give at every
// pixel centre, for every rotation, with transparency, white and extended inks.
TEST(RectSampler, MatchesThePreparedSamplers) {
  TempDir dir;
  write_logo(dir / "logo.png", 37, 23, 3);
  config::PrinterConfig printer = shipped_printer();
  config::ChannelDef orange;
  orange.name = "O";
  orange.ink = config::InkKind::Orange;
  printer.channels.push_back(orange);
  config::MediaPreset media = shipped_media();
  media.separation.method = config::SeparationMethod::CmykExtended;
  media.separation.inks.emplace_back("O");
  media.white.mask_dpi = 97;
  const Engine engine = engine_of(printer, media);
  ASSERT_EQ(engine.separator().size(), 1u);
  const layout::Layout l = one_item_layout(dir / "logo.png", 12, 7, 0, 0, 100, 100);
  size_t lit = 0, white = 0, extra = 0;
  for (unsigned q = 0; q < 4; ++q) {
    const prepare::Prepared p = engine.prepare_item(l, 0, layout::Rotation::quarters(q));
    Rect r{13, q % 2 ? 13 + 71 : 13 + 113, 5, q % 2 ? 5 + 113 : 5 + 71, 0, layout::Rotation::quarters(q)};
    const RectSampler s(r, p, 1);
    std::vector<RectSampler::Axis> cols;
    s.prepare_columns(r.x0, r.x1, cols);
    Pixel px;
    for (int64_t y = r.y0; y < r.y1; ++y) {
      const auto ra = s.row_axis(static_cast<uint32_t>(y));
      // The whole-row walk puts exactly the columns, and the values, that sample() gives.
      std::vector<bool> put(cols.size(), false);
      Pixel row_px;
      s.sample_row(ra, cols, row_px, [&](size_t j, const Pixel& got) {
        Pixel want;
        ASSERT_TRUE(s.sample(ra, cols[j], want)) << q << " " << j << " " << y;
        ASSERT_EQ(got.cmyk, want.cmyk) << q << " " << j << " " << y;
        ASSERT_EQ(got.white, want.white) << q << " " << j << " " << y;
        ASSERT_EQ(got.extra[0], want.extra[0]) << q << " " << j << " " << y;
        put[j] = true;
      });
      for (size_t j = 0; j < cols.size(); ++j) {
        Pixel want;
        ASSERT_EQ(put[j], s.sample(ra, cols[j], want)) << q << " " << j << " " << y;
      }
      for (int64_t i = r.x0; i < r.x1; ++i) {
        const double u = (i + 0.5 - r.x0) / static_cast<double>(r.x1 - r.x0);
        const double v = (y + 0.5 - r.y0) / static_cast<double>(r.y1 - r.y0);
        const double a = q == 0 ? u : q == 1 ? v : q == 2 ? 1 - u : 1 - v;
        const double b = q == 0 ? v : q == 1 ? 1 - u : q == 2 ? 1 - v : u;
        const auto cmyk = p.sample_cmyk(a, b);
        const float w = p.sample_white(a, b);
        std::array<float, 1> e{};
        p.sample_extra(a, b, e);
        const bool any = s.sample(ra, cols[static_cast<size_t>(i - r.x0)], px);
        ASSERT_EQ(px.cmyk, cmyk) << q << " " << i << " " << y;
        ASSERT_EQ(px.white, w) << q << " " << i << " " << y;
        ASSERT_EQ(px.extra[0], e[0]) << q << " " << i << " " << y;
        const bool want = w != 0 || e[0] != 0 || cmyk != std::array<float, 4>{};
        ASSERT_EQ(any, want) << q << " " << i << " " << y;
        lit += any;
        white += w != 0;
        extra += e[0] != 0;
      }
    }
  }
  // The fixture reaches every branch.
  EXPECT_GT(lit, 0u);
  EXPECT_GT(white, 0u);
  EXPECT_GT(extra, 0u);
}

}  // namespace
}  // namespace corvel_core::pipeline
