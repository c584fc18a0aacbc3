// core/input/testing/fixtures.hpp: small artwork files made in code for the input tests.
//
//   TempDir            a fresh folder, removed with everything in it
//   ScopedEnv          an environment variable set for a while
//   ScopedUserDir      a throw-away user folder, for the application log
//   write_file         bytes to a file
//   png_bytes          PNG of grey / grey+alpha / RGB / RGBA samples, 8 or 16 bits, with
//                      optional pHYs and iCCP
//   png_header_only    a PNG whose header promises a size its data never delivers
//   png_with_chunk     a PNG with one more chunk before its image data
//   jpeg_bytes         baseline JPEG of RGB, grey or CMYK samples, with JFIF density and ICC
//   exif_orientation   an EXIF block (its TIFF structure) holding only an Orientation
//   jpeg_with_exif     a JPEG with an APP1 EXIF segment right after its start
//   write_tiff         TIFF of any layout libtiff writes (strips or tiles, planar or not)
//   webp_bytes         lossless WebP of RGBA pixels, with an optional ICCP chunk
//   webp_with_exif     a WebP with an EXIF chunk
//   write_cairo_pdf    a PDF whose pages are drawn with cairo
//   pdf_of             a hand-made PDF of the given objects (numbered from 1, the first the
//                      catalog) with its cross-reference table
//   cut_contour_pdf    a one-inch page with a CutContour separation /CS0 and the given content
//   pdf_with_boxes     a hand-made one-page PDF with a media box, crop box and rotation
//   fake_icc           bytes that stand in for an ICC profile
//   use_built_pdfium   points CORVEL_PDFIUM at the libpdfium.so of this build
//   pixel              the bytes of one pixel of a page
#pragma once

#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/input/artwork.hpp"

namespace corvel_core::input::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Sets (or, with no value, unsets) an environment variable until destroyed.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The application log goes to a temporary user folder while it lives.
class ScopedUserDir {
 public:
  ScopedUserDir() : env_("CORVEL_USER_DIR", dir_.path().string()) {}
  std::string app_log() const;

 private:
  TempDir dir_;
  ScopedEnv env_;
};

void write_file(const std::filesystem::path& path, const std::string& bytes);

struct PngPhys {
  uint32_t x = 0;
  uint32_t y = 0;
  uint8_t unit = 1;
};

// `samples` holds channels × width × height values (only the low byte at 8 bits).
std::string png_bytes(uint32_t width, uint32_t height, int channels, int bit_depth,
                      const std::vector<uint16_t>& samples, std::optional<PngPhys> phys = std::nullopt,
                      std::optional<std::vector<uint8_t>> icc = std::nullopt);
// A PNG of that size whose image data is a few bytes of nothing (CRCs right).
std::string png_header_only(uint32_t width, uint32_t height);
// An RGBA PNG of one colour.
std::string png_filled(uint32_t width, uint32_t height, std::array<uint8_t, 4> rgba,
                       std::optional<PngPhys> phys = std::nullopt);

// `type` is four letters; the chunk goes before the first IDAT, its CRC right.
std::string png_with_chunk(const std::string& png, const std::string& type, const std::string& data);

struct JfifDensity {
  uint8_t unit = 1;
  uint16_t x = 72;
  uint16_t y = 72;
};

// `components` 1 (grey), 3 (RGB) or 4 (CMYK, written with an Adobe marker unless `adobe` is
// false; the samples are stored as given either way).
std::string jpeg_bytes(uint32_t width, uint32_t height, int components, const std::vector<uint8_t>& samples,
                       std::optional<JfifDensity> density = std::nullopt,
                       std::optional<std::vector<uint8_t>> icc = std::nullopt, bool progressive = false,
                       bool adobe = true);

// The TIFF structure an EXIF block holds: a first directory with one SHORT tag 274.
std::string exif_orientation(uint16_t orientation, bool big_endian = false);
std::string jpeg_with_exif(const std::string& jpeg, const std::string& exif);

struct TiffSpec {
  uint32_t width = 2;
  uint32_t height = 2;
  uint16_t photometric = 2;  // PHOTOMETRIC_RGB
  uint16_t samples_per_pixel = 3;
  uint16_t bits = 8;
  uint16_t sample_format = 1;  // SAMPLEFORMAT_UINT
  std::vector<uint16_t> extra_samples;  // EXTRASAMPLE_* of each extra sample
  bool planar_separate = false;
  std::optional<uint32_t> tile;  // tile side (multiple of 16), else strips of one row
  uint16_t compression = 1;      // COMPRESSION_NONE
  std::optional<float> x_resolution;
  std::optional<float> y_resolution;
  std::optional<uint16_t> resolution_unit;
  std::optional<std::vector<uint8_t>> icc;
  std::vector<uint16_t> palette;  // 3 × 2^bits entries, red then green then blue
  std::optional<uint16_t> orientation;
  // 32-bit samples (sample_format 3) come from here instead of `samples`.
  std::vector<float> float_samples;
  // Samples pixel by pixel, samples_per_pixel each (interleaved even for planar files).
  std::vector<uint16_t> samples;
};
void write_tiff(const std::filesystem::path& path, const TiffSpec& spec);

std::string webp_bytes(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba,
                       std::optional<std::vector<uint8_t>> icc = std::nullopt);

std::string webp_with_exif(const std::string& webp, const std::string& exif);

struct PdfPage {
  double width_pt = 612;
  double height_pt = 792;
  std::function<void(cairo_t*)> draw;
};
void write_cairo_pdf(const std::filesystem::path& path, const std::vector<PdfPage>& pages);

inline std::string pdf_of(const std::vector<std::string>& objects, const std::string& version = "1.4") {
  std::string out = "%PDF-" + version + "\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t at : offsets) {
    std::string n = std::to_string(at);
    out += std::string(n.size() < 10 ? 10 - n.size() : 0, '0') + n + " 00000 n \n";
  }
  return out + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
}

inline std::string cut_contour_pdf(const std::string& content) {
  return pdf_of({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents 4 0 R /Resources << /ColorSpace << /CS0 "
                 "[/Separation /CutContour /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 0 0] "
                 "/N 1 >>] >> >> >>",
                 "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"},
                "1.7");
}

// One page, its content a filled rectangle over the whole media box; boxes as "x0 y0 x1 y1".
std::string pdf_with_boxes(const std::string& media_box, const std::optional<std::string>& crop_box, int rotate);

std::vector<uint8_t> fake_icc(size_t size = 200);

void use_built_pdfium();

std::vector<uint8_t> pixel(const Artwork& art, uint32_t x, uint32_t y);

}  // namespace corvel_core::input::testing
