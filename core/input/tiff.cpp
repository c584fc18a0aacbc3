// core/input/tiff.cpp: TIFF files through libtiff.
//
// [SECTION] libtiff plumbing: per-handle error texts (never the process-wide handlers),
//           file and memory sources, the single-allocation limit from the budget
// [SECTION] Direct reader: Gray, GrayA, RGB, RGBA, CMYK, CMYKA at 8 or 16 bits or in
//           floating point (16, 32 or 64 bits, clamped to 0..1), and CIELab brought to sRGB
//           through Little CMS; strips or tiles, either planar layout; keeps CMYK, the ICC
//           profile and the density
// [SECTION] General reader: libtiff's RGBA interface, for palettes, YCbCr, Lab, 1-bit …
// [SECTION] load_tiff: direct, else the general image decoder
#include <fcntl.h>
#include <lcms2.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/input/internal/decode.hpp"
#include "core/jobs/log.hpp"
#include "vask/base/error.hpp"
#include "vask/base/file.hpp"

namespace corvel_core::input::internal {

// ---------------------------------------------------------------------------------------
// [SECTION] libtiff plumbing

namespace {

struct Messages {
  std::string error;
};

int on_error(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  try {
    auto* messages = static_cast<Messages*>(user);
    messages->error = module != nullptr && *module != '\0' ? std::string(module) + ": " + text : std::string(text);
  } catch (...) {  // no exception may leave a C callback
  }
  return 1;  // handled: the process-wide handler stays silent
}

int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Reads through a buffer of 8192 bytes: libtiff takes a directory, its out-of-line values and
// small strips in many little reads, each after a seek, which the buffer answers without a call.
// Reads at least as large as the buffer bypass it. The position is kept here, not in the
// descriptor (pread), so seeks inside the buffered bytes cost nothing.
struct FdSource {
  static constexpr size_t kBuffer = 8192;
  int fd;
  uint64_t at = 0;         // the position libtiff reads from
  uint64_t buf_start = 0;  // the file offset of buf[0]
  size_t buf_len = 0;
  std::array<uint8_t, kBuffer> buf{};
};


tmsize_t fd_read(thandle_t h, void* buf, tmsize_t n) {
  auto* s = static_cast<FdSource*>(h);
  auto* out = static_cast<uint8_t*>(buf);
  if (n <= 0) return 0;
  const auto want = static_cast<size_t>(n);
  size_t done = 0;
  while (done < want) {
    if (s->at >= s->buf_start && s->at < s->buf_start + s->buf_len) {
      const size_t from = static_cast<size_t>(s->at - s->buf_start);
      const size_t count = std::min(want - done, s->buf_len - from);
      std::memcpy(out + done, s->buf.data() + from, count);
      s->at += count;
      done += count;
      continue;
    }
    if (want - done >= FdSource::kBuffer) {
      const long got = vask_base::read_at(s->fd, out + done, want - done, s->at);
      if (got < 0) return -1;
      s->at += static_cast<uint64_t>(got);
      done += static_cast<size_t>(got);
      break;
    }
    const long got = vask_base::read_at(s->fd, s->buf.data(), FdSource::kBuffer, s->at);
    if (got < 0) return -1;
    s->buf_start = s->at;
    s->buf_len = static_cast<size_t>(got);
    if (got == 0) break;
  }
  return static_cast<tmsize_t>(done);
}
tmsize_t no_write(thandle_t, void*, tmsize_t) { return -1; }
toff_t fd_seek(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<FdSource*>(h);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = s->at;
  else if (whence == SEEK_END) {
    struct stat st {};
    if (::fstat(s->fd, &st) != 0) return static_cast<toff_t>(-1);
    base = static_cast<uint64_t>(st.st_size);
  }
  // libtiff passes a backward move as a wrapped unsigned offset: the sum wraps back.
  const uint64_t at = base + static_cast<uint64_t>(off);
  if (at > static_cast<uint64_t>(INT64_MAX)) return static_cast<toff_t>(-1);
  s->at = at;
  return static_cast<toff_t>(at);
}
int no_close(thandle_t) { return 0; }  // the caller owns the descriptor
toff_t fd_size(thandle_t h) {
  struct stat st {};
  return ::fstat(static_cast<FdSource*>(h)->fd, &st) == 0 ? static_cast<toff_t>(st.st_size) : 0;
}
int no_map(thandle_t, void**, toff_t*) { return 0; }
void no_unmap(thandle_t, void*, toff_t) {}

struct MemSource {
  const uint8_t* data;
  uint64_t size;
  uint64_t at;
};

tmsize_t mem_read(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<MemSource*>(h);
  if (n < 0 || m->at >= m->size) return 0;
  const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(n), m->size - m->at);
  std::memcpy(buf, m->data + m->at, count);
  m->at += count;
  return static_cast<tmsize_t>(count);
}
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<MemSource*>(h);
  uint64_t base = whence == SEEK_CUR ? m->at : whence == SEEK_END ? m->size : 0;
  uint64_t at = 0;
  if (__builtin_add_overflow(base, off, &at)) return static_cast<toff_t>(-1);
  m->at = at;
  return at;
}
toff_t mem_size(thandle_t h) { return static_cast<MemSource*>(h)->size; }

