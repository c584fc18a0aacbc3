// core/input/png.cpp: PNG through libpng, as 8-bit RGBA with its iCCP profile.
//
// libpng reads the header and every chunk before the image data. The image data of the
// common files (8-bit grey, grey+alpha, RGB, RGBA, palettes of any depth with or without
// tRNS; not interlaced, no colour-key tRNS) is then read directly: the IDAT chunks' CRCs checked, the zlib stream inflated in
// one call by libdeflate (several times faster than zlib's inflate, which is most of a large
// PNG's decode), the rows unfiltered and expanded to RGBA as libpng's transforms do. Whatever
// that path doesn't accept goes on through libpng from where it stopped, so a file decodes to
// the same pixels, or fails with the same error, either way. The direct read opens the data
// and then unfilters its rows, so that open_png_rows can take the rows one at a time from the
// file instead; taken so, 16-bit grey, grey+alpha, RGB and RGBA are read directly too, each
// sample scaled to 8 bits exactly as png_set_scale_16 scales it.
//
// A file without iCCP or sRGB whose gAMA (and cHRM) say something other than sRGB has its
// pixels brought to sRGB through Little CMS as they are made RGBA, so that every reader of
// the page sees the colour a browser shows.
//
// libpng reports errors by longjmp. The jumps land in two small functions (read_header,
// read_rows) whose frames hold nothing with a destructor; every C++ object (buffers, the
// guard that frees libpng's structures) lives in their callers' frames, which no jump crosses.
#include <lcms2.h>
#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/input/internal/decode.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::input::internal {

