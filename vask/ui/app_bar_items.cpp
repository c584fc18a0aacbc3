// The app bar's items: widths, the icon button, pills, separators, texts, actions, search
// fields and the brand button.
#include <cmath>

#include "vask/look/fonts.hpp"
#include "vask/look/glyphs.hpp"
#include "vask/look/icons.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/drag_value.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/ui/app_bar.hpp"
#include "vask/ui/bar_look.hpp"
#include "vask/ui/notes.hpp"
#include "vask/ui/registry.hpp"
#include "vask/ui/text.hpp"
#include "vask/ui/tooltip.hpp"
#include "vask/ui/ui_text.hpp"

namespace vask_ui::app_bar {

namespace tk = vask_toolkit;
using bar_look::scaled;
using vask_theme::Color;
using vask_theme::Tokens;
using vask_theme::to_toolkit;

// The slots mean something different for each kind. Here flag1 is enabled, flag2 is the badge, and
// the texts are id, icon, label, shortcut. width, show_item and the painters index the same
// positions, so a changed order must be changed there too.
BarItem BarItem::icon(std::string_view id, std::string_view icon, std::string_view label, bool enabled, bool badge,
                      std::string_view shortcut) {
  return {ItemKind::Icon, enabled, badge, {id, icon, label, shortcut, {}}};
}
// flag1 carries the tone as a number, which tone() turns back into the enum, and flag2 says
// whether the pill has a hide button, which adds 18 points to its width.
BarItem BarItem::pill(std::string_view id, std::string_view icon, std::string_view label, PillTone tone,
                      bool hideable, std::string_view tooltip) {
  return {ItemKind::Pill, static_cast<uint8_t>(tone), hideable, {id, icon, label, tooltip, {}}};
}
BarItem BarItem::separator() { return {ItemKind::Separator, 0, 0, {}}; }
// There is no icon slot here: texts[1] is the text itself and texts[2] the tooltip.
BarItem BarItem::text(std::string_view id, std::string_view text, bool clickable, std::string_view tooltip) {
  return {ItemKind::Text, clickable, 0, {id, text, tooltip, {}, {}}};
}
// Enabled sits in flag2 because primary takes flag1, the reverse of the icon item, where flag1 is
// enabled.
BarItem BarItem::action(std::string_view id, std::string_view icon, std::string_view label, bool primary,
                        bool enabled, std::string_view tooltip, std::string_view shortcut) {
  return {ItemKind::Action, primary, enabled, {id, icon, label, tooltip, shortcut}};
}
// The shortcut is in texts[2], not in texts[3] as for an icon item. show_item relies on this when
// it paints either kind.
BarItem BarItem::search(std::string_view id, std::string_view label, std::string_view shortcut) {
  return {ItemKind::Search, 0, 0, {id, label, shortcut, {}, {}}};
}

namespace {

// Only the laid-out size is read, so the white passed to the layout never reaches the screen.
float text_width(tk::Context& ctx, std::string_view s, const tk::FontId& font) {
  if (s.empty()) return 0;
  return ctx.layout_no_wrap(s, font, tk::Color::white())->size().x;
}

// Used both for measuring in width and for painting in pill and action. If the two used different
// fonts, labels would be cut or leave a gap.
tk::FontId semibold(const Tokens& t) { return {t.size[6], vask_look::fonts::kSemibold}; }

// The id depends on the item's text id alone, so two items with the same id would share hover,
// focus and clicks.
tk::Id item_id(std::string_view id) { return tk::Id::from("vask_app_bar").with(id); }

// The ring lies one point outside r, so callers pass a radius one greater than that of their fill:
// 6 around a corner of 5, 11 around a pill's 10.
void focus_ring(tk::Painter& p, const Tokens& t, const tk::Rect& r, float radius) {
  p.rect_stroke(r.expand(1), tk::CornerRadius::same(radius), {1, to_toolkit(t.form_primary)});
}

// The keyboard focus counts only while the window itself has it.
bool focused(const tk::Context& ctx, tk::Id id) { return tk::window_focused(ctx) && ctx.has_focus(id); }

// A strip 26 points high, centred in r and as wide as r. A slot from 0 to 40 gives 7 to 33.
tk::Rect band(const tk::Rect& r) { return {{r.min.x, r.center().y - 13}, {r.max.x, r.center().y + 13}}; }

}  // namespace

// With both texts empty the result is empty, which action uses to decide that no tooltip is
// needed.
std::string with_key(std::string_view label, std::string_view shortcut) {
  if (shortcut.empty()) return std::string(label);
  const std::string keyed = "(" + std::string(shortcut) + ")";
  if (label.empty()) return keyed;
  return std::string(label) + "  " + keyed;
}

// These sums mirror the insets used when painting. An action's 34 is the 26 before its label plus
// the 8 after it, and a text's 24 is 12 on both sides. Change an inset in a painter and the
// matching number here has to follow, or labels get elided in a slot meant to fit them.
float BarItem::width(tk::Context& ctx) const {
  const Tokens t = Tokens::current();
  switch (kind) {
    case ItemKind::Icon: return 26;
    case ItemKind::Pill:
      // Without a label 30 centres the icon, which is painted 15 from the left. With one, 30 + 4
      // is again 26 before and 8 after. The 18 for the hide button moves the label's end from 8 to
      // 26 points before the right edge.
      return 30 + (texts[2].empty() ? 0 : text_width(ctx, texts[2], semibold(t)) + 4) + (flag2 ? 18 : 0);
    case ItemKind::Separator: return 1;
    case ItemKind::Text: return text_width(ctx, texts[1], {t.size[3], vask_look::fonts::kProportional}) + 24;
    case ItemKind::Action: return text_width(ctx, texts[2], semibold(t)) + 34;
    case ItemKind::Search: {
      float w = text_width(ctx, texts[1], {t.size[6], vask_look::fonts::kProportional}) + 34;
      // The key glyphs are measured in the monospace font that search_item paints them with. The 8
      // covers the gap of 4 between label and keys and leaves 4 to spare.
      if (!texts[2].empty())
        w += text_width(ctx, vask_look::icons::key_glyphs(texts[2]).text(), {t.size[3], vask_look::fonts::kMonospace}) +
             8;
      // A short label still gets a field of 160, while a long one widens it.
      return std::max(160.0f, w);
    }
  }
  // Reached only when kind holds a value outside the enum.
  return 0;
}

tk::Response icon_item(tk::Ui& ui, const tk::Rect& r, std::string_view id, std::string_view icon,
                       std::string_view label, bool enabled, bool badge, std::string_view shortcut) {
  const Tokens t = Tokens::current();
  tk::Context& ctx = ui.ctx();
  const tk::Id wid = item_id(id);
  // A disabled button still senses hovering, because its tooltip is attached below whether it is
  // enabled or not.
  tk::Response resp = ui.interact(r, wid, enabled ? tk::Sense::click_only() : tk::Sense::hover());
  const bool on = enabled && (resp.hovered || focused(ctx, wid));
  const float amount = bar_look::hover_amount(ctx, wid, on);
  tk::Painter p = ui.painter();
  // Painted before the icon so that it lies beneath it. Keyboard focus lights the button just as
  // the pointer does.
  if (amount > 0) p.rect_filled(r, tk::CornerRadius::same(5), to_toolkit(scaled(t.app_bar_hover_button, amount)));
  vask_look::icons::paint_ink(p, tk::Rect::from_center_size(r.center(), {18, 18}), icon,
                              to_toolkit(enabled ? t.app_bar_text : scaled(t.app_bar_text, 0.35)));
  if (badge) {
    // The dot's centre is s + 1 in from the top and right edges. With s at 3 that is 4, equal to
    // the radius, so the dot just touches both edges of the button.
    const float s = t.space[1];
    const tk::Vec2 c{r.max.x - s - 1, r.min.y + s + 1};
    p.circle_filled(c, 4, to_toolkit(t.warning));
    // A rim in the bar's own colour sets the dot apart from the icon it may overlap.
    p.circle_stroke(c, 4, {1, to_toolkit(t.app_bar)});
  }
  tk::WidgetInfo info = tk::WidgetInfo::labeled(tk::Role::Button, enabled, label);
  // The dot exists only as paint, so this number is how the badge reaches assistive tools.
  if (badge) info.number = 1;
  resp.widget_info(info);
  if (focused(ctx, wid)) focus_ring(p, t, r, 6);
  registry::publish_both("app_bar:" + std::string(id), r);
  if (enabled && resp.hovered) ctx.set_cursor(tk::CursorIcon::PointingHand);
  // The caller gets the response, not an action. show_item turns a click into ItemClicked, and it
  // tests the enabled flag again before doing so.
  return container::backing_on_hover_text(resp, with_key(label, shortcut));
}

std::optional<BarAction> pill(tk::Ui& ui, const BarItem& item, const tk::Rect& r) {
  const Tokens t = Tokens::current();
  tk::Context& ctx = ui.ctx();
  const std::string_view id = item.texts[0], icon = item.texts[1], label = item.texts[2], tip = item.texts[3];
  const bool hideable = item.flag2 != 0;
  const float ppp = ctx.pixels_per_point();
  // Snaps the top edge to a whole physical pixel so the pill's edge stays sharp. With a centre of
  // 20.25 at 2 pixels per point, 10.25 becomes 20.5 pixels, rounds to 21 and gives 10.5.
  // Everything below hangs off y0, so icon, label and cross move along with it.
  const float y0 = std::round(ppp * (r.center().y - 10)) / ppp;
  const tk::Rect pr({r.min.x, y0}, {r.max.x, y0 + 20});
  // A square of 14 that ends 8 points before the pill's right edge and starts 22 before it.
  const tk::Rect hr = tk::Rect::from_center_size({r.max.x - 15, y0 + 10}, {14, 14});
  const tk::Id pid = item_id(id);
  tk::Response resp = ui.interact(pr, pid, tk::Sense::click_only());
  std::optional<tk::Response> hide;
  // A separate root keeps the hide button's id apart from the pill's own, which is built from the
  // same text id.
  const tk::Id hid = tk::Id::from("vask_app_bar_hide").with(id);
  // Registered after the pill because it lies on top of it, so a click on the cross belongs to the
  // hide button and not to the pill beneath.
  if (hideable) hide = ui.interact(hr, hid, tk::Sense::click_only());
  Color fill, ink;
  // Only the neutral case sets the ink. For the other tones it is worked out after the switch from
  // the fill chosen here.
  switch (item.tone()) {
    case PillTone::Neutral:
      fill = bar_look::mixed(0.88, t.app_bar, 0.12, t.app_bar_text);
      ink = t.app_bar_text;
      break;
    case PillTone::Primary: fill = t.form_primary_fill; break;
    case PillTone::Warning: fill = t.warning; break;
    case PillTone::Danger: fill = t.form_error; break;
    case PillTone::Success: fill = t.form_success; break;
  }
  if (item.tone() != PillTone::Neutral) ink = bar_look::readable_ink(t, fill);
  const bool hide_hovered = hide && hide->hovered;
  // The hide button counts too, so the pill stays lit while the pointer is on its cross.
  const float amount = bar_look::hover_amount(ctx, pid, resp.hovered || focused(ctx, pid) || hide_hovered);
  tk::Painter p = ui.painter();
  const tk::CornerRadius radius = tk::CornerRadius::same(10);
  p.rect_filled(pr, radius, to_toolkit(fill));
  // A thin layer of the bar's text colour, at most 0.08 strong, goes over the fill, so one rule
  // serves every tone.
  if (amount > 0) p.rect_filled(pr, radius, to_toolkit(scaled(t.app_bar_text, 0.08 * amount)));
  vask_look::icons::paint_ink(p, tk::Rect::from_center_size({r.min.x + 15, y0 + 10}, {14, 14}), icon,
                              to_toolkit(ink));
  // The label starts 26 points in, clear of the icon, and is elided 4 points before the cross, or
  // 8 before the edge when there is none.
  if (!label.empty())
    text::paint_text_aligned_elided(ui, {{r.min.x + 26, y0}, {hideable ? hr.min.x - 4 : r.max.x - 8, y0 + 20}},
                                    label, semibold(t), to_toolkit(ink), false, true);
  std::optional<BarAction> result;
  if (hide) {
    // The hide button shows keyboard focus with this disc, not with a ring.
    if (hide->hovered || focused(ctx, hid))
      p.circle_filled(hr.center(), 7, to_toolkit(scaled(t.tab_on_fill_dark, 0.35)));
    vask_look::glyphs::paint_glyph_scaled(p, vask_look::glyphs::CaptionGlyph::Close, false, {1.2f, to_toolkit(ink)},
                                          hr.center(), 0.7f);
    // The pill's label goes into the translated text, so that several hide buttons can be told
    // apart by their names.
    const std::string hide_label = ui_text::interpolate(ui_text::tr_by_id("ui.hide_named"), {{"name", label}});
    hide->widget_info(tk::WidgetInfo::labeled(tk::Role::Button, true, hide_label));
    registry::publish_both("app_bar:" + std::string(id) + ":hide", hr);
    container::backing_on_hover_text(*hide, hide_label);
    if (hide->clicked()) result = HidePill{std::string(id)};
  }
  resp.widget_info(tk::WidgetInfo::labeled(tk::Role::Button, true, label));
  if (focused(ctx, pid)) focus_ring(p, t, pr, 11);
  registry::publish_both("app_bar:" + std::string(id), pr);
  if (resp.hovered) ctx.set_cursor(tk::CursorIcon::PointingHand);
  if (!tip.empty()) container::backing_on_hover_text(resp, tip);
  // Assigned after the hide result, so it would replace it if both were ever clicked in one pass.
  if (resp.clicked()) result = ItemClicked{std::string(id)};
  return result;
}

std::optional<BarAction> action(tk::Ui& ui, const BarItem& item, const tk::Rect& r) {
  const Tokens t = Tokens::current();
  tk::Context& ctx = ui.ctx();
  const std::string_view id = item.texts[0], icon = item.texts[1], label = item.texts[2], tip = item.texts[3],
                         shortcut = item.texts[4];
  const bool primary = item.flag1 != 0, enabled = item.flag2 != 0;
  // The widget, its paint and its published rectangle all use this strip, so a click above or
  // below it in a taller slot misses the action.
  const tk::Rect b = band(r);
  const tk::Id wid = item_id(id);
  tk::Response resp = ui.interact(b, wid, enabled ? tk::Sense::click_only() : tk::Sense::hover());
  Color fill = primary ? t.form_primary_fill : bar_look::mixed(0.88, t.app_bar, 0.12, t.app_bar_text);
  Color ink = primary ? bar_look::readable_ink(t, t.form_primary_fill) : t.app_bar_text;
  // Fill and ink are dimmed together, before anything is painted with them.
  if (!enabled) {
    fill = scaled(fill, 0.45);
    ink = scaled(ink, 0.45);
  }
  tk::Painter p = ui.painter();
  const tk::CornerRadius radius = tk::CornerRadius::same(5);
  p.rect_filled(b, radius, to_toolkit(fill));
  const float amount = bar_look::hover_amount(ctx, wid, enabled && (resp.hovered || focused(ctx, wid)));
  if (amount > 0) p.rect_filled(b, radius, to_toolkit(scaled(t.app_bar_text, 0.08 * amount)));
  vask_look::icons::paint_ink(p, tk::Rect::from_center_size({b.min.x + 15, b.center().y}, {14, 14}), icon,
                              to_toolkit(ink));
  text::paint_text_aligned_elided(ui, {{b.min.x + 26, b.min.y}, {b.max.x - 8, b.max.y}}, label, semibold(t),
                                  to_toolkit(ink), false, true);
  resp.widget_info(tk::WidgetInfo::labeled(tk::Role::Button, enabled, label));
  // Noted whether or not the action is enabled, so a disabled primary action still counts as one
  // on its surface.
  if (primary) surface::note_primary(ui, label);
  if (focused(ctx, wid)) focus_ring(p, t, b, 6);
  registry::publish_both("app_bar:" + std::string(id), b);
  if (enabled && resp.hovered) ctx.set_cursor(tk::CursorIcon::PointingHand);
  // The tooltip may be the tip, the shortcut alone, or both. The label isn't repeated in it, since
  // it already stands in the button.
  if (const std::string tt = with_key(tip, shortcut); !tt.empty()) container::backing_on_hover_text(resp, tt);
  if (enabled && resp.clicked()) return ItemClicked{std::string(id)};
  return std::nullopt;
}

namespace {

std::optional<BarAction> text_item(tk::Ui& ui, const BarItem& item, const tk::Rect& r) {
  const Tokens t = Tokens::current();
  tk::Context& ctx = ui.ctx();
  const std::string_view id = item.texts[0], text = item.texts[1], tip = item.texts[2];
  const bool clickable = item.flag1 != 0;
  const tk::Rect b = band(r);
  const tk::Id wid = item_id(id);
  tk::Response resp = ui.interact(b, wid, clickable ? tk::Sense::click_only() : tk::Sense::hover());
  // Only the pointer lights a text. Focus shows as the ring alone, unlike in icon_item and action.
  const float amount = bar_look::hover_amount(ctx, wid, clickable && resp.hovered);
  tk::Painter p = ui.painter();
  if (amount > 0) p.rect_filled(b, tk::CornerRadius::same(5), to_toolkit(scaled(t.app_bar_hover, amount)));
  text::paint_text_aligned_elided(ui, {{b.min.x + 12, b.min.y}, {b.max.x - 12, b.max.y}}, text,
                                  {t.size[3], vask_look::fonts::kProportional}, to_toolkit(t.app_bar_text), false,
                                  true);
  // A text item has no enabled flag of its own, so the state of the surrounding ui is announced.
  resp.widget_info(
      tk::WidgetInfo::labeled(clickable ? tk::Role::Link : tk::Role::Label, ui.is_enabled(), text));
  if (focused(ctx, wid)) focus_ring(p, t, b, 6);
  registry::publish_both("app_bar:" + std::string(id), b);
  if (!tip.empty()) container::backing_on_hover_text(resp, tip);
  if (clickable && resp.clicked()) return ItemClicked{std::string(id)};
  return std::nullopt;
}

// Looks like an input but holds no text: it is a button whose click reports SearchActivated, and
// the typing happens elsewhere.
std::optional<BarAction> search_item(tk::Ui& ui, const BarItem& item, const tk::Rect& r) {
  const Tokens t = Tokens::current();
  tk::Context& ctx = ui.ctx();
  const std::string_view id = item.texts[0], label = item.texts[1], shortcut = item.texts[2];
  const tk::Rect b = band(r);
  const tk::Id wid = item_id(id);
  tk::Response resp = ui.interact(b, wid, tk::Sense::click_only());
  tk::Painter p = ui.painter();
  const tk::CornerRadius radius = tk::CornerRadius::same(t.radius_md);
  // The resting fill is painted at full strength in every pass, and the hover fill is laid over
  // it.
  p.rect_filled(b, radius, to_toolkit(t.app_bar_hover_subtle));
  const float amount = bar_look::hover_amount(ctx, wid, resp.hovered);
  if (amount > 0) p.rect_filled(b, radius, to_toolkit(scaled(t.app_bar_hover, amount)));
  const Color muted = scaled(t.app_bar_text, 0.7);
  vask_look::icons::paint_ink(p, tk::Rect::from_center_size({b.min.x + 15, b.center().y}, {14, 14}), "search",
                              to_toolkit(muted));
  float limit = b.max.x - 8;
  // The keys are painted first because their left edge decides where the label must stop. In a
  // field from 10 to 170 the keys end at 162, and the label ends 4 points before they begin.
  if (!shortcut.empty()) {
    const tk::Rect keys = text::paint_anchored(p, {text::Align::Max, text::Align::Center},
                                               vask_look::icons::key_glyphs(shortcut).text(),
                                               {t.size[3], vask_look::fonts::kMonospace}, to_toolkit(muted),
                                               {b.max.x - 8, b.center().y});
    limit = keys.min.x - 4;
  }
  text::paint_text_aligned_elided(ui, {{b.min.x + 26, b.min.y}, {limit, b.max.y}}, label,
                                  {t.size[6], vask_look::fonts::kProportional}, to_toolkit(muted), false, true);
  // One space before the bracket, where with_key puts two.
  const std::string a11y = shortcut.empty() ? std::string(label) : std::string(label) + " (" + std::string(shortcut) + ")";
  resp.widget_info(tk::WidgetInfo::labeled(tk::Role::Button, true, a11y));
  if (focused(ctx, wid)) focus_ring(p, t, b, t.radius_md + 1.0f);
  registry::publish_both("app_bar:" + std::string(id), b);
  if (resp.hovered) ctx.set_cursor(tk::CursorIcon::Text);
  if (resp.clicked()) return SearchActivated{std::string(id)};
  return std::nullopt;
}

}  // namespace

// Expects r to be as wide as width() reports and takes its vertical centre as the item's own. At
// most one action comes back per item and pass.
std::optional<BarAction> show_item(tk::Ui& ui, const BarItem& item, const tk::Rect& r) {
  switch (item.kind) {
    case ItemKind::Icon: {
      // The square starts at the slot's left edge, so a slot wider than 26 leaves its spare room
      // on the right.
      const tk::Rect sq = tk::Rect::from_min_size({r.min.x, r.center().y - 13}, {26, 26});
      const tk::Response resp =
          icon_item(ui, sq, item.texts[0], item.texts[1], item.texts[2], item.flag1 != 0, item.flag2 != 0, item.texts[3]);
      if (item.flag1 && resp.clicked()) return ItemClicked{std::string(item.texts[0])};
      return std::nullopt;
    }
    case ItemKind::Pill: return pill(ui, item, r);
    case ItemKind::Separator: {
      const Tokens t = Tokens::current();
      const float x = r.center().x, cy = r.center().y;
      ui.painter().line_segment({x, cy - 8}, {x, cy + 8},
                                {1, to_toolkit(bar_look::mixed(0.6, t.app_bar, 0.4, t.app_bar_separator))});
      return std::nullopt;
    }
    case ItemKind::Text: return text_item(ui, item, r);
    case ItemKind::Action: return action(ui, item, r);
    case ItemKind::Search: return search_item(ui, item, r);
  }
  return std::nullopt;
}

}  // namespace vask_ui::app_bar
