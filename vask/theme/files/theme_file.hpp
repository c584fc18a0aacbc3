// vask/theme/files/theme_file.hpp: one checked theme file of format "vask-theme/1".
//
// read_theme_file checks a JSON document strictly and reports the first fault as a ThemeError
// with a fixed message ("theme t: `base` must be \"dark\" or \"light\""). It keeps the tables
// as written; the resolution lays them over the base tokens. Files of at most 262,144 bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vask/theme/files/layer.hpp"
#include "vask/theme/files/options.hpp"

namespace vask_theme::files {

constexpr size_t kMaxThemeFileBytes = 262144;

struct ThemeFile {
  std::string id;
  std::string name;
  bool light = false;
  uint64_t order = 0;           // the catalogue's sort key
  uint64_t requires_level = 1;  // the file's `requires`, raised to 3 by an accent option
  bool accent_opt_out = false;
  ThemeLayer layer;
  TabColors tabs;
  std::vector<OptionDef> options;
  std::vector<Overlay> overlays;
  friend bool operator==(const ThemeFile&, const ThemeFile&) = default;
};

// Upstream: the built-in catalogue's reading, which first drops the names only upstream
// themes set (from the top level, every overlay and every accent swatch).
enum class Names : uint8_t { Strict, DropUpstream };

// `taken_orders`: the orders of the catalogue's earlier entries; repeating one is refused
// right after `order` is read, before any later check of the file.
ThemeFile read_theme_file(std::string_view id, std::string_view text, Names names = Names::Strict,
                          std::span<const uint64_t> taken_orders = {});

}  // namespace vask_theme::files
