// Writers of the small artwork files the input tests use.
#include "core/input/testing/fixtures.hpp"

#include <cairo-pdf.h>
#include <png.h>
#include <stdlib.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace corvel_core::input::testing {

// Builds small PNG, JPEG, TIFF, WebP and PDF inputs for tests, along with the temporary
// directories and environment settings the tests run in. The PNG, JPEG and WebP encoders return a
// whole file as a byte string, which write_file can put on disk, while write_tiff and
// write_cairo_pdf write straight to a path. Further helpers splice metadata into an already
// encoded image: the block from exif_orientation fits jpeg_with_exif and webp_with_exif. Samples
// are passed row by row, top row first, with the channels of a pixel side by side. ScopedEnv
// changes the environment of the whole process, so nested objects must end in reverse order of
// creation.
TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "corvel-input-XXXXXX").string();
  // mkdtemp overwrites the six X's in place, so the pattern must be a writable string and holds
  // the real name only after this call.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports a failed removal in ec instead of throwing, which matters
  // inside a destructor; the failure is dropped.
  std::filesystem::remove_all(path_, ec);
}

// The old value is copied before the change, because setenv may invalidate the pointer getenv
// returned. No value removes the variable for the scope, which is not the same as setting it to an
// empty string.
ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value) ::setenv(name_.c_str(), value->c_str(), 1);
  else ::unsetenv(name_.c_str());
}

// A variable that was unset at construction is removed again rather than left empty.
ScopedEnv::~ScopedEnv() {
  if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
  else ::unsetenv(name_.c_str());
}

