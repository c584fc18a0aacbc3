// vask/ui/tooltip.hpp: backing tooltips, the kit's hover texts.
//
//   backing_on_hover_text            shows the text while the widget is enabled (and gives it
//                                    to the widget's accessibility node)
//   backing_on_disabled_hover_text   shows the text only while the widget is disabled
//   show_backing_tooltip, tip_body   the tooltip frame of the surface frames and a label
//                                    wrapped at the style's tooltip width
//   describe_for_accessibility       sets the node's description unless it has one, and its
//                                    label too unless it is a label, is labelled by another
//                                    node or already has a label
//
// When and where a tooltip shows is the toolkit's rule (rested, hovered pointer, one at a
// time). Each returns the response unchanged, so calls chain after the widget.
#pragma once

#include <string_view>

#include "vask/toolkit/ui.hpp"

namespace vask_ui::container {

struct PreparedTooltip {
  vask_toolkit::Context* ctx = nullptr;
  vask_toolkit::Id widget;
  bool open = false;
};

vask_toolkit::Response backing_on_hover_text(vask_toolkit::Response response, std::string_view text);
vask_toolkit::Response backing_on_disabled_hover_text(vask_toolkit::Response response, std::string_view text);

void show_backing_tooltip(const PreparedTooltip& tooltip, std::string_view text);
void tip_body(vask_toolkit::Ui& ui, std::string_view text);
void describe_for_accessibility(vask_toolkit::Context& ctx, vask_toolkit::Id widget, std::string_view text);

}  // namespace vask_ui::container
