// load_page: extensions, dispatch, the raster decoders and their densities and profiles.
#include "core/input/artwork.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/input/internal/decode.hpp"
#include "core/input/testing/fixtures.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::input {
namespace {

using testing::TempDir;
using testing::pixel;
using testing::write_file;
using ::testing::ElementsAre;

constexpr const char* kSupported = "(supported: png, jpg, jpeg, webp, tif, tiff, svg, pdf)";

std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const vask_base::Error& e) {
    return e.display();
  }
  return "no error";
}

TEST(Ext, TakesTheLastNormalComponent) {
  struct Case {
    const char* path;
    std::optional<std::string> ext;
  };
  const Case cases[] = {
      {"photo.PNG", "png"},       {"a.tar.gz", "gz"},    {"name.", ""},           {"logo", std::nullopt},
      {".png", std::nullopt},     {"dir/.png", std::nullopt}, {"..png", "png"},    {"..", std::nullopt},
      {"a/..", std::nullopt},     {"/", std::nullopt},   {"", std::nullopt},      {"dir.d/file", std::nullopt},
      {"dir/file.JpEg", "jpeg"},  {"a/b.svg/", "svg"},   {"a/b.pdf/.", "pdf"},    {"./x.tif", "tif"},
      {"x.\xff", "\xEF\xBF\xBD"},  // invalid UTF-8 is replaced
      // a sequence cut short is one replacement, as in the messages' path
      {"x.\xE2\x82", "\xEF\xBF\xBD"},  {"x.\xF0\x9F\x98g", "\xEF\xBF\xBDg"},
      {"x.\xE0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // E0 80 is no prefix of any character
      {"x.\xC3\x89", "\xC3\x89"},  // only ASCII letters are lower-cased
  };
  for (const Case& c : cases) EXPECT_EQ(ext(c.path), c.ext) << c.path;
}

TEST(Ext, SupportedExtensionsInAnyCase) {
  for (const char* p : {"a.png", "a.JPG", "a.jpeg", "a.WebP", "a.tif", "a.TIFF", "a.svg", "a.Pdf"})
    EXPECT_TRUE(is_supported(p)) << p;
  for (const char* p : {"a.gif", "a.dxf", "a.ai", "logo", ".png", "a.png.bak"}) EXPECT_FALSE(is_supported(p)) << p;
}

TEST(LoadPage, RefusesUnsupportedNamesWithoutReading) {
  struct Case {
    const char* name;
    std::string message;
  };
  // The message names the file and says what is wrong with its name.
  const Case cases[] = {
      {"logo", std::string(" has no file extension to tell what kind of artwork it is ") + kSupported},
      {".png", std::string(" has no file extension to tell what kind of artwork it is ") + kSupported},
      {"art.gif", std::string(": unsupported file type .gif ") + kSupported},
      {"missing/art.BMP", std::string(": unsupported file type .bmp ") + kSupported},
  };
  TempDir dir;
  for (const Case& c : cases) {
    write_file(dir / "logo", testing::png_filled(1, 1, {1, 2, 3, 255}));
    write_file(dir / ".png", testing::png_filled(1, 1, {1, 2, 3, 255}));
    EXPECT_EQ(error_of([&] { load_page(dir / c.name, 0, 72); }), (dir / c.name).string() + c.message) << c.name;
  }
}

TEST(LoadPage, UpperCaseNameLoadsAsPng) {
  TempDir dir;
  write_file(dir / "LOGO.PNG", testing::png_filled(3, 2, {10, 20, 30, 40}));
  const Artwork art = load_page(dir / "LOGO.PNG", 0, 300);
  EXPECT_EQ(art.width, 3u);
  EXPECT_EQ(art.height, 2u);
  EXPECT_FALSE(art.cmyk);
  EXPECT_EQ(pixel(art, 2, 1), (std::vector<uint8_t>{10, 20, 30, 40}));
  EXPECT_EQ(art.source, dir / "LOGO.PNG");
  EXPECT_FALSE(art.dpi);
  EXPECT_TRUE(art.warnings.empty());
}

TEST(LoadPage, FailuresCarryTheLoadingContext) {
  TempDir dir;
  const auto missing = dir / "gone.png";
  EXPECT_EQ(error_of([&] { load_page(missing, 0, 72); }),
            "loading " + missing.string() + ": No such file or directory (os error 2)");
  write_file(dir / "junk.jpg", "this is not an image at all");
  EXPECT_EQ(error_of([&] { load_page(dir / "junk.jpg", 0, 72); }),
            "loading " + (dir / "junk.jpg").string() + ": the image format could not be determined");
}

// A name that isn't UTF-8 is shown with U+FFFD: the messages go to the log and the notices.
TEST(LoadPage, MessagesShowANameThatIsntUtf8AsDisplayed) {
  TempDir dir;
  write_file(dir / "caf\xe9.jpg", "this is not an image at all");
  const std::string shown = dir.path().string() + "/caf\xEF\xBF\xBD";
  const struct {
    const char* file;
    std::string message;
  } cases[] = {
      {"caf\xe9.png", "loading " + shown + ".png: No such file or directory (os error 2)"},
      {"caf\xe9.jpg", "loading " + shown + ".jpg: the image format could not be determined"},
      {"caf\xe9.svg", "loading " + shown + ".svg: No such file or directory (os error 2)"},
      {"caf\xe9.bmp", shown + ".bmp: unsupported file type .bmp " + kSupported},
      {"caf\xe9", shown + " has no file extension to tell what kind of artwork it is " + kSupported},
      // The name and its extension are replaced alike: one U+FFFD for a sequence cut short.
      {"art.\xE2\x82", dir.path().string() + "/art.\xEF\xBF\xBD: unsupported file type .\xEF\xBF\xBD " + kSupported},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { load_page(dir / c.file, 0, 72); }), c.message) << c.file;
}