namespace {

struct PngIo {
  const uint8_t* data;
  size_t size;
  size_t at;
  std::jmp_buf jump;
  char message[256];
};

void on_error(png_structp png, png_const_charp message) {
  auto* io = static_cast<PngIo*>(png_get_error_ptr(png));
  std::snprintf(io->message, sizeof io->message, "%s", message);
  std::longjmp(io->jump, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep out, size_t n) {
  auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
  if (n > io->size - io->at) png_error(png, "unexpected end of the PNG data");
  std::memcpy(out, io->data + io->at, n);
  io->at += n;
}

struct PngHeader {
  png_uint_32 width;
  png_uint_32 height;
  size_t rowbytes;
  png_bytep icc;
  png_uint_32 icc_length;
  // The stored layout, before the conversion to RGBA.
  int bit_depth;
  int color_type;
  int interlace;
  bool trns;
  int palette_size;
  // The palette as RGBA, its tRNS alpha in (opaque past the tRNS entries).
  std::array<std::array<uint8_t, 4>, 256> palette;
  std::shared_ptr<const PngColour> colour;
};

// Reads the header and sets up the conversion to 8-bit RGBA.
bool read_header(png_structp png, png_infop info, PngIo* io, PngHeader* out) {
  if (setjmp(io->jump)) return false;
  png_set_read_fn(png, io, on_read);
  // Chunks nothing here reads are skipped unread: libpng would first allocate whatever length
  // such a chunk claims (an sPLT of 1.9 GB in a 118-byte file) and only then find it missing.
  static constexpr png_byte kUnused[] =
      "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iTXt\0oFFs\0pCAL\0pHYs\0sCAL\0sBIT\0sPLT\0sRGB\0sTER\0tEXt\0tIME\0zTXt";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kUnused, static_cast<int>(sizeof kUnused / 5));
  png_read_info(png, info);
  int compression = 0, filter = 0;
  png_get_IHDR(png, info, nullptr, nullptr, &out->bit_depth, &out->color_type, &out->interlace, &compression, &filter);
  out->trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  png_colorp palette = nullptr;
  int palette_size = 0;
  out->palette_size = 0;
  if (png_get_PLTE(png, info, &palette, &palette_size) != 0 && palette != nullptr && palette_size > 0) {
    out->palette_size = std::min(palette_size, 256);
    for (int i = 0; i < out->palette_size; ++i)
      out->palette[static_cast<size_t>(i)] = {palette[i].red, palette[i].green, palette[i].blue, 0xFF};
  }
  png_bytep alpha = nullptr;
  int alphas = 0;
  if (out->color_type == PNG_COLOR_TYPE_PALETTE && out->trns &&
      png_get_tRNS(png, info, &alpha, &alphas, nullptr) != 0 && alpha != nullptr)
    for (int i = 0; i < std::min(alphas, out->palette_size); ++i) out->palette[static_cast<size_t>(i)][3] = alpha[i];
  png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out->width = png_get_image_width(png, info);
  out->height = png_get_image_height(png, info);
  out->rowbytes = png_get_rowbytes(png, info);
  png_charp name = nullptr;
  out->icc = nullptr;
  out->icc_length = 0;
  if (png_get_iCCP(png, info, &name, &compression, &out->icc, &out->icc_length) == 0) out->icc = nullptr;
  return true;
}

bool read_rows(png_structp png, PngIo* io, png_bytepp rows) {
  if (setjmp(io->jump)) return false;
  png_read_image(png, rows);
  return true;
}

// Creation may report through on_error too, so it gets its own landing point.
png_structp create(PngIo* io) {
  if (setjmp(io->jump)) return nullptr;
  return png_create_read_struct(PNG_LIBPNG_VER_STRING, io, on_error, on_warning);
}

struct PngGuard {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngGuard() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};


// ---- Gamma and chromaticities ----

// What the chunks before the image data say of the colour. gAMA and cHRM count only when
// whole, of their own length and with their CRC right (as libpng would take them).
struct ColourChunks {
  bool icc = false, srgb = false;
  std::optional<uint32_t> gamma;                 // × 100000
  std::optional<std::array<uint32_t, 8>> chrm;  // white, red, green, blue x and y, × 100000
};

ColourChunks colour_chunks(Bytes d, size_t end) {
  ColourChunks out;
  end = std::min(end, d.size());
  for (size_t u = 8; u + 12 <= end;) {
    const uint32_t length = be32(d.data() + u);
    if (length > end - u - 12) break;
    const uint8_t* type = d.data() + u + 4;
    const uint8_t* data = type + 4;
    const bool whole = libdeflate_crc32(0, type, size_t{length} + 4) == be32(data + length);
    if (std::memcmp(type, "iCCP", 4) == 0) out.icc = true;
    if (std::memcmp(type, "sRGB", 4) == 0) out.srgb = true;
    if (std::memcmp(type, "gAMA", 4) == 0 && length == 4 && whole && !out.gamma) out.gamma = be32(data);
    if (std::memcmp(type, "cHRM", 4) == 0 && length == 32 && whole && !out.chrm) {
      std::array<uint32_t, 8> v{};
      for (size_t i = 0; i < 8; ++i) v[i] = be32(data + 4 * i);
      out.chrm = v;
    }
    u += 12 + size_t{length};
  }
  return out;
}

}  // namespace

class PngColour {
 public:
  PngColour(double gamma, const cmsCIExyY& white, const cmsCIExyYTRIPLE& primaries) : ctx_(cmsCreateContext(nullptr, nullptr)) {
    if (ctx_ == nullptr) throw vask_base::Error("Little CMS could not start");
    // gAMA is the exponent that encoded the samples: linear light is the sample to 1/gamma.
    cmsToneCurve* curve = cmsBuildGamma(ctx_, 1.0 / gamma);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE source = curve != nullptr ? cmsCreateRGBProfileTHR(ctx_, &white, &primaries, curves) : nullptr;
    cmsHPROFILE srgb = cmsCreate_sRGBProfileTHR(ctx_);
    if (source != nullptr && srgb != nullptr)
      transform_ = cmsCreateTransformTHR(ctx_, source, TYPE_RGBA_8, srgb, TYPE_RGBA_8, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_COPY_ALPHA);
    if (source != nullptr) cmsCloseProfile(source);
    if (srgb != nullptr) cmsCloseProfile(srgb);
    if (curve != nullptr) cmsFreeToneCurve(curve);
    if (transform_ == nullptr) {
      cmsDeleteContext(ctx_);
      throw vask_base::Error("the PNG's gamma and chromaticities couldn't be turned into a colour conversion");
    }
  }
  ~PngColour() {
    cmsDeleteTransform(transform_);
    cmsDeleteContext(ctx_);
  }
  PngColour(const PngColour&) = delete;
  PngColour& operator=(const PngColour&) = delete;

