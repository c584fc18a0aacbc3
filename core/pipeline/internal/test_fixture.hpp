// core/pipeline/internal/test_fixture.hpp: engines, artwork and layouts for the RIP and proof
// tests (test code only).
//
//   source_dir     the repo root (the data home of the shipped printer and media)
//   shipped_printer / shipped_media   the shipped Rezura DTF 60 and DTF standard film
//   engine_of      an engine whose cutter couldn't be read ("no cutter in the tests")
//   write_logo     the synthetic logo artwork as a PNG of a given size
//   write_png      a PNG of one colour
//   one_item_layout   a layout of one item placed at (x, y)
//   sha256_of      the SHA-256 of a file as lower-case hex
#pragma once

#include <openssl/evp.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/input/testing/fixtures.hpp"
#include "core/pipeline/engine.hpp"
#include "core/prn/header.hpp"
#include "core/testkit/testkit.hpp"

namespace corvel_core::pipeline::testing {

inline std::filesystem::path source_dir() { return VASK_SOURCE_DIR; }

inline config::PrinterConfig shipped_printer() {
  return config::PrinterConfig::load(source_dir() / "printers/rezura-dtf-60.toml");
}
inline config::MediaPreset shipped_media() { return config::MediaPreset::load(source_dir() / "media/dtf-standard.toml"); }

inline Engine engine_of(config::PrinterConfig printer, config::MediaPreset media) {
  return Engine::with_cutter(std::move(printer), std::move(media), std::string("no cutter in the tests"));
}

inline void write_logo(const std::filesystem::path& path, uint32_t w, uint32_t h, uint32_t seed = 0) {
  testkit::save_png_with_dpi(testkit::logo(w, h, seed), path, 300);
}

inline void write_png(const std::filesystem::path& path, uint32_t w, uint32_t h, std::array<uint8_t, 4> rgba) {
  input::testing::write_file(path, input::testing::png_filled(w, h, rgba));
}

inline layout::Layout one_item_layout(const std::filesystem::path& source, double w_mm, double h_mm, double x,
                                      double y, double sheet_w, double sheet_l) {
  layout::Layout l;
  l.name = "test sheet";
  l.sheet_width_mm = sheet_w;
  l.sheet_length_mm = sheet_l;
  layout::JobItem item;
  item.id = "art";
  item.source = source;
  item.width_mm = w_mm;
  item.height_mm = h_mm;
  l.items.push_back(item);
  l.placements.push_back({0, x, y, {}});
  return l;
}

inline std::string sha256_of(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::array<uint8_t, 32> md{};
  unsigned len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md.data(), &len, EVP_sha256(), nullptr);
  return prn::hex(md);
}

}  // namespace corvel_core::pipeline::testing