class Tiff {
 public:
  Tiff(Messages& messages, uint64_t max_alloc) : options_(TIFFOpenOptionsAlloc()) {
    if (options_ == nullptr) throw vask_base::Error("libtiff could not start");
    TIFFOpenOptionsSetErrorHandlerExtR(options_, on_error, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options_, on_warning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options_, static_cast<tmsize_t>(max_alloc));
  }
  ~Tiff() {
    if (tif_ != nullptr) TIFFClose(tif_);
    TIFFOpenOptionsFree(options_);
  }
  Tiff(const Tiff&) = delete;
  Tiff& operator=(const Tiff&) = delete;

  bool open_fd(const char* name, FdSource* source) {
    tif_ = TIFFClientOpenExt(name, "r", source, fd_read, no_write, fd_seek, no_close, fd_size, no_map, no_unmap,
                             options_);
    return tif_ != nullptr;
  }
  bool open_memory(MemSource* source) {
    tif_ = TIFFClientOpenExt("memory", "r", source, mem_read, no_write, mem_seek, no_close, mem_size, no_map,
                             no_unmap, options_);
    return tif_ != nullptr;
  }
  TIFF* get() const { return tif_; }

 private:
  TIFFOpenOptions* options_;
  TIFF* tif_ = nullptr;
};

[[noreturn]] void fail(const Messages& messages, std::string_view what) {
  if (messages.error.empty()) throw vask_base::Error(std::string(what));
  throw vask_base::Error({std::string(what), messages.error});
}

class Fd {
 public:
  explicit Fd(const std::filesystem::path& path) : fd_(vask_base::open_regular(path)) {}
  ~Fd() { ::close(fd_); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// ---------------------------------------------------------------------------------------
// [SECTION] Direct reader

enum class Kind { Gray, GrayA, RGB, RGBA, CMYK, CMYKA, Palette, YCbCr, Lab, Multiband, Other };

struct ColourType {
  Kind kind;
  uint16_t bits;
  uint16_t samples;
  uint16_t photometric;
  uint16_t format = SAMPLEFORMAT_UINT;

  bool floating() const { return format == SAMPLEFORMAT_IEEEFP; }

  std::string name() const {
    switch (kind) {
      case Kind::Gray:
        return fmt::format("Gray({})", bits);
      case Kind::GrayA:
        return fmt::format("GrayA({})", bits);
      case Kind::RGB:
        return fmt::format("RGB({})", bits);
      case Kind::RGBA:
        return fmt::format("RGBA({})", bits);
      case Kind::CMYK:
        return fmt::format("CMYK({})", bits);
      case Kind::CMYKA:
        return fmt::format("CMYKA({})", bits);
      case Kind::Palette:
        return fmt::format("Palette({})", bits);
      case Kind::YCbCr:
        return fmt::format("YCbCr({})", bits);
      case Kind::Lab:
        return fmt::format("Lab({})", bits);
      case Kind::Multiband:
        return fmt::format("Multiband {{ bit_depth: {}, num_samples: {} }}", bits, samples);
      case Kind::Other:
        break;
    }
    return fmt::format("photometric {} ({} bits, {} samples)", photometric, bits, samples);
  }
};

ColourType colour_type(TIFF* tif, const Messages& messages) {
  uint16_t photometric = 0, spp = 1, bits = 1, inkset = INKSET_CMYK;
  if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 1) fail(messages, "the TIFF image has no colour type");
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
  uint16_t format = SAMPLEFORMAT_UINT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  if (format == SAMPLEFORMAT_VOID) format = SAMPLEFORMAT_UINT;
  ColourType t{Kind::Other, bits, spp, photometric, format};
  switch (photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
      t.kind = spp == 1 ? Kind::Gray : spp == 2 ? Kind::GrayA : Kind::Multiband;
      break;
    case PHOTOMETRIC_RGB:
      t.kind = spp == 3 ? Kind::RGB : spp == 4 ? Kind::RGBA : Kind::Multiband;
      break;
    case PHOTOMETRIC_SEPARATED:
      t.kind = inkset != INKSET_CMYK ? Kind::Multiband : spp == 4 ? Kind::CMYK : spp == 5 ? Kind::CMYKA : Kind::Multiband;
      break;
    case PHOTOMETRIC_PALETTE:
      t.kind = Kind::Palette;
      break;
    case PHOTOMETRIC_YCBCR:
      t.kind = Kind::YCbCr;
      break;
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
      t.kind = Kind::Lab;
      break;
    default:
      break;
  }
  return t;
}

// One entry of the current directory as the file stores it: its type, its count and the
// bytes of its value field (4, or 8 in a BigTIFF), read from the file itself. None when the
// directory has no such entry, or the page was opened from memory.
struct StoredEntry {
  uint64_t type = 0, count = 0;
  std::array<uint8_t, 8> field{};
  bool little = true, big = false;

