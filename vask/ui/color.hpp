// vask/ui/color.hpp: the colour well, its picker and the hex field.
//
//   well          a rounded swatch of the colour with its hex code as hover text; a click
//                 opens a popover with the picker (toggled by the swatch, closed by a click
//                 outside or Escape); optionally an inline hex field beside it
//   colour_picker a saturation/brightness square, a hue bar, red/green/blue whole-number
//                 fields and a hex field, all writing the same three bytes
//   hex_field     a one-line "#RRGGBB" editor; an unreadable text changes nothing and gives
//                 way to the colour's own code once the field loses focus
//   parse_hex     six hex digits after any number of leading "#", white space trimmed
//   hex_text      "#" and two upper-case digits per byte
//   arrows        this frame's arrow presses as a direction (Right and Down positive)
//
// The picker works in HSV on linear light, the value re-encoded by the sRGB curve so that
// equal steps look about equally bright. It keeps its (h, s, v) under its id salted with
// "hsv" so that greys keep their hue and dragging does not drift by rounding; the triple is
// used only while it still maps onto the colour's bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vask/toolkit/ui.hpp"

namespace vask_ui::color {

using Rgb = std::array<uint8_t, 3>;

struct Hsv {
  float h = 0, s = 0, v = 0;
  friend bool operator==(const Hsv&, const Hsv&) = default;
};

float srgb_decode(float c);
float srgb_encode(float c);
Hsv hsv_of(Rgb rgb);
Rgb rgb_of(Hsv hsv);  // the hue wrapped into 0..1

std::optional<Rgb> parse_hex(std::string_view text);
std::string hex_text(Rgb rgb);

vask_toolkit::Vec2 arrows(const vask_toolkit::Context& ctx);

// The popup id of a well: wells shown together need distinct names.
vask_toolkit::Id well_popup_id(std::string_view name);
// The id of a hex field's editor (and of its kept text) inside `ui`.
vask_toolkit::Id hex_field_id(const vask_toolkit::Ui& ui, std::string_view name);

vask_toolkit::Response well(vask_toolkit::Ui& ui, Rgb& rgb, std::string_view name, bool show_hex);
bool colour_picker(vask_toolkit::Ui& ui, vask_toolkit::Id id, Rgb& rgb);
bool hex_field(vask_toolkit::Ui& ui, Rgb& rgb, std::string_view name, std::string_view label, float width);

}  // namespace vask_ui::color
