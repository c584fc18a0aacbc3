// Fuzz target: the raster decoders and density scans over arbitrary bytes. A decode may
// fail with vask_base::Error; anything else (a crash, another exception) is a finding, and
// so is a PNG whose direct read of the image data gives other pixels, or another error,
// than libpng's (short of reading a stream libpng refuses). Read from a file as its rows are
// asked for, in uneven steps, a PNG's rows given before any fault must be libpng's, and a read
// to the end without one means libpng reads the same page.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "core/input/internal/decode.hpp"
#include "vask/base/error.hpp"

namespace {

using namespace corvel_core::input::internal;

struct Outcome {
  std::optional<corvel_core::input::Artwork> art;
  std::string error;
  bool operator==(const Outcome& o) const {
    if (art.has_value() != o.art.has_value() || error != o.error) return false;
    return !art || (art->width == o.art->width && art->height == o.art->height && art->pixels == o.art->pixels &&
                     art->icc_profile == o.art->icc_profile);
  }
};

Outcome png_through(Bytes bytes, PngRoute route) {
  Outcome o;
  try {
    Budget budget(64 << 20);
    o.art = decode_png(bytes, budget, route);
  } catch (const vask_base::Error& e) {
    o.error = e.what();
  }
  return o;
}

// The rows read from the file in steps the input's bytes pick: how many came before a fault
// (all, if none), and the page; nothing when the open refuses the file.
struct FileRows {
  uint32_t good = 0;
  corvel_core::input::Artwork art;
};
std::optional<FileRows> png_rows_from_file(Bytes bytes) {
  const int fd = memfd_create("png", MFD_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<FileRows> out;
  if (write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) {
    const std::filesystem::path path = "/proc/self/fd/" + std::to_string(fd);
    std::optional<OpenedPng> opened;
    try {
      Budget budget(64 << 20);
      opened = open_png_rows(bytes, budget, path);
    } catch (const vask_base::Error&) {
    }
    if (opened) {
      out.emplace();
      uint32_t at = 0;
      for (size_t i = 0; at < opened->art.height; ++i) {
        const uint32_t to = std::min(opened->art.height, at + 1 + bytes[(i * 7919) % bytes.size()] % 5);
        if (!unfilter_png_rows(opened->rows, at, to)) break;
        at = to;
      }
      out->good = at;  // rows of a failed step may be part written
      out->art = std::move(opened->art);
    }
  }
  close(fd);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Bytes bytes(data, size);
  png_phys_dpi(bytes);
  jfif_dpi(bytes);
  try {
    // A small budget keeps hostile sizes cheap while still reaching every allocation check.
    Budget budget(64 << 20);
    const corvel_core::input::Artwork art = decode_image(bytes, budget);
    if (art.pixels.size() != size_t{art.width} * art.height * art.channels()) __builtin_trap();
  } catch (const vask_base::Error&) {
  }
  if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) {
    const Outcome direct = png_through(bytes, PngRoute::direct), libpng = png_through(bytes, PngRoute::libpng);
    // libdeflate takes the two unused length codes of a fixed-Huffman block that zlib refuses,
    // so a crafted stream (with its checksums right) can read directly where libpng fails.
    if (!(direct == libpng) && !(direct.art && !libpng.art)) __builtin_trap();
    if (const std::optional<FileRows> file = png_rows_from_file(bytes)) {
      const corvel_core::input::Artwork& a = file->art;
      if (file->good == a.height && !libpng.art) __builtin_trap();
      if (libpng.art) {
        if (a.width != libpng.art->width || a.height != libpng.art->height) __builtin_trap();
        const size_t n = size_t{a.width} * 4 * file->good;
        if (!std::equal(a.pixels.begin(), a.pixels.begin() + static_cast<ptrdiff_t>(n), libpng.art->pixels.begin()))
          __builtin_trap();
      }
    }
  }
  return 0;
}
