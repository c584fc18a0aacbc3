// Header scans only: PNG's IHDR, JPEG's start-of-frame, WebP through libwebp's header
// reader, TIFF's first directory (classic and big).
#include "core/input/pixel_size.hpp"

#include <webp/decode.h>

#include <optional>
#include <string>

#include "vask/base/error.hpp"
#include "vask/base/file.hpp"

namespace corvel_core::input {

namespace {

using Size = std::pair<uint32_t, uint32_t>;

uint64_t be(std::span<const uint8_t> b, size_t at, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = v << 8 | b[at + i];
  return v;
}
uint64_t le(std::span<const uint8_t> b, size_t at, size_t n) {
  uint64_t v = 0;
  for (size_t i = n; i > 0; --i) v = v << 8 | b[at + i - 1];
  return v;
}

std::optional<Size> png(std::span<const uint8_t> b) {
  static constexpr uint8_t kSig[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (b.size() < 24 || !std::equal(std::begin(kSig), std::end(kSig), b.begin())) return std::nullopt;
  if (be(b, 12, 4) != be(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("IHDR"), 4), 0, 4)) {
    return std::nullopt;
  }
  return Size(static_cast<uint32_t>(be(b, 16, 4)), static_cast<uint32_t>(be(b, 20, 4)));
}

std::optional<Size> jpeg(std::span<const uint8_t> b) {
  if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return std::nullopt;
  size_t at = 2;
  while (at + 4 <= b.size()) {
    if (b[at] != 0xFF) return std::nullopt;
    const uint8_t marker = b[at + 1];
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    const size_t length = be(b, at + 2, 2);
    const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) {
      if (at + 9 > b.size()) return std::nullopt;
      return Size(static_cast<uint32_t>(be(b, at + 7, 2)), static_cast<uint32_t>(be(b, at + 5, 2)));
    }
    if (length < 2) return std::nullopt;
    at += 2 + length;
  }
  return std::nullopt;
}

std::optional<Size> webp(std::span<const uint8_t> b) {
  if (b.size() < 12 || std::string_view(reinterpret_cast<const char*>(b.data()), 4) != "RIFF" ||
      std::string_view(reinterpret_cast<const char*>(b.data()) + 8, 4) != "WEBP") {
    return std::nullopt;
  }
  int w = 0;
  int h = 0;
  if (!WebPGetInfo(b.data(), b.size(), &w, &h) || w < 0 || h < 0) return std::nullopt;
  return Size(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
}

std::optional<Size> tiff(std::span<const uint8_t> b) {
  if (b.size() < 8) return std::nullopt;
  const bool little = b[0] == 'I' && b[1] == 'I';
  if (!little && !(b[0] == 'M' && b[1] == 'M')) return std::nullopt;
  const auto get = [&](size_t at, size_t n) { return little ? le(b, at, n) : be(b, at, n); };
  const uint64_t magic = get(2, 2);
  const bool big = magic == 43;
  if (magic != 42 && !big) return std::nullopt;
  if (big && b.size() < 16) return std::nullopt;
  const uint64_t ifd = big ? get(8, 8) : get(4, 4);
  const size_t count_size = big ? 8 : 2;
  const size_t entry_size = big ? 20 : 12;
  if (ifd > b.size() || b.size() - ifd < count_size) return std::nullopt;
  const uint64_t count = get(ifd, count_size);
  std::optional<uint64_t> width;
  std::optional<uint64_t> height;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t at = ifd + count_size + i * entry_size;
    if (at > b.size() || b.size() - at < entry_size) break;
    const uint64_t tag = get(at, 2);
    const uint64_t type = get(at + 2, 2);
    const size_t value_at = at + (big ? 12 : 8);
    uint64_t value = 0;
    if (type == 3) {
      value = get(value_at, 2);
    } else if (type == 4) {
      value = get(value_at, 4);
    } else if (type == 16 && big) {
      value = get(value_at, 8);
    } else {
      continue;
    }
    if (tag == 256) width = value;
    if (tag == 257) height = value;
  }
  if (!width || !height || *width > UINT32_MAX || *height > UINT32_MAX) return std::nullopt;
  return Size(static_cast<uint32_t>(*width), static_cast<uint32_t>(*height));
}

}  // namespace

Size pixel_size(std::span<const uint8_t> bytes, const std::filesystem::path& name) {
  std::optional<Size> size = png(bytes);
  if (!size) size = jpeg(bytes);
  if (!size) size = webp(bytes);
  if (!size) size = tiff(bytes);
  if (!size) throw vask_base::Error("this file isn't a picture Tavelon can read");
  if (size->first == 0 || size->second == 0) {
    throw vask_base::Error::format("{} is empty ({}×{} pixels)", name.string(), size->first, size->second);
  }
  return *size;
}

Size pixel_size(const std::filesystem::path& path) {
  const std::string data = vask_base::read_file(path);
  return pixel_size(std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()), path);
}

}  // namespace corvel_core::input
