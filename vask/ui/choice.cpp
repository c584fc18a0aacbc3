/*
 * Measures, paints and handles a row of joined segments and single chips. A segmented control
 * measures its labels, then either hands the same choices to a drop-down or takes one rectangle
 * from the row and divides it among child Uis, where clicks and keys change the caller's index. A
 * chip changes nothing itself: its caller acts on the response. Both read the current tokens on
 * each call and publish their rectangles under "dialog:" names, by which tests and scripts find
 * them.
 */
#include "vask/ui/choice.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "vask/look/icons.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/a11y.hpp"
#include "vask/toolkit/drag_value.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/text.hpp"
#include "vask/toolkit/widgets.hpp"
#include "vask/ui/dropdown.hpp"
#include "vask/ui/layout.hpp"
#include "vask/ui/notes.hpp"
#include "vask/ui/registry.hpp"
#include "vask/ui/text.hpp"
#include "vask/ui/tooltip.hpp"

namespace vask_ui::choice {

using vask_theme::Tokens;
using vask_theme::to_toolkit;
using vask_toolkit::Color;
using vask_toolkit::CornerRadius;
using vask_toolkit::FontId;
using vask_toolkit::Rect;
using vask_toolkit::Response;
using vask_toolkit::Sense;
using vask_toolkit::Stroke;
using vask_toolkit::Ui;
using vask_toolkit::Vec2;

namespace {

FontId semibold(float size) { return {size, "ui-semibold"}; }
FontId plain(float size) { return {size, "Proportional"}; }

// Measures the text on one line. The colour is needed for the layout call but has no effect on the
// width.
float text_width(Ui& ui, std::string_view text, const FontId& font) {
  return ui.ctx().layout_no_wrap(text, font, Color::rgb(0, 0, 0))->size().x;
}

// Every id in the list is an icon, an unknown or empty one too (it draws the missing-icon mark);
// only segments past the list's end go without.
bool has_icon(const SegmentedOptions& o, size_t i) { return i < o.icons.size(); }

Stroke divider(const Tokens& t) { return {1, to_toolkit(t.control_border)}; }

}  // namespace

std::vector<float> segment_widths(Ui& ui, const std::vector<std::string>& labels, const SegmentedOptions& options) {
  const Tokens t = Tokens::current();
  std::vector<float> out;
  out.reserve(labels.size());
  for (size_t i = 0; i < labels.size(); ++i) {
    // Measured in semibold even though unchosen labels are drawn in the plain font, so the widths
    // don't shift when the choice moves.
    float w = t.space[8] + std::ceil(text_width(ui, labels[i], semibold(t.size[6])));
    // The icon takes space[7] and its gap space[3], as in the painting code below; space[2] is
    // extra room for the segment.
    if (has_icon(options, i)) w += t.space[7] + t.space[3] + t.space[2];
    out.push_back(w);
  }
  return out;
}

// An index past the last label is allowed: no segment is then drawn as chosen, the group has no
// value and no primary action is noted. With no labels the loop doesn't run, so its division by n
// isn't reached.
bool segmented(Ui& ui, size_t& index, const std::vector<std::string>& labels, const SegmentedOptions& options) {
  const Tokens t = Tokens::current();
  // The name of the enclosing row. It goes into the drop-down's id and the published names, so two
  // controls in rows of the same name would share them.
  const std::string form_label = layout::label(ui);
  const std::vector<float> natural = segment_widths(ui, labels, options);
  const float sum = std::accumulate(natural.begin(), natural.end(), 0.0f);
  float widest = 0;
  for (const std::string& l : labels) widest = std::max(widest, text_width(ui, l, semibold(t.size[6])));
  const size_t n = labels.size();
  // Equal shares must each hold the widest label: with a widest label of 100 points and three
  // labels, (100 + 12) * 3 = 336 are needed.
  const float needed = options.fit_content ? sum : (widest + 12) * static_cast<float>(n);
  // A row that can't say its width (unbounded, or NaN) gets the drop-down, whose width is its own.
  float available = ui.available_width();
  if (!std::isfinite(available)) available = 0;
  available = std::max(available, 0.0f);

  if (!fits_steadily(ui, form_label, needed, available)) {
    // The drop-down reports by comparison, so picking the entry that was already chosen returns
    // false, unlike a click on the chosen segment.
    const size_t entry = index;
    fields::dropdown_indexed(ui, "segments_fallback_" + form_label, index, labels);
    return index != entry;
  }

  // The steady fit can keep the segments in a row slightly narrower than they need, so the width
  // is capped at what the row has.
  const float width = options.fit_content ? std::min(sum, available) : available;
  const float height = t.size[15];
  // The whole control senses hover alone; clicks belong to the segments, which are laid inside
  // this one allocation.
  const Response whole = ui.allocate_response({width, height}, Sense::hover());
  const Rect control = whole.rect;
  vask_toolkit::WidgetInfo group = vask_toolkit::WidgetInfo::labeled(vask_toolkit::Role::RadioGroup, ui.is_enabled(), form_label);
  if (index < n) group.value = labels[index];  // what scripts read the control's value as
  whole.widget_info(group);
  const float radius = t.control_radius;
  ui.painter().rect_filled(control, CornerRadius::same(radius), to_toolkit(t.control_fill));

  bool chose = false;
  float x = control.min.x;
  for (size_t i = 0; i < n; ++i) {
    // Shares follow the natural widths: with 190 points for a sum of 200, a segment of 50 gets
    // 47.5. The test of `sum` avoids dividing by zero.
    const float w = options.fit_content && sum > 0 ? width * natural[i] / sum : width / static_cast<float>(n);
    const Rect seg({x, control.min.y}, {x + w, control.max.y});
    x += w;
    // The position is part of the id, so segments with equal labels still have separate
    // interaction state.
    Ui child = ui.child(seg, vask_toolkit::Direction::LeftToRight, ui.id().with("segment", i));
    Ui& s = child;
    Response r = s.interact(seg, s.id(), Sense::click_only());
    // Taken before the click is handled, so a new choice is painted from the next frame on.
    const bool chosen = index == i;
    CornerRadius corners;
    // Only the outer corners are rounded. A single segment meets both conditions and gets all
    // four.
    if (i == 0) corners.nw = corners.sw = radius;
    if (i + 1 == n) corners.ne = corners.se = radius;
    vask_toolkit::Painter p = s.painter();
    if (chosen) {
      p.rect_filled(seg, corners, to_toolkit(t.chosen.fill.value_or(t.selected_bg)));
    } else if (r.hovered) {  // a disabled container fades the fill with the rest
      p.rect_filled(seg, corners, to_toolkit(t.hover));
    }
    // Painted after this segment's fill and its left neighbour's, so neither covers the line.
    if (i > 0) p.line_segment({seg.min.x, seg.min.y}, {seg.min.x, seg.max.y}, divider(t));

    const FontId font = chosen ? semibold(t.size[6]) : plain(t.size[6]);
    const float tw = text_width(s, labels[i], font);
    const float icon_part = has_icon(options, i) ? t.space[7] + t.space[3] : 0.0f;
    // Icon and text are centred as one group, using the width of the font actually drawn.
    const float left = seg.center().x - (icon_part + tw) / 2;
    if (has_icon(options, i)) {
      const Rect icon = Rect::from_center_size({left + t.space[7] / 2, seg.center().y}, {t.space[7], t.space[7]});
      vask_look::icons::paint_ink(p, icon, options.icons[i], to_toolkit(t.form_ink));
    }
    // The disabled test comes first, so the chosen segment loses its own ink too.
    const Color ink = !s.is_enabled() ? to_toolkit(t.form_dim)
                      : chosen        ? to_toolkit(t.chosen.ink.value_or(t.selected_ink))
                                      : to_toolkit(t.form_ink);
    // A label wider than its segment would start left of it. Holding the start at the edge makes
    // the text lose its end, not its beginning.
    const Rect text_rect({std::max(left + icon_part, seg.min.x), seg.min.y}, {seg.max.x, seg.max.y});
    text::paint_text_aligned_elided(s, text_rect, labels[i], font, ink, false, false);
    t.button_bevel_with_radius(s, r, chosen, t.control_radius);
    if (r.has_focus && vask_toolkit::window_focused(s.ctx())) p.rect_stroke(seg, corners, {1, to_toolkit(t.form_primary)});

    vask_toolkit::WidgetInfo info = vask_toolkit::WidgetInfo::labeled(vask_toolkit::Role::RadioButton, s.is_enabled(), labels[i]);
    info.selected = chosen;
    r.widget_info(info);
    const std::string name = "dialog:" + form_label + ":" + labels[i];
    registry::publish_both(name, seg);
    container::backing_on_hover_text(r, labels[i]);
    // Enter or Space picks the focused segment.
    const bool keyed = vask_toolkit::focused_press(s, r, vask_toolkit::Key::Enter) ||
                       vask_toolkit::focused_press(s, r, vask_toolkit::Key::Space);
    // Clicking the chosen segment counts too: the index stays the same but the result is true.
    if ((r.clicked() || keyed) && s.is_enabled()) {
      index = i;
      chose = true;
    }
  }
  // Painted last so that the segments' fills don't cover the outline.
  if (!t.borders.bevel) ui.painter().rect_stroke(control, CornerRadius::same(radius), divider(t));
  if (index < n) surface::note_primary(ui, labels[index]);  // the chosen one, after this frame's click
  registry::publish_handle("dialog:" + form_label, control.center());
  registry::publish_rect("dialog:segments:" + form_label, control);
  return chose;
}

// `chosen` affects the look and the accessibility state; switching it after a click is left to the
// caller.
Response choice_chip(Ui& ui, std::string_view name, std::string_view label, bool chosen) {
  const Tokens t = Tokens::current();
  const FontId font = chosen ? semibold(t.size[3]) : plain(t.size[3]);
  float room = ui.available_width();
  // Room without a limit, or NaN, leaves the chip at its natural width, where the segmented
  // control treats the same case as no room.
  if (!std::isfinite(room)) room = std::numeric_limits<float>::max();
  // The inner max keeps the upper bound from falling below 0, which std::clamp doesn't allow.
  const float w = std::clamp(text_width(ui, label, font) + t.space[8], 0.0f, std::max(room, 0.0f));
  const float h = t.space[9] - t.space[0];
  const Color ink = chosen ? to_toolkit(t.chosen.ink.value_or(t.selected_ink)) : to_toolkit(t.form_ink);
  const Color fill = chosen ? to_toolkit(t.chosen.fill.value_or(t.selected_bg)) : to_toolkit(t.control_fill);
  const Color outline = chosen ? to_toolkit(t.chosen.border.value_or(t.form_primary)) : to_toolkit(t.control_border);
  // Exactly this size: a long label is cut, never widens the chip past the row.
  Response r = ui.allocate_response({w, h}, Sense::click_only());
  vask_toolkit::Painter p = ui.painter();
  p.rect(r.rect, CornerRadius::same(t.radius_xl), fill, {1, outline});
  // Takes the padding off again. A label that fits gets its own width; a longer one gets what is
  // left, down to 0, and is cut.
  const float tw = std::min(text_width(ui, label, font), std::max(w - t.space[8], 0.0f));
  const Rect text_rect = Rect::from_center_size(r.rect.center(), {tw, h});
  text::paint_text_aligned_elided(ui, text_rect, label, font, ink, false, false);  // cut at its end
  vask_toolkit::WidgetInfo info = vask_toolkit::WidgetInfo::labeled(vask_toolkit::Role::Button, ui.is_enabled(),
                                                                    label);
  info.selected = chosen;
  r.widget_info(info);
  const std::string reg = "dialog:list:" + std::string(name);
  registry::publish_both(reg, r.rect);
  return r;
}

}  // namespace vask_ui::choice
