#include "core/view/view.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/prn/error.hpp"
#include "core/prn/test_util.hpp"
#include "core/prn/writer.hpp"

namespace corvel_core::view {
namespace {

using prn::PrnHeader;
using prn::testing::header_for;
using prn::testing::TempDir;

// Writes a PRN whose level at (channel, x, line) is level(channel, x, line).
void write_prn(const std::filesystem::path& path, const PrnHeader& h,
               const std::function<uint8_t(uint32_t, uint32_t, uint32_t)>& level) {
  prn::PrnWriter w(std::make_unique<prn::FileSink>(path), h);
  std::vector<std::vector<uint8_t>> rows(h.channels, std::vector<uint8_t>(h.width));
  for (uint32_t y = 0; y < h.lines; ++y) {
    for (uint32_t c = 0; c < h.channels; ++c)
      for (uint32_t x = 0; x < h.width; ++x) rows[c][x] = level(c, x, y);
    w.write_line(rows);
  }
  (void)w.finish();
}

config::ChannelDef channel(config::InkKind ink, std::array<uint8_t, 3> rgb) {
  config::ChannelDef d;
  d.name = ink.text();
  d.ink = ink;
  d.preview_rgb = rgb;
  return d;
}

template <class F>
std::string error_of(F&& f) {
  try {
    f();
  } catch (const vask_base::Error& e) {
    return e.display();
  }
  return "no error";
}

ViewOptions options(uint32_t max_side, float large_weight = 1.0f) {
  ViewOptions o;
  o.max_side_px = max_side;
  o.level_weights = {0.3f, 0.6f, large_weight};
  o.background = {255, 255, 255};
  return o;
}

TEST(ViewScale, BlocksStaySquareOnTheFilm) {
  struct Case {
    uint32_t width, lines, xdpi, ydpi, max_side;
    Scale want;
  };
  const Case cases[] = {
      {12000, 30000, 720, 720, 2000, {15, 15, 800, 2000}},
      // 1440 across, 720 along: rows are twice as far apart as columns.
      {8000, 1000, 1440, 720, 2000, {4, 2, 2000, 500}},
      {100, 50, 720, 720, 2000, {1, 1, 100, 50}},
      {100, 50, 720, 1440, 2000, {1, 2, 100, 25}},
      {17000, 0, 720, 720, 1200, {15, 15, 1134, 0}},
      {0, 0, 720, 720, 2000, {1, 1, 0, 0}},
      // A longest side of 0 counts as 1.
      {10, 10, 720, 720, 0, {10, 10, 1, 1}},
      // Sides that are whole multiples of the longest side: exact blocks, not one more.
      {1, 98000, 720, 720, 2000, {49, 49, 1, 2000}},
      {1, 29400, 1440, 720, 1200, {49, 25, 1, 1176}},
      // 700 / 72 × 45 is 437.5 exactly, rounded up.
      {4500, 876, 72, 700, 100, {45, 438, 100, 2}},
  };
  for (const auto& c : cases) {
    const Scale s = scale_for(header_for(c.width, c.lines, 1, c.xdpi, c.ydpi), c.max_side);
    EXPECT_EQ(s.fx, c.want.fx) << c.width << "x" << c.lines;
    EXPECT_EQ(s.fy, c.want.fy) << c.width << "x" << c.lines;
    EXPECT_EQ(s.width, c.want.width) << c.width << "x" << c.lines;
    EXPECT_EQ(s.height, c.want.height) << c.width << "x" << c.lines;
  }
}

TEST(ViewRender, PartialBlocksAverageWhatTheyHold) {
  // 10 × 7 pixels in blocks of 3: the last column block holds one column, the last row block
  // one row, and a fully inked file still shows full coverage there.
  TempDir dir;
  const auto path = dir / "full.prn";
  write_prn(path, header_for(10, 7, 1), [](uint32_t, uint32_t, uint32_t) { return uint8_t{3}; });
  const std::vector<config::ChannelDef> defs = {channel(config::InkKind::Black, {0, 0, 0})};
  for (auto [weight, grey] : {std::pair{1.0f, 0}, std::pair{0.8f, 51}}) {
    const Rendered r = render(path, defs, options(4, weight));
    ASSERT_EQ(r.composite.width, 4u);
    ASSERT_EQ(r.composite.height, 3u);
    ASSERT_EQ(r.channels.size(), 1u);
    for (uint8_t g : r.channels[0].pixels) EXPECT_EQ(g, grey) << weight;
    EXPECT_EQ(r.header, header_for(10, 7, 1));
  }
}

TEST(ViewRender, FullBlocksOfLargeDropsAtWeightPointEight) {
  // Whatever the block size, the mean of equal weights is that weight: grey 255 − 204.
  struct Case {
    uint32_t side, max_side, block;
  };
  const Case cases[] = {{10, 2, 5}, {40, 2, 20}, {60, 2, 30}, {45, 3, 15}};
  TempDir dir;
  for (const auto& c : cases) {
    const auto path = dir / ("full" + std::to_string(c.side) + ".prn");
    write_prn(path, header_for(c.side, c.side, 1), [](uint32_t, uint32_t, uint32_t) { return uint8_t{3}; });
    const Rendered r = render(path, default_channels(1), options(c.max_side, 0.8f));
    ASSERT_EQ(r.channels[0].width, c.side / c.block) << c.block;
    for (uint8_t g : r.channels[0].pixels) EXPECT_EQ(g, 51) << "blocks of " << c.block;
  }
}

TEST(ViewRender, CoverageIsTheMeanDropWeight) {
  // One block of 2 × 2 (max side 2 over 4 × 4 pixels): levels 1, 2, 3, 0 weigh
  // 0.3 + 0.6 + 1 + 0 = 1.9, a coverage of 0.475: grey 255 − ⌊121.125⌋ = 134.
  TempDir dir;
  const auto path = dir / "mix.prn";
  write_prn(path, header_for(4, 4, 1), [](uint32_t, uint32_t x, uint32_t y) {
    return static_cast<uint8_t>(((x % 2) + 2 * (y % 2) + 1) % 4);
  });
  const Rendered r = render(path, default_channels(1), options(2));
  ASSERT_EQ(r.channels[0].width, 2u);
  for (uint8_t g : r.channels[0].pixels) EXPECT_EQ(g, 134);
}

TEST(ViewRender, WhiteLightensAndInksDarken) {
  // Black film. Channel 0 is the first white and lays its colour; channel 1, a second white,
  // changes nothing (were it mixed in, the film would turn red); channel 2, cyan, darkens by
  // c × (1 − k × (1 − ink)).
  TempDir dir;
  const auto path = dir / "white.prn";
  write_prn(path, header_for(8, 8, 3), [](uint32_t c, uint32_t x, uint32_t) {
    if (c == 2) return uint8_t(x < 4 ? 3 : 0);
    return uint8_t{3};
  });
  const std::vector<config::ChannelDef> defs = {channel(config::InkKind::White, {200, 200, 200}),
                                                channel(config::InkKind::White, {255, 0, 0}),
                                                channel(config::InkKind::Cyan, {0, 158, 224})};
  ViewOptions o = options(2);
  o.level_weights = {0.5f, 0.5f, 0.5f};
  o.background = {0, 0, 0};
  for (bool mirror : {false, true}) {
    o.mirror = mirror;
    const Rendered r = render(path, defs, o);
    ASSERT_EQ(r.composite.width, 2u);
    const size_t inked = mirror ? 1 : 0, clear = 1 - inked;
    const auto px = [&](size_t x) {
      return std::vector<uint8_t>(r.composite.pixels.begin() + 3 * x, r.composite.pixels.begin() + 3 * x + 3);
    };
    // Coverage 0.5 of the white too: black × 0.5 + 200 × 0.5 = 100 before the cyan.
    EXPECT_EQ(px(inked), (std::vector<uint8_t>{50, 81, 94})) << mirror;
    EXPECT_EQ(px(clear), (std::vector<uint8_t>{100, 100, 100})) << mirror;
    EXPECT_EQ(r.channels[2].at(static_cast<uint32_t>(inked), 0), 255 - 127);  // ⌊0.5 × 255⌋
    EXPECT_EQ(r.channels[2].at(static_cast<uint32_t>(clear), 0), 255);
  }
  o.level_weights = {1, 1, 1};
  o.mirror = false;
  const Rendered full = render(path, defs, o);
  EXPECT_EQ(std::vector<uint8_t>(full.composite.pixels.begin(), full.composite.pixels.begin() + 3),
            (std::vector<uint8_t>{0, 124, 176}));  // 200 × (0, 158, 224) / 255
  EXPECT_EQ(std::vector<uint8_t>(full.composite.pixels.begin() + 3, full.composite.pixels.begin() + 6),
            (std::vector<uint8_t>{200, 200, 200}));
}

TEST(ViewRender, HalfCoverageOnWhiteFilm) {
  // 200/255 × (1 − 0.5 × (1 − ink/255)) for ink (0, 158, 224) gives 100, 162, 188.
  TempDir dir;
  const auto path = dir / "cyan.prn";
  write_prn(path, header_for(8, 8, 1), [](uint32_t, uint32_t, uint32_t) { return uint8_t{3}; });
  ViewOptions o = options(8, 0.5f);
  o.background = {200, 200, 200};
  const Rendered r = render(path, std::vector<config::ChannelDef>{channel(config::InkKind::Cyan, {0, 158, 224})}, o);
  EXPECT_EQ(std::vector<uint8_t>(r.composite.pixels.begin(), r.composite.pixels.begin() + 3),
            (std::vector<uint8_t>{100, 162, 188}));
}

TEST(ViewCrop, LevelsAsGreysClippedAndResampled) {
  TempDir dir;
  const auto path = dir / "crop.prn";
  // Channel 1 holds level x mod 4 on every line.
  write_prn(path, header_for(10, 5, 2), [](uint32_t c, uint32_t x, uint32_t) { return uint8_t(c == 1 ? x % 4 : 3); });
  const GrayImage g = crop_levels(path, 1, 6, 3, 100, 1);  // past the right edge: clipped to 4 × 1
  ASSERT_EQ(g.width, 4u);
  ASSERT_EQ(g.height, 1u);
  EXPECT_EQ(g.pixels, (std::vector<uint8_t>{85, 0, 255, 170}));  // levels 2, 3, 0, 1

  // 720 across and 1440 along: each device pixel is twice as tall as wide, so the crop doubles
  // across, every source column shown twice.
  const auto tall = dir / "tall.prn";
  write_prn(tall, header_for(4, 2, 1, 720, 1440), [](uint32_t, uint32_t x, uint32_t y) { return uint8_t((x + y) % 4); });
  const GrayImage t = crop_levels(tall, 0, 0, 0, 4, 2);
  ASSERT_EQ(t.width, 8u);
  EXPECT_EQ(t.pixels, (std::vector<uint8_t>{255, 255, 170, 170, 85, 85, 0, 0, 170, 170, 85, 85, 0, 0, 255, 255}));
  // 1440 across: every second column.
  const auto wide = dir / "wide.prn";
  write_prn(wide, header_for(4, 1, 1, 1440, 720), [](uint32_t, uint32_t x, uint32_t) { return uint8_t(x); });
  EXPECT_EQ(crop_levels(wide, 0, 0, 0, 4, 1).pixels, (std::vector<uint8_t>{170, 0}));
  // 21 × 150 ÷ 28 is 112.5 exactly, which rounds up; 21 × (150 ÷ 28) lands an ulp below it.
  const auto odd = dir / "odd.prn";
  write_prn(odd, header_for(21, 1, 1, 28, 150), [](uint32_t, uint32_t, uint32_t) { return uint8_t{3}; });
  EXPECT_EQ(crop_levels(odd, 0, 0, 0, 21, 1).width, 113u);
}

TEST(ViewErrors, Messages) {
  TempDir dir;
  const auto path = dir / "two.prn";
  write_prn(path, header_for(10, 5, 3), [](uint32_t, uint32_t, uint32_t) { return uint8_t{1}; });
  const auto defs2 = default_channels(2);
  struct Case {
    std::function<void()> call;
    const char* message;
  };
  const Case cases[] = {
      {[&] { render(path, defs2, options(100)); }, "file has 3 channels but 2 channel definitions were given"},
      {[&] { crop_levels(path, 3, 0, 0, 1, 1); }, "no channel 3"},
      {[&] { crop_levels(path, 0, 10, 0, 5, 5); }, "crop is outside the file"},
      {[&] { crop_levels(path, 0, 0, 5, 5, 5); }, "crop is outside the file"},
      {[&] { crop_levels(path, 0, 2, 2, 0, 3); }, "crop is outside the file"},
      {[&] { render(dir / "none.prn", defs2, options(100)); }, "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.call), c.message);
  // Reader errors keep their kind.
  try {
    crop_levels(dir / "none.prn", 0, 0, 0, 1, 1);
  } catch (const prn::PrnError& e) {
    EXPECT_EQ(e.kind(), prn::PrnError::Kind::Io);
  }
}

TEST(ViewErrors, HostileHeadersNeitherHangNorBlowUp) {
  TempDir dir;
  auto write_header = [&](const std::string& name, const PrnHeader& h) {
    const auto path = dir / name;
    const auto b = prn::to_bytes(h);
    prn::testing::write_bytes(path, std::vector<uint8_t>(b.begin(), b.end()));
    return path;
  };
  // No channels, or rows of no pixels: four billion lines of nothing, refused on opening.
  const auto no_channels = write_header("c0.prn", header_for(16, 0xFFFFFFFF, 0));
  const std::string no_channels_message =
      no_channels.string() + ": the header describes 4294967295 lines of 0 bytes (width 16, 0 channels)";
  EXPECT_EQ(error_of([&] { render(no_channels, {}, options(1200)); }), no_channels_message);
  EXPECT_EQ(error_of([&] { render(no_channels, {}, options(0xFFFFFFFF)); }), no_channels_message);
  const auto no_width = write_header("w0.prn", header_for(0, 0xFFFFFFFF, 2));
  const std::string no_width_message =
      no_width.string() + ": the header describes 4294967295 lines of 0 bytes (width 0, 2 channels)";
  EXPECT_EQ(error_of([&] { render(no_width, default_channels(2), options(1200)); }), no_width_message);
  EXPECT_EQ(error_of([&] { crop_levels(no_width, 0, 0, 0, 10, 10); }), no_width_message);
  // A header of width 0 and no lines opens: there is nothing to show.
  const auto blank = write_header("b.prn", header_for(0, 0, 2));
  EXPECT_EQ(render(blank, default_channels(2), options(1200)).composite.width, 0u);
  EXPECT_EQ(error_of([&] { crop_levels(blank, 0, 0, 0, 10, 10); }), "crop is outside the file");
  // A resolution ratio no printer has: the resampled crop would be billions wide.
  const auto skewed = dir / "skewed.prn";
  write_prn(skewed, header_for(64, 1, 1, 1, 100000000), [](uint32_t, uint32_t, uint32_t) { return uint8_t{1}; });
  EXPECT_EQ(error_of([&] { crop_levels(skewed, 0, 0, 0, 64, 1); }), "a view of 6400000000 x 1 pixels is too large");
  // A 16 x 16 crop stretched two million times across: half a gigabyte of picture, refused.
  const auto stretched = dir / "stretched.prn";
  write_prn(stretched, header_for(16, 16, 1, 1, 2000000), [](uint32_t, uint32_t, uint32_t) { return uint8_t{2}; });
  EXPECT_EQ(error_of([&] { crop_levels(stretched, 0, 0, 0, 16, 16); }), "a view of 32000000 x 16 pixels is too large");
  // Twenty thousand times still shows, the drops' grey across the whole width.
  write_prn(stretched, header_for(16, 16, 1, 1, 20000), [](uint32_t, uint32_t, uint32_t) { return uint8_t{2}; });
  const GrayImage shown = crop_levels(stretched, 0, 0, 0, 16, 16);
  EXPECT_EQ(shown.width, 320000u);
  EXPECT_EQ(shown.height, 16u);
  EXPECT_TRUE(std::all_of(shown.pixels.begin(), shown.pixels.end(), [](uint8_t g) { return g == 85; }));
  // Zero resolutions and oversized headers are refused when the file opens.
  const auto zero = write_header("z.prn", header_for(16, 0, 1, 0, 720));
  EXPECT_EQ(error_of([&] { render(zero, default_channels(1), options(100)); }), "header resolution 0x720 dpi must be non-zero");
}

TEST(ViewDefaults, DefaultChannels) {
  const auto d = default_channels(6);
  ASSERT_EQ(d.size(), 6u);
  const config::InkKind inks[] = {config::InkKind::Cyan,  config::InkKind::Magenta, config::InkKind::Yellow,
                                  config::InkKind::Black, config::InkKind::White,   config::InkKind::White};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(d[i].name, "ch" + std::to_string(i));
    EXPECT_EQ(d[i].ink, inks[i]);
    EXPECT_FALSE(d[i].preview_rgb);
    EXPECT_FALSE(d[i].lab);
    EXPECT_EQ(d[i].price_per_ml, 0.0);
  }
  EXPECT_TRUE(default_channels(0).empty());
}

}  // namespace
}  // namespace corvel_core::view
