// Pages stored turned or mirrored (EXIF and TIFF Orientation) load as they are shown, in the
// pixels, the sizes and the rows alike.
#include <tiffio.h>

#include <gtest/gtest.h>

#include "core/input/artwork.hpp"
#include "core/input/internal/decode.hpp"
#include "core/input/internal/scan.hpp"
#include "core/input/pixel_size.hpp"
#include "core/input/rows.hpp"
#include "core/input/sizes.hpp"
#include "core/input/testing/fixtures.hpp"

namespace corvel_core::input {
namespace {

using testing::TempDir;
using testing::write_file;

// A 3 × 2 page whose six pixels are told apart by their red sample:
//   A B C
//   D E F
constexpr uint8_t A = 10, B = 50, C = 90, D = 130, E = 170, F = 210;
const std::vector<uint8_t> kStored = {A, B, C, D, E, F};

struct Shown {
  uint16_t orientation;
  uint32_t width, height;
  std::vector<uint8_t> reds;  // row by row
};

// What each Orientation shows, as every viewer draws it.
const std::vector<Shown> kShown = {
    {1, 3, 2, {A, B, C, D, E, F}}, {2, 3, 2, {C, B, A, F, E, D}},  // mirrored
    {3, 3, 2, {F, E, D, C, B, A}},                                 // upside down
    {4, 3, 2, {D, E, F, A, B, C}},                                 // mirrored top to bottom
    {5, 2, 3, {A, D, B, E, C, F}},                                 // transposed
    {6, 2, 3, {D, A, E, B, F, C}},                                 // a quarter turn clockwise
    {7, 2, 3, {F, C, E, B, D, A}},                                 // transversed
    {8, 2, 3, {C, F, B, E, A, D}},                                 // a quarter turn anticlockwise
};

std::vector<uint16_t> rgb_samples() {
  std::vector<uint16_t> s;
  for (const uint8_t r : kStored) s.insert(s.end(), {r, uint16_t(255 - r), 7});
  return s;
}

std::vector<uint8_t> reds(const Artwork& art) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < art.pixels.size(); i += art.channels()) out.push_back(art.pixels[i]);
  return out;
}

void expect_shown(const Artwork& art, const Shown& want, const std::string& what) {
  SCOPED_TRACE(what + " orientation " + std::to_string(want.orientation));
  ASSERT_EQ(art.width, want.width);
  ASSERT_EQ(art.height, want.height);
  EXPECT_EQ(reds(art), want.reds);
  // The other samples travel with their pixel.
  for (size_t i = 0; i < art.pixels.size(); i += 4) {
    EXPECT_EQ(art.pixels[i + 1], 255 - art.pixels[i]);
    EXPECT_EQ(art.pixels[i + 2], 7);
    EXPECT_EQ(art.pixels[i + 3], 255);
  }
}

std::string png_of_stored() { return testing::png_bytes(3, 2, 3, 8, rgb_samples()); }

TEST(Orientation, EveryValueInEveryLosslessFormat) {
  TempDir dir;
  std::vector<uint8_t> rgba;
  for (const uint8_t r : kStored) rgba.insert(rgba.end(), {r, uint8_t(255 - r), 7, 255});
  for (const Shown& want : kShown) {
    const std::string n = std::to_string(want.orientation);
    const std::string exif = testing::exif_orientation(want.orientation, want.orientation % 2 == 0);
    write_file(dir / ("eXIf" + n + ".png"), testing::png_with_chunk(png_of_stored(), "eXIf", exif));
    write_file(dir / ("exif" + n + ".webp"), testing::webp_with_exif(testing::webp_bytes(3, 2, rgba), exif));
    testing::TiffSpec tiff;
    tiff.width = 3;
    tiff.height = 2;
    tiff.samples = rgb_samples();
    tiff.orientation = want.orientation;
    testing::write_tiff(dir / ("tag" + n + ".tif"), tiff);
    // A palette TIFF goes through libtiff's RGBA reader, which turns nothing itself here.
    testing::TiffSpec palette;
    palette.width = 3;
    palette.height = 2;
    palette.photometric = PHOTOMETRIC_PALETTE;
    palette.samples_per_pixel = 1;
    palette.samples = {0, 1, 2, 3, 4, 5};
    palette.palette.assign(3 * 256, 0);
    for (size_t i = 0; i < kStored.size(); ++i) {
      palette.palette[i] = uint16_t(kStored[i] * 257);
      palette.palette[256 + i] = uint16_t((255 - kStored[i]) * 257);
      palette.palette[512 + i] = 7 * 257;
    }
    palette.orientation = want.orientation;
    testing::write_tiff(dir / ("palette" + n + ".tif"), palette);

    for (const char* name : {"eXIf", "exif", "tag", "palette"}) {
      const std::string file = std::string(name) + n + (name[0] == 'e' ? name[1] == 'X' ? ".png" : ".webp" : ".tif");
      expect_shown(load_page(dir / file, 0, 300), want, file);
      // The header's size is the shown page's, as the whole read's is.
      EXPECT_EQ(pixel_size(dir / file), std::make_pair(want.width, want.height)) << file;
    }
  }
}

// A phone photo: a JPEG whose EXIF says it is stored on its side.
std::string photo(uint16_t orientation, bool big_endian, std::optional<testing::JfifDensity> density = {}) {
  // 16 × 8 pixels: the left half red, the right half blue (blocks wide enough for JPEG).
  std::vector<uint8_t> samples;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) samples.insert(samples.end(), x < 8 ? std::initializer_list<uint8_t>{230, 20, 20}
                                                                      : std::initializer_list<uint8_t>{20, 20, 230});
  return testing::jpeg_with_exif(testing::jpeg_bytes(16, 8, 3, samples, density),
                                 testing::exif_orientation(orientation, big_endian));
}