  uint64_t value(const uint8_t* b, size_t n) const {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = little ? v | uint64_t{b[i]} << (8 * i) : v << 8 | b[i];
    return v;
  }
};

std::optional<StoredEntry> stored_entry(TIFF* tif, uint16_t tag) {
  if (TIFFGetReadProc(tif) != fd_read) return std::nullopt;  // opened from memory: no file to read
  const int fd = static_cast<FdSource*>(TIFFClientdata(tif))->fd;
  StoredEntry out;
  out.little = TIFFIsBigEndian(tif) == 0;
  out.big = TIFFIsBigTIFF(tif) != 0;
  const auto read = [&](uint64_t at, uint8_t* to, size_t n) {
    return vask_base::read_at(fd, to, n, at) == static_cast<long>(n);
  };
  const size_t count_size = out.big ? 8 : 2, entry_size = out.big ? 20 : 12;
  const uint64_t dir = TIFFCurrentDirOffset(tif);
  uint8_t entry[20];
  if (!read(dir, entry, count_size)) return std::nullopt;
  // libtiff refuses directories of more entries than this.
  const uint64_t count = std::min<uint64_t>(out.value(entry, count_size), 65535);
  for (uint64_t i = 0; i < count; ++i) {
    if (!read(dir + count_size + i * entry_size, entry, entry_size)) return std::nullopt;
    if (out.value(entry, 2) != tag) continue;
    out.type = out.value(entry + 2, 2);
    out.count = out.value(entry + 4, out.big ? 8 : 4);
    std::memcpy(out.field.data(), entry + (out.big ? 12 : 8), out.big ? 8 : 4);
    return out;
  }
  return std::nullopt;
}

// Tag 282 or 283 of the current directory as the value the file stores, in double
// precision: libtiff holds resolutions as 32-bit floats, so 11811/100 came back as
// 118.11000061. Read from one RATIONAL, SRATIONAL or DOUBLE; none for any other form or a
// value that doesn't read (libtiff's value stands).
std::optional<double> stored_rational(TIFF* tif, uint16_t tag) {
  const std::optional<StoredEntry> e = stored_entry(tif, tag);
  if (!e || (e->type != TIFF_RATIONAL && e->type != TIFF_SRATIONAL && e->type != TIFF_DOUBLE) || e->count != 1)
    return std::nullopt;
  uint8_t stored[8];
  if (e->big) {
    std::memcpy(stored, e->field.data(), 8);  // eight bytes fit in the entry itself
  } else {
    const int fd = static_cast<FdSource*>(TIFFClientdata(tif))->fd;
    if (vask_base::read_at(fd, stored, 8, e->value(e->field.data(), 4)) != 8) return std::nullopt;
  }
  if (e->type == TIFF_DOUBLE) return std::bit_cast<double>(e->value(stored, 8));
  const uint64_t numerator = e->value(stored, 4), denominator = e->value(stored + 4, 4);
  if (denominator == 0) return std::nullopt;
  if (e->type == TIFF_SRATIONAL)
    return static_cast<double>(static_cast<int32_t>(numerator)) / static_cast<int32_t>(denominator);
  return static_cast<double>(numerator) / static_cast<double>(denominator);
}

std::optional<Dpi> density(TIFF* tif) {
  float xres = 0, yres = 0;
  uint16_t unit = RESUNIT_INCH;
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) != 1) return std::nullopt;
  const double x = stored_rational(tif, TIFFTAG_XRESOLUTION).value_or(xres);
  // A YResolution that is missing, unreadable or not above 0 takes XResolution's value.
  double y = x;
  if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres) == 1 && yres > 0 && std::isfinite(yres))
    y = stored_rational(tif, TIFFTAG_YRESOLUTION).value_or(yres);
  if (TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit) != 1) {
    // libtiff drops a unit other than 1, 2 or 3 as if there were none; a stored unit of any
    // other value is no inch either, so such a page has no density. A tag that is missing or
    // isn't one unsigned integer (of the types libtiff reads a unit from) counts as inch.
    const std::optional<StoredEntry> e = stored_entry(tif, TIFFTAG_RESOLUTIONUNIT);
    const size_t bytes = !e || e->count != 1 ? 0
                         : e->type == TIFF_BYTE  ? 1
                         : e->type == TIFF_SHORT ? 2
                         : e->type == TIFF_LONG  ? 4
                         : e->type == TIFF_LONG8 && e->big ? 8
                                                            : 0;
    unit = RESUNIT_INCH;
    if (bytes > 0) {
      const uint64_t v = e->value(e->field.data(), bytes);
      unit = v == RESUNIT_INCH || v == RESUNIT_CENTIMETER ? static_cast<uint16_t>(v) : RESUNIT_NONE;
    }
  }
  if (!(x > 0) || !std::isfinite(x)) return std::nullopt;
  if (unit == RESUNIT_CENTIMETER) return Dpi{x * 2.54, y * 2.54};
  if (unit == RESUNIT_INCH) return Dpi{x, y};
  return std::nullopt;
}

