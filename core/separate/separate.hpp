// core/separate/separate.hpp: extended inks taken out of process CMYK by hue sector.
//
//   Substitute   one extended ink: its channel, the process inks one unit of it stands for
//                (with how much of each), its hue band and strength
//   Separator    the substitutes of one printer and media preset, in the preset's order (the
//                order of the extra planes of a prepared artwork)
//     make       built from the preset's `[separation]` table and the printer's channels;
//                empty for method "cmyk". Throws config::SeparationError with the first
//                failing rule's message; past the rules' checks, more than kMaxInks inks
//                are refused.
//     split      one pixel: reduces C, M, Y, K in place and writes each substitute's amount
//   kMaxInks     16, the room a prepared pixel has for extended-ink amounts
//
// split reads only the separator, so one object serves every worker thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/config/media.hpp"
#include "core/config/printer.hpp"

namespace corvel_core::separate {

inline constexpr size_t kMaxInks = 16;

struct Replaced {
  uint8_t ink = 0;          // process ink: 0 cyan, 1 magenta, 2 yellow, 3 black
  float equivalent = 1.0f;  // in (0, 4]
  bool operator==(const Replaced&) const = default;
};

struct Substitute {
  std::string name;                // the rule's `channel`, as written
  std::vector<Replaced> replaces;  // one or two
  size_t channel = 0;              // index into the printer's channels
  std::optional<float> hue;        // degrees in [0, 360); none: every pixel
  float half_width = 30.0f;        // degrees in [1, 180]
  float strength = 1.0f;           // in [0, 1]
  bool operator==(const Substitute&) const = default;
};

class Separator {
 public:
  Separator() = default;
  static Separator make(const config::PrinterConfig& printer, const config::MediaPreset& media);

  // `cmyk` in 0..1, reduced in place by every substitute; out[i] = amount of substitute i
  // for i below min(out.size(), size()); later values of `out` are left as they were.
  void split(std::array<float, 4>& cmyk, std::span<float> out) const noexcept;

  size_t size() const { return subs_.size(); }
  bool empty() const { return subs_.empty(); }
  const std::vector<Substitute>& substitutes() const { return subs_; }
  // The substitutes' names in order (the extra channels of the ink shaper).
  std::vector<std::string> names() const;

 private:
  std::vector<Substitute> subs_;
};

}  // namespace corvel_core::separate