  // RGBA pixels in place, alpha kept.
  void apply(uint8_t* rgba, size_t pixels) const {
    // In pieces: the call counts its pixels in 32 bits.
    constexpr size_t kChunk = size_t{1} << 24;
    for (size_t done = 0; done < pixels; done += kChunk) {
      const size_t n = std::min(kChunk, pixels - done);
      cmsDoTransform(transform_, rgba + 4 * done, rgba + 4 * done, static_cast<cmsUInt32Number>(n));
    }
  }

 private:
  cmsContext ctx_;
  cmsHTRANSFORM transform_ = nullptr;
};

namespace {

// The conversion a PNG's colour chunks ask for: none with an iCCP or sRGB chunk (they say
// what the samples mean), without gAMA, or where gAMA and cHRM are the ones written beside
// sRGB for readers that know no sRGB chunk (1/2.2, and the sRGB primaries or none).
std::shared_ptr<const PngColour> png_colour(const ColourChunks& c) {
  if (c.icc || c.srgb || !c.gamma || *c.gamma == 0) return nullptr;
  static constexpr std::array<uint32_t, 8> kSrgb = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
  const auto near = [](uint32_t a, uint32_t b, uint32_t tolerance) { return (a > b ? a - b : b - a) <= tolerance; };
  bool srgb_primaries = true;
  if (c.chrm)
    for (size_t i = 0; i < 8; ++i) srgb_primaries = srgb_primaries && near((*c.chrm)[i], kSrgb[i], 1000);
  if (near(*c.gamma, 45455, 500) && srgb_primaries) return nullptr;
  std::array<double, 8> v{};
  for (size_t i = 0; i < 8; ++i) v[i] = (srgb_primaries ? kSrgb[i] : (*c.chrm)[i]) / 100000.0;
  const cmsCIExyY white{v[0], v[1], 1.0};
  const cmsCIExyYTRIPLE primaries{{v[2], v[3], 1.0}, {v[4], v[5], 1.0}, {v[6], v[7], 1.0}};
  return std::make_shared<const PngColour>(*c.gamma / 100000.0, white, primaries);
}

// ---- The direct read of the image data ----

// What the rows read from the file take besides: 16-bit samples, which only a whole read
// held in memory leaves to libpng (its stored rows would not fit in the image's buffer).
bool rows_layout(const PngHeader& h) {
  if (h.interlace != PNG_INTERLACE_NONE || h.trns || h.color_type == PNG_COLOR_TYPE_PALETTE) return false;
  switch (h.color_type) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_GRAY_ALPHA:
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_RGB_ALPHA: return h.bit_depth == 8 || h.bit_depth == 16;
    default: return false;
  }
}

bool direct_layout(const PngHeader& h) {
  if (h.interlace != PNG_INTERLACE_NONE || (h.trns && h.color_type != PNG_COLOR_TYPE_PALETTE)) return false;
  switch (h.color_type) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_GRAY_ALPHA:
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_RGB_ALPHA: return h.bit_depth == 8;
    case PNG_COLOR_TYPE_PALETTE:
      return h.palette_size > 0 && (h.bit_depth == 1 || h.bit_depth == 2 || h.bit_depth == 4 || h.bit_depth == 8);
    default: return false;
  }
}

int stored_channels(int color_type) {
  switch (color_type) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
  }
}

// Reverses a row's filter into `cur`, `prev` being the row above unfiltered (zeros for the
// first). False for a filter type other than 0..4.
#if defined(__SSE2__)
// A pixel of up to 8 bytes, one byte a 16-bit lane.
inline __m128i load_px(const uint8_t* p, int bpp) {
  alignas(16) uint8_t v[16] = {};
  std::memcpy(v, p, static_cast<size_t>(bpp));
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v)), _mm_setzero_si128());
}
inline void store_px(uint8_t* p, __m128i v, int bpp) {
  alignas(16) uint8_t w[16];
  _mm_storel_epi64(reinterpret_cast<__m128i*>(w), _mm_packus_epi16(v, v));
  std::memcpy(p, w, static_cast<size_t>(bpp));
}
inline __m128i abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }
#endif

