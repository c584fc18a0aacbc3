/*
 * Attaches a text to a widget that has already been laid out. The two hover functions turn its
 * response into a PreparedTooltip, whose open flag decides whether show_backing_tooltip does
 * anything. The enabled variant also offers the text to the accessibility node on each call,
 * whether or not the tooltip is open.
 */
#include "vask/ui/tooltip.hpp"

#include "vask/toolkit/tooltip.hpp"
#include "vask/toolkit/widgets.hpp"
#include "vask/ui/container.hpp"

namespace vask_ui::container {

using vask_toolkit::Response;

namespace {

PreparedTooltip prepare(const Response& r, bool show_when_enabled) {
  vask_toolkit::Context& ctx = r.ctx();
  const bool state_matches = r.enabled == show_when_enabled;
  const bool open = state_matches && r.hovered && ctx.tooltip_may_show(r.id);
  return {&ctx, r.id, open};
}

}  // namespace

Response backing_on_hover_text(Response response, std::string_view text) {
  describe_for_accessibility(response.ctx(), response.id, text);
  show_backing_tooltip(prepare(response, true), text);
  return response;
}

Response backing_on_disabled_hover_text(Response response, std::string_view text) {
  show_backing_tooltip(prepare(response, false), text);
  return response;
}

void show_backing_tooltip(const PreparedTooltip& tooltip, std::string_view text) {
  if (!tooltip.open || !tooltip.ctx) return;
  vask_toolkit::Context& ctx = *tooltip.ctx;
  vask_toolkit::show_tooltip(ctx, tooltip.widget, text, Container::tooltip_frame(ctx),
                             [&](vask_toolkit::Ui& ui) { tip_body(ui, text); });
}

void tip_body(vask_toolkit::Ui& ui, std::string_view text) {
  const vask_toolkit::Rect max = ui.max_rect();
  // Negative room counts as 0. With 120 points free the text wraps at 120, even where the style
  // would allow 200.
  const float width = std::min(ui.style().spacing.tooltip_width, std::max(max.width(), 0.0f));
  auto body = ui.child(vask_toolkit::Rect::from_min_size(ui.cursor(), {width, max.height()}),
                       vask_toolkit::Direction::TopDown);
  vask_toolkit::label(body, text);
  // Takes in only what the wrapped label used, not the full height offered to the child.
  ui.expand_to_include(body.min_rect());
}

void describe_for_accessibility(vask_toolkit::Context& ctx, vask_toolkit::Id widget, std::string_view text) {
  vask_toolkit::Node* node = vask_toolkit::a11y_node_mut(ctx, widget);
  if (!node) return;
  // Assigned, not built: the node's texts keep the room a former frame gave them.
  if (node->description.empty()) node->description.assign(text);
  // Looks at the role and label the widget itself reported, so this has to run after its
  // widget_info.
  const bool labelled = node->role == vask_toolkit::Role::Label || node->labelled_by.has_value() ||
                        !node->label.empty();
  if (!labelled) node->label.assign(text);
}

}  // namespace vask_ui::container
