// gui/views/inspect_fixture.hpp: PRN files for the Inspect tab's tests and bench (test code only).
//
//   write_prn   a PRN of the given size whose levels change every 8 pixels across and every 50
//               lines down, shifted per channel, so every channel and every drop size shows
//   node_of     a node of a frame's accessibility tree by its label
//   Pointer     where a control stands on a harness, and a click there
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/prn/header.hpp"
#include "core/prn/sink.hpp"
#include "core/prn/writer.hpp"
#include "vask/toolkit/testing/harness.hpp"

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

// A node of the frame's tree by its label.
inline std::optional<vask_toolkit::Node> node_of(const vask_toolkit::TreeUpdate& tree, std::string_view label) {
  for (const auto& [id, node] : tree.nodes)
    if (node.label == label) return node;
  return std::nullopt;
}

// A person's pointer on a harness: where a control stands, and a click there over three frames.
struct Pointer {
  vask_toolkit::testing::Harness& h;
  vask_toolkit::Vec2 centre_of(std::string_view label) {
    const auto n = node_of(h.run().tree(), label);
    EXPECT_TRUE(n) << label;
    return n && n->bounds ? n->bounds->center() : vask_toolkit::Vec2{};
  }
  void click(vask_toolkit::Vec2 at) {
    h.move_to(at);
    h.run();
    h.press(at);
    h.run();
    h.release(at);
    h.run();
  }
};

}  // namespace corvel_gui::views::testing
