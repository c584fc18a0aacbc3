/*
 * Converts colours between the straight form that text uses and the premultiplied form that is
 * stored. Parsing reads digits and then premultiplies; writing goes back through straight, which
 * composite and opaque use too, so they work on channels that alpha has not yet weighted. Both
 * directions round, so a colour of low alpha may come back as different digits.
 */
#include "vask/theme/color.hpp"

#include <cmath>

namespace vask_theme {

uint8_t to_channel(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(std::round(v));
}

Color straight(Color c) {
  // Alpha 0 would divide by zero, and 255 needs no change. Between them, 0x80 at alpha 128 is
  // stored as 64 and comes back as 64 × 255 / 128 = 127.5, rounded to 128.
  if (c.a == 0 || c.a == 255) return c;
  auto un = [&](uint8_t x) { return to_channel(x * 255.0 / c.a); };
  return Color{un(c.r), un(c.g), un(c.b), c.a};
}

Color opaque(Color c) {
  Color s = straight(c);
  s.a = 255;
  return s;
}

Color composite(Color over, Color backdrop) {
  const Color s = straight(over);
  const double a = over.a / 255.0;
  auto mix = [&](uint8_t c, uint8_t b) { return to_channel((1 - a) * b + a * c); };
  return Color{mix(s.r, backdrop.r), mix(s.g, backdrop.g), mix(s.b, backdrop.b), 255};
}

namespace hex {

namespace {
int digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<Digits> parse_digits(std::string_view text) {
  // The length check keeps text[k + 1] in range below; with 6 digits v[3] keeps its 255.
  if (text.size() != 6 && text.size() != 8) return std::nullopt;
  uint8_t v[4] = {0, 0, 0, 255};
  for (size_t k = 0; k < text.size(); k += 2) {
    const int hi = digit(text[k]), lo = digit(text[k + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    v[k / 2] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return Digits{v[0], v[1], v[2], v[3], text.size() == 8};
}

std::optional<Color> parse(std::string_view text) {
  if (text.empty() || text[0] != '#') return std::nullopt;
  const auto d = parse_digits(text.substr(1));
  if (!d) return std::nullopt;
  return premultiplied(d->r, d->g, d->b, d->a);
}

std::string text(Color c) {
  static constexpr char kHex[] = "0123456789abcdef";
  const Color s = straight(c);
  std::string out = "#";
  for (uint8_t x : {s.r, s.g, s.b}) {
    out += kHex[x >> 4];
    out += kHex[x & 15];
  }
  if (s.a != 255) {
    out += kHex[s.a >> 4];
    out += kHex[s.a & 15];
  }
  return out;
}

}  // namespace hex
}  // namespace vask_theme