// A floating-point sample clamped to 0..1 as a byte (NaN gives 0).
inline uint8_t float_byte(double v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return static_cast<uint8_t>(v * 255 + 0.5);
}

// An IEEE half-precision sample as a double.
inline double half_value(uint16_t h) {
  const int exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
  const double sign = (h & 0x8000) != 0 ? -1 : 1;
  if (exponent == 0) return sign * std::ldexp(mantissa, -24);
  if (exponent == 31) return mantissa != 0 ? std::nan("") : sign * HUGE_VAL;
  return sign * std::ldexp(mantissa + 1024, exponent - 25);
}

// Writes samples into the output pixels: sample s of the file goes to the channels that
// its colour type names (grey to R, G and B).
class Layout {
 public:
  Layout(const ColourType& type, uint32_t width, uint8_t* out)
      : width_(width), out_(out), bytes_(type.bits / 8), floating_(type.floating()),
        channels_(type.kind == Kind::CMYK || type.kind == Kind::CMYKA ? 5 : 4),
        gray_(type.kind == Kind::Gray || type.kind == Kind::GrayA),
        invert_(type.photometric == PHOTOMETRIC_MINISWHITE) {}

  size_t channels() const { return channels_; }

  // `count` pixels of one row from column x0, each carrying the samples first..first+n-1.
  void put(uint32_t row, uint32_t x0, uint32_t count, uint16_t first, uint16_t n, const uint8_t* src) const {
    uint8_t* dst = out_ + (size_t{row} * width_ + x0) * channels_;
    for (uint32_t x = 0; x < count; ++x, dst += channels_) {
      for (uint16_t k = 0; k < n; ++k, src += bytes_) {
        const uint8_t v = sample(src);
        const uint16_t s = first + k;
        if (gray_ && s == 0) {
          dst[0] = dst[1] = dst[2] = invert_ ? static_cast<uint8_t>(255 - v) : v;
        } else if (gray_) {
          dst[3] = v;
        } else {
          dst[s] = v;
        }
      }
    }
  }

 private:
  // libtiff hands samples over in host byte order. 16-bit integers keep their high byte.
  uint8_t sample(const uint8_t* src) const {
    switch (bytes_) {
      case 1: return *src;
      case 2: {
        uint16_t w;
        std::memcpy(&w, src, 2);
        return floating_ ? float_byte(half_value(w)) : static_cast<uint8_t>(w >> 8);
      }
      case 4: {
        float f;
        std::memcpy(&f, src, 4);
        return float_byte(f);
      }
      default: {
        double d;
        std::memcpy(&d, src, 8);
        return float_byte(d);
      }
    }
  }

  uint32_t width_;
  uint8_t* out_;
  size_t bytes_;
  bool floating_;
  size_t channels_;
  bool gray_;
  bool invert_;
};

// The page's profile (tag 34675) and density.
void read_profile_and_density(TIFF* tif, Artwork& art) {
  uint32_t icc_length = 0;
  void* icc = nullptr;
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &icc_length, &icc) == 1 && icc != nullptr && icc_length > 0) {
    const auto* p = static_cast<const uint8_t*>(icc);
    art.icc_profile.emplace(p, p + icc_length);
  }
  art.dpi = density(tif);
}

