/*
 * Checks the planes, mask and samplers that prepare builds, on artworks of a few pixels worked out
 * by hand and on pseudo-random ones compared with a second computation. A test builds an Engine,
 * takes options that refer into it, edits the white settings and reads the resulting Prepared
 * directly. RowPreparation is compared with prepare's own output after each step, so a change that
 * alters both alike is left to the value tests to catch. The engine must outlive the options taken
 * from it, since they hold references to its pipeline, shaper and separator.
 */
#include "core/prepare/prepare.hpp"

#include <gtest/gtest.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/color/builtin.hpp"
#include "core/icc/pipeline.hpp"
#include "core/input/rows.hpp"

namespace corvel_core::prepare {
namespace {

using config::InkKind;

// An engine's read-only objects for a printer with white and, optionally, extended inks.
struct Engine {
  // The order of these members matters: C++ initialises them as declared, the pipeline is made
  // from media, the separator from printer and media, and the shaper from the separator's names.
  // Moving one above what it is built from would read an object not yet constructed.
  config::MediaPreset media;
  config::PrinterConfig printer;
  color::Pipeline pipeline;
  separate::Separator separator;
  curves::InkShaper shaper;

  explicit Engine(std::vector<std::string> extended = {})
      : media(make_media(extended)),
        printer(make_printer(extended)),
        pipeline(icc::pipeline_for(media)),
        separator(separate::Separator::make(printer, media)),
        shaper(curves::InkShaper::with_extras(media.ink_limits, nullptr, separator.names())) {}

  // With no names the separation method stays at its default; one name or more switches to
  // CmykExtended and lists the inks in the order given.
  static config::MediaPreset make_media(const std::vector<std::string>& extended) {
    config::MediaPreset m;
    m.name = "test";
    if (!extended.empty()) m.separation.method = config::SeparationMethod::CmykExtended;
    for (const auto& e : extended) m.separation.inks.emplace_back(e);
    return m;
  }
  // The argument is ignored: the printer has all four extra channels in any case, so the media's
  // ink list alone decides which of them a test separates into.
  static config::PrinterConfig make_printer(const std::vector<std::string>&) {
    config::PrinterConfig p;
    p.name = "p";
    const std::pair<const char*, InkKind> base[] = {
        {"C", InkKind::Cyan}, {"M", InkKind::Magenta}, {"Y", InkKind::Yellow}, {"K", InkKind::Black}, {"W", InkKind::White}};
    for (const auto& [n, k] : base) p.channels.push_back({n, k, {}, {}, 0});
    const std::pair<const char*, InkKind> extra[] = {
        {"R", InkKind::Red}, {"O", InkKind::Orange}, {"G", InkKind::Green}, {"B", InkKind::Blue}};
    for (const auto& [n, k] : extra) p.channels.push_back({n, k, {}, {}, 0});
    return p;
  }

