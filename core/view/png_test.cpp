/*
 * Encodes small pictures and decodes them again with libpng to compare pixels and size, then
 * checks the exact message of each refusal.
 */
#include "core/view/png.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <vector>

#include "vask/base/error.hpp"

namespace corvel_core::view {
namespace {

// libpng reads the bytes back in the form they were written.
std::vector<uint8_t> decode(const std::string& bytes, int channels, uint32_t& w, uint32_t& h) {
  png_image pi{};
  pi.version = PNG_IMAGE_VERSION;
  // A failed read returns an empty vector, which can't equal the pixels expected, so the
  // comparison in the test reports it.
  if (!png_image_begin_read_from_memory(&pi, bytes.data(), bytes.size())) return {};
  pi.format = channels == 1 ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(pi));
  if (!png_image_finish_read(&pi, nullptr, px.data(), 0, nullptr)) return {};
  w = pi.width;
  h = pi.height;
  return px;
}

TEST(EncodePng, RoundTripsGreyAndRgb) {
  for (const int channels : {1, 3}) {
    const uint32_t w = 5, h = 3;
    std::vector<uint8_t> px(size_t{w} * h * channels);
    // 37 is odd, so none of the at most 45 bytes repeats modulo 256, and swapped rows, columns or
    // channels would show.
    for (size_t k = 0; k < px.size(); ++k) px[k] = static_cast<uint8_t>(k * 37);
    uint32_t rw = 0, rh = 0;
    EXPECT_EQ(decode(encode_png(w, h, channels, px), channels, rw, rh), px) << channels;
    EXPECT_EQ(rw, w);
    EXPECT_EQ(rh, h);
  }
}

TEST(EncodePng, Refusals) {
  // Twelve bytes fit 2 x 2 RGB but not 3 x 2, which needs 18. The 4-channel case would need 16 and
  // is also short, so its message shows that channels are checked before the length.
  const std::vector<uint8_t> px(12);
  struct Case {
    uint32_t w, h;
    int channels;
    const char* message;
  };
  for (const Case& c : {Case{0, 2, 3, "cannot encode an empty image as PNG"},
                        Case{2, 0, 1, "cannot encode an empty image as PNG"},
                        Case{2, 2, 4, "a PNG has 1 or 3 channels, not 4"},
                        Case{3, 2, 3, "12 bytes are too few for a 3 x 2 picture"}}) {
    try {
      (void)encode_png(c.w, c.h, c.channels, px);
      ADD_FAILURE() << c.message;
    } catch (const vask_base::Error& e) {
      EXPECT_EQ(e.display(), c.message);
    }
  }
}

}  // namespace
}  // namespace corvel_core::view