// Associated alpha: every colour sample was stored multiplied by alpha; pages carry it straight.
void unassociate(uint8_t* px, size_t bytes, size_t ch) {
  for (size_t i = 0; i < bytes; i += ch) {
    const uint32_t a = px[i + ch - 1];
    if (a == 0 || a == 255) continue;
    for (size_t c = 0; c + 1 < ch; ++c)
      px[i + c] = static_cast<uint8_t>(std::min<uint32_t>(255, (px[i + c] * 255u + a / 2) / a));
  }
}

// Sample formats the direct reader knows: unsigned integers (of 8 or 16 bits, the colour type
// says) and floating point of 16, 32 or 64 bits.
bool direct_samples(const ColourType& t) {
  if (t.format == SAMPLEFORMAT_UINT) return t.bits != 32 && t.bits != 64;
  return t.floating() && (t.bits == 16 || t.bits == 32 || t.bits == 64);
}

// CIELab as stored: L*, a*, b* (a* and b* signed, or offset by 128 in the ICC form), an alpha
// after them or not.
bool lab_type(const ColourType& t) {
  return t.kind == Kind::Lab && !t.floating() && (t.samples == 3 || t.samples == 4) &&
         (t.photometric == PHOTOMETRIC_CIELAB || t.photometric == PHOTOMETRIC_ICCLAB);
}

// The colour types the direct reader takes, with the samples it takes.
bool direct_type(const ColourType& t) {
  const bool known = t.kind == Kind::Gray || t.kind == Kind::GrayA || t.kind == Kind::RGB || t.kind == Kind::RGBA ||
                     t.kind == Kind::CMYK || t.kind == Kind::CMYKA || lab_type(t);
  return known && direct_samples(t) && (t.floating() || t.bits == 8 || t.bits == 16);
}

// L*, a*, b* in the first three bytes of each 4-byte pixel (as lab_type's files store them at
// 8 bits, or the high bytes of 16) made sRGB through Little CMS, from the D50 L*a*b* the
// values are. A neutral value (a* = b* = 0) stays exactly neutral.
void lab_to_srgb(uint8_t* px, size_t pixels, bool signed_ab) {
  const std::unique_ptr<std::remove_pointer_t<cmsContext>, decltype(&cmsDeleteContext)> ctx(cmsCreateContext(nullptr, nullptr), cmsDeleteContext);
  if (!ctx) throw vask_base::Error("Little CMS could not start");
  cmsHPROFILE lab = cmsCreateLab4ProfileTHR(ctx.get(), nullptr);
  cmsHPROFILE srgb = cmsCreate_sRGBProfileTHR(ctx.get());
  cmsHTRANSFORM t = lab != nullptr && srgb != nullptr
                        ? cmsCreateTransformTHR(ctx.get(), lab, TYPE_Lab_DBL, srgb, TYPE_RGB_DBL,
                                                INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE)
                        : nullptr;
  if (lab != nullptr) cmsCloseProfile(lab);
  if (srgb != nullptr) cmsCloseProfile(srgb);
  if (t == nullptr) throw vask_base::Error("the TIFF's CIELab couldn't be converted to RGB");
  const std::unique_ptr<void, decltype(&cmsDeleteTransform)> transform(t, cmsDeleteTransform);
  constexpr size_t kRun = 4096;
  std::vector<cmsCIELab> in(kRun);
  std::vector<double> out(kRun * 3);
  for (size_t done = 0; done < pixels; done += kRun) {
    const size_t n = std::min(kRun, pixels - done);
    uint8_t* p = px + 4 * done;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* q = p + 4 * i;
      const double a = signed_ab ? static_cast<int8_t>(q[1]) : q[1] - 128.0;
      const double b = signed_ab ? static_cast<int8_t>(q[2]) : q[2] - 128.0;
      in[i] = cmsCIELab{q[0] * 100.0 / 255.0, a, b};
    }
    cmsDoTransform(t, in.data(), out.data(), static_cast<cmsUInt32Number>(n));
    for (size_t i = 0; i < n; ++i) {
      uint8_t* q = p + 4 * i;
      const bool neutral = in[i].a == 0 && in[i].b == 0;
      for (size_t c = 0; c < 3; ++c) q[c] = float_byte(out[3 * i + (neutral ? 1 : c)]);
    }
  }
}