// The content picks the decoder; the name picks the density scan.
TEST(LoadPage, ContentDecidesTheDecoderNameDecidesTheDensityScan) {
  TempDir dir;
  const std::string png = testing::png_filled(4, 4, {200, 0, 0, 255}, testing::PngPhys{11811, 11811, 1});
  write_file(dir / "png.jpg", png);
  write_file(dir / "png.png", png);
  const Artwork as_jpg = load_page(dir / "png.jpg", 0, 72);
  EXPECT_EQ(pixel(as_jpg, 0, 0), (std::vector<uint8_t>{200, 0, 0, 255}));
  EXPECT_FALSE(as_jpg.dpi);  // the JFIF scan finds nothing in a PNG
  EXPECT_TRUE(load_page(dir / "png.png", 0, 72).dpi);

  const std::vector<uint8_t> rgb(16 * 3, 128);
  write_file(dir / "jpeg.webp", testing::jpeg_bytes(4, 4, 3, rgb, testing::JfifDensity{1, 300, 300}));
  const Artwork jpeg_as_webp = load_page(dir / "jpeg.webp", 0, 72);
  EXPECT_EQ(jpeg_as_webp.width, 4u);
  EXPECT_FALSE(jpeg_as_webp.dpi);  // WebP names get no scan
}

TEST(LoadPage, PngDensities) {
  struct Case {
    testing::PngPhys phys;
    std::optional<Dpi> dpi;
  };
  const Case cases[] = {
      {{11811, 11811, 1}, Dpi{299.9994, 299.9994}},
      {{11811, 5906, 1}, Dpi{299.9994, 150.0124}},
      {{11811, 11811, 0}, std::nullopt},  // aspect ratio only
      {{0, 11811, 1}, std::nullopt},
  };
  TempDir dir;
  for (const Case& c : cases) {
    write_file(dir / "a.png", testing::png_filled(2, 2, {0, 0, 0, 255}, c.phys));
    const Artwork art = load_page(dir / "a.png", 0, 72);
    ASSERT_EQ(art.dpi.has_value(), c.dpi.has_value()) << c.phys.x << " " << c.phys.unit;
    if (c.dpi) {
      EXPECT_NEAR(art.dpi->x, c.dpi->x, 1e-9);
      EXPECT_NEAR(art.dpi->y, c.dpi->y, 1e-9);
    }
  }
}

