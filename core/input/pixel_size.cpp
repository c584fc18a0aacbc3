// Header scans only, over bytes or over a file read as they walk it: PNG's IHDR, JPEG's
// start-of-frame, WebP through libwebp's header reader, TIFF's first directory (classic and big).
#include "core/input/pixel_size.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webp/decode.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include "core/input/internal/scan.hpp"
#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/product/text.hpp"

namespace corvel_core::input {

namespace {

using Size = std::pair<uint32_t, uint32_t>;
using internal::scan::be;

// Little-endian twin of be: it goes from the last byte down, so the byte at `at` ends up lowest
// and 2A 00 gives 42. It checks no bounds; the caller does that first.
template <class B>
uint64_t le(const B& b, uint64_t at, size_t n) {
  uint64_t v = 0;
  for (size_t i = n; i > 0; --i) v = v << 8 | b[at + i - 1];
  return v;
}

template <class B>
std::optional<Size> png(const B& b) {
  // Signature 8, chunk length 4, chunk type 4, width 4 and height 4 make 24 bytes, so the reads
  // below stay inside.
  if (b.size() < 24 || !internal::scan::has(b, "\x89PNG\r\n\x1a\n", 0)) return std::nullopt;
  if (!internal::scan::has(b, "IHDR", 12)) return std::nullopt;
  return Size(static_cast<uint32_t>(be(b, 16, 4)), static_cast<uint32_t>(be(b, 20, 4)));
}

template <class B>
std::optional<Size> jpeg(const B& b) {
  if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return std::nullopt;
  uint64_t at = 2;
  while (at + 4 <= b.size()) {
    if (b[at] != 0xFF) return std::nullopt;
    const uint8_t marker = b[at + 1];
    // Extra 0xFF bytes may pad a marker: one step at a time, the last of them pairs with the
    // marker code.
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    // These markers stand alone with no length field; reading one would take the following bytes
    // for a segment length.
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    const uint64_t length = be(b, at + 2, 2);
    // C4, C8 and CC lie in the frame range but aren't frame headers, so they hold no size.
    const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) {
      if (at + 9 > b.size()) return std::nullopt;
      // After marker, length and a precision byte comes the height at 5, then the width at 7.
      return Size(static_cast<uint32_t>(be(b, at + 7, 2)), static_cast<uint32_t>(be(b, at + 5, 2)));
    }
    if (length < 2) return std::nullopt;
    // The length counts its own two bytes but not the marker: a length of 16 moves 18 bytes on.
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

std::optional<Size> webp(const internal::FilePages& b) {
  // libwebp's reader takes the bytes in one piece: a WebP is read whole, as before.
  if (!internal::scan::has(b, "RIFF", 0) || !internal::scan::has(b, "WEBP", 8)) return std::nullopt;
  // The tags are checked first so that a file of another kind, such as a TIFF on its way to
  // tiff(), isn't loaded whole here.
  const std::string all = b.all();
  return webp(std::span(reinterpret_cast<const uint8_t*>(all.data()), all.size()));
}

template <class B>
std::optional<Size> tiff(const B& b) {
  if (b.size() < 8) return std::nullopt;
  const bool little = b[0] == 'I' && b[1] == 'I';
  if (!little && !(b[0] == 'M' && b[1] == 'M')) return std::nullopt;
  const auto get = [&](uint64_t at, size_t n) { return little ? le(b, at, n) : be(b, at, n); };
  const uint64_t magic = get(2, 2);
  const bool big = magic == 43;
  if (magic != 42 && !big) return std::nullopt;
  if (big && b.size() < 16) return std::nullopt;
  // BigTIFF keeps an 8-byte directory offset at 8, which is why it needs 16 bytes; classic keeps 4
  // bytes at 4.
  const uint64_t ifd = big ? get(8, 8) : get(4, 4);
  const size_t count_size = big ? 8 : 2;
  const size_t entry_size = big ? 20 : 12;
  // Subtracting avoids a sum that could wrap, since a BigTIFF offset can be any 64-bit value.
  if (ifd > b.size() || b.size() - ifd < count_size) return std::nullopt;
  const uint64_t count = get(ifd, count_size);
  std::optional<uint64_t> width;
  std::optional<uint64_t> height;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t at = ifd + count_size + i * entry_size;
    // The file's end bounds the loop, however large a count the directory claims.
    if (at > b.size() || b.size() - at < entry_size) break;
    const uint64_t tag = get(at, 2);
    const uint64_t type = get(at + 2, 2);
    const uint64_t value_at = at + (big ? 12 : 8);
    uint64_t value = 0;
    // Short values sit at the start of their field, so the width read must match the type:
    // big-endian 00 40 00 00 is 64 as a SHORT, but 4194304 if read as four bytes.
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

// Tries each format in turn, an empty result meaning "not this one". Orientations 5 to 8 swap the
// sides, so 4000×3000 becomes 3000×4000; the zero check comes last and reports the swapped size.
template <class B>
Size size_of(const B& bytes, const std::filesystem::path& name) {
  std::optional<Size> size = png(bytes);
  if (!size) size = jpeg(bytes);
  if (!size) size = webp(bytes);
  if (!size) size = tiff(bytes);
  if (!size) throw vask_base::Error("this file isn't a picture Tavelon can read");
  // The size of the page as shown: a file stored on its side stands up when it is loaded.
  if (internal::orientation_in(bytes) >= 5) std::swap(size->first, size->second);
  if (size->first == 0 || size->second == 0) {
    throw vask_base::Error::format("{} is empty ({}×{} pixels)", vask_product::text::utf8_lossy(name.native()),
                                   size->first, size->second);
  }
  return *size;
}

}  // namespace

namespace internal {

FilePages::FilePages(const std::filesystem::path& path) : fd_(vask_base::open_regular(path)) {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    // Saved before close, which may change errno. The destructor doesn't run when a constructor
    // throws, so the descriptor is closed here.
    const int e = errno;
    ::close(fd_);
    throw vask_base::os_error(e);
  }
  size_ = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

FilePages::~FilePages() { ::close(fd_); }

// Loads the page around `at` on first use and keeps it in pages_, even though the method is const.
// Past the end it gives 0 instead of failing.
uint8_t FilePages::operator[](uint64_t at) const {
  if (at >= size_) return 0;
  const uint64_t first = at / kPage * kPage;
  auto it = pages_.find(first);
  if (it == pages_.end()) {
    // The last page is cut to the bytes that remain.
    std::vector<uint8_t> page(static_cast<size_t>(std::min(kPage, size_ - first)));
    // Shortened meanwhile: the rest reads as zeros.
    if (vask_base::read_at(fd_, page.data(), page.size(), first) < 0) throw vask_base::os_error(errno);
    it = pages_.emplace(first, std::move(page)).first;
  }
  return it->second[at - first];
}

std::string FilePages::all() const {
  std::string out(size_, '\0');
  // Indexing each page's first byte loads it, so the lookup that follows always finds it.
  for (uint64_t at = 0; at < size_; at += kPage) {
    (void)(*this)[at];
    const auto& page = pages_.at(at);
    std::copy(page.begin(), page.end(), out.begin() + static_cast<ptrdiff_t>(at));
  }
  return out;
}

Size pixel_size_in(const FilePages& file, const std::filesystem::path& name) { return size_of(file, name); }

}  // namespace internal

Size pixel_size(std::span<const uint8_t> bytes, const std::filesystem::path& name) { return size_of(bytes, name); }

Size pixel_size(const std::filesystem::path& path) {
  const internal::FilePages file(path);
  return size_of(file, path);
}

}  // namespace corvel_core::input
