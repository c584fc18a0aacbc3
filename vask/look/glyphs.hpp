// vask/look/glyphs.hpp: small symbols the framework paints itself.
//
// Each routine draws at a centre (or in a box) with a unit length s, so one drawing serves
// every size; the icon set passes s = a sixteenth of the icon's smaller side.
//   paint_glyph_scaled      window caption symbols: minimise, maximise (or restore), close
//   transport_glyph_scaled  media arrows: "first", "back", "play", "pause", "forward", "last"
//   pin_icon_scaled         a pin, upright when pinned, turned 45° with an empty head when not
//   badge_scaled            the small "lock" and "pin" badges
#pragma once

#include <cstdint>
#include <string_view>

#include "vask/toolkit/painter.hpp"

namespace vask_look::glyphs {

using vask_toolkit::Color;
using vask_toolkit::Painter;
using vask_toolkit::Rect;
using vask_toolkit::Stroke;
using vask_toolkit::Vec2;

// Any other number draws as Close.
enum class CaptionGlyph : uint8_t { Minimize = 0, Maximize = 1, Close = 2 };

void paint_glyph_scaled(Painter& p, CaptionGlyph glyph, bool restore, Stroke stroke, Vec2 c, float s);
// An unknown name draws "last".
void transport_glyph_scaled(Painter& p, std::string_view name, Color color, Vec2 c, float s);
void pin_icon_scaled(Painter& p, const Rect& rect, bool pinned, Color color, float s);
// An unknown name draws nothing.
void badge_scaled(Painter& p, const Rect& box, std::string_view name, Color color, float s);

// A corner radius as the toolkit keeps it: a whole number from 0 to 255 (NaN gives 0).
float whole_radius(float r);

}  // namespace vask_look::glyphs