TEST(LoadPage, JpegDensities) {
  struct Case {
    testing::JfifDensity density;
    std::optional<Dpi> dpi;
  };
  const Case cases[] = {
      {{2, 118, 118}, Dpi{299.72, 299.72}},
      {{1, 300, 150}, Dpi{300, 150}},
      {{1, 300, 0}, std::nullopt},
      {{0, 1, 1}, std::nullopt},
      {{3, 300, 300}, std::nullopt},
  };
  TempDir dir;
  const std::vector<uint8_t> rgb(8 * 8 * 3, 90);
  for (const Case& c : cases) {
    write_file(dir / "a.jpeg", testing::jpeg_bytes(8, 8, 3, rgb, c.density));
    const Artwork art = load_page(dir / "a.jpeg", 0, 72);
    ASSERT_EQ(art.dpi.has_value(), c.dpi.has_value()) << int(c.density.unit);
    if (c.dpi) {
      EXPECT_NEAR(art.dpi->x, c.dpi->x, 1e-9);
      EXPECT_NEAR(art.dpi->y, c.dpi->y, 1e-9);
    }
  }
}

// Byte-level cases of the two density scans, for layouts the encoders never write.
TEST(DensityScan, WalksChunksAndSegments) {
  using internal::Bytes;
  auto bytes = [](std::initializer_list<int> v) {
    std::vector<uint8_t> out;
    for (int b : v) out.push_back(static_cast<uint8_t>(b));
    return out;
  };
  const std::vector<uint8_t> sig = bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10});
  auto chunk = [](const char* type, std::vector<uint8_t> data) {
    std::string out("\0\0\0", 3);
    out += static_cast<char>(data.size());
    out += std::string(type, 4) + std::string(data.begin(), data.end()) + std::string(4, '\0');  // CRC: unchecked
    return std::vector<uint8_t>(out.begin(), out.end());
  };
  auto cat = [](std::vector<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const auto phys = chunk("pHYs", bytes({0, 0, 0x0B, 0xB8, 0, 0, 0x0B, 0xB8, 1}));  // 3000 / m
  {
    const auto file = cat({sig, chunk("IHDR", std::vector<uint8_t>(13)), phys});
    const auto dpi = internal::png_phys_dpi(Bytes(file));
    ASSERT_TRUE(dpi);
    EXPECT_DOUBLE_EQ(dpi->x, 3000 * 0.0254);
  }
  {  // pHYs after IDAT is never reached
    const auto file = cat({sig, chunk("IDAT", std::vector<uint8_t>(3)), phys});
    EXPECT_FALSE(internal::png_phys_dpi(Bytes(file)));
  }
  {  // pHYs cut short: fewer than 9 data bytes inside the file
    auto file = cat({sig, phys});
    file.resize(8 + 8 + 8);
    EXPECT_FALSE(internal::png_phys_dpi(Bytes(file)));
  }
  {  // the signature is not checked
    auto file = cat({std::vector<uint8_t>(8, 0), phys});
    EXPECT_TRUE(internal::png_phys_dpi(Bytes(file)));
  }
  EXPECT_FALSE(internal::png_phys_dpi(Bytes(sig)));

  auto jfif = [](int unit) {
    return std::vector<uint8_t>{0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, static_cast<uint8_t>(unit),
                                0, 118, 0, 118, 0, 0};
  };
  {  // an APP1 before the JFIF segment is skipped
    const auto file = cat({bytes({0xFF, 0xD8}), bytes({0xFF, 0xE1, 0, 4, 0, 0}), jfif(2), bytes({0xFF, 0xD9})});
    const auto dpi = internal::jfif_dpi(Bytes(file));
    ASSERT_TRUE(dpi);
    EXPECT_DOUBLE_EQ(dpi->x, 118 * 2.54);
  }
  {  // start of scan ends the walk
    const auto file = cat({bytes({0xFF, 0xD8}), bytes({0xFF, 0xDA, 0, 4, 0, 0}), jfif(1), bytes({0xFF, 0xD9})});
    EXPECT_FALSE(internal::jfif_dpi(Bytes(file)));
  }
  {  // an APP0 that is not JFIF is skipped like any segment
    auto other = jfif(1);
    other[4] = 'X';
    const auto file = cat({bytes({0xFF, 0xD8}), other, jfif(1), bytes({0xFF, 0xD9})});
    ASSERT_TRUE(internal::jfif_dpi(Bytes(file)));
  }
  {  // a byte other than FF where a marker belongs ends the walk
    const auto file = cat({bytes({0xFF, 0xD8, 0x00}), jfif(1), bytes({0xFF, 0xD9})});
    EXPECT_FALSE(internal::jfif_dpi(Bytes(file)));
  }
  {  // shorter than 20 bytes
    const auto file = cat({bytes({0xFF, 0xD8}), jfif(1)});
    EXPECT_FALSE(internal::jfif_dpi(Bytes(std::span(file).first(19))));
  }
}