// A log that doesn't exist reads as an empty string, so callers can't tell it from an empty log.
std::string ScopedUserDir::app_log() const {
  std::ifstream in(dir_.path() / "logs" / "app.log", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state that the write doesn't clear, so this check
  // reports it too.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// ---------------------------------------------------------------------------------------
// PNG

namespace {

// libpng delivers the file in pieces; the I/O pointer is the string png_bytes registered, which
// must outlive the write struct.
void png_append(png_structp png, png_bytep data, size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}
// Must be a real function: given null, libpng falls back to its own flush, which treats the I/O
// pointer as a FILE*.
void png_no_flush(png_structp) {}

}  // namespace

// samples needs width * height * channels values, so a 2x3 RGB image takes 18. At 8 bits only the
// low byte of each value is kept.
std::string png_bytes(uint32_t width, uint32_t height, int channels, int bit_depth,
                      const std::vector<uint16_t>& samples, std::optional<PngPhys> phys,
                      std::optional<std::vector<uint8_t>> icc) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, png_append, png_no_flush);
  const int type = channels == 1   ? PNG_COLOR_TYPE_GRAY
                   : channels == 2 ? PNG_COLOR_TYPE_GRAY_ALPHA
                   : channels == 3 ? PNG_COLOR_TYPE_RGB
                                   : PNG_COLOR_TYPE_RGBA;
  png_set_IHDR(png, info, width, height, bit_depth, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // The density and the profile must be set before png_write_info, which writes them ahead of the
  // pixel data.
  if (phys) png_set_pHYs(png, info, phys->x, phys->y, phys->unit);
  if (icc) png_set_iCCP(png, info, "test", PNG_COMPRESSION_TYPE_BASE, icc->data(), static_cast<png_uint_32>(icc->size()));
  png_write_info(png, info);
  const size_t bytes_per_sample = bit_depth == 16 ? 2 : 1;
  // Samples take one or two whole bytes and are not bit-packed, so bit_depth must be 8 or 16. Five
  // RGB pixels at 16 bits need 5 * 3 * 2 = 30 bytes.
  std::vector<uint8_t> row(size_t{width} * channels * bytes_per_sample);
  for (uint32_t y = 0; y < height; ++y) {
    for (size_t i = 0; i < size_t{width} * channels; ++i) {
      const uint16_t v = samples[size_t{y} * width * channels + i];
      if (bit_depth == 16) {
        row[2 * i] = static_cast<uint8_t>(v >> 8);  // PNG stores big-endian samples
        row[2 * i + 1] = static_cast<uint8_t>(v);
      } else {
        row[i] = static_cast<uint8_t>(v);
      }
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

namespace {

// The CRC that ends a PNG chunk: it starts from all ones, takes the lowest bit first and is
// inverted at the end.
uint32_t crc32(const std::string& bytes) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    // 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// Each cast keeps the low eight bits of its shift: 300 (0x12C) becomes 00 00 01 2C.
std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// The length counts the data alone, while the CRC covers type and data. type must have four
// characters; an empty chunk is 12 bytes long.
std::string png_chunk(const std::string& type, const std::string& data) {
  return be32(static_cast<uint32_t>(data.size())) + type + data + be32(crc32(type + data));
}

}  // namespace

std::string png_with_chunk(const std::string& png, const std::string& type, const std::string& data) {
  // Finds the first occurrence of these four bytes, so no earlier chunk may contain them in its
  // data.
  const size_t idat = png.find("IDAT");
  if (idat == std::string::npos || idat < 4) throw std::runtime_error("no IDAT in the PNG");
  std::string out = png;
  // A chunk starts with its length, four bytes before the type. With only IHDR ahead, the type is
  // found at 37 and the new chunk goes in at 33.
  out.insert(idat - 4, png_chunk(type, data));
  return out;
}

// Returns a bare TIFF block of 38 bytes, without the Exif prefix that jpeg_with_exif adds. Each
// entry is a tag, type 3 (SHORT), count 1 and a value in the first two of its four value bytes,
// hence the u16(0) after it. The orientation isn't range-checked, so values outside 1..8 can be
// written.
std::string exif_orientation(uint16_t orientation, bool big_endian) {
  const auto u16 = [&](uint16_t v) {
    return big_endian ? std::string{static_cast<char>(v >> 8), static_cast<char>(v)}
                      : std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
  };
  // Both the halves and the bytes within them change order: 8 is 00 00 00 08 big-endian and 08 00
  // 00 00 little-endian.
  const auto u32 = [&](uint32_t v) {
    return big_endian ? u16(static_cast<uint16_t>(v >> 16)) + u16(static_cast<uint16_t>(v))
                      : u16(static_cast<uint16_t>(v)) + u16(static_cast<uint16_t>(v >> 16));
  };
  // Header, then at offset 8 a directory of two entries (a resolution unit before the
  // orientation, so the walk has to step over one), then no next directory.
  return std::string(big_endian ? "MM" : "II") + u16(42) + u32(8) + u16(2) + u16(296) + u16(3) + u32(1) + u16(2) +
         u16(0) + u16(274) + u16(3) + u32(1) + u16(orientation) + u16(0) + u32(0);
}

std::string jpeg_with_exif(const std::string& jpeg, const std::string& exif) {
  // The explicit length of 6 keeps the two zero bytes, where a plain C string would end.
  const std::string body = std::string("Exif\0\0", 6) + exif;
  // The stored length includes its own two bytes but not the marker: a 38-byte block gives 38 + 6
  // + 2 = 46. It has to fit in 16 bits.
  const size_t length = body.size() + 2;
  const std::string segment =
      std::string("\xFF\xE1", 2) + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) + body;
  // The first two bytes are the start-of-image marker; the segment goes directly after it, ahead
  // of any JFIF header.
  return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

// Claims any size at the cost of a few bytes. The chunk CRCs are right, but four zero bytes are no
// zlib stream, so a reader gets the dimensions and fails once it decodes pixels.
std::string png_header_only(uint32_t width, uint32_t height) {
  const std::string ihdr = be32(width) + be32(height) + std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit grey
  return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", std::string(4, '\0')) +
         png_chunk("IEND", "");
}

std::string png_filled(uint32_t width, uint32_t height, std::array<uint8_t, 4> rgba, std::optional<PngPhys> phys) {
  std::vector<uint16_t> samples;
  samples.reserve(size_t{width} * height * 4);
  // The insert widens the four bytes to the 16-bit samples png_bytes takes.
  for (size_t i = 0; i < size_t{width} * height; ++i) samples.insert(samples.end(), rgba.begin(), rgba.end());
  return png_bytes(width, height, 4, 8, samples, phys);
}

// ---------------------------------------------------------------------------------------
// JPEG

std::string jpeg_bytes(uint32_t width, uint32_t height, int components, const std::vector<uint8_t>& samples,
                       std::optional<JfifDensity> density, std::optional<std::vector<uint8_t>> icc, bool progressive,
                       bool adobe) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  // The error manager has to be in place before jpeg_create_compress, which can already report
  // errors.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  // The defaults depend on in_color_space and reset the marker, quality and scan settings, so this
  // call stays between the colour space and the changes below.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  // The defaults turn the Adobe marker on for CMYK input; for grey and RGB it is already off.
  if (!adobe) cinfo.write_Adobe_marker = FALSE;
  if (progressive) jpeg_simple_progression(&cinfo);
  if (density) {
    // The density is stored in the JFIF header, which the defaults leave out for CMYK.
    cinfo.write_JFIF_header = TRUE;
    cinfo.density_unit = density->unit;
    cinfo.X_density = density->x;
    cinfo.Y_density = density->y;
  }
  jpeg_start_compress(&cinfo, TRUE);
  // The profile goes out as marker segments, which are allowed only after the start and before the
  // first scanline.
  if (icc) jpeg_write_icc_profile(&cinfo, icc->data(), static_cast<unsigned int>(icc->size()));
  while (cinfo.next_scanline < cinfo.image_height) {
    // jpeg_write_scanlines advances next_scanline, which drives the loop. The cast only satisfies
    // the non-const signature.
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() + size_t{cinfo.next_scanline} * width * components);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  jpeg_destroy_compress(&cinfo);
  // libjpeg leaves the buffer of jpeg_mem_dest to the caller, so it is freed here once copied.
  std::free(buffer);
  return out;
}

// ---------------------------------------------------------------------------------------
// TIFF

void write_tiff(const std::filesystem::path& path, const TiffSpec& s) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) throw std::runtime_error("cannot write " + path.string());
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, s.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, s.height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, s.samples_per_pixel);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, s.sample_format);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, s.photometric);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, s.compression);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, s.planar_separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  if (s.photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
  if (!s.extra_samples.empty())
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(s.extra_samples.size()), s.extra_samples.data());
  if (s.x_resolution) TIFFSetField(tif, TIFFTAG_XRESOLUTION, *s.x_resolution);
  if (s.y_resolution) TIFFSetField(tif, TIFFTAG_YRESOLUTION, *s.y_resolution);
  if (s.resolution_unit) TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, *s.resolution_unit);
  if (s.icc) TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(s.icc->size()), s.icc->data());
  if (s.orientation) TIFFSetField(tif, TIFFTAG_ORIENTATION, *s.orientation);
  if (!s.palette.empty()) {
    // The palette holds all reds, then all greens, then all blues. libtiff reads 2^bits entries
    // from each, so a 2-bit image needs 12 values, with n = 4.
    const size_t n = s.palette.size() / 3;
    std::vector<uint16_t> r(s.palette.begin(), s.palette.begin() + n), g(s.palette.begin() + n, s.palette.begin() + 2 * n),
        b(s.palette.begin() + 2 * n, s.palette.end());
    TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
  }
  const uint16_t spp = s.samples_per_pixel;
  const uint16_t planes = s.planar_separate ? spp : 1;
  const uint16_t per_plane = s.planar_separate ? 1 : spp;
  // Packs samples of (plane, x, y) into bytes, most significant bits first below 8 bits.
  auto pack = [&](uint16_t plane, uint32_t x0, uint32_t y, uint32_t count, std::vector<uint8_t>& out, size_t at) {
    // at is a byte offset into out. The buffer must arrive zeroed, since samples below 8 bits are
    // only OR-ed in.
    size_t bit = at * 8;
    for (uint32_t x = x0; x < x0 + count; ++x) {
      for (uint16_t k = 0; k < per_plane; ++k) {
        // Positions past the right or bottom edge give 0, which pads tiles that overhang the
        // image. Either plane or k is 0, so their sum is the sample's index in the pixel.
        const uint16_t v = s.bits == 32 || x >= s.width || y >= s.height
                               ? 0
                               : s.samples[(size_t{y} * s.width + x) * spp + plane + k];
        if (s.bits == 32) {
          const float f = x < s.width && y < s.height && !s.float_samples.empty()
                              ? s.float_samples[(size_t{y} * s.width + x) * spp + plane + k]
                              : 0;
          std::memcpy(&out[bit / 8], &f, 4);  // host order: libtiff swaps when needed
          bit += 32;
        } else if (s.bits == 16) {
          std::memcpy(&out[bit / 8], &v, 2);  // host order: libtiff swaps when needed
          bit += 16;
        } else if (s.bits == 8) {
          out[bit / 8] = static_cast<uint8_t>(v);
          bit += 8;
        } else {
          // A 4-bit 5 (0101) starting at bit 4 sets bits 5 and 7, giving 0x04 | 0x01 = 0x05 in the
          // low half of the byte.
          for (int b = s.bits - 1; b >= 0; --b, ++bit)
            if ((v >> b) & 1) out[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
        }
      }
    }
  };
  if (s.tile) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, *s.tile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, *s.tile);
    const size_t row_bytes = (size_t{*s.tile} * per_plane * s.bits + 7) / 8;
    for (uint16_t p = 0; p < planes; ++p)
      for (uint32_t ty = 0; ty < s.height; ty += *s.tile)
        for (uint32_t tx = 0; tx < s.width; tx += *s.tile) {
          // Edge tiles are written full size too: at width 20 with 16-pixel tiles, the second one
          // covers columns 16 to 31, and 20 to 31 stay zero.
          std::vector<uint8_t> tile(row_bytes * *s.tile, 0);
          for (uint32_t r = 0; r < *s.tile; ++r) pack(p, tx, ty + r, *s.tile, tile, r * row_bytes);
          TIFFWriteTile(tif, tile.data(), tx, ty, 0, p);
        }
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
    // Rounds up so that each row starts on a whole byte: ten 1-bit pixels take (10 + 7) / 8 = 2
    // bytes.
    const size_t row_bytes = (size_t{s.width} * per_plane * s.bits + 7) / 8;
    for (uint16_t p = 0; p < planes; ++p)
      for (uint32_t y = 0; y < s.height; ++y) {
        std::vector<uint8_t> row(row_bytes, 0);
        pack(p, 0, y, s.width, row, 0);
        TIFFWriteScanline(tif, row.data(), y, p);
      }
  }
  // Closing writes the directory, so the file can't be read before this.
  TIFFClose(tif);
}