inline uint8_t paeth(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

bool unfilter(uint8_t type, const uint8_t* raw, const uint8_t* prev, uint8_t* cur, size_t n, int bpp) {
  const size_t k = static_cast<size_t>(bpp);
  switch (type) {
    case 0: std::memcpy(cur, raw, n); return true;
    case 1:
      for (size_t i = 0; i < n; ++i) cur[i] = static_cast<uint8_t>(raw[i] + (i >= k ? cur[i - k] : 0));
      return true;
    case 2:
      for (size_t i = 0; i < n; ++i) cur[i] = static_cast<uint8_t>(raw[i] + prev[i]);
      return true;
    case 3: {
      size_t i = 0;
      for (; i < k && i < n; ++i) cur[i] = static_cast<uint8_t>(raw[i] + (prev[i] >> 1));
      for (; i < n; ++i) cur[i] = static_cast<uint8_t>(raw[i] + ((cur[i - k] + prev[i]) >> 1));
      return true;
    }
    case 4: {
      size_t i = 0;
      for (; i < k && i < n; ++i) cur[i] = static_cast<uint8_t>(raw[i] + prev[i]);  // a = c = 0: the pick is b
#if defined(__SSE2__)
      // Whole pixels of 3 to 8 bytes at once, the three distances in 16-bit lanes.
      if (bpp >= 3 && bpp <= 8) {
        __m128i a = load_px(cur, bpp), c = load_px(prev, bpp);
        for (; i + k <= n; i += k) {
          const __m128i b = load_px(prev + i, bpp), x = load_px(raw + i, bpp);
          const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
          const __m128i pa = abs16(bc), pb = abs16(ac), pc = abs16(_mm_add_epi16(bc, ac));
          const __m128i least = _mm_min_epi16(pa, _mm_min_epi16(pb, pc));
          const __m128i use_a = _mm_cmpeq_epi16(pa, least);
          const __m128i use_b = _mm_andnot_si128(use_a, _mm_cmpeq_epi16(pb, least));
          const __m128i use_c = _mm_andnot_si128(_mm_or_si128(use_a, use_b), _mm_set1_epi16(-1));
          const __m128i pick = _mm_or_si128(_mm_or_si128(_mm_and_si128(use_a, a), _mm_and_si128(use_b, b)),
                                            _mm_and_si128(use_c, c));
          const __m128i out = _mm_and_si128(_mm_add_epi16(x, pick), _mm_set1_epi16(0xFF));
          store_px(cur + i, out, bpp);
          a = out;
          c = b;
        }
      }
#endif
      for (; i < n; ++i) cur[i] = static_cast<uint8_t>(raw[i] + paeth(cur[i - k], prev[i], prev[i - k]));
      return true;
    }
    default: return false;
  }
}

// A 16-bit sample (big-endian) to 8 bits as png_set_scale_16 does: round(v × 255 / 65535).
inline uint8_t scale_16(const uint8_t* p) {
  int32_t v = p[0];
  v += ((static_cast<int32_t>(p[1]) - v + 128) * 65535) >> 24;
  return static_cast<uint8_t>(v);
}

// One unfiltered row as RGBA, as png_set_expand (palette and its tRNS to RGBA), scale_16,
// gray_to_rgb and add_alpha (0xFF after) make it. False for a palette index past the palette's
// end (libpng decides what that gives).
bool expand(const PngRows& h, const uint8_t* row, uint8_t* out) {
  const size_t w = h.width;
  if (h.bit_depth == 16) {
    const int n = stored_channels(h.color_type);
    for (size_t x = 0; x < w; ++x, row += 2 * n, out += 4) {
      const uint8_t a = scale_16(row), b = n >= 3 ? scale_16(row + 2) : a, c = n >= 3 ? scale_16(row + 4) : a;
      out[0] = a;
      out[1] = b;
      out[2] = c;
      out[3] = n == 2 ? scale_16(row + 2) : n == 4 ? scale_16(row + 6) : 0xFF;
    }
    return true;
  }
  switch (h.color_type) {
    case PNG_COLOR_TYPE_RGB_ALPHA: std::memcpy(out, row, w * 4); return true;
    case PNG_COLOR_TYPE_RGB:
      for (size_t x = 0; x < w; ++x, row += 3, out += 4) {
        out[0] = row[0];
        out[1] = row[1];
        out[2] = row[2];
        out[3] = 0xFF;
      }
      return true;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      for (size_t x = 0; x < w; ++x, row += 2, out += 4) {
        out[0] = out[1] = out[2] = row[0];
        out[3] = row[1];
      }
      return true;
    case PNG_COLOR_TYPE_GRAY:
      for (size_t x = 0; x < w; ++x, ++row, out += 4) {
        out[0] = out[1] = out[2] = row[0];
        out[3] = 0xFF;
      }
      return true;
    default: {
      const int depth = h.bit_depth, per_byte = 8 / depth, mask = (1 << depth) - 1;
      for (size_t x = 0; x < w; ++x, out += 4) {
        const int shift = 8 - depth * (1 + static_cast<int>(x % static_cast<size_t>(per_byte)));
        const int index = (row[x / static_cast<size_t>(per_byte)] >> shift) & mask;
        if (index >= h.palette_size) return false;
        std::memcpy(out, h.palette[static_cast<size_t>(index)].data(), 4);
      }
      return true;
    }
  }
}

struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Bytes of the budget held while the direct read's own buffers live; a share that doesn't
// fit leaves the read to libpng, which needs none of them.
class Lease {
 public:
  explicit Lease(Budget& budget) : budget_(budget) {}
  ~Lease() { budget_.give_back(held_); }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  bool take(std::string_view what, uint64_t bytes) {
    if (bytes > budget_.left()) return false;
    budget_.take(what, bytes);
    held_ += bytes;
    return true;
  }

 private:
  Budget& budget_;
  uint64_t held_ = 0;
};

size_t stored_row_bytes(const PngHeader& h) {
  return (size_t{h.width} * static_cast<size_t>(stored_channels(h.color_type) * h.bit_depth) + 7) / 8;
}

// libpng refuses an IDAT chunk longer than the most a stream of the image could need (or than
// its limit for any chunk, if that is larger).
uint64_t idat_chunk_limit(const PngHeader& h) {
  uint64_t idat_limit = PNG_UINT_31_MAX;
  const uint64_t row_factor =
      uint64_t{h.width} * static_cast<uint64_t>(stored_channels(h.color_type)) * (h.bit_depth > 8 ? 2 : 1) + 1;
  if (h.height <= UINT32_MAX / row_factor) {
    idat_limit = h.height * row_factor;
    idat_limit += 6 + 5 * (idat_limit / std::min<uint64_t>(row_factor, 32566) + 1);
    idat_limit = std::min<uint64_t>(idat_limit, PNG_UINT_31_MAX);
  }
  return std::max<uint64_t>(PNG_USER_CHUNK_MALLOC_MAX, idat_limit);
}

void set_rows(const PngHeader& h, uint8_t* pixels, PngRows& rows) {
  rows.width = h.width;
  rows.height = h.height;
  rows.color_type = h.color_type;
  rows.bit_depth = h.bit_depth;
  rows.palette_size = h.palette_size;
  rows.palette = h.palette;
  rows.pixels = pixels;
  rows.row = stored_row_bytes(h);
  rows.bpp = std::max(1, stored_channels(h.color_type) * h.bit_depth / 8);
  rows.prev.assign(rows.row, 0);
  rows.cur.resize(rows.row);
  rows.colour = h.colour;
}

// Opens the image data from the IDAT chunk at `at` on, into `pixels`, for unfilter_png_rows.
// False for anything it doesn't take (a bad CRC, a chunk past the end, a stream that is
// damaged, short or long); the input is left as it was for libpng.
//
// The stream inflates into the end of `pixels`, which holds the larger of the RGBA image and
// the stored rows. A stored row takes at most 4 × width + 1 bytes, so row y's RGBA, written
// from 4 × width × y on, ends before stored row y + 1 begins: the rows unfilter through two
// row buffers straight into place.
bool open_direct(Bytes data, size_t at, const PngHeader& h, std::vector<uint8_t>& pixels, Budget& budget,
                 PngRows& rows) {
  const size_t row = stored_row_bytes(h);
  const size_t filtered = size_t{h.height} * (1 + row);
  if (pixels.size() < filtered) return false;

  const uint64_t chunk_limit = idat_chunk_limit(h);

  // The IDAT chunks that follow each other, each whole and with its CRC right.
  std::vector<std::pair<size_t, size_t>> parts;
  uint64_t total = 0;
  while (uint64_t{at} + 8 <= data.size()) {
    const uint8_t* p = data.data() + at;
    const uint32_t length = be32(p);
    if (std::memcmp(p + 4, "IDAT", 4) != 0) break;
    if (length > chunk_limit || uint64_t{at} + 12 + length > data.size()) return false;
    if (libdeflate_crc32(0, p + 4, size_t{length} + 4) != be32(p + 8 + length)) return false;
    if (length > 0) parts.emplace_back(at + 8, length);
    total += length;
    at += 12 + size_t{length};
  }
  if (total < 2) return false;

  Lease lease(budget);
  if (!lease.take("the PNG row buffers", 2 * uint64_t{row})) return false;
  // The stream's pieces side by side, for the one call.
  std::vector<uint8_t> joined;
  const uint8_t* stream = data.data() + parts.front().first;
  if (parts.size() > 1) {
    if (!lease.take("the PNG image data", total)) return false;
    joined.reserve(total);
    for (const auto& [from, n] : parts) joined.insert(joined.end(), data.data() + from, data.data() + from + n);
    stream = joined.data();
  }
  // zlib's inflate keeps only the window the header names; a stream whose distances reach
  // past it fails there, so a small window is only taken when the whole output fits in it.
  const unsigned window_log = 8u + (stream[0] >> 4);
  if (window_log < 15 && filtered > (size_t{1} << window_log)) return false;

  const std::unique_ptr<libdeflate_decompressor, DecompressorFree> inflater(libdeflate_alloc_decompressor());
  if (!inflater) return false;
  uint8_t* const base = pixels.data();
  uint8_t* const in = base + (pixels.size() - filtered);
  size_t used = 0;
  const libdeflate_result r = libdeflate_zlib_decompress_ex(inflater.get(), stream, total, in, filtered, &used, nullptr);
  if (r != LIBDEFLATE_SUCCESS || used != total) return false;
  std::vector<uint8_t>().swap(joined);

  set_rows(h, base, rows);
  rows.stored = in;
  return true;
}

// libpng's structures and the page's fields from the header.
Artwork start(PngIo& io, PngGuard& guard, PngHeader& header) {
  guard.png = create(&io);
  if (guard.png == nullptr) throw vask_base::Error("libpng could not start");
  guard.info = png_create_info_struct(guard.png);
  if (guard.info == nullptr) throw vask_base::Error("libpng could not start");

  if (!read_header(guard.png, guard.info, &io, &header)) throw vask_base::Error(io.message);
  // The chunks libpng has read past, up to the image data.
  header.colour = png_colour(colour_chunks(Bytes(io.data, io.size), io.at));
  if (header.rowbytes != uint64_t{header.width} * 4)
    throw vask_base::Error::format("PNG rows have {} bytes, expected {}", header.rowbytes, uint64_t{header.width} * 4);

  Artwork art;
  art.width = header.width;
  art.height = header.height;
  if (header.icc != nullptr && header.icc_length > 0) art.icc_profile.emplace(header.icc, header.icc + header.icc_length);
  return art;
}

// The image's rows held at once (all, or a ring's) and the row table, counted.
void take_image(const PngHeader& header, uint32_t held, Budget& budget) {
  budget.take("the PNG image", pixel_bytes(header.width, held, 4));
  budget.take("the PNG row table", pixel_bytes(header.height, sizeof(png_bytep), 1));
}

// The direct read inflates into the same buffer as the image, at most one byte a row
// larger: the row table's share of the budget, which it doesn't use, covers that.
size_t direct_buffer_bytes(const PngHeader& h) {
  return std::max(pixel_bytes(h.width, h.height, 4), size_t{h.height} * (1 + stored_row_bytes(h)));
}

}  // namespace

