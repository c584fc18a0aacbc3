// bench/app_sheet.hpp: set-up shared by the benchmarks that drive the App on a sheet.
//
//   quiet  a start with no environment: no printer, media or output folder of the machine's
//   fill   `n` placements over 50 artworks of growing size, ten to a row
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "gui/app/app.hpp"

namespace bench_app {

inline corvel_gui::app::StartInput quiet() {
  corvel_gui::app::StartInput in;
  in.env = [](std::string_view) { return std::optional<std::string>(); };
  return in;
}

inline void fill(corvel_core::layout::Layout& l, size_t n) {
  l.items.clear();
  l.placements.clear();
  for (size_t i = 0; i < 50; ++i) {
    corvel_core::layout::JobItem it;
    it.id = "art " + std::to_string(i);
    it.source = "/art/piece-" + std::to_string(i) + ".png";
    it.width_mm = 40 + i;
    it.height_mm = 30 + i;
    l.items.push_back(it);
  }
  for (size_t i = 0; i < n; ++i) l.placements.push_back({i % 50, 10.0 + (i % 10) * 55, 10.0 + (i / 10) * 45, {}});
}

}  // namespace bench_app