Artwork read_direct(TIFF* tif, const Messages& messages, Budget& budget) {
  const ColourType type = colour_type(tif, messages);
  Artwork art;
  read_profile_and_density(tif, art);

  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  if (!direct_samples(type)) throw vask_base::Error("unsupported TIFF sample format");
  if (!direct_type(type))
    throw vask_base::Error::format("TIFF colour type {} needs the general decoder", type.name());

  uint32_t width = 0, height = 0;
  if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) != 1 || TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) != 1)
    fail(messages, "the TIFF image has no size");
  const bool alpha = type.kind == Kind::GrayA || type.kind == Kind::RGBA || type.kind == Kind::CMYKA;
  uint16_t extra_count = 0;
  uint16_t* extra_types = nullptr;
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra_types);
  const bool premultiplied = alpha && extra_count > 0 && extra_types != nullptr && extra_types[0] == EXTRASAMPLE_ASSOCALPHA;

  art.width = width;
  art.height = height;
  art.cmyk = type.kind == Kind::CMYK || type.kind == Kind::CMYKA;
  const uint64_t bytes = pixel_bytes(width, height, art.channels());
  budget.take("the TIFF image", bytes);
  art.pixels.assign(bytes, 255);  // alpha stays 255 where the file has none
  const Layout layout(type, width, art.pixels.data());

  const bool separate = planar == PLANARCONFIG_SEPARATE && type.samples > 1;
  const uint16_t planes = separate ? type.samples : 1;
  const uint16_t per_plane = separate ? 1 : type.samples;
  const uint64_t sample_bytes = type.bits / 8;
  if (TIFFIsTiled(tif)) {
    uint32_t tile_w = 0, tile_h = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tile_w);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tile_h);
    const uint64_t tile_bytes = TIFFTileSize64(tif);
    if (tile_w == 0 || tile_h == 0 || tile_bytes < pixel_bytes(tile_w, tile_h, per_plane * sample_bytes))
      fail(messages, "the TIFF tiles have no valid size");
    budget.take("a TIFF tile", tile_bytes);
    std::vector<uint8_t> tile(tile_bytes);
    for (uint16_t p = 0; p < planes; ++p) {
      for (uint32_t ty = 0; ty < height; ty += tile_h) {
        for (uint32_t tx = 0; tx < width; tx += tile_w) {
          if (TIFFReadTile(tif, tile.data(), tx, ty, 0, p) < 0)
            fail(messages, fmt::format("reading the TIFF tile at {}, {}", tx, ty));
          const uint32_t cols = std::min(tile_w, width - tx);
          for (uint32_t r = ty; r < std::min<uint64_t>(uint64_t{ty} + tile_h, height); ++r)
            layout.put(r, tx, cols, static_cast<uint16_t>(separate ? p : 0), per_plane,
                       tile.data() + (r - ty) * (uint64_t{tile_w} * per_plane * sample_bytes));
        }
      }
    }
  } else {
    const uint64_t line_bytes = TIFFScanlineSize64(tif);
    if (line_bytes < pixel_bytes(width, per_plane, sample_bytes)) fail(messages, "the TIFF rows have no valid size");
    budget.take("a TIFF row", line_bytes);
    std::vector<uint8_t> line(line_bytes);
    // Plane by plane, so each strip is decoded once.
    for (uint16_t p = 0; p < planes; ++p) {
      for (uint32_t row = 0; row < height; ++row) {
        if (TIFFReadScanline(tif, line.data(), row, p) < 0) fail(messages, fmt::format("reading TIFF row {}", row));
        layout.put(row, 0, width, static_cast<uint16_t>(separate ? p : 0), per_plane, line.data());
      }
    }
  }
  if (premultiplied) unassociate(art.pixels.data(), art.pixels.size(), art.channels());
  if (type.kind == Kind::Lab) {
    lab_to_srgb(art.pixels.data(), size_t{width} * height, type.photometric == PHOTOMETRIC_CIELAB);
    art.icc_profile.reset();  // it describes the Lab samples, not the sRGB they now are
  }
  return art;
}

}  // namespace

Artwork load_tiff_direct(const std::filesystem::path& path, Budget& budget) {
  const Fd fd(path);
  FdSource source{fd.get()};
  Messages messages;
  Tiff tiff(messages, budget.left());
  if (!tiff.open_fd(path.c_str(), &source)) fail(messages, "the TIFF decoder could not read the file");
  return read_direct(tiff.get(), messages, budget);
}

std::optional<TiffHeader> tiff_header(const std::filesystem::path& path) {
  try {
    const Fd fd(path);
    FdSource source{fd.get()};
    Messages messages;
    Tiff tiff(messages, Budget{}.left());
    if (!tiff.open_fd(path.c_str(), &source)) return std::nullopt;
    TIFF* tif = tiff.get();
    // Only what read_direct takes by its header: the rest is loaded, as before.
    if (!direct_type(colour_type(tif, messages))) return std::nullopt;
    TiffHeader out;
    if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &out.width) != 1 || TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &out.height) != 1 ||
        out.width == 0 || out.height == 0)
      return std::nullopt;
    out.dpi = density(tif);
    // The size of the page as shown, which load_page gives.
    if (file_orientation(path) >= 5) {
      std::swap(out.width, out.height);
      if (out.dpi) out.dpi = Dpi{out.dpi->y, out.dpi->x};
    }
    return out;
  } catch (const vask_base::Error&) {
    return std::nullopt;
  }
}

