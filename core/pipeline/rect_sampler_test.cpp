#include "core/pipeline/internal/rect_sampler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>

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

// A hand-made item of w × h pixels, its bytes from a seeded generator: a block at the top left
// prints nothing, elsewhere coverage runs from 0 to 255 (some pixels cleared by the threshold,
// others scaled up) and any one value may be 0. The white mask has mask_w × mask_h cells,
// about half of them on (no mask when mask_w is 0); one extended ink beside the process inks.
prepare::Prepared made_item(uint32_t w, uint32_t h, config::AlphaMode alpha, uint32_t mask_w, uint32_t mask_h) {
  prepare::Prepared p;
  p.width = w;
  p.height = h;
  p.alpha_mode = alpha;
  p.extra_count = 1;
  const size_t n = size_t{w} * h;
  p.cmyk_plane.resize(n * 4);
  p.extra_planes.resize(n);
  p.white_plane.resize(n);
  p.coverage_plane.resize(n);
  uint32_t seed = 2024;
  const auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<uint8_t>(seed >> 24);
  };
  const auto byte = [&] {
    const uint8_t b = next();
    return b < 64 ? uint8_t{0} : b;
  };
  constexpr uint8_t kCoverage[] = {0, 60, 128, 200, 255, 255};
  for (size_t i = 0; i < n; ++i) {
    if (i % w < w / 3 && i / w < h / 2) continue;
    for (size_t c = 0; c < 4; ++c) p.cmyk_plane[i * 4 + c] = byte();
    p.extra_planes[i] = byte();
    p.white_plane[i] = byte();
    p.coverage_plane[i] = kCoverage[next() % 6];
  }
  if (mask_w != 0) {
    p.white_mask = white::BitMask(mask_w, mask_h);
    for (uint32_t y = 0; y < mask_h; ++y)
      for (uint32_t x = 0; x < mask_w; ++x) p.white_mask.set(x, y, next() % 2);
  }
  return p;
}

// Rendering a row straight into the planes gives, column by column and bit for bit, unit() of
// what sample() gives, in either width of vectors and on the plain path alike: every turn,
// mirrored or not, both kinds of transparency, with a white mask (also wider than one word of
// cells), without one, without a white plane, spans cut by the sheet's edges and spans that
// leave columns after the last group of eight or four. Empty pixels get +0 or, over an
// earlier item, keep what was there; a pixel with nothing but its extended ink is not empty.
TEST(RectSampler, RenderedRowsMatchTheSampler) {
  const struct {
    int64_t x0, x1;
    uint32_t sheet;
    int64_t rows = 17;
  } spans[] = {{2, 25, 30},  {0, 21, 21}, {-3, 19, 30}, {5, 31, 24}, {1, 23, 40},
               {0, 4, 4},    {3, 6, 9},   {-2, 40, 33},
               // Nine columns of ten pixels: eight columns read nine pixels of a line.
               {0, 9, 12},
               // Half the item's size each way, turned or not: coverage exactly at the threshold.
               {0, 5, 8, 3}, {0, 3, 8, 5}};
  const struct {
    uint32_t mask_w, mask_h;
    bool plane;
  } whites[] = {{3, 2, true}, {70, 5, true}, {0, 0, true}, {3, 2, false}};
  constexpr float kOld = 0.75f;  // what an earlier item left
  constexpr uint32_t kSrc[4] = {2, 0, 3, 1};
  size_t rows = 0, empty = 0, kept = 0;
  for (const config::AlphaMode alpha : {config::AlphaMode::Threshold, config::AlphaMode::Scaled})
    for (const auto& wh : whites) {
      const prepare::Prepared p = made_item(10, 6, alpha, wh.mask_w, wh.mask_h);
      for (unsigned q = 0; q < 4; ++q)
        for (const auto& sp : spans)
          for (const size_t extras : {0, 1})
            for (const bool mirrored : {false, true})
              for (const bool keep : {false, true})
                for (const auto path : {RectSampler::RowPath::Widest, RectSampler::RowPath::Avx2,
                                        RectSampler::RowPath::Sse2, RectSampler::RowPath::Plain}) {
                  const Rect r{sp.x0, sp.x1, 3, 3 + sp.rows, 0, layout::Rotation::quarters(q)};
                  const RectSampler s(r, p, extras);
                  RectSampler::Columns cols;
                  const int64_t first = std::max<int64_t>(r.x0, 0), end = std::min<int64_t>(r.x1, sp.sheet);
                  s.prepare_columns(first, end, cols);
                  const size_t w = sp.sheet;
                  for (int64_t y = r.y0; y < r.y1; ++y) {
                    const auto ra = s.row_axis(static_cast<uint32_t>(y));
                    // Planes 0 to 3 take inks kSrc[0..3], plane 4 white.
                    std::vector<float> got(5 * w, kOld), want(5 * w, kOld);
                    const auto column = [&](size_t j) { return mirrored ? w - 1 - (first + j) : first + j; };
                    RectSampler::Planes planes;
                    for (size_t i = 0; i < 4; ++i) {
                      planes.ink[i] = got.data() + i * w + column(0);
                      planes.src[i] = kSrc[i];
                    }
                    if (wh.plane) planes.white = got.data() + 4 * w + column(0);
                    planes.mirrored = mirrored;
                    s.render_row(ra, cols, planes, keep, path);
                    for (size_t j = 0; j < cols.axes.size(); ++j) {
                      Pixel px;
                      const bool any = s.sample(ra, cols.axes[j], px);
                      empty += !any;
                      if (!any && keep) {
                        ++kept;
                        continue;
                      }
                      for (size_t i = 0; i < 4; ++i) want[i * w + column(j)] = unit(px.cmyk[kSrc[i]]);
                      if (wh.plane) want[4 * w + column(j)] = unit(px.white);
                    }
                    ASSERT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0)
                        << "turns " << q << ", span " << sp.x0 << ".." << sp.x1 << " of " << sp.sheet << ", mask "
                        << wh.mask_w << (wh.plane ? "" : " without a white plane") << ", extras " << extras
                        << (mirrored ? ", mirrored" : "") << (keep ? ", keeping empty pixels" : "")
                        << ", path " << static_cast<int>(path) << ", row " << y;
                    ++rows;
                  }
                }
    }
  EXPECT_GT(rows, 0u);
  EXPECT_GT(empty, 0u);
  EXPECT_GT(kept, 0u);
}

