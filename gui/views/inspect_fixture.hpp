// gui/views/inspect_fixture.hpp: PRN files for the Inspect tab's tests and bench (test code only).
//
//   write_prn   a PRN of the given size whose levels change every 8 pixels across and every 50
//               lines down, shifted per channel, so every channel and every drop size shows
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/prn/header.hpp"
#include "core/prn/sink.hpp"
#include "core/prn/writer.hpp"

namespace corvel_gui::views::testing {

inline corvel_core::prn::PrnHeader prn_header(uint32_t width, uint32_t lines, uint32_t channels, uint32_t xdpi = 600,
                                              uint32_t ydpi = 600) {
  corvel_core::prn::PrnHeader h;
  h.magic = {'A', 'B', 'C', 'D'};
  h.xdpi = xdpi;
  h.ydpi = ydpi;
  h.bytes_per_row = corvel_core::prn::row_bytes_for(width);
  h.lines = lines;
  h.width = width;
  h.width_m = static_cast<float>(static_cast<double>(width) / xdpi * 0.0254);
  h.channels = channels;
  h.passes = 1;
  return h;
}

inline void write_prn(const std::filesystem::path& path, uint32_t width, uint32_t lines, uint32_t channels,
                      uint32_t xdpi = 600, uint32_t ydpi = 600) {
  corvel_core::prn::PrnWriter w(std::make_unique<corvel_core::prn::FileSink>(path),
                                prn_header(width, lines, channels, xdpi, ydpi));
  std::vector<std::vector<uint8_t>> rows(channels, std::vector<uint8_t>(width));
  for (uint32_t y = 0; y < lines; ++y) {
    for (uint32_t c = 0; c < channels; ++c)
      for (uint32_t x = 0; x < width; ++x) rows[c][x] = static_cast<uint8_t>((x / 8 + y / 50 + c) % 4);
    w.write_line(rows);
  }
  w.finish();
}

}  // namespace corvel_gui::views::testing
