/*
 * Checks the drawn logo at hand-picked pixels and the saved PNG both byte by byte and through
 * libpng's own reader. The drawing tests recompute positions from the same 0.45 radius factor as
 * logo, so a change to its proportions must be carried over here. The file tests write into a
 * temporary directory and also cover the two ways saving can fail.
 */
#include "core/testkit/testkit.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include "core/prn/test_util.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::testkit {
namespace {

TEST(TestkitLogo, CentreWhiteCornersClearRimSaturated) {
  const RgbaImage img = logo(2362, 1181, 0);
  ASSERT_EQ(img.width, 2362u);
  ASSERT_EQ(img.height, 1181u);
  const uint8_t* centre = img.at(1181, 590);  // d is 0.5 here: still white
  EXPECT_EQ(centre[0], 255);
  EXPECT_EQ(centre[1], 255);
  EXPECT_EQ(centre[2], 255);
  EXPECT_EQ(centre[3], 255);
  for (auto [x, y] : {std::pair{0u, 0u}, {2361u, 0u}, {0u, 1180u}, {2361u, 1180u}}) EXPECT_EQ(img.at(x, y)[3], 0);
  // Straight up from the centre, just inside the rim: saturated (one channel near 0), fading.
  const float R = 0.45f * 1181;
  // R is 531.45, so this is row 64, at 0.991 R: the lowest channel comes to 2 and alpha to about
  // 79.
  const uint8_t* rim = img.at(1181, static_cast<uint32_t>(590.5f - 0.99f * R));
  EXPECT_LE(std::min({rim[0], rim[1], rim[2]}), 3);
  EXPECT_GT(rim[3], 0);
  EXPECT_LT(rim[3], 255);
  EXPECT_EQ(img.at(1181, static_cast<uint32_t>(590.5f - 0.9f * R))[3], 255);
  // The ring is black.
  const uint8_t* ring = img.at(1181, static_cast<uint32_t>(590.5f - 0.8f * R));
  EXPECT_EQ(ring[0] + ring[1] + ring[2], 0);
  EXPECT_TRUE(logo(0, 5, 0).pixels.empty());
}

TEST(TestkitLogo, SeedTurnsOnlyTheWheel) {
  const RgbaImage a = logo(101, 101, 0), b = logo(101, 101, 1), c = logo(101, 101, 6);
  EXPECT_EQ(a.pixels, c.pixels);
  EXPECT_NE(a.pixels, b.pixels);
  // Starts at the first alpha byte and steps a pixel at a time: the seed may change colours but
  // not the outline.
  for (size_t i = 3; i < a.pixels.size(); i += 4) ASSERT_EQ(a.pixels[i], b.pixels[i]);
}

TEST(TestkitPng, PhysChunkAfterIhdrWithCrc) {
  const auto chunk = phys_chunk(300);
  const std::array<uint8_t, 21> want = {0, 0, 0, 9, 'p', 'H', 'Y', 's', 0, 0, 0x2E, 0x23, 0, 0, 0x2E, 0x23, 1,
                                        0x78, 0xA5, 0x3F, 0x76};
  EXPECT_EQ(chunk, want);

  prn::testing::TempDir dir;
  const auto path = dir / "l.png";
  save_png_with_dpi(logo(40, 30, 2), path, 300);
  const auto bytes = prn::testing::read_bytes(path);
  // 33 bytes before the chunk plus its 21, so the comparison below stays inside the file.
  ASSERT_GT(bytes.size(), 54u);
  EXPECT_TRUE(std::equal(want.begin(), want.end(), bytes.begin() + 33));

  // libpng reads it back, CRCs checked, with the resolution and the pixels.
  png_image pi{};
  pi.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&pi, bytes.data(), bytes.size()));
  // Set before PNG_IMAGE_SIZE, which derives the buffer size from it: 40 x 30 x 4 is 4800 bytes.
  pi.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(pi));
  ASSERT_TRUE(png_image_finish_read(&pi, nullptr, px.data(), 0, nullptr));
  EXPECT_EQ(px, logo(40, 30, 2).pixels);
}

TEST(TestkitPng, EmptyImageAndUnwritablePathFail) {
  prn::testing::TempDir dir;
  // logo returns an empty image without throwing; the refusal comes from the encoder.
  EXPECT_THROW(save_png_with_dpi(logo(0, 0, 0), dir / "e.png", 300), vask_base::Error);
  try {
    // Opening creates the file but not its missing parent directory "no", so the system's error
    // comes through.
    save_png_with_dpi(logo(4, 4, 0), dir / "no" / "e.png", 300);
    FAIL();
  } catch (const vask_base::Error& e) {
    EXPECT_EQ(e.display(), "No such file or directory (os error 2)");
  }
}

}  // namespace
}  // namespace corvel_core::testkit
