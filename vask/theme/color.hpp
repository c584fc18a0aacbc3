// vask/theme/color.hpp: the colour of the look, and its text form.
//
// A Color is RGBA with 8 bits per channel, the colour channels premultiplied by alpha, as the
// toolkit draws it. Files and tables write colours straight, "#rrggbb" or "#rrggbbaa"; the one
// premultiply rule below turns such a colour into the stored form.
//
// Every float that becomes a channel goes through to_channel: a plain cast of NaN or of an
// out-of-range value is undefined behaviour in C++.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vask_theme {

struct Color {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

// c × a / 255 rounded to nearest, exactly: (t + (t >> 8)) >> 8 with t = c × a + 128.
constexpr uint8_t premultiply(uint8_t c, uint8_t a) {
  if (a == 0) return 0;
  if (a == 255) return c;
  const uint32_t t = uint32_t{c} * a + 128;
  return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

// The stored form of a straight colour.
constexpr Color premultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return Color{premultiply(r, a), premultiply(g, a), premultiply(b, a), a};
}

constexpr Color kBlack{0, 0, 0, 255};
constexpr Color kWhite{255, 255, 255, 255};

// Rounds half away from zero and clamps to 0..255; NaN gives 0.
uint8_t to_channel(double v);

// The straight channels of a stored colour, alpha kept (alpha 0 or 255: as stored).
Color straight(Color c);
// The straight colour with alpha 255; a fully transparent colour keeps its channels.
Color opaque(Color c);
// `over` laid straight over an opaque backdrop: round((1 − a) × B + a × C) per channel.
Color composite(Color over, Color backdrop);

namespace hex {

struct Digits {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool has_alpha = false;
};

// Exactly 6 or 8 hexadecimal digits of either case, nothing else.
std::optional<Digits> parse_digits(std::string_view text);
// "#" and parse_digits; the stored (premultiplied) colour. No trimming.
std::optional<Color> parse(std::string_view text);
// The straight text form: "#rrggbb", or "#rrggbbaa" below full alpha.
std::string text(Color c);

}  // namespace hex
}  // namespace vask_theme
