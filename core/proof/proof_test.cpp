#include "core/proof/proof.hpp"

#include <gtest/gtest.h>
#include <oneapi/tbb/task_arena.h>
#include <openssl/evp.h>

#include <array>
#include <limits>
#include <string>

#include "core/pipeline/internal/test_fixture.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::proof {
namespace {

using input::testing::TempDir;
using namespace pipeline::testing;
using Rgb = std::array<uint8_t, 3>;

template <class F>
std::string error_of(F&& f) {
  try {
    f();
    return "ok";
  } catch (const vask_base::Error& e) {
    return e.display();
  }
}

Rgb pixel(const ProofImage& img, uint32_t x, uint32_t y) {
  const uint8_t* p = img.at(x, y);
  return {p[0], p[1], p[2]};
}

std::string digest(const ProofImage& img) {
  std::array<uint8_t, 32> md{};
  unsigned len = 0;
  EVP_Digest(img.rgb.data(), img.rgb.size(), md.data(), &len, EVP_sha256(), nullptr);
  return prn::hex(md);
}

TEST(Proof, ResolutionAndSize) {
  const pipeline::Engine engine = engine_of(shipped_printer(), shipped_media());
  layout::Layout l = one_item_layout("none.png", 10, 10, 0, 0, 600, 1000);
  l.placements.clear();
  ProofOptions o;
  o.dpi = 150;
  o.max_side_px = 4000;
  o.background = {10, 20, 30};
  EXPECT_DOUBLE_EQ(proof_resolution(l, o), 101.6);
  const ProofImage img = proof_layout(engine, l, o);
  EXPECT_EQ(img.width, 2400u);
  EXPECT_EQ(img.height, 4000u);
  EXPECT_EQ(pixel(img, 0, 0), (Rgb{10, 20, 30}));
  EXPECT_EQ(pixel(img, 2399, 3999), (Rgb{10, 20, 30}));

  // 100 m of film: never below 2 dpi, so the long side passes max_side_px.
  l.sheet_length_mm = 100000;
  EXPECT_DOUBLE_EQ(proof_resolution(l, o), 2.0);
  const ProofImage tall = proof_layout(engine, l, o);
  EXPECT_EQ(tall.height, 7874u);
  EXPECT_EQ(tall.width, 47u);

  // A resolution that is not a number is no request: the limit decides, as for infinity.
  l.sheet_length_mm = 1000;
  for (const double dpi : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    o.dpi = dpi;
    EXPECT_DOUBLE_EQ(proof_resolution(l, o), 101.6) << dpi;
    const ProofImage limited = proof_layout(engine, l, o);
    EXPECT_EQ(limited.width, 2400u) << dpi;
    EXPECT_EQ(limited.height, 4000u) << dpi;
  }
}

TEST(Proof, WhiteMaskColours) {
  TempDir dir;
  write_png(dir / "red.png", 20, 20, {220, 20, 20, 255});
  const layout::Layout l = one_item_layout(dir / "red.png", 20, 20, 10, 10, 40, 40);
  ProofOptions o;
  o.dpi = 100;
  o.white_mask = true;
  o.background = {1, 2, 3};
  const ProofImage with_white = proof_layout(engine_of(shipped_printer(), shipped_media()), l, o);
  // 40 mm at 100 dpi: 157 px; the piece covers 39..118.
  EXPECT_EQ(pixel(with_white, 78, 78), (Rgb{0, 200, 255}));
  EXPECT_EQ(pixel(with_white, 5, 5), (Rgb{1, 2, 3}));
  config::PrinterConfig no_white = shipped_printer();
  std::erase_if(no_white.channels, [](const config::ChannelDef& c) { return c.ink == config::InkKind::White; });
  const ProofImage without = proof_layout(engine_of(no_white, shipped_media()), l, o);
  EXPECT_EQ(pixel(without, 78, 78), (Rgb{255, 0, 80}));
  EXPECT_EQ(pixel(without, 5, 5), (Rgb{1, 2, 3}));
}

TEST(Proof, PieceHalfOffTheLeftEdgeDrawsTheRest) {
  TempDir dir;
  write_png(dir / "red.png", 20, 20, {220, 20, 20, 255});
  // 20 mm wide at x = -10: the right half lies on the sheet, columns 0..38 at 100 dpi.
  const layout::Layout l = one_item_layout(dir / "red.png", 20, 20, -10, 10, 40, 40);
  ProofOptions o;
  o.dpi = 100;
  o.white_mask = true;
  o.background = {1, 2, 3};
  const ProofImage img = proof_layout(engine_of(shipped_printer(), shipped_media()), l, o);
  EXPECT_EQ(pixel(img, 0, 78), (Rgb{0, 200, 255}));
  EXPECT_EQ(pixel(img, 37, 78), (Rgb{0, 200, 255}));
  EXPECT_EQ(pixel(img, 41, 78), (Rgb{1, 2, 3}));
  EXPECT_EQ(pixel(img, 10, 20), (Rgb{1, 2, 3}));
}

TEST(Proof, GoldenFixtureDoesNotDependOnThePool) {
  TempDir dir;
  write_logo(dir / "logo.png", 120, 90, 2);
  layout::Layout l = one_item_layout(dir / "logo.png", 40, 30, 5, 5, 60, 80);
  l.placements.push_back({0, 10, 40, layout::Rotation::quarters(1)});
  l.marks.crop_marks = true;
  ProofOptions o;
  o.dpi = 96;
  o.background = {40, 40, 40};
  const pipeline::Engine engine = engine_of(shipped_printer(), shipped_media());
  tbb::task_arena one(1), many(4);
  const ProofImage a = one.execute([&] { return proof_layout(engine, l, o); });
  const ProofImage b = many.execute([&] { return proof_layout(engine, l, o); });
  EXPECT_EQ(a.rgb, b.rgb);
  EXPECT_EQ(digest(a), "c6d21d0267ddb9bf431ad9a2c1a4b7fff318c9c9fac78fda078157e648e3349c");
}

TEST(Proof, MarksAtTheProofsOwnScale) {
  const pipeline::Engine engine = engine_of(shipped_printer(), shipped_media());
  TempDir dir;
  write_png(dir / "clear.png", 4, 4, {0, 0, 0, 0});
  layout::Layout l = one_item_layout(dir / "clear.png", 50, 50, 500, 900, 600, 1000);
  l.marks.crop_marks = true;
  ProofOptions o;
  o.dpi = 150;
  o.background = {255, 255, 255};
  const ProofImage img = proof_layout(engine, l, o);
  // At 101.6 dpi the piece's corner is (2000, 3600); the top-left horizontal tick runs 1 mm
  // (4 px) to 4 mm (16 px) left of it, one row high.
  for (uint32_t x = 1984; x < 1996; ++x) EXPECT_EQ(pixel(img, x, 3600), (Rgb{20, 20, 20})) << x;
  EXPECT_EQ(pixel(img, 1983, 3600), (Rgb{255, 255, 255}));
  EXPECT_EQ(pixel(img, 1996, 3600), (Rgb{255, 255, 255}));
  EXPECT_EQ(pixel(img, 1990, 3601), (Rgb{255, 255, 255}));

  // Cut marks alone draw nothing; with crop marks they need the cutter.
  layout::Layout cut_only = l;
  cut_only.marks.crop_marks = false;
  cut_only.marks.cut = true;
  layout::Layout plain = cut_only;
  plain.marks.cut = false;
  EXPECT_EQ(proof_layout(engine, cut_only, o).rgb, proof_layout(engine, plain, o).rgb);
  layout::Layout both = l;
  both.marks.cut = true;
  EXPECT_EQ(error_of([&] { proof_layout(engine, both, o); }),
            "the printer's cutter couldn't be read: no cutter in the tests");
  // With the printer's own cutter (the generic one: 5 mm squares 3 mm from the pieces) the
  // marks come along: the top-left square spans 0..5 mm across, 892..897 mm along.
  const input::testing::ScopedUserDir user;
  const pipeline::Engine cutting = pipeline::Engine::make(shipped_printer(), shipped_media());
  const ProofImage marked = proof_layout(cutting, both, o);
  EXPECT_EQ(pixel(marked, 10, 3578), (Rgb{20, 20, 20}));
  EXPECT_EQ(pixel(img, 10, 3578), (Rgb{255, 255, 255}));
}

// Quarter turns are clockwise: the artwork's left edge goes to the top at 90 degrees, to the
// right at 180 and to the bottom at 270.
TEST(Proof, QuarterTurnsTurnClockwise) {
  TempDir dir;
  std::vector<uint16_t> samples;
  for (uint32_t y = 0; y < 10; ++y)
    for (uint32_t x = 0; x < 20; ++x)
      for (const uint16_t v : x < 10 ? std::array<uint16_t, 4>{220, 20, 20, 255} : std::array<uint16_t, 4>{20, 20, 220, 255})
        samples.push_back(v);
  input::testing::write_file(dir / "halves.png", input::testing::png_bytes(20, 10, 4, 8, samples));
  layout::Layout l = one_item_layout(dir / "halves.png", 20, 10, 10, 10, 100, 100);
  l.placements.push_back({0, 40, 10, layout::Rotation::quarters(1)});
  l.placements.push_back({0, 60, 10, layout::Rotation::quarters(2)});
  l.placements.push_back({0, 10, 40, layout::Rotation::quarters(3)});
  ProofOptions o;
  o.dpi = 50.8;  // 2 pixels a millimetre
  o.background = {255, 255, 255};
  const ProofImage img = proof_layout(engine_of(shipped_printer(), shipped_media()), l, o);
  const auto reddish = [&](double x_mm, double y_mm) {
    const Rgb p = pixel(img, static_cast<uint32_t>(x_mm * 2), static_cast<uint32_t>(y_mm * 2));
    EXPECT_NE(p, (Rgb{255, 255, 255})) << x_mm << ", " << y_mm;
    return p[0] > p[2];
  };
  struct Case {
    double red_x, red_y, blue_x, blue_y;
  };
  const Case cases[] = {
      {15, 15, 25, 15},  // as drawn: red left, blue right
      {45, 15, 45, 25},  // 90: red on top
      {75, 15, 65, 15},  // 180: red right
      {15, 55, 15, 45},  // 270: red at the bottom
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(reddish(c.red_x, c.red_y)) << c.red_x << ", " << c.red_y;
    EXPECT_FALSE(reddish(c.blue_x, c.blue_y)) << c.blue_x << ", " << c.blue_y;
  }
}

TEST(Proof, ArtworkErrorsComeAsTheyAre) {
  const pipeline::Engine engine = engine_of(shipped_printer(), shipped_media());
  TempDir dir;
  const layout::Layout l = one_item_layout(dir / "gone.png", 10, 10, 0, 0, 20, 20);
  const std::string msg = error_of([&] { proof_layout(engine, l, ProofOptions{}); });
  EXPECT_NE(msg.find("gone.png"), std::string::npos) << msg;
  EXPECT_EQ(msg.find("preparing"), std::string::npos) << msg;
}

}  // namespace
}  // namespace corvel_core::proof
