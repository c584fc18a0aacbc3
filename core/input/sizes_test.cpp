// Natural sizes, the content box, crops and reductions.
#include "core/input/sizes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zlib.h>

#include "core/input/internal/decode.hpp"
#include "core/input/pixel_size.hpp"
#include "core/input/testing/fixtures.hpp"
#include "vask/base/file.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::input {
namespace {

using testing::pixel;
using testing::TempDir;

// A page of one colour, with `paint` pixels of another.
Artwork page(uint32_t w, uint32_t h, std::vector<uint8_t> background, std::vector<std::array<uint32_t, 2>> at = {},
             std::vector<uint8_t> paint = {}) {
  // The number of background channels chooses the kind of page: five make it CMYK with alpha, four
  // RGBA. `paint` must have as many channels as the background, because its size is the stride
  // used to find the pixels.
  Artwork art;
  art.width = w;
  art.height = h;
  art.cmyk = background.size() == 5;
  for (size_t i = 0; i < size_t{w} * h; ++i) art.pixels.insert(art.pixels.end(), background.begin(), background.end());
  for (auto [x, y] : at)
    std::copy(paint.begin(), paint.end(), art.pixels.begin() + static_cast<ptrdiff_t>((size_t{y} * w + x) * paint.size()));
  return art;
}

// The far edges are exclusive, as in the crops expected below: block(2, 3, 5, 9) covers columns 2
// to 4 and rows 3 to 8.
std::vector<std::array<uint32_t, 2>> block(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  std::vector<std::array<uint32_t, 2>> out;
  for (uint32_t y = y0; y < y1; ++y)
    for (uint32_t x = x0; x < x1; ++x) out.push_back({x, y});
  return out;
}

// Goes through both ways of finding the box, by alpha and by unlikeness to the background, and
// each reason for giving none.
TEST(TrimBox, FindsTheContent) {
  const std::vector<uint8_t> white = {255, 255, 255, 255}, black = {0, 0, 0, 255}, clear = {9, 9, 9, 0};
  struct Case {
    const char* what;
    Artwork art;
    std::optional<Crop> box;
  };
  std::vector<Case> cases;
  // The painted pixels are nearly transparent, yet an alpha of 1 counts as content. Columns 100 to
  // 299 of 400 and rows 50 to 149 of 200 give 0.25 to 0.75 both ways.
  cases.push_back({"transparent page", page(400, 200, clear, block(100, 50, 300, 150), {1, 2, 3, 1}),
                   Crop{0.25, 0.25, 0.75, 0.75}});
  cases.push_back({"opaque white with a black rectangle", page(10, 10, white, block(2, 3, 5, 9), black),
                   Crop{0.2, 0.3, 0.5, 0.9}});
  {
    Artwork a = page(10, 10, white, block(2, 3, 5, 9), black);
    std::fill_n(a.pixels.end() - 4, 3, 240);  // bottom-right corner grey 240: off by 15
    cases.push_back({"a corner unlike the background", std::move(a), std::nullopt});
  }
  {
    Artwork a = page(10, 10, white, block(2, 3, 5, 9), black);
    std::fill_n(a.pixels.begin() + 9 * 4, 3, 247);  // top-right corner off by 8: still background
    cases.push_back({"a corner within 8", std::move(a), Crop{0.2, 0.3, 0.5, 0.9}});
  }
  cases.push_back({"nothing but background", page(10, 10, white), std::nullopt});
  cases.push_back({"nothing but transparency", page(10, 10, clear), std::nullopt});
  // The page is uniform, but an alpha of 200 makes it a transparent page, so each pixel is content
  // and the box is the page itself.
  cases.push_back({"content everywhere", page(10, 10, {5, 5, 5, 200}), std::nullopt});
  // Four single pixels, one on each edge and none in a corner, stretch the box to the full page.
  cases.push_back({"content touching every edge", page(4, 4, clear, {{0, 1}, {3, 2}, {1, 0}, {2, 3}}, {1, 1, 1, 1}),
                   std::nullopt});
  // The last column and row reach exactly 1: column 3 of 4 starts at 0.75 and row 1 of 2 at 0.5.
  cases.push_back({"a single pixel", page(4, 2, clear, {{3, 1}}, {1, 1, 1, 1}), Crop{0.75, 0.5, 1, 1}});
  // The ink differs by 9, one more than the tolerance. Row 1 of 5 is the only one painted, so the
  // four corners still match and the box runs from 0.2 to 0.4.
  cases.push_back({"CMYK, ink unlike the background", page(10, 5, {0, 0, 0, 0, 255}, block(0, 1, 10, 2), {0, 0, 0, 9, 255}),
                   Crop{0, 0.2, 1, 0.4}});
  for (const Case& c : cases) EXPECT_EQ(c.art.trim_box(), c.box) << c.what;
}

TEST(Cropped, TakesThePixelRectangle) {
  Artwork art = page(10, 10, {0, 0, 0, 255});
  // The first channel holds the pixel's own index, 0 to 99, so one value in the result tells which
  // source pixel it came from.
  for (uint32_t y = 0; y < 10; ++y)
    for (uint32_t x = 0; x < 10; ++x) art.pixels[(y * 10 + x) * 4] = static_cast<uint8_t>(y * 10 + x);
  art.dpi = Dpi{300, 150};
  art.icc_profile = std::vector<uint8_t>{1, 2};
  art.source = "a.png";
  art.warnings = {"w"};
  struct Case {
    Crop crop;
    uint32_t x0, y0, w, h;
  };
  const double nan = std::nan("");
  // x0, y0, w and h are the pixel rectangle expected. In the fourth case 2.5 goes down to 2 and
  // 7.5 up to 8, six columns, while rows 5.0 to 5.1 still take the whole of row 5. Negative
  // fractions and those above 1 are held to the page.
  const Case cases[] = {
      {{0.95, 0.95, 0.96, 0.96}, 9, 9, 1, 1},
      {{0, 0, 1, 1}, 0, 0, 10, 10},
      {{-1, -1, 2, 2}, 0, 0, 10, 10},
      {{0.25, 0.5, 0.75, 0.51}, 2, 5, 6, 1},
      {{0.7, 0.7, 0.2, 0.2}, 7, 7, 1, 1},  // right before left: one pixel
      {{1, 1, 1, 1}, 9, 9, 1, 1},
      {{nan, nan, nan, nan}, 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    // cropped consumes its page, so each case works on a copy.
    const Artwork out = Artwork(art).cropped(c.crop);
    ASSERT_EQ(out.width, c.w);
    ASSERT_EQ(out.height, c.h);
    ASSERT_EQ(out.pixels.size(), size_t{c.w} * c.h * 4);
    // The first and last pixels together fix both the offset and the row stride of the copy.
    EXPECT_EQ(out.pixels[0], (c.y0 * 10 + c.x0));
    EXPECT_EQ(pixel(out, c.w - 1, c.h - 1)[0], (c.y0 + c.h - 1) * 10 + c.x0 + c.w - 1);
    EXPECT_EQ(out.dpi, art.dpi);
    EXPECT_EQ(out.icc_profile, art.icc_profile);
    EXPECT_EQ(out.source, art.source);
    EXPECT_EQ(out.warnings, art.warnings);
  }
  // Five channels per pixel: a copy that assumed four would shift the values.
  const Artwork cmyk = page(4, 4, {1, 2, 3, 4, 5}).cropped({0.5, 0.5, 1, 1});
  EXPECT_TRUE(cmyk.cmyk);
  EXPECT_EQ(cmyk.pixels, (std::vector<uint8_t>{1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 1, 2, 3, 4, 5}));
}

TEST(Downscaled, AveragesByAlphaAndKeepsThePhysicalSize) {
  {
    // The factor is max(1000 / 100, 500 / 100) = 10, so the height is 50 rather than 100, and both
    // densities are divided by 10 though they differ.
    Artwork art = page(1000, 500, {10, 20, 30, 255});
    art.dpi = Dpi{300, 600};
    const Artwork out = std::move(art).downscaled(100, 100);
    EXPECT_EQ(out.width, 100u);
    EXPECT_EQ(out.height, 50u);
    EXPECT_EQ(out.dpi, (Dpi{30, 60}));
    EXPECT_EQ(pixel(out, 99, 49), (std::vector<uint8_t>{10, 20, 30, 255}));
  }
  {
    // The page is inside the limits and must come back untouched; averaging would have nothing to
    // do and enlarging is not allowed.
    Artwork art = page(64, 64, {1, 2, 3, 4});
    const std::vector<uint8_t> before = art.pixels;
    const Artwork out = std::move(art).downscaled(256, 256);
    EXPECT_EQ(out.width, 64u);
    EXPECT_EQ(out.pixels, before);
  }
  struct Case {
    const char* what;
    Artwork art;
    uint32_t max_w, max_h;
    uint32_t w, h;
    std::vector<uint8_t> first;
  };
  std::vector<Case> cases;
  // Colour stored under zero alpha is not carried over: with no weight in the box the result is
  // all zeros.
  cases.push_back({"all transparent", page(4, 4, {200, 100, 50, 0}), 2, 2, 2, 2, {0, 0, 0, 0}});
  // The blue pixel has no alpha and so adds nothing to the colour, which stays pure red, but it
  // halves the alpha: 255 / 2 = 127.
  cases.push_back({"weighted by alpha", page(2, 1, {0, 0, 255, 0}, {{0, 0}}, {255, 0, 0, 255}), 1, 1, 1, 1,
                   {255, 0, 0, 127}});
  cases.push_back({"colour sums truncate", page(2, 1, {100, 0, 0, 1}, {{0, 0}}, {101, 0, 0, 2}), 1, 1, 1, 1,
                   {100, 0, 0, 1}});  // (100 + 202) / 3 = 100, alpha 3 / 2 = 1
  // With both limits taken as 1 the factor is 5; the height, 3 / 5, rounds to 1.
  cases.push_back({"limits raised to 1", page(5, 3, {9, 9, 9, 255}), 0, 0, 1, 1, {9, 9, 9, 255}});
  // 3 × 1 into 2 × 2: f = 1.5, so 2 × 1, the boxes being columns 0 and 1..2.
  cases.push_back({"uneven boxes", page(3, 1, {0, 0, 0, 255}, {{0, 0}}, {90, 0, 0, 255}), 2, 2, 2, 1, {90, 0, 0, 255}});
  // The fourth colour is averaged like the others: (80 + 3 × 40) / 4 = 50.
  cases.push_back({"CMYK", page(2, 2, {0, 0, 0, 40, 255}, {{0, 0}}, {0, 0, 0, 80, 255}), 1, 1, 1, 1, {0, 0, 0, 50, 255}});
  for (Case& c : cases) {
    const Artwork out = std::move(c.art).downscaled(c.max_w, c.max_h);
    EXPECT_EQ(out.width, c.w) << c.what;
    EXPECT_EQ(out.height, c.h) << c.what;
    EXPECT_EQ(pixel(out, 0, 0), c.first) << c.what;
  }
}

class NaturalSize : public ::testing::Test {
 protected:
  void SetUp() override { testing::use_built_pdfium(); }
  testing::ScopedUserDir user_;
  TempDir dir_;
};

// Measures each file with a fallback of 150 dpi, which shows only where the file states no density
// of its own.
TEST_F(NaturalSize, OfEachKindOfFile) {
  // 3000 pixels at the file's 300 dpi are 10 inches, 254 mm.
  testing::write_file(dir_ / "dense.jpg",
                      testing::jpeg_bytes(3000, 1500, 1, std::vector<uint8_t>(3000 * 1500, 128), testing::JfifDensity{1, 300, 300}));
  // The same pixel size without a density takes the fallback: 3000 / 150 = 20 inches, 508 mm.
  testing::write_file(dir_ / "plain.png", testing::png_bytes(3000, 1500, 1, 8, std::vector<uint16_t>(3000 * 1500, 0)));
  testing::write_file(dir_ / "doc.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='96' height='48'/>");
  // The two pages differ in size, so that a wrong page index shows. The first, 612 × 792 points,
  // is 215.9 × 279.4 mm.
  testing::write_cairo_pdf(dir_ / "two.pdf", {{612, 792, nullptr}, {72, 144, nullptr}});
  // A PNG's size is in its header: one far over what a decode may hold still measures.
  testing::write_file(dir_ / "long.png", testing::png_header_only(6600, 600000));
  struct Case {
    std::string name;
    double w, h;
  };
  // For long.png, 6600 / 150 = 44 inches and 600000 / 150 = 4000 inches.
  const Case cases[] = {
      {"dense.jpg", 254, 127}, {"plain.png", 508, 254}, {"doc.svg", 25.4, 12.7}, {"two.pdf", 215.9, 279.4},
      {"long.png", 1117.6, 101600}};
  for (const Case& c : cases) {
    const auto [w, h] = natural_size_mm(dir_ / c.name, 150);
    EXPECT_NEAR(w, c.w, 1e-9) << c.name;
    EXPECT_NEAR(h, c.h, 1e-9) << c.name;
  }
  // Page numbers count from 0, so 1 is the second page: 72 × 144 points, or 1 × 2 inches.
  const auto second = natural_page_size_mm(dir_ / "two.pdf", 1, 150);
  EXPECT_NEAR(second.first, 25.4, 1e-9);
  EXPECT_NEAR(second.second, 50.8, 1e-9);
  const auto first = natural_page_size_mm(dir_ / "two.pdf", std::nullopt, 150);
  EXPECT_NEAR(first.first, 215.9, 1e-9);
  // A PNG has no page 3, but the number is ignored and the size is that of plain.png above.
  const auto ignored = natural_page_size_mm(dir_ / "plain.png", 3, 150);
  EXPECT_NEAR(ignored.first, 508, 1e-9);
  try {
    // No branch knows this extension, so the message is the one load_page gives. Reaching the next
    // line means nothing was thrown.
    natural_size_mm(dir_ / "art.gif", 150);
    ADD_FAILURE();
  } catch (const vask_base::Error& e) {
    EXPECT_THAT(e.display(), ::testing::StartsWith((dir_ / "art.gif").string() + ": unsupported file type .gif"));
  }
}

// The log and the desktop's notices take UTF-8: a name that isn't is shown with U+FFFD.
TEST_F(NaturalSize, MessagesShowANameThatIsntUtf8AsDisplayed) {
  // The byte E9 alone is not valid UTF-8; EF BF BD is U+FFFD, the character shown in its place.
  const std::string shown = dir_.path().string() + "/caf\xEF\xBF\xBD";
  const struct {
    const char* file;
    std::string message;
  } cases[] = {
      {"caf\xe9.svg", "loading " + shown + ".svg: No such file or directory (os error 2)"},
      {"caf\xe9.pdf", "loading " + shown + ".pdf: No such file or directory (os error 2)"},
      {"caf\xe9.gif", shown + ".gif: unsupported file type .gif (supported: png, jpg, jpeg, webp, tif, tiff, svg, pdf)"},
  };
  for (const auto& c : cases) {
    // Stays as it is if nothing is thrown, which makes the comparison below fail with a readable
    // message.
    std::string got = "(no failure)";
    try {
      (void)natural_size_mm(dir_ / c.file, 150);
    } catch (const vask_base::Error& e) {
      // The SVG and PDF branches add "loading" and the path; the GIF goes to load_page, whose
      // message starts with the path alone.
      got = e.display();
    }
    EXPECT_EQ(got, c.message) << c.file;
  }
}

// The size and density come from the pages of the file its header scans walk; the answers are
// those of the whole file's bytes, however far into it the walk goes.
TEST_F(NaturalSize, HeaderReadsAnswerAsTheWholeFile) {
  // A chunk the size of several read pages between IHDR and pHYs.
  const auto with_text_chunk = [](std::string png, size_t length) {
    // A PNG chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, here all filled
    // with 'x' and then patched.
    std::string chunk(8 + length + 4, 'x');
    // The length is big-endian and counts the data only, not the type or CRC.
    const uint8_t head[] = {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length),
                            't', 'E', 'X', 't'};
    std::copy(std::begin(head), std::end(head), chunk.begin());
    // A tEXt chunk's data starts with a keyword ended by a zero byte; the filler after it is the
    // text.
    chunk[8] = 'k';
    chunk[9] = '\0';
    // The CRC covers the type and the data but not the length, hence the start at byte 4 and the
    // extra 4 bytes.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data()) + 4, static_cast<uInt>(length + 4));
    // Stored with the highest byte first: shifts of 24, 16, 8 and 0.
    for (int i = 0; i < 4; ++i) chunk[8 + length + i] = static_cast<char>(crc >> (24 - 8 * i));
    // The signature takes 8 bytes and IHDR 25 (4 + 4 + 13 + 4). IHDR has to stay the first chunk,
    // and any pHYs then lies behind the new one.
    return png.insert(33, chunk);  // after the signature and IHDR
  };
  const std::vector<uint16_t> grey(300 * 100, 128);
  const std::vector<uint8_t> grey8(300 * 100, 128);
  // 11811 pixels per metre is 299.9994 dpi, so 300 pixels measure 25.4 mm within the tolerance
  // used below.
  const std::string plain = testing::png_bytes(300, 100, 1, 8, grey, testing::PngPhys{11811, 11811, 1});
  testing::write_file(dir_ / "phys.png", plain);
  testing::write_file(dir_ / "far-phys.png", with_text_chunk(plain, 200'000));
  // Here the walk passes the long chunk and finds no density at all, so the fallback applies.
  testing::write_file(dir_ / "no-phys.png", with_text_chunk(testing::png_bytes(300, 100, 1, 8, grey), 70'000));
  // Unit 0 gives only the pixel's proportions and no density, so the size comes from the fallback,
  // 50.8 mm.
  testing::write_file(dir_ / "metre-less.png",
                      testing::png_bytes(300, 100, 1, 8, grey, testing::PngPhys{11811, 11811, 0}));
  // Different densities on the two axes show a mix-up: 300 / 150 is 2 inches wide, 100 / 75 is
  // 1.33 inches high.
  testing::write_file(dir_ / "dense.jpg", testing::jpeg_bytes(300, 100, 1, grey8, testing::JfifDensity{1, 150, 75}));
  // JFIF unit 2 is dots per centimetre: 300 pixels at 100 per cm are 3 cm.
  testing::write_file(dir_ / "cm.jpg", testing::jpeg_bytes(300, 100, 1, grey8, testing::JfifDensity{2, 100, 100}));
  // A profile in several segments puts the frame's header pages into the file.
  testing::write_file(dir_ / "far-sof.jpg", testing::jpeg_bytes(300, 100, 1, grey8, testing::JfifDensity{1, 300, 300},
                                                                testing::fake_icc(200'000)));
  testing::write_file(dir_ / "no-jfif.jpg", testing::jpeg_bytes(300, 100, 1, grey8));
  struct Case {
    const char* name;
    double w, h;
  };
  const Case cases[] = {
      {"phys.png", 25.4, 25.4 / 3},   {"far-phys.png", 25.4, 25.4 / 3}, {"no-phys.png", 50.8, 50.8 / 3},
      {"metre-less.png", 50.8, 50.8 / 3}, {"dense.jpg", 50.8, 33.866666666666667}, {"cm.jpg", 30, 10},
      {"far-sof.jpg", 25.4, 25.4 / 3}, {"no-jfif.jpg", 50.8, 50.8 / 3}};
  for (const Case& c : cases) {
    const auto [w, h] = natural_size_mm(dir_ / c.name, 150);
    EXPECT_NEAR(w, c.w, 1e-3) << c.name;
    EXPECT_NEAR(h, c.h, 1e-3) << c.name;
    // The same numbers as the scans over the whole file's bytes.
    const std::string bytes = vask_base::read_file(dir_ / c.name);
    // Only a view: `bytes` has to outlive it.
    const internal::Bytes b(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    const auto [pw, ph] = pixel_size(b, dir_ / c.name);
    EXPECT_EQ(pixel_size(dir_ / c.name), std::make_pair(pw, ph)) << c.name;
    const auto dpi = std::string_view(c.name).ends_with(".png") ? internal::png_phys_dpi(b) : internal::jfif_dpi(b);
    const Dpi d = dpi.value_or(Dpi{150, 150});
    // Compared exactly, unlike the sizes above: both sides do the same arithmetic on the same
    // numbers, so any difference means that the two ways of reading disagree.
    EXPECT_EQ(w, pw / d.x * 25.4) << c.name;
    EXPECT_EQ(h, ph / d.y * 25.4) << c.name;
  }

  // A TIFF's directory is written after its image: the size is read from there.
  testing::TiffSpec spec;
  spec.width = 300;
  spec.height = 100;
  spec.samples.assign(300 * 100 * 3, 7);
  testing::write_tiff(dir_ / "far-ifd.tif", spec);
  // Both numbers are needed from a directory that lies behind 90,000 bytes of samples.
  EXPECT_EQ(pixel_size(dir_ / "far-ifd.tif"), std::make_pair(300u, 100u));
  // Its density from the tags, as the decoder takes it: sizes as the whole page's.
  struct Tiff {
    const char* name;
    std::optional<float> x, y;
    std::optional<uint16_t> unit;
    double w;
  };
  // The last number is the width in mm. Unit 3 is the centimetre, so 100 per cm gives 30. Without
  // a unit tag the inch is assumed. Unit 1 names no absolute unit and the last file has no
  // resolution, so both are measured at 150 dpi.
  const Tiff tiffs[] = {{"inch.tif", 300, 300, 2, 25.4},     {"cm.tif", 100, 50, 3, 30},
                        {"no-unit.tif", 300, std::nullopt, std::nullopt, 25.4},
                        {"unit-none.tif", 300, 300, 1, 50.8}, {"no-res.tif", std::nullopt, std::nullopt, 2, 50.8}};
  // Each file starts from the same spec, so no tag carries over from the case before.
  for (const Tiff& t : tiffs) {
    testing::TiffSpec with = spec;
    with.x_resolution = t.x;
    with.y_resolution = t.y;
    with.resolution_unit = t.unit;
    testing::write_tiff(dir_ / t.name, with);
    const auto [w, h] = natural_size_mm(dir_ / t.name, 150);
    EXPECT_NEAR(w, t.w, 1e-9) << t.name;
    const Artwork art = load_page(dir_ / t.name, 0, 150);
    const Dpi d = art.dpi.value_or(Dpi{150, 150});
    // The header's answer must equal the one from the decoded page exactly, the height included,
    // for which the table has no value.
    EXPECT_EQ(w, art.width / d.x * 25.4) << t.name;
    EXPECT_EQ(h, art.height / d.y * 25.4) << t.name;
  }

  // Damaged or cut short: the header read fails as the whole file's load does.
  testing::write_file(dir_ / "cut.png", plain.substr(0, 20));
  testing::write_file(dir_ / "empty.png", testing::png_header_only(0, 10));
  std::string bad_sof = testing::jpeg_bytes(300, 100, 1, grey8);
  testing::write_file(dir_ / "cut.jpg", bad_sof.substr(0, 30));
  testing::write_file(dir_ / "nothing.jpg", "");
  const std::string tiff = vask_base::read_file(dir_ / "far-ifd.tif");
  testing::write_file(dir_ / "cut.tif", tiff.substr(0, tiff.size() - 40));  // into its directory
  // Eight bytes are the TIFF header alone; the directory it points to is gone.
  testing::write_file(dir_ / "no-ifd.tif", tiff.substr(0, 8));
  for (const char* name : {"cut.png", "empty.png", "cut.jpg", "nothing.jpg", "cut.tif", "no-ifd.tif"}) {
    // Both start with the same text, so two reads that succeed would compare equal; the check that
    // `got` has changed rules that out.
    std::string want = "(no failure)", got = "(no failure)";
    try {
      (void)load_page(dir_ / name, 0, 150);
    } catch (const vask_base::Error& e) {
      want = e.display();
    }
    try {
      (void)natural_size_mm(dir_ / name, 150);
    } catch (const vask_base::Error& e) {
      got = e.display();
    }
    EXPECT_NE(got, "(no failure)") << name;
    EXPECT_EQ(got, want) << name;
    // The same comparison one level down: pixel_size over the bytes in memory and over the file
    // must fail with the same words, or both succeed.
    const std::string bytes = vask_base::read_file(dir_ / name);
    std::string whole = "(no failure)", header = "(no failure)";
    try {
      (void)pixel_size(internal::Bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), dir_ / name);
    } catch (const vask_base::Error& e) {
      whole = e.display();
    }
    try {
      (void)pixel_size(dir_ / name);
    } catch (const vask_base::Error& e) {
      header = e.display();
    }
    EXPECT_EQ(header, whole) << name;
  }
}

TEST_F(NaturalSize, TrimmedItems) {
  // 400 × 200 pixels at 4000 per metre (101.6 dpi): 100 × 50 mm; content in the middle.
  std::vector<uint16_t> samples(400 * 200 * 4, 0);
  // Only the alpha is set. The colour is zero everywhere, so the box can come from the alpha
  // alone.
  for (uint32_t y = 50; y < 150; ++y)
    for (uint32_t x = 100; x < 300; ++x) samples[(y * 400 + x) * 4 + 3] = 255;
  testing::write_file(dir_ / "t.png", testing::png_bytes(400, 200, 4, 8, samples, testing::PngPhys{4000, 4000, 1}));
  const NaturalItem whole = natural_item(dir_ / "t.png", std::nullopt, false, 150);
  EXPECT_NEAR(whole.width_mm, 100, 1e-9);
  EXPECT_NEAR(whole.height_mm, 50, 1e-9);
  EXPECT_FALSE(whole.crop);
  // The fractions halve both sides: 100 × 50 mm becomes 50 × 25 mm.
  const NaturalItem trimmed = natural_item(dir_ / "t.png", std::nullopt, true, 150);
  EXPECT_NEAR(trimmed.width_mm, 50, 1e-9);
  EXPECT_NEAR(trimmed.height_mm, 25, 1e-9);
  EXPECT_EQ(trimmed.crop, (Crop{0.25, 0.25, 0.75, 0.75}));

  // A PDF page is trimmed at 150 dpi: the one-inch square at one inch in is 150..299.
  testing::write_cairo_pdf(dir_ / "p.pdf", {{144, 288, nullptr},
                                            {288, 144, [](cairo_t* cr) {
                                               cairo_rectangle(cr, 72, 72, 72, 72);
                                               cairo_fill(cr);
                                             }}});
  // Page 1 is 288 × 144 points, 600 × 300 pixels at 150 dpi. The square takes columns 150 to 299,
  // a quarter to a half of the width, and the lower half of the height. A quarter of 101.6 mm is
  // 25.4 mm.
  const NaturalItem pdf = natural_item(dir_ / "p.pdf", 1, true, 150);
  EXPECT_EQ(pdf.crop, (Crop{0.25, 0.5, 0.5, 1}));
  EXPECT_NEAR(pdf.width_mm, 25.4, 1e-9);
  EXPECT_NEAR(pdf.height_mm, 25.4, 1e-9);
  // An empty page has no box: the whole size stays.
  const NaturalItem blank = natural_item(dir_ / "p.pdf", 0, true, 150);
  EXPECT_FALSE(blank.crop);
  // 144 points are 2 inches.
  EXPECT_NEAR(blank.width_mm, 50.8, 1e-9);
}

// A tall page, scanned as its rows are read, is trimmed as trim_box trims it whole: an opaque
// one by its background (its last row's corners among them), a transparent one by its alpha.
TEST_F(NaturalSize, TallPagesAreTrimmedAsTheirRowsAreRead) {
  struct Case {
    const char* what;
    uint16_t channels;
    uint16_t corner;  // the bottom-right pixel's grey
    std::optional<Crop> crop;
  };
  const Case cases[] = {
      {"opaque, on white", 3, 255, Crop{0.25, 0.2, 0.75, 0.8}},
      {"opaque, a corner unlike the rest", 3, 200, std::nullopt},
      {"transparent", 4, 0, Crop{0.25, 0.2, 0.75, 0.8}},
  };
  for (const Case& c : cases) {
    // At 300 rows the page needs five steps of 64, the last with only 44 rows left, and the
    // content in rows 60 to 239 crosses the borders between steps. Rows 60 and 240 of 300 give 0.2
    // and 0.8, columns 10 and 30 of 40 give 0.25 and 0.75.
    const uint32_t w = 40, h = 300;
    // The background is white where there is no alpha channel and fully transparent where there is
    // one.
    std::vector<uint16_t> samples(size_t{w} * h * c.channels, c.channels == 3 ? 255 : 0);
    for (uint32_t y = 60; y < 240; ++y)
      for (uint32_t x = 10; x < 30; ++x)
        for (uint16_t k = 0; k < c.channels; ++k) samples[(size_t{y} * w + x) * c.channels + k] = k == 3 ? 255 : 40;
    // The very last pixel of the page, so it is known only after every row was read. A grey of 200
    // is 55 away from white, far over the tolerance, and leaves the page without a uniform
    // background.
    if (c.channels == 3)
      for (uint16_t k = 0; k < 3; ++k) samples[(size_t{w} * h - 1) * 3 + k] = c.corner;
    testing::write_file(dir_ / "tall.png", testing::png_bytes(w, h, c.channels, 8, samples));
    // The page held whole gives the answer to compare with, so a difference in the second check
    // points to the reading in rows.
    const Artwork whole = load_page(dir_ / "tall.png", 0, 150);
    EXPECT_EQ(whole.trim_box(), c.crop) << c.what;
    EXPECT_EQ(natural_item(dir_ / "tall.png", std::nullopt, true, 150).crop, c.crop) << c.what;
  }
}

}  // namespace
}  // namespace corvel_core::input
