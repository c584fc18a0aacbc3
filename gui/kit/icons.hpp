// gui/kit/icons.hpp: the product's icon set and the drawings it paints itself.
//
//   ICONS        the framework's icon ids and aliases unchanged, plus three painted icons:
//                "tavelon" (mark), "hot_folder" and "add_image"
//   mark, hot_folder, add_image   painted icons: (painter, rectangle, ink); each fills the
//                largest square centred in the rectangle; the mark keeps its own colours
//   arrow_arc    an arc of 13 points with an arrowhead at its end (angles in radians,
//                clockwise on screen)
//   line_around  a polyline with everything within a clearance circle left out, each
//                segment drawn on its own so lines never run across a corner
//   icon_name    the id of the glyph icon whose character begins a text; "placeholder" else
#pragma once

#include <span>
#include <string_view>

#include "vask/look/icons.hpp"

namespace corvel_gui::kit {

using vask_toolkit::Color;
using vask_toolkit::Painter;
using vask_toolkit::Rect;
using vask_toolkit::Vec2;

extern const vask_look::icons::IconSet ICONS;

void mark(Painter& p, const Rect& rect, Color ink);
void hot_folder(Painter& p, const Rect& rect, Color ink);
void add_image(Painter& p, const Rect& rect, Color ink);

void arrow_arc(Painter& p, Vec2 centre, float radius, float stroke, Color ink, float start, float end);
void line_around(Painter& p, std::span<const Vec2> points, bool closed, float stroke, Color ink, Vec2 clear_centre,
                 float clear_radius);

std::string_view icon_name(std::string_view text);

}  // namespace corvel_gui::kit