// ---------------------------------------------------------------------------------------
// WebP

std::string webp_bytes(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba,
                       std::optional<std::vector<uint8_t>> icc) {
  uint8_t* encoded = nullptr;
  // The stride is four bytes a pixel. The pixels are coded losslessly, but the library's defaults
  // may change the colour of fully transparent ones.
  const size_t size = WebPEncodeLosslessRGBA(rgba.data(), static_cast<int>(width), static_cast<int>(height),
                                             static_cast<int>(width * 4), &encoded);
  std::string out(reinterpret_cast<const char*>(encoded), size);
  WebPFree(encoded);
  if (!icc) return out;
  WebPMux* mux = WebPMuxNew();
  const WebPData image{reinterpret_cast<const uint8_t*>(out.data()), out.size()};
  const WebPData profile{icc->data(), icc->size()};
  // The final 1 makes the mux copy the data, so it doesn't depend on out or icc staying alive.
  WebPMuxSetImage(mux, &image, 1);
  WebPMuxSetChunk(mux, "ICCP", &profile, 1);
  WebPData assembled{};
  WebPMuxAssemble(mux, &assembled);
  std::string with_icc(reinterpret_cast<const char*>(assembled.bytes), assembled.size);
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  return with_icc;
}

std::string webp_with_exif(const std::string& webp, const std::string& exif) {
  WebPMux* mux = WebPMuxNew();
  const WebPData image{reinterpret_cast<const uint8_t*>(webp.data()), webp.size()};
  const WebPData data{reinterpret_cast<const uint8_t*>(exif.data()), exif.size()};
  // Only the image is taken from webp, so a profile added by webp_bytes isn't carried over.
  WebPMuxSetImage(mux, &image, 1);
  WebPMuxSetChunk(mux, "EXIF", &data, 1);
  WebPData assembled{};
  WebPMuxAssemble(mux, &assembled);
  std::string out(reinterpret_cast<const char*>(assembled.bytes), assembled.size);
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  return out;
}

