// vask/ui/prefs/text.hpp: the preferences window's plain texts.
//
//   text_label     one text as a widget of its own (a label unless told), in a font and ink,
//                  wrapped to the width or kept on one line and cut with "…"
//   paint_tracked  one line with extra letter spacing, cut with "…", centred on a row
#pragma once

#include <string_view>

#include "vask/toolkit/ui.hpp"

namespace vask_ui::prefs {

vask_toolkit::Response text_label(vask_toolkit::Ui& ui, std::string_view text, const vask_toolkit::FontId& font,
                                  vask_toolkit::Color color, bool wrap,
                                  vask_toolkit::Role role = vask_toolkit::Role::Label);
void paint_tracked(vask_toolkit::Ui& ui, const vask_toolkit::Rect& row, std::string_view text,
                   const vask_toolkit::FontId& font, vask_toolkit::Color color, float spacing);

}  // namespace vask_ui::prefs