  // The white settings are copied, so a later edit of the caller's variable does not reach the
  // options. At the default 10 × 10 mm and white_defaults' resolution the mask is 100 × 100 cells.
  PrepareOptions options(config::WhiteSettings white, std::array<double, 2> mm = {10, 10}) const {
    return PrepareOptions{mm, pipeline, shaper, separator, white, 1.0f, 0, true};
  }
};

// The byte count is not checked against w × h. Tests use that to pass five bytes a pixel for CMYK
// artwork, and an empty buffer to provoke the error for missing pixels.
input::Artwork rgba(uint32_t w, uint32_t h, std::vector<uint8_t> pixels) {
  input::Artwork a;
  a.width = w;
  a.height = h;
  a.pixels = std::move(pixels);
  return a;
}

// No choke, so that the mask follows the white plane directly; tests that need a choke set their
// own.
config::WhiteSettings white_defaults() {
  config::WhiteSettings ws;
  ws.choke_x_mm = 0;
  ws.choke_y_mm = 0;
  ws.mask_dpi = 254;  // 10 cells a millimetre
  return ws;
}

// The expected ink of an opaque RGB pixel. Comparing a prepared plane with it also requires that
// the engine's shaper leaves these bytes unchanged under the default ink limits.
std::array<uint8_t, 4> gcr(uint8_t r, uint8_t g, uint8_t b) { return color::gcr_pixel(r, g, b, 0.8f); }
// The index i counts pixels in row order from the top left, not bytes.
std::array<uint8_t, 4> ink_at(const Prepared& p, size_t i) {
  return {p.cmyk_plane[i * 4], p.cmyk_plane[i * 4 + 1], p.cmyk_plane[i * 4 + 2], p.cmyk_plane[i * 4 + 3]};
}

TEST(Prepare, AlphaThresholdAndScaledCoverage) {
  const Engine eng;
  // One colour at alpha 127, 128 and 255: the two values either side of the threshold, and full
  // cover.
  const std::vector<uint8_t> px{200, 150, 100, 127, 200, 150, 100, 128, 200, 150, 100, 255};
  config::WhiteSettings ws = white_defaults();
  const Prepared t = prepare(rgba(3, 1, px), eng.options(ws));
  EXPECT_EQ(t.coverage_plane, (std::vector<uint8_t>{0, 255, 255}));
  EXPECT_EQ(ink_at(t, 0), (std::array<uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(t.white_plane[0], 0);
  EXPECT_EQ(ink_at(t, 1), gcr(200, 150, 100));  // 128 prints fully
  EXPECT_EQ(t.white_plane[1], 255);

  ws.alpha_mode = config::AlphaMode::Scaled;
  const Prepared s = prepare(rgba(3, 1, px), eng.options(ws));
  EXPECT_EQ(s.coverage_plane, (std::vector<uint8_t>{127, 128, 255}));
  const auto full = gcr(200, 150, 100);
  for (int i = 0; i < 4; ++i) {
    // Scaled ink is the full ink times alpha / 255, rounded with halves up: a full byte of 100
    // would become floor(50.196 + 0.5) = 50 at alpha 128.
    EXPECT_EQ(s.cmyk_plane[4 + i], static_cast<uint8_t>(std::floor(128.0f / 255.0f * full[i] + 0.5f))) << i;
    EXPECT_EQ(s.cmyk_plane[8 + i], full[i]);
  }
  EXPECT_EQ(s.white_plane[1], 128);
}

TEST(Prepare, TransparentArtworkLeavesEverythingClear) {
  const Engine eng({"R"});
  config::WhiteSettings ws = white_defaults();
  ws.choke_x_mm = 5;  // a choke of a clear mask would still be clear; none is run
  const Prepared p = prepare(rgba(2, 2, std::vector<uint8_t>(16, 0)), eng.options(ws));
  EXPECT_EQ(p.cmyk_plane, std::vector<uint8_t>(16, 0));
  EXPECT_EQ(p.extra_planes, std::vector<uint8_t>(4, 0));
  EXPECT_EQ(p.white_plane, std::vector<uint8_t>(4, 0));
  // 10 mm at 10 cells a millimetre gives 100 cells a side, and a new BitMask has none set.
  EXPECT_EQ(p.white_mask, white::BitMask(100, 100));
  EXPECT_EQ(p.sample_white(0.5, 0.5), 0.0f);
}

// One opaque pixel through the white rules: its ink and white bytes.
TEST(Prepare, WhiteRules) {
  // An opaque pixel's colour, the edit that sets up the rule, and the results expected. The edit
  // gets both the white settings and the options, since the white limit and the white channel
  // belong to the latter.
  struct Case {
    std::string name;
    std::array<uint8_t, 3> rgb;
    std::function<void(config::WhiteSettings&, PrepareOptions&)> edit;
    bool ink;       // the pixel keeps its colour ink
    uint8_t white;  // its white byte
    bool mask;      // the mask is set
  };
  const auto none = [](config::WhiteSettings&, PrepareOptions&) {};
  // Density 0.5 gives 127.5, which rounds up to 128, and a limit of 0.2 gives 51. The last two
  // rows bracket the highlight threshold of 0.9 × 255 = 229.5: 240 in every channel loses its ink,
  // while a blue of 228 alone is enough to keep it.
  const std::vector<Case> cases{
      {"defaults", {200, 150, 100}, none, true, 255, true},
      {"color_only", {200, 150, 100}, [](auto& w, auto&) { w.mode = config::PrintMode::ColorOnly; }, true, 0, false},
      {"white_only", {200, 150, 100}, [](auto& w, auto&) { w.mode = config::PrintMode::WhiteOnly; }, false, 255, true},
      {"no white channel", {200, 150, 100}, [](auto&, auto& o) { o.white_channel = false; }, true, 0, false},
      {"white_only without a white channel", {200, 150, 100},
       [](auto& w, auto& o) {
         w.mode = config::PrintMode::WhiteOnly;
         o.white_channel = false;
       },
       false, 0, false},
      {"density", {200, 150, 100}, [](auto& w, auto&) { w.density = 0.5f; }, true, 128, true},
      {"density clamped", {200, 150, 100}, [](auto& w, auto&) { w.density = 3; }, true, 255, true},
      {"white limit", {200, 150, 100}, [](auto&, auto& o) { o.white_limit = 0.2f; }, true, 51, true},
      {"boost over lightness 102",
       {102, 102, 102},
       [](auto& w, auto&) {
         w.boost_enabled = true;
         w.floor = 0.2f;
         w.boost = 0.5f;
       },
       true, 102, true},  // (0.2 + 0.4 × 0.5) × 255
      {"boost off ignores floor", {102, 102, 102}, [](auto& w, auto&) { w.floor = 0.2f; }, true, 255, true},
      {"boost clamped", {255, 0, 0},
       [](auto& w, auto&) {
         // The floor of 0.9 leaves only 0.1 before full white, so this boost overshoots and the
         // byte must stop at 255 instead of wrapping.
         w.boost_enabled = true;
         w.floor = 0.9f;
         w.boost = 4;
       },
       true, 255, true},
      {"knockout under black", {0, 0, 0},
       [](auto& w, auto&) {
         // Black has lightness 0, below 0.1, so its white goes and the mask stays clear, while the
         // colour ink still prints.
         w.black_knockout = true;
         w.black_knockout_lightness = 0.1f;
       },
       true, 0, false},
      {"knockout removes colour", {0, 0, 0},
       [](auto& w, auto&) {
         // With the extra flag the same pixel loses its ink too and nothing prints there.
         w.black_knockout = true;
         w.black_knockout_lightness = 0.1f;
         w.black_knockout_remove_color = true;
       },
       false, 0, false},
      {"knockout spares light pixels", {200, 150, 100},
       [](auto& w, auto&) {
         w.black_knockout = true;
         w.black_knockout_lightness = 0.1f;
       },
       true, 255, true},
      {"highlight", {240, 240, 240}, [](auto& w, auto&) { w.white_highlight_threshold = 0.9f; }, false, 255, true},
      {"below highlight", {240, 240, 228}, [](auto& w, auto&) { w.white_highlight_threshold = 0.9f; }, true, 255, true},
  };
  const Engine eng;
  for (const Case& c : cases) {
    config::WhiteSettings ws = white_defaults();
    PrepareOptions opt = eng.options(ws);
    c.edit(ws, opt);
    // The options took their copy of the settings before the edit ran, so the edited ones have to
    // be put back in.
    opt.white = ws;
    const Prepared p = prepare(rgba(1, 1, {c.rgb[0], c.rgb[1], c.rgb[2], 255}), opt);
    const auto want = c.ink && ws.mode != config::PrintMode::WhiteOnly ? gcr(c.rgb[0], c.rgb[1], c.rgb[2])
                                                                       : std::array<uint8_t, 4>{};
    EXPECT_EQ(ink_at(p, 0), want) << c.name;
    // If the expected ink were itself zero, the comparison above could not tell ink that was kept
    // from ink that was removed.
    if (c.ink) {
      EXPECT_NE(want, (std::array<uint8_t, 4>{})) << c.name;
    }
    EXPECT_EQ(p.white_plane[0], c.white) << c.name;
    // One pixel covers the whole item, so the middle cell stands for the mask. A faint white such
    // as 51 still sets it: the mask asks whether there is white, not how much.
    EXPECT_EQ(p.white_mask.get(50, 50), c.mask) << c.name;
  }
}

TEST(Prepare, CmykArtworkNeverTakesTheHighlightRule) {
  const Engine eng;
  config::WhiteSettings ws = white_defaults();
  ws.white_highlight_threshold = 0;  // every RGB pixel would lose its ink
  // CMYK artwork has five bytes a pixel: the four inks, then alpha.
  input::Artwork a = rgba(1, 1, {10, 0, 0, 0, 255});
  a.cmyk = true;
  const Prepared p = prepare(std::move(a), eng.options(ws));
  EXPECT_EQ(ink_at(p, 0), (std::array<uint8_t, 4>{10, 0, 0, 0}));
  // The control: an RGB pixel under the same settings does lose its ink, so the threshold is in
  // force and the CMYK pixel was spared for being CMYK.
  const Prepared q = prepare(rgba(1, 1, {10, 0, 0, 255}), eng.options(ws));
  EXPECT_EQ(ink_at(q, 0), (std::array<uint8_t, 4>{}));
}

TEST(Prepare, CmykLightnessComesFromTheProofColour) {
  const Engine eng;
  config::WhiteSettings ws = white_defaults();
  ws.black_knockout = true;
  // The threshold sits one step above the proof of full black, so K 255 (30 < 31) loses its white,
  // while K 200 proofs lighter and keeps it.
  ws.black_knockout_lightness = 31.0f / 255.0f;  // full black proofs as (30, 30, 30)
  for (const auto& [k, white] : {std::pair<uint8_t, uint8_t>{255, 0}, {200, 255}}) {
    input::Artwork a = rgba(1, 1, {0, 0, 0, k, 255});
    a.cmyk = true;
    EXPECT_EQ(prepare(std::move(a), eng.options(ws)).white_plane[0], white) << int(k);
  }
}

TEST(Prepare, ExtendedInksAreSplitOut) {
  const Engine eng({"R", "G"});
  const Prepared p = prepare(rgba(2, 1, {255, 0, 0, 255, 0, 255, 0, 255}), eng.options(white_defaults()));
  ASSERT_EQ(p.extra_count, 2u);
  // Extra bytes are interleaved by pixel in the separator's order: R and G of the first pixel,
  // then R and G of the second.
  EXPECT_EQ(p.extra_planes, (std::vector<uint8_t>{255, 0, 0, 128}));  // red pixel: red; green: half green
  EXPECT_EQ(ink_at(p, 0), (std::array<uint8_t, 4>{0, 0, 0, 0}));
  // The span is one longer than the two extra inks, and the last -1 must survive: sample_extra
  // writes no further than extra_count.
  std::array<float, 3> out{-1, -1, -1};
  p.sample_extra(0, 0, out);
  EXPECT_EQ(out, (std::array<float, 3>{255, 0, -1}));
}

TEST(Prepare, MaskSize) {
  // 100 / 25.4 × 150 = 590.55, which rounds to 591; a length of zero still yields one cell.
  EXPECT_EQ(mask_size("width", 100, 150), 591u);
  EXPECT_EQ(mask_size("width", 0, 150), 1u);
  EXPECT_EQ(mask_size("width", 25.4, 1), 1u);
  for (double bad : std::array<double, 4>{std::nan(""), 1e12, -1e12, INFINITY}) EXPECT_THROW(mask_size("width", bad, 720), vask_base::Error);
  const Engine eng;
  config::WhiteSettings ws = white_defaults();
  ws.mask_dpi = 150;
  const Prepared p = prepare(rgba(1, 1, {0, 0, 0, 255}), eng.options(ws, {100, 50.8}));
  EXPECT_EQ(p.white_mask.width, 591u);
  EXPECT_EQ(p.white_mask.height, 300u);
  // A resolution of 0 counts as 1, so 100 mm, or 3.94 inches, becomes 4 cells.
  ws.mask_dpi = 0;  // one cell an inch
  EXPECT_EQ(prepare(rgba(1, 1, {0, 0, 0, 255}), eng.options(ws, {100, 50.8})).white_mask.width, 4u);
  try {
    (void)prepare(rgba(1, 1, {0, 0, 0, 255}), eng.options(white_defaults(), {1e9, 1}));
    ADD_FAILURE();
  } catch (const vask_base::Error& e) {
    // rfind with position 0 matches only at the start, so the message has to open with the side
    // and the length at fault.
    EXPECT_EQ(e.display().rfind("white mask width of 1000000000", 0), 0u) << e.display();
    EXPECT_NE(e.display().find("cells is too large"), std::string::npos) << e.display();
  }
  // 100000 × 100000 × 4 does not fit in 32 bits, so the byte count has to be worked out in 64.
  // Planes of this size would also pass kPlaneBudgetBytes; the text shows that the short pixel
  // buffer is reported first.
  try {
    (void)prepare(rgba(100000, 100000, {}), eng.options(white_defaults()));
    ADD_FAILURE();
  } catch (const vask_base::Error& e) {
    EXPECT_NE(e.display().find("holds only 0 of 40000000000 bytes"), std::string::npos) << e.display();
  }
}

TEST(Prepare, ChokeAxesFollowRotation) {
  const Engine eng;
  config::WhiteSettings ws = white_defaults();
  // Only one axis is choked, so the side that loses cells shows which mask axis the setting was
  // applied to.
  ws.choke_x_mm = 1;  // 10 cells
  ws.choke_y_mm = 0;
  for (uint8_t rot : {0, 1, 2, 3}) {
    PrepareOptions opt = eng.options(ws);
    opt.rotation = rot;
    const Prepared p = prepare(rgba(1, 1, {0, 0, 0, 255}), opt);
    // A quarter turn swaps the axes; a half turn brings them back. Cell (5, 50) lies within 10
    // cells of the left edge, so it is cleared at 0 and 2 turns and survives at 1 and 3, the
    // reverse of cell (50, 5).
    const bool quarter = rot % 2 == 1;
    // Choked along columns near the left and right edges, or along rows near top and bottom.
    EXPECT_EQ(p.white_mask.get(5, 50), quarter) << int(rot);
    EXPECT_EQ(p.white_mask.get(50, 5), !quarter) << int(rot);
    EXPECT_TRUE(p.white_mask.get(50, 50));
  }
}

TEST(Prepare, EmbeddedProfileThatFailsEndsThePreparation) {
  const Engine eng;
  input::Artwork a = rgba(1, 1, {0, 0, 0, 255});
  // Three bytes cannot hold an ICC profile. The failure must end in an exception, not in a warning
  // and a fallback conversion.
  a.icc_profile = std::vector<uint8_t>{1, 2, 3};
  a.warnings = {"w"};
  EXPECT_THROW((void)prepare(std::move(a), eng.options(white_defaults())), vask_base::Error);
  input::Artwork b = rgba(1, 1, {0, 0, 0, 255});
  b.warnings = {"kept"};
  // The artwork's own warnings come through, and a plain conversion adds none to them.
  EXPECT_EQ(prepare(std::move(b), eng.options(white_defaults())).warnings, std::vector<std::string>{"kept"});
}

TEST(Prepare, BackgroundKeyedOutOfRgbOnly) {
  const Engine eng;
  config::WhiteSettings ws = white_defaults();
  // The key colour is left at its default, which the white pixel matches and the black one does
  // not.
  ws.background_removal = config::BackgroundRemoval::Global;
  const Prepared p = prepare(rgba(2, 1, {255, 255, 255, 255, 0, 0, 0, 255}), eng.options(ws));
  EXPECT_EQ(p.coverage_plane, (std::vector<uint8_t>{0, 255}));
}

TEST(PreparedSampling, CornersAndCoverageScale) {
  const Engine eng;
  // 2 × 2: top-left and bottom-right opaque, the others transparent.
  const Prepared p = prepare(rgba(2, 2, {0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 128, 128, 128, 255}),
                             eng.options(white_defaults()));
  const auto tl = gcr(0, 0, 0), br = gcr(128, 128, 128);
  const auto as_f = [](std::array<uint8_t, 4> b) { return std::array<float, 4>{1.f * b[0], 1.f * b[1], 1.f * b[2], 1.f * b[3]}; };
  // Pixel centres lie at 0.25 and 0.75 of each side, so u = 0 and u = 1 fall outside them and
  // clamp to the corner pixels, as does -3 below.
  EXPECT_EQ(p.sample_cmyk(0, 0), as_f(tl));
  EXPECT_EQ(p.sample_cmyk(1, 1), as_f(br));
  EXPECT_EQ(p.sample_cmyk(-3, 0.1), as_f(tl));
  // Halfway between the covered top-left and the uncovered top-right: c = 0.5, the full ink.
  EXPECT_EQ(p.sample_cmyk(0.5, 0.25), as_f(tl));
  // Just past halfway towards the uncovered pixel nothing prints.
  EXPECT_EQ(p.sample_cmyk(0.51, 0.25), (std::array<float, 4>{}));
  // White is gated by the mask cell under the point: (25, 25) is set here, (75, 25) in the next
  // line is not.
  EXPECT_EQ(p.sample_white(0.25, 0.25), 255.0f);
  EXPECT_EQ(p.sample_white(0.75, 0.25), 0.0f);  // clear mask cell

  config::WhiteSettings ws = white_defaults();
  ws.alpha_mode = config::AlphaMode::Scaled;
  const Prepared s = prepare(rgba(2, 1, {0, 0, 0, 255, 0, 0, 0, 0}), eng.options(ws));
  // Midway between an opaque and a clear pixel. In Scaled mode the ink was already multiplied by
  // alpha, so the blend of full and zero stays at half instead of being divided by the coverage as
  // in Threshold mode.
  const auto half = s.sample_cmyk(0.5, 0.5);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(half[i], 0.5f * tl[i]);  // no coverage scale
}

// The mask rule cell by cell: the lit share of the white plane at the cell's centre, bilinearly.
white::BitMask plain_mask(const Prepared& p, uint32_t mw, uint32_t mh) {
  // Works from the finished white plane, so it checks only the step from plane to mask; a wrong
  // white plane would give the same wrong mask on both sides.
  white::BitMask m(mw, mh);
  const auto lit = [&](size_t x, size_t y) { return p.white_plane[y * p.width + x] != 0 ? 1.0 : 0.0; };
  for (uint32_t my = 0; my < mh; ++my)
    for (uint32_t mx = 0; mx < mw; ++mx) {
      // The cell's centre in pixel coordinates, clamped to the outer pixel centres. With 800 cells
      // over 301 pixels, cell 0 lands at 0.5 × 0.376 - 0.5 = -0.31 and is held at 0.
      const double sx = std::clamp((mx + 0.5) * (static_cast<double>(p.width) / mw) - 0.5, 0.0, p.width - 1.0);
      const double sy = std::clamp((my + 0.5) * (static_cast<double>(p.height) / mh) - 0.5, 0.0, p.height - 1.0);
      const size_t x0 = static_cast<size_t>(sx), y0 = static_cast<size_t>(sy);
      // At the last pixel the neighbour is the pixel itself, which also covers artworks one pixel
      // wide or high.
      const size_t x1 = std::min<size_t>(x0 + 1, p.width - 1), y1 = std::min<size_t>(y0 + 1, p.height - 1);
      const double fx = sx - x0, fy = sy - y0;
      const double val =
          (1 - fy) * ((1 - fx) * lit(x0, y0) + fx * lit(x1, y0)) + fy * ((1 - fx) * lit(x0, y1) + fx * lit(x1, y1));
      // Four lit neighbours set the cell and none leave it clear without relying on the rounded
      // sum; in between, a share of exactly one half counts as set.
      const double n = lit(x0, y0) + lit(x1, y0) + lit(x0, y1) + lit(x1, y1);
      m.set(mx, my, n == 4 || (n != 0 && val >= 0.5));
    }
  return m;
}

TEST(Prepare, MaskFollowsTheWhitePlaneCellByCell) {
  // Blobs of white with ragged edges and specks, on masks finer and coarser than the artwork,
  // one cell a pixel, rows of one pixel and of one cell, widths around a 64-cell word.
  const Engine eng;
  struct Case {
    uint32_t w, h;
    std::array<double, 2> mm;
    uint32_t dpi;
  };
  // 80 × 50 mm at 254 dpi gives 800 × 500 cells, at 25 dpi 79 × 49, and 30.1 × 18.7 mm exactly one
  // cell a pixel. Widths of 6.4 and 6.5 mm give 64 and 65 cells, a full word and one cell more.
  const Case cases[] = {{301, 187, {80, 50}, 254}, {301, 187, {80, 50}, 25},  {301, 187, {30.1, 18.7}, 254},
                        {1, 40, {5, 20}, 254},      {90, 1, {20, 5}, 254},     {130, 70, {6.4, 3.3}, 254},
                        {130, 70, {6.5, 3.3}, 254}, {64, 64, {25.6, 25.6}, 254}};
  for (const Case& c : cases) {
    std::vector<uint8_t> px(size_t{c.w} * c.h * 4);
    // The seed comes from the case's size and the unsigned arithmetic wraps, so the same pixels
    // come out on every run and platform.
    uint32_t s = c.w * 7919 + c.h;
    for (uint32_t y = 0; y < c.h; ++y)
      for (uint32_t x = 0; x < c.w; ++x) {
        s = s * 1103515245u + 12345u;
        const double dx = (x - c.w * 0.4) / (c.w * 0.3 + 1), dy = (y - c.h * 0.5) / (c.h * 0.35 + 1);
        // The ellipse's limit varies from 1.0 to 1.2475 pixel by pixel, which frays its edge.
        const bool blob = dx * dx + dy * dy < 1.0 + ((s >> 16) % 100) / 400.0;
        const bool speck = (s >> 20) % 97 == 0;
        uint8_t* q = px.data() + (size_t{y} * c.w + x) * 4;
        // A speck flips its pixel: a hole inside the blob, a lone dot outside it.
        q[0] = 200, q[1] = 40, q[2] = 90, q[3] = (blob != speck) ? 255 : 0;
      }
    config::WhiteSettings ws = white_defaults();
    ws.mask_dpi = c.dpi;
    const Prepared p = prepare(rgba(c.w, c.h, px), eng.options(ws, c.mm));
    ASSERT_EQ(p.white_mask, plain_mask(p, p.white_mask.width, p.white_mask.height))
        << c.w << "x" << c.h << " on " << p.white_mask.width << "x" << p.white_mask.height;
  }
}

TEST(Prepare, SameOnOneAndEightThreads) {
  const Engine eng({"R", "O", "G", "B"});
  const uint32_t w = 301, h = 187;
  std::vector<uint8_t> px(size_t{w} * h * 4);
  uint32_t s = 12345;
  // Alpha is random as well, so Scaled coverage, boost and knockout meet many values.
  for (auto& b : px) {
    s = s * 1103515245u + 12345u;
    b = static_cast<uint8_t>(s >> 16);
  }
  config::WhiteSettings ws = white_defaults();
  ws.alpha_mode = config::AlphaMode::Scaled;
  ws.boost_enabled = true;
  ws.boost = 0.7f;
  ws.floor = 0.1f;
  ws.black_knockout = true;
  ws.choke_x_mm = 0.3;
  ws.choke_y_mm = 0.2;
  const auto run = [&](int threads) {
    // TBB work started inside execute runs in this arena, whose limit caps the threads that take
    // part.
    tbb::task_arena arena(threads);
    Prepared p;
    arena.execute([&] { p = prepare(rgba(w, h, px), eng.options(ws, {80, 50})); });
    return p;
  };
  const Prepared one = run(1), eight = run(8);
  EXPECT_EQ(one.cmyk_plane, eight.cmyk_plane);
  EXPECT_EQ(one.extra_planes, eight.extra_planes);
  EXPECT_EQ(one.white_plane, eight.white_plane);
  EXPECT_EQ(one.coverage_plane, eight.coverage_plane);
  EXPECT_EQ(one.white_mask, eight.white_mask);
  // Two empty separations would compare equal too, so some extended ink has to be present.
  EXPECT_NE(one.extra_planes, std::vector<uint8_t>(one.extra_planes.size(), 0));
}

// Made in rows, every row published is final and the whole is prepare's, byte for byte,
// whatever the white settings that change which rows the mask reads; also with each step in
// parts, its rows converted on threads of their own in any order and published only as the
// step ends.
TEST(RowPreparation, SameAsTheWholePreparation) {
  const Engine plain, extended({"R", "O", "G", "B"});
  struct Case {
    const char* name;
    const Engine* eng;
    uint32_t w, h;
    std::array<double, 2> mm;
    std::function<void(config::WhiteSettings&)> set;
  };
  const Case cases[] = {
      {"defaults", &plain, 301, 187, {80, 50}, [](config::WhiteSettings&) {}},
      {"choked, scaled, boosted", &extended, 301, 187, {80, 50},
       [](config::WhiteSettings& ws) {
         ws.alpha_mode = config::AlphaMode::Scaled;
         ws.boost_enabled = true;
         ws.boost = 0.7f;
         ws.black_knockout = true;
         ws.choke_x_mm = 0.3;
         // 11 mask rows of vertical choke, so a mask row depends on white well below it and has to
         // trail the rows converted.
         ws.choke_y_mm = 1.1;
       }},
      {"mask coarser than the artwork", &plain, 301, 187, {30.1, 18.7}, [](config::WhiteSettings& ws) { ws.choke_y_mm = 0.4; }},
      {"colour only", &plain, 120, 75, {30, 20}, [](config::WhiteSettings& ws) { ws.mode = config::PrintMode::ColorOnly; }},
      {"white only, keyed out", &plain, 120, 75, {30, 20},
       [](config::WhiteSettings& ws) {
         ws.mode = config::PrintMode::WhiteOnly;
         ws.background_removal = config::BackgroundRemoval::Global;
         // The same colour as the keyed pixels generated below, about one in five, so that the key
         // really removes some.
         ws.background_key_rgb = {200, 40, 90};
       }},
      {"choked away", &plain, 120, 75, {30, 20}, [](config::WhiteSettings& ws) { ws.choke_y_mm = 40; }},
      {"one row", &plain, 90, 1, {20, 5}, [](config::WhiteSettings& ws) { ws.choke_x_mm = 0.2; }},
  };
  for (const bool in_parts : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (in_parts ? ", in parts" : ""));
      std::vector<uint8_t> px(size_t{c.w} * c.h * 4);
      uint32_t seed = c.w * 31 + c.h;
      for (uint32_t y = 0; y < c.h; ++y)
        for (uint32_t x = 0; x < c.w; ++x) {
          seed = seed * 1103515245u + 12345u;
          const double dx = (x - c.w * 0.4) / (c.w * 0.3 + 1), dy = (y - c.h * 0.5) / (c.h * 0.35 + 1);
          uint8_t* q = px.data() + (size_t{y} * c.w + x) * 4;
          const bool keyed = (seed >> 12) % 5 == 0;
          q[0] = keyed ? 200 : static_cast<uint8_t>(seed >> 16);
          q[1] = keyed ? 40 : static_cast<uint8_t>(x * 3);
          q[2] = keyed ? 90 : static_cast<uint8_t>(y * 5);
          q[3] = dx * dx + dy * dy < 1.0 ? 255 : static_cast<uint8_t>((seed >> 24) % 2 ? 0 : 180);
        }
      config::WhiteSettings ws = white_defaults();
      c.set(ws);
      const PrepareOptions opts = c.eng->options(ws, c.mm);
      ASSERT_TRUE(RowPreparation::takes(opts));
      const Prepared want = prepare(rgba(c.w, c.h, px), opts);
      RowPreparation rows(input::ArtworkRows(rgba(c.w, c.h, px)), opts);
      // Taken once, before the first step: the steps fill these same buffers, and the checks read
      // them through this pointer as they grow.
      const std::shared_ptr<const Prepared> got = rows.prepared();
      ASSERT_EQ(got->width, c.w);
      ASSERT_EQ(got->white_mask.height, want.white_mask.height);
      // Compares the first n rows only. Rows below are not final yet, and the CMYK plane may run
      // on past its pixels, so whole vectors cannot be compared.
      const auto same_rows = [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t per_row,
                                 uint32_t n) {
        return std::equal(a.begin(), a.begin() + static_cast<ptrdiff_t>(per_row * n), b.begin());
      };
      const size_t ex = want.extra_count;
      bool more = true;
      int steps = 0;
      while (more) {
        if (in_parts) {
          const uint32_t before = rows.rows_ready();
          const RowPreparation::StepRows step = rows.begin_step();
          ASSERT_EQ(step.from, before);
          std::vector<std::thread> parts;
          // Cuts the step into strips of at most 5 rows from the bottom up: rows 0 to 12 become
          // [7, 12), [2, 7) and [0, 2). Each row falls in one strip, as convert requires, and a
          // step without rows starts no thread.
          for (uint32_t y = step.to; y > step.from; y -= std::min(y - step.from, 5u))
            parts.emplace_back([&rows, &step, y] { rows.convert(y - std::min(y - step.from, 5u), y); });
          // end_step may run only when the strips are done, and the threads refer to step, which
          // dies with this block.
          for (std::thread& t : parts) t.join();
          // Conversion alone publishes nothing; a reader sees the new rows only after end_step.
          ASSERT_EQ(rows.rows_ready(), before);
          more = rows.end_step();
        } else {
          more = rows.step();
        }
        ++steps;
        const uint32_t r = rows.rows_ready(), m = rows.mask_rows_ready();
        ASSERT_LE(r, c.h);
        ASSERT_TRUE(same_rows(got->cmyk_plane, want.cmyk_plane, size_t{c.w} * 4, r)) << r;
        ASSERT_TRUE(same_rows(got->extra_planes, want.extra_planes, c.w * ex, r)) << r;
        ASSERT_TRUE(same_rows(got->white_plane, want.white_plane, c.w, r)) << r;
        ASSERT_TRUE(same_rows(got->coverage_plane, want.coverage_plane, c.w, r)) << r;
        // Mask rows are compared as whole words, so the unused bits past the width have to agree
        // as well.
        const size_t wpr = want.white_mask.words_per_row;
        ASSERT_TRUE(std::equal(want.white_mask.words.begin(), want.white_mask.words.begin() + static_cast<ptrdiff_t>(wpr * m),
                               got->white_mask.words.begin()))
            << m;
        // Ends the test if step keeps promising more without finishing.
        ASSERT_LT(steps, 1000);
      }
      EXPECT_EQ(rows.rows_ready(), c.h);
      EXPECT_EQ(rows.mask_rows_ready(), want.white_mask.height);
      EXPECT_EQ(got->white_mask, want.white_mask);
      // A tall artwork has to take more than two steps; done in one, the checks on partial rows
      // would prove nothing.
      EXPECT_GT(steps, c.h > 64 ? 2 : 0);
    }
  }
}

TEST(RowPreparation, OnlyUprightWithoutAFloodFill) {
  const Engine eng;
  config::WhiteSettings ws = white_defaults();
  PrepareOptions opts = eng.options(ws);
  EXPECT_TRUE(RowPreparation::takes(opts));
  opts.rotation = 2;
  EXPECT_FALSE(RowPreparation::takes(opts));
  ws.background_removal = config::BackgroundRemoval::Flood;
  // Fresh options have rotation 0 again, so the flood fill alone causes this refusal. Whether a
  // fill reaches a pixel can depend on rows further down, which are not decoded yet when the upper
  // ones are made.
  EXPECT_FALSE(RowPreparation::takes(eng.options(ws)));
  ws.background_removal = config::BackgroundRemoval::Global;
  EXPECT_TRUE(RowPreparation::takes(eng.options(ws)));
}

}  // namespace
}  // namespace corvel_core::prepare
