// TIFF: the direct reader's layouts, densities and profiles, and the fallback.
#include <tiffio.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>

#include "core/color/lab.hpp"
#include "core/input/artwork.hpp"
#include "core/input/internal/decode.hpp"
#include "core/input/rows.hpp"
#include "core/input/testing/fixtures.hpp"
#include "core/jobs/testing.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::input {
namespace {

// The direct reader's notes as the program's logger gets them: debug events of the input.
std::string debug_log(const jobs::testing::LogCapture& capture) {
  // Joins the matching messages in the order they were captured, a newline after each, so a test
  // can look for a part with HasSubstr. An event at another level or from another target is left
  // out and so can't satisfy such a check.
  std::string out;
  for (const jobs::LogEvent& e : capture.events())
    if (e.level == jobs::LogLevel::Debug && e.target == "corvel_core::input") out += e.message + "\n";
  return out;
}

using testing::pixel;
using testing::TempDir;
using testing::TiffSpec;

// Samples for a width × height image whose pixel i has the values f(i, sample).
std::vector<uint16_t> samples_of(uint32_t width, uint32_t height, uint16_t spp,
                                 const std::function<uint16_t(size_t, uint16_t)>& f) {
  // The order is pixel by pixel, row by row: sample s of pixel i lands at i * spp + s. The tests
  // rely on it when they look up pixel i at column i % width and row i / width.
  std::vector<uint16_t> out;
  // The width is widened before the multiplication, so the product isn't formed in 32 bits.
  for (size_t i = 0; i < size_t{width} * height; ++i)
    for (uint16_t s = 0; s < spp; ++s) out.push_back(f(i, s));
  return out;
}

// The sample list has to match the other arguments: w * h * spp values, so 12 for RGB at the
// default 2 × 2. Fields not set here keep TiffSpec's defaults, and callers change them afterwards
// for extra samples, tiles, compression or separate planes.
TiffSpec spec(uint16_t photometric, uint16_t spp, uint16_t bits, std::vector<uint16_t> samples, uint32_t w = 2,
              uint32_t h = 2) {
  TiffSpec s;
  s.width = w;
  s.height = h;
  s.photometric = photometric;
  s.samples_per_pixel = spp;
  s.bits = bits;
  s.samples = std::move(samples);
  return s;
}

// One file to write and the page it must load as. The expected pixels have four values for grey
// and RGB and five for CMYK, the last being alpha in both.
struct LayoutCase {
  const char* what;
  TiffSpec spec;
  bool cmyk;
  // Expected pixels, in order.
  std::vector<std::vector<uint8_t>> pixels;
};

// Writes each spec to a real file, loads it with load_page and compares the colour kind, the
// buffer's size and the listed pixels. A new layout needs only another entry in the list.
TEST(Tiff, DirectReaderLayouts) {
  std::vector<LayoutCase> cases;
  cases.push_back({"8-bit RGB", spec(PHOTOMETRIC_RGB, 3, 8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), false,
                   {{1, 2, 3, 255}, {4, 5, 6, 255}, {7, 8, 9, 255}, {10, 11, 12, 255}}});
  // 16-bit samples keep their high byte, truncated: 0x12FF gives 0x12.
  cases.push_back({"16-bit RGB",
                   spec(PHOTOMETRIC_RGB, 3, 16,
                        {0x12FF, 0xAB01, 0xFFFF, 0x0000, 0x00FF, 0x8000, 1, 2, 3, 0x7F7F, 0x8080, 0xFEFF}),
                   false,
                   {{0x12, 0xAB, 0xFF, 255}, {0x00, 0x00, 0x80, 255}, {0, 0, 0, 255}, {0x7F, 0x80, 0xFE, 255}}});
  // A grey sample is repeated into red, green and blue, and a file without alpha gets 255.
  cases.push_back({"8-bit grey", spec(PHOTOMETRIC_MINISBLACK, 1, 8, {0, 100, 200, 255}), false,
                   {{0, 0, 0, 255}, {100, 100, 100, 255}, {200, 200, 200, 255}, {255, 255, 255, 255}}});
  // Here 0 is white, so a sample v has to come out as 255 - v: 100 gives 155 and 200 gives 55.
  cases.push_back({"white-is-zero grey", spec(PHOTOMETRIC_MINISWHITE, 1, 8, {0, 100, 200, 255}), false,
                   {{255, 255, 255, 255}, {155, 155, 155, 255}, {55, 55, 55, 255}, {0, 0, 0, 255}}});
  {
    // Alpha is cut to its high byte just like the grey: 0x8000 gives 0x80, and 0x0100 gives 1
    // rather than 0.
    TiffSpec s = spec(PHOTOMETRIC_MINISBLACK, 2, 16, {0x1000, 0xFFFF, 0x2000, 0x8000, 0x3000, 0x0100, 0x4000, 0});
    s.extra_samples = {EXTRASAMPLE_UNASSALPHA};
    cases.push_back({"16-bit grey and alpha", s, false,
                     {{0x10, 0x10, 0x10, 0xFF}, {0x20, 0x20, 0x20, 0x80}, {0x30, 0x30, 0x30, 1}, {0x40, 0x40, 0x40, 0}}});
  }
  {
    TiffSpec s = spec(PHOTOMETRIC_RGB, 4, 8, {10, 20, 30, 128, 1, 2, 3, 255, 0, 0, 0, 0, 50, 60, 70, 10});
    s.extra_samples = {EXTRASAMPLE_UNASSALPHA};
    cases.push_back({"RGBA, straight alpha", s, false,
                     {{10, 20, 30, 128}, {1, 2, 3, 255}, {0, 0, 0, 0}, {50, 60, 70, 10}}});
  }
  {
    // Associated alpha is stored premultiplied; pages carry straight alpha.
    TiffSpec s = spec(PHOTOMETRIC_RGB, 4, 8, {64, 32, 0, 128, 1, 2, 3, 255, 0, 0, 0, 0, 5, 5, 5, 10});
    // The tag alone tells the two kinds of alpha apart, and this one asks for a division: 64 * 255
    // / 128 = 127.5 gives 128, and 5 * 255 / 10 = 127.5 gives 128 too, so halves round up. The
    // pixel with alpha 0 has nothing to divide by and must stay all zero.
    s.extra_samples = {EXTRASAMPLE_ASSOCALPHA};
    cases.push_back({"RGBA, premultiplied alpha", s, false,
                     {{128, 64, 0, 128}, {1, 2, 3, 255}, {0, 0, 0, 0}, {128, 128, 128, 10}}});
  }
  // Ink values pass through unchanged and uninverted: pixel 2, sample 3 is 2 * 10 + 3 = 23. The
  // fifth value is the opaque alpha added to a file that has none.
  cases.push_back({"8-bit CMYK", spec(PHOTOMETRIC_SEPARATED, 4, 8, samples_of(2, 2, 4, [](size_t i, uint16_t s) {
                                        return static_cast<uint16_t>(i * 10 + s);
                                      })),
                   true,
                   {{0, 1, 2, 3, 255}, {10, 11, 12, 13, 255}, {20, 21, 22, 23, 255}, {30, 31, 32, 33, 255}}});
  {
    // The low byte is 0xFF so that rounding would show: pixel 1, sample 4 is stored as 0x5AFF and
    // must give 0x5A, which is 90, where scaling to the nearest 8-bit value would give 91.
    TiffSpec s = spec(PHOTOMETRIC_SEPARATED, 5, 16, samples_of(2, 1, 5, [](size_t i, uint16_t k) {
                        return static_cast<uint16_t>((i * 50 + k * 10) << 8 | 0xFF);
                      }), 2, 1);
    // With this tag the fifth sample is the page's alpha (40 and 90 here) and no 255 is added.
    s.extra_samples = {EXTRASAMPLE_UNASSALPHA};
    cases.push_back({"16-bit CMYKA", s, true, {{0, 10, 20, 30, 40}, {50, 60, 70, 80, 90}}});
  }
  {
    // The samples are still listed pixel by pixel, as in the first case, and the same pixels are
    // expected. Only the arrangement in the file differs.
    TiffSpec s = spec(PHOTOMETRIC_RGB, 3, 8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    s.planar_separate = true;
    cases.push_back({"planes apart", s, false, {{1, 2, 3, 255}, {4, 5, 6, 255}, {7, 8, 9, 255}, {10, 11, 12, 255}}});
  }
  {
    TiffSpec s = spec(PHOTOMETRIC_RGB, 3, 8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    s.compression = COMPRESSION_ADOBE_DEFLATE;
    cases.push_back({"deflate", s, false, {{1, 2, 3, 255}, {4, 5, 6, 255}, {7, 8, 9, 255}, {10, 11, 12, 255}}});
  }
  for (const LayoutCase& c : cases) {
    // A new directory for each case lets them all use the same file name without one reading
    // another's file.
    TempDir dir;
    testing::write_tiff(dir / "a.tif", c.spec);
    const Artwork art = load_page(dir / "a.tif", 0, 72);
    EXPECT_EQ(art.cmyk, c.cmyk) << c.what;
    // This has to be an ASSERT, since the pixel lookups below count on a buffer of this size.
    ASSERT_EQ(art.pixels.size(), size_t{art.width} * art.height * art.channels()) << c.what;
    for (size_t i = 0; i < c.pixels.size(); ++i)
      EXPECT_EQ(pixel(art, static_cast<uint32_t>(i % art.width), static_cast<uint32_t>(i / art.width)), c.pixels[i])
          << c.what << ", pixel " << i;
  }
}

// Tiles that overhang the image's right and bottom edges, in both planar layouts.
TEST(Tiff, TiledImagesMatchTheirSamples) {
  // With 16 × 16 tiles, 37 × 21 pixels take three columns and two rows of tiles. The last column
  // holds 5 pixel columns of the image and the last row 5 pixel rows; the rest is padding that
  // must not reach the page.
  for (const bool planar : {false, true}) {
    for (const uint16_t photometric : {uint16_t{PHOTOMETRIC_RGB}, uint16_t{PHOTOMETRIC_SEPARATED}}) {
      const uint16_t spp = photometric == PHOTOMETRIC_RGB ? 4 : 4;
      // Neighbouring pixels differ by 3 and neighbouring samples by 61, so a misplaced tile or a
      // swapped channel changes the values. A shift by one tile to the side changes a sample by 48
      // modulo 256, a shift by one tile down by 16 * 37 * 3 = 1776, which is 240 modulo 256.
      auto f = [](size_t i, uint16_t s) { return static_cast<uint16_t>((i * 3 + s * 61) % 256); };
      TiffSpec s = spec(photometric, spp, 8, samples_of(37, 21, spp, f), 37, 21);
      // Both kinds have four samples, but in RGB the fourth is alpha and needs the tag, while in
      // CMYK it is the black ink.
      if (photometric == PHOTOMETRIC_RGB) s.extra_samples = {EXTRASAMPLE_UNASSALPHA};
      s.tile = 16;
      s.planar_separate = planar;
      TempDir dir;
      testing::write_tiff(dir / "t.tiff", s);
      const Artwork art = load_page(dir / "t.tiff", 0, 72);
      ASSERT_EQ(art.width, 37u);
      ASSERT_EQ(art.height, 21u);
      const bool cmyk = photometric == PHOTOMETRIC_SEPARATED;
      EXPECT_EQ(art.cmyk, cmyk);
      for (size_t i = 0; i < size_t{37} * 21; ++i) {
        std::vector<uint8_t> want;
        for (uint16_t k = 0; k < spp; ++k) want.push_back(static_cast<uint8_t>(f(i, k)));
        // The CMYK file has no alpha, so its pages gain an opaque one as a fifth value.
        if (cmyk) want.push_back(255);
        // Stops at the first wrong pixel, as one misplaced tile would otherwise report hundreds of
        // the 777.
        ASSERT_EQ(pixel(art, static_cast<uint32_t>(i % 37), static_cast<uint32_t>(i / 37)), want)
            << "planar " << planar << " photometric " << photometric << " pixel " << i;
      }
    }
  }
}

// Read in rows through a ring smaller than the page, every layout the direct reader takes
// with its samples together (strips or tiles, 8 or 16 bits, grey, RGB, CMYK, with straight or
// premultiplied alpha, compressed) gives load_page's rows, density and profile; planes apart
// come whole.
TEST(Tiff, RowsThroughARingAreTheDirectReadersRows) {
  // Multiplying by 257 puts the same 8-bit value in both bytes: 61 becomes 0x3D3D. Taking the high
  // byte therefore gives 61 again, and the 8-bit and 16-bit files hold the same picture.
  const auto f = [](size_t i, uint16_t s) { return static_cast<uint16_t>((i * 7 + s * 61) % 256 * 257); };
  // 19 × 23 pixels: more rows than the ring asked for below, and neither side a multiple of the
  // 16-pixel tiles, so the tiled cases have overhanging tiles as well.
  const auto tall = [&](uint16_t photometric, uint16_t spp, uint16_t bits) {
    return spec(photometric, spp, bits, samples_of(19, 23, spp, [&](size_t i, uint16_t k) {
                  return bits == 8 ? static_cast<uint16_t>(f(i, k) >> 8) : f(i, k);
                }), 19, 23);
  };
  // `rows` says whether the page is expected to come through the ring. When it is false,
  // ArtworkRows must report the page as whole.
  struct Case {
    const char* what;
    TiffSpec spec;
    bool rows = true;
  };
  std::vector<Case> cases;
  cases.push_back({"8-bit RGB", tall(PHOTOMETRIC_RGB, 3, 8)});
  cases.push_back({"white-is-zero grey", tall(PHOTOMETRIC_MINISWHITE, 1, 8)});
  TiffSpec grey_alpha = tall(PHOTOMETRIC_MINISBLACK, 2, 16);
  grey_alpha.extra_samples = {EXTRASAMPLE_UNASSALPHA};
  cases.push_back({"16-bit grey and alpha", grey_alpha});
  TiffSpec premultiplied = tall(PHOTOMETRIC_RGB, 4, 8);
  premultiplied.extra_samples = {EXTRASAMPLE_ASSOCALPHA};
  // The density is set on one case and the profile on another. The checks below compare them with
  // load_page's, so for the other cases they also show that both ways agree on having none.
  premultiplied.x_resolution = 118.11f;
  premultiplied.resolution_unit = RESUNIT_CENTIMETER;
  cases.push_back({"RGBA, premultiplied, with a density", premultiplied});
  TiffSpec cmyk = tall(PHOTOMETRIC_SEPARATED, 4, 8);
  // Five bytes are no real ICC profile. The test needs only that both ways of reading hand over
  // the same bytes.
  cmyk.icc = std::vector<uint8_t>{1, 2, 3, 4, 5};
  cases.push_back({"8-bit CMYK with a profile", cmyk});
  TiffSpec cmyka = tall(PHOTOMETRIC_SEPARATED, 5, 16);
  cmyka.extra_samples = {EXTRASAMPLE_UNASSALPHA};
  cmyka.compression = COMPRESSION_ADOBE_DEFLATE;
  cases.push_back({"16-bit CMYKA, deflate", cmyka});
  TiffSpec tiled = tall(PHOTOMETRIC_RGB, 4, 8);
  tiled.extra_samples = {EXTRASAMPLE_UNASSALPHA};
  tiled.tile = 16;
  cases.push_back({"tiled RGBA", tiled});
  TiffSpec tiled_cmyk = tall(PHOTOMETRIC_SEPARATED, 4, 16);
  tiled_cmyk.tile = 16;
  cases.push_back({"tiled 16-bit CMYK", tiled_cmyk});
  TiffSpec apart = tall(PHOTOMETRIC_RGB, 3, 8);
  apart.planar_separate = true;
  cases.push_back({"planes apart", apart, false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    testing::write_tiff(dir / "a.tif", c.spec);
    // load_page gives the reference, so this test shows that the two ways agree, while the layout
    // tests above check the values themselves.
    const Artwork want = load_page(dir / "a.tif", 0, 72);
    layout::JobItem item;
    item.source = dir / "a.tif";
    // The callback answers 5 whatever it is asked, far fewer than the 23 rows of the page. The
    // loop below goes by rows.held() instead of assuming that number.
    ArtworkRows rows = load_item_rows(item, false, 72, {}, [](uint32_t, uint32_t) { return 5u; });
    EXPECT_EQ(rows.whole(), !c.rows);
    // The loop compares got.pixels after each decode_to, so this has to stay a view of the buffer
    // that `rows` fills, not a copy taken now.
    const Artwork& got = rows.art();
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_EQ(got.cmyk, want.cmyk);
    EXPECT_EQ(got.dpi, want.dpi);
    EXPECT_EQ(got.icc_profile, want.icc_profile);
    // Values in one row: 19 * 4 = 76 for grey and RGB pages, 19 * 5 = 95 for CMYK.
    const size_t row = size_t{want.width} * want.channels();
    // The stops only rise, because earlier rows are overwritten as the ring moves on. They fall
    // inside a tile row (2, 3, 9), at its end (16), one past it (17) and at the last row (23).
    for (const uint32_t to : {2u, 3u, 9u, 16u, 17u, 23u}) {
      rows.decode_to(to);
      // Only the last held() rows are still there, and row y sits in slot y % held(). With 5 held
      // and 9 decoded, these are rows 4 to 8 in slots 4, 0, 1, 2 and 3. The comparison before the
      // subtraction keeps the unsigned value from wrapping while fewer rows than that are decoded.
      for (uint32_t y = to > rows.held() ? to - rows.held() : 0; y < to; ++y)
        ASSERT_TRUE(std::equal(want.pixels.begin() + static_cast<ptrdiff_t>(row * y),
                               want.pixels.begin() + static_cast<ptrdiff_t>(row * (y + 1)),
                               got.pixels.begin() + static_cast<ptrdiff_t>(row * (y % rows.held()))))
            << "row " << y << " after " << to;
    }
  }
}

TEST(Tiff, CmykKeepsItsProfile) {
  TempDir dir;
  TiffSpec s = spec(PHOTOMETRIC_SEPARATED, 4, 8, std::vector<uint16_t>(16, 7));
  s.icc = testing::fake_icc(500);
  testing::write_tiff(dir / "c.tif", s);
  const Artwork art = load_page(dir / "c.tif", 0, 72);
  EXPECT_TRUE(art.cmyk);
  // Four inks and the added alpha, though the file stores four samples a pixel.
  EXPECT_EQ(art.channels(), 5u);
  EXPECT_EQ(art.pixels.size(), 4u * 5);
  ASSERT_TRUE(art.icc_profile);
  EXPECT_EQ(*art.icc_profile, *s.icc);
}

// Rows and tag values smaller than the read buffer, about as large and larger (which skip
// it), with the directory after the pixels, read back exactly.
TEST(Tiff, StripsAndTagValuesOfEverySizeAgainstTheReadBuffer) {
  struct Case {
    uint32_t width;
    size_t icc_bytes;
  };
  // At three bytes a pixel the rows take 111, 8190, 8193 and 9000 bytes, and the profiles 500,
  // 8190, 8192 and 20000, so both sizes fall well below 8192, close to it and beyond it.
  const Case cases[] = {{37, 500}, {2730, 8190}, {2731, 8192}, {3000, 20000}};
  auto f = [](size_t i, uint16_t s) { return static_cast<uint16_t>((i * 7 + s * 31) % 256); };
  for (const Case& c : cases) {
    TempDir dir;
    TiffSpec s = spec(PHOTOMETRIC_RGB, 3, 8, samples_of(c.width, 3, 3, f), c.width, 3);
    s.icc = testing::fake_icc(c.icc_bytes);
    // 300 is exact both as a float and as a fraction, which is why the density can be compared
    // with EXPECT_EQ below.
    s.x_resolution = 300.0f;
    testing::write_tiff(dir / "s.tif", s);
    const Artwork art = load_page(dir / "s.tif", 0, 72);
    ASSERT_EQ(art.width, c.width);
    ASSERT_EQ(art.height, 3u);
    ASSERT_TRUE(art.icc_profile) << c.width;
    EXPECT_EQ(*art.icc_profile, *s.icc) << c.width;
    ASSERT_TRUE(art.dpi) << c.width;
    EXPECT_EQ(art.dpi->x, 300.0);
    for (size_t i = 0; i < size_t{c.width} * 3; ++i) {
      const std::vector<uint8_t> want = {static_cast<uint8_t>(f(i, 0)), static_cast<uint8_t>(f(i, 1)),
                                         static_cast<uint8_t>(f(i, 2)), 255};
      ASSERT_EQ(pixel(art, static_cast<uint32_t>(i % c.width), static_cast<uint32_t>(i / c.width)), want)
          << "width " << c.width << " pixel " << i;
    }
  }
}

TEST(Tiff, Densities) {
  // An empty x, y or unit leaves that tag out of the file, which differs from storing 0. An empty
  // dpi means that the page must have no density at all.
  struct Case {
    const char* what;
    std::optional<float> x, y;
    std::optional<uint16_t> unit;
    std::optional<Dpi> dpi;
  };
  const Case cases[] = {
      {"cm, no y", 118.11f, std::nullopt, RESUNIT_CENTIMETER, Dpi{299.9994, 299.9994}},
      {"no absolute unit", 118.11f, std::nullopt, RESUNIT_NONE, std::nullopt},
      {"no unit tag means inch", 118.11f, std::nullopt, std::nullopt, Dpi{118.11, 118.11}},
      {"inch, both", 300.0f, 150.0f, RESUNIT_INCH, Dpi{300, 150}},
      {"y of 0 takes x", 300.0f, 0.0f, RESUNIT_INCH, Dpi{300, 300}},
      {"x of 0", 0.0f, 300.0f, RESUNIT_INCH, std::nullopt},
      {"no x", std::nullopt, 300.0f, RESUNIT_INCH, std::nullopt},
  };
  for (const Case& c : cases) {
    TempDir dir;
    TiffSpec s = spec(PHOTOMETRIC_RGB, 3, 8, std::vector<uint16_t>(12, 1));
    s.x_resolution = c.x;
    s.y_resolution = c.y;
    s.resolution_unit = c.unit;
    testing::write_tiff(dir / "d.tif", s);
    const Artwork art = load_page(dir / "d.tif", 0, 72);
    // Whether there is a density is settled first, so the values below are read only when both
    // sides have one.
    ASSERT_EQ(art.dpi.has_value(), c.dpi.has_value()) << c.what;
    if (c.dpi) {
      // The writer is given 118.11 as a 32-bit float, which isn't quite the decimal number, and
      // the centimetre case multiplies that error by 2.54. Hence a tolerance.
      EXPECT_NEAR(art.dpi->x, c.dpi->x, 1e-4) << c.what;
      EXPECT_NEAR(art.dpi->y, c.dpi->y, 1e-4) << c.what;
    }
  }
}

// A 1 × 1 8-bit grey TIFF written by hand, so that its resolutions are the values given
// (libtiff's writer would store the nearest fraction to a 32-bit float). A resolution is a
// fraction of type `type`: RATIONAL (5) or SRATIONAL (10), or else a DOUBLE (12) of numerator /
// denominator, as some writers store it.
std::string grey_tiff_with_resolutions(bool big_endian, std::pair<uint32_t, uint32_t> x,
                                       std::optional<std::pair<uint32_t, uint32_t>> y, std::optional<uint16_t> unit,
                                       uint16_t type = 5) {
  // The byte order applies inside each number: 300 is 0x012C, written 01 2C when big-endian and 2C
  // 01 otherwise. Calling char(v) keeps just the low byte, so v may have higher bits set.
  const auto u16 = [&](uint32_t v) {
    return big_endian ? std::string{static_cast<char>(v >> 8), static_cast<char>(v)}
                      : std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
  };
  const auto u32 = [&](uint32_t v) { return big_endian ? u16(v >> 16) + u16(v & 0xFFFF) : u16(v & 0xFFFF) + u16(v >> 16); };
  // Yields eight bytes whatever the type, which the offsets below rely on. A fraction is the
  // numerator followed by the denominator in both byte orders, whereas a DOUBLE is a single 64-bit
  // number, so its two halves swap places with the byte order.
  const auto value8 = [&](std::pair<uint32_t, uint32_t> f) {
    if (type != 12) return u32(f.first) + u32(f.second);
    const uint64_t bits = std::bit_cast<uint64_t>(static_cast<double>(f.first) / f.second);
    const auto hi = static_cast<uint32_t>(bits >> 32), lo = static_cast<uint32_t>(bits);
    return big_endian ? u32(hi) + u32(lo) : u32(lo) + u32(hi);
  };
  // Ten entries are always written. The count must match the entries appended below, because the
  // directory's length and both offsets are worked out from it.
  const uint32_t entries = 10 + (y ? 1 : 0) + (unit ? 1 : 0);
  // An 8-byte header, a 2-byte count, 12 bytes an entry and the 4-byte offset of the next
  // directory: with 10 entries the first resolution is at 8 + 2 + 120 + 4 = 134 and the pixel at
  // 150.
  const uint32_t fractions = 8 + 2 + 12 * entries + 4;
  // Room for both resolutions is reserved even when there is no y, so the pixel's offset doesn't
  // depend on it.
  const uint32_t pixel_at = fractions + 16;
  const auto entry = [&](uint16_t tag, uint16_t entry_type, uint32_t value) {
    // A SHORT sits in the first two bytes of the value field.
    return u16(tag) + u16(entry_type) + u32(1) + (entry_type == 3 ? u16(value) + u16(0) : u32(value));
  };
  // TIFF wants the tags in ascending order. The optional y (283) and unit (296) come after 282, so
  // they can simply be appended. Tag 282 holds an offset because its eight bytes don't fit in the
  // four-byte value field.
  std::string ifd = u16(entries) + entry(256, 3, 1) + entry(257, 3, 1) + entry(258, 3, 8) + entry(259, 3, 1) +
                    entry(262, 3, 1) + entry(273, 4, pixel_at) + entry(277, 3, 1) + entry(278, 4, 1) +
                    entry(279, 4, 1) + entry(282, type, fractions);
  if (y) ifd += entry(283, type, fractions + 8);
  if (unit) ifd += entry(296, 3, *unit);
  // An offset of 0 ends the chain of directories, so the file has one page.
  ifd += u32(0);
  // The parts must follow one another in the order the offsets assume: header, directory at 8, x,
  // y, pixel. Without a y the filler 0/1 takes its place, and no entry refers to it. The single
  // pixel is 0x80, the grey 128 that the tests look for.
  return std::string(big_endian ? "MM" : "II") + u16(42) + u32(8) + ifd + value8(x) +
         value8(y.value_or(std::pair<uint32_t, uint32_t>{0, 1})) + std::string(1, '\x80');
}

TEST(Tiff, ResolutionsAreTheFractionsTheFileStores) {
  struct Case {
    const char* what;
    std::pair<uint32_t, uint32_t> x;
    std::optional<std::pair<uint32_t, uint32_t>> y;
    std::optional<uint16_t> unit;
    Dpi dpi;
  };
  const Case cases[] = {
      {"cm, no y", {11811, 100}, std::nullopt, RESUNIT_CENTIMETER, {11811.0 / 100 * 2.54, 11811.0 / 100 * 2.54}},
      {"no unit tag", {11811, 100}, std::nullopt, std::nullopt, {118.11, 118.11}},
      {"inch, both", {3001, 10}, std::pair<uint32_t, uint32_t>{1501, 10}, RESUNIT_INCH, {300.1, 150.1}},
  };
  for (const Case& c : cases) {
    for (bool big_endian : {false, true}) {
      // The same number in three storage types must give the same density. The fractions are small
      // and positive, so their bytes are the same whether read as signed or unsigned.
      for (const uint16_t type : {5, 10, 12}) {
        SCOPED_TRACE(fmt::format("{}, big endian {}, type {}", c.what, big_endian, type));
        TempDir dir;
        testing::write_file(dir / "r.tif", grey_tiff_with_resolutions(big_endian, c.x, c.y, c.unit, type));
        const Artwork art = load_page(dir / "r.tif", 0, 72);
        EXPECT_EQ(pixel(art, 0, 0), (std::vector<uint8_t>{128, 128, 128, 255}));
        ASSERT_TRUE(art.dpi);
        // EXPECT_DOUBLE_EQ allows only a few units in the last place of a double. A value that had
        // passed through a 32-bit float would fail: 118.11 would come back as about 118.110001.
        EXPECT_DOUBLE_EQ(art.dpi->x, c.dpi.x);
        EXPECT_DOUBLE_EQ(art.dpi->y, c.dpi.y);
      }
    }
  }
}

// libtiff drops a ResolutionUnit outside 1 to 3 as though the tag were missing, which would
// read as inch; a stored unit of any such value is no absolute unit, so there is no density.
TEST(Tiff, AStoredUnitOtherThanInchOrCentimetreGivesNoDensity) {
  for (const uint16_t unit : {0, 4, 7, 65535}) {
    for (bool big_endian : {false, true}) {
      SCOPED_TRACE(fmt::format("unit {}, big endian {}", unit, big_endian));
      TempDir dir;
      testing::write_file(dir / "u.tif", grey_tiff_with_resolutions(big_endian, {300, 1}, std::nullopt, unit));
      const Artwork art = load_page(dir / "u.tif", 0, 72);
      EXPECT_EQ(pixel(art, 0, 0), (std::vector<uint8_t>{128, 128, 128, 255}));
      EXPECT_FALSE(art.dpi);
    }
  }
  // The same with the unit stored as a LONG, which libtiff reads a unit from as well.
  for (const uint32_t unit : {3u, 4u}) {
    SCOPED_TRACE(fmt::format("LONG unit {}", unit));
    TempDir dir;
    // The unit 1 given here only makes the helper write the entry; its type and value are replaced
    // below. Without a y there are 11 entries, so the unit's has index 10 and starts at byte 130.
    std::string file = grey_tiff_with_resolutions(false, {300, 1}, std::nullopt, 1);
    // The last entry is the unit's: 12 bytes before the next directory's offset.
    const size_t entry = 8 + 2 + 12 * 10;
    // Checks that the bytes at this offset are tag 296 (0x0128, low byte first), so a change to
    // the helper's layout stops the test here and doesn't patch another entry.
    ASSERT_EQ(file.substr(entry, 2), std::string("\x28\x01", 2));
    // The explicit length 2 is needed, since the literal's zero byte would otherwise end the
    // string after one character.
    file.replace(entry + 2, 2, std::string("\x04\x00", 2));
    // An entry is tag, type, count and value at bytes 0, 2, 4 and 8. The count stays 1, and a LONG
    // fills all four bytes of the value.
    file.replace(entry + 8, 4, std::string{static_cast<char>(unit), static_cast<char>(unit >> 8),
                                           static_cast<char>(unit >> 16), static_cast<char>(unit >> 24)});
    testing::write_file(dir / "l.tif", file);
    const Artwork art = load_page(dir / "l.tif", 0, 72);
    // Unit 3 shows that a LONG unit is really read: 300 per centimetre must give 762. Without it,
    // a reader that ignored every LONG unit would pass with unit 4 alone.
    if (unit == 3) {
      ASSERT_TRUE(art.dpi);
      EXPECT_DOUBLE_EQ(art.dpi->x, 300 * 2.54);
    } else {
      EXPECT_FALSE(art.dpi);
    }
  }
}

// What the direct reader refuses goes through libtiff's general reader: RGBA, with no
// density and no profile even when the file has them, and a line in the application log.
TEST(Tiff, OtherLayoutsFallBackToTheGeneralDecoder) {
  struct Case {
    const char* what;
    TiffSpec spec;
    std::vector<uint8_t> first_pixel;
    const char* reason;
  };
  std::vector<Case> cases;
  {
    TiffSpec s = spec(PHOTOMETRIC_PALETTE, 1, 8, {0, 1, 1, 0});
    // A TIFF palette holds 256 reds, then 256 greens, then 256 blues, so the green of entry 1 is
    // at 256 + 1.
    s.palette.assign(3 * 256, 0);
    s.palette[0] = 0xFFFF;                  // entry 0: red
    s.palette[256 + 1] = 0xFFFF;            // entry 1: green
    cases.push_back({"palette", s, {255, 0, 0, 255}, "TIFF colour type Palette(8) needs the general decoder"});
  }
  // The first sample is 1, which with black at zero is full white.
  cases.push_back({"1-bit grey", spec(PHOTOMETRIC_MINISBLACK, 1, 1, {1, 0, 0, 1}), {255, 255, 255, 255},
                   "TIFF colour type Gray(1) needs the general decoder"});
  // The loop changes the specs, so it takes them by reference. A density and a profile are added
  // to each, as their absence from the page proves something only when the file has them.
  for (Case& c : cases) {
    c.spec.x_resolution = 300.0f;
    c.spec.resolution_unit = RESUNIT_INCH;
    c.spec.icc = testing::fake_icc();
    const testing::ScopedUserDir user;
    // A new capture for each case, so a message logged for the case before can't satisfy this
    // one's check.
    const jobs::testing::LogCapture log;
    TempDir dir;
    testing::write_tiff(dir / "p.tif", c.spec);
    const Artwork art = load_page(dir / "p.tif", 0, 72);
    EXPECT_FALSE(art.cmyk) << c.what;
    EXPECT_EQ(pixel(art, 0, 0), c.first_pixel) << c.what;
    EXPECT_FALSE(art.dpi) << c.what;
    EXPECT_FALSE(art.icc_profile) << c.what;
    EXPECT_THAT(debug_log(log), ::testing::HasSubstr(std::string("raw TIFF read failed (") + c.reason +
                                                     "); falling back to the image decoder"))
        << c.what;
  }
}

TEST(Tiff, GeneralDecoderGivesStraightAlpha) {
  // libtiff's RGBA interface premultiplies; the page must not be.
  TempDir dir;
  // RGB with two extra samples is no layout of the direct reader.
  TiffSpec s = spec(PHOTOMETRIC_RGB, 5, 8, {200, 100, 50, 128, 9, 0, 0, 0, 255, 9, 0, 0, 0, 255, 9, 0, 0, 0, 0, 9});
  // The first extra sample is the alpha; the second, 9 throughout, has no stated meaning and is
  // there to make five samples.
  s.extra_samples = {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_UNSPECIFIED};
  testing::write_tiff(dir / "g.tif", s);
  const testing::ScopedUserDir user;
  const jobs::testing::LogCapture log;
  const Artwork art = load_page(dir / "g.tif", 0, 72);
  const auto px = pixel(art, 0, 0);
  EXPECT_EQ(px[3], 128);
  // Premultiplying to 8 bits and dividing again loses a little: 200 * 128 / 255 gives 100, and 100
  // * 255 / 128 is 199.2. That needs a tolerance of 1, while a page left premultiplied would show
  // about 100.
  EXPECT_NEAR(px[0], 200, 1);
  EXPECT_NEAR(px[1], 100, 1);
  EXPECT_NEAR(px[2], 50, 1);
  EXPECT_THAT(debug_log(log), ::testing::HasSubstr("Multiband { bit_depth: 8, num_samples: 5 }"));
}

TEST(Tiff, ContentDecidesTheFallbackDecoder) {
  TempDir dir;
  // PNG bytes under a TIFF name: the page loads only if the decoder is chosen by the content. The
  // alpha of 8 must arrive with the colours unchanged.
  testing::write_file(dir / "really.tif", testing::png_filled(2, 2, {5, 6, 7, 8}));
  const testing::ScopedUserDir user;
  const Artwork art = load_page(dir / "really.tif", 0, 72);
  EXPECT_EQ(pixel(art, 1, 1), (std::vector<uint8_t>{5, 6, 7, 8}));
}

TEST(Tiff, FailuresOfTheFallbackAreTheError) {
  TempDir dir;
  const testing::ScopedUserDir user;
  const jobs::testing::LogCapture log;
  // Returns the error's text, or "no error" when the load succeeds, so a missing exception fails
  // the comparison instead of passing unseen.
  auto message = [&](const std::filesystem::path& p) {
    try {
      load_page(p, 0, 72);
    } catch (const vask_base::Error& e) {
      return e.display();
    }
    return std::string("no error");
  };
  EXPECT_EQ(message(dir / "none.tif"),
            "loading " + (dir / "none.tif").string() + ": No such file or directory (os error 2)");
  // This check must stay ahead of the next load, which logs into the same capture.
  EXPECT_TRUE(log.events().empty());  // no fallback for a file that is not there
  // 32-bit integers: neither the direct reader nor libtiff's RGBA interface takes them.
  TiffSpec s = spec(PHOTOMETRIC_RGB, 3, 32, std::vector<uint16_t>(12, 0));
  testing::write_tiff(dir / "wide.tif", s);
  // Only the start is compared: the path must be named, and the wording after it is left open.
  EXPECT_THAT(message(dir / "wide.tif"), ::testing::StartsWith("loading " + (dir / "wide.tif").string() + ": "));
  EXPECT_THAT(debug_log(log), ::testing::HasSubstr("raw TIFF read failed (unsupported TIFF sample format)"));
}

// A header that promises 30000 × 30000 pixels over ten bytes of data.
TEST(Tiff, HugeImagesFailBeforeAllocating) {
  TempDir dir;
  const std::filesystem::path path = dir / "huge.tif";
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 30000);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 30000);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // One strip covers the whole image, so the single raw write below is all the pixel data the file
  // has.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 30000);
  char data[10] = {};
  TIFFWriteRawStrip(tif, 0, data, sizeof data);
  // Closing writes the directory, so it must happen before the file is loaded.
  TIFFClose(tif);
  const testing::ScopedUserDir user;
  const jobs::testing::LogCapture log;
  try {
    load_page(path, 0, 72);
    ADD_FAILURE() << "decoded";
  } catch (const vask_base::Error& e) {
    // 30000 * 30000 * 4 = 3600000000: the size is counted for the four channels of the page, not
    // the three samples of the file.
    EXPECT_THAT(e.display(), ::testing::HasSubstr("memory limit exceeded: the TIFF image needs 3600000000 bytes"));
  }
  // The direct reader's refusal is logged with the same figure as the final error, so the limit
  // holds on the fallback's way too.
  EXPECT_THAT(debug_log(log),
              ::testing::HasSubstr("raw TIFF read failed (memory limit exceeded: the TIFF image needs 3600000000 bytes"));
}

// Floating-point samples, as HDR and scientific tools write them: clamped to 0..1, NaN as 0.
TEST(Tiff, FloatingPointSamplesAreClampedToTheUnitRange) {
  TempDir dir;
  const std::vector<float> values = {-0.5f, 0.0f, 0.25f, 0.5f, 1.0f, 7.0f, std::nanf(""), 0.999f, 0.002f};
  // Scaled by 255 and rounded to the nearest, unlike 16-bit integers, which are truncated: 0.25
  // gives 63.75 and so 64, 0.5 gives 127.5 and so 128, 0.002 gives 0.51 and so 1.
  const std::vector<uint8_t> bytes = {0, 0, 64, 128, 255, 255, 0, 255, 1};
  // The same values as IEEE halves: -0.5, 0, 0.25, 0.5, 1, 7, NaN, 0.999 (0x3BFE), 0.002 (0x1819).
  const std::vector<uint16_t> halves = {0xB800, 0x0000, 0x3400, 0x3800, 0x3C00, 0x4700, 0x7E00, 0x3BFE, 0x1819};
  struct Case {
    const char* what;
    uint16_t photometric, spp, bits;
    bool tiled;
  } cases[] = {
      {"32-bit RGB", PHOTOMETRIC_RGB, 3, 32, false}, {"32-bit grey", PHOTOMETRIC_MINISBLACK, 1, 32, false},
      {"32-bit RGB in tiles", PHOTOMETRIC_RGB, 3, 32, true}, {"16-bit RGB", PHOTOMETRIC_RGB, 3, 16, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // 3 × 3 pixels, the values in sample order.
    const size_t n = size_t{9} * c.spp;
    TiffSpec s;
    s.width = s.height = 3;
    s.photometric = c.photometric;
    s.samples_per_pixel = c.spp;
    s.bits = c.bits;
    s.sample_format = SAMPLEFORMAT_IEEEFP;
    // A tile far larger than the 3 × 3 image, so most of it is padding.
    if (c.tiled) s.tile = 16;
    for (size_t i = 0; i < n; ++i) {
      // Both lists are filled in step, so value i means the same number in the 32-bit and 16-bit
      // cases and one table of expected bytes serves both.
      s.float_samples.push_back(values[i % values.size()]);
      s.samples.push_back(halves[i % halves.size()]);
    }
    const auto path = dir / "float.tif";
    testing::write_tiff(path, s);
    const Artwork art = load_page(path, 0, 72);
    ASSERT_EQ(art.width, 3u);
    ASSERT_FALSE(art.cmyk);
    // A grey pixel uses one value for all three channels, an RGB pixel three in a row, and the
    // nine values then repeat: in RGB, pixel 4, channel 1 is value 13 % 9 = 4, which is 1.0 and
    // gives 255.
    for (size_t px = 0; px < 9; ++px)
      for (size_t ch = 0; ch < 3; ++ch)
        EXPECT_EQ(art.pixels[px * 4 + ch], bytes[(c.spp == 1 ? px : px * 3 + ch) % bytes.size()]) << px << " " << ch;
    // Read in rows for an item, the page is the same.
    layout::JobItem item;
    item.source = path;
    ArtworkRows rows = load_item_rows(item, false, 72, {}, [](uint32_t, uint32_t) { return 1; });
    EXPECT_FALSE(rows.whole());
    rows.decode_to(1);
    // The first row is 3 pixels of 4 values, 12 in all, and sits at the start of the ring.
    EXPECT_TRUE(std::equal(art.pixels.begin(), art.pixels.begin() + 12, rows.art().pixels.begin()));
  }
}

// CIELab as Photoshop and scanners write it: converted from its own L*, a*, b* (D50).
TEST(Tiff, LabPagesAreConvertedFromTheirOwnValues) {
  TempDir dir;
  struct Case {
    const char* what;
    uint16_t photometric, spp, bits;
  } cases[] = {
      {"8-bit CIELab", PHOTOMETRIC_CIELAB, 3, 8},
      {"8-bit CIELab with alpha", PHOTOMETRIC_CIELAB, 4, 8},
      {"16-bit CIELab", PHOTOMETRIC_CIELAB, 3, 16},
      {"8-bit ICC Lab", PHOTOMETRIC_ICCLAB, 3, 8},
  };
  // L*, a*, b* of each pixel: neutral greys, then colours.
  const std::vector<std::array<int, 3>> lab = {{54, 0, 0}, {100, 0, 0}, {0, 0, 0}, {20, 0, 0},
                                               {50, 60, 20}, {70, -40, 50}, {40, 10, -60}, {90, 5, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TiffSpec s;
    s.width = static_cast<uint32_t>(lab.size());
    s.height = 1;
    s.photometric = c.photometric;
    s.samples_per_pixel = c.spp;
    s.bits = c.bits;
    if (c.spp == 4) s.extra_samples = {EXTRASAMPLE_UNASSALPHA};
    s.icc = testing::fake_icc();  // a Lab profile's place: the page then is sRGB, without it
    for (const auto& v : lab) {
      // L* is stored on a scale of 0 to 255: 54 becomes 137.7 and so 138. The 16-bit form is that
      // times 257, here 35466.
      const double L = std::round(v[0] * 255 / 100.0);
      const bool icc = c.photometric == PHOTOMETRIC_ICCLAB;
      // The three encodings of a* and b* differ. For -40, 16 bits hold -40 * 256 in two's
      // complement (0xD800), 8-bit CIELab holds the signed byte 216, and 8-bit ICC Lab adds 128
      // and holds 88. A reader that mixed up the last two would shift even the greys.
      const auto ab = [&](int x) {
        return c.bits == 16 ? static_cast<uint16_t>(static_cast<int16_t>(x * 256)) : static_cast<uint16_t>(icc ? x + 128 : x & 0xFF);
      };
      s.samples.push_back(static_cast<uint16_t>(c.bits == 16 ? L * 257 : L));
      s.samples.push_back(ab(v[1]));
      s.samples.push_back(ab(v[2]));
      if (c.spp == 4) s.samples.push_back(c.bits == 16 ? 0xFFFF : 200);
    }
    const auto path = dir / "lab.tif";
    testing::write_tiff(path, s);
    const testing::ScopedUserDir user;
    const jobs::testing::LogCapture log;
    const Artwork art = load_page(path, 0, 72);
    EXPECT_TRUE(log.events().empty());  // read directly, not through libtiff's RGBA interface
    EXPECT_FALSE(art.icc_profile.has_value());
    ASSERT_EQ(art.width, lab.size());
    for (size_t i = 0; i < lab.size(); ++i) {
      const auto p = testing::pixel(art, static_cast<uint32_t>(i), 0);
      // The expected colour starts from the L* that the file can hold, not the one in the table:
      // 54 was stored as 138, which is 54.12. a* and b* are whole numbers and lose nothing.
      const float L = static_cast<float>(std::round(lab[i][0] * 255 / 100.0) * 100 / 255);
      const auto want = color::lab_to_srgb({L, float(lab[i][1]), float(lab[i][2])});
      for (size_t ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(p[ch], want[ch], 2) << "pixel " << i << " channel " << ch;
      // The tolerance of 2 above would let a grey take on a slight tint, so the neutral pixels
      // must have three equal channels.
      if (lab[i][1] == 0 && lab[i][2] == 0) {
        EXPECT_EQ(p[0], p[1]) << "a neutral stays neutral, pixel " << i;
        EXPECT_EQ(p[1], p[2]) << "a neutral stays neutral, pixel " << i;
      }
      EXPECT_EQ(p[3], c.spp == 4 ? 200 : 255);
    }
    // L* 54 is the grey sRGB writes 129.
    const auto grey = testing::pixel(art, 0, 0);
    // The other expected colours come from color::lab_to_srgb. This fixed number doesn't, so it
    // also catches a change in that function.
    EXPECT_EQ(std::vector<uint8_t>(grey.begin(), grey.begin() + 3), (std::vector<uint8_t>{129, 129, 129}));
  }
}

}  // namespace
}  // namespace corvel_core::input