// ---------------------------------------------------------------------------------------
// [SECTION] Direct reader in rows

struct TiffRows::State {
  Messages messages;
  Fd fd;
  FdSource source;
  Tiff tiff;
  ColourType type{};
  uint32_t width = 0, height = 0, held = 0;
  size_t ch = 4;
  bool premultiplied = false;
  uint8_t* ring = nullptr;
  uint16_t per_plane = 1;
  uint64_t sample_bytes = 1;
  std::vector<uint8_t> line;  // one strip row, or one tile
  // Tiled: the rows of one row of tiles as pixels, from band_from on.
  bool tiled = false;
  uint32_t tile_w = 0, tile_h = 0, band_from = UINT32_MAX;
  std::vector<uint8_t> band;

  State(const std::filesystem::path& path, uint64_t max_alloc)
      : fd(path), source{fd.get()}, tiff(messages, max_alloc) {}

  bool read_band(uint32_t top) {
    TIFF* tif = tiff.get();
    std::fill(band.begin(), band.end(), 255);
    const Layout layout(type, width, band.data());
    for (uint32_t tx = 0; tx < width; tx += tile_w) {
      if (TIFFReadTile(tif, line.data(), tx, top, 0, 0) < 0) return false;
      const uint32_t cols = std::min(tile_w, width - tx);
      for (uint32_t r = top; r < std::min<uint64_t>(uint64_t{top} + tile_h, height); ++r)
        layout.put(r - top, tx, cols, 0, per_plane,
                   line.data() + (r - top) * (uint64_t{tile_w} * per_plane * sample_bytes));
    }
    band_from = top;
    return true;
  }
};

TiffRows::TiffRows(std::unique_ptr<State> s) : s_(std::move(s)) {}
TiffRows::TiffRows(TiffRows&&) noexcept = default;
TiffRows& TiffRows::operator=(TiffRows&&) noexcept = default;
TiffRows::~TiffRows() = default;

std::optional<OpenedTiff> TiffRows::open(const std::filesystem::path& path, Budget& budget, const RowsHeld& held) {
  auto s = std::make_unique<State>(path, budget.left());
  if (!s->tiff.open_fd(path.c_str(), &s->source)) return std::nullopt;
  TIFF* tif = s->tiff.get();
  // Whatever read_direct would refuse or read by planes is read whole, as before.
  uint16_t photometric = 0;
  if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 1) return std::nullopt;
  s->type = colour_type(tif, s->messages);
  const ColourType& type = s->type;
  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  // CIELab is converted over the whole page.
  if (!direct_type(type) || type.kind == Kind::Lab || (planar == PLANARCONFIG_SEPARATE && type.samples > 1))
    return std::nullopt;
  if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &s->width) != 1 ||
      TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &s->height) != 1 || s->width == 0 || s->height == 0)
    return std::nullopt;
  const bool alpha = type.kind == Kind::GrayA || type.kind == Kind::RGBA || type.kind == Kind::CMYKA;
  uint16_t extra_count = 0;
  uint16_t* extra_types = nullptr;
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra_types);
  s->premultiplied = alpha && extra_count > 0 && extra_types != nullptr && extra_types[0] == EXTRASAMPLE_ASSOCALPHA;
  s->per_plane = type.samples;
  s->sample_bytes = type.bits / 8;

  OpenedTiff out;
  Artwork& art = out.art;
  read_profile_and_density(tif, art);
  art.width = s->width;
  art.height = s->height;
  art.cmyk = type.kind == Kind::CMYK || type.kind == Kind::CMYKA;
  s->ch = art.channels();
  uint32_t keep = held ? held(s->width, s->height) : 0;
  if (keep == 0 || keep > s->height) keep = s->height;
  s->held = keep;

  s->tiled = TIFFIsTiled(tif) != 0;
  if (s->tiled) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &s->tile_w);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &s->tile_h);
    const uint64_t tile_bytes = TIFFTileSize64(tif);
    if (s->tile_w == 0 || s->tile_h == 0 ||
        tile_bytes < pixel_bytes(s->tile_w, s->tile_h, s->per_plane * s->sample_bytes))
      return std::nullopt;
    budget.take("a TIFF tile", tile_bytes);
    s->line.resize(tile_bytes);
    const uint64_t band = pixel_bytes(s->width, std::min(s->tile_h, s->height), s->ch);
    budget.take("a row of TIFF tiles", band);
    s->band.resize(band);
  } else {
    const uint64_t line_bytes = TIFFScanlineSize64(tif);
    if (line_bytes < pixel_bytes(s->width, s->per_plane, s->sample_bytes)) return std::nullopt;
    budget.take("a TIFF row", line_bytes);
    s->line.resize(line_bytes);
  }
  budget.take("the TIFF image", pixel_bytes(s->width, keep, s->ch));
  art.pixels.assign(pixel_bytes(s->width, keep, s->ch), 255);
  s->ring = art.pixels.data();  // the buffer moves with the vector
  out.rows = TiffRows(std::move(s));
  return out;
}

