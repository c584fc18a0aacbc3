// The picker's day and night slots, segmented switches and import button.
#include <cmath>

#include "vask/theme/contrast.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/a11y.hpp"
#include "vask/toolkit/drag_value.hpp"
#include "vask/toolkit/widgets.hpp"
#include "vask/ui/metrics.hpp"
#include "vask/ui/registry.hpp"
#include "vask/ui/text.hpp"
#include "vask/ui/theme_picker.hpp"
#include "vask/ui/tooltip.hpp"

namespace vask_ui::theme_picker {

namespace tk = vask_toolkit;
using tk::Rect;
using tk::Vec2;
using vask_theme::Color;
using vask_theme::Tokens;
using vask_theme::to_toolkit;

namespace {

tk::FontId proportional(float size) { return {size, "Proportional"}; }

// An outline `width` wide inside the rectangle's edge. The painter strokes inside the
// rectangle it is given, along a line half the stroke in, so the corners are taken there.
void outline_inside(tk::Painter& p, const Rect& r, tk::CornerRadius radius, float width, Color c) {
  // A radius of 8 under an outline 2 wide becomes 7 along the stroke's middle line. The clamp
  // keeps a radius smaller than half the stroke, such as a square corner's 0, from turning
  // negative.
  auto less = [&](float v) { return std::fmax(v - width / 2, 0.0f); };
  p.rect_stroke(r, {less(radius.nw), less(radius.ne), less(radius.sw), less(radius.se)}, {width, to_toolkit(c)});
}

// The keyboard focus ring: space[0] outside the widget, drawn outside that edge (the painter's
// stroke lies inside the rectangle given, so that one is twice as far out). Rounded corners
// keep their radius on the ring's inner edge; square ones stay square.
void focus_ring(tk::Painter& p, const Tokens& t, const Rect& r, tk::CornerRadius radius) {
  // With a w of 2 the rectangle grows by 4 and the stroke fills the band from 2 to 4 outside the
  // widget. A corner radius of 6 becomes 7 on the stroke's middle line, which leaves 6 on its
  // inner edge.
  const float w = t.space[0];
  auto more = [&](float v) { return v > 0 ? v + w / 2 : 0.0f; };
  p.rect_stroke(r.expand(2 * w), {more(radius.nw), more(radius.ne), more(radius.sw), more(radius.se)},
                {w, to_toolkit(t.form_primary)});
}

// The keyboard counts only while the window itself has it.
bool keyed(const tk::Response& r) { return r.has_focus && tk::window_focused(r.ctx()); }

// A nullopt leaves the node without a selected state, as for a plain button; false marks a choice
// that could be selected but isn't.
void describe(const tk::Ui& ui, const tk::Response& r, std::string_view label, std::optional<bool> selected) {
  tk::WidgetInfo info = tk::WidgetInfo::labeled(tk::Role::Button, ui.is_enabled(), label);
  info.selected = selected;
  r.widget_info(info);
}

void hand_over(tk::Ui& ui, const tk::Response& r) {
  if (r.hovered) ui.ctx().set_cursor(tk::CursorIcon::PointingHand);
}

// The checks stop at the first one that holds, so in a pass with a click neither key is taken.
bool activated(tk::Ui& ui, const tk::Response& r) {
  // The key is taken, so it doesn't also click the focused control in the next pass.
  return r.clicked() || tk::focused_press(ui, r, tk::Key::Space) || tk::focused_press(ui, r, tk::Key::Enter);
}

}  // namespace

// The slot paints and describes itself but acts on nothing: the caller learns of a click from the
// returned response. The sample's size is fixed, so a wider slot gives its extra room to the texts
// on the right.
tk::Response theme_slot(tk::Ui& ui, const ThemeSlot& slot) {
  const Tokens t = Tokens::current();
  const auto& s = t.space;
  // A NaN or negative width becomes 0 before it reaches the layout.
  const float width = std::isnan(slot.width) ? 0.0f : std::fmax(slot.width, 0.0f);
  const tk::Response r = ui.allocate_response({width, 2 * s[9] + s[8]}, tk::Sense::click_only());
  const Rect rect = r.rect;
  tk::Painter p = ui.painter();
  const auto lg = tk::CornerRadius::same(t.radius_lg);

  // The fill comes first: the outline lies inside the same rectangle and would be covered by it.
  p.rect_filled(rect, lg, to_toolkit(slot.selected ? t.selected_bg : t.control_fill));
  // Both outlines lie inside the rectangle, so going from 1 to 2 on selection moves nothing around
  // the slot.
  if (slot.selected) {
    outline_inside(p, rect, lg, 2, t.form_primary);
  } else {
    outline_inside(p, rect, lg, 1, t.dialog_border);
  }
  const Rect sample = Rect::from_min_size(rect.min + Vec2{s[5], s[5]}, {2 * s[9] + s[8], 2 * s[9] - s[4]});
  paint_theme_sample(p, sample, slot.sample, 3);

  const Rect mark = Rect::from_min_size({sample.max.x + s[5], rect.min.y + s[5]}, Vec2::splat(s[6]));
  glyph(p, mark, slot.dark ? PickerGlyph::Moon : PickerGlyph::Sun, to_toolkit(t.form_dim));
  text::paint_text_aligned_elided(ui, Rect({mark.max.x + s[2], mark.min.y}, {rect.max.x - s[5], mark.max.y}), slot.label,
                                  proportional(t.size[3]), to_toolkit(t.form_dim), false, false);
  // Measured before the name is painted: the action keeps its full width at the right, and the
  // name's room ends s[3] short of it.
  const float a = metrics::label_width(ui, slot.action);
  text::paint_text_aligned_elided(
      ui, Rect({sample.max.x + s[5], rect.max.y - s[9] - s[2]}, {rect.max.x - s[5] - a - s[3], rect.max.y - s[4]}),
      slot.name, {t.size[6], "ui-semibold"}, to_toolkit(t.form_ink), false, false);
  text_at(ui, Rect({rect.max.x - s[5] - a, rect.min.y}, {rect.max.x - s[5], rect.max.y}), slot.action,
          proportional(t.size[3]), to_toolkit(t.form_dim), 2);

  if (keyed(r)) focus_ring(p, t, rect, lg);
  describe(ui, r, slot.label, slot.selected);
  hand_over(ui, r);
  return r;
}

std::string segment_text(const ThemeSegment& segment) {
  std::string out(segment.label);
  if (segment.count) out += " " + std::to_string(*segment.count);
  return out;
}

// The sum must keep step with what theme_segments paints: s[7] is the side of the glyph and s[3]
// the gap between it and the text. A compact segment has one fixed width, whatever its label or
// count.
float segment_width(tk::Ui& ui, const ThemeSegment& segment, bool compact) {
  const Tokens t = Tokens::current();
  const auto& s = t.space;
  if (compact) return s[9] + s[5];
  float w = metrics::label_width(ui, segment_text(segment)) + s[8];
  if (segment.glyph != PickerGlyph::None) w += s[7] + s[3];
  return w;
}

// Only the outer ends of the row are rounded. Of three segments, index 0 gets nw and sw, index 1
// neither pair, and index 2 ne and se; a lone segment is both ends at once.
tk::CornerRadius segment_corners(const Tokens& t, size_t index, size_t count) {
  const float md = t.radius_md;
  if (count == 1) return tk::CornerRadius::same(md);
  tk::CornerRadius c;
  if (index == 0) c.nw = c.sw = md;
  if (index + 1 == count) c.ne = c.se = md;
  return c;
}

std::optional<size_t> theme_segments(tk::Ui& ui, std::string_view id, std::span<const ThemeSegment> segments,
                                     std::optional<size_t> selected, bool compact) {
  const Tokens t = Tokens::current();
  const auto& s = t.space;
  // Measured ahead of the painting, because the row is allocated in one piece and needs the total
  // first. The loop below then places the segments edge to edge by the same widths.
  std::vector<float> widths;
  float total = 0;
  for (const ThemeSegment& seg : segments) {
    widths.push_back(segment_width(ui, seg, compact));
    total += widths.back();
  }
  // The row as a whole senses only hovering; the clicks belong to the segments' own interactions.
  const tk::Response whole = ui.allocate_response({total, t.size[15]}, tk::Sense::hover());
  tk::Painter p = ui.painter();
  std::optional<size_t> result;
  float left = whole.rect.min.x;
  for (size_t i = 0; i < segments.size(); ++i) {
    const ThemeSegment& seg = segments[i];
    const Rect rect({left, whole.rect.min.y}, {left + widths[i], whole.rect.max.y});
    left = rect.max.x;
    // The id joins the switch's id and the index, so two switches in one parent don't share their
    // segments' focus or clicks.
    const tk::Response r = ui.interact(rect, ui.id().with(id, i), tk::Sense::click_only());
    const tk::CornerRadius corners = segment_corners(t, i, segments.size());
    // With nullopt this is false for every index, so no segment is painted as selected.
    const bool on = selected == i;
    p.rect_filled(rect, corners, to_toolkit(on ? t.selected_bg : r.hovered ? t.hover : t.control_fill));
    outline_inside(p, rect, corners, 1, on ? t.form_primary : t.control_border);
    const Color ink = on ? selected_text_ink(t) : t.form_ink;
    const float cy = rect.center().y;
    // Compact puts the glyph in the middle of the segment; otherwise its centre is half its side
    // past the left margin s[4].
    const float gx = compact ? rect.center().x : rect.min.x + s[4] + s[7] / 2;
    const Rect mark = Rect::from_center_size({gx, cy}, Vec2::splat(s[7]));
    glyph(p, mark, seg.glyph, to_toolkit(ink));
    if (!compact) {
      const float from = seg.glyph == PickerGlyph::None ? rect.min.x + s[4] : mark.max.x + s[3];
      text::paint_text_aligned_elided(ui, Rect({from, rect.min.y}, rect.max), segment_text(seg),
                                      proportional(t.size[6]), to_toolkit(ink), false, false);
    }
    if (keyed(r)) focus_ring(p, t, rect, corners);
    describe(ui, r, seg.label, on);
    const std::string name = "prefs:theme_" + std::string(id) + ":" + std::to_string(i);
    registry::publish_handle(name, rect.center());
    registry::publish_rect(name, rect);
    // Reported, not applied: the new choice shows once the caller passes it back as `selected`.
    // Should two segments be activated in one pass, the later one wins.
    if (activated(ui, r)) result = i;
    hand_over(ui, r);
    // Follows describe, which has already given the node its label, so the tip adds only a
    // description. In compact mode this text is the one place where the label can be read on
    // screen.
    container::backing_on_hover_text(r, seg.label);
  }
  return result;
}

tk::Response theme_import_button(tk::Ui& ui, std::string_view label) {
  const Tokens t = Tokens::current();
  const auto& s = t.space;
  // Left to right: margin s[5], glyph s[7], gap s[3], label, margin s[5]. The glyph and text
  // positions below use the same steps, so a change here must be made there too.
  const float w = metrics::label_width(ui, label) + s[7] + s[3] + 2 * s[5];
  const tk::Response r = ui.allocate_response({w, t.size[15]}, tk::Sense::click_only());
  const Rect rect = r.rect;
  tk::Painter p = ui.painter();
  const auto md = tk::CornerRadius::same(t.radius_md);
  p.rect_filled(rect, md, to_toolkit(r.hovered ? t.hover : t.control_fill));
  outline_inside(p, rect, md, 1, t.control_border);
  const Rect mark = Rect::from_center_size({rect.min.x + s[5] + s[7] / 2, rect.center().y}, Vec2::splat(s[7]));
  glyph(p, mark, PickerGlyph::Import, to_toolkit(t.form_ink));
  text::paint_text_aligned_elided(ui, Rect({mark.max.x + s[3], rect.min.y}, rect.max), label, proportional(t.size[6]),
                                  to_toolkit(t.form_ink), false, false);
  if (keyed(r)) focus_ring(p, t, rect, md);
  describe(ui, r, label, std::nullopt);
  registry::publish_handle("prefs:theme_import", rect.center());
  registry::publish_rect("prefs:theme_import", rect);
  hand_over(ui, r);
  return r;
}

}  // namespace vask_ui::theme_picker