TEST(LoadPage, RasterLayoutsBecomeRgba) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<uint8_t> first_pixel;
    int tolerance = 0;  // lossy formats
  };
  const Case cases[] = {
      {"grey png", testing::png_bytes(2, 1, 1, 8, {77, 78}), {77, 77, 77, 255}},
      {"grey+alpha png", testing::png_bytes(2, 1, 2, 8, {77, 9, 78, 10}), {77, 77, 77, 9}},
      {"rgb png", testing::png_bytes(2, 1, 3, 8, {1, 2, 3, 4, 5, 6}), {1, 2, 3, 255}},
      // 16-bit samples scale to 8 bits: 0x8080 → 128, 0xFFFF → 255, 0x0101 → 1
      {"16-bit rgba png", testing::png_bytes(1, 1, 4, 16, {0x8080, 0xFFFF, 0x0101, 0xFFFF}), {128, 255, 1, 255}},
      {"grey jpeg", testing::jpeg_bytes(8, 8, 1, std::vector<uint8_t>(64, 200)), {200, 200, 200, 255}, 1},
      {"webp", testing::webp_bytes(1, 1, {9, 8, 7, 6}), {9, 8, 7, 6}},
  };
  for (const Case& c : cases) {
    write_file(dir / "a.png", c.bytes);
    const Artwork art = load_page(dir / "a.png", 0, 72);
    EXPECT_EQ(art.pixels.size(), size_t{art.width} * art.height * 4) << c.what;
    const auto got = pixel(art, 0, 0);
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.first_pixel[i], c.tolerance) << c.what;
  }
}

TEST(LoadPage, CmykJpegBecomesRgb) {
  TempDir dir;
  // Ink stored directly (libjpeg writes CMYK with an Adobe marker, as inverted ink):
  // what goes in as C, M, Y, K = 0, 255, 255, 0 comes back red.
  std::vector<uint8_t> cmyk;
  for (int i = 0; i < 64; ++i) cmyk.insert(cmyk.end(), {255, 0, 0, 255});  // inverted: no cyan, full M and Y
  write_file(dir / "c.jpg", testing::jpeg_bytes(8, 8, 4, cmyk));
  const auto px = pixel(load_page(dir / "c.jpg", 0, 72), 3, 3);
  EXPECT_NEAR(px[0], 255, 3);
  EXPECT_NEAR(px[1], 0, 3);
  EXPECT_NEAR(px[2], 0, 3);
  EXPECT_EQ(px[3], 255);
}