// An item like a photograph: opaque but for a band of graded coverage across its middle rows
// and a transparent corner, any one ink 0 now and then, a white mask of mask_w × mask_h cells.
prepare::Prepared photo_item(uint32_t w, uint32_t h, config::AlphaMode alpha, uint32_t mask_w, uint32_t mask_h) {
  prepare::Prepared p = made_item(w, h, alpha, mask_w, mask_h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t& c = p.coverage_plane[size_t{y} * w + x];
      if (x < w / 4 && y < h / 3) c = 0;
      else if (y < h / 2 || y > h / 2 + 1) c = 255;
    }
  return p;
}

// Rows of items enlarged (as artwork mostly is) or reduced, placed across the sheet's edges or
// inside it, rendered on every path, give unit() of sample() bit for bit: the widest vectors
// read a line's pixels for sixteen columns in one load, and fall back where those pixels lie
// too far apart, where the load would pass the plane's end (the right edge on the last rows)
// or where the item is turned.
TEST(RectSampler, RenderedRowsMatchTheSamplerAtEveryScale) {
  const struct {
    uint32_t w, h;      // the item's pixels
    int64_t x0, cols;   // its rectangle's first column and width on the sheet
    uint32_t sheet;     // the sheet's width
    int64_t rows;
  } cases[] = {
      {20, 9, 3, 93, 110, 41},    // about the reference sheet's 4.64×
      {20, 9, -37, 93, 70, 41},   // cut by both edges of the sheet
      {24, 7, 0, 40, 40, 12},     // 1.67×, to the sheet's right edge
      {15, 6, 1, 16, 33, 11},     // barely enlarged: sixteen columns read sixteen pixels
      {17, 6, 2, 17, 19, 9},      // the same size: sixteen columns read seventeen
      {30, 8, 4, 17, 40, 6},      // reduced
      {16, 5, 0, 301, 301, 23},   // 18.8×
      {50, 10, 7, 233, 260, 13},  // wider than sixteen pixels, the mask over several words
  };
  constexpr float kOld = 0.75f;
  constexpr uint32_t kSrc[4] = {3, 1, 0, 2};
  size_t rows = 0;
  for (const auto& c : cases)
    for (const config::AlphaMode alpha : {config::AlphaMode::Threshold, config::AlphaMode::Scaled})
      for (const uint32_t mask_w : {0u, 5u, c.w * 4})
        for (const unsigned q : {0u, 2u, 1u})
          for (const bool mirrored : {false, true})
            for (const bool keep : {false, true}) {
              const prepare::Prepared p = photo_item(c.w, c.h, alpha, mask_w, mask_w == 0 ? 0 : c.h * 3);
              const Rect r{c.x0, c.x0 + c.cols, 2, 2 + c.rows, 0, layout::Rotation::quarters(q)};
              const RectSampler s(r, p, 0);
              RectSampler::Columns cols;
              const int64_t first = std::max<int64_t>(r.x0, 0), end = std::min<int64_t>(r.x1, c.sheet);
              s.prepare_columns(first, end, cols);
              const size_t w = c.sheet;
              const auto column = [&](size_t j) { return mirrored ? w - 1 - (first + j) : first + j; };
              for (int64_t y = r.y0; y < r.y1; ++y) {
                const auto ra = s.row_axis(static_cast<uint32_t>(y));
                std::vector<float> want(5 * w, kOld);
                for (size_t j = 0; j < cols.axes.size(); ++j) {
                  Pixel px;
                  if (!s.sample(ra, cols.axes[j], px) && keep) continue;
                  for (size_t i = 0; i < 4; ++i) want[i * w + column(j)] = unit(px.cmyk[kSrc[i]]);
                  want[4 * w + column(j)] = unit(px.white);
                }
                for (const auto path : {RectSampler::RowPath::Widest, RectSampler::RowPath::Avx2,
                                        RectSampler::RowPath::Sse2, RectSampler::RowPath::Plain}) {
                  std::vector<float> got(5 * w, kOld);
                  RectSampler::Planes planes;
                  for (size_t i = 0; i < 4; ++i) {
                    planes.ink[i] = got.data() + i * w + column(0);
                    planes.src[i] = kSrc[i];
                  }
                  planes.white = got.data() + 4 * w + column(0);
                  planes.mirrored = mirrored;
                  s.render_row(ra, cols, planes, keep, path);
                  ASSERT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0)
                      << c.w << " pixels on " << c.cols << " columns from " << c.x0 << " of " << c.sheet
                      << ", turns " << q << ", mask " << mask_w << (mirrored ? ", mirrored" : "")
                      << (keep ? ", keeping empty pixels" : "") << ", alpha " << static_cast<int>(alpha)
                      << ", path " << static_cast<int>(path) << ", row " << y;
                  ++rows;
                }
              }
            }
  EXPECT_GT(rows, 0u);
}

