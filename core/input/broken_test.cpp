// Damaged files of every format: a cut file fails with an error, a file with flipped bytes
// fails with an error or decodes to a well-formed page; neither may crash.
#include <tiffio.h>

#include <fstream>
#include <iterator>
#include <random>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/input/artwork.hpp"
#include "core/input/testing/fixtures.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::input {
namespace {

using testing::TempDir;

// Samples of each format are made in memory or through a scratch file, then each test writes them,
// whole or damaged, into dir_ under their own names, because load_page picks its reader from the
// extension. The damage tests hand the path to loads_or_fails_cleanly, which turns the outcome
// into an assertion result, so one bad case is reported and the loop goes on. A crash is not
// caught there: it ends the test program.
struct Sample {
  std::string name;  // the file name gives the reader
  std::string bytes;
};

std::string read_back(const std::filesystem::path& path) {
  // A file that cannot be opened gives an empty string, not an error.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One good file of each format, with enough data that cuts land inside it.
std::vector<Sample> samples(const TempDir& dir) {
  constexpr uint32_t w = 64, h = 48;
  // The same picture in the three forms the fixtures take: 16-bit elements for PNG and TIFF, bytes
  // for WebP, bytes without alpha for JPEG.
  std::vector<uint16_t> rgba;
  std::vector<uint8_t> rgb, rgba8;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // Neither product wraps in a byte: 63 * 4 = 252 and 47 * 5 = 235.
      const uint8_t r = static_cast<uint8_t>(x * 4), g = static_cast<uint8_t>(y * 5), b = static_cast<uint8_t>(x ^ y);
      const uint8_t a = static_cast<uint8_t>(255 - x);
      rgba.insert(rgba.end(), {r, g, b, a});
      rgba8.insert(rgba8.end(), {r, g, b, a});
      rgb.insert(rgb.end(), {r, g, b});
    }
  std::vector<Sample> out;
  out.push_back({"a.png", testing::png_bytes(w, h, 4, 8, rgba, testing::PngPhys{3000, 3000, 1}, testing::fake_icc())});
  out.push_back({"a.jpg", testing::jpeg_bytes(w, h, 3, rgb, testing::JfifDensity{1, 300, 300}, testing::fake_icc())});
  out.push_back({"a.webp", testing::webp_bytes(w, h, rgba8, testing::fake_icc())});
  for (const bool tiled : {false, true}) {
    testing::TiffSpec spec;
    spec.width = w;
    spec.height = h;
    spec.samples_per_pixel = 4;
    spec.extra_samples = {EXTRASAMPLE_UNASSALPHA};
    spec.samples = rgba;
    spec.compression = tiled ? COMPRESSION_NONE : COMPRESSION_ADOBE_DEFLATE;
    if (tiled) spec.tile = 16;
    spec.x_resolution = 300.0f;
    testing::write_tiff(dir / "t.tif", spec);
    // Both passes write t.tif, so its bytes are taken before the next pass replaces them.
    out.push_back({tiled ? "tiled.tif" : "a.tiff", read_back(dir / "t.tif")});
  }
  out.push_back({"a.svg",
                 "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='48'><g fill='red'>"
                 "<rect x='4' y='4' width='20' height='20'/><circle cx='40' cy='24' r='12' fill-opacity='0.5'/>"
                 "<path d='M 0 0 L 64 48 L 0 48 Z' fill='blue'/></g></svg>"});
  testing::write_cairo_pdf(dir / "p.pdf", {{64, 48, [](cairo_t* cr) {
                                               cairo_set_source_rgb(cr, 1, 0, 0);
                                               cairo_arc(cr, 32, 24, 20, 0, 6.28);
                                               cairo_fill(cr);
                                             }}});
  out.push_back({"a.pdf", read_back(dir / "p.pdf")});
  return out;
}

// Loads a damaged file: an Error, or a page whose buffer matches its size.
::testing::AssertionResult loads_or_fails_cleanly(const std::filesystem::path& path, bool must_fail) {
  try {
    const Artwork art = load_page(path, 0, 72);
    if (must_fail) return ::testing::AssertionFailure() << "decoded " << art.width << " × " << art.height;
    // Widening to size_t first keeps the product from wrapping in 32 bits; a 64 × 48 RGBA page
    // must hold 12288 bytes.
    if (art.width == 0 || art.height == 0 || art.pixels.size() != size_t{art.width} * art.height * art.channels())
      return ::testing::AssertionFailure() << "a malformed page";
    return ::testing::AssertionSuccess();
  } catch (const vask_base::Error& e) {
    // load_page reports a page of zero size outside its "loading" context, so that error fails
    // this check too.
    if (e.display().rfind("loading " + path.string() + ": ", 0) != 0)
      return ::testing::AssertionFailure() << "no loading context: " << e.display();
    return ::testing::AssertionSuccess();
  } catch (const std::exception& e) {
    return ::testing::AssertionFailure() << "not an Error: " << e.what();
  }
}

class Broken : public ::testing::Test {
 protected:
  void SetUp() override { testing::use_built_pdfium(); }
  testing::ScopedUserDir user_;  // the TIFF fallback logs
  TempDir dir_;
};

TEST_F(Broken, GoodSamplesLoad) {
  for (const Sample& s : samples(dir_)) {
    testing::write_file(dir_ / s.name, s.bytes);
    // SVG lengths count 96 to the inch and PDF points 72, so each gives one pixel per unit; at 72
    // the SVG would be 48 × 36.
    const Artwork art = load_page(dir_ / s.name, 0, ext(s.name) == "svg" ? 96 : 72);  // 64 × 48 either way
    EXPECT_EQ(art.width, 64u) << s.name;
    EXPECT_EQ(art.height, 48u) << s.name;
  }
}

TEST_F(Broken, CutFilesFail) {
  for (const Sample& s : samples(dir_)) {
    const size_t n = s.bytes.size();
    // substr clamps to the length, so a sample of 20 bytes or fewer would be written whole here
    // and wrongly be expected to fail.
    for (const size_t cut : {size_t{0}, size_t{1}, size_t{8}, size_t{20}, n / 4, n / 3, n / 2, 2 * n / 3, 3 * n / 4}) {
      testing::write_file(dir_ / s.name, s.bytes.substr(0, cut));
      EXPECT_TRUE(loads_or_fails_cleanly(dir_ / s.name, true)) << s.name << " cut to " << cut << " of " << n;
    }
    // The last bytes of a file may be trailers that hold no picture: no crash is all.
    for (size_t k = 1; k <= 24 && k < n; ++k) {
      testing::write_file(dir_ / s.name, s.bytes.substr(0, n - k));
      EXPECT_TRUE(loads_or_fails_cleanly(dir_ / s.name, false)) << s.name << " without its last " << k;
    }
  }
}

TEST_F(Broken, FlippedBytesNeverCrash) {
  // The fixed seed repeats the same damage on each run with the same standard library; adding a
  // sample changes it for those after.
  std::mt19937 random(20240611);
  for (const Sample& s : samples(dir_)) {
    for (int round = 0; round < 60; ++round) {
      std::string bytes = s.bytes;
      // One to eight flips in turn: round 10 makes three.
      const int flips = 1 + round % 8;
      for (int f = 0; f < flips; ++f) {
        const size_t at = std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(random);
        // The new byte may equal the old one, so a round can leave the file intact and loading
        // must be allowed to succeed.
        bytes[at] = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
      }
      testing::write_file(dir_ / s.name, bytes);
      EXPECT_TRUE(loads_or_fails_cleanly(dir_ / s.name, false)) << s.name << " round " << round;
    }
  }
}

}  // namespace
}  // namespace corvel_core::input
