// core/input/internal/scan.hpp: the header scans, over a file's bytes in memory or over the
// file itself read on demand.
//
//   FilePages          a file's bytes as the scans index them, read in pages as they are
//                      touched: a scan of a 70 MB file reads the pages it walks, not the file
//   png_phys_dpi_in, jfif_dpi_in
//                      the density scans of png_phys_dpi and jfif_dpi over either
//   pixel_size_in      pixel_size over a file read on demand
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

}  // namespace corvel_core::input::internal
