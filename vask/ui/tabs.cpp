/*
 * Lays out and runs a strip of document tabs. tab_strip measures the names, has tab_widths choose
 * a layout, then draws the visible tabs, the drop marker of a drag, an overflow menu and a new-tab
 * button. It changes no tab itself but returns at most one action per frame for the caller to
 * apply. A drag is kept between frames in the context's temporary store: one_tab writes the
 * dragged index, and drag reads and removes it, so the tabs have to run first. Replacement wording
 * and the text of the close shortcut are read from the same store.
 */
#include "vask/ui/tabs.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "vask/base/utf8.hpp"
#include "vask/look/fonts.hpp"
#include "vask/look/glyphs.hpp"
#include "vask/look/icons.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/drag_value.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/ui/bar_look.hpp"
#include "vask/ui/registry.hpp"
#include "vask/ui/text.hpp"
#include "vask/ui/tooltip.hpp"
#include "vask/ui/ui_text.hpp"

namespace vask_ui::tabs {

namespace tk = vask_toolkit;
using bar_look::scaled;
using vask_theme::Color;
using vask_theme::Tokens;
using vask_theme::to_toolkit;

// Key in the context's temporary store for a TabWords with replacement wording; word looks there
// before it turns to the translations.
tk::Id words_id() { return tk::Id::from("vask_tab_words"); }
// Key in the same store for a string naming the close shortcut, which is shown in the active tab's
// close tip.
tk::Id close_key_id() { return tk::Id::from("vask_tab_close_key"); }

namespace {

// All in points. The width limits work on different things: kMinTab on a whole tab, kMaxName on
// the name's text alone.
constexpr float kMinTab = 90, kMaxName = 160, kGap = 2, kHeight = 26, kButton = 26;

// Progress shown: clamped, and a value that is no number counts as none done.
float shown_progress(float p) { return std::isnan(p) ? 0.0f : std::clamp(p, 0.0f, 1.0f); }

// Each field is overridden on its own: a stored TabWords with this field unset still falls back to
// the translation for id. A field set to an empty string counts as set.
std::string word(const tk::Context& ctx, std::optional<std::string> TabWords::*field, std::string_view id) {
  if (auto w = ctx.temp<TabWords>(words_id()); w && (*w).*field) return *((*w).*field);
  return std::string(ui_text::tr_by_id(id));
}

// Characters as UTF-8 pieces.
std::vector<std::string_view> characters(std::string_view s) {
  std::vector<std::string_view> out;
  for (size_t i = 0; i < s.size();) {
    size_t n = 1;
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte tells the length of the sequence; a stray continuation byte becomes a piece of
    // its own.
    if (c >= 0xF0) n = 4;
    else if (c >= 0xE0) n = 3;
    else if (c >= 0xC0) n = 2;
    // A sequence cut off at the end of the string is shortened, so the piece never runs past it.
    n = std::min(n, s.size() - i);
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

bool is_space(std::string_view c) { return !c.empty() && vask_base::white_space_at(c, 0) == c.size(); }

// Keeps kept characters, the odd one going to the head, and drops white space next to the
// ellipsis. "My big file" with 6 kept has the head "My " and the tail "ile", which gives "My…ile".
// kept must not exceed the number of characters.
std::string candidate(const std::vector<std::string_view>& chars, size_t kept) {
  const size_t head = (kept + 1) / 2, tail = kept / 2;
  size_t h = head;
  while (h > 0 && is_space(chars[h - 1])) --h;
  size_t t0 = chars.size() - tail;
  while (t0 < chars.size() && is_space(chars[t0])) ++t0;
  std::string out;
  for (size_t i = 0; i < h; ++i) out += chars[i];
  out += "…";
  for (size_t i = t0; i < chars.size(); ++i) out += chars[i];
  return out;
}

float text_width(tk::Context& ctx, std::string_view text, const tk::FontId& font) {
  return ctx.layout_no_wrap(text, font, tk::Color::white())->size().x;
}

}  // namespace

// Tries three layouts in turn: natural widths, equal widths, and as many tabs of minimum width as
// fit beside the overflow button. Both vectors need the same length, and active has to be a valid
// index unless there are no tabs.
Widths tab_widths(const std::vector<float>& name_widths, const std::vector<bool>& has_progress, size_t active,
                  float width, bool new_button) {
  const size_t n = name_widths.size();
  std::vector<float> natural(n);
  float sum = 0;
  for (size_t i = 0; i < n; ++i) {
    // A tab with progress gets 16 more, the room one_tab gives the ring. A name 30 wide makes 70
    // and is raised to 90; one 200 wide is cut to 160 and makes 200.
    natural[i] = std::max(std::min(name_widths[i], kMaxName) + (has_progress[i] ? 56.0f : 40.0f), kMinTab);
    sum += natural[i];
  }
  // The 30 is the new-tab button's 26 plus the 4 left after the last tab.
  const float available = std::max(width - (new_button ? 30.0f : 0.0f), 0.0f);
  const float gaps = kGap * static_cast<float>(n > 0 ? n - 1 : 0);
  Widths w;
  if (sum + gaps <= available) {
    w.widths = natural;
    return w;
  }
  // The max avoids a division by zero when there are no tabs.
  const float equal = (available - gaps) / static_cast<float>(std::max<size_t>(n, 1));
  if (equal >= kMinTab) {
    w.widths.assign(n, equal);
    return w;
  }
  w.overflow = true;
  // Takes off the overflow button and the 4 before it. Adding one kGap makes up for the last tab
  // having none after it: n tabs need 92n - 2. With a width of 300, a new button and five tabs,
  // 270 is available and floor(242 / 92) gives 2 tabs.
  const float fit = std::floor((available - kButton - 4 + kGap) / (kMinTab + kGap));
  const size_t visible = std::min(n, static_cast<size_t>(std::max(fit, 0.0f)));
  w.widths.assign(visible, kMinTab);
  // Slides the window just far enough for the active tab to be its last one: with 2 visible and
  // tab 3 active, it starts at 3 - 2 + 1 = 2.
  w.first = active < visible ? 0 : active - visible + 1;
  return w;
}

// Returns the name unchanged if it fits, else searches by halving for the largest number of
// characters whose shortened form fits. A lone "…" is the last resort and is returned even if it
// is wider than max_width.
std::string elide_middle(tk::Ui& ui, std::string_view name, const tk::FontId& font, float max_width) {
  tk::Context& ctx = ui.ctx();
  if (text_width(ctx, name, font) <= max_width) return std::string(name);
  const auto chars = characters(name);
  const size_t n = chars.size();
  if (n < 2) return "…";
  // At least one character has to go, so the search ends at n - 1. lo is either 0 or a count that
  // was measured and fits.
  size_t lo = 0, hi = n - 1;
  for (;;) {
    // Rounding up keeps mid above lo, so setting lo to mid always makes progress and the loop
    // ends.
    const size_t mid = (lo + hi + 1) / 2;
    if (text_width(ctx, candidate(chars, mid), font) <= max_width) {
      lo = mid;
      if (mid >= hi) break;
    } else {
      hi = mid - 1;
      if (lo >= hi) break;
    }
  }
  return lo > 0 ? candidate(chars, lo) : "…";
}

// Reads the commands that tab_strip puts in its overflow menu. With five tabs "tab:3" selects
// index 3, while "tab:7", "tab:" and "tab:x" give nothing.
std::optional<TabAction> parse_more_command(std::string_view command, size_t tab_count) {
  if (command == "tab:new") return New{};
  if (!command.starts_with("tab:")) return std::nullopt;
  std::string_view digits = command.substr(4);
  // One leading plus is accepted, so "tab:+3" means the same as "tab:3".
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  size_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const size_t d = static_cast<size_t>(c - '0');
    // Checked before multiplying, so v * 10 + d cannot wrap round to a small index that looks
    // valid.
    if (v > (SIZE_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  // A number naming no tab selects nothing rather than an index the caller cannot apply.
  if (v >= tab_count) return std::nullopt;
  return Select{v};
}

// Builds the tab's accessible name from the inside out: the edited wording wraps the name first,
// then the working wording wraps that result with the percent, rounded down.
std::string tab_label(tk::Context& ctx, const DocTab& tab) {
  std::string label = tab.name;
  if (tab.edited) label = ui_text::interpolate(ui_text::tr_by_id("ui.edited"), {{"name", label}});
  if (tab.progress) {
    const std::string percent =
        std::to_string(static_cast<int>(std::floor(shown_progress(*tab.progress) * 100)));
    label = ui_text::interpolate(word(ctx, &TabWords::working, "ui.working"), {{"name", label}, {"percent", percent}});
  }
  return label;
}

namespace {

void progress_ring(tk::Painter& p, tk::Vec2 c, float r, float fraction, Color track, Color arc) {
  p.circle_stroke(c, r, {1.6f, to_toolkit(track)});
  // A full turn is 2π, so 0.25 sweeps a quarter. Zero and NaN progress leave only the track.
  const float sweep = shown_progress(fraction) * 2 * std::numbers::pi_v<float>;
  if (!(sweep > 0)) return;
  std::vector<tk::Vec2> pts;
  pts.reserve(33);
  for (int i = 0; i <= 32; ++i) {
    // Starts at -π/2, the top of the circle where y grows downward. The 33 points make 32 straight
    // pieces, whatever the sweep.
    const float a = -std::numbers::pi_v<float> / 2 + sweep * static_cast<float>(i) / 32;
    pts.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
  p.line(std::move(pts), {1.8f, to_toolkit(arc)});
}

struct TabResult {
  std::optional<TabAction> action;
};

// Draws one tab with its close square and turns this frame's input into an action. It also starts
// a drag by storing the index under drag_key, which drag picks up later in the same frame.
std::optional<TabAction> one_tab(tk::Ui& ui, tk::Id region, const tk::Rect& r, size_t index, const DocTab& tab,
                                 bool active, const TabStrip& strip, tk::Id drag_key) {
  const Tokens t = Tokens::current();
  tk::Context& ctx = ui.ctx();
  // The index keeps tabs of equal name apart. As the name is part of it too, the id changes when a
  // tab is renamed or moved.
  const tk::Id id = region.with("vask_doc_tab").with(static_cast<uint64_t>(index)).with(std::string_view(tab.name));
  tk::Response resp = ui.interact(r, id, tk::Sense::click_and_drag());
  const tk::Vec2 close_c{r.max.x - 18 + t.space[2], r.center().y};
  const tk::Rect close_r = tk::Rect::from_center_size(close_c, {16, 16});
  const tk::Id close_id = id.with("close");
  // The close square lies on the tab, so a drag that starts on it drags the tab.
  tk::Response close = ui.interact(close_r, close_id, tk::Sense::click_and_drag());
  // Counting both keeps the tab lit while the pointer is on its close square.
  const bool hovered = resp.hovered || close.hovered;
  // Likewise a middle or secondary click or a long touch there is the tab's.
  for (const tk::PointerButton b : {tk::PointerButton::Middle, tk::PointerButton::Secondary})
    resp.clicks[static_cast<size_t>(b)] |= close.clicked_by(b);
  resp.long_touch |= close.long_touch;
  const float amount = bar_look::hover_amount(ctx, id, hovered);

  tk::Painter p = ui.painter().with_clip_rect(r.intersect(ui.clip_rect()));
  const tk::CornerRadius radius = tk::CornerRadius::same(t.radius_md);
  if (active) p.rect_filled(r, radius, to_toolkit(t.app_bar_tab_active));
  else if (amount > 0) p.rect_filled(r, radius, to_toolkit(scaled(t.app_bar_hover, amount)));
  const Color ink = active || hovered ? t.app_bar_text : scaled(t.app_bar_text, 0.7);
  float x = r.min.x + 10;
  if (tab.progress) {
    progress_ring(p, {x + 6, r.center().y}, 6, *tab.progress, scaled(ink, 0.35), t.accent);
    // The ring is 12 wide, which leaves 4 before the name.
    x += 16;
  }
  const tk::FontId font{t.size[6], active ? vask_look::fonts::kSemibold : vask_look::fonts::kProportional};
  // The name ends 4 before the close square. The lower bound of 0 covers a tab too narrow for
  // both.
  const float max_w = std::clamp(close_r.min.x - 4 - x, 0.0f, kMaxName);
  const std::string shown = elide_middle(ui, tab.name, font, max_w);
  text::paint_anchored(p, {text::Align::Min, text::Align::Center}, shown, font, to_toolkit(ink), {x, r.center().y});

  // A window in the background keeps its focus record, but its close button has no keyboard.
  const bool close_focus = tk::window_focused(ctx) && ctx.has_focus(close_id);
  const bool show_close = hovered || close_focus || (active && !tab.edited);
  if (close.hovered) p.circle_filled(close_c, 8, to_toolkit(t.app_bar_hover_button));
  // The close spot shows a dot for an edited tab at rest, and a cross on hover or keyboard focus.
  // A tab without edits shows the cross also while it is active, and otherwise nothing.
  if (tab.edited && !hovered && !close_focus) {
    p.circle_filled(close_c, 3.5f, to_toolkit(scaled(ink, 0.7)));
  } else if (show_close) {
    vask_look::glyphs::paint_glyph_scaled(p, vask_look::glyphs::CaptionGlyph::Close, false,
                                          {1.2f, to_toolkit(ink)}, close_c, 0.7f);
  }

  tk::WidgetInfo info = tk::WidgetInfo::labeled(tk::Role::Tab, true, tab_label(ctx, tab));
  info.selected = active;
  resp.widget_info(info);
  const std::string close_label = ui_text::interpolate(ui_text::tr_by_id("ui.close_named"), {{"name", tab.name}});
  close.widget_info(tk::WidgetInfo::labeled(tk::Role::Button, true, close_label));
  const std::string name = "tab:" + std::to_string(index);
  // Published by index rather than by name, so tabs with equal names stay distinct.
  registry::publish_both(name, r);
  registry::publish_both(name + ":close", close_r);
  if (resp.drag_started || close.drag_started) ctx.insert_temp<size_t>(drag_key, index);

  std::optional<std::string> picked;
  if (strip.context_items) {
    // Has to come after the clicks are merged above, so that a secondary click on the close square
    // counts for this menu too.
    const menu::MenuOutput out = menu::Menu::context_items_output(resp, *strip.context_items);
    if (out.chosen) picked = out.chosen->command;
  }
  container::backing_on_hover_text(resp, tab.hover_text ? std::string_view(*tab.hover_text) : tab.name);
  std::string close_tip = close_label;
  // Only the active tab's tip names the shortcut; the accessible label stays without it.
  if (active)
    if (auto key = ctx.temp<std::string>(close_key_id()); key && !key->empty()) close_tip += "  (" + *key + ")";
  container::backing_on_hover_text(close, close_tip);

  // The close square is asked before the tab, so a click there closes the tab instead of selecting
  // it.
  if (close.clicked()) return Close{index};
  if (resp.clicked_by(tk::PointerButton::Middle)) return Close{index};
  if (resp.clicked()) return Select{index};
  if (picked) return Command{*picked, index};
  return std::nullopt;
}

// Follows a drag that one_tab has stored: while the primary button is down it marks the drop
// place, and on release it returns the move. first is the index of the first visible tab, as rects
// holds only those.
std::optional<TabAction> drag(tk::Ui& ui, tk::Id drag_key, const std::vector<tk::Rect>& rects, size_t first) {
  tk::Context& ctx = ui.ctx();
  const auto dragged = ctx.temp<size_t>(drag_key);
  if (!dragged) return std::nullopt;
  const auto pointer = ctx.input().pointer();
  // With no pointer or no visible tab the drag is dropped without a move.
  if (rects.empty() || !pointer) {
    ctx.remove_temp(drag_key);
    return std::nullopt;
  }
  // The slot is the gap before the first tab whose centre lies right of the pointer, or the end if
  // there is none.
  size_t slot = rects.size();
  for (size_t i = 0; i < rects.size(); ++i)
    if (rects[i].center().x > pointer->x) {
      slot = i;
      break;
    }
  size_t target = first + slot;
  // Moving the tab out shifts later ones down by one. Dragging tab 1 to the gap before tab 3 gives
  // target 2, and the gaps on either side of tab 1 both give 1, which is no move.
  if (*dragged < target) --target;
  if (ctx.input().button_down(tk::PointerButton::Primary)) {
    const Tokens t = Tokens::current();
    // The marker runs through the middle of the gap of 2 between tabs, or just past the last tab.
    const float x = slot < rects.size() ? rects[slot].min.x - 1 : rects.back().max.x + 1;
    ui.painter().line_segment({x, rects[0].min.y - 2}, {x, rects[0].max.y + 2}, {2, to_toolkit(t.accent)});
    ctx.set_cursor(tk::CursorIcon::Grabbing);
    registry::publish_count("tab:drop", static_cast<double>(target));
    return std::nullopt;
  }
  // Removed before the outcome is decided, so a release that moves nothing ends the drag as well.
  ctx.remove_temp(drag_key);
  if (target != *dragged) return Move{*dragged, target};
  return std::nullopt;
}

// The salt separates the ids of buttons that share one region.
tk::Response small_button(tk::Ui& ui, tk::Id region, const tk::Rect& r, std::string_view salt, std::string_view icon,
                          const std::string& label) {
  const Tokens t = Tokens::current();
  const tk::Id id = region.with("vask_tab_button").with(salt);
  tk::Response resp = ui.interact(r, id, tk::Sense::click_only());
  const float amount = bar_look::hover_amount(ui.ctx(), id, resp.hovered);
  tk::Painter p = ui.painter();
  if (amount > 0) p.rect_filled(r, tk::CornerRadius::same(5), to_toolkit(scaled(t.app_bar_hover_button, amount)));
  vask_look::icons::paint_ink(p, tk::Rect::from_center_size(r.center(), {14, 14}), icon, to_toolkit(t.app_bar_text));
  resp.widget_info(tk::WidgetInfo::labeled(tk::Role::Button, ui.is_enabled(), label));
  if (resp.hovered) ui.ctx().set_cursor(tk::CursorIcon::PointingHand);
  return container::backing_on_hover_text(resp, label);
}

}  // namespace

std::optional<TabAction> tab_strip(tk::Ui& ui, const tk::Rect& rect, const TabStrip& strip) {
  const Tokens t = Tokens::current();
  tk::Context& ctx = ui.ctx();
  const size_t n = strip.tabs.size();
  // An index past the end counts as the last tab, which gives tab_widths the valid index it needs.
  const size_t active = n == 0 ? 0 : std::min(strip.active, n - 1);
  // Every name is measured in the active tab's weight, so the measured widths do not change when
  // another tab is activated.
  const tk::FontId measure_font{t.size[6], vask_look::fonts::kSemibold};
  std::vector<float> names;
  std::vector<bool> progress;
  for (const DocTab& d : strip.tabs) {
    names.push_back(text_width(ctx, d.name, measure_font));
    progress.push_back(d.progress.has_value());
  }
  const Widths w = tab_widths(names, progress, active, rect.width(), strip.new_button);
  const tk::Id drag_key = ui.id().with("vask_tab_drag");

  auto region = ui.child(rect, tk::Direction::LeftToRight);
  region.set_a11y_node(tk::WidgetInfo::labeled(tk::Role::TabList, true,
                                                word(ctx, &TabWords::open_documents, "ui.open_documents")));
  const tk::Id rid = region.id();
  std::optional<TabAction> action;
  const float top = rect.center().y - kHeight / 2;
  std::vector<tk::Rect> rects;
  float x = rect.min.x;
  for (size_t i = 0; i < w.widths.size(); ++i) {
    const size_t index = w.first + i;
    const tk::Rect r({x, top}, {x + w.widths[i], top + kHeight});
    rects.push_back(r);
    // Later sources replace earlier ones: a finished drag, a menu choice or the new-tab button
    // overrides what a tab returned in the same frame.
    if (auto a = one_tab(region, rid, r, index, strip.tabs[index], index == active, strip, drag_key)) action = a;
    x = r.max.x + kGap;
  }
  if (auto a = drag(region, drag_key, rects, w.first)) action = a;

  const float after_tabs = rects.empty() ? rect.min.x + 2 : rects.back().max.x + 4;
  std::optional<tk::Rect> more;
  // Also shown when no tab is visible, so the new-tab entry and any tabs there are stay reachable
  // from the menu.
  if (w.overflow || rects.empty()) {
    more = tk::Rect::from_min_size({after_tabs, top}, {kButton, kButton});
    const std::string label =
        ui_text::interpolate(word(ctx, &TabWords::more_tabs, "ui.more_tabs_named"),
                             {{"count", std::to_string(n - rects.size())}});
    const tk::Response b = small_button(region, rid, *more, "tab_more", "chevron_right", label);
    registry::publish_both("tab:more", *more);
    std::vector<menu::Item> items;
    // Lists all tabs, not just the hidden ones; the count in the button's label covers only the
    // hidden ones.
    for (size_t i = 0; i < n; ++i) {
      menu::Item it = menu::Item::action("tab:" + std::to_string(i),
                                         strip.tabs[i].edited ? strip.tabs[i].name + "  •" : strip.tabs[i].name);
      it.radio = true;
      it.check = i == active ? menu::Check::Checked : menu::Check::Unchecked;
      items.push_back(std::move(it));
    }
    if (strip.new_button) {
      // This command lacks the "tab:" prefix, so parse_more_command yields no action for it.
      items.push_back(menu::Item::action("-", ""));
      items.push_back(menu::Item::action("tab:new", word(ctx, &TabWords::new_tab, "ui.new_tab"), "plus"));
    }
    const menu::MenuOutput out = menu::Menu::button_items_output(b, items);
    if (out.chosen)
      if (auto a = parse_more_command(out.chosen->command, n)) action = a;
  }
  if (strip.new_button) {
    // Follows the overflow button if there is one, otherwise the last tab.
    const float nx = more ? more->max.x + 6 : after_tabs;
    const tk::Rect r = tk::Rect::from_min_size({nx, top}, {kButton, kButton});
    const tk::Response b =
        small_button(region, rid, r, "tab_new", "plus", word(ctx, &TabWords::new_tab, "ui.new_tab"));
    registry::publish_both("tab:new", r);
    if (b.clicked()) action = New{};
  }
  return action;
}

}  // namespace vask_ui::tabs