bool unfilter_png_rows(PngRows& rows, uint32_t from, uint32_t to) {
  const size_t row = rows.row, rgba = size_t{rows.width} * 4;
  const int bpp = rows.bpp;
  uint8_t* const base = rows.pixels;
  const uint8_t* const in = rows.stored;
  for (size_t y = from; y < to; ++y) {
    const uint8_t* raw = rows.raw.data();
    if (!rows.reader) raw = in + y * (1 + row);
    else if (!rows.reader->read(rows.raw.data(), 1 + row)) return false;
    if (!unfilter(raw[0], raw + 1, rows.prev.data(), rows.cur.data(), row, bpp)) return false;
    const size_t line = y < rows.held || rows.held == 0 ? y : y % rows.held;
    if (!expand(rows, rows.cur.data(), base + line * rgba)) return false;
    if (rows.colour) rows.colour->apply(base + line * rgba, rows.width);
    rows.prev.swap(rows.cur);
  }
  // Read from the file, the data must also end with the last row.
  return !rows.reader || to < rows.height || rows.reader->finish();
}

std::optional<OpenedPng> open_png_rows(Bytes head, Budget& budget, const std::filesystem::path& file,
                                       const RowsHeld& held) {
  PngIo io{head.data(), head.size(), 0, {}, {}};
  PngGuard guard;
  PngHeader header{};
  Artwork art = start(io, guard, header);
  if (!rows_layout(header) || io.at < 8) return std::nullopt;
  uint32_t keep = held ? held(header.width, header.height) : 0;
  if (keep == 0 || keep > header.height) keep = header.height;
  take_image(header, keep, budget);
  OpenedPng out;
  // The image data is read from the file as the rows are: the buffer holds the rows kept alone.
  art.pixels.resize(pixel_bytes(header.width, keep, 4));
  out.rows.reader = IdatReader::open(file, io.at - 8, idat_chunk_limit(header));
  if (!out.rows.reader) return std::nullopt;
  set_rows(header, art.pixels.data(), out.rows);
  out.rows.held = keep;
  out.rows.raw.resize(1 + out.rows.row);
  out.art = std::move(art);  // the buffer moves with the vector: the rows' pointer still holds
  return out;
}