// ---------------------------------------------------------------------------------------
// PDF

void write_cairo_pdf(const std::filesystem::path& path, const std::vector<PdfPage>& pages) {
  // An empty page list throws here, before any cairo object exists.
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), pages.at(0).width_pt, pages.at(0).height_pt);
  cairo_t* cr = cairo_create(surface);
  for (const PdfPage& page : pages) {
    // A page's size must be set before anything is drawn on it.
    cairo_pdf_surface_set_size(surface, page.width_pt, page.height_pt);
    // Save and restore keep one page's transform, clip and colour from reaching the next.
    cairo_save(cr);
    if (page.draw) page.draw(cr);
    cairo_restore(cr);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // Finishing the surface writes the rest of the file.
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
}

// The boxes go in as plain text such as "0 0 612 792". References like 2 0 R count the entries of
// objects from 1, so reordering the list breaks them.
std::string pdf_with_boxes(const std::string& media_box, const std::optional<std::string>& crop_box, int rotate) {
  // Fills red from -1000 to 3000 on both axes, so a box within that range is covered whatever its
  // origin.
  const std::string content = "1 0 0 rg -1000 -1000 4000 4000 re f\n";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [" + media_box + "]" +
          (crop_box ? " /CropBox [" + *crop_box + "]" : std::string()) + " /Rotate " + std::to_string(rotate) +
          " /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
  };
  return pdf_of(objects);
}