bool reddish(const Artwork& art, uint32_t x, uint32_t y) {
  const auto p = testing::pixel(art, x, y);
  return p[0] > 150 && p[2] < 100;
}

TEST(Orientation, PhoneJpegsStandUpWithTheirSizes) {
  TempDir dir;
  // Stored red | blue, 16 × 8 at 100 × 50 dpi.
  const testing::JfifDensity density{1, 100, 50};
  struct Case {
    uint16_t orientation;
    bool big_endian;
    uint32_t width, height;
    bool red_top_left, red_bottom_right;
  } cases[] = {
      {1, false, 16, 8, true, false},
      {3, true, 16, 8, false, true},   // upside down: blue on the left
      {6, false, 8, 16, true, false},  // a quarter turn clockwise: the stored left on top
      {6, true, 8, 16, true, false},
      {8, false, 8, 16, false, true},  // anticlockwise: the stored left at the bottom
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    const auto path = dir / "photo.jpg";
    write_file(path, photo(c.orientation, c.big_endian, density));
    const Artwork art = load_page(path, 0, 300);
    ASSERT_EQ(art.width, c.width);
    ASSERT_EQ(art.height, c.height);
    EXPECT_EQ(reddish(art, 1, 1), c.red_top_left);
    EXPECT_EQ(reddish(art, c.width - 2, c.height - 2), c.red_bottom_right);
    // Turned a quarter, the page's across density is the stored down one.
    const Dpi dpi = c.orientation >= 5 ? Dpi{50, 100} : Dpi{100, 50};
    EXPECT_EQ(art.dpi, dpi);
    EXPECT_EQ(pixel_size(path), std::make_pair(c.width, c.height));
    const auto [w_mm, h_mm] = natural_size_mm(path, 300);
    EXPECT_NEAR(w_mm, c.width / dpi.x * 25.4, 1e-9);
    EXPECT_NEAR(h_mm, c.height / dpi.y * 25.4, 1e-9);
  }
}

TEST(Orientation, TurnedTiffsMeasureAndReadInRowsAsShown) {
  TempDir dir;
  testing::TiffSpec tiff;
  tiff.width = 3;
  tiff.height = 2;
  tiff.samples = rgb_samples();
  tiff.orientation = 6;
  tiff.x_resolution = 300;
  tiff.y_resolution = 150;
  tiff.resolution_unit = RESUNIT_INCH;
  const auto path = dir / "turned.tif";
  testing::write_tiff(path, tiff);
  const Shown& want = kShown[5];
  const auto [w_mm, h_mm] = natural_size_mm(path, 72);
  EXPECT_NEAR(w_mm, 2 / 150.0 * 25.4, 1e-9);
  EXPECT_NEAR(h_mm, 3 / 300.0 * 25.4, 1e-9);

  // The reads an item's rows, its thumbnail and the trimming take see the same page.
  layout::JobItem item;
  item.source = path;
  ArtworkRows rows = load_item_rows(item, false, 300, {}, [](uint32_t, uint32_t) { return 1; });
  rows.decode_to(rows.art().height);
  ASSERT_TRUE(rows.whole());
  expect_shown(rows.art(), want, "rows");
  expect_shown(load_item_reduced(item, false, 300, 512, 512), want, "reduced");
  // The same for a PNG whose eXIf says so, which the row reader would otherwise take.
  const auto png = dir / "turned.png";
  write_file(png, testing::png_with_chunk(png_of_stored(), "eXIf", testing::exif_orientation(6)));
  item.source = png;
  expect_shown(load_item_reduced(item, false, 300, 512, 512), want, "reduced PNG");
}

TEST(Orientation, FilesWithoutOneOrWithNonsenseAreUnchanged) {
  TempDir dir;
  const Shown& as_stored = kShown[0];
  write_file(dir / "plain.png", png_of_stored());
  expect_shown(load_page(dir / "plain.png", 0, 300), as_stored, "no eXIf");
  // Out of range, a tag of the wrong type, a cut-off block, and an eXIf after the image data.
  std::string wrong_type = testing::exif_orientation(6);
  wrong_type[8 + 2 + 12 + 2] = 4;  // the orientation entry's type: LONG
  const std::string png = png_of_stored();
  for (const std::string& exif : {testing::exif_orientation(0), testing::exif_orientation(9), wrong_type,
                                  testing::exif_orientation(6).substr(0, 20), std::string("MM")}) {
    write_file(dir / "odd.png", testing::png_with_chunk(png, "eXIf", exif));
    expect_shown(load_page(dir / "odd.png", 0, 300), as_stored, "odd eXIf");
  }
  // An eXIf after the image data is not the shown page's (as viewers read it).
  const std::string exif = testing::exif_orientation(6);
  const size_t idat = png.find("IDAT") - 4;
  const std::string chunk = testing::png_with_chunk(png, "eXIf", exif).substr(idat, 12 + exif.size());
  write_file(dir / "late.png", png.substr(0, png.size() - 12) + chunk + png.substr(png.size() - 12));
  expect_shown(load_page(dir / "late.png", 0, 300), as_stored, "eXIf after IDAT");
  // Byte scans never read past the end of what they are given.
  const std::string jpeg = photo(6, false);
  for (size_t n = 0; n < 60; ++n) {
    const std::string cut = jpeg.substr(0, n);
    const auto* p = reinterpret_cast<const uint8_t*>(cut.data());
    const uint16_t o = internal::orientation_in(std::span<const uint8_t>(p, cut.size()));
    EXPECT_TRUE(o == 1 || o == 6) << n;
  }
}

}  // namespace
}  // namespace corvel_core::input
