// Artwork whose samples aren't sRGB by themselves (CIELab TIFFs, PNGs with gAMA) prints on the
// shipped printer and media as the sRGB colour they show: a neutral grey with black ink alone.
#include <tiffio.h>

#include <gtest/gtest.h>

#include <string>

#include "core/input/testing/fixtures.hpp"
#include "core/pipeline/engine.hpp"
#include "core/pipeline/internal/test_fixture.hpp"

namespace corvel_core::pipeline {
namespace {

using input::testing::TempDir;
using namespace testing;

// The device CMYK of the item's pixels, all of which are to be the same.
std::array<uint8_t, 4> printed_ink(const Engine& engine, const std::filesystem::path& file) {
  const layout::Layout l = one_item_layout(file, 8, 8, 0, 0, 100, 100);
  const prepare::Prepared p = engine.prepare_item(l, 0, {});
  EXPECT_EQ(p.cmyk_plane.size() % 4, 0u);
  const std::array<uint8_t, 4> first = {p.cmyk_plane[0], p.cmyk_plane[1], p.cmyk_plane[2], p.cmyk_plane[3]};
  for (size_t i = 0; i + 4 <= size_t{p.width} * p.height * 4; i += 4)
    EXPECT_TRUE(std::equal(first.begin(), first.end(), p.cmyk_plane.begin() + static_cast<ptrdiff_t>(i)))
        << file << " pixel " << i / 4;
  return first;
}

TEST(DecodedColour, LabAndGammaGreysPrintAsTheSrgbGreyTheyShow) {
  TempDir dir;
  const Engine engine = engine_of(shipped_printer(), shipped_media());

  // L* 54, a* = b* = 0 is the grey sRGB writes 129.
  input::testing::TiffSpec lab;
  lab.width = lab.height = 8;
  lab.photometric = PHOTOMETRIC_CIELAB;
  for (int i = 0; i < 64; ++i) lab.samples.insert(lab.samples.end(), {138, 0, 0});  // 138 / 255 × 100 = 54.1
  input::testing::write_tiff(dir / "lab.tif", lab);
  write_png(dir / "grey129.png", 8, 8, {129, 129, 129, 255});

  // Grey 128 stored in linear light (gAMA 1.0) is the grey sRGB writes 188.
  std::vector<uint16_t> linear(64, 128);
  input::testing::write_file(dir / "linear.png",
                             input::testing::png_with_chunk(input::testing::png_bytes(8, 8, 1, 8, linear), "gAMA",
                                                            std::string("\0\x01\x86\xa0", 4)));
  write_png(dir / "grey188.png", 8, 8, {188, 188, 188, 255});

  for (const auto& [file, reference] : {std::pair{"lab.tif", "grey129.png"}, std::pair{"linear.png", "grey188.png"}}) {
    SCOPED_TRACE(file);
    const std::array<uint8_t, 4> ink = printed_ink(engine, dir / file);
    EXPECT_EQ(ink, printed_ink(engine, dir / reference));
    // Black alone, as every neutral grey of the shipped media prints.
    EXPECT_EQ(ink[0], 0);
    EXPECT_EQ(ink[1], 0);
    EXPECT_EQ(ink[2], 0);
    EXPECT_GT(ink[3], 0);
  }
}

}  // namespace
}  // namespace corvel_core::pipeline
