/*
 * Draws drop-downs by wrapping the toolkit's combo box in the kit's look and behaviour. The two
 * public list forms differ in how they place the button and report a choice; both pass a callback
 * that draws the rows to one shared core, and the callback writes the choice into a variable of
 * its caller. The core shows the combo first and then settles Escape, the focus ring, publishing
 * and accessibility from the response. What the list may use up while it is shown, the pending
 * Escape presses, has to be counted beforehand.
 */
#include "vask/ui/dropdown.hpp"

#include <algorithm>
#include <cmath>

#include "vask/look/icons.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/a11y.hpp"
#include "vask/toolkit/drag_value.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/tooltip.hpp"
#include "vask/toolkit/widgets.hpp"
#include "vask/ui/container.hpp"
#include "vask/ui/layout.hpp"
#include "vask/ui/registry.hpp"
#include "vask/ui/tooltip.hpp"
#include "vask/ui/white_space.hpp"

namespace vask_ui::fields {

using vask_ui::trim;

using vask_theme::Tokens;
using vask_theme::to_toolkit;
using vask_toolkit::Context;
using vask_toolkit::Id;
using vask_toolkit::Key;
using vask_toolkit::Rect;
using vask_toolkit::Response;
using vask_toolkit::Ui;

namespace {

// Infinity and NaN both become 0, as does a negative width, so an unbounded row gives a zero width
// rather than an endless one.
float clamp_width(float w) { return std::isfinite(w) ? std::max(w, 0.0f) : 0.0f; }

// Counts presses without modifiers; releases and combinations such as Shift+Escape are left out.
// Comparing two counts tells whether something consumed a press in between.
size_t escapes_pending(const Context& ctx) {
  size_t n = 0;
  for (const vask_toolkit::Event& e : ctx.input().events()) {
    const auto* k = std::get_if<vask_toolkit::event::Key>(&e);
    if (k && k->key == Key::Escape && k->pressed && !k->modifiers.any()) ++n;
  }
  return n;
}

// With the list open, one Escape closes only the list: handlers later in the frame (a dialog
// closing on Escape) never see it, and the keyboard goes back to the button. The list may have
// taken that press itself; a further press of the frame is left for the others.
void escape_closes_list(Context& ctx, const Response& button, bool open, size_t escapes_before) {
  if (!open) return;
  // If the list took a press, the count has dropped, say from 2 to 1, and the short circuit leaves
  // the second press alone. Calling consume_key first would swallow both. With no Escape pending,
  // neither side holds and the focus stays put.
  const bool removed = escapes_pending(ctx) < escapes_before || ctx.input_mut().consume_key({}, Key::Escape);
  if (removed) ctx.request_focus(button.id);
}

// With the form label "Units" and the choice "mm", the node is named "Units" and has the value
// "mm"; with a blank label both are "mm". No node means there is nothing to describe.
void describe(Ui& ui, const Response& r, std::string_view selected, const std::string& form_label) {
  vask_toolkit::Node* node = vask_toolkit::a11y_node_mut(ui.ctx(), r.id);
  if (!node) return;
  node->role = vask_toolkit::Role::ComboBox;
  node->label = trim(form_label).empty() ? std::string(selected) : form_label;
  node->value = std::string(selected);
  node->selected.reset();
  node->disabled = !ui.is_enabled();
}

void publish_item(const std::string& form_label, std::string_view item, const Response& r) {
  const std::string name = "dialog:" + form_label + ":" + std::string(item);
  registry::publish_both(name, r.rect);
}

}  // namespace

// The visuals and the open flag are ignored, so the chevron keeps one colour and direction in
// every state.
void dropdown_arrow(Ui& ui, const Rect& icon, const vask_toolkit::WidgetVisuals&, bool) {
  vask_toolkit::Painter p = ui.painter();
  vask_look::icons::paint_ink(p, icon, "chevron", to_toolkit(Tokens::current().text_dim));
}

Response dropdown_menu_width(Ui& ui, Id salt, std::string_view selected, float width,
                             const std::function<void(Ui&)>& fill) {
  const Tokens t = Tokens::current();
  Context& ctx = ui.ctx();
  const std::string form_label = layout::label(ui);
  // Must come before show(), which may already consume an Escape.
  const size_t escapes_before = escapes_pending(ctx);
  const vask_toolkit::ComboBox::Shown shown =
      vask_toolkit::ComboBox(salt)
          .selected_text(std::string(selected))
          .width(width)
          .list_height(14 * t.space[9])
          .icon(dropdown_arrow)
          .close_on_click(true)
          .show(ui, [&](Ui& list) { container::show_combo(list, fill); });
  const Response& r = shown.response;
  escape_closes_list(ctx, r, shown.open, escapes_before);

  const vask_toolkit::Widgets& w = ui.visuals().widgets;
  // The ring is added only when the style gives active and inactive buttons the same stroke;
  // otherwise the style already marks the focus and a second outline would cover it.
  if (r.has_focus && vask_toolkit::window_focused(ctx) && w.active.bg_stroke.width == w.inactive.bg_stroke.width &&
      w.active.bg_stroke.color == w.inactive.bg_stroke.color) {
    const vask_toolkit::Stroke s = ui.visuals().selection.stroke;
    if (s.width > 0)
      ui.painter().rect_stroke(r.rect, vask_toolkit::CornerRadius::same(t.control_radius), s);
  }
  layout::publish(ui, r, vask_toolkit::Role::ComboBox);
  describe(ui, r, selected, form_label);
  // A choice cut short shows whole on hover and in the accessible description.
  if (shown.elided && !shown.open) container::backing_on_hover_text(r, selected);
  return r;
}

std::pair<std::optional<size_t>, Response> dropdown_list(Ui& ui, Id salt, std::string_view selected,
                                                         const std::vector<std::string>& items,
                                                         std::optional<size_t> current, float width) {
  const std::string form_label = layout::label(ui);
  const float w = clamp_width(width);
  const float h = Tokens::current().size[15];  // the control height
  // Only the corner of the allocated space is used, so the row stays exactly w by h.
  const Rect area = Rect::from_min_size(ui.allocate_space({w, h}).min, {w, h});
  Ui inner = ui.child(area, vask_toolkit::Direction::LeftToRight);
  inner.style_mut().truncate_text = true;
  // The button stands centred in the row, whatever height the style gives it.
  inner.set_cursor({area.min.x, area.center().y - vask_toolkit::ComboBox::height(inner) / 2});
  std::optional<size_t> picked;
  const Response r = dropdown_menu_width(inner, salt, selected, clamp_width(inner.available_width()), [&](Ui& list) {
    // The button's truncation must not carry over to the rows, which show their full text on one
    // line.
    list.style_mut().wrap = false;
    list.style_mut().truncate_text = false;
    for (size_t i = 0; i < items.size(); ++i) {
      // An empty current equals no index, so no row is then marked as selected.
      const Response item = vask_toolkit::selectable(list, current == i, items[i]);
      publish_item(form_label, items[i], item);
      if (item.clicked()) picked = i;
    }
  });
  return {picked, r};
}

Response dropdown_indexed(Ui& ui, std::string_view salt, size_t& index, const std::vector<std::string>& choices) {
  const size_t entry = index;
  // An index past the end shows an empty button and selects no row, and it stays as it is until a
  // row is clicked.
  const std::string shown = index < choices.size() ? choices[index] : std::string();
  const std::string form_label = layout::label(ui);
  Response r = dropdown_menu_width(ui, ui.make_id(salt), shown, clamp_width(ui.available_width()), [&](Ui& list) {
    for (size_t i = 0; i < choices.size(); ++i) {
      const Response item = vask_toolkit::selectable(list, index == i, choices[i]);
      publish_item(form_label, choices[i], item);
      if (item.clicked()) index = i;
    }
  });
  // Clicking the row that is already chosen leaves the index equal, so it does not count as a
  // change; dropdown_list would still report that click.
  if (index != entry) r.mark_changed();
  return r;
}

}  // namespace vask_ui::fields
