// Fuzz target: the raster decoders and density scans over arbitrary bytes. A decode may
// fail with vask_base::Error; anything else (a crash, another exception) is a finding, and
// so is a PNG whose direct read of the image data gives other pixels, or another error,
// than libpng's (short of reading a stream libpng refuses), or one opened for its rows whose
// rows, unfiltered in uneven steps, fail or differ from decode_png's (read from memory) or,
// read from a file as they are asked for, all decode and differ from libpng's.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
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

// The file the rows are read from: one a process, removed at its end.
struct ScratchFile {
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("corvel-image-decode-fuzz-" + std::to_string(::getpid()) + ".png");
  ~ScratchFile() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
};

// Opened for its rows (from memory, or with the image data read from a file) and unfiltered
// in steps the input's bytes pick: nothing when the open refuses the file or libpng fails on
// it, or, read from the file, when a row finds a fault.
std::optional<corvel_core::input::Artwork> png_in_rows(Bytes bytes, bool from_file) {
  static const ScratchFile scratch;
  if (from_file) {
    std::ofstream out(scratch.path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) return std::nullopt;
  }
  std::optional<OpenedPng> opened;
  try {
    Budget budget(64 << 20);
    opened = open_png_rows(bytes, budget, from_file ? &scratch.path : nullptr);
  } catch (const vask_base::Error&) {
    return std::nullopt;
  }
  if (!opened) return std::nullopt;
  uint32_t at = 0;
  for (size_t i = 0; at < opened->art.height; ++i) {
    const uint32_t step = 1 + bytes[(i * 7919) % bytes.size()] % 5;
    const uint32_t to = std::min(opened->art.height, at + step);
    if (!unfilter_png_rows(opened->rows, at, to)) {
      if (!from_file) __builtin_trap();  // the open checked everything
      return std::nullopt;
    }
    at = to;
  }
  opened->art.pixels.resize(size_t{opened->art.width} * opened->art.height * 4);
  return std::move(opened->art);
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
    if (const std::optional<corvel_core::input::Artwork> rows = png_in_rows(bytes, false)) {
      const Outcome lazy{rows, {}};
      if (!(lazy == direct)) __builtin_trap();
    }
    // Read from the file through zlib, as libpng reads it: rows that all decode are libpng's.
    if (const std::optional<corvel_core::input::Artwork> rows = png_in_rows(bytes, true)) {
      const Outcome lazy{rows, {}};
      if (!(lazy == libpng)) __builtin_trap();
    }
  }
  return 0;
}
