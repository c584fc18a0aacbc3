// The window's body: the sidebar of pages under group headings, the page area with its
// header, the application's facts blocks and the strip under the title bar.
#include <algorithm>
#include <cmath>

#include "vask/look/fonts.hpp"
#include "vask/look/icons.hpp"
#include "vask/theme/contrast.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/containers.hpp"
#include "vask/toolkit/drag_value.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/widgets.hpp"
#include "vask/ui/actions.hpp"
#include "vask/ui/layout.hpp"
#include "vask/ui/prefs/prefs.hpp"
#include "vask/ui/prefs/text.hpp"
#include "vask/ui/prefs_pages/pages.hpp"
#include "vask/ui/registry.hpp"
#include "vask/ui/sections.hpp"
#include "vask/ui/text.hpp"
#include "vask/ui/tooltip.hpp"
#include "vask/ui/white_space.hpp"

namespace vask_ui::prefs {

namespace tk = vask_toolkit;
using tk::Rect;
using tk::Response;
using tk::Ui;
using tk::Vec2;
using vask_product::prefs::Group;
using vask_theme::to_toolkit;
using vask_theme::Tokens;

namespace {

// A frame margin: cut toward zero to a whole point, kept within what a frame holds.
float margin(float v) { return std::clamp(std::trunc(v), -128.0f, 127.0f); }

// Push-button kind for a facts or strip button's style byte.
actions::ButtonKind kind_of(uint8_t style) {
  // Runs the scale backwards: style 0 gives kind 4, style 3 gives kind 1. Capping at 4 first makes
  // each larger byte give kind 0 instead of a negative value.
  const int k = 4 - std::min<int>(style, 4);
  return actions::ButtonKind(static_cast<actions::ButtonKind::Value>(k));
}

// One facts or strip button: disabled when asked, help on hover (also while disabled),
// published under `prefix` + id.
Response fact_button(Ui& ui, const PageButton& b, std::string_view prefix) {
  // The scope keeps the disabling to this one button; set on `ui` itself it would also reach
  // whatever is drawn next.
  Response r = ui.scope([&](Ui& in) {
    in.set_enabled(b.enabled);
    return actions::button(in, b.label, kind_of(b.style));
  });
  if (!b.help.empty()) {
    if (b.enabled)
      container::backing_on_hover_text(r, b.help);
    else
      container::backing_on_disabled_hover_text(r, b.help);
  }
  registry::publish_both(std::string(prefix) + std::string(b.id), r.rect);
  return r;
}

// Checks the enabled flag as well as the click, so a disabled button gives no answer whatever its
// response says.
bool pressed(const PageButton& b, const Response& r) { return b.enabled && r.clicked(); }

}  // namespace

// A group value of 4 or more is treated as Extend, so a byte outside the known groups still gets a
// heading.
std::string_view heading_of(Group g) {
  const auto v = static_cast<uint8_t>(g);
  return vask_product::prefs::heading(v >= 4 ? Group::Extend : g);
}

// The step is at 700: a width of 699 gives 150 and 700 gives 188. The result is also held to the
// width there is, so 100 gives 100 and a negative width gives 0.
float sidebar_width(float width) {
  const float w = width < 700 ? 150.0f : 188.0f;
  return std::max(std::min(w, width), 0.0f);
}

// Takes the screen height less two metrics and three gaps, then holds it between 4 and 24 times
// size[15]. The lower bound wins on a very low screen, so the body can then be taller than the
// room left.
float body_height(float screen_height) {
  const Tokens t = Tokens::current();
  const float h = screen_height - t.metric[2] - t.metric[3] - 3 * t.space[9];
  return std::clamp(h, 4 * t.size[15], 24 * t.size[15]);
}

// Reserves the whole area at once, then draws the sidebar and the page into child regions of it.
// The sidebar has to come first, because it may change the page and the search text that the rest
// of this function reads.
void body(Ui& ui, Cx& cx, std::span<const Page* const> pages) {
  const Tokens t = Tokens::current();
  const float width = std::max(ui.available_width(), 0.0f);
  const Rect area = ui.allocate_space({width, body_height(ui.ctx().screen_rect().height())});
  const float side = sidebar_width(area.width());
  const Rect bar(area.min, {area.min.x + side, area.max.y});
  tk::Painter p = ui.painter();
  p.rect_filled(bar, {}, to_toolkit(t.dialog_footer));
  t.secondary_line(p, {bar.max.x, bar.min.y}, bar.max, t.dialog_rule);
  registry::publish_rect("prefs:pages", bar);

  {
    const Rect inner({bar.min.x + t.space[4], bar.min.y + t.space[3]}, {bar.max.x - t.space[4], bar.max.y - t.space[3]});
    auto child = ui.child(inner, tk::Direction::TopDown, ui.id().with("vask_prefs_sidebar"));
    // Clips to the whole bar and not to the inset rectangle, so that rows scrolled past the inset
    // stay visible up to the bar's edges.
    child.set_clip_rect(bar.intersect(ui.clip_rect()));
    sidebar(child, cx, pages);
  }

  // After the sidebar: a click there ends the search, and its page shows in this frame.
  const bool searching = !trim(cx.state.search).empty();
  // Starts one point to the right of the bar, which leaves the dividing line uncovered. The min
  // keeps the left edge inside the area when the sidebar takes all of its width.
  const Rect page_area({std::min(bar.max.x + 1, area.max.x), area.min.y}, area.max);
  registry::publish_rect("prefs:page_body", page_area);
  auto child = ui.child(page_area, tk::Direction::TopDown, ui.id().with("vask_prefs_page_area"));
  child.set_clip_rect(page_area.intersect(ui.clip_rect()));
  // The scroll area's id contains the page, or "search" for the results, so each keeps a scroll
  // position of its own and a new page doesn't open at the offset of the last one.
  const tk::Id scroll_id = tk::Id::from("vask_prefs_page").with(searching ? std::string_view("search")
                                                                           : std::string_view(cx.state.page));
  tk::ScrollArea(scroll_id).max_height(page_area.height()).show(child, [&](Ui& content) {
    tk::Frame frame;
    frame.inner_margin = {margin(t.space[9] - t.space[0]), margin(t.space[9] - t.space[0]),
                          margin(t.space[0] + t.space[8]), margin(t.space[5])};
    frame.show(content, [&](Ui& in) {
      in.spacing_mut().item_spacing.y = t.space[5];
      // Stretches the content to the full width without adding height, so the frame is equally
      // wide for a page of short lines.
      in.expand_to_include(Rect(in.cursor(), {in.max_rect().max.x, in.cursor().y}));
      if (searching) {
        results(in, cx, pages);
        return;
      }
      // An id that matches no page leaves the page area empty; the sidebar is still there to pick
      // another.
      const auto it = std::find_if(pages.begin(), pages.end(), [&](const Page* pg) { return pg->id == cx.state.page; });
      if (it == pages.end()) return;
      page_header(in, **it);
      cx.begin_page((*it)->id);
      draw_page(in, cx, **it);
    });
  });
}

// Draws the rows in the order of `pages` and gathers a choice in `picked`, which is applied after
// the loop. A heading appears wherever the group differs from the row before, so pages of one
// group must be next to each other or their heading repeats.
void sidebar(Ui& ui, Cx& cx, std::span<const Page* const> pages) {
  const Tokens t = Tokens::current();
  PrefsState& s = cx.state;
  const bool searching = !trim(s.search).empty();
  // While a chord is recorded every key is the recorder's, drawn after the sidebar.
  const bool keys = !s.shortcuts.recording;
  const vask_look::icons::IconSet& icons = vask_look::icons::current(ui.ctx());
  const Rect bounds = ui.max_rect();
  // Bounded by the inset content, but rows scroll up to the sidebar's own edges.
  const tk::ScrollArea area = tk::ScrollArea(tk::Id::from("vask_prefs_pages")).max_height(bounds.height()).clip_to_scope(true);
  area.show(ui, [&](Ui& list) {
    list.spacing_mut().item_spacing.y = t.space[0];
    const float w = std::max(list.available_width(), 0.0f);
    std::optional<Group> last;
    std::optional<std::string> picked;
    std::vector<tk::Id> rows;
    for (const Page* page : pages) {
      if (page->group != last) {
        last = page->group;
        const std::string_view heading = heading_of(page->group);
        // A group without a heading gets neither the text nor the gap above it.
        if (!heading.empty()) {
          list.add_space(t.space[4]);
          const Rect row = list.allocate_space({w, t.space[9]});
          const tk::FontId font{t.size[3], vask_look::fonts::kSemibold};
          const Rect text_rect({row.min.x + t.space[5], row.min.y}, {row.max.x - t.space[5], row.max.y});
          paint_tracked(list, text_rect, text::upper(heading), font, to_toolkit(t.form_dim), t.metric[12] * t.size[3]);
        }
      }
      const bool selected = !searching && page->id == s.page;
      // Built from the page's id and not its position, so the keyboard focus stays with a page
      // when the list changes.
      const tk::Id id = list.id().with("vask_prefs_page_row", page->id);
      const Rect row = list.allocate_space({w, t.size[15] + t.space[2]});
      Response r = list.interact(row, id, tk::Sense::click_only());
      tk::Painter p = list.painter();
      const tk::CornerRadius radius = tk::CornerRadius::same(t.control_radius);
      rows.push_back(id);
      // The focus look needs the window to be focused too, so a row in a background window isn't
      // marked as if keys would reach it.
      const bool keyed = r.has_focus && tk::window_focused(list.ctx());
      if (selected)
        p.rect_filled(row, radius, to_toolkit(t.selected_bg));
      else if (r.hovered || keyed)
        p.rect_filled(row, radius, to_toolkit(t.hover));
      // The hover fill can be the sidebar's own colour: the focused row is ringed as well.
      if (keyed) p.rect_stroke(row.shrink(0.5f), radius, tk::Stroke{1.0f, to_toolkit(t.form_primary)});
      // The primary colour is used on the selected row only if it stands out from that row's fill:
      // at a contrast of 1.2, for example, selected_ink is used instead.
      const vask_theme::Color ink =
          selected ? (vask_theme::contrast_ratio(t.form_primary, t.selected_bg) >= 1.5 ? t.form_primary : t.selected_ink)
                   : t.form_ink;
      const float icon_c = row.min.x + t.space[5] + t.space[4];
      const Rect icon = Rect::from_center_size({icon_c, row.center().y}, Vec2::splat(t.space[8]));
      vask_look::icons::draw(p, icon, icons.resolve(page->icon), to_toolkit(selected ? ink : t.form_dim),
                             vask_look::icons::Mirror::None);
      const Rect title({icon.max.x + t.space[5], row.min.y}, row.max);
      const tk::FontId font{t.size[6], selected ? vask_look::fonts::kSemibold : vask_look::fonts::kProportional};
      text::paint_text_aligned_elided(list, title, page->title, font, to_toolkit(ink), false, false);  // cut at its end
      tk::WidgetInfo info = tk::WidgetInfo::labeled(tk::Role::ListBoxOption, list.is_enabled(), page->title);
      info.selected = selected;
      r.widget_info(info);
      registry::publish_both("prefs:page:" + page->id, row);
      if (r.hovered) list.ctx().set_cursor(tk::CursorIcon::PointingHand);
      // Enter or Space on the focused row opens its page (the window keeps Enter from the footer).
      if (r.clicked() || (keys && (tk::focused_press(list, r, tk::Key::Enter) ||
                                   tk::focused_press(list, r, tk::Key::Space))))
        picked = page->id;
    }
    // Up and Down move the keyboard along the rows (Enter or Space opens the focused one).
    if (const auto focus = list.ctx().focused(); keys && focus) {
      // Arrow keys are taken only while one of these rows has the focus; otherwise they're left
      // for other widgets.
      const auto at = std::find(rows.begin(), rows.end(), *focus);
      if (at != rows.end()) {
        tk::InputState& input = list.ctx().input_mut();
        std::optional<tk::Id> next;
        // The key is consumed even on the last row, where `next` stays empty: the focus stops at
        // the ends and doesn't wrap.
        if (input.consume_key(tk::Modifiers::none(), tk::Key::ArrowDown)) {
          if (at + 1 != rows.end()) next = *(at + 1);
        } else if (input.consume_key(tk::Modifiers::none(), tk::Key::ArrowUp)) {
          if (at != rows.begin()) next = *(at - 1);
        }
        if (next) {
          // The rows are already painted for this frame, so a repaint is asked for to show the
          // focus in its new place.
          list.ctx().request_focus(*next);
          list.ctx().request_repaint();
        }
      }
    }
    // Applied after the loop so that all the rows are drawn against the same page. Their highlight
    // follows in the next frame, though body() already shows the new page in this one.
    if (picked) {
      s.page = *picked;
      s.search.clear();
      s.page_before_search.reset();
    }
  });
}

void page_header(Ui& ui, const Page& page) {
  const Tokens t = Tokens::current();
  text_label(ui, page.title, {t.size[11], vask_look::fonts::kSemibold}, to_toolkit(t.form_ink), false,
             tk::Role::Heading);
  // Takes back part of the item spacing that body() sets, so the summary stands closer to its
  // title than other items do to each other.
  ui.add_space(-t.space[3]);
  text_label(ui, page.summary, {t.size[6], vask_look::fonts::kProportional}, to_toolkit(t.form_dim), true);
}

void draw_page(Ui& ui, Cx& cx, const Page& page) {
  // Scopes widget ids by page, so that like-named widgets on two pages don't share remembered
  // state.
  ui.id_scope(ui.id().with("vask_prefs_page_body", page.id), [&](Ui& in) { prefs_pages::draw(in, cx, page.id); });
}

void page_facts(Ui& ui, Cx& cx, const PageFacts& facts) {
  const Tokens t = Tokens::current();
  // The tone decides whether there is a status line: without one, the status text isn't drawn even
  // if it is set.
  if (facts.tone) sections::status_line(ui, facts.status, *facts.tone);
  for (const auto& [label, value] : facts.rows) layout::value_row(ui, label, value);
  if (!facts.note.empty())
    text_label(ui, facts.note, {t.size[6], vask_look::fonts::kProportional}, to_toolkit(t.form_dim), true);
  if (facts.buttons.empty()) return;
  // Rows of buttons that wrap: each button's width is the one it took last frame.
  const float room = std::max(ui.available_width(), 0.0f);
  size_t next = 0;
  while (next < facts.buttons.size()) {
    ui.horizontal([&](Ui& row) {
      row.spacing_mut().item_spacing.x = t.space[3];
      float used = 0;
      // The first button of a row is placed without the width check, so each row uses up at least
      // one and the outer loop ends even when a button is wider than the room. With room 200, a
      // gap of 8 and buttons of 90, two fit (188) and the third would need 286, so it starts the
      // next row.
      for (bool first = true; next < facts.buttons.size(); first = false, ++next) {
        const PageButton& b = facts.buttons[next];
        // Keyed by the outer `ui` and not by the row, so a button keeps its known width when it
        // wraps to another row.
        const tk::Id width_key = ui.id().with("vask_prefs_fact_width", b.id);
        const float known = ui.ctx().temp<float>(width_key).value_or(0);
        if (!first && used + t.space[3] + known > room) break;
        const Response r = fact_button(row, b, "prefs:button:");
        if (pressed(b, r)) cx.pressed = std::string(b.id);
        const float width = r.rect.width();
        // A width not yet known counts as 0, so the first layout may overfill a row; the repaint
        // corrects it. Ignoring changes of up to half a point keeps rounding from asking for
        // repaints without end.
        if (std::abs(width - known) > 0.5f) {
          ui.ctx().insert_temp(width_key, width);
          ui.ctx().request_repaint();
        }
        used += (first ? 0 : t.space[3]) + width;
      }
    });
  }
}

// Lays the buttons from the right end inwards and gives the text what is left. Returns the id of a
// pressed button, or nothing.
std::optional<std::string> strip(Ui& ui, const PrefsStrip& strip) {
  const Tokens t = Tokens::current();
  const float width = std::max(ui.available_width(), 0.0f);
  const Rect band = ui.allocate_space({width, t.size[15] + t.space[6]});
  std::optional<std::string> answer;
  float right = band.max.x - t.space[6];
  // Last first from the right end, so they read in list order; the one drawn last wins.
  for (size_t i = strip.buttons.size(); i-- > 0;) {
    const PageButton& b = strip.buttons[i];
    const Rect slot({band.min.x, band.min.y}, {right, band.max.y});
    auto in = ui.child(slot, tk::Direction::LeftToRight, ui.id().with("vask_prefs_strip_button", b.id));
    // Measure in a throw-away pass of the previous frame's width.
    const tk::Id width_key = in.id().with("vask_width");
    const float w = ui.ctx().temp<float>(width_key).value_or(0);
    // The button has to start at the left, so last frame's width is used to make it end at
    // `right`. On its first frame that width is 0 and it starts at `right` itself, until the
    // repaint below puts it in place.
    in.set_cursor({right - w, band.center().y - t.size[15] / 2});
    const bool hit = pressed(b, fact_button(in, b, "prefs:strip:"));
    const float used = in.min_rect().width();
    if (std::abs(used - w) > 0.5f) {
      ui.ctx().insert_temp(width_key, used);
      ui.ctx().request_repaint();
    }
    if (hit) answer = std::string(b.id);
    right -= used + t.space[3];
  }
  // The max keeps the rectangle from getting a negative width when the buttons fill the strip; the
  // text then has no room.
  const Rect text_rect({band.min.x + t.space[6], band.min.y}, {std::max(right, band.min.x + t.space[6]), band.max.y});
  text::paint_text_aligned_elided(ui, text_rect, strip.text, {t.size[6], vask_look::fonts::kProportional},
                                  to_toolkit(t.form_dim), false, false);  // cut at its end
  registry::publish_rect("prefs:strip", band);
  tk::Painter p = ui.painter();
  t.secondary_line(p, {band.min.x, band.max.y}, band.max, t.dialog_rule);
  return answer;
}

}  // namespace vask_ui::prefs