// The result can differ in length from the request: 1001 gives 1000, and 10 gives the minimum of
// 132, a 128-byte header plus a zero tag count.
std::vector<uint8_t> fake_icc(size_t size) {
  // A header that passes libpng's checks (size, 'acsp', RGB data, XYZ connection space,
  // no tags) followed by filler bytes.
  size = std::max<size_t>(size & ~size_t{3}, 132);
  std::vector<uint8_t> out(size);
  for (size_t i = 132; i < size; ++i) out[i] = static_cast<uint8_t>(i * 7 + 3);
  auto put = [&](size_t at, const char* text) { std::memcpy(&out[at], text, 4); };
  // The header stores the rounded size, big-endian, which must match the real length.
  out[0] = static_cast<uint8_t>(size >> 24), out[1] = static_cast<uint8_t>(size >> 16);
  out[2] = static_cast<uint8_t>(size >> 8), out[3] = static_cast<uint8_t>(size);
  out[8] = 2, out[9] = 0x10;  // version 2.1
  put(12, "mntr");
  put(16, "RGB ");
  put(20, "XYZ ");
  put(36, "acsp");
  // D50 illuminant as s15Fixed16: 0.9642, 1.0, 0.8249
  const uint8_t d50[12] = {0x00, 0x00, 0xF6, 0xD6, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xD3, 0x2D};
  std::memcpy(&out[68], d50, 12);
  return out;
}

// Unlike ScopedEnv this isn't undone: it overwrites any earlier value for the rest of the process.
void use_built_pdfium() { ::setenv("CORVEL_PDFIUM", CORVEL_TEST_PDFIUM_DIR, 1); }

// x and y must lie inside the image; nothing checks them. With 4 channels and width 10, pixel (3,
// 2) is bytes 92 to 95.
std::vector<uint8_t> pixel(const Artwork& art, uint32_t x, uint32_t y) {
  const size_t ch = art.channels();
  const auto at = art.pixels.begin() + static_cast<ptrdiff_t>((size_t{y} * art.width + x) * ch);
  return std::vector<uint8_t>(at, at + static_cast<ptrdiff_t>(ch));
}

}  // namespace corvel_core::input::testing
