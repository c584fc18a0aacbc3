/*
 * Lays out and paints the application bar and gathers what the user did in it as a list of
 * actions. show_in works inward from both ends: brand, menu and leading items advance from the
 * left, the end items are fitted against the right edge, and tabs get the space between. End items
 * that do not fit move from the front of their list into a "more" menu. The bar's rectangle and
 * the brand's place are kept in the context's temporary storage, where the lookup functions and
 * brand_button find them; brand_button must run after show_in in the same pass.
 */
#include "vask/ui/app_bar.hpp"

#include <algorithm>

#include "vask/look/fonts.hpp"
#include "vask/look/icons.hpp"
#include "vask/theme/contrast.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/drag_value.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/ui/bar_look.hpp"
#include "vask/ui/registry.hpp"
#include "vask/ui/text.hpp"
#include "vask/ui/tooltip.hpp"
#include "vask/ui/ui_text.hpp"

namespace vask_ui::app_bar {

namespace tk = vask_toolkit;
using vask_theme::Tokens;
using vask_theme::to_toolkit;

namespace {

// The same id with "frame" added stores the number of the frame that wrote the rectangle.
tk::Id bar_rect_id() { return tk::Id::from("vask_app_bar_rect"); }
tk::Id brand_slot_id() { return tk::Id::from("vask_app_bar_brand_slot"); }

bool is_hidden(const std::vector<size_t>& hidden, size_t i) {
  return std::find(hidden.begin(), hidden.end(), i) != hidden.end();
}

// Width of the end group once the first `moved` items are in the menu: visible widths, 4 between
// neighbours, and 30 for the menu button with its gap. Widths 40, 50 and 60 need 158 in full, and
// 50 + 60 + 4 + 30 = 144 with one moved.
float choice_width(const std::vector<float>& widths, size_t moved, const std::vector<size_t>& hidden) {
  float sum = 0;
  size_t count = 0;
  for (size_t i = moved; i < widths.size(); ++i) {
    if (is_hidden(hidden, i)) continue;
    sum += widths[i];
    ++count;
  }
  if (count > 1) sum += 4 * static_cast<float>(count - 1);
  if (moved > 0) sum += 30;
  return sum;
}

}  // namespace

// The widths are parallel to the items. Shrinking the search field comes first, and items move
// only if that was not enough.
EndFit fit_widths(std::span<const BarItem> items, std::vector<float> widths, float avail) {
  EndFit fit;
  fit.widths = std::move(widths);
  const size_t n = items.size();
  if (n > 0 && avail < choice_width(fit.widths, 0, {})) {
    for (size_t i = 0; i < n; ++i)
      if (items[i].kind == ItemKind::Search) {
        fit.widths[i] = 26;
        fit.compact = true;
        break;
      }
  }
  // Ends when the rest fits or all items have moved, so a negative `avail` is fine: it leaves just
  // the menu button, 30 wide.
  while (fit.moved < n) {
    if (choice_width(fit.widths, fit.moved, fit.hidden) <= avail) break;
    // Entries up to the item about to move are dropped, so `hidden` names only items that are
    // still in the bar.
    std::erase_if(fit.hidden, [&](size_t i) { return i <= fit.moved; });
    ++fit.moved;
    // A separator right after the menu button would divide nothing, so it is hidden but not moved.
    // Icon 26, separator 9, icon 26 with 60 available: 69 is too wide, so the first icon moves,
    // the separator hides, and 26 + 30 = 56 fits.
    if (fit.moved < n && items[fit.moved].kind == ItemKind::Separator) fit.hidden.push_back(fit.moved);
  }
  fit.total = choice_width(fit.widths, fit.moved, fit.hidden);
  return fit;
}

EndFit fit_end(tk::Context& ctx, std::span<const BarItem> items, float avail) {
  std::vector<float> widths;
  widths.reserve(items.size());
  for (const BarItem& it : items) widths.push_back(it.width(ctx));
  return fit_widths(items, std::move(widths), avail);
}

// The meaning of a text slot or flag depends on the item's kind. The first text is the command
// throughout, but the shortcut is slot 3 for an icon, 4 for an action and 2 for a search.
std::vector<menu::Item> more_items(std::span<const BarItem> moved) {
  std::vector<menu::Item> out;
  for (const BarItem& it : moved) {
    switch (it.kind) {
      case ItemKind::Icon: {
        menu::Item m = menu::Item::action(std::string(it.texts[0]), std::string(it.texts[2]), std::string(it.texts[1]));
        m.shortcut = std::string(it.texts[3]);
        m.enabled = it.flag1 != 0;
        out.push_back(std::move(m));
        break;
      }
      case ItemKind::Pill:
        out.push_back(menu::Item::action(std::string(it.texts[0]), std::string(it.texts[2]), std::string(it.texts[1])));
        break;
      case ItemKind::Text: {
        menu::Item m = menu::Item::action(std::string(it.texts[0]), std::string(it.texts[1]));
        m.enabled = it.flag1 != 0;
        out.push_back(std::move(m));
        break;
      }
      case ItemKind::Action: {
        menu::Item m = menu::Item::action(std::string(it.texts[0]), std::string(it.texts[2]), std::string(it.texts[1]));
        m.shortcut = std::string(it.texts[4]);
        m.enabled = it.flag2 != 0;
        out.push_back(std::move(m));
        break;
      }
      case ItemKind::Search: {
        menu::Item m = menu::Item::action(std::string(it.texts[0]), std::string(it.texts[1]), "search");
        m.shortcut = std::string(it.texts[2]);
        out.push_back(std::move(m));
        break;
      }
      case ItemKind::Separator:
        // Added only after a real entry, which prevents a leading or doubled separator; the check
        // after the loop removes a trailing one.
        if (!out.empty() && !out.back().is_separator()) {
          menu::Item m = menu::Item::action("-", "");
          m.enabled = false;
          out.push_back(std::move(m));
        }
        break;
    }
  }
  if (!out.empty() && out.back().is_separator()) out.pop_back();
  return out;
}

// The menu reports only a command, so the item is looked up again to keep a search chosen there
// equal to one clicked in the bar. The whole end list may be passed, as only search items are
// compared.
BarAction more_action(std::span<const BarItem> end, std::string_view command) {
  for (const BarItem& it : end)
    if (it.kind == ItemKind::Search && it.texts[0] == command) return SearchActivated{std::string(command)};
  return ItemClicked{std::string(command)};
}

// May come from an earlier frame, and is empty until a bar has been shown.
std::optional<tk::Rect> last_bar_rect(const tk::Context& ctx) { return ctx.temp<tk::Rect>(bar_rect_id()); }

// An empty optional also differs from the frame number, so a bar that was never shown gives
// nullopt here.
std::optional<tk::Rect> bar_rect_this_frame(const tk::Context& ctx) {
  if (ctx.temp<uint64_t>(bar_rect_id().with("frame")) != ctx.frame_nr()) return std::nullopt;
  return last_bar_rect(ctx);
}

BarOutput show_in(tk::Ui& ui, const AppBarSpec& spec, const tk::Rect& bar) {
  const Tokens t = Tokens::current();
  tk::Context& ctx = ui.ctx();
  BarOutput out;
  out.rect = bar;
  ctx.insert_temp(bar_rect_id(), bar);
  ctx.insert_temp(bar_rect_id().with("frame"), ctx.frame_nr());
  ui.painter().with_clip_rect(ui.clip_rect().intersect(bar)).rect_filled(bar, {}, to_toolkit(t.app_bar));
  registry::publish_rect("app_bar", bar);
  // The drag area spans the whole bar and so overlaps the items in it; it is set up before any of
  // them.
  if (auto a = window_chrome::drag_area(ui, bar, spec.chrome)) out.actions.push_back(Chrome{*a});

  auto region = ui.child(bar, tk::Direction::LeftToRight);
  tk::WidgetInfo group;
  group.role = tk::Role::Toolbar;
  group.label = std::string(spec.brand);
  region.set_a11y_node(group);
  tk::Ui& u = region;
  if (auto a = window_chrome::caption_buttons(u, bar, spec.chrome)) out.actions.push_back(Chrome{*a});
  tk::Painter painter = u.painter();
  // Reserves a place in the paint order before the mark and the name, so that brand_button can
  // later put its fill behind them.
  const tk::ShapeIdx slot = painter.add_empty();

  const float cy = bar.center().y;
  // Starts 8 points in, after another 76 when native window buttons occupy the left end: 84
  // instead of 8 for a bar at 0.
  const float x0 = bar.min.x + (spec.chrome == ChromeMode::NativeButtons ? 76.0f : 0.0f) + 8;
  float x = x0;
  if (!spec.mark.empty()) {
    // The accent colours the mark only where it reaches 3:1 against the bar; otherwise the bar's
    // text colour is used.
    const auto ink = vask_theme::contrast_ratio(t.accent, t.app_bar) >= 3.0 ? t.accent : t.app_bar_text;
    vask_look::icons::paint_ink(painter, tk::Rect::from_center_size({x0 + 9, cy}, {18, 18}), spec.mark,
                                to_toolkit(ink));
    x = x0 + 26;
  }
  if (!spec.brand.empty()) {
    const tk::Rect r = text::paint_anchored(painter, {text::Align::Min, text::Align::Center}, spec.brand,
                                            {t.size[8], vask_look::fonts::kSemibold}, to_toolkit(t.app_bar_text),
                                            {x, cy});
    x = r.max.x + 8;
  }
  if (!spec.mark.empty() || !spec.brand.empty()) {
    // x already includes the 8-point gap after the brand, so x - 4 leaves the same 4-point margin
    // as on the left.
    const tk::Rect brand({x0 - 4, cy - 13}, {x - 4, cy + 13});
    registry::publish_both("app_bar:brand", brand);
    // The pass number lets brand_button reject a slot left from an earlier pass, whose shape index
    // no longer applies.
    ctx.insert_temp(brand_slot_id(), BrandSlot{brand, ctx.cumulative_pass_nr(), slot.index, slot.layer});
  } else {
    ctx.remove_temp(brand_slot_id());
  }

  if (!spec.menu.empty()) {
    const tk::Rect r = tk::Rect::from_min_size({x, cy - 13}, {26, 26});
    const tk::Response b = icon_item(u, r, "menu", "menu", ui_text::tr_by_id("ui.menu"), true, false, {});
    const menu::MenuOutput m = menu::Menu::button_items_output(b, spec.menu);
    if (m.chosen) out.actions.push_back(MenuCommand{m.chosen->command});
    x += 30;
  }
  for (const BarItem& it : spec.leading) {
    const float w = it.width(ctx);
    if (auto a = show_item(u, it, {{x, bar.min.y}, {x + w, bar.max.y}})) out.actions.push_back(std::move(*a));
    x += w + 4;
  }

  const float right = bar.max.x - (spec.chrome == ChromeMode::DrawnButtons ? 138.0f : 0.0f) - 8;
  // Space for the tabs is set aside before fitting, so end items move into the menu rather than
  // squeeze the tabs out.
  const float avail = right - x - (spec.tabs ? 164.0f : 0.0f);
  const EndFit fit = fit_end(ctx, spec.end, avail);
  const float start = right - fit.total;
  float e = start;
  if (fit.moved > 0) {
    const tk::Rect r = tk::Rect::from_min_size({start, cy - 13}, {26, 26});
    const tk::Response b = icon_item(u, r, "more", "dots", ui_text::tr_by_id("ui.more_items"), true, false, {});
    const std::vector<menu::Item> items = more_items(spec.end.first(fit.moved));
    const menu::MenuOutput m = menu::Menu::button_items_output(b, items);
    if (m.chosen) out.actions.push_back(more_action(spec.end, m.chosen->command));
    e = start + 30;
  }
  for (size_t k = fit.moved; k < spec.end.size(); ++k) {
    if (std::find(fit.hidden.begin(), fit.hidden.end(), k) != fit.hidden.end()) continue;
    const BarItem& it = spec.end[k];
    const float w = fit.widths[k];
    // The shrunken search becomes an icon button, with its shortcut added to the label because the
    // field that showed it is gone.
    if (it.kind == ItemKind::Search && fit.compact && w == 26) {
      const std::string label = it.texts[2].empty()
                                    ? std::string(it.texts[1])
                                    : std::string(it.texts[1]) + " (" + std::string(it.texts[2]) + ")";
      const tk::Response b =
          icon_item(u, tk::Rect::from_min_size({e, cy - 13}, {26, 26}), it.texts[0], "search", label, true, false, {});
      if (b.clicked()) out.actions.push_back(SearchActivated{std::string(it.texts[0])});
    } else if (auto a = show_item(u, it, {{e, bar.min.y}, {e + w, bar.max.y}})) {
      out.actions.push_back(std::move(*a));
    }
    e += w + 4;
  }

  if (spec.tabs) {
    const tk::Rect r({x + 4, bar.min.y}, {start - 8, bar.max.y});
    // If the end group fits, the reserved 164 less the margins of 4 and 8 leaves at least 152. A
    // narrower strip means that even the menu button lacked room, and below 56 the tabs are
    // skipped.
    if (r.width() >= 56) {
      out.tabs_rect = r;
      if (auto a = tabs::tab_strip(u, r, *spec.tabs)) out.actions.push_back(Tab{*a});
    }
  }
  if (auto a = window_chrome::resize_edges(ctx, spec.chrome)) out.actions.push_back(Chrome{*a});
  return out;
}

// Makes the painted brand clickable. Returns nothing when this pass's bar had neither a mark nor a
// name, or has not been shown yet.
std::optional<tk::Response> brand_button(tk::Ui& ui, std::string_view tooltip) {
  tk::Context& ctx = ui.ctx();
  const auto slot = ctx.temp<BrandSlot>(brand_slot_id());
  if (!slot || slot->pass != ctx.cumulative_pass_nr()) return std::nullopt;
  const Tokens t = Tokens::current();
  const tk::Id id = tk::Id::from("vask_app_bar_brand");
  tk::Response resp = ui.interact(slot->rect, id, tk::Sense::click_only());
  const bool focus = tk::window_focused(ctx) && ctx.has_focus(id);
  const float amount = bar_look::hover_amount(ctx, id, resp.hovered || focus);
  tk::Painter p = ui.painter();
  // The shape index belongs to one layer, so from another layer the fill is left out while the
  // button still responds.
  if (amount > 0 && slot->layer == p.layer())
    p.set({slot->layer, slot->shape},
          tk::shape::RectShape{slot->rect, tk::CornerRadius::same(5),
                               to_toolkit(bar_look::scaled(t.app_bar_hover_button, amount)), {}});
  resp.widget_info(tk::WidgetInfo::labeled(tk::Role::Button, true, tooltip));
  if (focus)
    p.rect_stroke(slot->rect.expand(1), tk::CornerRadius::same(6), {1, to_toolkit(t.form_primary)});
  if (resp.hovered) ctx.set_cursor(tk::CursorIcon::PointingHand);
  container::backing_on_hover_text(resp, tooltip);
  return resp;
}

}  // namespace vask_ui::app_bar