Artwork decode_png(Bytes data, Budget& budget, PngRoute want, PngRoute* taken) {
  PngIo io{data.data(), data.size(), 0, {}, {}};
  PngGuard guard;
  PngHeader header{};
  Artwork art = start(io, guard, header);
  take_image(header, header.height, budget);
  const size_t image = pixel_bytes(header.width, header.height, 4);
  const bool direct = want == PngRoute::direct && direct_layout(header) && io.at >= 8;
  art.pixels.resize(direct ? direct_buffer_bytes(header) : image);
  if (direct) {
    PngRows rows;
    if (open_direct(data, io.at - 8, header, art.pixels, budget, rows) && unfilter_png_rows(rows, 0, header.height)) {
      art.pixels.resize(image);
      if (taken != nullptr) *taken = PngRoute::direct;
      return art;
    }
  }
  if (taken != nullptr) *taken = PngRoute::libpng;
  std::vector<png_bytep> rows(header.height);
  for (png_uint_32 y = 0; y < header.height; ++y) rows[y] = art.pixels.data() + size_t{y} * header.rowbytes;
  if (!read_rows(guard.png, &io, rows.data())) throw vask_base::Error(io.message);
  art.pixels.resize(image);
  if (header.colour) header.colour->apply(art.pixels.data(), size_t{header.width} * header.height);
  return art;
}

}  // namespace corvel_core::input::internal
