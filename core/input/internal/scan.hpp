// core/input/internal/scan.hpp: the header scans, over a file's bytes in memory or over the
// file itself read on demand.
//
//   FilePages          a file's bytes as the scans index them, read in pages as they are
//                      touched: a scan of a 70 MB file reads the pages it walks, not the file
//   png_phys_dpi_in, jfif_dpi_in
//                      the density scans of png_phys_dpi and jfif_dpi over either
//   pixel_size_in      pixel_size over a file read on demand
//   orientation_in     the Orientation a PNG, JPEG, WebP or TIFF records (EXIF or TIFF tag
//                      274), 1 to 8; 1 where it records none or a value outside that range
//
// The same code walks both, so a file's answers are those of its whole bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/input/artwork.hpp"

namespace corvel_core::input::internal {

class FilePages {
 public:
  // Throws open_regular's and fstat's errors.
  explicit FilePages(const std::filesystem::path& path);
  FilePages(const FilePages&) = delete;
  FilePages& operator=(const FilePages&) = delete;
  ~FilePages();

  uint64_t size() const { return size_; }
  // The byte at `at` < size(); throws the read's error.
  uint8_t operator[](uint64_t at) const;
  // The whole file, for the readers that need its bytes in one piece.
  std::string all() const;

 private:
  static constexpr uint64_t kPage = 64 * 1024;
  int fd_ = -1;
  uint64_t size_ = 0;
  mutable std::map<uint64_t, std::vector<uint8_t>> pages_;
};

namespace scan {

template <class B>
uint64_t be(const B& d, uint64_t at, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = v << 8 | d[at + i];
  return v;
}

template <class B>
bool has(const B& d, std::string_view magic, uint64_t at) {
  if (d.size() < at + magic.size()) return false;
  for (size_t i = 0; i < magic.size(); ++i)
    if (d[at + i] != static_cast<uint8_t>(magic[i])) return false;
  return true;
}

}  // namespace scan

template <class B>
std::optional<Dpi> png_phys_dpi_in(const B& d) {
  if (d.size() < 16) return std::nullopt;
  // Chunks from offset 8, whatever the signature says; 64-bit offsets cannot overflow here.
  for (uint64_t u = 8; u + 8 <= d.size();) {
    const uint64_t length = scan::be(d, u, 4);
    if (scan::has(d, "pHYs", u + 4)) {
      if (u + 8 + 9 > d.size()) return std::nullopt;
      const auto x = static_cast<uint32_t>(scan::be(d, u + 8, 4)), y = static_cast<uint32_t>(scan::be(d, u + 12, 4));
      if (d[u + 16] != 1 || x == 0 || y == 0) return std::nullopt;
      return Dpi{x * 0.0254, y * 0.0254};
    }
    if (scan::has(d, "IDAT", u + 4)) return std::nullopt;
    u += length + 12;
  }
  return std::nullopt;
}

template <class B>
std::optional<Dpi> jfif_dpi_in(const B& d) {
  if (d.size() < 20 || d[0] != 0xFF || d[1] != 0xD8) return std::nullopt;
  for (uint64_t i = 2;;) {
    if (d[i] != 0xFF) return std::nullopt;
    const uint8_t marker = d[i + 1];
    const uint64_t length = scan::be(d, i + 2, 2);
    if (marker == 0xDA) return std::nullopt;
    if (marker == 0xE0 && i + 16 <= d.size() && scan::has(d, std::string_view("JFIF\0", 5), i + 4)) {
      const uint8_t unit = d[i + 11];
      const double x = static_cast<double>(scan::be(d, i + 12, 2)), y = static_cast<double>(scan::be(d, i + 14, 2));
      if (x == 0 || y == 0) return std::nullopt;
      if (unit == 1) return Dpi{x, y};
      if (unit == 2) return Dpi{x * 2.54, y * 2.54};
      return std::nullopt;
    }
    i += 2 + length;
    if (i + 4 >= d.size()) return std::nullopt;
  }
}

std::pair<uint32_t, uint32_t> pixel_size_in(const FilePages& file, const std::filesystem::path& name);

namespace scan {

// The byte at `at`, 0 past the end.
template <class B>
uint8_t at_or_zero(const B& d, uint64_t at) {
  return at < d.size() ? d[at] : 0;
}

// Tag 274 of the first directory of the TIFF structure that starts at `base` (a TIFF file,
// or the body of an EXIF block); 1 where there is none.
template <class B>
uint16_t tiff_orientation_at(const B& d, uint64_t base) {
  if (base > d.size() || d.size() - base < 8) return 1;
  const bool little = d[base] == 'I' && d[base + 1] == 'I';
  if (!little && !(d[base] == 'M' && d[base + 1] == 'M')) return 1;
  const auto get = [&](uint64_t at, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
      const uint64_t b = at_or_zero(d, base + at + i);
      v = little ? v | b << (8 * i) : v << 8 | b;
    }
    return v;
  };
  const uint64_t magic = get(2, 2);
  if (magic != 42 && magic != 43) return 1;
  const bool big = magic == 43;
  const uint64_t ifd = big ? get(8, 8) : get(4, 4);
  const size_t count_size = big ? 8 : 2, entry_size = big ? 20 : 12;
  if (ifd >= d.size() - base) return 1;
  const uint64_t count = get(ifd, count_size);
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t entry = ifd + count_size + i * entry_size;
    if (entry >= d.size() - base || d.size() - base - entry < entry_size) break;
    if (get(entry, 2) != 274) continue;
    // A SHORT held in the entry itself; any other type is no orientation.
    if (get(entry + 2, 2) != 3) return 1;
    const uint64_t v = get(entry + (big ? 12 : 8), 2);
    return v >= 1 && v <= 8 ? static_cast<uint16_t>(v) : 1;
  }
  return 1;
}

}  // namespace scan

