// vask/toolkit/tooltip.hpp: tooltips with a caller's frame and contents, and additions to a
// widget's accessibility node.
//
//   show_tooltip     draws `contents` in `frame` where the toolkit puts its tooltips (below
//                    and right of the pointer), as this pass's one tooltip, with a Tooltip node
//                    labelled `text`; the caller has asked tooltip_may_show first
//   a11y_node_mut    the node a widget published this pass, to add to it; null when accessibility
//                    is off or the widget published none
#pragma once

#include <functional>
#include <string_view>

#include "vask/toolkit/containers.hpp"

namespace vask_toolkit {

Rect show_tooltip(Context& ctx, Id widget, std::string_view text, const Frame& frame,
                  FunctionRef<void(Ui&)> contents);

Node* a11y_node_mut(Context& ctx, Id id);

}  // namespace vask_toolkit