#if defined(CORVEL_WIDE_ROWS)
constexpr uint32_t kUnitBlock = 4096;

// A vector form of unit() against unit() for the float bit patterns [0, last], a block at a
// time (`divide` takes kUnitBlock floats): how many differ, the first in `first`.
uint64_t unit_differences(uint32_t last, float& first, void (*divide)(const float*, float*)) {
  uint64_t differ = 0;
  alignas(64) static float in[kUnitBlock], want[kUnitBlock], got[kUnitBlock];
  for (uint64_t b = 0; b <= last; b += kUnitBlock) {
    for (uint32_t i = 0; i < kUnitBlock; ++i)
      in[i] = std::bit_cast<float>(static_cast<uint32_t>(std::min<uint64_t>(b + i, last)));
    for (uint32_t i = 0; i < kUnitBlock; ++i) want[i] = unit(in[i]);
    divide(in, got);
    if (std::memcmp(want, got, sizeof got) == 0) continue;
    for (uint32_t i = 0; i < kUnitBlock; ++i)
      if (std::bit_cast<uint32_t>(want[i]) != std::bit_cast<uint32_t>(got[i]) && differ++ == 0) first = in[i];
  }
  return differ;
}

VASK_AVX2 void unit8_block(const float* in, float* out) {
  for (uint32_t i = 0; i < kUnitBlock; i += 8) _mm256_store_ps(out + i, unit8(_mm256_load_ps(in + i)));
}

// The wide rows' one division gives unit()'s value for every float a sample can be.
TEST(RectSampler, UnitOfEightLanesIsUnitForEveryFloatUpTo255) {
  if (!vask_base::has_avx2()) GTEST_SKIP() << "no AVX2";
  float first = 0;
  EXPECT_EQ(unit_differences(std::bit_cast<uint32_t>(255.0f), first, unit8_block), 0u) << "first at " << first;
}
#endif

#if defined(CORVEL_WIDEST_ROWS)
VASK_AVX512 void unit16_block(const float* in, float* out) {
  for (uint32_t i = 0; i < kUnitBlock; i += 16) _mm512_store_ps(out + i, unit16(_mm512_load_ps(in + i)));
}

// The widest rows' division gives unit()'s value for every float a sample, or a coverage sum a
// little past 255, can be.
TEST(RectSampler, UnitOfSixteenLanesIsUnitForEveryFloatUpTo256) {
  if (!vask_base::has_avx512()) GTEST_SKIP() << "no AVX-512";
  float first = 0;
  EXPECT_EQ(unit_differences(std::bit_cast<uint32_t>(256.0f), first, unit16_block), 0u) << "first at " << first;
}
#endif

}  // namespace
}  // namespace corvel_core::pipeline