template <class B>
uint16_t orientation_in(const B& d) {
  using scan::has;
  if (has(d, "\x89PNG\r\n\x1a\n", 0)) {
    // An eXIf chunk counts only before the image data.
    for (uint64_t u = 8; u + 8 <= d.size();) {
      const uint64_t length = scan::be(d, u, 4);
      if (has(d, "eXIf", u + 4)) return scan::tiff_orientation_at(d, u + 8);
      if (has(d, "IDAT", u + 4)) return 1;
      u += length + 12;
    }
    return 1;
  }
  if (d.size() >= 4 && d[0] == 0xFF && d[1] == 0xD8) {
    for (uint64_t i = 2; i + 4 <= d.size();) {
      if (d[i] != 0xFF) return 1;
      const uint8_t marker = d[i + 1];
      if (marker == 0xFF) {  // fill byte
        ++i;
        continue;
      }
      if (marker == 0xDA || marker == 0xD9) return 1;
      if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
        i += 2;
        continue;
      }
      const uint64_t length = scan::be(d, i + 2, 2);
      if (length < 2) return 1;
      if (marker == 0xE1 && length >= 8 && has(d, std::string_view("Exif\0\0", 6), i + 4))
        return scan::tiff_orientation_at(d, i + 10);
      i += 2 + length;
    }
    return 1;
  }
  if (has(d, "RIFF", 0) && has(d, "WEBP", 8)) {
    for (uint64_t c = 12; c + 8 <= d.size();) {
      uint64_t length = 0;
      for (size_t k = 0; k < 4; ++k) length |= uint64_t{d[c + 4 + k]} << (8 * k);
      if (has(d, "EXIF", c)) {
        // Some writers keep the JPEG segment's "Exif" lead in the chunk.
        const uint64_t body = has(d, std::string_view("Exif\0\0", 6), c + 8) ? c + 14 : c + 8;
        return scan::tiff_orientation_at(d, body);
      }
      c += 8 + length + (length & 1);
    }
    return 1;
  }
  return scan::tiff_orientation_at(d, 0);
}

}  // namespace corvel_core::input::internal
