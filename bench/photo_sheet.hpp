// bench/photo_sheet.hpp: the photographic sheet the RIP benches share (bench code only).
//
//   work_dir      a folder of this run, removed at exit
//   artwork       the photograph as a PNG of 3543 × 5906 px, to be placed 580 mm wide
//   data_home     the repo root, the data home of the shipped printer and media
//   photo_layout  the artwork placed once per metre down a 600 mm sheet of `copies` metres
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench/photo.hpp"
#include "core/layout/layout.hpp"
#include "core/paths/paths.hpp"
#include "core/testkit/testkit.hpp"

namespace bench_sheet {

namespace fs = std::filesystem;

inline constexpr uint32_t kArtW = 3543, kArtH = 5906;  // 580 mm wide at 155 dpi
inline constexpr double kArtWidthMm = 580, kArtHeightMm = kArtWidthMm * kArtH / kArtW;

struct WorkDir {
  fs::path path = fs::temp_directory_path() / ("rip-bench-" + std::to_string(::getpid()));
  WorkDir() { fs::create_directories(path); }
  ~WorkDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};
inline fs::path work_dir() {
  static const WorkDir dir;
  return dir.path;
}

// The photograph the sheets carry, written once.
inline const fs::path& artwork() {
  static const fs::path path = [] {
    const corvel_core::testkit::RgbaImage img = bench_photo::photo(kArtW, kArtH);
    const fs::path out = work_dir() / "photo.png";
    corvel_core::testkit::save_png_with_dpi(img, out, kArtW / (kArtWidthMm / 25.4));
    return out;
  }();
  return path;
}

// build-bench/bench/<bench> finds the repo root, the data home of the shipped files.
inline fs::path data_home() {
  const auto home = corvel_core::paths::home();
  if (!home) throw std::runtime_error("no data home with printers/ and media/ found");
  return *home;
}

inline corvel_core::layout::Layout photo_layout(int copies) {
  corvel_core::layout::Layout l;
  l.name = "bench";
  l.sheet_width_mm = 600;
  l.sheet_length_mm = 1000.0 * copies;
  corvel_core::layout::JobItem item;
  item.id = "photo";
  item.source = artwork();
  item.width_mm = kArtWidthMm;
  item.height_mm = kArtHeightMm;
  l.items.push_back(item);
  for (int i = 0; i < copies; ++i) l.placements.push_back({0, 2, 5 + 1000.0 * i, {}});
  return l;
}

}  // namespace bench_sheet