uint32_t TiffRows::held() const { return s_->held; }

bool TiffRows::read(uint32_t from, uint32_t to) {
  State& s = *s_;
  const size_t row = size_t{s.width} * s.ch;
  for (uint32_t y = from; y < to; ++y) {
    uint8_t* out = s.ring + size_t{y % s.held} * row;
    if (s.tiled) {
      const uint32_t top = y / s.tile_h * s.tile_h;
      if (s.band_from != top && !s.read_band(top)) return false;
      std::copy_n(s.band.data() + size_t{y - top} * row, row, out);
    } else {
      if (TIFFReadScanline(s.tiff.get(), s.line.data(), y, 0) < 0) return false;
      std::fill_n(out, row, uint8_t{255});  // alpha where the file has none; the row may hold other bytes
      Layout(s.type, s.width, out).put(0, 0, s.width, 0, s.per_plane, s.line.data());
    }
    if (s.premultiplied) unassociate(out, row, s.ch);
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// [SECTION] General reader

Artwork decode_tiff_rgba(Bytes data, Budget& budget) {
  MemSource source{data.data(), data.size(), 0};
  Messages messages;
  Tiff tiff(messages, budget.left());
  if (!tiff.open_memory(&source)) fail(messages, "the TIFF decoder could not read the data");
  TIFF* tif = tiff.get();
  char why[1024] = {0};
  if (TIFFRGBAImageOK(tif, why) != 1) throw vask_base::Error::format("unsupported TIFF image: {}", why);
  uint32_t width = 0, height = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  if (width == 0 || height == 0) fail(messages, "the TIFF image has no size");
  Artwork art;
  art.width = width;
  art.height = height;
  budget.take("the TIFF image", pixel_bytes(width, height, 4));
  art.pixels.resize(pixel_bytes(width, height, 4));
  // The RGBA interface writes one packed 32-bit word a pixel; the buffer is suitably aligned.
  auto* raster = reinterpret_cast<uint32_t*>(art.pixels.data());
  // Asked for in the file's own orientation, the rows come as stored: load_page turns the
  // page as the tag says, for every reader alike.
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  if (orientation < ORIENTATION_TOPLEFT || orientation > ORIENTATION_LEFTBOT) orientation = ORIENTATION_TOPLEFT;
  if (TIFFReadRGBAImageOriented(tif, width, height, raster, orientation, 1) != 1)
    fail(messages, "the TIFF decoder could not read the image");
  for (size_t i = 0; i < art.pixels.size(); i += 4) {
    uint32_t v;
    std::memcpy(&v, &art.pixels[i], 4);
    art.pixels[i] = static_cast<uint8_t>(TIFFGetR(v));
    art.pixels[i + 1] = static_cast<uint8_t>(TIFFGetG(v));
    art.pixels[i + 2] = static_cast<uint8_t>(TIFFGetB(v));
    art.pixels[i + 3] = static_cast<uint8_t>(TIFFGetA(v));
  }
  // The interface premultiplies unassociated alpha too; pages carry straight alpha.
  unpremultiply(art.pixels);
  return art;
}

// ---------------------------------------------------------------------------------------
// [SECTION] load_tiff

Artwork load_tiff(const std::filesystem::path& path) {
  {
    const Fd probe(path);  // a file that cannot be opened is the answer, with no fallback
  }
  try {
    Budget budget;
    return load_tiff_direct(path, budget);
  } catch (const vask_base::Error& e) {
    jobs::log_event({jobs::LogLevel::Debug, "corvel_core::input",
                     fmt::format("raw TIFF read failed ({}); falling back to the image decoder", e.display()), {}});
  }
  const std::string bytes = vask_base::read_file(path);
  Budget budget;
  // The fallback keeps no profile, so its pixels are RGBA.
  Artwork art =
      decode_image(Bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), budget, JpegCmyk::rgba);
  art.dpi.reset();
  art.icc_profile.reset();
  return art;
}

}  // namespace corvel_core::input::internal