// With a CMYK profile the ink stays ink, as the profile means it, whichever way the file stores
// it (Adobe's marker: inverted); a profile of another space leaves the pixels RGB as without one.
TEST(LoadPage, CmykJpegWithACmykProfileStaysCmyk) {
  TempDir dir;
  std::vector<uint8_t> cmyk_icc = testing::fake_icc(300);
  std::copy_n("CMYK", 4, cmyk_icc.begin() + 16);
  const std::vector<uint8_t> ink = {10, 200, 120, 40};  // C, M, Y, K as amounts
  std::vector<uint8_t> direct, inverted;
  for (int i = 0; i < 64; ++i)
    for (uint8_t v : ink) direct.push_back(v), inverted.push_back(static_cast<uint8_t>(255 - v));
  const struct {
    const char* what;
    const std::vector<uint8_t>& stored;
    bool adobe;
    std::optional<std::vector<uint8_t>> icc;
    bool cmyk;
  } cases[] = {
      {"Adobe, inverted ink", inverted, true, cmyk_icc, true},
      {"no Adobe marker, ink as stored", direct, false, cmyk_icc, true},
      {"an RGB profile", inverted, true, testing::fake_icc(300), false},
      {"no profile", inverted, true, std::nullopt, false},
  };
  for (const auto& c : cases) {
    write_file(dir / "c.jpg", testing::jpeg_bytes(8, 8, 4, c.stored, std::nullopt, c.icc, false, c.adobe));
    const Artwork art = load_page(dir / "c.jpg", 0, 72);
    EXPECT_EQ(art.cmyk, c.cmyk) << c.what;
    EXPECT_EQ(art.pixels.size(), size_t{64} * art.channels()) << c.what;
    EXPECT_EQ(art.icc_profile, c.icc) << c.what;
    if (!c.cmyk) continue;
    for (size_t p = 0; p < 64; ++p) {
      for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(art.pixels[p * 5 + k], ink[k], 3) << c.what << " pixel " << p;
      EXPECT_EQ(art.pixels[p * 5 + 4], 255) << c.what;
    }
  }
  // A profile the TIFF fallback drops takes the pixels to RGBA with it.
  write_file(dir / "jpeg.tif", testing::jpeg_bytes(8, 8, 4, inverted, std::nullopt, cmyk_icc));
  const Artwork fallback = load_page(dir / "jpeg.tif", 0, 72);
  EXPECT_FALSE(fallback.cmyk);
  EXPECT_FALSE(fallback.icc_profile);
}

TEST(LoadPage, EmbeddedProfilesAreKept) {
  TempDir dir;
  const std::vector<uint8_t> icc = testing::fake_icc(300);
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"a.png", testing::png_bytes(1, 1, 3, 8, {1, 2, 3}, std::nullopt, icc)},
      {"a.jpg", testing::jpeg_bytes(8, 8, 3, std::vector<uint8_t>(192, 5), std::nullopt, icc)},
      {"a.webp", testing::webp_bytes(1, 1, {1, 2, 3, 4}, icc)},
  };
  for (const Case& c : cases) {
    write_file(dir / c.name, c.bytes);
    const Artwork art = load_page(dir / c.name, 0, 72);
    ASSERT_TRUE(art.icc_profile) << c.name;
    EXPECT_EQ(*art.icc_profile, icc) << c.name;
  }
  // Without one there is none.
  write_file(dir / "b.png", testing::png_bytes(1, 1, 3, 8, {1, 2, 3}));
  EXPECT_FALSE(load_page(dir / "b.png", 0, 72).icc_profile);
}

TEST(LoadPage, ImagesPastTheMemoryLimitFailBeforeDecoding) {
  TempDir dir;
  // A 20000 × 20000 PNG needs 1.6 GB as RGBA; its header alone says so.
  write_file(dir / "big.png", testing::png_header_only(20000, 20000));
  const std::string message = error_of([&] { load_page(dir / "big.png", 0, 72); });
  EXPECT_THAT(message, ::testing::HasSubstr("memory limit exceeded: the PNG image needs 1600000000 bytes"));
}

// A progressive JPEG keeps every coefficient of the image while it decodes; that memory
// comes out of the same budget as the page.
TEST(DecodeJpeg, LibjpegAllocationsCountAgainstTheBudget) {
  std::vector<uint8_t> rgb(512 * 512 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 31);
  for (const bool progressive : {false, true}) {
    const std::string file = testing::jpeg_bytes(512, 512, 3, rgb, std::nullopt, std::nullopt, progressive);
    const internal::Bytes bytes(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    internal::Budget roomy;
    EXPECT_EQ(internal::decode_jpeg(bytes, roomy).width, 512u);
    // Room for the page and a little more: enough for a baseline decode, not for the
    // progressive one's 1.5 MB of coefficients.
    internal::Budget tight(512 * 512 * 4 + 512 * sizeof(void*) + 400'000);
    if (progressive)
      EXPECT_THAT(error_of([&] { internal::decode_jpeg(bytes, tight); }),
                  ::testing::StartsWith("memory limit exceeded: the JPEG decoder needs more than"));
    else
      EXPECT_EQ(internal::decode_jpeg(bytes, tight).height, 512u);
  }
}

}  // namespace
}  // namespace corvel_core::input
